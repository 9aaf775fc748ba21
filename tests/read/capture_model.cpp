/*
 * Simulates a polled capture in virtual time and turns the result into a reading. `Line` answers
 * what level the waveform has at a given time, and `Capture` moves a single clock, `now_`, through
 * polls, clock reads and stalls, filling a `DhtCapture` phase by phase. Time and the positions in
 * the runs and stalls only move forward, so a `Capture` serves for one `run()`. The free functions
 * then decode the capture: through the library's full decoder, or from the poll counts alone, with
 * or without the frame check.
 */
#include "capture_model.h"

#include "dht_decode.h"

namespace dhttest {

namespace {

// The answer's level through time: the runs, then high for good.
class Line {
 public:
  explicit Line(const simboard::Waveform &wave) : wave_(wave) {}

  // The level at `t` and the end of the run holding it (t only grows).
  bool level_at(uint64_t t, uint64_t *runEnd) {
    // A run excludes its end: with runs of 30 and 80, t = 30 already belongs to the second.
    // Zero-length runs are passed over.
    while (index_ < wave_.size() && t - start_ >= wave_[index_].ns) {
      const uint64_t ns = wave_[index_].ns;
      // Saturates, since a run of nearly FOREVER would otherwise wrap the sum to a time in the
      // past.
      start_ = ns > simboard::FOREVER - start_ ? simboard::FOREVER : start_ + ns;
      ++index_;
    }
    if (index_ == wave_.size()) {
      *runEnd = simboard::FOREVER;
      return true;
    }
    const uint64_t ns = wave_[index_].ns;
    *runEnd = ns > simboard::FOREVER - start_ ? simboard::FOREVER : start_ + ns;
    return wave_[index_].high;
  }

 private:
  const simboard::Waveform &wave_;
  size_t index_ = 0;
  uint64_t start_ = 0;
};

class Capture {
 public:
  Capture(const simboard::Waveform &wave, const ModelProfile &profile,
          const std::vector<simboard::Stall> &stalls)
      : line_(wave), profile_(profile), stalls_(stalls) {}

  // Time after an operation of `ns` begun now, with the stalls it met.
  void advance(uint64_t ns) {
    uint64_t end = now_ + ns;
    // Each stall is spent once, so the list must be in time order. A lengthened operation can run
    // into the next stall: 1000 ns begun at 0 with stalls of 500 at 900 and 100 at 1400 ends at
    // 1600.
    while (next_ < stalls_.size() && end >= stalls_[next_].atNs) {
      end += stalls_[next_].ns;
      ++next_;
    }
    now_ = end;
  }

  uint32_t clock() {
    advance(profile_.clock.readCostNs + simboard::clock_jitter_ns(now_, profile_.clock.jitterNs));
    const uint64_t resolution = profile_.clock.resolutionNs == 0 ? 1 : profile_.clock.resolutionNs;
    // Rounded down to the resolution, then cut to 32 bits; differences of edges stay right across
    // one wrap because they are unsigned.
    return static_cast<uint32_t>(now_ / resolution * resolution);
  }

  // The library's count_polls_while: polls while the line reads `high`.
  uint32_t count_while(bool high, uint32_t limit) {
    const uint64_t period = profile_.pollPeriodNs;
    uint32_t polls = 0;
    for (;;) {
      uint64_t runEnd = 0;
      const uint64_t at = now_ + period;
      const uint64_t stallAt = next_ < stalls_.size() ? stalls_[next_].atNs : simboard::FOREVER;
      if (at < stallAt && line_.level_at(at, &runEnd) == high) {
        // Polls now + j * period, j >= 1, before both the run's end and the
        // next stall all see `high`.
        const uint64_t until = runEnd < stallAt ? runEnd : stallAt;
        // Counts the polls strictly before `until`: from 0 with a period of 1000 and an end at
        // 30000, 29999 / 1000 = 29, as the poll at 30000 sees the next level. It is at least 1
        // here, so the loop advances.
        const uint64_t same = (until - now_ - 1) / period;
        if (polls + same >= limit) {
          // Stops at the poll that reaches the limit, not at the end of the run, so the next clock
          // read starts from the right time.
          now_ += (limit - polls) * period;
          return limit;
        }
        polls += static_cast<uint32_t>(same);
        now_ += same * period;
        continue;
      }
      // One poll that meets a stall or the edge.
      advance(period);
      // The poll that sees the edge isn't counted, but its time is spent, so the next phase starts
      // counting one period later.
      if (line_.level_at(now_, &runEnd) != high) {
        return polls;
      }
      if (++polls >= limit) {
        return polls;
      }
    }
  }

