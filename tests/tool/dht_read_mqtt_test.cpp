// dht-read --mqtt against a real broker (Debian's mosquitto, started here on
// a free loopback port): what Home Assistant receives, field by field, the
// last will, logins and TLS, readings held across a broker restart, two
// machines and two instances kept apart, entities that follow the
// configuration, and the dry run. The simulated board drives the readings;
// each test's "machine" is a machine-id file of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mqtt_identity.h"
#include "mqtt_test_broker.h"

namespace {

using mqtttest::Broker;
using mqtttest::BrokerOptions;
using mqtttest::Child;
using mqtttest::Message;
using mqtttest::on_topic;
using mqtttest::Subscriber;
using mqtttest::TempDir;
using nlohmann::json;
using std::chrono::seconds;

// The run gets this prefix through --mqtt-prefix in dht_read(), so the state and availability
// topics below must be built from it. The discovery topics do not carry it: the tests look for
// them under homeassistant/sensor. STATE and AVAILABILITY read PREFIX while they are initialised,
// so they have to stay after it.
const std::string PREFIX = "pi_dht/test";
const std::string STATE = PREFIX + "/gpio4/state";
const std::string AVAILABILITY = PREFIX + "/availability";
// Long enough for any run here to end; only a hung run reaches it.
constexpr seconds RUN_LIMIT{90};

// Two machines' ids, as /etc/machine-id holds them.
const std::string MACHINE_A = "4f1c9a7e2b3d4c5e8f9a0b1c2d3e4f5a\n";
const std::string MACHINE_B = "0a1b2c3d4e5f60718293a4b5c6d7e8f9\n";

std::string host_name() {
  // Zeroed, and gethostname gets one byte less than the size, so the text ends in a zero byte even
  // when a long name is cut off.
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// Home Assistant's form of the host in ids: letters, digits, '_' and '-'.
std::string host_id() {
  std::string id = host_name();
  // For example, "pi.local" becomes "pi_local". The cast is needed because isalnum is undefined
  // for a negative char, which a byte outside ASCII can be. Such a letter turns into one '_' for
  // each of its bytes.
  std::replace_if(
      id.begin(), id.end(),
      [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'); },
      '_');
  return id;
}

// The host in an entity id: lower case, runs of anything but letters and
// digits one '_'.
std::string host_slug() {
  std::string slug;
  for (const char c : host_name()) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (slug.empty() || slug.back() != '_') {
      slug += '_';
    }
  }
  return slug;
}

// The names of a run on this test's machine (its machine-id file is in the
// environment) with `prefix` ("": the default) and `instance`.
dhtread::MqttNames names_of(const std::string &prefix, const std::string &instance = "") {
  dhtread::MqttSettings settings;
  settings.prefix = prefix;
  settings.instance = instance;
  std::string warning;
  return dhtread::mqtt_names(settings, &warning);
}

// "homeassistant/sensor/<node>/": where a run's discovery messages go.
std::string discovery_of(const dhtread::MqttNames &names) {
  return "homeassistant/sensor/" + names.node + "/";
}

// dht-read (or a variant) reading the simulated DHT22 on GPIO 4 every 2 s,
// publishing to the broker; `more` after.
std::vector<std::string> dht_read(const std::string &url, std::vector<std::string> more,
                                  const char *command = DHT_READ_COMMAND) {
  // There is no --count here, so a run goes on until it is killed unless `more` limits it. --json
  // matters to the callers: printed_times() parses the output line by line, and the first test
  // looks for a published payload in it word for word.
  std::vector<std::string> argv = {command,  "--simulate", "--every",       "2",   "--json",
                                   "--mqtt", url,          "--mqtt-prefix", PREFIX};
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

std::string plain_url(const Broker &broker) {
  return "mqtt://127.0.0.1:" + std::to_string(broker.port());
}

size_t count_on(const std::vector<Message> &messages, const std::string &topic) {
  return on_topic(messages, topic).size();
}

// How many lines of `text` hold `part`.
size_t lines_with(const std::string &text, const std::string &part) {
  // Counts lines, not occurrences: a line that holds `part` twice counts once. This is how the
  // tests check that a message was given a single time.
  size_t count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts. For "a\nb" the second search finds nothing, end
    // becomes 3 and start 4, which ends the loop. A text that does end in a newline yields no
    // extra empty line.
    if (end == std::string::npos) {
      end = text.size();
    }
    if (text.substr(start, end - start).find(part) != std::string::npos) {
      ++count;
    }
    start = end + 1;
  }
  return count;
}

// How many readings are on the state topic once `count` have arrived, or
// the wait is up.
size_t states_arriving(Subscriber &subscriber, size_t count) {
  // The result can be below `count`, when the wait ran out, or above it, when more readings came
  // than expected. Callers therefore compare it for equality instead of taking the return as
  // success.
  return count_on(
      subscriber.wait_for(
          [count](const std::vector<Message> &m) { return count_on(m, STATE) >= count; },
          seconds(20)),
      STATE);
}

class DhtReadMqtt : public ::testing::Test {
 protected:
  // This test's machine, for its runs and for the names it expects.
  void SetUp() override {
    setenv(dhtread::MACHINE_ID_FILE_VARIABLE, dir_.file("machine-a", MACHINE_A).c_str(), 1);
  }
  void TearDown() override { unsetenv(dhtread::MACHINE_ID_FILE_VARIABLE); }

  void start_broker(const BrokerOptions &options = {}) {
    // The object stays in broker_ so that a test can stop() and start() the same one. The restart
    // tests depend on that: the run keeps the URL, and with it the port, that it was given at the
    // beginning.
    broker_ = std::make_unique<Broker>(dir_.path(), options);
    ASSERT_TRUE(broker_->start()) << broker_->log();
  }

  // A broker that lets in no one but `username` with `password`.
  void start_broker_with_login(const std::string &username, const std::string &password) {
    BrokerOptions options;
    options.anonymous = false;
    // The file has to exist first, as mosquitto_passwd without -c adds to a password file and does
    // not create one. -b takes the password from the command line, so nothing waits for input.
    options.passwordFile = dir_.file("passwords", "", 0600);
    ASSERT_EQ(
        mqtttest::run_command({"mosquitto_passwd", "-b", options.passwordFile, username, password}),
        0);
    start_broker(options);
  }

  // Declared before broker_ and so destroyed after it: the broker works in this directory and has
  // to be gone before the directory is.
  TempDir dir_;
  std::unique_ptr<Broker> broker_;
};

TEST_F(DhtReadMqtt, StatesAndDiscoveryAsHomeAssistantTakesThem) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  Child run(dht_read(plain_url(*broker_), {"--count", "2"}), dir_.path());
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();

  const std::vector<Message> messages = live.wait_for(
      [](const std::vector<Message> &m) { return count_on(m, AVAILABILITY) >= 2; }, seconds(20));
  // Each reading as the JSON record that dht-read prints, at QoS 1.
  const std::vector<Message> states = on_topic(messages, STATE);
  ASSERT_EQ(states.size(), 2u) << run.err();
  for (const Message &state : states) {
    const json record = json::parse(state.payload);
    EXPECT_FALSE(state.retained);
    EXPECT_EQ(record["type"], 22);
    EXPECT_EQ(record["pin"], 4);
    EXPECT_EQ(record["status"], 0);
    EXPECT_EQ(record["status_name"], "ok");
    EXPECT_DOUBLE_EQ(record["temperature"].get<double>(), 21.5);
    EXPECT_DOUBLE_EQ(record["humidity"].get<double>(), 48.0);
    EXPECT_TRUE(record["time"].is_string());
  }
  EXPECT_NE(run.out().find(states[0].payload), std::string::npos) << run.out();
  // Online while connected, offline at the end.
  const std::vector<Message> availability = on_topic(messages, AVAILABILITY);
  EXPECT_EQ(availability.front().payload, "online");
  EXPECT_EQ(availability.back().payload, "offline");

  // What Home Assistant finds when it subscribes later: the discovery
  // messages and the availability, retained.
  Subscriber later(broker_->port());
  ASSERT_TRUE(later.connect());
  const dhtread::MqttNames names = names_of(PREFIX);
  const std::string node = discovery_of(names);
  const std::vector<Message> retained = later.wait_for(
      [&](const std::vector<Message> &m) {
        return count_on(m, node + "gpio4_temperature/config") == 1 &&
               count_on(m, node + "gpio4_humidity/config") == 1 &&
               count_on(m, node + "gpio4_read_success/config") == 1 &&
               count_on(m, PREFIX + "/gpio4/health") == 1 && count_on(m, AVAILABILITY) == 1;
      },
      seconds(20));
  ASSERT_EQ(on_topic(retained, AVAILABILITY).size(), 1u);
  EXPECT_EQ(on_topic(retained, AVAILABILITY)[0].payload, "offline");
  EXPECT_TRUE(on_topic(retained, AVAILABILITY)[0].retained);

  struct Entity {
    const char *quantity;
    const char *name;
    const char *deviceClass;
    const char *unit;
  };
  for (const Entity &entity : {Entity{"temperature", "Temperature", "temperature", "°C"},
                               Entity{"humidity", "Humidity", "humidity", "%"}}) {
    const std::vector<Message> found =
        on_topic(retained, node + "gpio4_" + entity.quantity + "/config");
    ASSERT_EQ(found.size(), 1u) << entity.quantity;
    EXPECT_TRUE(found[0].retained);
    const json config = json::parse(found[0].payload);
    EXPECT_EQ(config["name"], entity.name);
    EXPECT_EQ(config["device_class"], entity.deviceClass);
    EXPECT_EQ(config["unit_of_measurement"], entity.unit);
    EXPECT_EQ(config["state_class"], "measurement");
    // Ids from the machine (hashed), the instance and the prefix; the host
    // only where people read it, and in the entity id it had before.
    EXPECT_EQ(config["unique_id"], names.node + "_gpio4_" + entity.quantity);
    EXPECT_EQ(std::string(config["unique_id"]).find(host_id()), std::string::npos);
    EXPECT_EQ(config["default_entity_id"], "sensor." + host_slug() + "_gpio4_" + entity.quantity);
    EXPECT_FALSE(config.contains("object_id"));
    EXPECT_EQ(config["expire_after"], 6);
    EXPECT_EQ(config["origin"]["name"], "pi_dht");
    EXPECT_EQ(config["origin"]["sw_version"], DHT_READ_VERSION);
    EXPECT_EQ(config["state_topic"], STATE);
    EXPECT_EQ(config["value_template"], std::string("{{ value_json.") + entity.quantity +
                                            " if value_json.status == 0 else None }}");
    EXPECT_EQ(config["availability_topic"], AVAILABILITY);
    EXPECT_EQ(config["payload_available"], "online");
    EXPECT_EQ(config["payload_not_available"], "offline");
    EXPECT_EQ(config["qos"], 1);
    const json &device = config["device"];
    EXPECT_EQ(device["identifiers"], json::array({names.node + "_gpio4"}));
    EXPECT_EQ(device["name"], host_name() + " DHT22 GPIO 4");
    EXPECT_EQ(device["model"], "DHT22");
    EXPECT_EQ(device["sw_version"], DHT_READ_VERSION);
  }

  // The diagnostic entity, and the health it reads: every reading good.
  const std::vector<Message> success = on_topic(retained, node + "gpio4_read_success/config");
  ASSERT_EQ(success.size(), 1u);
  const json diagnostic = json::parse(success[0].payload);
  EXPECT_EQ(diagnostic["entity_category"], "diagnostic");
  EXPECT_EQ(diagnostic["state_topic"], PREFIX + "/gpio4/health");
  EXPECT_EQ(diagnostic["json_attributes_topic"], PREFIX + "/gpio4/health");
  EXPECT_EQ(diagnostic["value_template"], "{{ value_json.success_percent }}");
  EXPECT_EQ(diagnostic["unit_of_measurement"], "%");
  const json health = json::parse(on_topic(retained, PREFIX + "/gpio4/health")[0].payload);
  EXPECT_EQ(health["readings"], 2);
  EXPECT_EQ(health["successful"], 2);
  EXPECT_DOUBLE_EQ(health["success_percent"].get<double>(), 100.0);
  EXPECT_EQ(health["last_error"], nullptr);
  EXPECT_EQ(health["last_success_time"], json::parse(states[1].payload)["time"]);
}

TEST_F(DhtReadMqtt, SeveralSensorsEachWithItsOwnTopicsAndEntities) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  Child run(
      dht_read(plain_url(*broker_), {"--sensor", "22:4", "--sensor", "11:17", "--count", "2"}),
      dir_.path());
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();
  const std::string gpio17 = PREFIX + "/gpio17/state";
  const std::vector<Message> messages = live.wait_for(
      [&](const std::vector<Message> &m) {
        return count_on(m, STATE) >= 2 && count_on(m, gpio17) >= 2 &&
               count_on(m, AVAILABILITY) >= 2;
      },
      seconds(20));
  struct Expected {
    const std::string &topic;
    int type;
    int pin;
    const char *model;
  };
  for (const Expected &sensor :
       {Expected{STATE, 22, 4, "DHT22"}, Expected{gpio17, 11, 17, "DHT11"}}) {
    const std::vector<Message> states = on_topic(messages, sensor.topic);
    ASSERT_EQ(states.size(), 2u) << sensor.topic;
    for (const Message &state : states) {
      const json record = json::parse(state.payload);
      EXPECT_EQ(record["type"], sensor.type);
      EXPECT_EQ(record["pin"], sensor.pin);
      EXPECT_EQ(record["status"], 0);
    }
    const dhtread::MqttNames names = names_of(PREFIX);
    const std::string node = discovery_of(names) + "gpio" + std::to_string(sensor.pin) + "_";
    for (const char *quantity : {"temperature", "humidity"}) {
      const std::vector<Message> config = on_topic(messages, node + quantity + "/config");
      ASSERT_EQ(config.size(), 1u) << node << quantity;
      const json entity = json::parse(config[0].payload);
      EXPECT_EQ(entity["state_topic"], sensor.topic);
      EXPECT_EQ(entity["unique_id"],
                names.node + "_gpio" + std::to_string(sensor.pin) + "_" + quantity);
      EXPECT_EQ(entity["device"]["model"], sensor.model);
    }
  }
  // One connection, one availability for the run.
  EXPECT_EQ(on_topic(messages, AVAILABILITY).size(), 2u);
}

