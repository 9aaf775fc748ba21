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
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "config_file.h"
#include "mqtt_credentials.h"
#include "mqtt_health.h"
#include "mqtt_identity.h"
#include "mqtt_messages.h"
#include "mqtt_queue.h"
#include "mqtt_tls_files.h"
#include "mqtt_url.h"
#include "options.h"
#include "private_file.h"
#include "sha256.h"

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
  const std::string &path() const { return path_; }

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
  EXPECT_EQ(dhtread::default_topic_prefix("1f2e3d4c5b6a", "home"), "pi_dht/1f2e3d4c5b6a/home");
  const dhtread::SensorSpec sensor{11, 17};
  EXPECT_EQ(dhtread::state_topic("pi_dht/m/home", sensor), "pi_dht/m/home/gpio17/state");
  EXPECT_EQ(dhtread::health_topic("pi_dht/m/home", sensor), "pi_dht/m/home/gpio17/health");
  EXPECT_EQ(dhtread::availability_topic("home/pi"), "home/pi/availability");
  EXPECT_EQ(dhtread::topic_prefix_problem("home/pi"), "");
  for (const char *bad : {"", "/home", "home/", "home/+", "home/#"}) {
    EXPECT_NE(dhtread::topic_prefix_problem(bad), "") << bad;
  }
  // Three intervals, in whole seconds rounded up; none without an interval.
  EXPECT_EQ(dhtread::expire_after_seconds(60 * dhtread::NS_PER_S), 180);
  EXPECT_EQ(dhtread::expire_after_seconds(dhtread::NS_PER_S / 2 * 5), 8);
  EXPECT_EQ(dhtread::expire_after_seconds(0), 0);
}

dhtread::MqttNames names_of(const std::string &hostname) {
  dhtread::MqttNames names;
  names.prefix = "pi_dht/1f2e3d4c5b6a/home";
  names.discoveryPrefix = "ha";
  names.machine = "1f2e3d4c5b6a";
  names.instance = "home";
  names.node = "pi_dht_1f2e3d4c5b6a_home";
  names.clientId = names.node;
  names.hostname = hostname;
  names.version = "1.2.3";
  names.expireAfterS = 180;
  return names;
}

TEST(MqttMessages, DiscoveryAsHomeAssistantDocumentsIt) {
  // Ids from the node (machine and instance); the host name only in what
  // people read, and in the entity id that dht-read before 1.1 gave it
  // (its dots made to fit).
  dhtread::MqttNames names = names_of("Pi.lan");
  const std::vector<dhtread::MqttMessage> messages = dhtread::discovery_messages(names, {11, 17});
  ASSERT_EQ(messages.size(), 3u);
  struct Expected {
    const char *key;
    const char *source;
  };
  const Expected expected[] = {
      {"temperature", "state"}, {"humidity", "state"}, {"read_success", "health"}};
  for (size_t i = 0; i < 3; ++i) {
    const std::string key = expected[i].key;
    EXPECT_EQ(messages[i].topic, "ha/sensor/pi_dht_1f2e3d4c5b6a_home/gpio17_" + key + "/config");
    EXPECT_TRUE(messages[i].retain);
    const nlohmann::json config = nlohmann::json::parse(messages[i].payload);
    EXPECT_EQ(config["unique_id"], "pi_dht_1f2e3d4c5b6a_home_gpio17_" + key);
    EXPECT_EQ(config["default_entity_id"], "sensor.pi_lan_gpio17_" + key);
    EXPECT_FALSE(config.contains("object_id"));
    EXPECT_EQ(config["state_topic"],
              std::string("pi_dht/1f2e3d4c5b6a/home/gpio17/") + expected[i].source);
    EXPECT_EQ(config["expire_after"], 180);
    EXPECT_EQ(config["availability_topic"], "pi_dht/1f2e3d4c5b6a/home/availability");
    EXPECT_EQ(config["device"]["identifiers"],
              nlohmann::json::array({"pi_dht_1f2e3d4c5b6a_home_gpio17"}));
    EXPECT_EQ(config["device"]["name"], "Pi.lan DHT11 GPIO 17");
    EXPECT_EQ(config["device"]["sw_version"], "1.2.3");
    EXPECT_EQ(config["origin"], nlohmann::json::parse(R"({"name":"pi_dht","sw_version":"1.2.3"})"));
    EXPECT_EQ(config.contains("entity_category"), key == "read_success") << key;
  }
  const nlohmann::json health = nlohmann::json::parse(messages[2].payload);
  EXPECT_EQ(health["entity_category"], "diagnostic");
  EXPECT_EQ(health["json_attributes_topic"], "pi_dht/1f2e3d4c5b6a/home/gpio17/health");
  EXPECT_EQ(health["unit_of_measurement"], "%");
  EXPECT_FALSE(health.contains("device_class"));

  // For Home Assistant before 2025.10: object_id as well.
  names.objectId = true;
  EXPECT_EQ(
      nlohmann::json::parse(dhtread::discovery_messages(names, {11, 17})[0].payload)["object_id"],
      "pi_lan_gpio17_temperature");
  // No interval (a removal): no expire_after.
  names.expireAfterS = 0;
  EXPECT_FALSE(nlohmann::json::parse(dhtread::discovery_messages(names, {11, 17})[0].payload)
                   .contains("expire_after"));
}

