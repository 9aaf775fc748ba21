// dht-read --mqtt against a real broker (Debian's mosquitto, started here on
// a free loopback port): what Home Assistant receives, field by field, the
// last will, logins and TLS, and readings held across a broker restart.
// The simulated board drives the readings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// GoogleTest builds a new fixture for each test, so no broker, retained message or file carries
// over from one test to the next. The start helpers return void because ASSERT_ macros need that.
// A failed ASSERT_ leaves just the helper, which is why callers can wrap it in
// ASSERT_NO_FATAL_FAILURE to end the test as well.
class DhtReadMqtt : public ::testing::Test {
 protected:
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
  // Connected before the run begins, so that it sees both availability messages. The broker keeps
  // just the last retained message of a topic, so a subscriber that came after the run would find
  // "offline" and no trace of "online".
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  Child run(dht_read(plain_url(*broker_), {"--count", "2"}), dir_.path());
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();

  // The second availability message is the "offline" that ends the run, after the readings. Once
  // it is here, the states and the discovery messages have come too, and the checks below need no
  // waits of their own.
  const std::vector<Message> messages = live.wait_for(
      [](const std::vector<Message> &m) { return count_on(m, AVAILABILITY) >= 2; }, seconds(20));
  // Each reading as the JSON record that dht-read prints, at QoS 1.
  const std::vector<Message> states = on_topic(messages, STATE);
  // Fatal, because states[0] is used below and would not exist if nothing had arrived.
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
  // The published payload is the printed line itself, time included, not a second rendering of the
  // same reading.
  EXPECT_NE(run.out().find(states[0].payload), std::string::npos) << run.out();
  // Online while connected, offline at the end.
  const std::vector<Message> availability = on_topic(messages, AVAILABILITY);
  EXPECT_EQ(availability.front().payload, "online");
  EXPECT_EQ(availability.back().payload, "offline");

