// The life of a map, shared by the BCM block (pi_mmio.cpp) and the RP1's
// window (pi_mmio_rp1.cpp): the first call of its init from any number of
// threads at once, of which one maps and the others wait for it and find the
// map made; and the publishing of what it mapped. Internal to the library.
#ifndef PI_MAP_ONCE_H
#define PI_MAP_ONCE_H

#include <pthread.h>
#include <stdint.h>

#include "pi_mmio_codes.h"

// PI_MMIO_OK at once when *pointer is set, else map()'s result, map() being
// called with the mutex held, which also guards the map's record of its
// devices. map() publishes what it mapped with pi_map_publish.
template <class Map>
int pi_map_once(volatile uint32_t **pointer, pthread_mutex_t *mutex, const Map &map) {
  if (__atomic_load_n(pointer, __ATOMIC_ACQUIRE) != nullptr) {
    return PI_MMIO_OK;
  }
  pthread_mutex_lock(mutex);
  // Mapped by another thread while this one waited.
  const int result = __atomic_load_n(pointer, __ATOMIC_ACQUIRE) != nullptr ? PI_MMIO_OK : map();
  pthread_mutex_unlock(mutex);
  return result;
}

// What a map made itself: the mapping, and the device node whose flock is
// the board lock for it (pi_board_lock.h). Written before the pointer that
// publishes it, read after it.
struct PiOwnMap {
  volatile uint32_t *block;
  const char *lockDevice;
};

// Publishes `mapped` as the map's own (*own) and then as the pointer that the
// read and the callers use (*pointer), each with release ordering, so that a
// thread that sees the pointer sees the record too.
inline int pi_map_publish(PiOwnMap *own, volatile uint32_t **pointer, void *mapped,
                          const char *lockDevice) {
  volatile uint32_t *const block = static_cast<volatile uint32_t *>(mapped);
  __atomic_store_n(&own->lockDevice, lockDevice, __ATOMIC_RELEASE);
  __atomic_store_n(&own->block, block, __ATOMIC_RELEASE);
  __atomic_store_n(pointer, block, __ATOMIC_RELEASE);
  return PI_MMIO_OK;
}

#endif  // PI_MAP_ONCE_H
