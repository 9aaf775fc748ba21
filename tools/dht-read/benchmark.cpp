/*
 * Measures how well the library reads a DHT22 under system load without any sensor: the read polls
 * a block of plain memory, into which a thread on the last core plays the answer. run_benchmark
 * first times the polling on a silent line, derives from it how much faster than the datasheet the
 * answer has to be, and then for each load starts stress-ng, reads for the planned time, runs
 * cyclictest and prints a table row. While a PlainMemoryBoard is set up, the library's global
 * register pointers and the calling thread's CPU affinity are changed, so two must not overlap and
 * no other code may use those pointers meanwhile.
 */
#include "benchmark.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "benchmark_sensor.h"
#include "capture_analysis.h"
#include "dht_counts.h"
#include "pi_mmio.h"
#include "pi_mmio_rp1.h"
#include "signal_hold.h"

namespace dhtread {
namespace {

// An answer whose edges the sensor thread played this much later than
// planned was disturbed on the sensor's side (a real sensor wanders by a
// few microseconds): counted apart, so that the reader is not blamed.
constexpr uint64_t SENSOR_LATE_NS = 10000;
// How long after a read the sensor thread may still be finishing its answer.
constexpr long SENSOR_FINISH_WAIT_NS = 20000000;
// The load settles before the reads begin; stress-ng ends by itself this
// long after the load's measurements at the latest, and is given this long
// to end when told to.
constexpr unsigned LOAD_SETTLE_S = 1;
constexpr int LOAD_TIMEOUT_MARGIN_S = 15;
constexpr int LOAD_STOP_WAIT_MS = 5000;
// cyclictest's timer interval, in microseconds.
constexpr int CYCLICTEST_INTERVAL_US = 1000;
// The answer's longest phase after the wait: the response's low.
constexpr double RESPONSE_LOW_US = DHT22_DATASHEET_TIMING.responseLow;
// A faster answer than this would be shorter than the clock's own wander.
constexpr double MAX_SPEED_UP = 20.0;
// Reads of a line that never answers, to find the poll period.
constexpr int CALIBRATION_READS = 3;

double now_s() {
  struct timespec t;
  // The monotonic clock: a correction of the system time neither shortens nor stretches a
  // measurement.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void nap_ns(long ns) {
  // nanosleep refuses a nanosecond part of a whole second or more, hence the split.
  const struct timespec wait = {ns / 1000000000L, ns % 1000000000L};
  nanosleep(&wait, nullptr);
}

// The DHT22 bytes of the values sent, with their checksum.
void sent_bytes(uint8_t bytes[5]) {
  // The sensor sends tenths. Rounding matters, as a float times ten can land just below the whole
  // number and a plain cast would lose a tenth.
  const long humidity = std::lround(BENCHMARK_HUMIDITY * 10.0f);
  const long temperature = std::lround(std::fabs(BENCHMARK_TEMPERATURE) * 10.0f);
  bytes[0] = static_cast<uint8_t>(humidity >> 8);
  bytes[1] = static_cast<uint8_t>(humidity & 0xFF);
  // The temperature is sent as a magnitude with the sign in the top bit, not as two's complement:
  // -10.1 degrees would be 101 tenths, so 0x80 here and 0x65 in the next byte.
  bytes[2] = static_cast<uint8_t>((temperature >> 8) | (BENCHMARK_TEMPERATURE < 0 ? 0x80 : 0));
  bytes[3] = static_cast<uint8_t>(temperature & 0xFF);
  bytes[4] = static_cast<uint8_t>((bytes[0] + bytes[1] + bytes[2] + bytes[3]) & 0xFF);
}

std::string find_program(const char *name) {
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  // An ordinary user's PATH often lacks the sbin directories, so they are searched last. An empty
  // entry in PATH means the current directory, as in a shell. The result is an empty string when
  // nothing executable is found, which callers take as not installed.
  dirs += ":/usr/sbin:/sbin";
  std::istringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

std::vector<std::string> load_arguments(const std::string &load) {
  const char *tmp = std::getenv("TMPDIR");
  const std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/var/tmp";
  const std::vector<std::string> cpu = {"--cpu", "0"};
  const std::vector<std::string> memory = {"--vm", "2", "--vm-bytes", "5%"};
  const std::vector<std::string> io = {"--hdd", "2", "--hdd-bytes", "64m", "--temp-path", dir};
  const std::vector<std::string> network = {"--sock", "2"};
  std::vector<std::string> args;
  // The parts are told apart by address. "all" joins the four in this order; a name that matches
  // none, such as "idle", gives an empty list.
  for (const auto *part : {&cpu, &memory, &io, &network}) {
    const bool wanted = load == "all" || (load == "cpu" && part == &cpu) ||
                        (load == "memory" && part == &memory) || (load == "io" && part == &io) ||
                        (load == "network" && part == &network);
    if (wanted) {
      args.insert(args.end(), part->begin(), part->end());
    }
  }
  return args;
}

// stress-ng in a process group of its own, its output to /dev/null: its pid,
// or -1.
pid_t start_load(const std::string &program, const std::string &load, int timeoutS) {
  std::vector<std::string> args = {program};
  const std::vector<std::string> parts = load_arguments(load);
  args.insert(args.end(), parts.begin(), parts.end());
  args.insert(args.end(), {"--timeout", std::to_string(timeoutS) + "s", "--quiet"});
  // Built before the fork, so that the child allocates nothing between fork and exec. The pointers
  // lead into args, which must not change from here on.
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // A benchmark that dies leaves no load behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, 0);
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    // Returns only if it fails. _exit then leaves without flushing the stdio buffers or running
    // the exit handlers that the child inherited from the benchmark.
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) {
    // Parent and child both set the group, because either may run first: this way it exists before
    // stop_load can signal it. The call that comes second changes nothing.
    setpgid(pid, pid);
  }
  return pid;
}

void stop_load(pid_t pid) {
  // Covers the idle load and a failed fork. The check is essential: kill with a pid of -1 would
  // signal every process this user may signal.
  if (pid <= 0) {
    return;
  }
  kill(pid, SIGTERM);
  // SIGTERM went to stress-ng alone, which ends its own workers. It gets 5000 / 10 = 500 looks, 10
  // ms apart, before the whole group is killed.
  for (int waited = 0; waited < LOAD_STOP_WAIT_MS; waited += 10) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      return;
    }
    nap_ns(10000000);
  }
  kill(-pid, SIGKILL);  // its group: the workers it started
  waitpid(pid, nullptr, 0);
}