TEST_F(DhtReadMqtt, AFailedReadingIsAStateWithItsStatusAndNoValue) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  Child run(dht_read(plain_url(*broker_), {"--count", "1"}, DHT_READ_BAD_CHECKSUM_COMMAND),
            dir_.path());
  ASSERT_EQ(run.wait(RUN_LIMIT), 1) << run.err();
  const std::vector<Message> states =
      on_topic(live.wait_for([](const std::vector<Message> &m) { return count_on(m, STATE) >= 1; },
                             seconds(20)),
               STATE);
  ASSERT_EQ(states.size(), 1u);
  const json record = json::parse(states[0].payload);
  EXPECT_EQ(record["status"], -2);
  EXPECT_EQ(record["status_name"], "checksum");
  EXPECT_FALSE(record.contains("temperature"));
  EXPECT_FALSE(record.contains("humidity"));
  EXPECT_TRUE(record["error"].is_string());
  // The diagnostic entity shows why.
  const std::vector<Message> health = on_topic(
      live.wait_for(
          [](const std::vector<Message> &m) { return count_on(m, PREFIX + "/gpio4/health") >= 1; },
          seconds(20)),
      PREFIX + "/gpio4/health");
  ASSERT_EQ(health.size(), 1u);
  const json figures = json::parse(health[0].payload);
  EXPECT_EQ(figures["readings"], 1);
  EXPECT_EQ(figures["successful"], 0);
  EXPECT_DOUBLE_EQ(figures["success_percent"].get<double>(), 0.0);
  EXPECT_EQ(figures["last_error"], record["error"]);
  EXPECT_EQ(figures["last_error_time"], record["time"]);
  EXPECT_EQ(figures["last_success_time"], nullptr);
}

