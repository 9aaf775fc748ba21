// Measures what one emulated register access costs (a fault, the decode and
// the return), to size the poll counts the board tests can afford under
// emulation. Prints the figure; asserts nothing. Nothing in it depends on
// the processor: each ARM build links the same program with its own
// backend. Run as:

/*
    qemu-arm -L /usr/arm-linux-gnueabihf \
      build/armhf-tests/tests/simboard_fault_backends/fault_backend_arm_cost [loads]
    qemu-aarch64 -L /usr/aarch64-linux-gnu \
      build/aarch64-tests/tests/simboard_fault_backends/fault_backend_aarch64_cost [loads]
*/

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "real_calls.h"
#include "register_access.h"

namespace simboard {
uint32_t on_load(unsigned wordIndex) { return wordIndex; }
void on_store(unsigned, uint32_t) {}
}  // namespace simboard

static double seconds() {
  return static_cast<double>(real::monotonic_ns()) / static_cast<double>(real::NANOS_PER_SECOND);
}

int main(int argc, char **argv) {
  const long loads = argc > 1 ? atol(argv[1]) : 200000;
  const size_t pageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *page = mmap(nullptr, pageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    perror("mmap");
    return 1;
  }
  simboard::install_fault_backend(page, pageBytes);
  volatile uint32_t *registers = static_cast<volatile uint32_t *>(page);
  uint32_t sum = 0;
  const double start = seconds();
  for (long i = 0; i < loads; i++) {
    sum += registers[13];
  }
  const double elapsed = seconds() - start;
  printf("%ld emulated loads in %.3f s: %.2f us each (sum %u)\n", loads, elapsed,
         elapsed * 1e6 / static_cast<double>(loads), sum);
  return 0;
}