LatencyFigures run_cyclictest(const std::string &program, double seconds) {
  LatencyFigures figures;
  if (program.empty()) {
    figures.note = "cyclictest is not installed (apt install rt-tests)";
    return figures;
  }
  // cyclictest gets whole seconds and at least one: 0.4 becomes 1, and 2.5 becomes 3.
  const long duration = std::max(1L, std::lround(seconds));
  // Standard error is joined to the output, so that a complaint, such as one about missing
  // real-time rights, can end up in the note below.
  const std::string command = program + " -q -m -S -p 99 -i " +
                              std::to_string(CYCLICTEST_INTERVAL_US) + " -D " +
                              std::to_string(duration) + " 2>&1";
  std::FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    figures.note = "cyclictest could not be started";
    return figures;
  }
  std::string output;
  char buffer[512];
  size_t got = 0;
  // Reads until cyclictest closes the pipe, which is when it ends, so this call lasts for the
  // whole measurement.
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  pclose(pipe);
  figures = parse_cyclictest(output);
  if (!figures.measured) {
    // Takes the last line that is not empty as the reason. For "a\nb\n\n", end is 2 and start is
    // 1, which leaves "b"; output of nothing but newlines counts as none.
    const size_t end = output.find_last_not_of('\n');
    const size_t start = end == std::string::npos ? 0 : output.rfind('\n', end);
    figures.note = "cyclictest: " +
                   (end == std::string::npos
                        ? std::string("no output")
                        : output.substr(start == std::string::npos ? 0 : start + 1,
                                        end - (start == std::string::npos ? 0 : start + 1) + 1));
  }
  return figures;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string share(size_t part, size_t whole) {
  // A whole of 0 gives "0.0" instead of a division by zero; 1 of 8 gives "12.5".
  return fixed(whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole),
               1);
}