TEST_F(DhtReadMqtt, TheLastWillMarksAKilledRunOffline) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  // Without --count the run has no end of its own, so it is still connected and reading when it is
  // killed below.
  Child run(dht_read(plain_url(*broker_), {}), dir_.path());
  // A state on the topic proves that the run has connected, and so that the broker holds its last
  // will. Killed any earlier, it might leave no will to send.
  std::vector<Message> messages = live.wait_for(
      [](const std::vector<Message> &m) { return count_on(m, STATE) >= 1; }, seconds(30));
  ASSERT_GE(count_on(messages, STATE), 1u) << run.err();
  ASSERT_EQ(on_topic(messages, AVAILABILITY).back().payload, "online");
  run.kill_now();
  // The count includes the "online" from before the kill, so 2 means that one more has come. The
  // run can no longer send it, so it is the will, published by the broker.
  messages = live.wait_for(
      [](const std::vector<Message> &m) { return count_on(m, AVAILABILITY) >= 2; }, seconds(30));
  const std::vector<Message> availability = on_topic(messages, AVAILABILITY);
  ASSERT_EQ(availability.size(), 2u);
  EXPECT_EQ(availability[1].payload, "offline");

  // The will has to be retained as well. Otherwise a subscriber that comes now would find the old
  // "online" of a run that is gone.
  Subscriber later(broker_->port());
  ASSERT_TRUE(later.connect());
  const std::vector<Message> retained = on_topic(
      later.wait_for([](const std::vector<Message> &m) { return count_on(m, AVAILABILITY) >= 1; },
                     seconds(20)),
      AVAILABILITY);
  ASSERT_EQ(retained.size(), 1u);
  EXPECT_EQ(retained[0].payload, "offline");
}

