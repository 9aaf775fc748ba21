// The read on a busy Pi: prints, per board profile and model of a stalled
// reading thread, the share of answers read correctly, refused (-2), timed
// out (-1) and read wrong, for the read's decoding and for the counts alone
// (with the frame checks, and plain). Figures, not a test: the stall test
// asserts what must hold. Run: build/<preset>/tests/read/read_stall_benchmark

#include <stdio.h>

#include "stall_sweep.h"

namespace {

double percent(size_t part, size_t total) {
  return total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(total);
}

void print_share(const dhttest::Outcomes &o) {
  printf(" %5.1f / %5.1f / %5.1f / %zu |", percent(o.correct, o.total()),
         percent(o.refused, o.total()), percent(o.timedOut, o.total()), o.wrong);
}

}  // namespace

int main() {
  const std::vector<dhttest::Recording> recordings = dhttest::all_recordings();
  const std::vector<dhttest::SweepRow> rows =
      dhttest::run_sweep(recordings, dhttest::stall_models());
  printf("%zu recorded transmissions; %% correct / refused / timed out, and wrong readings\n\n",
         recordings.size());
  printf(
      "| board | stalls of the reading thread | answers | this read | counts with the frame "
      "checks | plain decode |\n|---|---|---|---|---|---|\n");
  for (const dhttest::SweepRow &row : rows) {
    printf("| %s | %s%s | %zu |", row.profile.c_str(), row.model.c_str(),
           row.harsh ? " (harsher)" : "", row.read.total());
    print_share(row.read);
    print_share(row.checked);
    print_share(row.plain);
    printf("\n");
  }
  for (const dhttest::SweepRow &row : rows) {
    for (const std::string &c : row.wrongCases) {
      printf("WRONG: %s, %s: %s\n", row.profile.c_str(), row.model.c_str(), c.c_str());
    }
  }
  return 0;
}
