#include "mqtt_queue.h"

namespace dhtread {

bool MqttQueue::push(const MqttMessage &message) {
  bool dropped = false;
  if (limit_ > 0 && entries_.size() >= limit_) {
    entries_.pop_front();
    if (sent_ > 0) {
      --sent_;
    }
    dropped = true;
  }
  entries_.push_back({message, 0});
  return dropped;
}

const MqttMessage *MqttQueue::next_unsent() const {
  return sent_ < entries_.size() ? &entries_[sent_].message : nullptr;
}

void MqttQueue::mark_sent(int id) {
  if (sent_ < entries_.size()) {
    entries_[sent_++].id = id;
  }
}

void MqttQueue::acknowledge(int id) {
  // Acknowledgements come in order, so the match is nearly always the first.
  for (size_t i = 0; i < sent_; ++i) {
    if (entries_[i].id == id) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      --sent_;
      return;
    }
  }
}

void MqttQueue::resend_all() {
  for (size_t i = 0; i < sent_; ++i) {
    entries_[i].id = 0;
  }
  sent_ = 0;
}

}  // namespace dhtread
