/*
 * Stores events in a fixed array in order of arrival and gives each kind a printable name.
 */
#include "event_log.h"

#include <ostream>

namespace simboard {

void EventLog::append(const Event &event) {
  // A full log keeps its first 4096 events and only counts later ones, so last() then still
  // returns the last stored event, not the latest one offered.
  if (count_ == CAPACITY) {
    ++dropped_;
    return;
  }
  events_[count_++] = event;
}

const char *event_kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::FunctionSelectWrite:
      return "function-select write";
    case EventKind::SetWrite:
      return "set write";
    case EventKind::ClearWrite:
      return "clear write";
    case EventKind::OtherWrite:
      return "other write";
    case EventKind::Rp1Write:
      return "RP1 write";
    case EventKind::Rp1Load:
      return "RP1 load";
    case EventKind::ClockRead:
      return "clock read";
    case EventKind::Sleep:
      return "sleep";
    case EventKind::SchedSet:
      return "sched_setscheduler";
    case EventKind::SchedGetPriorityMax:
      return "sched_get_priority_max";
    case EventKind::SchedGet:
      return "sched_get";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

std::ostream &operator<<(std::ostream &out, EventKind kind) { return out << event_kind_name(kind); }

}  // namespace simboard