TEST_F(DhtReadMqtt, LogsInWithCredentialsFromAFileOnlyItsOwnerMayRead) {
  ASSERT_NO_FATAL_FAILURE(start_broker_with_login("pi", "hunter2 x"));
  Subscriber live(broker_->port(), "pi", "hunter2 x");
  ASSERT_TRUE(live.connect());

  const std::string right = dir_.file("right", "username=pi\npassword=hunter2 x\n", 0600);
  Child good(dht_read(plain_url(*broker_), {"--count", "1", "--mqtt-credentials", right}),
             dir_.path());
  EXPECT_EQ(good.wait(RUN_LIMIT), 0) << good.err();
  EXPECT_EQ(states_arriving(live, 1), 1u);

  // A file its group may read, or none there: refused before any reading,
  // with the file named, not retried (exit status 7).
  const std::string open = dir_.file("open", "username=pi\npassword=hunter2 x\n", 0640);
  const std::string missing = dir_.path() + "/missing";
  for (const std::pair<std::string, std::string> &file :
       {std::make_pair(open, open + ": refused, its group may read it"),
        std::make_pair(missing, missing + ": No such file")}) {
    Child refused(dht_read(plain_url(*broker_), {"--count", "1", "--mqtt-credentials", file.first}),
                  dir_.path());
    EXPECT_EQ(refused.wait(RUN_LIMIT), 7);
    EXPECT_NE(refused.err().find(file.second), std::string::npos) << refused.err();
    EXPECT_EQ(refused.out(), "");
  }

  // A wrong password: the broker refuses; the run says so once and ends at
  // once with its own exit status (6), trying no more, the rest of its
  // readings untaken.
  const std::string wrong = dir_.file("wrong", "username=pi\npassword=guess\n", 0600);
  Child denied(dht_read(plain_url(*broker_), {"--count", "20", "--mqtt-credentials", wrong}),
               dir_.path());
  EXPECT_EQ(denied.wait(RUN_LIMIT), 6) << denied.err();
  EXPECT_EQ(lines_with(denied.err(), "not authorised"), 1u) << denied.err();
  EXPECT_EQ(denied.err().find("reconnecting"), std::string::npos) << denied.err();
  EXPECT_NE(denied.err().find("stopped: the MQTT broker refused the run"), std::string::npos)
      << denied.err();
  EXPECT_LT(lines_with(denied.out(), "\"time\""), 20u) << denied.out();
  EXPECT_EQ(denied.err().find("guess"), std::string::npos) << denied.err();
  EXPECT_EQ(count_on(live.messages(), STATE), 1u);
}