// Sorts `stalls`.
std::string stall_figures(std::vector<double> &stalls) {
  if (stalls.empty()) {
    return "0";
  }
  // The median is the upper of the two middle values when the count is even: 3, 1, 10, 2 sort to
  // 1, 2, 3, 10 and print as "4, 3.0, 10.0".
  std::sort(stalls.begin(), stalls.end());
  return std::to_string(stalls.size()) + ", " + fixed(stalls[stalls.size() / 2], 1) + ", " +
         fixed(stalls.back(), 1);
}

// Sorts `values`.
double median(std::vector<double> &values) {
  if (values.empty()) {
    return 0.0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string row(const std::string &load, BenchmarkFigures &f, const LatencyFigures &l) {
  // f is not const because median and stall_figures sort its lists. The on-time column leaves out
  // the answers played late from both sides of the division: with 200 reads, 20 of them late, and
  // 171 correct on time it shows 171 / 180 = 95.0. When every answer was late there is nothing to
  // divide by, hence the dash.
  const size_t n = f.reads();
  return "| " + load + " | " + std::to_string(n) + " | " + fixed(median(f.pollNs), 1) + " | " +
         share(f.correct, n) + " / " + share(f.refused, n) + " / " + share(f.timedOut, n) + " / " +
         share(f.wrong, n) + " | " + stall_figures(f.stallsUs) + " | " +
         std::to_string(f.sensorLate) + " | " +
         (f.sensorLate == n ? std::string("-") : share(f.correctOnTime, n - f.sensorLate)) + " | " +
         (l.measured ? fixed(l.minUs, 0) + " / " + fixed(l.avgUs, 0) + " / " + fixed(l.maxUs, 0)
                     : l.note) +
         " |";
}

}  // namespace

Verdict judge(int status, float humidity, float temperature) {
  switch (status) {
    case DHT_READ_OK:
      // Compared exactly: once the library has accepted an answer, any value other than the one
      // sent is a wrong reading, however close it is.
      return humidity == BENCHMARK_HUMIDITY && temperature == BENCHMARK_TEMPERATURE
                 ? Verdict::Correct
                 : Verdict::Wrong;
    case DHT_READ_CHECKSUM:
      return Verdict::Refused;
    case DHT_READ_TIMEOUT:
      return Verdict::TimedOut;
    default:
      return Verdict::Other;
  }
}

namespace {

// The reader's cores (all but the sensor's) and the library's pointers,
// taken over for the benchmark and given back when it ends.
class PlainMemoryBoard {
 public:
  bool set_up(std::string *error) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 2) {
      *error = "the benchmark needs two cores or more: one for the read, one for the sensor";
      return false;
    }
    if (sensor_.block() == nullptr) {
      *error = "no memory for the register block";
      return false;
    }
    // The sensor on the last core, the read on any other (as a read is,
    // wherever the scheduler puts it).
    sensorCore_ = static_cast<int>(cores - 1);
    // Saved before it is narrowed, since the destructor puts this mask back. A process may be
    // confined to fewer cores than are online. With 4 online the sensor gets core 3, and a process
    // allowed only on core 3 has nowhere left to read, which the count below catches.
    sched_getaffinity(0, sizeof found_, &found_);
    cpu_set_t readerCores = found_;
    CPU_CLR(sensorCore_, &readerCores);
    if (CPU_COUNT(&readerCores) == 0) {
      *error = "the benchmark needs two cores or more that this process may run on";
      return false;
    }
    sched_setaffinity(0, sizeof readerCores, &readerCores);
    // Nothing can fail from here on. taken_ stays false on each earlier return, so the destructor
    // never writes pointers back that were not saved first.
    board_ = pi_mmio_gpio;
    rp1_ = pi_mmio_rp1;
    pi_mmio_gpio = sensor_.block();
    pi_mmio_rp1 = nullptr;
    taken_ = true;
    return true;
  }
  ~PlainMemoryBoard() {
    // The sensor's thread ends first, while its block still exists. The library's pointers are
    // then turned away from the block before sensor_ is destroyed after this body.
    sensor_.stop();
    if (taken_) {
      pi_mmio_gpio = board_;
      pi_mmio_rp1 = rp1_;
      sched_setaffinity(0, sizeof found_, &found_);
    }
  }
  PlainMemorySensor &sensor() { return sensor_; }
  int sensor_core() const { return sensorCore_; }

 private:
  PlainMemorySensor sensor_;
  int sensorCore_ = -1;
  cpu_set_t found_ = {};
  volatile uint32_t *board_ = nullptr;
  volatile uint32_t *rp1_ = nullptr;
  bool taken_ = false;
};

