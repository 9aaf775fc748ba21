/*
 * One iterator splits a single list into sent and unsent entries, so handing over, acknowledging
 * and losing a connection only move that boundary or erase beside it.
 */
#include "mqtt_queue.h"

#include <iterator>

namespace dhtread {

bool MqttQueue::push(const MqttMessage &message) {
  bool dropped = false;
  if (limit_ > 0 && entries_.size() >= limit_) {
    if (firstUnsent_ == entries_.end()) {
      return true;
    }
    // The increment steps off the entry before erase() invalidates its iterator.
    entries_.erase(firstUnsent_++);
    dropped = true;
  }
  entries_.push_back({message, 0});
  // A list's end() stays end() when an entry is appended, so the boundary must be moved back onto
  // the new entry.
  if (firstUnsent_ == entries_.end()) {
    firstUnsent_ = std::prev(entries_.end());
  }
  return dropped;
}

const MqttMessage *MqttQueue::next_unsent() const {
  return firstUnsent_ != entries_.end() ? &firstUnsent_->message : nullptr;
}

void MqttQueue::mark_sent(int id) {
  if (firstUnsent_ != entries_.end()) {
    firstUnsent_->id = id;
    ++firstUnsent_;
    ++inFlight_;
  }
}

void MqttQueue::acknowledge(int id) {
  // Acknowledgements come in order, so the match is nearly always the first.
  for (auto entry = entries_.begin(); entry != firstUnsent_; ++entry) {
    if (entry->id == id) {
      entries_.erase(entry);
      --inFlight_;
      return;
    }
  }
}

void MqttQueue::resend_all() {
  for (auto entry = entries_.begin(); entry != firstUnsent_; ++entry) {
    entry->id = 0;
  }
  firstUnsent_ = entries_.begin();
  inFlight_ = 0;
}

}  // namespace dhtread
