#!/bin/sh
# Runs the built dht-read: simulated reads, a refused command line, and the
# refusal to map anything on a machine that is not a supported board.
# Usage: dht_read_command_runs.sh path/to/dht-read path/to/dht_read_failing_board version
set -u
command=$1 failing_board_command=$2 version=$3
# An ARM build runs through the emulator named here.
launch=${DHT_READ_EMULATOR:-}
if [ -n "$launch" ]; then
  emulated() { $launch "$command" "$@"; }
  run=emulated
else
  run=$command
fi
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

fail() {  # what went wrong
  echo "FAIL: $description: $1"
  echo "-- stdout:"; cat "$out"; echo "-- stderr:"; cat "$err"
  failures=$((failures + 1))
}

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
# A simulated sensor reads back what it was set to at the edges of what its
# type sends, and refuses what it cannot send.
check "simulated DHT11 at its highest" 0 "temperature 60.0 °C, humidity 100.0 %RH" \
  "$run" --simulate --type 11 --temperature 60 --humidity 100
check "simulated DHT11 at its lowest temperature" 0 "temperature 0.0 °C, humidity 20.0 %RH" \
  "$run" --simulate --type 11 --temperature 0 --humidity 20
check "simulated DHT11 at its lowest humidity" 0 "temperature 25.0 °C, humidity 0.0 %RH" \
  "$run" --simulate --type 11 --temperature 25 --humidity 0
check "simulated DHT22 at its lowest" 0 "temperature -40.0 °C, humidity 0.0 %RH" \
  "$run" --simulate --temperature -40 --humidity 0
check "no simulated sensor sends 0 %RH at 0 °C" 2 "no sensor sends 0 %RH at 0 °C" \
  "$run" --simulate --temperature 0 --humidity 0
check "simulated DHT22 at its highest" 0 "temperature 80.0 °C, humidity 100.0 %RH" \
  "$run" --simulate --temperature 80 --humidity 100
check "simulated DHT11 refuses a temperature below 0" 2 \
  "--temperature -10: a simulated DHT11 sends whole numbers from 0 to 60 °C" \
  "$run" --simulate --type 11 --temperature -10
check "simulated DHT11 refuses a fraction" 2 "--temperature 59.9: a simulated DHT11" \
  "$run" --simulate --type 11 --temperature 59.9
check "simulated DHT11 refuses a temperature above 60" 2 "--temperature 70: a simulated DHT11" \
  "$run" --simulate --type 11 --temperature 70
check "pin outside bank 0" 2 "--pin must be a GPIO number from 0 to 31" "$run" --pin 32

# What came from outside (a value, a broker's host name) reaches a message
# with its control characters escaped: each message stays one line and
# starts no other.
tab_newline=$(printf 'ho\tst\n.lan')
check_escaped() {  # description, command...
  description=$1
  shift
  "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne 2 ]; then
    fail "exit status $status, expected 2"
  elif ! grep -qF 'ho\tst\n.lan' "$err" || grep -q '^\.lan' "$err"; then
    fail "the tab and the newline reached standard error as they are"
  else
    echo "ok: $description"
  fi
}
check_escaped "a tab and a newline in a value: escaped in its message" \
  "$run" --simulate --pin "4$tab_newline"
check_escaped "a tab and a newline in the broker's host name: escaped in its message" \
  "$run" --simulate --every 2 --count 1 --mqtt "mqtt://$tab_newline"

# Standard error (and standard output) as the journal's stream, which
# $JOURNAL_STREAM names by device and inode: each line starts with its
# priority for the journal; elsewhere with nothing.
description="a refusal into the journal: an error, the hint information"
JOURNAL_STREAM=$(stat -L -c '%d:%i' "$err") "$run" --pin 32 >"$out" 2>"$err"
if [ "$(head -c 3 "$err")" != "<3>" ] || ! grep -qx "<6>Try 'dht-read --help'." "$err"; then
  fail "not the journal's priorities"
