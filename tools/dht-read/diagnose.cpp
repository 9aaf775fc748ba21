/*
 * Makes a run of attempts on each sensor, gives each attempt a cause from its capture, and words
 * the results as text or JSON. run_diagnose drives it: read, analyse, diagnose_attempt, print the
 * attempt, keep it in the sensor's record. After the last attempt format_summary counts that
 * record and prints the shares, causes, advice and timing. The cause is settled once, in
 * diagnose_attempt, and the wording, the advice and the counts all follow from it. Sensors share
 * nothing but the exit status.
 */
#include "diagnose.h"

#include <sched.h>

#include <cstdio>

#include "common_dht_read.h"
#include "exit_status.h"
#include "report.h"

namespace dhtread {
namespace {

// A text longer than 31 characters is cut short and does not overrun the buffer.
std::string number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A stall's length: microseconds to a tenth, milliseconds from 1 ms on.
std::string duration(double us) {
  // 999.9 gives "999.9 µs" and 1234.5 gives "1.2 ms".
  return us >= 1000.0 ? number(us / 1000.0, 1) + " ms" : number(us, 1) + " µs";
}

// With no attempts the share is 0 and nothing is divided by zero. Each share is rounded on its
// own, so they need not add up to 100: three outcomes of one attempt each are 33 % apiece.
std::string percent(size_t part, size_t whole) {
  return number(whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole),
                0) +
         " %";
}

// What a status is called in the summary's shares.
std::string outcome_word(int status) {
  switch (status) {
    case DHT_READ_OK:
      return "read";
    case DHT_READ_CHECKSUM:
      return "refused";
    case DHT_READ_TIMEOUT:
      return "timed out";
    default:
      return status_name(status);
  }
}

// The arrays are indexed by the numeric value of a Cause, so their size must cover the whole
// enumeration and grow with it. A shortest or longest stall means something only where the count
// of its cause is above zero.
struct Tally {
  size_t read = 0;
  size_t refused = 0;
  size_t timedOut = 0;
  size_t other = 0;
  size_t causes[7] = {};
  double shortestStallUs[7] = {};
  double longestStallUs[7] = {};
};

// The order in which the summary lists the causes. Cause::None is left out, as it stands for a
// good read; a cause missing here would be counted but not shown.
constexpr Cause FAILURE_CAUSES[] = {Cause::NoAnswer,   Cause::HeldLow, Cause::Stall,
                                    Cause::NoPriority, Cause::Noise,   Cause::NotRead};

Tally tally(const SensorDiagnosis &d) {
  Tally t;
  for (const AttemptDiagnosis &a : d.attempts) {
    switch (a.status) {
      case DHT_READ_OK:
        ++t.read;
        break;
      case DHT_READ_CHECKSUM:
        ++t.refused;
        break;
      case DHT_READ_TIMEOUT:
        ++t.timedOut;
        break;
      default:
        ++t.other;
        break;
    }
    const size_t c = static_cast<size_t>(a.cause);
    // The first attempt of a cause sets the shortest stall whatever its length, since the initial
    // 0 would otherwise stay the minimum. Stalls of 300, 120 and 450 µs end as 120 and 450.
    if (t.causes[c] == 0 || a.stallUs < t.shortestStallUs[c]) {
      t.shortestStallUs[c] = a.stallUs;
    }
    if (a.stallUs > t.longestStallUs[c]) {
      t.longestStallUs[c] = a.stallUs;
    }
    // Raised last, because the test for the first attempt of a cause reads the count from before
    // this one.
    ++t.causes[c];
  }
  return t;
}

std::string sensor_words(const SensorSpec &sensor) {
  return type_name(sensor.type) + " on GPIO " + std::to_string(sensor.pin);
}

// The object is left open: the caller adds its own members, each with a leading comma, and the
// closing brace.
std::string json_head(const SensorDiagnosis &d) {
  return "{\"type\":" + std::to_string(d.sensor.type) + ",\"pin\":" + std::to_string(d.sensor.pin);
}

std::string timing_line(const SensorDiagnosis &d) {
  const SensorTiming &t = d.timing;
  if (t.answers == 0) {
    return "sensor timing: no whole answer to measure";
  }
  const DatasheetTiming &sheet = datasheet_timing(dht_read_type(d.sensor.type));
  // A phase can lack samples even when answers were measured, for instance a 1's high when no bit
  // was 1; it shows as "-" and not as a mean of nothing.
  const auto item = [](const char *name, const TimingSum &sum, const std::string &datasheet) {
    return std::string(name) + " " + (sum.count == 0 ? "-" : number(sum.mean(), 1)) + " (" +
           datasheet + ")";
  };
  // One number where both ends of the datasheet's range are equal, else "least to most".
  const std::string zero =
      sheet.zeroHighLeast == sheet.zeroHighMost
          ? number(sheet.zeroHighLeast, 0)
          : number(sheet.zeroHighLeast, 0) + " to " + number(sheet.zeroHighMost, 0);
  return "sensor timing in µs, measured on the clock over " + std::to_string(t.answers) +
         (t.answers == 1 ? " answer" : " answers") +
         " (datasheet): " + item("response low", t.responseLow, number(sheet.responseLow, 0)) +
         ", " + item("response high", t.responseHigh, number(sheet.responseHigh, 0)) + ", " +
         item("bit low", t.bitLow, number(sheet.bitLow, 0)) + ", " +
         item("a 0's high", t.zeroHigh, zero) + ", " +
         item("a 1's high", t.oneHigh, number(sheet.oneHigh, 0));
}

// Gives two members without braces around them, for the caller to place in its object. A phase
// without samples is null, and the datasheet's zero_high is an array of two even when both ends
// are equal, so the shape stays the same for a program that reads it.
std::string json_timing(const SensorDiagnosis &d) {
  const SensorTiming &t = d.timing;
  const DatasheetTiming &sheet = datasheet_timing(dht_read_type(d.sensor.type));
  const auto value = [](const TimingSum &sum) {
    return sum.count == 0 ? std::string("null") : number(sum.mean(), 1);
  };
  return "\"timing_us\":{\"answers\":" + std::to_string(t.answers) +
         ",\"response_low\":" + value(t.responseLow) +
         ",\"response_high\":" + value(t.responseHigh) + ",\"bit_low\":" + value(t.bitLow) +
         ",\"zero_high\":" + value(t.zeroHigh) + ",\"one_high\":" + value(t.oneHigh) +
         "},\"datasheet_us\":{\"response_low\":" + number(sheet.responseLow, 0) +
         ",\"response_high\":" + number(sheet.responseHigh, 0) +
         ",\"bit_low\":" + number(sheet.bitLow, 0) + ",\"zero_high\":[" +
         number(sheet.zeroHighLeast, 0) + "," + number(sheet.zeroHighMost, 0) +
         "],\"one_high\":" + number(sheet.oneHigh, 0) + "}";
}

std::string priority_words(const DiagnoseSetting &setting) {
  // The pin is passed as 0 because the advice for this cause does not mention it.
  return setting.realTime
             ? "real-time (SCHED_FIFO)"
             : "normal: no real-time priority granted (" + cause_advice(Cause::NoPriority, 0) + ")";
}

}  // namespace

