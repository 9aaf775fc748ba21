#include "config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace dhtread {
namespace {

std::string trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return "";
  }
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool option_name(const std::string &name) {
  if (name.empty() || name.front() == '-') {
    return false;
  }
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  return true;
}

bool read_config(const std::string &path, std::vector<std::string> *words, std::string *error) {
  std::ifstream file(path);
  if (!file) {
    *error = "--config " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  int lineNumber = 0;
  while (std::getline(file, line)) {
    ++lineNumber;
    line = trimmed(line);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const size_t equals = line.find('=');
    const std::string name = trimmed(line.substr(0, equals));
    const std::string where = "--config " + path + " line " + std::to_string(lineNumber) + ": ";
    if (!option_name(name)) {
      *error = where + "not NAME = VALUE with NAME a long option of dht-read: '" + line + "'";
      return false;
    }
    if (name == "config") {
      *error = where + "a configuration file cannot name another";
      return false;
    }
    words->push_back(equals == std::string::npos
                         ? "--" + name
                         : "--" + name + "=" + trimmed(line.substr(equals + 1)));
  }
  if (file.bad()) {
    *error = "--config " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool expand_config_file(int argc, char *const argv[], std::vector<std::string> *words,
                        std::string *error) {
  words->clear();
  int next = 1;
  if (argc > 0) {
    words->push_back(argv[0]);
  }
  if (argc > 1 && std::strncmp(argv[1], "--config", 8) == 0 &&
      (argv[1][8] == '\0' || argv[1][8] == '=')) {
    std::string path;
    if (argv[1][8] == '=') {
      path = argv[1] + 9;
      next = 2;
    } else if (argc > 2) {
      path = argv[2];
      next = 3;
    }
    if (path.empty()) {
      *error = "option needs a value: --config";
      return false;
    }
    if (!read_config(path, words, error)) {
      return false;
    }
  }
  for (int i = next; i < argc; ++i) {
    words->push_back(argv[i]);
  }
  return true;
}

std::string config_file_path(int argc, char *const argv[]) {
  if (argc > 1 && std::strncmp(argv[1], "--config=", 9) == 0) {
    return argv[1] + 9;
  }
  if (argc > 2 && std::strcmp(argv[1], "--config") == 0) {
    return argv[2];
  }
  return "";
}

}  // namespace dhtread
