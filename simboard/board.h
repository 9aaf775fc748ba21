// The simulated board with sensors on its pins: the BCM2835 GPIO block (Pi 1
// to 4) and the RP1's GPIO window (Pi 5), both reaching the same lines. What
// the tests, the JVM shim and `dht-read --simulate` set up and inspect.
//
// One board per process. Set-up calls are made by one thread while no read
// is running; the register semantics behind them (register_access.h) may be
// reached from any thread.
#ifndef SIMBOARD_BOARD_H
#define SIMBOARD_BOARD_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "clock_model.h"
#include "event_log.h"
#include "real_calls.h"
#include "region_layout.h"
#include "rp1_window.h"
#include "sensor.h"
#include "thread_stalls.h"

namespace simboard {

enum class ClockMode {
  // The clock moves only by polls and by the simulated platform's clock and
  // sleep calls (linked into the read tests).
  Simulated,
  // The clock is set to the real monotonic time when this mode is chosen,
  // and each register write first brings it up to the real time again, so
  // real waits are measured as they happened; polls still add the poll
  // period. For processes that keep the C library's clocks.
  Real,
};

// Maps the block (the first time), installs the fault backend and stores
// the block's address into *gpioPointer (normally &pi_mmio_gpio; a caller
// that found the pointer with dlsym passes that). 0, or -1 if the page
// could not be mapped.
int attach(volatile uint32_t **gpioPointer);
// The same for the RP1 window: maps the region (the first time) and stores
// the window's address into *rp1Pointer (normally &pi_mmio_rp1).
int attach_rp1(volatile uint32_t **rp1Pointer);
// The block, or null before the first attach.
volatile uint32_t *block();
// The RP1 window, or null before the first attach.
volatile uint32_t *rp1_window();

// Back to power-on: registers 0, no sensors, empty log, counters 0,
// simulated clock at its start time (clock_model.h), default poll period,
// thread at SCHED_OTHER priority 0. Stays attached.
void reset();

// Simulated time that each poll of the level register takes.
void set_poll_period_ns(uint64_t ns);
void set_clock_mode(ClockMode mode);
// The cost, jitter and resolution of the simulated monotonic clock.
void set_clock_profile(const ClockProfile &profile);
// The reading thread's stalls, from the next answer's start (the release of
// a line the sensor answers) on (thread_stalls.h). False for more than
// MAX_STALLS.
bool set_stalls(const std::vector<Stall> &stalls);
uint64_t now_ns();
void set_now_ns(uint64_t ns);

// Register contents without any effect on time, counters or log: a load's
// value (the level at the present time).
uint32_t peek(unsigned word);
// Sets a function-select or other plain word, or (SET0) the output
// latches, as they would be before the code under test runs.
void preset(unsigned word, uint32_t value);
uint32_t latches();

// The same for the RP1 window, by byte offset (rp1_window.h): a load's value
// at the present levels, and a register set up as it is, aliases ignored.
uint32_t rp1_peek(uint32_t offset);
void rp1_preset(uint32_t offset, uint32_t value);

// A sensor on `pin` (0..31), replacing any there. False for a bad pin.
bool attach_sensor(int pin, const Sensor &sensor);

// The scheduling of the thread under test as the board believes it:
// what the simulated platform was told, or, in real clock mode, what the
// kernel said at the last register write.
SchedState sched_state();
void set_sched_state(SchedState state);

Counters counters();
const EventLog &events();

// Kernel thread id of the caller.
int current_tid();

}  // namespace simboard

#endif