  ModelCapture run() {
    ModelCapture result = {};
    DhtCapture &c = result.capture;
    c.edges[0] = clock();
    c.waitPolls = count_while(true, DHT_COUNT_LIMIT);
    c.edges[1] = clock();
    if (c.waitPolls >= DHT_COUNT_LIMIT) {
      result.timedOut = true;
      return result;
    }
    uint32_t highLimit = DHT_COUNT_LIMIT;
    int phase = 0;
    for (; phase < DHT_CAPTURE_PHASES; phase += 2) {
      const uint32_t low = count_while(false, DHT_COUNT_LIMIT);
      c.edges[phase + 2] = clock();
      if (low >= DHT_COUNT_LIMIT) {
        result.timedOut = true;
        return result;
      }
      c.counts[phase] = low;
      const uint32_t high = count_while(true, highLimit);
      c.edges[phase + 3] = clock();
      // A high that reaches the limit is the idle line: its edge is recorded, but its count stays
      // 0.
      if (high >= highLimit) {
        break;
      }
      c.counts[phase + 1] = high;
      if (phase == 0) {
        highLimit = dht_idle_limit(low, high);
      }
    }
    c.idled = phase < DHT_CAPTURE_PHASES;
    // On idling, only the low of the last pair counts as a phase. Idling in the first pair means
    // no answer came, hence the timeout below.
    c.phases = c.idled ? phase + 1 : phase;
    result.timedOut = phase == 0;
    return result;
  }

 private:
  Line line_;
  const ModelProfile &profile_;
  const std::vector<simboard::Stall> &stalls_;
  uint64_t now_ = 0;
  size_t next_ = 0;
};

}  // namespace

ModelCapture capture_by_model(const simboard::Waveform &answer, const ModelProfile &profile,
                              const std::vector<simboard::Stall> &stalls) {
  return Capture(answer, profile, stalls).run();
}

simboard::Waveform waveform_of_runs(const std::vector<uint64_t> &runsNs) {
  simboard::Waveform wave;
  bool high = true;
  for (const uint64_t ns : runsNs) {
    wave.add(high, ns);
    high = !high;
  }
  return wave;
}

ModelReading read_by_model(int type, const simboard::Waveform &answer, const ModelProfile &profile,
                           const std::vector<simboard::Stall> &stalls) {
  ModelReading reading = {DHT_READ_TIMEOUT, 0.0f, 0.0f};
  const ModelCapture capture = capture_by_model(answer, profile, stalls);
  if (!capture.timedOut) {
    reading.status =
        dht_decode_capture(type, capture.capture, &reading.humidity, &reading.temperature);
  }
  return reading;
}

ModelReading read_by_model(int type, const simboard::Waveform &answer, uint64_t pollPeriodNs) {
  return read_by_model(type, answer, ModelProfile{pollPeriodNs});
}

ModelReading decode_counts_checked(int type, const ModelCapture &capture) {
  ModelReading reading = {DHT_READ_TIMEOUT, 0.0f, 0.0f};
  // The threshold and bits need the counts of a whole answer, so a shorter capture remains a
  // timeout.
  if (capture.timedOut || capture.capture.phases < DHT_PULSE_COUNT) {
    return reading;
  }
  // What the count decode would make of them, stalled or not.
  const uint32_t *counts = capture.capture.counts;
  const uint32_t threshold = dht_threshold(counts);
  reading.status = DHT_READ_CHECKSUM;
  uint8_t data[5];
  dht_bits_by_counts(counts, threshold, data);
  if (dht_frame_plausible(counts, threshold)) {
    reading.status = dht_accept_bytes(type, data, &reading.humidity, &reading.temperature);
  }
  return reading;
}

ModelReading decode_counts_plain(int type, const ModelCapture &capture) {
  ModelReading reading = {DHT_READ_TIMEOUT, 0.0f, 0.0f};
  if (capture.timedOut || capture.capture.phases < DHT_PULSE_COUNT) {
    return reading;
  }
  const uint32_t *counts = capture.capture.counts;
  const uint32_t threshold = dht_threshold(counts);
  uint8_t data[5] = {};
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    // A count equal to the threshold is a one. Bits arrive highest first: bit 10 sets 0x20 in byte
    // 1.
    if (counts[dht_bit_high(bit)] >= threshold) {
      data[bit / 8] |= 0x80u >> (bit % 8);
    }
  }
  reading.status = DHT_READ_CHECKSUM;
  if (dht_checksum_ok(data)) {
    reading.status = DHT_READ_OK;
    reading.humidity = static_cast<float>(data[0] * 256 + data[1]) / 10.0f;
    reading.temperature = static_cast<float>((data[2] & 0x7F) * 256 + data[3]) / 10.0f;
    // A DHT11 takes bytes 0 and 2 as whole units. Otherwise the values are tenths with a sign bit:
    // 0x80, 0x65 gives -10.1.
    if (type == DHT_TYPE_DHT11) {
      reading.humidity = data[0];
      reading.temperature = data[2];
    } else if ((data[2] & 0x80) != 0) {
      reading.temperature = -reading.temperature;
    }
  }
  return reading;
}

}  // namespace dhttest