// The topics of `messages`, each once.
std::set<std::string> topics_of(const std::vector<dhtread::MqttMessage> &messages) {
  std::set<std::string> topics;
  for (const dhtread::MqttMessage &message : messages) {
    EXPECT_TRUE(message.retain) << message.topic;
    EXPECT_EQ(message.payload, "") << message.topic;
    topics.insert(message.topic);
  }
  return topics;
}

TEST(MqttMessages, RemovalsOfWhatIsNoLongerConfigured) {
  const dhtread::MqttNames names = names_of("raspberrypi");
  const std::string node = "ha/sensor/pi_dht_1f2e3d4c5b6a_home/";
  const std::string legacy = "homeassistant/sensor/pi_dht_raspberrypi/";
  const std::set<std::string> atStart =
      topics_of(dhtread::removal_messages(names, {{22, 4}, {11, 17}}, false));
  struct Case {
    std::string topic;
    bool removedAtStart;
    bool removedByRemove;
  };
  const Case cases[] = {
      {node + "gpio4_temperature/config", false, true},
      {node + "gpio17_read_success/config", false, true},
      {node + "gpio5_humidity/config", true, true},
      {node + "gpio0_read_success/config", true, true},
      {node + "gpio31_temperature/config", true, true},
      // dht-read before 1.1: its entities make way for their successors.
      {legacy + "gpio4_temperature/config", true, true},
      {legacy + "gpio9_humidity/config", true, true},
      {"pi_dht/1f2e3d4c5b6a/home/availability", false, true},
      {"pi_dht/1f2e3d4c5b6a/home/gpio4/health", false, true},
      {"pi_dht/1f2e3d4c5b6a/home/gpio22/health", false, true},
  };
  const std::set<std::string> all =
      topics_of(dhtread::removal_messages(names, {{22, 4}, {11, 17}}, true));
  for (const Case &c : cases) {
    EXPECT_EQ(atStart.count(c.topic), c.removedAtStart ? 1u : 0u) << c.topic;
    EXPECT_EQ(all.count(c.topic), c.removedByRemove ? 1u : 0u) << c.topic;
  }
  EXPECT_EQ(atStart.count(legacy + "gpio4_read_success/config"), 0u);

  // A connection's messages: the removals first (at the first only), then
  // the availability and the discovery.
  const std::vector<dhtread::MqttMessage> first =
      dhtread::connection_messages(names, {{22, 4}}, true);
  const std::vector<dhtread::MqttMessage> again =
      dhtread::connection_messages(names, {{22, 4}}, false);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0].topic, "pi_dht/1f2e3d4c5b6a/home/availability");
  EXPECT_EQ(again[0].payload, "online");
  EXPECT_EQ(first.size(), again.size() + dhtread::removal_messages(names, {{22, 4}}, false).size());
  EXPECT_EQ(first.back().topic, again.back().topic);
  EXPECT_EQ(first.front().payload, "");
}

