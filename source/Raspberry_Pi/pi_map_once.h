// The first call of a map's init from any number of threads at once: one of
// them maps, the others wait for it and find the map made. Internal to the
// library (pi_mmio.cpp, pi_mmio_rp1.cpp).
#ifndef PI_MAP_ONCE_H
#define PI_MAP_ONCE_H

#include <pthread.h>
#include <stdint.h>

#include "pi_mmio_codes.h"

// PI_MMIO_OK at once when *pointer is set, else map()'s result, map() being
// called with the mutex held, which also guards the map's record of its
// devices. map() publishes the pointer with __atomic_store_n (release).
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

#endif  // PI_MAP_ONCE_H
