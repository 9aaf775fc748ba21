#include "mqtt_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sha256.h"

namespace dhtread {
namespace {

constexpr size_t MACHINE_ID_DIGITS = 32;  // machine-id(5): 128 bits in hex
// Makes this program's key of the machine differ from any other use of the id.
constexpr const char *MACHINE_KEY_CONTEXT = "pi_dht MQTT identity\n";
// A custom --mqtt-prefix's share of the ids: enough to tell prefixes apart.
constexpr size_t PREFIX_KEY_DIGITS = 6;

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "localhost";
  }
  return name;
}

// The file's first bytes, at most what a machine-id file holds and a little.
bool read_small_file(const std::string &path, std::string *text, std::string *error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  char buffer[MACHINE_ID_DIGITS + 8];
  ssize_t got = 0;
  do {
    got = read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  const int readErrno = errno;
  close(fd);
  if (got < 0) {
    *error = std::strerror(readErrno);
    return false;
  }
  text->assign(buffer, static_cast<size_t>(got));
  return true;
}

}  // namespace

std::string machine_key(const std::string &machineIdText, const std::string &hostname,
                        bool *fromMachineId) {
  std::string id = machineIdText;
  if (!id.empty() && id.back() == '\n') {
    id.pop_back();
  }
  bool valid = id.size() == MACHINE_ID_DIGITS &&
               id.find_first_not_of("0123456789abcdef") == std::string::npos;
  // All zeros: a root that was never booted (an image), not a machine.
  valid = valid && id.find_first_not_of('0') != std::string::npos;
  *fromMachineId = valid;
  const std::string source = valid ? "machine-id " + id : "hostname " + hostname;
  return sha256_hex(MACHINE_KEY_CONTEXT + source).substr(0, MACHINE_KEY_DIGITS);
}

std::string instance_of_config(const std::string &configPath) {
  std::string name = configPath.substr(configPath.find_last_of('/') + 1);
  const std::string suffix = ".conf";
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.resize(name.size() - suffix.size());
  }
  return name.empty() ? DEFAULT_INSTANCE : id_part(name);
}

MqttNames mqtt_names(const MqttSettings &settings, std::string *warning) {
  MqttNames names;
  names.hostname = host_name();
  const char *variable = std::getenv(MACHINE_ID_FILE_VARIABLE);
  const std::string idFile =
      variable != nullptr && variable[0] != '\0' ? variable : MACHINE_ID_FILE;
  std::string text;
  std::string error;
  bool fromMachineId = false;
  if (read_small_file(idFile, &text, &error)) {
    names.machine = machine_key(text, names.hostname, &fromMachineId);
    error = "not a machine id";
  } else {
    names.machine = machine_key("", names.hostname, &fromMachineId);
  }
  if (!fromMachineId) {
    *warning = "MQTT: " + idFile + ": " + error + ": the ids come from the host name '" +
               names.hostname + "', which another machine may share";
  }
  names.instance = settings.instance.empty() ? DEFAULT_INSTANCE : id_part(settings.instance);
  names.node = "pi_dht_" + names.machine + "_" + names.instance;
  if (settings.prefix.empty()) {
    names.prefix = default_topic_prefix(names.machine, names.instance);
  } else {
    // Two runs with one instance name but their own prefixes stay apart.
    names.prefix = settings.prefix;
    names.node += "_" + sha256_hex(settings.prefix).substr(0, PREFIX_KEY_DIGITS);
  }
  names.discoveryPrefix =
      settings.discoveryPrefix.empty() ? HOME_ASSISTANT_PREFIX : settings.discoveryPrefix;
  names.clientId = settings.clientId.empty() ? names.node : settings.clientId;
  names.version = DHT_READ_VERSION;
  names.expireAfterS = expire_after_seconds(settings.intervalNs);
  names.objectId = settings.objectId;
  return names;
}

}  // namespace dhtread
