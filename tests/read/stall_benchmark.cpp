// The read on a busy Pi: the busy-Pi sweep (stall_sweep.h) over every swept
// sensor (swept_sensors.h: the recordings, their transformations, the
// board's models), printed as the tables of ARCHITECTURE.md and the README:
// per model of a stalled reading thread and board profile, the share of
// answers read correctly, refused (-2) and timed out (-1), and the number
// read wrong, for the read's decoding and for the counts alone with the frame
// checks; the plain decode; the goal rows per family of sensors; the
// README's summary; then the wrong readings. Figures, not a test: the stall
// tests assert what must hold.
//
// Run: build/<preset>/tests/read/read_stall_benchmark [--all-wrong] (every
// wrong reading described, not the first 20 of each row) or [--below-goal]
// (each sensor and profile on which a goal row reads under 99 % correctly).

#include <stdio.h>
#include <string.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "stall_sweep.h"

namespace {

constexpr double GOAL_PERCENT = 99.0;

double percent(size_t part, size_t total) {
  return total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(total);
}

// "100", "0", "99.6": a whole share without its decimal.
std::string share(size_t part, size_t total) {
  const double p = percent(part, total);
  char text[16];
  snprintf(text, sizeof text, "%.1f", p);
  std::string s = text;
  return s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0 ? s.substr(0, s.size() - 2) : s;
}

void print_outcomes(const dhttest::Outcomes &o) {
  printf(" %s / %s / %s / %zu |", share(o.correct, o.total()).c_str(),
         share(o.refused, o.total()).c_str(), share(o.timedOut, o.total()).c_str(), o.wrong);
}

// The model's name as the documents write it: microseconds as µs.
std::string doc_name(const std::string &name) {
  std::string text;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool unit = name.compare(i, 3, " us") == 0 &&
                      (i + 3 == name.size() || name[i + 3] == ' ' || name[i + 3] == ',');
    if (unit) {
      text += " µs";
      i += 2;
    } else {
      text += name[i];
    }
  }
  return text;
}

// The outcomes of one model on one profile, over every family of sensors.
struct Totals {
  dhttest::Outcomes read;
  dhttest::Outcomes checked;
  dhttest::Outcomes plain;
  void add(const Totals &other) {
    read.add(other.read);
    checked.add(other.checked);
    plain.add(other.plain);
  }
};

void print_header(const char *first, const std::vector<std::string> &columns) {
  printf("| %s |", first);
  for (const std::string &c : columns) {
    printf(" %s |", c.c_str());
  }
  printf("\n|---|");
  for (size_t c = 0; c < columns.size(); ++c) {
    printf("---|");
  }
  printf("\n");
}

