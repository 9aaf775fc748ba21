// Overlapping reads. A read runs from the write that makes a pin an output
// (or an RP1 line driven) to the next such write. The next reader's own
// set-up (the function-select accesses before that write) is not an
// overlap; what is: a poll by a thread that is not the reader, the reader
// going on after another thread has started, and two other threads
// interleaving. Plain state without a lock, kept by the board under its own.
#ifndef SIMBOARD_OVERLAP_DETECTOR_H
#define SIMBOARD_OVERLAP_DETECTOR_H

namespace simboard {

class OverlapDetector {
 public:
  void reset() { *this = OverlapDetector{}; }
  // A write by `tid` began a read.
  void begin_read(int tid) {
    readerTid_ = tid;
    otherTid_ = 0;
  }
  // An access by `tid` (a poll of the level or not); true when it overlaps
  // another thread's read.
  bool overlaps(int tid, bool isPoll);

 private:
  // The thread whose read is running, and the first other thread seen since
  // that read began (normally the next reader, setting up); 0 for none.
  int readerTid_ = 0;
  int otherTid_ = 0;
};

}  // namespace simboard

#endif