// The first test that holds decides the cause, so their order matters: a stall is blamed only once
// there was an answer and the line was not held low, and Noise is what remains. Take a refused
// answer with stalls of 40 and 180 µs and no real-time priority: stallUs becomes 180 and the cause
// NoPriority.
AttemptDiagnosis diagnose_attempt(const pi_dht_capture &capture, const CaptureAnalysis &analysis,
                                  bool realTime) {
  AttemptDiagnosis d;
  d.status = capture.status;
  d.pollNs = analysis.pollNs;
  // Kept for good reads too, where format_attempt reports the stall as mended. Of two equal stalls
  // the earlier one gives the phase.
  for (const SeenStall &stall : analysis.stalls) {
    if (stall.us > d.stallUs) {
      d.stallUs = stall.us;
      d.stallPhase = stall.phase;
    }
  }
  // Comes first, so a read that succeeded in spite of a stall has no cause of failure.
  if (capture.status == DHT_READ_OK) {
    d.cause = Cause::None;
  } else if (capture.ended == DHT_CAPTURE_NOT_MADE) {
    d.cause = Cause::NotRead;
  } else if (!analysis.answered) {
    d.cause = Cause::NoAnswer;
  } else if (analysis.heldLow) {
    // Polls are only counted while the thread runs: a low of the poll
    // limit was the line's, whatever stopped the thread.
    d.cause = Cause::HeldLow;
  } else if (!analysis.stalls.empty()) {
    // The same stall has two causes because the remedy differs: without real-time priority the
    // first thing to do is to grant it.
    d.cause = realTime ? Cause::Stall : Cause::NoPriority;
  } else {
    d.cause = Cause::Noise;
  }
  return d;
}

