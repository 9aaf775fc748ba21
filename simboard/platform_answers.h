// The board's answers to the simulated platform's clock and scheduling calls
// (simulated_platform.cpp): each is logged by the caller's thread id, then
// answered by the board's clock model, under the board's lock.
#ifndef SIMBOARD_PLATFORM_ANSWERS_H
#define SIMBOARD_PLATFORM_ANSWERS_H

#include <stdint.h>

#include "event_log.h"

namespace simboard {
namespace platform {

// The simulated monotonic time after one read of it.
uint64_t read_clock(int clock);
// A sleep on the simulated clock: relative, or until `ns` with TIMER_ABSTIME.
void sleep(int clock, int flags, uint64_t ns);
// 0, or an errno value for an invalid policy/priority (nothing changes).
int set_scheduler(int policy, int priority);
// -1 for an unknown policy.
int priority_max(int policy);
SchedState get_scheduler();

}  // namespace platform
}  // namespace simboard

#endif
