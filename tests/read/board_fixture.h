// A fresh simulated board for each test, with the shipped library's
// register pointer aimed at it.
#ifndef TESTS_READ_BOARD_FIXTURE_H
#define TESTS_READ_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "board.h"
#include "dht_models.h"
#include "pi_dht_read.h"
#include "pi_mmio.h"

namespace dhttest {

struct Reading {
  int status;
  float humidity;
  float temperature;
};

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(simboard::attach(&pi_mmio_gpio), 0);
    simboard::reset();
  }

  // One pi_dht_read; the outputs start non-zero so that zeroing shows.
  static Reading read(int type, int pin) {
    Reading reading = {0, -99.0f, -99.0f};
    reading.status = pi_dht_read(type, pin, &reading.humidity, &reading.temperature);
    return reading;
  }

  static std::vector<simboard::Event> events_of(simboard::EventKind kind) {
    std::vector<simboard::Event> found;
    const simboard::EventLog &log = simboard::events();
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].kind == kind) {
        found.push_back(log[i]);
      }
    }
    return found;
  }
};

}  // namespace dhttest

#endif