else
  echo "ok: $description"
fi
description="a reading of a logging run into the journal: information"
JOURNAL_STREAM=$(stat -L -c '%d:%i' "$out") "$run" --simulate --every 2 --count 1 >"$out" 2>"$err"
if [ "$(head -c 3 "$out")" != "<6>" ] || grep -q '^<' "$err"; then
  fail "standard output not marked as the journal's, or standard error marked"
else
  echo "ok: $description"
fi
description="another file than the journal's stream: no priorities"
JOURNAL_STREAM=$(stat -L -c '%d:%i' "$out") "$run" --pin 32 >"$out" 2>"$err"
if grep -q '^<' "$err"; then
  fail "a priority on a stream that is not the journal's"
else
  echo "ok: $description"
fi

# This machine has no device tree of a supported board (CI runs on x86-64):
# the library refuses it, and dht-read says what it found.
if [ ! -e /proc/device-tree/compatible ]; then
  check "refuses to map the registers without a device tree" 3 \
    "refusing to map the GPIO registers: found a machine without a device tree" "$run"
  check "names the supported boards" 3 "Pi 4, 400, CM4 (BCM2711)" "$run"
fi

# description, expected exit status, text expected on standard output ('-' for
# nothing at all), text expected on standard error ('-' for nothing), command...
check_streams() {
  description=$1 expected_status=$2 expected_out=$3 expected_err=$4
  shift 4
  "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne "$expected_status" ]; then
    fail "exit status $status, expected $expected_status"
  elif [ "$expected_out" = - ] && [ -s "$out" ]; then
    fail "standard output should be empty"
  elif [ "$expected_out" != - ] && ! grep -qF -- "$expected_out" "$out"; then
    fail "standard output lacks '$expected_out'"
  elif [ "$expected_err" = - ] && [ -s "$err" ]; then
    fail "standard error should be empty"
  elif [ "$expected_err" != - ] && ! grep -qF -- "$expected_err" "$err"; then
    fail "standard error lacks '$expected_err'"
  else
    echo "ok: $description"
  fi
}

# Output that cannot be written is an error, never a result: a full device
# and a closed standard output, for a read, its failure and the help text.
check_output_lost() {  # description, command...
  description=$1
  shift
  "$@" >/dev/full 2>"$err"
  full=$?
  grep -qF "write error: No space left on device" "$err"
  full_said=$?
  "$@" >&- 2>"$err"
  closed=$?
  grep -qF "write error" "$err"
  closed_said=$?
  if [ "$full" -ne 4 ] || [ "$closed" -ne 4 ] || [ "$full_said" -ne 0 ] || [ "$closed_said" -ne 0 ]; then
    : >"$out"
    fail "exit status $full to a full device, $closed with standard output closed, both expected 4 with a write error"
  else
    echo "ok: $description"
  fi
}
# A run that had nothing to print on standard output keeps its status when
# that is closed: there was nothing to lose.
stdout_closed() { "$@" >&-; }
check_streams "bad command line with standard output closed stays 2" 2 - "unknown option: --bogus" \
  stdout_closed "$run" --bogus
if [ ! -e /proc/device-tree/compatible ]; then
  check_streams "board refusal with standard output closed stays 3" 3 - \
    "refusing to map the GPIO registers" stdout_closed "$run"
fi
check_output_lost "lost JSON output of a read" "$run" --simulate --json
check_output_lost "lost text output of a read" "$run" --simulate --type 11
check_output_lost "lost help text" "$run" --help

# With --json every run whose command line was understood answers with one
# JSON object; a command line that was not understood only on standard error.
check_streams "bad command line with --json: text on standard error only" 2 - "--pin must be" \
  "$run" --json --pin 32
check_streams "--json taken as the pin's value is a bad command line" 2 - "not '--json'" \
  "$run" --pin --json
