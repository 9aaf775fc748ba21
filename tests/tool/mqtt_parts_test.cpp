// dht-read's MQTT pieces that need no broker: the URL, the credentials file
// and who may read it, the topics, the queue, and the configuration file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config_file.h"
#include "mqtt_credentials.h"
#include "mqtt_messages.h"
#include "mqtt_queue.h"
#include "mqtt_url.h"
#include "options.h"
#include "private_file.h"

namespace {

// A folder of its own for each test, removed at the end.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/dht-read-mqtt-XXXXXX";
    path_ = mkdtemp(name) != nullptr ? name : "";
  }
  ~TempDir() {
    if (!path_.empty()) {
      const std::string command = "rm -rf '" + path_ + "'";
      (void)std::system(command.c_str());
    }
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  // Writes `text` to the file `name` with `mode`; its path.
  std::string file(const std::string &name, const std::string &text, mode_t mode) const {
    const std::string path = path_ + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }

 private:
  std::string path_;
};

TEST(MqttUrl, AcceptedAndRefused) {
  struct Case {
    const char *text;
    bool ok;
    bool tls;
    const char *host;
    int port;
  };
  const Case cases[] = {
      {"mqtt://broker", true, false, "broker", 1883},
      {"mqtt://broker:1884/", true, false, "broker", 1884},
      {"mqtts://broker.lan", true, true, "broker.lan", 8883},
      {"mqtts://10.0.0.2:9999", true, true, "10.0.0.2", 9999},
      {"mqtt://[::1]:1883", true, false, "::1", 1883},
      {"mqtt://[fe80::1]", true, false, "fe80::1", 1883},
      {"http://broker", false, false, "", 0},
      {"broker:1883", false, false, "", 0},
      {"mqtt://", false, false, "", 0},
      {"mqtt://broker:", false, false, "", 0},
      {"mqtt://broker:0", false, false, "", 0},
      {"mqtt://broker:65536", false, false, "", 0},
      {"mqtt://broker:18x3", false, false, "", 0},
      {"mqtt://broker/topic", false, false, "", 0},
      {"mqtt://[::1", false, false, "", 0},
      {"mqtt://[::1]x", false, false, "", 0},
  };
  for (const Case &c : cases) {
    dhtread::MqttUrl url;
    std::string error;
    EXPECT_EQ(dhtread::parse_mqtt_url(c.text, &url, &error), c.ok) << c.text << ": " << error;
    if (c.ok) {
      EXPECT_EQ(url.tls, c.tls) << c.text;
      EXPECT_EQ(url.host, c.host) << c.text;
      EXPECT_EQ(url.port, c.port) << c.text;
    } else {
      EXPECT_NE(error, "") << c.text;
    }
  }
  dhtread::MqttUrl v6;
  std::string error;
  ASSERT_TRUE(dhtread::parse_mqtt_url("mqtt://[::1]", &v6, &error));
  EXPECT_EQ(dhtread::broker_name(v6), "[::1]:1883");
}

