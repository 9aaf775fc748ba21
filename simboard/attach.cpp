// Maps the simulated register block and hands it to the code under test.

#include <sys/mman.h>

#include <mutex>

#include "board.h"
#include "register_access.h"

namespace simboard {

namespace {

std::mutex g_attach_mutex;
volatile uint32_t *g_block = nullptr;

// Maps the region once; call with the mutex held.
bool map_region() {
  if (g_block == nullptr) {
    // No access rights: every access faults and reaches the backend.
    void *region = mmap(nullptr, REGION_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
      return false;
    }
    install_fault_backend(region, REGION_BYTES);
    g_block = static_cast<volatile uint32_t *>(region);
  }
  return true;
}

}  // namespace

int attach(volatile uint32_t **gpioPointer) {
  std::lock_guard<std::mutex> lock(g_attach_mutex);
  if (!map_region()) {
    return -1;
  }
  if (gpioPointer != nullptr) {
    *gpioPointer = g_block;
  }
  return 0;
}

int attach_rp1(volatile uint32_t **rp1Pointer) {
  std::lock_guard<std::mutex> lock(g_attach_mutex);
  if (!map_region()) {
    return -1;
  }
  if (rp1Pointer != nullptr) {
    *rp1Pointer = g_block + RP1_WINDOW_WORD;
  }
  return 0;
}

volatile uint32_t *block() {
  std::lock_guard<std::mutex> lock(g_attach_mutex);
  return g_block;
}

volatile uint32_t *rp1_window() {
  std::lock_guard<std::mutex> lock(g_attach_mutex);
  return g_block == nullptr ? nullptr : g_block + RP1_WINDOW_WORD;
}

}  // namespace simboard
