#include "logging_schedule.h"

#include <algorithm>

namespace dhtread {

int64_t next_reading_ns(int64_t firstNs, int64_t intervalNs, int64_t minimumNs, int64_t lastStartNs,
                        int64_t nowNs) {
  int64_t grid = firstNs;
  if (nowNs > firstNs) {
    grid += (nowNs - firstNs + intervalNs - 1) / intervalNs * intervalNs;
  }
  return std::max(grid, lastStartNs + minimumNs);
}

}  // namespace dhtread