TEST(MqttUrl, RefusesALoginInTheUrlWithoutRepeatingIt) {
  dhtread::MqttUrl url;
  std::string error;
  EXPECT_FALSE(dhtread::parse_mqtt_url("mqtt://ha:s3cret@broker", &url, &error));
  EXPECT_NE(error.find("--mqtt-credentials"), std::string::npos) << error;
  EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

TEST(MqttCredentials, ReadsTheFileOfItsOwner) {
  const TempDir dir;
  dhtread::MqttCredentials login;
  std::string error;
  ASSERT_TRUE(dhtread::read_mqtt_credentials(
      dir.file("login", "# the broker's\nusername=home assistant\r\npassword=a=b c \n\n", 0600),
      &login, &error))
      << error;
  EXPECT_EQ(login.username, "home assistant");
  EXPECT_EQ(login.password, "a=b c ");

  ASSERT_TRUE(dhtread::read_mqtt_credentials(dir.file("empty", "", 0400), &login, &error)) << error;
  EXPECT_EQ(login.username, "");
  ASSERT_TRUE(
      dhtread::read_mqtt_credentials(dir.file("user", "username=u\n", 0600), &login, &error));
  EXPECT_EQ(login.username, "u");
  EXPECT_EQ(login.password, "");
}

TEST(MqttCredentials, RefusesFilesOthersMayReadAndLinesItDoesNotKnow) {
  const TempDir dir;
  struct Case {
    const char *text;
    mode_t mode;
    const char *reason;
  };
  const Case cases[] = {
      {"username=u\npassword=p\n", 0640, "its group may read it"},
      {"username=u\npassword=p\n", 0604, "others may read it"},
      {"username=u\npassword=p\n", 0644, "others may read it"},
      {"username=u\ns3cret\n", 0600, "line 2 is neither"},
      {"password=p\n", 0600, "a password without a username"},
      {"user=u\n", 0600, "line 1 is neither"},
  };
  for (const Case &c : cases) {
    dhtread::MqttCredentials login;
    std::string error;
    EXPECT_FALSE(dhtread::read_mqtt_credentials(dir.file("login", c.text, c.mode), &login, &error))
        << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  }
  dhtread::MqttCredentials login;
  std::string error;
  EXPECT_FALSE(dhtread::read_mqtt_credentials("/nonexistent/login", &login, &error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// An access ACL as the kernel stores it: the version, then per entry a tag,
// the permission bits and an id, little-endian.
std::vector<unsigned char> acl(const std::vector<std::vector<uint32_t>> &entries) {
  std::vector<unsigned char> bytes = {2, 0, 0, 0};
  for (const std::vector<uint32_t> &entry : entries) {
    for (const uint32_t value : {entry[0], entry[1]}) {
      bytes.push_back(static_cast<unsigned char>(value));
      bytes.push_back(static_cast<unsigned char>(value >> 8));
    }
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<unsigned char>(entry[2] >> shift));
    }
  }
  return bytes;
}

// How systemd hands a service its credentials where the file system takes
// ACLs: the file owned by root, an entry that lets the service's user read
// it, so that the mode's group bits show the ACL's mask. That user reading
// it is fine; any other user or group is not.
TEST(PrivateFile, LooksAtTheAclWhereThereIsOne) {
  constexpr uint32_t USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, GROUP = 0x08, MASK = 0x10,
                     OTHER = 0x20, NOBODY = 65534;
  const uint32_t self = geteuid();
  struct Case {
    std::vector<std::vector<uint32_t>> entries;
    const char *verdict;  // empty: private
  };
  const Case cases[] = {
      {{{USER_OBJ, 6, 0}, {USER, 4, self}, {GROUP_OBJ, 0, 0}, {MASK, 4, 0}, {OTHER, 0, 0}}, ""},
      {{{USER_OBJ, 6, 0}, {USER, 4, NOBODY}, {GROUP_OBJ, 0, 0}, {MASK, 4, 0}, {OTHER, 0, 0}},
       "its ACL lets other users or groups read it"},
      {{{USER_OBJ, 6, 0}, {GROUP_OBJ, 0, 0}, {GROUP, 4, NOBODY}, {MASK, 4, 0}, {OTHER, 0, 0}},
       "its ACL lets other users or groups read it"},
      {{{USER_OBJ, 6, 0}, {USER, 4, NOBODY}, {GROUP_OBJ, 4, 0}, {MASK, 0, 0}, {OTHER, 0, 0}}, ""},
      {{{USER_OBJ, 6, 0}, {USER, 4, self}, {GROUP_OBJ, 0, 0}, {MASK, 4, 0}, {OTHER, 4, 0}},
       "others may read it"},
  };
  const TempDir dir;
  for (const Case &c : cases) {
    const std::string path = dir.file("credential", "username=u\n", 0600);
    const std::vector<unsigned char> bytes = acl(c.entries);
    if (setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) != 0) {
      GTEST_SKIP() << "no ACLs on this file system: " << std::strerror(errno);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dhtread::who_else_may_read(fd), c.verdict);
    close(fd);
    unlink(path.c_str());
  }
}

TEST(MqttMessages, TopicsAndPrefixes) {
  EXPECT_EQ(dhtread::default_topic_prefix("greenhouse"), "pi_dht/greenhouse");
  EXPECT_EQ(dhtread::default_topic_prefix("a+b#c/d"), "pi_dht/a_b_c_d");
  const dhtread::SensorSpec sensor{11, 17};
  EXPECT_EQ(dhtread::state_topic("pi_dht/greenhouse", sensor), "pi_dht/greenhouse/gpio17/state");
  EXPECT_EQ(dhtread::availability_topic("home/pi"), "home/pi/availability");
  EXPECT_EQ(dhtread::topic_prefix_problem("home/pi"), "");
  for (const char *bad : {"", "/home", "home/", "home/+", "home/#"}) {
    EXPECT_NE(dhtread::topic_prefix_problem(bad), "") << bad;
  }
  // Home Assistant's ids take letters, digits, '_' and '-': a dotted host
  // name is made to fit, in the discovery topic and the ids alike.
  const std::vector<dhtread::MqttMessage> messages =
      dhtread::discovery_messages({"pi_dht/pi.lan", "pi.lan", "1.0.0"}, sensor);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].topic, "homeassistant/sensor/pi_dht_pi_lan/gpio17_temperature/config");
  EXPECT_EQ(messages[1].topic, "homeassistant/sensor/pi_dht_pi_lan/gpio17_humidity/config");
  EXPECT_TRUE(messages[0].retain);
  EXPECT_NE(messages[0].payload.find("\"unique_id\":\"pi_dht_pi_lan_gpio17_temperature\""),
            std::string::npos);
  EXPECT_NE(messages[0].payload.find("\"model\":\"DHT11\""), std::string::npos);
}

