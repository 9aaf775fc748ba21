// Maps the simulated register block and hands it to the code under test.

#include <sys/mman.h>

#include <mutex>

#include "board.h"
#include "register_access.h"

namespace simboard {

namespace {

std::mutex g_attachMutex;
volatile uint32_t *g_block = nullptr;

}  // namespace

int attach(volatile uint32_t **gpioPointer) {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  if (g_block == nullptr) {
    // No access rights: every access faults and reaches the backend.
    void *page = mmap(nullptr, kBlockBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
      return -1;
    }
    install_fault_backend(page);
    g_block = static_cast<volatile uint32_t *>(page);
  }
  if (gpioPointer != nullptr) {
    *gpioPointer = g_block;
  }
  return 0;
}

volatile uint32_t *block() {
  std::lock_guard<std::mutex> lock(g_attachMutex);
  return g_block;
}

}  // namespace simboard
