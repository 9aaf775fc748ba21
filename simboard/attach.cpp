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

// Maps the region (the first time) and stores the address of its word
// `word` into *pointer, if given.
int attach_at(volatile uint32_t **pointer, unsigned word) {
  std::lock_guard<std::mutex> lock(g_attach_mutex);
  if (!map_region()) {
    return -1;
  }
  if (pointer != nullptr) {
    *pointer = g_block + word;
  }
  return 0;
}

}  // namespace

int attach(volatile uint32_t **gpioPointer) { return attach_at(gpioPointer, 0); }

int attach_rp1(volatile uint32_t **rp1Pointer) { return attach_at(rp1Pointer, RP1_WINDOW_WORD); }

volatile uint32_t *block() {
  std::lock_guard<std::mutex> lock(g_attach_mutex);
  return g_block;
}

volatile uint32_t *rp1_window() {
  std::lock_guard<std::mutex> lock(g_attach_mutex);
  return g_block == nullptr ? nullptr : g_block + RP1_WINDOW_WORD;
}

}  // namespace simboard
