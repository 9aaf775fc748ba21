// The README's table of the read statuses says what the library's words say
// (dht_status_words.h): a row for every status, its code, its name, and a
// meaning that begins with the library's (the README may go on with
// details). The README's path is the program's argument.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dht_status_words.h"

namespace {

std::string g_readme;

// The README's rows of the status table: "| -5 | `DHT_READ_BUSY` | ... |".
std::vector<std::string> status_rows() {
  std::ifstream in(g_readme);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| ", 0) == 0 && line.find(" | `DHT_READ_") != std::string::npos) {
      rows.push_back(line);
    }
  }
  return rows;
}

TEST(StatusWords, TheReadmesTableHasEveryStatusInTheLibrarysWords) {
  const std::vector<std::string> rows = status_rows();
  ASSERT_EQ(rows.size(), DHT_STATUS_COUNT) << g_readme;
  for (size_t i = 0; i < DHT_STATUS_COUNT; ++i) {
    const DhtStatusWords &words = DHT_STATUS_WORDS[i];
    const std::string start =
        "| " + std::to_string(words.status) + " | `" + words.constant + "` | " + words.meaning;
    EXPECT_EQ(rows[i].rfind(start, 0), 0u) << rows[i] << "\nshould begin\n" << start;
  }
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) {
    g_readme = argv[1];
  }
  return RUN_ALL_TESTS();
}
