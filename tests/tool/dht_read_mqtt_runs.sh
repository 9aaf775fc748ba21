#!/bin/sh
# The built dht-read (on an ARM build, under the emulator) publishing to a
# real broker: this machine's mosquitto on a free loopback port, and
# mosquitto_sub taking what arrives. The ARM builds' MQTT is Debian's
# libmosquitto for the Pi, which this shows working.
#
# Usage: dht_read_mqtt_runs.sh path/to/dht-read
# Environment: DHT_READ_EMULATOR, the command that runs an ARM program.

set -u
command=$1
launch=${DHT_READ_EMULATOR:-}
work=$(mktemp -d)
broker=""
cleanup() {
  [ -n "$broker" ] && kill "$broker" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A port nothing listens on: tried until the broker takes one.
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000 ))
  printf 'listener %s 127.0.0.1\nallow_anonymous true\nlog_type all\nuser %s\n' \
    "$port" "$(id -un)" > "$work/mosquitto.conf"
  mosquitto -c "$work/mosquitto.conf" > "$work/broker.log" 2>&1 &
  broker=$!
  for wait in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    grep -q "running" "$work/broker.log" && break
    kill -0 "$broker" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "running" "$work/broker.log" && break
  broker=""
done
[ -n "$broker" ] || { cat "$work/broker.log"; echo "FAIL: no broker could start"; exit 1; }

# The run's topics and GPIO 4's temperature and humidity discovery: the
# availability twice, the state, the health, and each discovery topic twice
# (dht-read 1.0's emptied, the run's own).
mosquitto_sub -p "$port" -t 'pi_dht/arm/#' -t 'homeassistant/sensor/+/gpio4_temperature/config' \
  -t 'homeassistant/sensor/+/gpio4_humidity/config' -v -C 8 -W 60 > "$work/sub" 2>&1 &
sub=$!
# Subscribed once the broker has said so.
for wait in $(seq 1 100); do
  grep -q "SUBACK" "$work/broker.log" && break
  sleep 0.1
done
$launch "$command" --simulate --sensor 22:4 --every 2 --count 1 --json \
  --mqtt "mqtt://127.0.0.1:$port" --mqtt-prefix pi_dht/arm > "$work/out" 2> "$work/err"
status=$?
wait "$sub"
cat "$work/err" "$work/sub"

result=0
fail() {
  echo "FAIL: $*"
  result=1
}
[ $status -eq 0 ] || fail "dht-read exited with $status"
grep -q '^pi_dht/arm/availability online$' "$work/sub" || fail "no availability online"
grep -q '^homeassistant/sensor/.*/gpio4_temperature/config {.*"device_class":"temperature"' \
  "$work/sub" || fail "no discovery of the temperature"
grep -q '^homeassistant/sensor/.*/gpio4_humidity/config {.*"device_class":"humidity"' \
  "$work/sub" || fail "no discovery of the humidity"
grep -q "^pi_dht/arm/gpio4/state $(cat "$work/out")\$" "$work/sub" ||
  fail "the state is not the record that was printed: $(cat "$work/out")"
[ $result -eq 0 ] && echo "ok: dht-read published its reading, its availability and its discovery"
exit $result