// These words are the values of "cause" and the keys of "causes" in the JSON output, so changing
// one changes what programs read. The switch has no default, which lets a compiler warn of a cause
// added without a word.
std::string cause_name(Cause cause) {
  switch (cause) {
    case Cause::None:
      return "none";
    case Cause::NoAnswer:
      return "no_answer";
    case Cause::HeldLow:
      return "held_low";
    case Cause::Stall:
      return "stall";
    case Cause::NoPriority:
      return "no_priority";
    case Cause::Noise:
      return "noise";
    case Cause::NotRead:
      return "not_read";
  }
  return "unknown";
}

std::string cause_text(const AttemptDiagnosis &attempt) {
  // Put together for any cause but used by the two stall causes alone; for the others it is
  // dropped.
  const std::string stall = duration(attempt.stallUs) + " (in " + phase_name(attempt.stallPhase) +
                            "), seen by the edge clock";
  switch (attempt.cause) {
    case Cause::None:
      return "read";
    case Cause::NoAnswer:
      return "no answer: the line stayed high";
    case Cause::HeldLow:
      return "the line stayed low for the whole poll limit";
    case Cause::Stall:
      return "an answer disturbed by a stall of the reading thread of " + stall;
    case Cause::NoPriority:
      return "an answer disturbed by a stall of the reading thread of " + stall +
             ", the thread at normal priority";
    case Cause::Noise:
      return "an answer disturbed with no stall seen";
    case Cause::NotRead:
      // The capture tells nothing about a read that was not made, so the status gives the reason.
      return status_message(attempt.status);
  }
  return "";
}

// Empty for a good read and for one not made; the text summary then leaves out the colon, and the
// JSON summary carries an empty string.
std::string cause_advice(Cause cause, int pin) {
  const std::string gpio = "GPIO " + std::to_string(pin);
  switch (cause) {
    case Cause::NoAnswer:
      return "check the wiring (the data line on " + gpio +
             ", Broadcom numbering, not the header's pin number), the pull-up resistor (4.7 to "
             "10 kΩ from the data line to 3.3 V), the sensor's power and ground, and the type";
    case Cause::HeldLow:
      return "a data line shorted to ground, a sensor that hangs (power it off and on), or the "
             "wrong pin";
    case Cause::Stall:
      return "interrupts of a busy system (network, SD card, USB) stopped the reading thread at "
             "real-time priority: retry (dht-read does, -r), or lighten the load";
    case Cause::NoPriority:
      return "other threads ran in the reader's place: give it real-time priority (run as "
             "root, or allow the group gpio 'rtprio 99' in /etc/security/limits.conf)";
    case Cause::Noise:
      return "noise on the line (a long or unshielded cable, a weak or missing pull-up, a motor "
             "or relay nearby) or a failing sensor; if it keeps failing, try another sensor";
    case Cause::None:
    case Cause::NotRead:
      break;
  }
  return "";
}

