// The readings an MQTT run holds until the broker has them: bounded, and
// each kept until the broker acknowledges it (QoS 1), so that a lost
// connection loses nothing that was not confirmed. A full queue drops the
// oldest reading that is not in the connection's hands: one handed over
// may yet arrive, so it counts as dropped only if it truly is (the
// connection is lost with it, and then it is handed over again).
#ifndef DHT_READ_MQTT_QUEUE_H
#define DHT_READ_MQTT_QUEUE_H

#include <cstddef>
#include <list>

#include "mqtt_messages.h"

namespace dhtread {

class MqttQueue {
 public:
  explicit MqttQueue(size_t limit) : limit_(limit) {}
  MqttQueue(const MqttQueue &) = delete;
  MqttQueue &operator=(const MqttQueue &) = delete;

  // Adds `message` at the end; when the queue is full the oldest not yet
  // handed to the connection goes first, or `message` itself if every
  // reading held is in the connection's hands. True if one was dropped.
  bool push(const MqttMessage &message);

  // The oldest message not yet handed to the connection, or null.
  const MqttMessage *next_unsent() const;
  // The connection took next_unsent() under the message id `id`.
  void mark_sent(int id);
  // The broker acknowledged the message `id`: it is delivered.
  void acknowledge(int id);
  // The connection is gone with what it held: everything not acknowledged
  // is to be sent again, in its order.
  void resend_all();

  size_t size() const { return entries_.size(); }
  // Handed to the connection and not acknowledged yet.
  size_t in_flight() const { return inFlight_; }
  size_t limit() const { return limit_; }

 private:
  struct Entry {
    MqttMessage message;
    int id;
  };
  size_t limit_;
  // A list: a deque's map would make the program need a newer C++ runtime
  // than the oldest system it is for.
  std::list<Entry> entries_;
  // The entries handed to the connection are those before firstUnsent_:
  // they are sent in order, and all go back at a loss.
  std::list<Entry>::iterator firstUnsent_ = entries_.end();
  size_t inFlight_ = 0;
};

}  // namespace dhtread

#endif