std::string file_text(const std::string &path) {
  // A file that cannot be opened gives an empty text and no error here. The searches in the result
  // then fail, which is how a wrong path shows up.
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// What a README line that ends in "| sudo ... <target>" writes: its shell
// command before the pipe, run here.
std::string readme_recipe_output(const std::string &target) {
  std::ifstream readme(DHT_README);
  std::string line;
  while (std::getline(readme, line)) {
    const size_t pipe = line.find(" | sudo ");
    // The length check comes before the comparison because the sizes are unsigned: with a line
    // shorter than the target the subtraction would wrap round and compare() would throw.
    if (pipe != std::string::npos && line.size() >= target.size() &&
        line.compare(line.size() - target.size(), target.size(), target) == 0) {
      const TempDir scratch;
      const std::string out = scratch.path() + "/out";
      // Cutting the line at the pipe leaves out the sudo part, so nothing is written under /etc.
      // The redirection is added to the end of the text and so catches the output of the last
      // command in it. A command that fails gives an empty result, like a target that no line ends
      // in.
      if (mqtttest::run_command({"sh", "-c", line.substr(0, pipe) + " > " + out}) != 0) {
        return "";
      }
      return file_text(out);
    }
  }
  return "";
}

// The service's way, as the README sets it up: its configuration file, and
// its login as systemd hands it over (a credential in
// $CREDENTIALS_DIRECTORY; without the file, the comment that the unit sets
// instead). The broker, prefix and pace are this test's.
TEST_F(DhtReadMqtt, TheReadmesServiceConfigurationAndItsSystemdCredential) {
  const std::string config = readme_recipe_output("/etc/pi-dht/home.conf");
  const std::string login = readme_recipe_output("/etc/pi-dht/home.credentials");
  ASSERT_NE(config.find("mqtt = "), std::string::npos) << config;
  ASSERT_NE(login.find("username=pi\n"), std::string::npos) << login;
  // The files are where the service of the README's instance takes them.
  const std::string unit = file_text(DHT_SERVICE_UNIT);
  EXPECT_NE(unit.find("\nExecStart=/usr/bin/dht-read --config /etc/pi-dht/%i.conf\n"),
            std::string::npos);
  EXPECT_NE(unit.find("\nLoadCredential=mqtt-credentials:/etc/pi-dht/%i.credentials\n"),
            std::string::npos);
  EXPECT_NE(file_text(DHT_README).find("\nsudo systemctl enable --now pi-dht@home\n"),
            std::string::npos);

  ASSERT_NO_FATAL_FAILURE(start_broker_with_login("pi", "SECRET"));
  Subscriber live(broker_->port(), "pi", "SECRET");
  ASSERT_TRUE(live.connect());

  const std::string configFile = dir_.file("home.conf", config);
  ASSERT_EQ(mqtttest::run_command({"mkdir", "-m", "700", dir_.path() + "/credentials",
                                   dir_.path() + "/no-credentials"}),
            0);
  dir_.file("credentials/mqtt-credentials", login, 0400);
  dir_.file("no-credentials/mqtt-credentials", "# no login", 0400);
  const std::vector<std::string> command = {DHT_READ_COMMAND,
                                            "--config",
                                            configFile,
                                            "--mqtt",
                                            plain_url(*broker_),
                                            "--mqtt-prefix",
                                            PREFIX,
                                            "--every",
                                            "2",
                                            "--count",
                                            "1",
                                            "--simulate"};

  Child service(command, dir_.path(), {"CREDENTIALS_DIRECTORY=" + dir_.path() + "/credentials"});
  EXPECT_EQ(service.wait(RUN_LIMIT), 0) << service.err();
  EXPECT_EQ(states_arriving(live, 1), 1u);

  Child anonymous(command, dir_.path(),
                  {"CREDENTIALS_DIRECTORY=" + dir_.path() + "/no-credentials"});
  EXPECT_EQ(anonymous.wait(RUN_LIMIT), 6) << anonymous.err();
  EXPECT_EQ(lines_with(anonymous.err(), "not authorised"), 1u) << anonymous.err();

  // A credential that is no login: the message names the file the user
  // wrote (the service says which), not systemd's copy.
  ASSERT_EQ(mqtttest::run_command({"mkdir", "-m", "700", dir_.path() + "/bad-credentials"}), 0);
  dir_.file("bad-credentials/mqtt-credentials", "user=pi\n", 0400);
  Child bad(command, dir_.path(),
            {"CREDENTIALS_DIRECTORY=" + dir_.path() + "/bad-credentials",
             "DHT_READ_CREDENTIALS_FROM=/etc/pi-dht/home.credentials"});
  EXPECT_EQ(bad.wait(RUN_LIMIT), 7) << bad.err();
  EXPECT_NE(bad.err().find("/etc/pi-dht/home.credentials: line 1 is neither"), std::string::npos)
      << bad.err();
  EXPECT_EQ(bad.err().find("bad-credentials"), std::string::npos) << bad.err();

  // The example that the package installs is a configuration as it stands.
  Child example({DHT_READ_COMMAND, "--config", DHT_SERVICE_EXAMPLE_CONFIG, "--every", "2",
                 "--count", "1", "--simulate"},
                dir_.path());
  EXPECT_EQ(example.wait(RUN_LIMIT), 0) << example.err();
  EXPECT_EQ(lines_with(example.out(), "temperature 21.5"), 1u) << example.out();
}

TEST_F(DhtReadMqtt, TlsWithACertificateAuthorityOfItsOwn) {
  // A certificate authority and the broker's certificate for 127.0.0.1.
  const std::string d = dir_.path();
  for (const std::string name : {"ca", "other-ca"}) {
    ASSERT_EQ(mqtttest::run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                     "-days", "2", "-subj", "/CN=" + name, "-keyout",
                                     d + "/" + name + ".key", "-out", d + "/" + name + ".pem"}),
              0);
  }
  const std::string extensions =
      dir_.file("san.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  ASSERT_EQ(mqtttest::run_command({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj",
                                   "/CN=127.0.0.1", "-keyout", d + "/server.key", "-out",
                                   d + "/server.csr"}),
            0);
  ASSERT_EQ(
      mqtttest::run_command({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA",
                             d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial", "-days",
                             "2", "-extfile", extensions, "-out", d + "/server.pem"}),
      0);
  BrokerOptions options;
  options.certFile = d + "/server.pem";
  options.keyFile = d + "/server.key";
  start_broker(options);
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker_->tls_port());

  Child good(dht_read(url, {"--count", "1", "--mqtt-ca", d + "/ca.pem"}), d);
  EXPECT_EQ(good.wait(RUN_LIMIT), 0) << good.err();
  EXPECT_EQ(states_arriving(live, 1), 1u);

  // Signed by another authority: not the broker it means, nothing sent, and
  // the run ends as refused (6), not retried.
  Child impostor(dht_read(url, {"--count", "5", "--mqtt-ca", d + "/other-ca.pem"}), d);
  EXPECT_EQ(impostor.wait(RUN_LIMIT), 6) << impostor.err();
  EXPECT_EQ(lines_with(impostor.err(), "certificate verify failed"), 1u) << impostor.err();
  EXPECT_EQ(impostor.err().find("reconnecting"), std::string::npos) << impostor.err();
  EXPECT_EQ(count_on(live.messages(), STATE), 1u);

  // A CA file goes with TLS only.
  Child plain(dht_read(plain_url(*broker_), {"--count", "1", "--mqtt-ca", d + "/ca.pem"}), d);
  EXPECT_EQ(plain.wait(RUN_LIMIT), 2);
  EXPECT_NE(plain.err().find("--mqtt-ca goes with an mqtts:// URL"), std::string::npos)
      << plain.err();

  // What cannot be a CA file is refused at the start (7), never tried.
  const std::string fifo = d + "/fifo";
  ASSERT_EQ(mqtttest::run_command({"mkfifo", fifo}), 0);
  struct Unusable {
    std::string path;
    const char *problem;
  };
  for (const Unusable &file :
       {Unusable{d + "/ca.key", "holds no certificate"}, Unusable{d, "a folder, not a file"},
        Unusable{"/dev/zero", "not a regular file"}, Unusable{fifo, "not a regular file"},
        Unusable{d + "/none.pem", "No such file"}}) {
    Child refused(dht_read(url, {"--count", "1", "--mqtt-ca", file.path}), d);
    EXPECT_EQ(refused.wait(RUN_LIMIT), 7) << file.path << ": " << refused.err();
    EXPECT_NE(refused.err().find("--mqtt-ca " + file.path + ": " + file.problem), std::string::npos)
        << refused.err();
    EXPECT_EQ(refused.out(), "") << file.path;
  }
}

