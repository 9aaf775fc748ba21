// dht-read's command line: the input split at NUL bytes into its words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // More words than any command line needs say nothing new.
  constexpr size_t WORDS_MAX = 64;
  std::vector<std::string> words = {"dht-read"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < WORDS_MAX; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  std::vector<char *> argv;
  for (std::string &each : words) {
    argv.push_back(&each[0]);
  }
  argv.push_back(nullptr);
  const dhtread::ParseResult result =
      dhtread::parse_options(static_cast<int>(words.size()), argv.data());
  static_cast<void>(result);
  return 0;
}
