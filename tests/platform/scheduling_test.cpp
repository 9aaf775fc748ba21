// The switch to FIFO and back, on the real scheduler. Each case runs on a
// thread of its own so that the test runner's threads keep their scheduling.

#include <gtest/gtest.h>

#include <errno.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "common_dht_read.h"
#include "real_calls.h"

namespace {

struct Scheduling {
  int policy;
  int priority;
};

// EXPECT_EQ needs this to compare policy and priority together, and the operator below to print
// both when they differ.
bool operator==(const Scheduling &a, const Scheduling &b) {
  return a.policy == b.policy && a.priority == b.priority;
}

std::ostream &operator<<(std::ostream &out, const Scheduling &s) {
  return out << "{policy " << s.policy << ", priority " << s.priority << "}";
}

// Pid 0 means the calling thread on Linux, so this has to run inside the thread being examined.
// Called after on_fresh_thread it would describe the test runner.
Scheduling current_scheduling() {
  struct sched_param param = {};
  sched_getparam(0, &param);
  return {sched_getscheduler(0), param.sched_priority};
}

// The join comes before the return, so a body may capture the test's locals by reference, and the
// test may read them afterwards without a lock.
template <class Body>
void on_fresh_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

const Scheduling HIGHEST_FIFO{SCHED_FIFO, sched_get_priority_max(SCHED_FIFO)};
const Scheduling NORMAL{SCHED_OTHER, 0};

// Finds out by trying, at FIFO priority 1, since the right can come from a capability or from a
// resource limit. The trial thread ends at once, so the change ends with it.
bool may_use_fifo() {
  bool allowed = false;
  on_fresh_thread([&] {
    struct sched_param param = {};
    param.sched_priority = 1;
    allowed = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
  });
  return allowed;
}

TEST(SetMaxPriority, MovesTheThreadToFifoAtTheHighestPriority) {
  if (!may_use_fifo()) {
    GTEST_SKIP() << "this process may not use real-time scheduling";
  }
  Scheduling raised{};
  on_fresh_thread([&] {
    set_max_priority();
    raised = current_scheduling();
  });
  EXPECT_EQ(raised, HIGHEST_FIFO);
}

// Clears CAP_SYS_NICE from the calling thread's effective set only (the raw
// system call acts on one thread; libc's wrappers would change them all).
bool drop_sys_nice_from_this_thread() {
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  // Reads the sets first and clears one bit, so the other capabilities stay. CAP_SYS_NICE is
  // number 23, which is bit 23 of the first 32-bit word.
  data[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(SetMaxPriority, WithoutTheRightLeavesTheThreadAsItWas) {
  struct rlimit limit = {};
  getrlimit(RLIMIT_RTPRIO, &limit);
  // Dropping the capability takes nothing away where the limit alone grants the highest priority,
  // so the test could not set up its case.
  if (limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= static_cast<rlim_t>(HIGHEST_FIFO.priority)) {
    GTEST_SKIP() << "RLIMIT_RTPRIO allows the highest FIFO priority without privilege";
  }
  bool dropped = false;
  bool stillAllowed = true;
  Scheduling after{};
  on_fresh_thread([&] {
    struct sched_param param = {};
    // SCHED_BATCH differs from the default policy, so a failed raise that fell back to SCHED_OTHER
    // would be noticed.
    sched_setscheduler(0, SCHED_BATCH, &param);
    dropped = drop_sys_nice_from_this_thread();
    param.sched_priority = HIGHEST_FIFO.priority;
    // Proves that the right is gone before set_max_priority is tried.
    stillAllowed = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
    if (stillAllowed) {
      return;
    }
    set_max_priority();
    after = current_scheduling();
  });
  // Checked after the join, because an ASSERT inside the thread's body would leave that body and
  // not the test.
  ASSERT_TRUE(dropped);
  ASSERT_FALSE(stillAllowed) << "could not take away the right to real-time scheduling";
  EXPECT_EQ(after, (Scheduling{SCHED_BATCH, 0}));
}

struct StartingPoint {
  const char *name;
  int policy;
  int priority;
  int nice;
  bool needsPrivilege;  // raising priority or leaving SCHED_IDLE
};

void PrintTo(const StartingPoint &start, std::ostream *out) { *out << start.name; }

class BackToNormal : public testing::TestWithParam<StartingPoint> {};

TEST_P(BackToNormal, AfterMaxThenDefaultTheThreadIsAtOtherPriorityZero) {
  const StartingPoint start = GetParam();
  const bool privileged = may_use_fifo();
  if (start.needsPrivilege && !privileged) {
    GTEST_SKIP() << "this process may not use real-time scheduling";
  }
  bool started = false;
  Scheduling raised{};
  Scheduling lowered{};
  on_fresh_thread([&] {
    errno = 0;
    // Linux applies the nice value to one thread when given its thread id. Going up to 10 needs no
    // privilege.
    if (start.nice != 0 &&
        setpriority(PRIO_PROCESS, static_cast<id_t>(real::gettid()), start.nice) != 0) {
      return;
    }
    struct sched_param param = {};
    param.sched_priority = start.priority;
    if (sched_setscheduler(0, start.policy, &param) != 0) {
      return;
    }
    // Stays false on the early returns above, so a thread that never reached its starting point
    // fails the test instead of passing by accident.
    started = current_scheduling() == Scheduling{start.policy, start.priority};
    set_max_priority();
    raised = current_scheduling();
    set_default_priority();
    lowered = current_scheduling();
  });
  ASSERT_TRUE(started) << "could not put the thread at the starting point";
  // Without privilege the raise may be refused, so its result is not checked, but the thread must
  // still end at SCHED_OTHER with priority 0.
  if (privileged) {
    EXPECT_EQ(raised, HIGHEST_FIFO);
  }
  EXPECT_EQ(lowered, NORMAL);
}

INSTANTIATE_TEST_SUITE_P(StartingPoints, BackToNormal,
                         testing::Values(StartingPoint{"Other", SCHED_OTHER, 0, 0, false},
                                         StartingPoint{"OtherNice10", SCHED_OTHER, 0, 10, false},
                                         StartingPoint{"Batch", SCHED_BATCH, 0, 0, false},
                                         StartingPoint{"Idle", SCHED_IDLE, 0, 0, true},
                                         StartingPoint{"Fifo10", SCHED_FIFO, 10, 0, true},
                                         StartingPoint{"RoundRobin50", SCHED_RR, 50, 0, true}),
                         [](const testing::TestParamInfo<StartingPoint> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