TEST_F(DhtReadMqtt, TlsWithAClientCertificate) {
  // A broker that lets in only clients with a certificate of its CA.
  const std::string d = dir_.path();
  const auto make = [&d](const std::vector<std::string> &argv) {
    return mqtttest::run_command(argv) == 0;
  };
  ASSERT_TRUE(make({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=ca", "-keyout", d + "/ca.key", "-out", d + "/ca.pem"}));
  const std::string extensions = dir_.file("san.cnf", "subjectAltName=IP:127.0.0.1\n");
  for (const std::string name : {"server", "client"}) {
    ASSERT_TRUE(make({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                      "-keyout", d + "/" + name + ".key", "-out", d + "/" + name + ".csr"}));
    ASSERT_TRUE(make({"openssl", "x509", "-req", "-in", d + "/" + name + ".csr", "-CA",
                      d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial", "-days", "2",
                      "-extfile", extensions, "-out", d + "/" + name + ".pem"}));
  }
  BrokerOptions options;
  options.certFile = d + "/server.pem";
  options.keyFile = d + "/server.key";
  options.clientCaFile = d + "/ca.pem";
  start_broker(options);
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker_->tls_port());
  Child good(dht_read(url, {"--count", "1", "--mqtt-ca", d + "/ca.pem", "--mqtt-cert",
                            d + "/client.pem", "--mqtt-key", d + "/client.key"}),
             d);
  EXPECT_EQ(good.wait(RUN_LIMIT), 0) << good.err();
  EXPECT_EQ(states_arriving(live, 1), 1u);

  // The two go together, and the key file must hold a key.
  Child half(
      dht_read(url, {"--count", "1", "--mqtt-ca", d + "/ca.pem", "--mqtt-cert", d + "/client.pem"}),
      d);
  EXPECT_EQ(half.wait(RUN_LIMIT), 2);
  EXPECT_NE(half.err().find("--mqtt-cert and --mqtt-key go together"), std::string::npos)
      << half.err();
  Child swapped(dht_read(url, {"--count", "1", "--mqtt-ca", d + "/ca.pem", "--mqtt-cert",
                               d + "/client.pem", "--mqtt-key", d + "/client.pem"}),
                d);
  EXPECT_EQ(swapped.wait(RUN_LIMIT), 7);
  EXPECT_NE(swapped.err().find("--mqtt-key " + d + "/client.pem: holds no private key"),
            std::string::npos)
      << swapped.err();
}

// The reading times of `messages` on the state topic, in their order.
std::vector<std::string> reading_times(const std::vector<Message> &messages) {
  // The time serves as the identity of a reading: the tests below compare these lists with
  // printed_times() to see which readings arrived and in what order.
  std::vector<std::string> times;
  for (const Message &state : on_topic(messages, STATE)) {
    times.push_back(json::parse(state.payload)["time"]);
  }
  return times;
}

// The reading times that dht-read printed, one JSON line each.
std::vector<std::string> printed_times(const std::string &out) {
  std::vector<std::string> times;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    // When the last line has no newline, end is npos and substr stops at the end of the text. An
    // empty line would make the parser throw, so `out` must be the output of a --json run.
    times.push_back(json::parse(out.substr(start, end - start))["time"]);
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return times;
}

TEST_F(DhtReadMqtt, ABrokerRestartLosesNoReading) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  // Eight readings 2 s apart span about 14 s, which leaves some before the stop, some during the 6
  // s without a broker and some after its return.
  Child run(dht_read(plain_url(*broker_), {"--count", "8"}), dir_.path());
  ASSERT_GE(
      count_on(live.wait_for([](const std::vector<Message> &m) { return count_on(m, STATE) >= 2; },
                             seconds(30)),
               STATE),
      2u);
  broker_->stop();
  // Three readings or so while it is away.
  std::this_thread::sleep_for(seconds(6));
  ASSERT_TRUE(broker_->start()) << broker_->log();
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();

  const std::vector<std::string> printed = printed_times(run.out());
  ASSERT_EQ(printed.size(), 8u);
  const std::vector<std::string> delivered = reading_times(live.wait_for(
      [](const std::vector<Message> &m) {
        const std::vector<std::string> times = reading_times(m);
        // Counts distinct times, because a repeated message would end the wait too early: seven
        // readings with one of them sent twice are eight messages.
        return std::set<std::string>(times.begin(), times.end()).size() >= 8;
      },
      seconds(30)));
  // Every reading arrived, in order; QoS 1 allows one a second time only if
  // it was on its way when the broker went.
  std::vector<std::string> distinct = delivered;
  // unique() removes neighbours only, and that is intended: 1 2 2 3 becomes 1 2 3 and passes,
  // while 1 2 3 2 stays as it is and fails as out of order.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct, printed);
  EXPECT_LE(delivered.size(), printed.size() + 1);
  EXPECT_EQ(lines_with(run.err(), "the connection was lost"), 1u) << run.err();
  EXPECT_EQ(lines_with(run.err(), "connected again"), 1u) << run.err();
  EXPECT_EQ(run.err().find("not delivered"), std::string::npos) << run.err();
}

TEST_F(DhtReadMqtt, AFullQueueDropsTheOldestAndSaysHowMany) {
  // The subscriber's session is on the broker before the run; the broker is
  // then away for all of the readings.
  start_broker();
  {
    // The fixed client ID names the session. The subscriber at the end comes back under the same
    // ID and receives what was published while it was away, which it needs, as the run has ended
    // by then.
    Subscriber live(broker_->port(), "", "", "home-assistant");
    ASSERT_TRUE(live.connect());
    live.disconnect();
  }
  broker_->stop();
  Child run(dht_read(plain_url(*broker_), {"--count", "5", "--mqtt-queue", "2"}), dir_.path());
  // Five readings, 2 s apart; the broker returns while the run waits to
  // deliver what it holds.
  const auto fifth = std::chrono::steady_clock::now() + seconds(30);
  // The broker must not return before the fifth reading, or queued readings would go out and fewer
  // would be dropped. `fifth` is the time limit for that, far above the 8 s or so that the
  // readings take. If it passes, the count of printed readings below fails.
  while (lines_with(run.out(), "\"time\"") < 5 && std::chrono::steady_clock::now() < fifth) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(broker_->start()) << broker_->log();
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();
  Subscriber live(broker_->port(), "", "", "home-assistant");
  ASSERT_TRUE(live.connect());
  const std::vector<std::string> delivered = reading_times(live.wait_for(
      [](const std::vector<Message> &m) { return count_on(m, STATE) >= 2; }, seconds(20)));
  const std::vector<std::string> printed = printed_times(run.out());
  ASSERT_EQ(printed.size(), 5u);
  // With room for two, readings 3, 4 and 5 push out 1, 2 and 3, so the last two printed are the
  // ones delivered. This also explains the 3 in the messages below. The size check above has to
  // come first, since end() - 2 needs two elements.
  EXPECT_EQ(delivered, std::vector<std::string>(printed.end() - 2, printed.end()));
  // One line for the whole time without a broker, and likewise one notice when dropping begins.
  // The number of dropped readings is reported separately.
  EXPECT_EQ(lines_with(run.err(), "cannot connect"), 1u) << run.err();
  EXPECT_EQ(lines_with(run.err(), "dropping the oldest"), 1u) << run.err();
  EXPECT_NE(run.err().find("3 of the oldest dropped"), std::string::npos) << run.err();
  EXPECT_NE(run.err().find("3 readings dropped in all"), std::string::npos) << run.err();
}

// The retained messages a subscriber that comes now finds under `start`,
// once `settled` holds (or the wait is up), by topic.
std::map<std::string, std::string> retained_under(int port, const std::string &start,
                                                  const std::function<bool(size_t)> &settled) {
  Subscriber later(port);
  EXPECT_TRUE(later.connect());
  const auto under = [&start](const std::vector<Message> &messages) {
    std::map<std::string, std::string> found;
    for (const Message &message : messages) {
      if (message.retained && message.topic.compare(0, start.size(), start) == 0) {
        found[message.topic] = message.payload;
      }
    }
    return found;
  };
  return under(later.wait_for(
      [&](const std::vector<Message> &m) { return settled(under(m).size()); }, seconds(5)));
}

TEST_F(DhtReadMqtt, TwoMachinesWithOneHostNameAndTwoInstancesStayApart) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  const std::string machineB = dir_.file("machine-b", MACHINE_B);
  const std::string home = dir_.file("home.conf", "sensor = 22:4\n");
  const std::string garden = dir_.file("garden.conf", "sensor = 22:4\n");
  // Default prefixes: each run's own, from its machine and instance.
  struct Run {
    const char *name;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
  };
  const auto runOf = [this](const std::string &config, const char *temperature) {
    return std::vector<std::string>{DHT_READ_COMMAND, "--config",  config,    "--simulate",
                                    "--temperature",  temperature, "--every", "2",
                                    "--count",        "2",         "--mqtt",  plain_url(*broker_)};
  };
  const Run runs[] = {
      {"machine A, home", runOf(home, "20"), {}},
      {"machine B, home", runOf(home, "30"), {"DHT_READ_MACHINE_ID_FILE=" + machineB}},
      {"machine A, garden", runOf(garden, "25"), {}},
  };
  std::vector<std::unique_ptr<Child>> children;
  for (const Run &run : runs) {
    children.push_back(std::make_unique<Child>(run.argv, dir_.path(), run.environment));
  }
  for (size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i]->wait(RUN_LIMIT), 0) << runs[i].name << children[i]->err();
  }
  // Each run's names, from what it published: its availability topic.
  const std::vector<Message> messages = live.messages();
  std::set<std::string> availabilities;
  std::set<std::string> configs;
  std::map<std::string, std::set<std::string>> temperaturesByState;
  for (const Message &message : messages) {
    const std::string &topic = message.topic;
    if (topic.size() > 13 && topic.compare(topic.size() - 13, 13, "/availability") == 0) {
      availabilities.insert(topic);
    } else if (topic.find("/gpio4_temperature/config") != std::string::npos &&
               !message.payload.empty()) {
      configs.insert(json::parse(message.payload)["unique_id"]);
    } else if (topic.size() > 6 && topic.compare(topic.size() - 6, 6, "/state") == 0) {
      temperaturesByState[topic].insert(
          std::to_string(json::parse(message.payload)["temperature"].get<double>()));
    }
  }
  EXPECT_EQ(availabilities.size(), 3u);
  EXPECT_EQ(configs.size(), 3u);
  // Each state topic carries one run's readings only.
  ASSERT_EQ(temperaturesByState.size(), 3u);
  for (const auto &state : temperaturesByState) {
    EXPECT_EQ(state.second.size(), 1u) << state.first;
  }
  const dhtread::MqttNames a = names_of("", "home");
  EXPECT_EQ(availabilities.count(a.prefix + "/availability"), 1u);
  EXPECT_EQ(availabilities.count(names_of("", "garden").prefix + "/availability"), 1u);
  setenv(dhtread::MACHINE_ID_FILE_VARIABLE, machineB.c_str(), 1);
  EXPECT_EQ(availabilities.count(names_of("", "home").prefix + "/availability"), 1u);
}

