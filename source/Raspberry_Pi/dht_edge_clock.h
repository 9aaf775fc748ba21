// The clock the capture reads once at each edge, between two phases: the
// cheapest monotonic clock the board offers. Only differences of readings of
// one clock are ever used, and only compared with each other, so its unit
// and rate do not matter, and 32 bits (wrapping) are plenty for an answer of
// a few milliseconds.
//
// - AArch64 (64-bit Raspberry Pi OS on a Pi 3, 4 or 5): the ARM generic
//   timer's virtual count, CNTVCT_EL0, which Linux lets user space read on
//   every such board (where a core's erratum forbids it, the kernel traps
//   and emulates the read). 19.2 MHz on a Pi 3, 54 MHz on a Pi 4 and 5; a
//   read costs a few tens of cycles, an ISB first so that it is not taken
//   before the poll that saw the edge.
// - 32-bit ARM: clock_gettime(CLOCK_MONOTONIC). The library is ARMv6 code
//   for every Pi, and the Pi 1's ARM1176 has no generic timer: reading it
//   there is an undefined instruction. On a Pi 2 to 4 the C library answers
//   from the vDSO, which reads that same counter in user space (a few
//   hundred nanoseconds); on a Pi 1 it is a system call (a microsecond or
//   two) on the 1 MHz system timer.
// - Elsewhere, and for a register block that the caller put in place rather
//   than one the library mapped from the board's device, clock_gettime too:
//   the one clock that a program can answer, unless the caller gives the
//   clock its block moves on (pi_dht_block_clock: a simulated board, whose
//   polls stand for a fixed time each, however long they really take).
#ifndef DHT_EDGE_CLOCK_H
#define DHT_EDGE_CLOCK_H

#include <stdint.h>
#include <time.h>

struct DhtEdgeClock {
  // The generic timer's counter (AArch64 only); else clock_gettime.
  bool counter;
  // The caller's clock for a block of its own, in nanoseconds; else null.
  uint32_t (*caller)(void);

  inline __attribute__((always_inline)) uint32_t read() const {
    if (caller != nullptr) {
      return caller();
    }
#if defined(__aarch64__)
    if (counter) {
      uint64_t ticks;
      __asm__ __volatile__("isb\n\tmrs %0, cntvct_el0" : "=r"(ticks) : : "memory");
      return static_cast<uint32_t>(ticks);
    }
#endif
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec) * 1000000000u + static_cast<uint32_t>(now.tv_nsec);
  }
};

#endif
