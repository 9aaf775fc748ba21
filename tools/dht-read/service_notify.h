// A logging run's word to systemd when it is a service of Type=notify: that
// it is ready, a status line (the last reading, the broker's state), that it
// is stopping. Each is one of systemd's notification datagrams to the socket
// that $NOTIFY_SOCKET names; without that variable (a run by hand) nothing is
// sent. Safe to call from any thread.
#ifndef DHT_READ_SERVICE_NOTIFY_H
#define DHT_READ_SERVICE_NOTIFY_H

#include <string>

namespace dhtread {

// A connection that the run is to try once before it is ready (the MQTT
// publisher's): called once for each, before its first attempt starts.
void service_expect_connection();

// The first attempt of an expected connection has its outcome. `goesOn`:
// connected, or the broker away (an outage that the run rides out); false:
// the run ends for it (a refusal), and is never told ready.
void service_connection_tried(bool goesOn);

// The configuration is read and the run's outputs are open: ready now, or
// as soon as every expected connection has been tried.
void service_ready_when_tried();

// The status line is "last reading: READING" and, after a "; ", the
// broker's state ("" for none). Either part, given again, replaces itself.
void service_status_reading(const std::string &reading);
void service_status_broker(const std::string &state);

// The run has been asked to stop and is finishing.
void service_stopping();

// The notification datagram to $NOTIFY_SOCKET ("@NAME" an abstract socket);
// false if there is none or it could not be sent. For the functions above,
// and for tests.
bool service_notify(const std::string &message);

}  // namespace dhtread

#endif