TEST_F(DhtReadMqtt, EntitiesFollowTheConfigurationAndCanAllBeRemoved) {
  start_broker();
  const std::string config = dir_.file("home.conf", "sensor = 22:4\nsensor = 11:17\n");
  const dhtread::MqttNames names = names_of("", "home");
  const std::string node = discovery_of(names);
  const auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> argv = {DHT_READ_COMMAND, "--config", config,
                                     "--simulate",     "--mqtt",   plain_url(*broker_)};
    argv.insert(argv.end(), more.begin(), more.end());
    Child child(argv, dir_.path());
    EXPECT_EQ(child.wait(RUN_LIMIT), 0) << child.err();
    return child.err();
  };
  run({"--every", "2", "--count", "1"});
  std::map<std::string, std::string> retained =
      retained_under(broker_->port(), node, [](size_t found) { return found >= 6; });
  EXPECT_EQ(retained.size(), 6u);  // three entities of each sensor

  // The sensor on GPIO 17 is taken out of the configuration: at the next
  // start its entities are gone, the other's stay.
  dir_.file("home.conf", "sensor = 22:4\n");
  run({"--every", "2", "--count", "1"});
  retained = retained_under(broker_->port(), node, [](size_t found) { return found == 3; });
  EXPECT_EQ(retained.size(), 3u);
  for (const char *key : {"temperature", "humidity", "read_success"}) {
    EXPECT_EQ(retained.count(node + "gpio4_" + key + "/config"), 1u) << key;
    EXPECT_EQ(retained.count(node + "gpio17_" + key + "/config"), 0u) << key;
  }

  // --mqtt-remove: nothing of this instance is left, its availability and
  // health neither.
  const std::string said = run({"--mqtt-remove"});
  EXPECT_NE(said.find("removed"), std::string::npos) << said;
  EXPECT_TRUE(
      retained_under(broker_->port(), node, [](size_t found) { return found == 0; }).empty());
  EXPECT_TRUE(retained_under(broker_->port(), names.prefix + "/", [](size_t found) {
                return found == 0;
              }).empty());
}

