/*
 * Tracks the reader and one other thread to decide whether an access overlaps a read.
 */
#include "overlap_detector.h"

namespace simboard {

bool OverlapDetector::overlaps(int tid, bool isPoll) {
  if (tid == readerTid_) {
    return otherTid_ != 0;
  }
  if (otherTid_ == 0) {
    otherTid_ = tid;
  } else if (otherTid_ != tid) {
    return true;
  }
  return isPoll && readerTid_ != 0;
}

}  // namespace simboard
