// What a simulated sensor on one pin does with the line.
#ifndef SIMBOARD_SENSOR_H
#define SIMBOARD_SENSOR_H

#include <stdint.h>

#include "waveform.h"

namespace simboard {

struct Sensor {
  enum class Behaviour {
    // Waits for a start signal of at least minStartSignalNs (the line driven
    // low by the host, then released) and answers with `answer`.
    Answers,
    // Keeps the line low whenever the host does not drive it (a shorted line
    // or a hung sensor); start signals change nothing.
    HoldsLow,
  };

  Behaviour behaviour = Behaviour::Answers;
  uint64_t minStartSignalNs = 0;
  Waveform answer;
};

}  // namespace simboard

#endif
