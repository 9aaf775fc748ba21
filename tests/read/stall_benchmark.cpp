// The read on a busy Pi: prints, per board profile and model of a stalled
// reading thread, the share of answers read correctly, refused (-2), timed
// out (-1) and read wrong, for the read's decoding and for the counts alone
// (with the frame checks, and plain), over every swept sensor
// (swept_sensors.h: the recordings, their transformations, the board's
// models); then the goal rows' share read correctly per family of sensors,
// and the wrong readings. Figures, not a test: the stall tests assert what
// must hold. Run: build/<preset>/tests/read/read_stall_benchmark [--all-wrong]
// (every wrong reading described, not the first 20 of each row) or
// [--below-goal] (each sensor whose goal rows read under 99 % correctly, on
// which profile).

#include <stdio.h>

#include <string.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "stall_sweep.h"

namespace {

double percent(size_t part, size_t total) {
  return total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(total);
}

void print_share(const dhttest::Outcomes &o) {
  printf(" %5.1f / %5.1f / %5.1f / %zu |", percent(o.correct, o.total()),
         percent(o.refused, o.total()), percent(o.timedOut, o.total()), o.wrong);
}

// The outcomes of one model on one profile, over every family of sensors.
struct Totals {
  dhttest::Outcomes read;
  dhttest::Outcomes checked;
  dhttest::Outcomes plain;
};

// Each sensor alone through the goal rows: those under GOAL_PERCENT.
int print_below_goal(const std::vector<dhttest::SweptSensor> &sensors,
                     const std::vector<simboard::BoardProfile> &profiles) {
  constexpr double GOAL_PERCENT = 99.0;
  std::vector<dhttest::StallModel> goals;
  for (const dhttest::StallModel &m : dhttest::stall_models()) {
    if (m.kind == dhttest::StallKind::Goal) {
      goals.push_back(m);
    }
  }
  for (const dhttest::SweptSensor &sensor : sensors) {
    for (const dhttest::SweepRow &row : dhttest::run_sweep({sensor}, goals, profiles)) {
      const double share = percent(row.read.correct, row.read.total());
      if (share < GOAL_PERCENT) {
        printf("%s, %s, %s: %.1f %% (%zu of %zu; refused %zu, timed out %zu)\n",
               sensor.name.c_str(), row.profile.c_str(), row.model.c_str(), share, row.read.correct,
               row.read.total(), row.read.refused, row.read.timedOut);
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
  std::vector<dhttest::StallModel> models = dhttest::stall_models();
  const std::vector<dhttest::StallModel> adversarial = dhttest::adversarial_stall_models();
  models.insert(models.end(), adversarial.begin(), adversarial.end());

  // One thread per board profile.
  const std::vector<simboard::BoardProfile> profiles(std::begin(simboard::BOARD_PROFILES),
                                                     std::end(simboard::BOARD_PROFILES));
  if (argc > 1 && strcmp(argv[1], "--below-goal") == 0) {
    return print_below_goal(sensors, profiles);
  }
  std::vector<std::vector<dhttest::SweepRow>> perProfile(profiles.size());
  std::vector<std::thread> threads;
  for (size_t b = 0; b < profiles.size(); ++b) {
    threads.emplace_back(
        [&, b]() { perProfile[b] = dhttest::run_sweep(sensors, models, {profiles[b]}, depth); });
  }
  for (std::thread &t : threads) {
    t.join();
  }

  printf("%zu sensors:", sensors.size());
  for (const char *family : dhttest::SENSOR_FAMILIES) {
    size_t n = 0;
    for (const dhttest::SweptSensor &s : sensors) {
      n += s.family == family ? 1 : 0;
    }
    printf(" %zu %s;", n, family);
  }

  // Each model's rows summed over the families, per profile.
  std::vector<std::string> names;
  std::vector<bool> harsh;
  std::vector<std::vector<Totals>> totals(perProfile.size());
  for (size_t b = 0; b < perProfile.size(); ++b) {
    const std::vector<dhttest::SweepRow> &rows = perProfile[b];
    for (size_t r = 0; r < rows.size();) {
      const dhttest::SweepRow &first = rows[r];
      Totals sum;
      for (; r < rows.size() && rows[r].model == first.model; ++r) {
        sum.read.add(rows[r].read);
        sum.checked.add(rows[r].checked);
        sum.plain.add(rows[r].plain);
      }
      totals[b].push_back(sum);
      if (b == 0) {
        names.push_back(first.model);
        harsh.push_back(first.harsh);
      }
    }
  }

  printf(
      "\n\n%% correct / refused / timed out, and wrong readings: the read, and the counts alone "
      "with the frame checks\n\n| stalls of the reading thread | answers a profile |");
  for (const simboard::BoardProfile &board : profiles) {
    printf(" %s | %s, counts |", board.name, board.name);
  }
  printf("\n|---|---|");
  for (size_t b = 0; b < profiles.size(); ++b) {
    printf("---|---|");
  }
  printf("\n");
  for (size_t m = 0; m < names.size(); ++m) {
    printf("| %s%s | %zu |", harsh[m] ? "harsher: " : "", names[m].c_str(),
           totals[0][m].read.total());
    for (size_t b = 0; b < profiles.size(); ++b) {
      print_share(totals[b][m].read);
      print_share(totals[b][m].checked);
    }
    printf("\n");
  }

  printf(
      "\nThe plain decode (threshold, bits and checksum, no checks)\n\n| stalls of the reading "
      "thread |");
  for (const simboard::BoardProfile &board : profiles) {
    printf(" %s |", board.name);
  }
  printf("\n|---|");
  for (size_t b = 0; b < profiles.size(); ++b) {
    printf("---|");
  }
  printf("\n");
  for (size_t m = 0; m < names.size(); ++m) {
    printf("| %s%s |", harsh[m] ? "harsher: " : "", names[m].c_str());
    for (size_t b = 0; b < profiles.size(); ++b) {
      print_share(totals[b][m].plain);
    }
    printf("\n");
  }

  printf("\nThe goal rows, %% read correctly, per family of sensors (Pi 1 / Pi 3/4 / Pi 5)\n\n");
  printf("| stalls of the reading thread |");
  for (const char *family : dhttest::SENSOR_FAMILIES) {
    printf(" %s |", family);
  }
  printf("\n|---|");
  for (size_t f = 0; f < std::size(dhttest::SENSOR_FAMILIES); ++f) {
    printf("---|");
  }
  printf("\n");
  const std::vector<dhttest::SweepRow> &firstProfile = perProfile.front();
  for (size_t r = 0; r < firstProfile.size();) {
    const std::string &model = firstProfile[r].model;
    const bool harsh = firstProfile[r].harsh;
    if (!harsh) {
      printf("| %s |", model.c_str());
    }
    for (; r < firstProfile.size() && firstProfile[r].model == model; ++r) {
      if (harsh) {
        continue;
      }
      for (size_t b = 0; b < perProfile.size(); ++b) {
        const dhttest::Outcomes &o = perProfile[b][r].read;
        printf("%s%.1f", b == 0 ? " " : " / ", percent(o.correct, o.total()));
      }
      printf(" |");
    }
    if (!harsh) {
      printf("\n");
    }
  }

  for (const std::vector<dhttest::SweepRow> &rows : perProfile) {
    for (const dhttest::SweepRow &row : rows) {
      for (const std::string &c : row.wrongCases) {
        printf("WRONG: %s, %s: %s\n", row.profile.c_str(), row.model.c_str(), c.c_str());
      }
    }
  }
  return 0;
}
