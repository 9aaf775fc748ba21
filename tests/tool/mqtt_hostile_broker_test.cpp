// dht-read --mqtt against brokers that mean it harm, each a small server of
// this test's own on loopback: a flood of QoS 2 messages never released, a
// PUBLISH that declares 256 MB, random bytes, and a broker that takes the
// readings but never acknowledges one. The run must go on reading at its
// times, its memory bounded whatever arrives (its peak resident size,
// VmHWM, far under a generous cap), and what it says it dropped must be what
// the broker did not get.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_test_broker.h"

namespace {

using mqtttest::Child;
using mqtttest::TempDir;
using std::chrono::seconds;

constexpr seconds RUN_LIMIT{120};
// dht-read publishing to a well-behaved broker stays under 10 MB; the
// attacks grew it by hundreds.
constexpr long PEAK_RSS_CAP_KB = 48L * 1024;

// Under the sanitizers the figures are theirs (shadow memory), and dht-read
// sets no data limit: the behaviour is checked, not the memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

enum class Hostility { Qos2Flood, HugePublish, RandomBytes, NeverAcknowledges };

// MQTT's variable-length "remaining length".
std::string remaining_length(uint32_t length) {
  std::string bytes;
  do {
    uint8_t digit = length % 128;
    length /= 128;
    if (length > 0) {
      digit |= 0x80;
    }
    bytes += static_cast<char>(digit);
  } while (length > 0);
  return bytes;
}

// The attack is kept this far ahead of what the socket takes.
constexpr size_t ATTACK_CHUNK = size_t{64} * 1024;

// What the PUBLISH of HugePublish declares: 256 MB, the most that MQTT's
// four bytes of length can say.
constexpr uint32_t DECLARED = 256u * 1024 * 1024 - 1;

class HostileBroker {
 public:
  explicit HostileBroker(Hostility hostility) : hostility_(hostility) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        listen(listener_, 4) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~HostileBroker() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  HostileBroker(const HostileBroker &) = delete;
  HostileBroker &operator=(const HostileBroker &) = delete;

  int port() const { return port_; }
  int connections() const { return connections_; }
  // The payloads of the PUBLISH packets it was sent on state topics.
  std::vector<std::string> states() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  void serve() {
    while (!stop_) {
      struct pollfd waiting = {listener_, POLLIN, 0};
      if (poll(&waiting, 1, 50) != 1) {
        continue;
      }
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) {
        ++connections_;
        converse(client);
        close(client);
      }
    }
  }

  // One connection, until the client closes it or the test ends.
  void converse(int client) {
    std::string in;
    std::string out;
    bool connected = false;
    uint64_t sent = 0;
    uint16_t id = 0;
    std::mt19937 random(12345);
    while (!stop_) {
      if (connected && out.size() < ATTACK_CHUNK) {
        top_up(&out, &sent, &id, random);
      }
      struct pollfd link = {client, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
      if (poll(&link, 1, 50) < 0) {
        return;
      }
      if (link.revents & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) {
          return;
        }
        in.append(buffer, static_cast<size_t>(got));
        take_packets(&in, &out, &connected);
      }
      if (!out.empty() && (link.revents & POLLOUT)) {
        const ssize_t put = send(client, out.data(), out.size(), MSG_NOSIGNAL);
        if (put < 0 && errno != EAGAIN) {
          return;
        }
        if (put > 0) {
          out.erase(0, static_cast<size_t>(put));
          sent += static_cast<uint64_t>(put);
        }
      }
    }
  }

  // What the client sent: CONNECT is answered as a broker would; the rest
  // as this broker's hostility says.
  void take_packets(std::string *in, std::string *out, bool *connected) {
    for (;;) {
      size_t at = 1;
      uint32_t length = 0;
      uint32_t scale = 1;
      for (;;) {
        if (at >= in->size()) {
          return;
        }
        const auto digit = static_cast<uint8_t>((*in)[at++]);
        length += (digit & 0x7f) * scale;
        scale *= 128;
        if ((digit & 0x80) == 0) {
          break;
        }
      }
      if (in->size() < at + length) {
        return;
      }
      const auto type = static_cast<uint8_t>((*in)[0]) >> 4;
      const std::string body = in->substr(at, length);
      in->erase(0, at + length);
      if (type == 1) {  // CONNECT
        *out += std::string("\x20\x02\x00\x00", 4);
        if (hostility_ == Hostility::HugePublish) {
          // A PUBLISH of topic "a" that declares 256 MB; the bytes follow.
          *out += "\x30" + remaining_length(DECLARED) +
                  std::string(
                      "\x00\x01"
                      "a",
                      3);
        }
        *connected = true;
      } else if (hostility_ == Hostility::NeverAcknowledges) {
        if (type == 12) {  // PINGREQ
          *out += std::string("\xd0\x00", 2);
        } else if (type == 8 && body.size() >= 2) {  // SUBSCRIBE: granted QoS 0
          *out += std::string("\x90\x03", 2) + body.substr(0, 2) + std::string(1, '\0');
        } else if (type == 3 && body.size() >= 2) {  // PUBLISH: kept, never acknowledged
          const size_t topicLength =
              static_cast<uint8_t>(body[0]) * 256u + static_cast<uint8_t>(body[1]);
          const std::string topic = body.substr(2, topicLength);
          const size_t payloadAt = 2 + topicLength + 2;  // QoS 1: its id
          if (topic.size() > 6 && topic.compare(topic.size() - 6, 6, "/state") == 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            states_.push_back(body.substr(payloadAt));
          }
        }
      }
    }
  }

