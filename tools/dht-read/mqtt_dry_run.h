// `dht-read --mqtt URL --mqtt-dry-run`: what a run would publish, without a
// broker: the messages of its first connection, then one reading of each
// sensor with its health, each a line "TOPIC PAYLOAD" on standard output
// (a removal's payload is empty; every message is retained but the states).
#ifndef DHT_READ_MQTT_DRY_RUN_H
#define DHT_READ_MQTT_DRY_RUN_H

#include "options.h"
#include "read_attempts.h"

namespace dhtread {

// The board is set up. The exit status, as a single read's.
int run_mqtt_dry_run(const Options &options, const ReadFunction &read);

}  // namespace dhtread

#endif
