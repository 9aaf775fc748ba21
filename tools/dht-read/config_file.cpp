/*
 * Puts the options of a file in the place of a leading --config, so that what parses the command
 * line sees one list of words. The file is read whole under a size limit, then cut into lines, and
 * each option line becomes one "--NAME" or "--NAME=VALUE" word between the program's name and the
 * remaining arguments. The first refusal ends the work with a reason, and words appended before it
 * stay in the list, so a caller must not use the list after false.
 */
#include "config_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "small_file.h"

namespace dhtread {
namespace {

// The carriage return is in the set so that a file with CRLF line ends passes: left in place, it
// would be refused as a control character.
std::string trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return "";
  }
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A leading dash is refused because the caller adds the two dashes itself; dashes further in are
// part of a name, as in "save-captures".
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

// A configuration is a few lines of options: these are far beyond any, and
// keep a file that is none (a log, a disk image) from filling the memory.
constexpr size_t CONFIG_SIZE_MAX = size_t{64} * 1024;
// A line holds one option: its name and a value, a path at the longest.
constexpr size_t CONFIG_LINE_MAX = 4096;

bool read_config(const std::string &path, std::vector<std::string> *words, std::string *error) {
  std::string problem;
  std::string text;
  const int fd = open_regular_file(path, &problem);
  if (fd < 0) {
    *error = "--config " + path + ": " + problem;
    return false;
  }
  const bool read = read_at_most(fd, CONFIG_SIZE_MAX, &text, &problem);
  // Closed before the result is looked at, so a failed read releases the descriptor too.
  close(fd);
  if (!read) {
    *error = "--config " + path + ": " + problem;
    return false;
  }
  return parse_config_text(path, text, words, error);
}

}  // namespace

bool parse_config_text(const std::string &path, const std::string &text,
                       std::vector<std::string> *words, std::string *error) {
  int lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    ++lineNumber;
    const std::string where = "--config " + path + " line " + std::to_string(lineNumber) + ": ";
    // Measured before trimming, so spaces around the option count; a line of exactly 4096 bytes
    // passes.
    if (end - start > CONFIG_LINE_MAX) {
      *error = where + "longer than " + size_text(CONFIG_LINE_MAX);
      return false;
    }
    const std::string line = trimmed(text.substr(start, end - start));
    // Moved on before the checks, so that each continue below goes to the next line.
    start = end + 1;
    // Tabs may space the line out, no other control character is allowed.
    std::string spaced = line;
    std::replace(spaced.begin(), spaced.end(), '\t', ' ');
    std::string control = control_character_in(spaced);
    if (!control.empty()) {
      *error = where + "holds " + control;
      return false;
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    // Only the first '=' splits the line, so "name = a=b" has the value "a=b". Without one, equals
    // is npos and the name is the whole line.
    const size_t equals = line.find('=');
    const std::string name = trimmed(line.substr(0, equals));
    if (!option_name(name)) {
      *error = where + "not NAME = VALUE with NAME a long option of dht-read: '" + line + "'";
      return false;
    }
    if (name == "config") {
      *error = where + "a configuration file cannot name another";
      return false;
    }
    if (equals == std::string::npos) {
      words->push_back("--" + name);
      continue;
    }
    const std::string value = trimmed(line.substr(equals + 1));
    // The first check saw the tabs as spaces; a tab inside the value is still there and is refused
    // here.
    control = control_character_in(value);
    if (!control.empty()) {
      *error = where + "the value of " + name + " holds " + control;
      return false;
    }
    words->push_back("--" + name + "=" + value);
  }
  return true;
}

bool expand_config_file(int argc, char *const argv[], std::vector<std::string> *words,
                        std::string *error) {
  words->clear();
  int next = 1;
  if (argc > 0) {
    words->push_back(argv[0]);
  }
  // The ninth character is tested as well, so a longer option such as "--configure" is left alone.
  // A --config further along is passed on like any other word.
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
    // Reached by "--config" as the last word, by "--config=" and by an empty argument alike.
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
