#include "benchmark_sensor.h"

#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <utility>

#include "capture_analysis.h"
#include "dht_counts.h"

namespace dhtread {
namespace {

// The block's words (pi_mmio.h): three function bits a pin, ten pins a
// word; GPCLR0; GPLEV0.
constexpr unsigned FUNCTION_SELECT0 = 0;
constexpr unsigned CLEAR0 = 10;
constexpr unsigned LEVEL0 = 13;
constexpr uint32_t FUNCTION_OUTPUT = 1;

// While the line is not driven low the thread sleeps between looks: the read
// holds the line high 500 ms before its 20 ms start signal, so a look every
// millisecond sees the start signal early and costs the core next to nothing
// (a spinning real-time thread would be throttled by the kernel).
constexpr long IDLE_LOOK_NS = 1000000;
// After the answer the line is kept high this long, written on as during it:
// the read ends its capture when a high outlasts four times the response's
// longer phase (a few hundred microseconds).
constexpr uint64_t IDLE_TAIL_NS = 2000000;
// Writes of the level word between two reads of the clock: far more often
// than a poll can fetch the word, so that the reader's copy is always stale.
constexpr int WRITES_PER_CLOCK_READ = 16;

// The answer's timing: the datasheet's (capture_analysis.h), a 0's high in
// the middle of its range; before it the pull-up's high until the sensor
// pulls the line low, after it the low that ends every answer.
constexpr uint64_t PULL_UP_NS = 30000;
constexpr uint64_t FINAL_LOW_NS = 50000;

uint64_t us_to_ns(double us) { return static_cast<uint64_t>(us * 1000.0); }

uint64_t now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

std::vector<AnswerRun> datasheet_answer(const uint8_t bytes[5], const unsigned speedUp) {
  const DatasheetTiming &sheet = DHT22_DATASHEET_TIMING;
  std::vector<AnswerRun> runs = {{true, PULL_UP_NS},
                                 {false, us_to_ns(sheet.responseLow)},
                                 {true, us_to_ns(sheet.responseHigh)}};
  for (int bit = 0; bit < DHT_DATA_BITS; ++bit) {
    const bool one = (bytes[bit / 8] & (0x80u >> (bit % 8))) != 0;
    runs.push_back({false, us_to_ns(sheet.bitLow)});
    runs.push_back(
        {true, us_to_ns(one ? sheet.oneHigh : (sheet.zeroHighLeast + sheet.zeroHighMost) / 2.0)});
  }
  runs.push_back({false, FINAL_LOW_NS});
  for (AnswerRun &run : runs) {
    run.ns /= speedUp == 0 ? 1 : speedUp;
  }
  return runs;
}

PlainMemorySensor::PlainMemorySensor() {
  void *memory =
      mmap(nullptr, BLOCK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory != MAP_FAILED) {
    block_ = static_cast<volatile uint32_t *>(memory);
  }
}

PlainMemorySensor::~PlainMemorySensor() {
  stop();
  if (block_ != nullptr) {
    munmap(const_cast<uint32_t *>(block_), BLOCK_BYTES);
  }
}

// The library reads and writes the block through volatile accesses of its
// own; this thread's are atomic, word by word.
uint32_t PlainMemorySensor::word(unsigned index) const {
  return __atomic_load_n(const_cast<uint32_t *>(block_ + index), __ATOMIC_ACQUIRE);
}

void PlainMemorySensor::store(unsigned index, uint32_t value) {
  __atomic_store_n(const_cast<uint32_t *>(block_ + index), value, __ATOMIC_RELEASE);
}

void PlainMemorySensor::set_level(int pin, bool high) {
  const uint32_t bit = 1u << pin;
  const uint32_t level = word(LEVEL0);
  store(LEVEL0, high ? level | bit : level & ~bit);
}

bool PlainMemorySensor::start(int pin, std::vector<AnswerRun> answer, int core) {
  if (block_ == nullptr || running_.load() || pin < 0 || pin > 31) {
    return false;
  }
  set_level(pin, true);  // the pull-up
  running_.store(true);
  answer_ = std::move(answer);
  thread_ = std::thread([this, pin, core] { run(pin, core); });
  return true;
}

void PlainMemorySensor::stop() {
  running_.store(false);
  if (thread_.joinable()) {
    thread_.join();
  }
}

void PlainMemorySensor::run(const int pin, const int core) {
  const std::vector<AnswerRun> &answer = answer_;
  if (core >= 0) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
  }
  struct sched_param param = {};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);
  realTime_.store(sched_setscheduler(0, SCHED_FIFO, &param) == 0);

  const unsigned selectWord = FUNCTION_SELECT0 + static_cast<unsigned>(pin) / 10;
  const unsigned shift = static_cast<unsigned>(pin % 10) * 3;
  const uint32_t clearBit = 1u << pin;
  const auto isOutput = [&] { return ((word(selectWord) >> shift) & 7u) == FUNCTION_OUTPUT; };
  const struct timespec look = {0, IDLE_LOOK_NS};
  while (running_.load()) {
    // A start signal: the pin an output, then driven low through GPCLR0.
    store(CLEAR0, 0);
    while (running_.load() && !(isOutput() && (word(CLEAR0) & clearBit) != 0)) {
      nanosleep(&look, nullptr);
    }
    store(CLEAR0, 0);
    // The release: the pin an input again. From here on, the clock.
    while (running_.load() && isOutput()) {
    }
    if (!running_.load()) {
      break;
    }
    // The level word is written again and again, not only at the edges:
    // each write takes the word's cache line from the reading core, so that
    // every poll of it is a miss, tens to a hundred nanoseconds as a read of
    // a real level register is. Left alone in its cache, plain memory would
    // be polled a hundred times faster than any Pi polls the GPIO block, and
    // the poll limit (a count) would pass before the sensor's first edge.
    const uint32_t bit = 1u << pin;
    const uint32_t others = word(LEVEL0) & ~bit;
    const auto hammer = [this](uint32_t level) {
      for (int i = 0; i < WRITES_PER_CLOCK_READ; ++i) {
        store(LEVEL0, level);
      }
    };
    const uint64_t start = now_ns();
    uint64_t at = start;
    uint64_t lateness = 0;
    for (const AnswerRun &run : answer) {
      uint64_t now = now_ns();
      const uint32_t level = word(LEVEL0);
      while (now < at) {
        hammer(level);
        now = now_ns();
      }
      lateness = now - at > lateness ? now - at : lateness;
      store(LEVEL0, run.high ? others | bit : others);
      // A late edge makes the run before it longer, as a slow sensor would,
      // never the runs after it shorter.
      at = now + run.ns;
    }
    // The last run to its end, then the line high after the answer,
    // written on until the read has seen it idle.
    const uint32_t last = word(LEVEL0);
    uint64_t now = now_ns();
    while (now < at) {
      hammer(last);
      now = now_ns();
    }
    store(LEVEL0, others | bit);
    at += IDLE_TAIL_NS;
    while (now < at) {
      hammer(others | bit);
      now = now_ns();
    }
    set_level(pin, true);  // the line idles high
    lastLateness_.store(lateness);
    answers_.fetch_add(1);
  }
  set_level(pin, true);
}

}  // namespace dhtread