  // What Home Assistant finds when it subscribes later: the discovery
  // messages and the availability, retained.
  Subscriber later(broker_->port());
  ASSERT_TRUE(later.connect());
  // On a host called "pi.local" this is "homeassistant/sensor/pi_dht_pi_local/", and the
  // temperature topic continues with "gpio4_temperature/config".
  const std::string node = "homeassistant/sensor/pi_dht_" + host_id() + "/";
  const std::vector<Message> retained = later.wait_for(
      [&](const std::vector<Message> &m) {
        // If one of the three topics stays empty, the wait runs out and returns what did come. The
        // checks below then tell which one is missing.
        return count_on(m, node + "gpio4_temperature/config") == 1 &&
               count_on(m, node + "gpio4_humidity/config") == 1 && count_on(m, AVAILABILITY) == 1;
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
    EXPECT_EQ(config["unique_id"], "pi_dht_" + host_id() + "_gpio4_" + entity.quantity);
    EXPECT_EQ(config["state_topic"], STATE);
    // For humidity this reads "{{ value_json.humidity if value_json.status == 0 else None }}". A
    // failed reading has a status other than 0 and no humidity field, so the condition keeps the
    // template from asking for a field that is not there.
    EXPECT_EQ(config["value_template"], std::string("{{ value_json.") + entity.quantity +
                                            " if value_json.status == 0 else None }}");
    EXPECT_EQ(config["availability_topic"], AVAILABILITY);
    EXPECT_EQ(config["payload_available"], "online");
    EXPECT_EQ(config["payload_not_available"], "offline");
    EXPECT_EQ(config["qos"], 1);
    const json &device = config["device"];
    // Both entities name the same identifier, which is what makes Home Assistant show them as one
    // device. The identifier uses the cleaned host_id(), while the readable name below keeps the
    // host name as it is.
    EXPECT_EQ(device["identifiers"], json::array({"pi_dht_" + host_id() + "_gpio4"}));
    EXPECT_EQ(device["name"], host_name() + " DHT22 GPIO 4");
    EXPECT_EQ(device["model"], "DHT22");
    // Two string literals joined by the compiler, so DHT_READ_VERSION has to be defined as a
    // quoted string.
    EXPECT_EQ(device["sw_version"], "pi_dht " DHT_READ_VERSION);
  }
}

TEST_F(DhtReadMqtt, SeveralSensorsEachWithItsOwnTopicsAndEntities) {
  start_broker();
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  // A sensor is given as type:pin, so "11:17" is a DHT11 on GPIO 17. --count applies to each
  // sensor: two sensors with a count of 2 make four readings, two on each state topic.
  Child run(
      dht_read(plain_url(*broker_), {"--sensor", "22:4", "--sensor", "11:17", "--count", "2"}),
      dir_.path());
  ASSERT_EQ(run.wait(RUN_LIMIT), 0) << run.err();
  const std::string gpio17 = PREFIX + "/gpio17/state";
  const std::vector<Message> messages = live.wait_for(
      [&](const std::vector<Message> &m) {
        // The three conditions are needed together, since messages on one topic say nothing about
        // how many have come on another.
        return count_on(m, STATE) >= 2 && count_on(m, gpio17) >= 2 &&
               count_on(m, AVAILABILITY) >= 2;
      },
      seconds(20));
  struct Expected {
    // A reference, which holds because STATE and gpio17 both outlive the loop that uses these
    // entries.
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
    // Unlike in the test above, this ends after the pin: "gpio17_" followed by "humidity/config"
    // gives the whole topic.
    const std::string node =
        "homeassistant/sensor/pi_dht_" + host_id() + "/gpio" + std::to_string(sensor.pin) + "_";
    for (const char *quantity : {"temperature", "humidity"}) {
      const std::vector<Message> config = on_topic(messages, node + quantity + "/config");
      // Taken from the live subscriber, so this also checks that a configuration is published once
      // per run and not again with the second reading.
      ASSERT_EQ(config.size(), 1u) << node << quantity;
      const json entity = json::parse(config[0].payload);
      EXPECT_EQ(entity["state_topic"], sensor.topic);
      EXPECT_EQ(entity["unique_id"],
                "pi_dht_" + host_id() + "_gpio" + std::to_string(sensor.pin) + "_" + quantity);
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
  // The exit status tells of the reading, not of the delivery: a failed reading gives 1, while a
  // run whose broker turns it away still ends with 0, as the login test shows.
  ASSERT_EQ(run.wait(RUN_LIMIT), 1) << run.err();
  const std::vector<Message> states =
      on_topic(live.wait_for([](const std::vector<Message> &m) { return count_on(m, STATE) >= 1; },
                             seconds(20)),
               STATE);
  ASSERT_EQ(states.size(), 1u);
  const json record = json::parse(states[0].payload);
  EXPECT_EQ(record["status"], -2);
  EXPECT_EQ(record["status_name"], "checksum");
  // The fields are left out altogether, not sent as null or 0. The status condition in the
  // discovery template relies on the status to tell such a record apart.
  EXPECT_FALSE(record.contains("temperature"));
  EXPECT_FALSE(record.contains("humidity"));
  EXPECT_TRUE(record["error"].is_string());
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
  // The password contains a space on purpose: the credentials file must hand on the whole rest of
  // the line after "password=".
  ASSERT_NO_FATAL_FAILURE(start_broker_with_login("pi", "hunter2 x"));
  Subscriber live(broker_->port(), "pi", "hunter2 x");
  ASSERT_TRUE(live.connect());

  const std::string right = dir_.file("right", "username=pi\npassword=hunter2 x\n", 0600);
  Child good(dht_read(plain_url(*broker_), {"--count", "1", "--mqtt-credentials", right}),
             dir_.path());
  EXPECT_EQ(good.wait(RUN_LIMIT), 0) << good.err();
  EXPECT_EQ(states_arriving(live, 1), 1u);

  // A file its group may read is refused before any reading.
  const std::string open = dir_.file("open", "username=pi\npassword=hunter2 x\n", 0640);
  // Exit status 2 with nothing on the output: the refusal comes before the first reading, unlike
  // the wrong password below, where the readings go on.
  Child refused(dht_read(plain_url(*broker_), {"--count", "1", "--mqtt-credentials", open}),
                dir_.path());
  EXPECT_EQ(refused.wait(RUN_LIMIT), 2);
  EXPECT_NE(refused.err().find("refused, its group may read it"), std::string::npos)
      << refused.err();
  EXPECT_EQ(refused.out(), "");

  // A wrong password: the broker refuses, the run reads on and says so once.
  const std::string wrong = dir_.file("wrong", "username=pi\npassword=guess\n", 0600);
  Child denied(dht_read(plain_url(*broker_), {"--count", "2", "--mqtt-credentials", wrong}),
               dir_.path());
  EXPECT_EQ(denied.wait(RUN_LIMIT), 0) << denied.err();
  // Two readings, yet one line: the refusal is reported once and not again for each reading or
  // attempt. The count of undelivered readings comes in a message of its own.
  EXPECT_EQ(lines_with(denied.err(), "not authorised"), 1u) << denied.err();
  EXPECT_NE(denied.err().find("2 readings not delivered"), std::string::npos) << denied.err();
  // The password must not turn up in the error output, even when it is the cause of the failure.
  EXPECT_EQ(denied.err().find("guess"), std::string::npos) << denied.err();
  // Still the one state from the first run, so neither the refused nor the denied run got a
  // reading through.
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
  // The texts come from the README itself, so a change to its recipes is tested here without a
  // copy to keep up to date.
  const std::string config = readme_recipe_output("/etc/pi-dht/home.conf");
  const std::string login = readme_recipe_output("/etc/pi-dht/home.credentials");
  ASSERT_NE(config.find("mqtt = "), std::string::npos) << config;
  ASSERT_NE(login.find("username=pi\n"), std::string::npos) << login;
  // The files are where the service of the README's instance takes them.
  const std::string unit = file_text(DHT_SERVICE_UNIT);
  // systemd puts the instance name in place of %i: pi-dht@home reads /etc/pi-dht/home.conf and
  // home.credentials, the two targets looked up above. The newlines around the text make it match
  // a whole line of the unit, not a part of one or a commented one.
  EXPECT_NE(unit.find("\nExecStart=/usr/bin/dht-read --config /etc/pi-dht/%i.conf\n"),
            std::string::npos);
  EXPECT_NE(unit.find("\nLoadCredential=mqtt-credentials:/etc/pi-dht/%i.credentials\n"),
            std::string::npos);
  EXPECT_NE(file_text(DHT_README).find("\nsudo systemctl enable --now pi-dht@home\n"),
            std::string::npos);

  // This login has to be the one that the README's credentials recipe writes. If the recipe
  // changes its user or password, this line and the next must follow.
  ASSERT_NO_FATAL_FAILURE(start_broker_with_login("pi", "SECRET"));
  Subscriber live(broker_->port(), "pi", "SECRET");
  ASSERT_TRUE(live.connect());

  const std::string configFile = dir_.file("home.conf", config);
  ASSERT_EQ(mqtttest::run_command({"mkdir", "-m", "700", dir_.path() + "/credentials",
                                   dir_.path() + "/no-credentials"}),
            0);
  // The file is named after the ID in the unit's LoadCredential line, since systemd puts a
  // credential under that name into $CREDENTIALS_DIRECTORY.
  dir_.file("credentials/mqtt-credentials", login, 0400);
  dir_.file("no-credentials/mqtt-credentials", "# no login", 0400);
  // Options on the command line win over the configuration file, which is how the README's
  // configuration reaches this test's broker and prefix. The state topic is still that of GPIO 4,
  // so the sensor that the README sets up has to stay on that pin.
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

  // The same command with another credentials directory. A file with just a comment counts as no
  // login, so the run starts, is turned away by the broker, and still ends with 0.
  Child anonymous(command, dir_.path(),
                  {"CREDENTIALS_DIRECTORY=" + dir_.path() + "/no-credentials"});
  EXPECT_EQ(anonymous.wait(RUN_LIMIT), 0) << anonymous.err();
  EXPECT_EQ(lines_with(anonymous.err(), "not authorised"), 1u) << anonymous.err();

  // The example that the package installs is a configuration as it stands.
  Child example({DHT_READ_COMMAND, "--config", DHT_SERVICE_EXAMPLE_CONFIG, "--every", "2",
                 "--count", "1", "--simulate"},
                dir_.path());
  EXPECT_EQ(example.wait(RUN_LIMIT), 0) << example.err();
  // Without --json the reading is printed as text, hence no quotes or colon in the pattern.
  EXPECT_EQ(lines_with(example.out(), "temperature 21.5"), 1u) << example.out();
}

TEST_F(DhtReadMqtt, TlsWithACertificateAuthorityOfItsOwn) {
  // A certificate authority and the broker's certificate for 127.0.0.1.
  const std::string d = dir_.path();
  // Two authorities made the same way, of which only "ca" signs the broker's certificate. -nodes
  // leaves the keys without a passphrase, so neither openssl nor the broker stops to ask for one.
  for (const std::string name : {"ca", "other-ca"}) {
    ASSERT_EQ(mqtttest::run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                     "-days", "2", "-subj", "/CN=" + name, "-keyout",
                                     d + "/" + name + ".key", "-out", d + "/" + name + ".pem"}),
              0);
  }
  // The URL names the broker by its address, so the certificate has to carry that address as an IP
  // entry. The extension is handed over when signing, because "openssl x509 -req" does not take it
  // from the request by default.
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
  // With a certificate the broker listens on two ports. The subscriber uses the plain one, so what
  // it sees does not depend on the TLS settings under test.
  Subscriber live(broker_->port());
  ASSERT_TRUE(live.connect());
  const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker_->tls_port());