// In JSON an attempt has either the two values or "error", not both. The stall and poll members
// appear only when above zero, so a program that reads the lines must take them as optional.
std::string format_attempt(const SensorDiagnosis &d, const AttemptDiagnosis &a, bool json) {
  if (json) {
    std::string line = json_head(d) + ",\"attempt\":" + std::to_string(a.attempt) +
                       ",\"status\":" + std::to_string(a.status) + ",\"status_name\":\"" +
                       status_name(a.status) + "\",\"cause\":\"" + cause_name(a.cause) + "\"";
    if (a.status == DHT_READ_OK) {
      line +=
          ",\"temperature\":" + number(a.temperature, 1) + ",\"humidity\":" + number(a.humidity, 1);
    } else {
      line += ",\"error\":" + json_string(cause_text(a));
    }
    if (a.stallUs > 0.0) {
      line += ",\"stall_us\":" + number(a.stallUs, 1) +
              ",\"stall_in\":" + json_string(phase_name(a.stallPhase));
    }
    if (a.pollNs > 0.0) {
      line += ",\"poll_ns\":" + number(a.pollNs, 1);
    }
    return line + "}";
  }
  std::string line = "attempt " + std::to_string(a.attempt) + ": ";
  if (a.status == DHT_READ_OK) {
    line += "read, " + number(a.temperature, 1) + " °C, " + number(a.humidity, 1) + " %RH";
    if (a.stallUs > 0.0) {
      line += " (a stall of " + duration(a.stallUs) + " mended)";
    }
    return line;
  }
  return line + outcome_word(a.status) + " (" + std::to_string(a.status) + "): " + cause_text(a);
}

std::vector<std::string> format_summary(const SensorDiagnosis &d, const DiagnoseSetting &setting,
                                        bool json) {
  // Counted from the kept attempts on each call, so the shares and causes agree with the lines
  // printed before.
  const Tally t = tally(d);
  const size_t n = d.attempts.size();
  const std::string board =
      setting.simulated ? "simulated board (no hardware touched)" : setting.board;
  if (json) {
    std::string line = json_head(d) + ",\"simulated\":" + (setting.simulated ? "true" : "false") +
                       ",\"summary\":true,\"attempts\":" + std::to_string(n) +
                       ",\"read\":" + std::to_string(t.read) +
                       ",\"refused\":" + std::to_string(t.refused) +
                       ",\"timed_out\":" + std::to_string(t.timedOut) +
                       ",\"other\":" + std::to_string(t.other) + ",\"causes\":{";
    // Causes that did not occur are skipped, so the comma depends on what has been written and not
    // on the place in the list. With only NoAnswer and Noise counted, one comma stands between the
    // two.
    bool first = true;
    for (const Cause cause : FAILURE_CAUSES) {
      const size_t c = static_cast<size_t>(cause);
      if (t.causes[c] == 0) {
        continue;
      }
      line += std::string(first ? "" : ",") + "\"" + cause_name(cause) +
              "\":{\"count\":" + std::to_string(t.causes[c]);
      // For the other causes the failure is not put down to a stall, so no lengths are given.
      if (cause == Cause::Stall || cause == Cause::NoPriority) {
        line += ",\"shortest_stall_us\":" + number(t.shortestStallUs[c], 1) +
                ",\"longest_stall_us\":" + number(t.longestStallUs[c], 1);
      }
      line += ",\"advice\":" + json_string(cause_advice(cause, d.sensor.pin)) + "}";
      first = false;
    }
    line += "}," + json_timing(d) + ",\"board\":" + json_string(board) +
            ",\"real_time\":" + (setting.realTime ? "true" : "false") + "}";
    return {line};
  }
  std::vector<std::string> lines;
  // With 17 of 20 attempts read this says "17 read (85 %)". Attempts of another status are named
  // only if there were some, but they are part of the whole that the shares are taken from.
  lines.push_back(sensor_words(d.sensor) + ": " + std::to_string(n) +
                  (n == 1 ? " attempt" : " attempts") + " " +
                  std::to_string(minimum_interval_seconds(d.sensor.type)) +
                  " s apart: " + std::to_string(t.read) + " read (" + percent(t.read, n) + "), " +
                  std::to_string(t.refused) + " refused (" + percent(t.refused, n) + "), " +
                  std::to_string(t.timedOut) + " timed out (" + percent(t.timedOut, n) + ")" +
                  (t.other == 0 ? "" : ", " + std::to_string(t.other) + " not read"));
  for (const Cause cause : FAILURE_CAUSES) {
    const size_t c = static_cast<size_t>(cause);
    if (t.causes[c] == 0) {
      continue;
    }
    std::string line = "  " + std::to_string(t.causes[c]) + " ";
    switch (cause) {
      case Cause::Stall:
      case Cause::NoPriority:
        // A single attempt has equal shortest and longest stalls, so one length is printed in
        // place of a range.
        line += std::string(cause == Cause::Stall ? "disturbed by stalls of the reading thread"
                                                  : "disturbed by stalls of the reading thread "
                                                    "at normal priority") +
                " (" +
                (t.causes[c] == 1
                     ? duration(t.longestStallUs[c])
                     : duration(t.shortestStallUs[c]) + " to " + duration(t.longestStallUs[c])) +
                ")";
        break;
      case Cause::NoAnswer:
        line += "with no answer";
        break;
      case Cause::HeldLow:
        line += "with the line held low";
        break;
      case Cause::Noise:
        line += "disturbed with no stall seen";
        break;
      // Only NotRead comes here, since None is not in the list.
      default:
        line += "not read";
        break;
    }
    const std::string advice = cause_advice(cause, d.sensor.pin);
    lines.push_back(line + (advice.empty() ? "" : ": " + advice));
  }
  // The simulated board's line keeps a clock of its own, not the edge clock.
  lines.push_back("  " + (setting.simulated ? std::string("sensor timing: not measured on the "
                                                          "simulated board (its line keeps a "
                                                          "clock of its own)")
                                            : timing_line(d)));
  lines.push_back("  board: " + board + "; priority: " + priority_words(setting));
  return lines;
}