TEST_F(DhtReadMqtt, AnUpgradeHandsTheOldEntitiesIdsToTheirSuccessors) {
  // What dht-read 1.0 left on the broker: its discovery under the host
  // name, which Home Assistant made sensor.<host>_gpio4_temperature of.
  start_broker();
  Subscriber old(broker_->port());
  ASSERT_TRUE(old.connect());
  const std::string legacy = "homeassistant/sensor/pi_dht_" + host_id() + "/";
  for (const char *key : {"temperature", "humidity"}) {
    const std::string entity = host_id() + "_gpio4_" + key;
    ASSERT_TRUE(old.publish(legacy + "gpio4_" + key + "/config",
                            "{\"unique_id\":\"pi_dht_" + entity + "\",\"object_id\":\"" + entity +
                                "\",\"state_topic\":\"pi_dht/" + host_name() + "/gpio4/state\"}",
                            true));
  }
  ASSERT_EQ(retained_under(broker_->port(), legacy, [](size_t found) { return found == 2; }).size(),
            2u);
  Child run(dht_read(plain_url(*broker_), {"--count", "1"}), dir_.path());
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();
  // The old entities are removed, and the new ones ask for their entity ids.
  EXPECT_TRUE(
      retained_under(broker_->port(), legacy, [](size_t found) { return found == 0; }).empty());
  const std::map<std::string, std::string> now = retained_under(
      broker_->port(), discovery_of(names_of(PREFIX)), [](size_t found) { return found == 3; });
  for (const char *key : {"temperature", "humidity"}) {
    const auto config = now.find(discovery_of(names_of(PREFIX)) + "gpio4_" + key + "/config");
    ASSERT_NE(config, now.end()) << key;
    EXPECT_EQ(json::parse(config->second)["default_entity_id"],
              "sensor." + host_slug() + "_gpio4_" + key);
  }
}

TEST_F(DhtReadMqtt, DiscoveryAgainWhenHomeAssistantSaysItIsOnline) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  const std::string config = discovery_of(names_of(PREFIX)) + "gpio4_temperature/config";
  Child run(dht_read(plain_url(*broker_), {"--count", "6"}), dir_.path());
  ASSERT_EQ(count_on(live.wait_for(
                         [&](const std::vector<Message> &m) {
                           return count_on(m, config) >= 1 && count_on(m, STATE) >= 1;
                         },
                         seconds(30)),
                     config),
            1u)
      << run.err();
  // Home Assistant's birth message (not retained), and something else on
  // its status topic that is no birth.
  ASSERT_TRUE(live.publish("homeassistant/status", "offline", false));
  ASSERT_TRUE(live.publish("homeassistant/status", "online", false));
  const std::vector<Message> messages = live.wait_for(
      [&](const std::vector<Message> &m) { return count_on(m, config) >= 2; }, seconds(20));
  EXPECT_EQ(count_on(messages, config), 2u);
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();
  // One connection all along: the status topic is no intruder.
  EXPECT_EQ(run.err().find("reconnecting"), std::string::npos) << run.err();
  EXPECT_EQ(count_on(live.messages(), config), 2u);
}

TEST_F(DhtReadMqtt, TheDryRunPrintsWhatARunPublishes) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  // No broker for the dry run: a port where none listens.
  Child dry(
      dht_read("mqtt://127.0.0.1:1", {"--sensor", "22:4", "--sensor", "11:17", "--mqtt-dry-run"}),
      dir_.path());
  ASSERT_EQ(dry.wait(RUN_LIMIT), 0) << dry.err();
  Child run(
      dht_read(plain_url(*broker_), {"--sensor", "22:4", "--sensor", "11:17", "--count", "1"}),
      dir_.path());
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();
  const std::vector<Message> published = live.wait_for(
      [](const std::vector<Message> &m) { return count_on(m, PREFIX + "/gpio17/health") >= 1; },
      seconds(20));

  // Each line "TOPIC PAYLOAD": the connection's messages as the broker got
  // them, in their order, then a state and a health for each sensor.
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream out(dry.out());
  std::string line;
  while (std::getline(out, line)) {
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    lines.emplace_back(line.substr(0, space), line.substr(space + 1));
  }
  std::vector<std::pair<std::string, std::string>> connection;
  for (const Message &message : published) {
    if (message.topic.find("/state") == std::string::npos &&
        message.topic.find("/health") == std::string::npos && message.payload != "offline") {
      connection.emplace_back(message.topic, message.payload);
    }
  }
  ASSERT_EQ(lines.size(), connection.size() + 4);
  EXPECT_TRUE(std::equal(connection.begin(), connection.end(), lines.begin()));
  const std::string tail[] = {STATE, PREFIX + "/gpio4/health", PREFIX + "/gpio17/state",
                              PREFIX + "/gpio17/health"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[connection.size() + i].first, tail[i]);
    EXPECT_TRUE(json::parse(lines[connection.size() + i].second).is_object());
  }
}

// The lines of the README's block after "<!-- recipe NAME -->".
std::vector<std::string> readme_block(const std::string &name) {
  std::ifstream readme(DHT_README);
  std::string line;
  while (std::getline(readme, line) && line != "<!-- recipe " + name + " -->") {
  }
  std::vector<std::string> lines;
  if (std::getline(readme, line) && line.compare(0, 3, "```") == 0) {
    while (std::getline(readme, line) && line.compare(0, 3, "```") != 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST_F(DhtReadMqtt, TheReadmesMessagesAreWhatARunPublishes) {
  const std::vector<std::string> shown = readme_block("mqtt-messages");
  ASSERT_FALSE(shown.empty());
  // The README's machine, its instance and its host; its reading's time.
  const std::string machine = dir_.file("readme-machine", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
  Child dry({DHT_READ_COMMAND, "--simulate", "--sensor", "22:4", "--every", "60", "--mqtt",
             "mqtt://127.0.0.1:1", "--mqtt-instance", "home", "--mqtt-dry-run"},
            dir_.path(), {"DHT_READ_MACHINE_ID_FILE=" + machine});
  ASSERT_EQ(dry.wait(RUN_LIMIT), 0) << dry.err();
  std::string out = std::regex_replace(dry.out(), std::regex("\"20[0-9T:+-]{23}\""),
                                       "\"2027-01-02T12:41:38+00:00\"");
  out = std::regex_replace(out, std::regex("\"name\":\"" + host_name() + " DHT22"),
                           "\"name\":\"raspberrypi DHT22");
  out = std::regex_replace(out, std::regex("\"sensor\\." + host_slug() + "_"),
                           "\"sensor.raspberrypi_");
  std::set<std::string> printed;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    printed.insert(line);
  }
  for (const std::string &message : shown) {
    EXPECT_EQ(printed.count(message), 1u) << message << "\nnot in:\n" << out;
  }
}

}  // namespace