if [ ! -e /proc/device-tree/compatible ]; then
  check_streams "board refusal with --json: one JSON object as well" 3 \
    '{"type":11,"pin":17,"simulated":false,"attempts":0,"status_name":"unsupported_board","error":"refusing to map the GPIO registers: found a machine without a device tree' \
    "refusing to map the GPIO registers" "$run" --json --type 11 --pin 17
  description="board refusal with --json and two sensors: an object for each"
  "$run" --json --sensor 11:17 --sensor 22:4 >"$out" 2>"$err"
  if [ $? -eq 3 ] && [ "$(wc -l <"$out")" -eq 2 ] &&
     sed -n 1p "$out" | grep -qF '{"type":11,"pin":17,"simulated":false,"attempts":0,"status_name":"unsupported_board"' &&
     sed -n 2p "$out" | grep -qF '{"type":22,"pin":4,"simulated":false,"attempts":0,"status_name":"unsupported_board"'; then
    echo "ok: $description"; else fail "not one refusal object for each sensor"; fi
fi
check_streams "read with --json: the object on standard output, nothing on standard error" 0 \
  '"status":0' - "$run" --simulate --json

check_streams "--version gives the project's version" 0 "dht-read (pi_dht) $version" - "$run" --version

# A simulated board that could not be set up is no failed read.
check_streams "simulated board not mapped" 5 - \
  "the simulated board could not be set up: its register block could not be mapped" \
  env DHT_FAILING_SIMBOARD=attach $launch "$failing_board_command" --simulate
check_streams "simulated sensor refused, with --json" 5 '"simulated":true,"attempts":0,"status_name":"simulation_failed"' \
  "the simulated board could not be set up: it refused a sensor of type 22 on GPIO 4" \
  env DHT_FAILING_SIMBOARD=sensor $launch "$failing_board_command" --simulate --json

check_streams "one read as CSV: the header, then the line" 0 \
  "time,type,pin,simulated,attempts,status,status_name,temperature,humidity" - "$run" --simulate --csv
if ! grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T.*,22,4,true,1,0,ok,21.5,48.0$' "$out"; then fail "no CSV line of the read"; fi

# Logging: one line per reading in each format, then the summary.
lines_are() {  # count, pattern every line matches (grep -E)
  [ "$(wc -l <"$out")" -eq "$1" ] && [ "$(grep -cE -- "$2" "$out")" -eq "$1" ]
}
timestamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'
description="logging as text"
"$run" --simulate --type 11 --every 1 --count 2 --temperature 24 >"$out" 2>"$err"
if [ $? -eq 0 ] && lines_are 2 "^$timestamp simulated DHT11 on GPIO 4 .*: temperature 24.0 °C, humidity 48.0 %RH\$" &&
   grep -qx "dht-read: 2 readings, 2 successful" "$err"; then echo "ok: $description"; else fail "not two text lines and a summary"; fi
description="logging as JSON lines"
"$run" --simulate --type 11 --every 1 --count 2 --json --temperature 24 >"$out" 2>"$err"
if [ $? -eq 0 ] && lines_are 2 "^\{\"time\":\"$timestamp\",\"type\":11,.*\"status\":0,\"status_name\":\"ok\",\"temperature\":24.0,\"humidity\":48.0\}\$"; then
  echo "ok: $description"; else fail "not two JSON lines"; fi
description="logging as CSV"
"$run" --simulate --type 11 --every 1 --count 3 --csv --temperature 24 >"$out" 2>"$err"
if [ $? -eq 0 ] && [ "$(head -n 1 "$out")" = "time,type,pin,simulated,attempts,status,status_name,temperature,humidity" ] &&
   [ "$(grep -cE "^$timestamp,11,4,true,1,0,ok,24.0,48.0\$" "$out")" -eq 3 ] && [ "$(wc -l <"$out")" -eq 4 ]; then
  echo "ok: $description"; else fail "not a header and three CSV lines"; fi