// Each sensor alone through the goal rows: those under GOAL_PERCENT.
int print_below_goal(const std::vector<dhttest::SweptSensor> &sensors,
                     const std::vector<simboard::BoardProfile> &profiles) {
  std::vector<dhttest::StallModel> goals;
  for (const dhttest::StallModel &m : dhttest::stall_models()) {
    if (m.kind == dhttest::StallKind::Goal) {
      goals.push_back(m);
    }
  }
  for (const dhttest::SweptSensor &sensor : sensors) {
    for (const dhttest::SweepRow &row : dhttest::run_sweep({sensor}, goals, profiles)) {
      if (percent(row.read.correct, row.read.total()) < GOAL_PERCENT) {
        printf("%s, %s, %s: %zu of %zu (refused %zu, timed out %zu)\n", sensor.name.c_str(),
               row.profile.c_str(), row.model.c_str(), row.read.correct, row.read.total(),
               row.read.refused, row.read.timedOut);
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  dhttest::SweepDepth depth;
  if (argc > 1 && strcmp(argv[1], "--all-wrong") == 0) {
    depth.wrongCasesKept = static_cast<size_t>(-1);
  }
  const std::vector<dhttest::SweptSensor> sensors = dhttest::every_swept_sensor();
  const std::vector<simboard::BoardProfile> profiles(std::begin(simboard::BOARD_PROFILES),
                                                     std::end(simboard::BOARD_PROFILES));
  if (argc > 1 && strcmp(argv[1], "--below-goal") == 0) {
    return print_below_goal(sensors, profiles);
  }
  std::vector<dhttest::StallModel> models = dhttest::stall_models();
  const size_t placedFrom = models.size();
  const std::vector<dhttest::StallModel> adversarial = dhttest::adversarial_stall_models();
  models.insert(models.end(), adversarial.begin(), adversarial.end());

  // One thread per board profile.
  std::vector<std::vector<dhttest::SweepRow>> perProfile(profiles.size());
  std::vector<std::thread> threads;
  for (size_t b = 0; b < profiles.size(); ++b) {
    threads.emplace_back(
        [&, b]() { perProfile[b] = dhttest::run_sweep(sensors, models, {profiles[b]}, depth); });
  }
  for (std::thread &t : threads) {
    t.join();
  }

  // Rows come per model, then per family: totals[profile][model].
  const size_t families = perProfile.front().size() / models.size();
  std::vector<std::vector<Totals>> totals(profiles.size(), std::vector<Totals>(models.size()));
  for (size_t b = 0; b < profiles.size(); ++b) {
    for (size_t r = 0; r < perProfile[b].size(); ++r) {
      const dhttest::SweepRow &row = perProfile[b][r];
      totals[b][r / families].add(Totals{row.read, row.checked, row.plain});
    }
  }
  const auto label = [&](size_t m) {
    return (models[m].kind == dhttest::StallKind::Harsh ? "harsher: " : "") +
           doc_name(models[m].name);
  };

  printf("%zu sensors:", sensors.size());
  for (const char *family : dhttest::SENSOR_FAMILIES) {
    size_t n = 0;
    for (const dhttest::SweptSensor &s : sensors) {
      n += s.family == family ? 1 : 0;
    }
    printf(" %zu %s;", n, family);
  }

  printf(
      "\n\nThe read, and the counts alone with the frame checks: %% correct / refused / timed "
      "out, and wrong readings\n\n");
  std::vector<std::string> columns = {"answers a profile"};
  for (const simboard::BoardProfile &board : profiles) {
    columns.push_back(board.name);
    columns.push_back(std::string(board.name) + ", counts");
  }
  print_header("Stalls of the reading thread", columns);
  for (size_t m = 0; m < models.size(); ++m) {
    printf("| %s | %zu |", label(m).c_str(), totals[0][m].read.total());
    for (size_t b = 0; b < profiles.size(); ++b) {
      print_outcomes(totals[b][m].read);
      print_outcomes(totals[b][m].checked);
    }
    printf("\n");
  }

  printf("\nThe plain decode (threshold, bits and checksum, no checks)\n\n");
  columns.clear();
  for (const simboard::BoardProfile &board : profiles) {
    columns.push_back(board.name);
  }
  print_header("Stalls of the reading thread", columns);
  for (size_t m = 0; m < models.size(); ++m) {
    printf("| %s |", label(m).c_str());
    for (size_t b = 0; b < profiles.size(); ++b) {
      print_outcomes(totals[b][m].plain);
    }
    printf("\n");
  }

  printf(
      "\nThe rows within reason, %% read correctly per family of sensors (Pi 1 / Pi 3/4 / "
      "Pi 5)\n\n");
  columns.clear();
  for (const char *family : dhttest::SENSOR_FAMILIES) {
    columns.push_back(doc_name(family));
  }
  print_header("Stalls of the reading thread", columns);
  for (size_t m = 0; m < placedFrom; ++m) {
    if (models[m].kind == dhttest::StallKind::Harsh) {
      continue;
    }
    printf("| %s |", label(m).c_str());
    for (size_t f = 0; f < families; ++f) {
      for (size_t b = 0; b < profiles.size(); ++b) {
        const dhttest::Outcomes &o = perProfile[b][m * families + f].read;
        printf("%s%s", b == 0 ? " " : " / ", share(o.correct, o.total()).c_str());
      }
      printf(" |");
    }
    printf("\n");
  }

  printf("\nThe summary: the read per profile, the counts on the Pi 3/4 profile\n\n");
  columns.clear();
  for (const simboard::BoardProfile &board : profiles) {
    columns.push_back(board.name);
  }
  columns.push_back("Counts (Pi 3/4)");
  print_header("Stalls of the reading thread", columns);
  const auto summaryRow = [&](const std::string &name, size_t from, size_t to) {
    printf("| %s |", name.c_str());
    Totals pi34;
    for (size_t b = 0; b < profiles.size(); ++b) {
      Totals sum;
      for (size_t m = from; m < to; ++m) {
        sum.add(totals[b][m]);
      }
      print_outcomes(sum.read);
      if (strcmp(profiles[b].name, simboard::PI34_PROFILE.name) == 0) {
        pi34 = sum;
      }
    }
    print_outcomes(pi34.checked);
    printf("\n");
  };
  for (size_t m = 0; m < placedFrom; ++m) {
    summaryRow(label(m), m, m + 1);
  }
  summaryRow(
      "harsher: placed where they hurt most (across every edge, inside 1-highs, hiding "
      "a phase or a bit, two in a byte, two in 1-highs that keep the checksum, alone and on "
      "12 µs every 100 µs; a long one every 3 µs across the answer)",
      placedFrom, models.size());

  for (const std::vector<dhttest::SweepRow> &rows : perProfile) {
    for (const dhttest::SweepRow &row : rows) {
      for (const std::string &c : row.wrongCases) {
        printf("WRONG: %s, %s: %s\n", row.profile.c_str(), row.model.c_str(), c.c_str());
      }
    }
  }
  return 0;
}