// One read with the stop signals held (a signal that ends the process waits
// for the read to let go of the block).
int read_once(float *humidity, float *temperature, pi_dht_capture *capture) {
  // Lives until the read has returned, so a held signal is delivered only afterwards.
  const StopSignalsHeld held;
  return pi_dht_read_captured(DHT_TYPE_DHT22, BENCHMARK_PIN, humidity, temperature, capture);
}

}  // namespace

double plain_memory_poll_ns(std::string *error) {
  PlainMemoryBoard board;
  // 0.0 tells the caller that nothing was measured and that error says why.
  if (!board.set_up(error)) {
    return 0.0;
  }
  // The empty answer makes the thread play nothing, so these reads run into the library's timeout.
  board.sensor().start(BENCHMARK_PIN, {}, board.sensor_core());
  // The median of a few reads: the first may find the caches cold.
  std::vector<double> polls;
  for (int i = 0; i < CALIBRATION_READS; ++i) {
    pi_dht_capture capture = {};
    float humidity = 0.0f;
    float temperature = 0.0f;
    read_once(&humidity, &temperature, &capture);
    polls.push_back(analyse_capture(capture).pollNs);
  }
  std::sort(polls.begin(), polls.end());
  return polls[polls.size() / 2];
}

unsigned answer_speed_up(double pollNs) {
  // How long the library's poll limit lasts, in microseconds: a count of polls times nanoseconds
  // per poll, over 1000.
  const double limitUs = DHT_COUNT_LIMIT * pollNs / 1000.0;
  // Written as a negation so that a NaN also ends here, with the datasheet's own speed.
  if (!(limitUs > 0.0)) {
    return 1;
  }
  // The factor 2 makes the shortened response fill at most half the poll limit, leaving the rest
  // for stalls. If the response lasted 80 µs and the limit 20 µs, the result would be 2 * 80 / 20
  // = 8, and the response would take 10 µs. Where MAX_SPEED_UP cuts the result, that margin
  // shrinks.
  const double speedUp = std::ceil(2.0 * RESPONSE_LOW_US / limitUs);
  return speedUp < 1.0 ? 1u : static_cast<unsigned>(std::min(speedUp, MAX_SPEED_UP));
}