dhtread::MqttMessage reading(const std::string &payload) { return {"t", payload, false}; }

TEST(MqttQueue, KeepsWhatIsNotAcknowledgedAndDropsTheOldestWhenFull) {
  dhtread::MqttQueue queue(3);
  EXPECT_FALSE(queue.push(reading("1")));
  EXPECT_FALSE(queue.push(reading("2")));
  ASSERT_NE(queue.next_unsent(), nullptr);
  EXPECT_EQ(queue.next_unsent()->payload, "1");
  queue.mark_sent(11);
  queue.mark_sent(12);
  EXPECT_EQ(queue.next_unsent(), nullptr);
  queue.acknowledge(11);
  EXPECT_EQ(queue.size(), 1u);
  queue.acknowledge(99);  // not one of its own: nothing changes
  EXPECT_EQ(queue.size(), 1u);

  // The connection is lost with "2" unacknowledged: it goes again, first.
  EXPECT_FALSE(queue.push(reading("3")));
  queue.resend_all();
  ASSERT_NE(queue.next_unsent(), nullptr);
  EXPECT_EQ(queue.next_unsent()->payload, "2");
  queue.mark_sent(21);

  // Full: the oldest ("2", in flight) gives way; its late acknowledgement
  // matches nothing left.
  EXPECT_FALSE(queue.push(reading("4")));
  EXPECT_TRUE(queue.push(reading("5")));
  EXPECT_EQ(queue.size(), 3u);
  ASSERT_NE(queue.next_unsent(), nullptr);
  EXPECT_EQ(queue.next_unsent()->payload, "3");
  queue.acknowledge(21);
  EXPECT_EQ(queue.size(), 3u);
  std::string order;
  while (const dhtread::MqttMessage *next = queue.next_unsent()) {
    order += next->payload;
    queue.mark_sent(static_cast<int>(order.size()));
  }
  EXPECT_EQ(order, "345");
}

std::vector<std::string> expand(std::vector<std::string> words, std::string *error) {
  std::vector<char *> argv;
  for (std::string &word : words) {
    argv.push_back(&word[0]);
  }
  std::vector<std::string> out;
  if (!dhtread::expand_config_file(static_cast<int>(argv.size()), argv.data(), &out, error)) {
    out.clear();
  }
  return out;
}

