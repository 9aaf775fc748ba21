// The exit statuses of dht-read, each with its own meaning for scripts.
// Keep in step with the dht-read section of README.md.
#ifndef DHT_READ_EXIT_STATUS_H
#define DHT_READ_EXIT_STATUS_H

namespace dhtread {

constexpr int EXIT_READ_OK = 0;
constexpr int EXIT_READ_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_UNSUPPORTED_BOARD = 3;
// What was printed did not reach standard output (a full disk, a closed
// descriptor, a broken pipe while SIGPIPE is ignored).
constexpr int EXIT_OUTPUT_LOST = 4;
// --simulate: the simulated board or its sensor could not be set up, so
// there was nothing to read (not a failed read).
constexpr int EXIT_SIMULATION_FAILED = 5;
// The broker refused this run: it turned the login down (a wrong user name
// or password, a client not allowed) or its certificate failed the check.
// Trying again with the same settings gets the same answer, so a service
// is not restarted for it.
constexpr int EXIT_BROKER_REFUSED = 6;
// A file that the MQTT settings name (the credentials, a CA, a client
// certificate or key) is missing, unreadable, open to others where it must
// not be, or not what it should hold.
constexpr int EXIT_MQTT_FILE_REFUSED = 7;

}  // namespace dhtread

#endif