bool run_benchmark_reads(double seconds, unsigned speedUp, BenchmarkFigures *figures,
                         const BenchmarkCaptureFunction &failed, std::string *error) {
  PlainMemoryBoard board;
  if (!board.set_up(error)) {
    return false;
  }
  PlainMemorySensor &sensor = board.sensor();
  uint8_t bytes[5];
  sent_bytes(bytes);
  sensor.start(BENCHMARK_PIN, datasheet_answer(bytes, speedUp), board.sensor_core());
  // The tolerance shrinks with the answer: at 4 times the speed a delay of 2500 ns distorts it as
  // much as 10000 ns would at the datasheet's.
  const uint64_t lateNs = SENSOR_LATE_NS / (speedUp == 0 ? 1 : speedUp);

  const double end = now_s() + seconds;
  int read = 0;
  // At least one read is made however short the time, and the clock is looked at only between
  // reads, so the last may run past the end.
  do {
    // Taken before the read: a change in this number afterwards shows that the thread has finished
    // the answer to this read.
    const uint64_t answered = sensor.answers();
    pi_dht_capture capture = {};
    float humidity = 0.0f;
    float temperature = 0.0f;
    const int status = read_once(&humidity, &temperature, &capture);
    ++read;
    // Naps of 0.1 ms, up to 20 ms in all. Without this wait the lateness asked for below could
    // belong to the previous answer, and the next read could begin while this one is still being
    // played.
    for (long waited = 0; sensor.answers() == answered && waited < SENSOR_FINISH_WAIT_NS;
         waited += 100000) {
      nap_ns(100000);
    }
    // An answer not finished within the wait counts as late too; the lateness is not asked for
    // then.
    const bool late = sensor.answers() == answered || sensor.last_answer_lateness_ns() > lateNs;
    if (late) {
      ++figures->sensorLate;
    }
    switch (judge(status, humidity, temperature)) {
      case Verdict::Correct:
        ++figures->correct;
        // A subset of correct, set against the reads whose answer was on time.
        figures->correctOnTime += late ? 0 : 1;
        break;
      case Verdict::Refused:
        ++figures->refused;
        break;
      case Verdict::TimedOut:
        ++figures->timedOut;
        break;
      case Verdict::Wrong:
        ++figures->wrong;
        break;
      case Verdict::Other:
        ++figures->other;
        break;
    }
    const CaptureAnalysis analysis = analyse_capture(capture);
    figures->pollNs.push_back(analysis.pollNs);
    for (const SeenStall &stall : analysis.stalls) {
      figures->stallsUs.push_back(stall.us);
    }
    // Only reads that the library itself gave up on are handed over, numbered from 1. A wrong
    // reading has the status DHT_READ_OK, so it is counted above but not passed on. An empty
    // function is allowed.
    if (status != DHT_READ_OK && failed) {
      failed(capture, read);
    }
  } while (now_s() < end);
  return true;
}

LatencyFigures parse_cyclictest(const std::string &output) {
  LatencyFigures figures;
  std::istringstream in(output);
  std::string line;
  double avgSum = 0.0;
  int threads = 0;
  // cyclictest prints one line per thread with all four labels; other lines are skipped. The
  // overall figures are the smallest minimum, the largest maximum and the plain mean of the
  // averages: threads with 3 / 6 / 40 and 5 / 8 / 25 give 3 / 7 / 40.
  while (std::getline(in, line)) {
    const size_t t = line.find("T:");
    const size_t min = line.find("Min:");
    const size_t avg = line.find("Avg:");
    const size_t max = line.find("Max:");
    if (t == std::string::npos || min == std::string::npos || avg == std::string::npos ||
        max == std::string::npos) {
      continue;
    }
    // The 4 steps over the label, and strtod skips the spaces after it.
    const double minUs = std::strtod(line.c_str() + min + 4, nullptr);
    const double avgUs = std::strtod(line.c_str() + avg + 4, nullptr);
    const double maxUs = std::strtod(line.c_str() + max + 4, nullptr);
    // The first thread's value is taken as it is, so the starting value in figures cannot pass for
    // a minimum.
    figures.minUs = threads == 0 ? minUs : std::min(figures.minUs, minUs);
    figures.maxUs = threads == 0 ? maxUs : std::max(figures.maxUs, maxUs);
    avgSum += avgUs;
    ++threads;
  }
  // Without a single thread line measured stays false, and run_cyclictest then looks for a reason
  // in the output.
  figures.measured = threads > 0;
  figures.avgUs = threads > 0 ? avgSum / threads : 0.0;
  return figures;
}

const std::vector<std::string> &benchmark_load_names() {
  // Static, so the returned reference stays valid for the caller.
  static const std::vector<std::string> NAMES = {"idle", "cpu", "memory", "io", "network", "all"};
  return NAMES;
}