# Several sensors: read one after the other, one record each, naming its
# sensor; in logging, each reading of each sensor.
description="two simulated sensors, one read each, as JSON lines"
"$run" --simulate --sensor 22:4 --sensor 11:17 --temperature 24 --json >"$out" 2>"$err"
if [ $? -eq 0 ] && [ "$(wc -l <"$out")" -eq 2 ] &&
   [ "$(sed -n 1p "$out")" = '{"type":22,"pin":4,"simulated":true,"attempts":1,"status":0,"status_name":"ok","temperature":24.0,"humidity":48.0}' ] &&
   [ "$(sed -n 2p "$out")" = '{"type":11,"pin":17,"simulated":true,"attempts":1,"status":0,"status_name":"ok","temperature":24.0,"humidity":48.0}' ]; then
  echo "ok: $description"; else fail "not one JSON line for each sensor, in order"; fi
description="two simulated sensors, one read each, as text"
"$run" --simulate --sensor 2302:5 --sensor 11:6 --temperature 24 >"$out" 2>"$err"
if [ $? -eq 0 ] && lines_are 2 '^simulated (AM2302 on GPIO 5|DHT11 on GPIO 6) .*: temperature 24.0 °C' &&
   [ "$(grep -c 'GPIO 5' "$out")" -eq 1 ] && [ "$(grep -c 'GPIO 6' "$out")" -eq 1 ]; then
  echo "ok: $description"; else fail "not one text line for each sensor"; fi
description="two simulated sensors logged as CSV: one header, a line per reading"
"$run" --simulate --sensor 22:4 --sensor 11:17 --every 2 --count 2 --csv --temperature 24 >"$out" 2>"$err"
if [ $? -eq 0 ] && [ "$(wc -l <"$out")" -eq 5 ] &&
   [ "$(grep -c "^time,type,pin," "$out")" -eq 1 ] &&
   [ "$(sed -n '2p;4p' "$out" | grep -cE "^$timestamp,22,4,true,1,0,ok,24.0,48.0\$")" -eq 2 ] &&
   [ "$(sed -n '3p;5p' "$out" | grep -cE "^$timestamp,11,17,true,1,0,ok,24.0,48.0\$")" -eq 2 ] &&
   grep -qx "dht-read: 4 readings, 4 successful" "$err"; then
  echo "ok: $description"; else fail "not a header and the sensors' lines in turn"; fi
check_streams "two sensors on one pin are refused" 2 - "two sensors on GPIO 4" \
  "$run" --simulate --sensor 22:4 --sensor 11:4

description="logging stops at the first line it could not write"
"$run" --simulate --type 11 --every 1 --count 3 >/dev/full 2>"$err"
status=$?
: >"$out"
if [ "$status" -eq 4 ] && grep -qF "dht-read: 1 reading, 1 successful, stopped: the output could not be written" "$err" &&
   grep -qF "write error: No space left on device" "$err"; then echo "ok: $description"; else fail "exit status $status"; fi

# SIGINT and SIGTERM end a logging run cleanly, here during the hour it
# waits after its first reading. A background job of a shell without job
# control starts with SIGINT ignored, which the run respects: env gives it
# the default back. The bound on how long the run may take to stop is
# generous: it is there so that a run that never stops fails the test
# instead of hanging it.
for signal in INT TERM; do
  description="logging stopped by SIG$signal"
  : >"$out"
  : >"$err"
  env --default-signal=INT,TERM $launch "$command" --simulate --every 3600 --json >"$out" 2>"$err" &
  pid=$!
  waited=0
  while [ ! -s "$out" ] && [ "$waited" -lt 600 ] && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1; waited=$((waited + 1))
  done
  kill -s "$signal" "$pid"
  waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 600 ]; do
    sleep 0.1; waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -s KILL "$pid"
    wait "$pid"
    fail "still running a minute after SIG$signal"
    continue
  fi
  wait "$pid"
  status=$?
  if [ "$status" -eq 0 ] && lines_are 1 '"status_name":"ok"' &&
     grep -qx "dht-read: 1 reading, 1 successful, stopped by SIG$signal" "$err"; then
    echo "ok: $description"
  else
    fail "exit status $status"
  fi