  Child good(dht_read(url, {"--count", "1", "--mqtt-ca", d + "/ca.pem"}), d);
  EXPECT_EQ(good.wait(RUN_LIMIT), 0) << good.err();
  EXPECT_EQ(states_arriving(live, 1), 1u);

  // Signed by another authority: not the broker it means, nothing sent.
  Child impostor(dht_read(url, {"--count", "1", "--mqtt-ca", d + "/other-ca.pem"}), d);
  // The reading itself succeeds, so the exit status is 0. The failed check shows in the error
  // output and in the state count, which stays at the 1 of the good run.
  EXPECT_EQ(impostor.wait(RUN_LIMIT), 0) << impostor.err();
  EXPECT_EQ(lines_with(impostor.err(), "certificate verify failed"), 1u) << impostor.err();
  EXPECT_EQ(count_on(live.messages(), STATE), 1u);

  // A CA file goes with TLS only.
  Child plain(dht_read(plain_url(*broker_), {"--count", "1", "--mqtt-ca", d + "/ca.pem"}), d);
  EXPECT_EQ(plain.wait(RUN_LIMIT), 2);
  EXPECT_NE(plain.err().find("--mqtt-ca goes with an mqtts:// URL"), std::string::npos)
      << plain.err();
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

}  // namespace