bool is_benchmark_load(const std::string &name) {
  const std::vector<std::string> &names = benchmark_load_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Returns 1 if the benchmark could not run or any load brought a wrong reading, otherwise 0.
// Refused and timed-out reads leave the result at 0, as does a load skipped because stress-ng is
// missing.
int run_benchmark(const BenchmarkPlan &plan) {
  const std::vector<std::string> &loads =
      plan.loads == nullptr || plan.loads->empty() ? benchmark_load_names() : *plan.loads;
  const std::string stress = find_program("stress-ng");
  const std::string cyclictest = find_program("cyclictest");
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  std::string error;
  const double pollNs = plain_memory_poll_ns(&error);
  if (pollNs <= 0.0) {
    plan.print("dht-read --benchmark: not run: " + error);
    return 1;
  }
  const unsigned speedUp = answer_speed_up(pollNs);
  plan.print(
      "dht-read --benchmark: the library's capture on a block of plain memory (no "
      "device, no GPIO pin), a DHT22 answer played into it by a thread on core " +
      std::to_string(cores - 1) + " of " + std::to_string(cores) + ", " + fixed(plan.seconds, 0) +
      " s of reads a load, then " + fixed(plan.seconds, 0) +
      " s of cyclictest under the same load.");
  plan.print("Plain memory is polled here every " + fixed(pollNs, 1) + " ns: the poll limit (" +
             std::to_string(DHT_COUNT_LIMIT) + " polls) lasts " +
             fixed(DHT_COUNT_LIMIT * pollNs / 1000.0, 0) + " µs. " +
             (speedUp == 1
                  ? std::string("The sensor answers with the datasheet's timing.")
                  : "So that the sensor's " + fixed(RESPONSE_LOW_US, 0) +
                        " µs response fits it, the sensor answers " + std::to_string(speedUp) +
                        " times faster than the datasheet: every stall costs the answer " +
                        std::to_string(speedUp) +
                        " times what it costs a real one (a Pi polls "
                        "its GPIO block every 100 ns or so)."));
  plan.print("");
  plan.print(
      "| load | reads | poll (ns) | % correct / refused / timed out / wrong | stalls seen: count, "
      "median, max (µs) | answers the sensor played late | % correct of those on time | "
      "cyclictest min / avg / max (µs) |");
  plan.print("|---|---|---|---|---|---|---|---|");
  bool wrong = false;
  for (const std::string &load : loads) {
    if (load != "idle" && stress.empty()) {
      plan.print("| " + load + " | not run: stress-ng is not installed (apt install stress-ng) |");
      continue;
    }
    pid_t loadPid = -1;
    // The time limit covers the reads and cyclictest plus a margin for settling: 30 planned
    // seconds give 2 * 30 + 15 = 75. It only matters if stop_load is never reached.
    if (load != "idle") {
      loadPid =
          start_load(stress, load, static_cast<int>(2 * plan.seconds) + LOAD_TIMEOUT_MARGIN_S);
      sleep(LOAD_SETTLE_S);
    }
    BenchmarkFigures figures;
    const bool ran = run_benchmark_reads(plan.seconds, speedUp, &figures, plan.failed, &error);
    // Runs after the reads, not beside them, because its threads at real-time priority 99 would
    // interrupt the very reads being measured. By now the board is gone and the affinity restored,
    // so cyclictest does not inherit the mask without the sensor's core.
    const LatencyFigures latency =
        ran ? run_cyclictest(cyclictest, plan.seconds) : LatencyFigures();
    // Comes before the check of ran, so that the early return below leaves no load running either.
    stop_load(loadPid);
    if (!ran) {
      plan.print("| " + load + " | not run: " + error + " |");
      return 1;
    }
    // Stays true once set: a later load without wrong readings does not clear it.
    wrong = wrong || figures.wrong > 0;
    plan.print(row(load, figures, latency));
  }
  plan.print("");
  plan.print(wrong ? "WRONG READINGS: the library took a disturbed answer for a reading"
                   : "No wrong reading: every disturbed answer was refused or timed out.");
  return wrong ? 1 : 0;
}

}  // namespace dhtread