TEST(ConfigFile, OptionsFromTheFileThenTheCommandLine) {
  const TempDir dir;
  const std::string path = dir.file("home.conf",
                                    "# a DHT22 in the living room\n"
                                    "  type = 22\n\n"
                                    "every=60\n"
                                    "json\n"
                                    "mqtt = mqtt://broker.lan:1884 \n",
                                    0644);
  std::string error;
  EXPECT_EQ(expand({"dht-read", "--config", path, "--count", "2"}, &error),
            (std::vector<std::string>{"dht-read", "--type=22", "--every=60", "--json",
                                      "--mqtt=mqtt://broker.lan:1884", "--count", "2"}))
      << error;
  EXPECT_EQ(expand({"dht-read", "--config=" + path}, &error).size(), 5u) << error;
  // Only a leading --config is a file: elsewhere the parser refuses it.
  EXPECT_EQ(expand({"dht-read", "--pin", "--config"}, &error),
            (std::vector<std::string>{"dht-read", "--pin", "--config"}));
}

TEST(ConfigFile, RefusesWhatIsNoOption) {
  const TempDir dir;
  struct Case {
    const char *text;
    const char *reason;
  };
  const Case cases[] = {
      {"every = 60\n--pin = 4\n", "line 2: not NAME = VALUE"},
      {"= 4\n", "line 1: not NAME = VALUE"},
      {"Pin = 4\n", "line 1: not NAME = VALUE"},
      {"config = /etc/pi-dht/other.conf\n", "cannot name another"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_TRUE(
        expand({"dht-read", "--config", dir.file("bad.conf", c.text, 0644)}, &error).empty());
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(expand({"dht-read", "--config", "/nonexistent.conf"}, &error).empty());
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_TRUE(expand({"dht-read", "--config"}, &error).empty());
  EXPECT_NE(error.find("needs a value"), std::string::npos) << error;
}

dhtread::ParseResult parse(std::vector<std::string> words) {
  words.insert(words.begin(), "dht-read");
  std::vector<char *> argv;
  for (std::string &word : words) {
    argv.push_back(&word[0]);
  }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  return dhtread::parse_options(argc, argv.data());
}

TEST(MqttOptions, AcceptedWithALoggingRun) {
  const dhtread::ParseResult all =
      parse({"--every", "60", "--mqtt", "mqtts://broker:8884", "--mqtt-ca", "/etc/ca.pem",
             "--mqtt-credentials", "/etc/pi-dht/home.credentials", "--mqtt-prefix", "home/pi",
             "--mqtt-queue", "5"});
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.options.mqtt.url, "mqtts://broker:8884");
  EXPECT_EQ(all.options.mqtt.caFile, "/etc/ca.pem");
  EXPECT_EQ(all.options.mqtt.credentialsFile, "/etc/pi-dht/home.credentials");
  EXPECT_EQ(all.options.mqtt.prefix, "home/pi");
  EXPECT_EQ(all.options.mqtt.queueLimit, 5u);
  const dhtread::ParseResult plain = parse({"--every", "2", "--mqtt", "mqtt://broker"});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.options.mqtt.prefix, "");  // the run makes it from the host name
  EXPECT_EQ(plain.options.mqtt.queueLimit, dhtread::MQTT_QUEUE_DEFAULT);
}

TEST(MqttOptions, Refused) {
  struct Refused {
    std::vector<std::string> words;
    std::string message;
  };
  const Refused refused[] = {
      {{"--mqtt", "mqtt://broker"}, "--mqtt goes with --every"},
      {{"--every", "2", "--mqtt", "tcp://broker"}, "--mqtt takes mqtt://HOST[:PORT]"},
      {{"--every", "2", "--mqtt", "mqtt://pi:secret@broker"}, "put them in a file"},
      {{"--every", "2", "--mqtt-prefix", "home"}, "the --mqtt- options go with --mqtt URL"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-prefix", "home/#"},
       "--mqtt-prefix must be a topic without the wildcards"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-queue", "0"},
       "--mqtt-queue must be 1 to 1000000, not '0'"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-queue", "1000001"}, "not '1000001'"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-ca", ""}, "--mqtt-ca must name a file"},
      {{"--every", "2", "--config", "home.conf"}, "--config comes first on the command line"},
  };
  for (const Refused &r : refused) {
    const dhtread::ParseResult result = parse(r.words);
    EXPECT_FALSE(result.ok) << r.words[0];
    EXPECT_NE(result.error.find(r.message), std::string::npos) << result.error;
  }
}

}  // namespace
