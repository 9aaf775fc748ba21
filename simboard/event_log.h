// The board's record of what the code under test did: register writes (and
// the RP1 window's loads) and the clock and scheduling calls answered by the
// simulated platform. Polls of the level register or the RIO input word are
// counted instead (a read makes up to a million).
//
// Preallocated, fixed capacity; appends happen inside fault handlers.
#ifndef SIMBOARD_EVENT_LOG_H
#define SIMBOARD_EVENT_LOG_H

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>

namespace simboard {

// What the board counts of the code under test's register accesses.
struct Counters {
  uint64_t loads;         // 32-bit loads of any word
  uint64_t stores;        // 32-bit stores to any word
  uint64_t polls;         // loads of the level register or of the RIO input word
  uint64_t nonFifoPolls;  // polls while the thread was not at SCHED_FIFO priority 99
  uint64_t overlaps;      // accesses made while another thread's read was running
  uint64_t readsStarted;  // writes that made a pin an output (or an RP1 line driven)
};

struct SchedState {
  int policy;
  int priority;
};

enum class EventKind : uint8_t {
  FunctionSelectWrite,  // word 0..5, value
  SetWrite,             // GPSET0, value
  ClearWrite,           // GPCLR0, value
  OtherWrite,           // any other word, value
  Rp1Write,             // a word of the RP1 window: offset, value
  Rp1Load,              // a load of the RP1 window but the input word: offset, value
  ClockRead,            // clock_gettime on the simulated clock; value = consecutive reads
  Sleep,                // clock_nanosleep; value = requested ns, flags
  SchedSet,             // sched_setscheduler(policy, priority); result
  SchedGetPriorityMax,  // sched_get_priority_max(policy); result
  SchedGet,             // sched_getscheduler or sched_getparam; result
};

struct Event {
  uint64_t timeNs;  // simulated time when it happened (start, for coalesced reads)
  EventKind kind;
  unsigned word;       // register word of a write to the BCM block
  uint32_t offset;     // byte offset of an Rp1Write or Rp1Load in the RP1 window
  uint64_t value;      // written value, requested sleep, or number of clock reads
  int clock;           // clock id of a ClockRead or Sleep
  int flags;           // flags of a Sleep
  int policy;          // policy argument of a scheduling call
  int priority;        // priority argument of a scheduling call
  int result;          // return value of a scheduling call
  SchedState inForce;  // the thread's scheduling when the event began
  int tid;             // kernel thread id of the caller
};

class EventLog {
 public:
  static constexpr size_t CAPACITY = 4096;

  void clear() {
    count_ = 0;
    dropped_ = 0;
  }
  // Appends a copy; counts it as dropped when full.
  void append(const Event &event);
  // The last event, if any (to coalesce consecutive clock reads).
  Event *last() { return count_ > 0 ? &events_[count_ - 1] : nullptr; }

  size_t size() const { return count_; }
  const Event &operator[](size_t i) const { return events_[i]; }
  size_t dropped() const { return dropped_; }

 private:
  Event events_[CAPACITY] = {};
  size_t count_ = 0;
  size_t dropped_ = 0;
};

const char *event_kind_name(EventKind kind);
// The kind by its name, so that a failed assertion on events says which.
std::ostream &operator<<(std::ostream &out, EventKind kind);

}  // namespace simboard

#endif