bool real_time_priority_granted() {
  set_max_priority();
  // The scheduler is asked what the thread really has, as raising the priority can be refused. The
  // answer is kept before the priority is put back, which would otherwise change it.
  const bool granted = sched_getscheduler(0) == SCHED_FIFO;
  set_default_priority();
  return granted;
}

int run_diagnose(const std::vector<SensorSpec> &sensors, const DiagnosePlan &plan) {
  const bool json = plan.format == OutputFormat::Json;
  int status = EXIT_READ_OK;
  for (const SensorSpec &sensor : sensors) {
    SensorDiagnosis d;
    d.sensor = sensor;
    for (long attempt = 1; attempt <= plan.count; ++attempt) {
      // The pause comes before each attempt but the first, so 20 attempts have 19 pauses and none
      // is spent after the last. The next sensor starts without one.
      if (attempt > 1) {
        plan.pause(minimum_interval_ns(sensor.type));
      }
      pi_dht_capture capture = {};
      float humidity = 0.0f;
      float temperature = 0.0f;
      // The returned status is not used: diagnose_attempt takes it from the capture, so the
      // capture must be filled in whatever the outcome.
      plan.read(dht_read_type(sensor.type), sensor.pin, &humidity, &temperature, &capture);
      const CaptureAnalysis analysis = analyse_capture(capture);
      AttemptDiagnosis a = diagnose_attempt(capture, analysis, plan.setting.realTime);
      a.attempt = static_cast<int>(attempt);
      if (a.status == DHT_READ_OK) {
        // Copied only for a good read; a failed attempt keeps the zeros, and format_attempt does
        // not print them.
        a.humidity = humidity;
        a.temperature = temperature;
      } else if (plan.failed) {
        // Called before the attempt's own line is printed, so what the callback reports comes
        // ahead of it.
        plan.failed(capture, analysis, a.attempt);
      }
      // The sensor's timing from the answers that read: a disturbed one's
      // phases are not all the sensor's.
      if (a.status == DHT_READ_OK) {
        d.timing.add(analysis);
      }
      d.attempts.push_back(a);
      plan.print(format_attempt(d, a, json));
    }
    // A copy, since the plan is const and the board's words are asked for anew for each sensor.
    DiagnoseSetting setting = plan.setting;
    if (plan.board) {
      setting.board = plan.board();
    }
    for (const std::string &line : format_summary(d, setting, json)) {
      plan.print(line);
    }
    const Tally t = tally(d);
    // One good read is enough for a sensor, but a sensor with none settles the exit status for the
    // run: 0 of 20 on the first and 20 of 20 on the second still returns EXIT_READ_FAILED.
    if (t.read == 0) {
      status = EXIT_READ_FAILED;
    }
  }
  return status;
}

}  // namespace dhtread