done

# The signals that end the process are blocked for the length of every read,
# in every mode, so that a read always lets the line go: seen from outside
# in /proc/PID/stat, the blocked set (field 32) whenever the thread is at
# SCHED_FIFO (field 41: 1), which it is only inside a read. A signal that
# comes then ends the process as it would have, once the read is over.
# Needs the right to real-time priority (root) to see a read, and a native
# run: under the emulator the process's mask is the emulator's. Every signal
# starts at its default action (a background job starts with SIGINT and
# SIGQUIT ignored).
HELD_SIGNALS=$(( (1 << (1 - 1)) | (1 << (2 - 1)) | (1 << (3 - 1)) | (1 << (15 - 1)) ))  # HUP INT QUIT TERM
in_read_seen=0
# Samples the process until it ends; says whether a sample in a read lacked
# a held signal ("unheld"), and when `signal` is given sends it at the first
# sample in a read.
watch_reads() {  # pid, signal or -
  watched=$1 signal_to_send=$2
  in_read_seen=0 unheld=0
  sent=0 samples=0
  while [ "$samples" -lt 6000 ]; do
    stat=$(cat "/proc/$watched/stat" 2>/dev/null) || break
    # The fields after the command's name, the third first.
    # shellcheck disable=SC2086
    set -- ${stat##*) }
    [ "$1" = Z ] && break
    shift 29; blocked=$1; shift 9; policy=$1
    if [ "$policy" -eq 1 ]; then
      in_read_seen=1
      [ $((blocked & HELD_SIGNALS)) -eq "$HELD_SIGNALS" ] || unheld=1
      if [ "$signal_to_send" != - ] && [ "$sent" -eq 0 ]; then
        kill -s "$signal_to_send" "$watched"
        sent=1
      fi
    fi
    samples=$((samples + 1))
    sleep 0.01
  done
}
if [ -n "$launch" ]; then
  echo "skipped: signals held during a read (the emulator keeps the process's signal mask)"
else
  for mode in "--simulate" "--simulate --every 2 --count 3"; do
    description="stop signals held during each read: dht-read $mode"
    # shellcheck disable=SC2086
    env --default-signal "$command" $mode >"$out" 2>"$err" &
    pid=$!
    watch_reads "$pid" -
    wait "$pid"
    status=$?
    if [ "$in_read_seen" -eq 0 ]; then
      echo "skipped: $description (no read seen at real-time priority: needs root)"
    elif [ "$status" -ne 0 ] || [ "$unheld" -ne 0 ]; then
      fail "exit status $status; a read ran with a stop signal not blocked: $unheld"
    else
      echo "ok: $description"
    fi
  done
  for run_and_signal in "HUP 129 --simulate" "QUIT 131 --simulate --every 2 --count 3"; do
    set -- $run_and_signal
    signal=$1 expected=$2
    shift 2
    description="SIG$signal during a read of dht-read $*: the read ends, then the signal's status"
    (ulimit -c 0; exec env --default-signal "$command" "$@" >"$out" 2>"$err") &
    pid=$!
    watch_reads "$pid" "$signal"
    wait "$pid"
    status=$?
    if [ "$in_read_seen" -eq 0 ]; then
      echo "skipped: $description (no read seen at real-time priority: needs root)"
    elif [ "$status" -ne "$expected" ] || [ -s "$out" ]; then
      fail "exit status $status, expected $expected and nothing printed"
    else
      echo "ok: $description"
    fi
  done
fi

[ "$failures" -eq 0 ]
