// The sensor of dht-read --benchmark: a thread on a core of its own that
// plays a DHT answer into a block of plain memory, which the library reads
// as a caller's register block (pi_mmio_gpio). It watches the pin's function
// bits and the clear register as a sensor watches its line: the pin made an
// output, driven low (the start signal), then let go; from the release on
// it writes the pin's bit of the level word run by run on the monotonic
// clock, then leaves the line high. Nothing else is simulated: the read's
// poll loop, its clock, its priority and the interrupts are the machine's.
// No device is opened and no GPIO pin touched.
#ifndef DHT_READ_BENCHMARK_SENSOR_H
#define DHT_READ_BENCHMARK_SENSOR_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace dhtread {

// One run of the answer: a level and its length.
struct AnswerRun {
  bool high;
  uint64_t ns;
};

// The answer of a sensor with datasheet timing sending these five bytes:
// the pull-up's high, the response, 40 bits, the low that ends it; every
// run `speedUp` times shorter (1: as the datasheet has it).
std::vector<AnswerRun> datasheet_answer(const uint8_t bytes[5], unsigned speedUp = 1);

class PlainMemorySensor {
 public:
  // The words of the BCM GPIO block it uses: function select, clear, level.
  static constexpr unsigned BLOCK_WORDS = 1024;
  static constexpr size_t BLOCK_BYTES = static_cast<size_t>(BLOCK_WORDS) * 4;

  PlainMemorySensor();
  ~PlainMemorySensor();
  PlainMemorySensor(const PlainMemorySensor &) = delete;
  PlainMemorySensor &operator=(const PlainMemorySensor &) = delete;

  // The block, for pi_mmio_gpio; null if it could not be mapped.
  volatile uint32_t *block() const { return block_; }

  // Starts the thread, on `core` (-1: any) at real-time priority where it
  // is granted, answering every start signal on `pin` with `answer`.
  bool start(int pin, std::vector<AnswerRun> answer, int core);
  void stop();

  // Answers played so far, and the latest of their edges against the plan
  // (how late the thread itself was: a disturbed sensor, not a disturbed
  // read), in nanoseconds, for the answer last played.
  uint64_t answers() const { return answers_.load(); }
  uint64_t last_answer_lateness_ns() const { return lastLateness_.load(); }
  bool real_time() const { return realTime_.load(); }

 private:
  void run(int pin, int core);
  uint32_t word(unsigned index) const;
  void store(unsigned index, uint32_t value);
  void set_level(int pin, bool high);

  volatile uint32_t *block_ = nullptr;
  std::vector<AnswerRun> answer_;  // the thread's, while it runs
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> answers_{0};
  std::atomic<uint64_t> lastLateness_{0};
  std::atomic<bool> realTime_{false};
};

}  // namespace dhtread

#endif