  // More of the attack, once the client is connected.
  void top_up(std::string *out, uint64_t *sent, uint16_t *id, std::mt19937 &random) {
    switch (hostility_) {
      case Hostility::Qos2Flood:
        for (int i = 0; i < 1000; ++i) {
          *id = static_cast<uint16_t>(*id % 65535 + 1);
          // QoS 2, topic "a", the id, a payload of 8 bytes: never released.
          *out += std::string(
                      "\x34\x0d\x00\x01"
                      "a",
                      5) +
                  static_cast<char>(*id >> 8) + static_cast<char>(*id & 0xff) + "payload!";
        }
        break;
      case Hostility::HugePublish:
        if (*sent + out->size() < DECLARED) {
          *out += std::string(ATTACK_CHUNK, 'x');
        }
        break;
      case Hostility::RandomBytes:
        for (size_t i = 0; i < ATTACK_CHUNK; ++i) {
          *out += static_cast<char>(random() & 0xff);
        }
        break;
      case Hostility::NeverAcknowledges:
        break;
    }
  }

  const Hostility hostility_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> states_;
  std::thread thread_;
};

// The peak resident size of `child` in kB, sampled until it has ended.
long peak_rss_kb(Child &child, int *status) {
  std::atomic<bool> ended{false};
  long peak = 0;
  std::thread watcher([&] {
    const std::string path = "/proc/" + std::to_string(child.pid()) + "/status";
    while (!ended) {
      std::ifstream file(path);
      std::string line;
      while (std::getline(file, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) {
          peak = std::max(peak, std::stol(line.substr(6)));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  *status = child.wait(RUN_LIMIT);
  ended = true;
  watcher.join();
  return peak;
}

std::vector<std::string> run_against(const HostileBroker &broker, const char *count,
                                     const char *queue) {
  return {DHT_READ_COMMAND,
          "--simulate",
          "--every",
          "2",
          "--count",
          count,
          "--json",
          "--mqtt",
          "mqtt://127.0.0.1:" + std::to_string(broker.port()),
          "--mqtt-prefix",
          "pi_dht/test",
          "--mqtt-queue",
          queue};
}

size_t lines_with(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class FloodingBroker : public ::testing::TestWithParam<Hostility> {};

TEST_P(FloodingBroker, MemoryStaysBoundedAndTheReadingsGoOn) {
  const TempDir dir;
  HostileBroker broker(GetParam());
  Child run(run_against(broker, "5", "5"), dir.path());
  int status = -1;
  const long peak = peak_rss_kb(run, &status);
  EXPECT_EQ(status, 0) << run.err();
  RecordProperty("peak_rss_kb", static_cast<int>(peak));
  std::cout << "peak resident size: " << peak << " kB\n";
  EXPECT_GT(peak, 0);
  if (!SANITIZED) {
    EXPECT_LT(peak, PEAK_RSS_CAP_KB) << run.err();
  }
  // Every reading at its time, and the broker's doings said as outages.
  EXPECT_EQ(lines_with(run.out(), "\"time\""), 5u) << run.out();
  EXPECT_GE(broker.connections(), 1);
  EXPECT_NE(run.err().find("reconnecting"), std::string::npos) << run.err();
  EXPECT_EQ(run.err().find("refused"), std::string::npos) << run.err();
}

std::string hostility_name(const ::testing::TestParamInfo<Hostility> &info) {
  const char *names[] = {"Qos2NeverReleased", "Declared256MB", "RandomBytes"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Hostilities, FloodingBroker,
                         ::testing::Values(Hostility::Qos2Flood, Hostility::HugePublish,
                                           Hostility::RandomBytes),
                         hostility_name);

TEST(NeverAcknowledgingBroker, TheQueueKeepsItsBoundAndTheCountsAreTrue) {
  const TempDir dir;
  HostileBroker broker(Hostility::NeverAcknowledges);
  constexpr size_t READINGS = 8;
  constexpr size_t QUEUE = 5;
  Child run(run_against(broker, "8", "5"), dir.path());
  int status = -1;
  const long peak = peak_rss_kb(run, &status);
  EXPECT_EQ(status, 0) << run.err();
  if (!SANITIZED) {
    EXPECT_LT(peak, PEAK_RSS_CAP_KB);
  }

  // What the broker got: the first readings, in order, as many as the
  // queue holds (it is handed no more until they are acknowledged).
  std::vector<std::string> printed;
  {
    std::istringstream out(run.out());
    std::string line;
    while (std::getline(out, line)) {
      printed.push_back(nlohmann::json::parse(line)["time"]);
    }
  }
  ASSERT_EQ(printed.size(), READINGS);
  std::vector<std::string> received;
  for (const std::string &state : broker.states()) {
    received.push_back(nlohmann::json::parse(state)["time"]);
  }
  ASSERT_EQ(received.size(), QUEUE) << run.err();
  EXPECT_TRUE(std::equal(received.begin(), received.end(), printed.begin()));
  // What it says: the rest dropped, the five unacknowledged held to the end.
  std::smatch found;
  const std::string err = run.err();
  ASSERT_TRUE(std::regex_search(err, found, std::regex("(\\d+) readings dropped in all"))) << err;
  EXPECT_EQ(std::stoul(found[1]) + received.size(), READINGS) << err;
  EXPECT_NE(err.find("5 readings not delivered: the broker at 127.0.0.1:" +
                     std::to_string(broker.port()) + " did not acknowledge them"),
            std::string::npos)
      << err;
}

}  // namespace
