// The board's count of reads that overlap across threads.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "register_access.h"

namespace dhttest {
namespace {

// A thread that runs what it is given, one thing at a time, while the test
// waits: so that the board sees a fixed order of accesses from two threads.
class Worker {
 public:
  // The thread starts in the initializer list and uses the other members at once. That works
  // because thread_ is declared last and so is built after them; keep it last.
  Worker() : thread_([this] { loop(); }) {}
  // An empty task tells loop() to return. It has to be sent before the join, which would otherwise
  // wait forever.
  ~Worker() {
    run(nullptr);
    thread_.join();
  }

  // Returns only after the task has finished, so a task may hold references to the caller's
  // locals. The wait gives up the mutex, which lets loop() take the task.
  void run(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = std::move(task);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  void loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return pending_; });
      // pending_ is cleared before leaving here too, or the run() call in the destructor would
      // never return.
      if (!task_) {
        pending_ = false;
        changed_.notify_all();
        return;
      }
      // Runs with the mutex held, so a task must not call run() on its own worker: it would
      // deadlock.
      task_();
      pending_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool pending_ = false;
  std::thread thread_;
};

// The accesses of a read on pin 4, in three parts.
void set_up_pin() {
  // Bits 12 to 14 of word 0 belong to pin 4. They are cleared first and set to 1 next, which
  // leaves the other pins' functions as they were.
  simboard::on_store(0, simboard::on_load(0) & ~(7u << 12));
  simboard::on_store(0, simboard::on_load(0) | (1u << 12));  // output: the read begins
  simboard::on_store(simboard::CLEAR0, 1u << 4);
}
void release_pin() { simboard::on_store(0, simboard::on_load(0) & ~(7u << 12)); }
void poll() { (void)simboard::on_load(simboard::LEVEL0); }

enum class Step { SetUp, Release, Poll };
struct Access {
  int thread;  // 0 or 1
  Step step;
};

struct OverlapCase {
  const char *name;
  std::vector<Access> accesses;
  bool overlaps;
};

class Overlap : public BoardTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(Overlap, IsCountedOnlyWhenReadsInterleave) {
  // Two real threads, since the board tells the reads apart by the calling thread. run() blocks,
  // so the accesses still happen exactly in the listed order.
  Worker workers[2];
  for (const Access &access : GetParam().accesses) {
    workers[access.thread].run([&access] {
      switch (access.step) {
        case Step::SetUp:
          set_up_pin();
          break;
        case Step::Release:
          release_pin();
          break;
        case Step::Poll:
          poll();
          break;
      }
    });
  }
  const simboard::Counters counters = simboard::counters();
  if (GetParam().overlaps) {
    // Only that an overlap was noticed matters here; the exact count is left open.
    EXPECT_GT(counters.overlaps, 0u);
  } else {
    EXPECT_EQ(counters.overlaps, 0u);
  }
}

const std::vector<Access> READ_BY0 = {{0, Step::SetUp}, {0, Step::Release}, {0, Step::Poll}};

// Takes a by value, so READ_BY0 is copied and stays unchanged.
std::vector<Access> joined(std::vector<Access> a, const std::vector<Access> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A set-up begins a new read, so threads may take turns with whole reads. It is an overlap when a
// thread polls after the other's accesses without a set-up of its own in between. In the last case
// thread 1's read is complete, yet thread 0's further poll shows that its first read was still
// going on.
INSTANTIATE_TEST_SUITE_P(
    Orders, Overlap,
    ::testing::Values(
        OverlapCase{"one_thread_twice", joined(READ_BY0, READ_BY0), false},
        OverlapCase{"two_threads_one_after_the_other",
                    joined(READ_BY0, {{1, Step::SetUp},
                                      {1, Step::Release},
                                      {1, Step::Poll},
                                      {0, Step::SetUp},
                                      {0, Step::Release},
                                      {0, Step::Poll}}),
                    false},
        OverlapCase{"poll_from_another_thread", joined(READ_BY0, {{1, Step::Poll}}), true},
        OverlapCase{"second_read_starts_then_first_goes_on",
                    {{0, Step::SetUp}, {0, Step::Release}, {1, Step::SetUp}, {0, Step::Poll}},
                    true},
        OverlapCase{"second_read_whole_inside_the_first",
                    {{0, Step::SetUp},
                     {0, Step::Release},
                     {0, Step::Poll},
                     {1, Step::SetUp},
                     {1, Step::Release},
                     {1, Step::Poll},
                     {0, Step::Poll}},
                    true}),
    [](const ::testing::TestParamInfo<OverlapCase> &info) { return info.param.name; });

// Serialised reads through the library on two threads, as a caller with a
// lock makes them.
TEST_F(BoardTest, SerialisedLibraryReadsOnTwoThreadsDoNotOverlap) {
  simboard::attach_sensor(4, simboard::dht_sensor(22, {0x02, 0x8C, 0x01, 0x5F, 0xEE}));
  Worker workers[2];
  // Starts with a value other than DHT_READ_OK, so a read that never ran cannot pass.
  int statuses[2] = {-99, -99};
  for (int i = 0; i < 2; ++i) {
    // i is captured by value and statuses by reference. The second read starts only after the
    // first run() has returned, which is the serialisation under test.
    workers[i].run([&statuses, i] { statuses[i] = read(22, 4).status; });
  }
  EXPECT_EQ(statuses[0], DHT_READ_OK);
  EXPECT_EQ(statuses[1], DHT_READ_OK);
  // Exactly one start for each call, so both reads succeeded without a second attempt.
  EXPECT_EQ(simboard::counters().readsStarted, 2u);
  EXPECT_EQ(simboard::counters().overlaps, 0u);
}

}  // namespace
}  // namespace dhttest
