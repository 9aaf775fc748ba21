/*
 * Answers clock and scheduling calls from the board's shared state. Each function takes the
 * caller's thread id first, then logs and consults the clock model inside one locked() lambda, so
 * the log keeps the order in which calls reached the model. Only repeated clock reads share an
 * event.
 */
#include "platform_answers.h"

#include "board.h"
#include "board_state.h"

namespace simboard {
namespace platform {

uint64_t read_clock(int clock) {
  const int tid = current_tid();
  return locked([clock, tid](BoardState &b) {
    // Consecutive reads of one clock by one thread (a busy wait) make one
    // event that counts them.
    Event *last = b.log.last();
    // Only the newest event is compared, so anything logged in between starts a new count; three
    // reads in a row give one event with value 3.
    if (last != nullptr && last->kind == EventKind::ClockRead && last->tid == tid &&
        last->clock == clock) {
      ++last->value;
    } else {
      Event event = make_event(EventKind::ClockRead, tid);
      event.clock = clock;
      event.value = 1;
      b.log.append(event);
    }
    return b.clock.read();
  });
}

void sleep(int clock, int flags, uint64_t ns) {
  const int tid = current_tid();
  locked([clock, flags, ns, tid](BoardState &b) {
    Event event = make_event(EventKind::Sleep, tid);
    event.clock = clock;
    event.flags = flags;
    event.value = ns;
    b.log.append(event);
    b.clock.sleep(flags, ns);
  });
}

int set_scheduler(int policy, int priority) {
  const int tid = current_tid();
  return locked([policy, priority, tid](BoardState &b) {
    Event event = make_event(EventKind::SchedSet, tid);
    event.policy = policy;
    event.priority = priority;
    // Runs before the append so the event can carry the outcome: a refused change is logged as -1,
    // while the caller gets the error number.
    const int error = b.clock.set_scheduler(policy, priority);
    event.result = error == 0 ? 0 : -1;
    b.log.append(event);
    return error;
  });
}

int priority_max(int policy) {
  const int tid = current_tid();
  return locked([policy, tid](BoardState &b) {
    Event event = make_event(EventKind::SchedGetPriorityMax, tid);
    event.policy = policy;
    event.result = ClockModel::priority_max(policy);
    b.log.append(event);
    return event.result;
  });
}

SchedState get_scheduler() {
  const int tid = current_tid();
  return locked([tid](BoardState &b) {
    b.log.append(make_event(EventKind::SchedGet, tid));
    return b.clock.sched();
  });
}

}  // namespace platform
}  // namespace simboard
