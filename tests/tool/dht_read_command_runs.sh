#!/bin/sh
# Runs the built dht-read: simulated reads, a refused command line, and the
# refusal to map anything on a machine that is not a supported board.
# Usage: dht_read_command_runs.sh path/to/dht-read
set -u
command=$1
# An ARM build runs through the emulator named here.
if [ -n "${DHT_READ_EMULATOR:-}" ]; then
  emulated() { $DHT_READ_EMULATOR "$command" "$@"; }
  run=emulated
else
  run=$command
fi
failures=0

check() {  # description, expected exit status, expected text, command...
  description=$1 expected_status=$2 expected_text=$3
  shift 3
  output=$("$@" 2>&1)
  status=$?
  if [ "$status" -ne "$expected_status" ]; then
    echo "FAIL: $description: exit status $status, expected $expected_status"; echo "$output"
    failures=$((failures + 1))
  elif ! printf '%s' "$output" | grep -qF -- "$expected_text"; then
    echo "FAIL: $description: output lacks '$expected_text'"; echo "$output"
    failures=$((failures + 1))
  else
    echo "ok: $description"
  fi
}

check "simulated DHT22 read, JSON" 0 '"status":0,"status_name":"ok","temperature":-7.8,"humidity":70.3' \
  "$run" --simulate --json --temperature -7.8 --humidity 70.3
check "simulated DHT11 read, text, says it is simulated" 0 \
  "simulated DHT11 on GPIO 17 (simulated board, no hardware touched): temperature 24.0 °C, humidity 55.0 %RH" \
  "$run" --simulate --type 11 --pin 17 --temperature 24 --humidity 55
check "AM2302 reads as a DHT22" 0 '"type":2302' "$run" --simulate --json --type 2302
check "pin outside bank 0" 2 "--pin must be a GPIO number from 0 to 31" "$run" --pin 32

# This machine has no device tree of a supported board (CI runs on x86-64):
# the library refuses it, and dht-read says what it found.
if [ ! -e /proc/device-tree/compatible ]; then
  check "refuses to map the registers without a device tree" 3 \
    "refusing to map the GPIO registers: found a machine without a device tree" "$run"
  check "names the supported boards" 3 "Pi 4, 400, CM4 (BCM2711)" "$run"
fi

[ "$failures" -eq 0 ]