TEST(MqttHealth, TheShareOfSuccessfulReadingsAndTheLastError) {
  dhtread::SensorHealth health;
  EXPECT_EQ(nlohmann::json::parse(health.payload())["success_percent"], nullptr);
  struct Step {
    int status;
    int attempts;
    const char *time;
    double percent;
  };
  const Step steps[] = {{0, 1, "t1", 100.0}, {-2, 3, "t2", 50.0}, {0, 2, "t3", 66.7}};
  for (const Step &step : steps) {
    dhtread::ReadOutcome outcome;
    outcome.status = step.status;
    outcome.attempts = step.attempts;
    outcome.time = step.time;
    health.note(outcome);
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(health.payload())["success_percent"].get<double>(),
                     step.percent);
  }
  const nlohmann::json last = nlohmann::json::parse(health.payload());
  EXPECT_EQ(last["readings"], 3);
  EXPECT_EQ(last["successful"], 2);
  EXPECT_EQ(last["attempts"], 6);
  EXPECT_EQ(last["last_error"], dhtread::status_message(-2));
  EXPECT_EQ(last["last_error_time"], "t2");
  EXPECT_EQ(last["last_success_time"], "t3");
}

TEST(Sha256, KnownDigests) {
  // FIPS 180-2's examples, the second across two blocks.
  EXPECT_EQ(dhtread::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(dhtread::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(dhtread::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(MqttIdentity, TheMachineKeyFromItsIdHashedOrElseFromTheHostName) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  bool fromId = false;
  const std::string key = dhtread::machine_key(id + "\n", "raspberrypi", &fromId);
  EXPECT_TRUE(fromId);
  EXPECT_EQ(key.size(), dhtread::MACHINE_KEY_DIGITS);
  EXPECT_EQ(id.find(key), std::string::npos);  // not a piece of the id
  EXPECT_EQ(dhtread::machine_key(id, "other", &fromId), key);
  EXPECT_NE(dhtread::machine_key("fedcba9876543210fedcba9876543210\n", "raspberrypi", &fromId),
            key);
  const std::string byHost = dhtread::machine_key("", "raspberrypi", &fromId);
  EXPECT_FALSE(fromId);
  EXPECT_NE(byHost, key);
  for (const std::string &notAnId :
       {std::string(""), std::string("uninitialized\n"), id.substr(1), id + "0",
        std::string(32, '0'), std::string("0123456789ABCDEF0123456789ABCDEF")}) {
    EXPECT_EQ(dhtread::machine_key(notAnId, "raspberrypi", &fromId), byHost) << notAnId;
    EXPECT_FALSE(fromId) << notAnId;
  }
  EXPECT_NE(dhtread::machine_key("", "kitchen", &fromId), byHost);
}

TEST(MqttIdentity, TheInstanceOfAConfigurationFile) {
  const std::pair<const char *, const char *> cases[] = {
      {"/etc/pi-dht/home.conf", "home"},
      {"garden.conf", "garden"},
      {"/etc/pi-dht/my.sensors.conf", "my_sensors"},
      {"/tmp/sensors", "sensors"},
      {"/etc/pi-dht/", "default"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(dhtread::instance_of_config(c.first), c.second) << c.first;
  }
}

// The names a run with `settings` gets on a machine whose id file holds `id`.
dhtread::MqttNames names_on(const TempDir &dir, const std::string &id,
                            const dhtread::MqttSettings &settings, std::string *warning) {
  const std::string file = dir.file("machine-id", id, 0444);
  setenv(dhtread::MACHINE_ID_FILE_VARIABLE, file.c_str(), 1);
  const dhtread::MqttNames names = dhtread::mqtt_names(settings, warning);
  unsetenv(dhtread::MACHINE_ID_FILE_VARIABLE);
  return names;
}

TEST(MqttIdentity, NamesApartForEachMachineInstanceAndPrefix) {
  const TempDir dir;
  const std::string id = "0123456789abcdef0123456789abcdef\n";
  bool fromId = false;
  const std::string key = dhtread::machine_key(id, "", &fromId);
  dhtread::MqttSettings settings;
  settings.instance = "home";
  settings.intervalNs = 60 * dhtread::NS_PER_S;
  std::string warning;
  const dhtread::MqttNames home = names_on(dir, id, settings, &warning);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(home.machine, key);
  EXPECT_EQ(home.prefix, "pi_dht/" + key + "/home");
  EXPECT_EQ(home.node, "pi_dht_" + key + "_home");
  EXPECT_EQ(home.clientId, home.node);
  EXPECT_EQ(home.discoveryPrefix, "homeassistant");
  EXPECT_EQ(home.expireAfterS, 180);

  // Another machine, another instance, another prefix: other names each.
  std::set<std::string> nodes = {home.node};
  std::set<std::string> prefixes = {home.prefix};
  const dhtread::MqttNames other =
      names_on(dir, "fedcba9876543210fedcba9876543210\n", settings, &warning);
  settings.instance = "garden";
  const dhtread::MqttNames garden = names_on(dir, id, settings, &warning);
  settings.instance = "home";
  settings.prefix = "house/pi";
  const dhtread::MqttNames prefixed = names_on(dir, id, settings, &warning);
  settings.prefix = "house/pi2";
  const dhtread::MqttNames prefixed2 = names_on(dir, id, settings, &warning);
  for (const dhtread::MqttNames *names : {&other, &garden, &prefixed, &prefixed2}) {
    EXPECT_TRUE(nodes.insert(names->node).second) << names->node;
    EXPECT_TRUE(prefixes.insert(names->prefix).second) << names->prefix;
  }
  EXPECT_EQ(prefixed.prefix, "house/pi");

  // Settings of the user's own.
  settings.discoveryPrefix = "ha";
  settings.clientId = "kitchen-pi";
  const dhtread::MqttNames own = names_on(dir, id, settings, &warning);
  EXPECT_EQ(own.discoveryPrefix, "ha");
  EXPECT_EQ(own.clientId, "kitchen-pi");

  // No machine id: the host name's key, and a warning that says so.
  setenv(dhtread::MACHINE_ID_FILE_VARIABLE, (dir.path() + "/none").c_str(), 1);
  const dhtread::MqttNames byHost = dhtread::mqtt_names(settings, &warning);
  unsetenv(dhtread::MACHINE_ID_FILE_VARIABLE);
  EXPECT_EQ(byHost.machine, dhtread::machine_key("", byHost.hostname, &fromId));
  EXPECT_NE(warning.find("No such file"), std::string::npos) << warning;
  EXPECT_NE(warning.find("which another machine may share"), std::string::npos) << warning;
}

TEST(MqttTlsFiles, RefusedUnlessARegularFileOfItsKind) {
  const TempDir dir;
  const std::string certificate =
      dir.file("ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", 0644);
  const std::string key = dir.file(
      "client.key", "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n", 0600);
  const std::string rsaKey = dir.file(
      "rsa.key", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n", 0600);
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  using dhtread::PemKind;
  struct Case {
    std::string path;
    PemKind kind;
    const char *problem;  // empty: accepted
  };
  const Case cases[] = {
      {certificate, PemKind::Certificates, ""},
      {key, PemKind::PrivateKey, ""},
      {rsaKey, PemKind::PrivateKey, ""},
      {key, PemKind::Certificates, "holds no certificate"},
      {certificate, PemKind::PrivateKey, "holds no private key"},
      {dir.file("empty.pem", "", 0644), PemKind::Certificates, "holds no certificate"},
      {dir.path(), PemKind::Certificates, "a folder, not a file"},
      {"/dev/zero", PemKind::Certificates, "not a regular file"},
      {fifo, PemKind::Certificates, "not a regular file"},
      {dir.path() + "/missing.pem", PemKind::Certificates, "No such file"},
  };
  for (const Case &c : cases) {
    const std::string problem = dhtread::tls_file_problem("--mqtt-ca", c.path, c.kind);
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "") << c.path;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
      EXPECT_EQ(problem.rfind("--mqtt-ca " + c.path + ": ", 0), 0u) << problem;
    }
  }
  // Larger than any CA bundle.
  const std::string huge = dir.path() + "/huge.pem";
  ASSERT_EQ(truncate(dir.file("huge.pem", "", 0644).c_str(),
                     static_cast<off_t>(dhtread::TLS_FILE_SIZE_MAX + 1)),
            0);
  EXPECT_NE(dhtread::tls_file_problem("--mqtt-ca", huge, PemKind::Certificates).find("larger"),
            std::string::npos);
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

  // Full: "2" is in the connection's hands and may yet arrive, so the
  // oldest of the others ("3") gives way; "2"'s acknowledgement still counts.
  EXPECT_FALSE(queue.push(reading("4")));
  EXPECT_EQ(queue.in_flight(), 1u);
  EXPECT_TRUE(queue.push(reading("5")));
  EXPECT_EQ(queue.size(), 3u);
  ASSERT_NE(queue.next_unsent(), nullptr);
  EXPECT_EQ(queue.next_unsent()->payload, "4");
  queue.acknowledge(21);
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.in_flight(), 0u);
  std::string order;
  while (const dhtread::MqttMessage *next = queue.next_unsent()) {
    order += next->payload;
    queue.mark_sent(static_cast<int>(order.size()));
  }
  EXPECT_EQ(order, "45");

  // Every reading held is in the connection's hands: the new one is the
  // one dropped, and the queue stays within its bound.
  EXPECT_FALSE(queue.push(reading("6")));
  queue.mark_sent(3);
  EXPECT_EQ(queue.in_flight(), 3u);
  EXPECT_TRUE(queue.push(reading("7")));
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.next_unsent(), nullptr);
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
  const dhtread::ParseResult more =
      parse({"--every", "60", "--mqtt", "mqtts://broker", "--mqtt-cert", "/etc/c.pem", "--mqtt-key",
             "/etc/c.key", "--mqtt-instance", "green-house_2", "--mqtt-discovery-prefix", "ha/test",
             "--mqtt-client-id", "pi in the hall", "--mqtt-object-id", "--mqtt-dry-run"});
  ASSERT_TRUE(more.ok) << more.error;
  EXPECT_EQ(more.options.mqtt.certFile, "/etc/c.pem");
  EXPECT_EQ(more.options.mqtt.keyFile, "/etc/c.key");
  EXPECT_EQ(more.options.mqtt.instance, "green-house_2");
  EXPECT_EQ(more.options.mqtt.discoveryPrefix, "ha/test");
  EXPECT_EQ(more.options.mqtt.clientId, "pi in the hall");
  EXPECT_TRUE(more.options.mqtt.objectId);
  EXPECT_TRUE(more.options.mqtt.dryRun);
  EXPECT_EQ(more.options.mqtt.intervalNs, 60 * dhtread::NS_PER_S);
  // A removal reads nothing: no interval needed.
  const dhtread::ParseResult removal = parse({"--mqtt", "mqtt://broker", "--mqtt-remove"});
  ASSERT_TRUE(removal.ok) << removal.error;
  EXPECT_TRUE(removal.options.mqtt.remove);
  const dhtread::ParseResult plain = parse({"--every", "2", "--mqtt", "mqtt://broker"});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.options.mqtt.prefix, "");  // the run makes it from the machine and instance
  EXPECT_EQ(plain.options.mqtt.instance, "");
  EXPECT_FALSE(plain.options.mqtt.objectId);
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
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-instance", "a/b"},
       "--mqtt-instance must be 1 to 64 letters, digits, '_' or '-', not 'a/b'"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-instance", std::string(65, 'a')},
       "--mqtt-instance must be"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-discovery-prefix", "ha/#"},
       "--mqtt-discovery-prefix must be a topic without the wildcards"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-client-id", ""},
       "--mqtt-client-id must be 1 to 256 characters"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-key", ""}, "--mqtt-key must name a file"},
      {{"--every", "2", "--mqtt-dry-run"}, "the --mqtt- options go with --mqtt URL"},
      {{"--mqtt", "mqtt://b", "--mqtt-dry-run"}, "--mqtt goes with --every"},
      {{"--every", "2", "--mqtt", "mqtt://b", "--mqtt-dry-run", "--mqtt-remove"},
       "--mqtt-dry-run and --mqtt-remove: choose one"},
  };
  for (const Refused &r : refused) {
    const dhtread::ParseResult result = parse(r.words);
    EXPECT_FALSE(result.ok) << r.words[0];
    EXPECT_NE(result.error.find(r.message), std::string::npos) << result.error;
  }
}

}  // namespace
