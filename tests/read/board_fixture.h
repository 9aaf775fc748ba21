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
#include "pi_mmio_rp1.h"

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
    pi_mmio_rp1 = nullptr;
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

// The same board as a Raspberry Pi 5 sees it: the library's RP1 pointer at
// the board's RP1 window, and no BCM block.
class Rp1BoardTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    ASSERT_EQ(simboard::attach_rp1(&pi_mmio_rp1), 0);
    pi_mmio_gpio = nullptr;
  }
  void TearDown() override { pi_mmio_rp1 = nullptr; }

  static volatile uint32_t *rp1() { return simboard::rp1_window(); }
  // A word of the window by byte offset, as the code under test reaches it.
  static volatile uint32_t &at(uint32_t offset) { return rp1()[offset / 4]; }
};

}  // namespace dhttest

#endif
