// What dht-read says about the board the library found.

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board_report.h"
#include "help_text.h"
#include "options.h"

namespace {

// Boards as the library reports them, and what dht-read says about them.
pi_mmio_board_info board_of(int soc, const char *socName, const char *model, int refusal,
                            const char *reason, int block = PI_MMIO_BLOCK_NONE) {
  // The struct starts zeroed, so whatever the parameters leave out is 0 or null: the device, the
  // open and map errors, the GPIO address. A test sets those fields itself when a message depends
  // on them.
  pi_mmio_board_info board = {};
  board.soc = soc;
  board.soc_name = socName;
  // The model is an array inside the struct, so its text is copied, cut to fit and terminated. The
  // chip name and reason are kept as pointers and must outlive the board; the callers pass string
  // literals.
  std::snprintf(board.model, sizeof board.model, "%s", model);
  board.refusal = refusal;
  board.reason = reason;
  board.gpio_block = block;
  return board;
}

// Whole sentences are compared, so punctuation and the order of model, chip and reason are fixed
// here too.
TEST(DhtReadBoard, NamesTheBoardAndTheLibrarysReasonForARefusal) {
  struct Case {
    pi_mmio_board_info board;
    const char *expected;
  };
  // The cases differ in what is known: model and chip, neither, a model with an unknown chip, a
  // chip without a model. The first also expects the base that was found, 0x0 because board_of
  // sets no address.
  const Case cases[] = {
      {board_of(PI_MMIO_SOC_BCM2711, "BCM2711", "Raspberry Pi 4 Model B Rev 1.4",
                PI_MMIO_BOARD_UNEXPECTED_BASE, "the base reason"),
       "refusing to map the GPIO registers: found Raspberry Pi 4 Model B Rev 1.4 (BCM2711): "
       "the base reason (soc/ranges gives 0x0)."},
      {board_of(PI_MMIO_SOC_UNKNOWN, "unknown", "", PI_MMIO_BOARD_NO_DEVICE_TREE, "no tree"),
       "refusing to map the GPIO registers: found a machine without a device tree: no tree."},
      {board_of(PI_MMIO_SOC_UNKNOWN, "unknown", "Pine64 RockPro64", PI_MMIO_BOARD_UNKNOWN_SOC,
                "unknown chip"),
       "refusing to map the GPIO registers: found Pine64 RockPro64 (an unknown system-on-chip): "
       "unknown chip."},
      {board_of(PI_MMIO_SOC_BCM2837, "BCM2837", "", PI_MMIO_BOARD_BAD_RANGES, "bad ranges"),
       "refusing to map the GPIO registers: found a BCM2837 board: bad ranges."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dhtread::refusal_message(c.board), c.expected);
  }
}

TEST(DhtReadBoard, SaysWhyTheRegistersCouldNotBeMappedInTheSystemsWords) {
  // A template for the cases: each copies it and fills in the errors and the device.
  pi_mmio_board_info pi4 =
      board_of(PI_MMIO_SOC_BCM2711, "BCM2711", "Raspberry Pi 4 Model B Rev 1.4",
               PI_MMIO_BOARD_SUPPORTED, "", PI_MMIO_BLOCK_BCM);
  pi4.gpio_address = 0xFE200000u;
  // A null device stands for a board where neither device could be opened, so the map error counts
  // only in cases that name a device.
  struct Case {
    const char *name;
    int memError;
    int gpiomemError;
    const char *device;
    int mapError;
    std::vector<std::string> expected;
  };
  // The named device's map error comes first, then the other device's error. With device
  // /dev/gpiomem, EINVAL from its mapping and EPERM from /dev/mem, the text reads "/dev/gpiomem
  // failed: Invalid argument; /dev/mem: Operation not permitted".
  const Case cases[] = {
      {"no right to either",
       EACCES,
       EACCES,
       nullptr,
       0,
       {"could not be mapped: Raspberry Pi 4 Model B Rev 1.4 (BCM2711), GPIO block at 0xFE200000",
        "/dev/mem: Permission denied; /dev/gpiomem: Permission denied", "group gpio"}},
      {"no gpiomem",
       EACCES,
       ENOENT,
       nullptr,
       0,
       {"/dev/gpiomem: No such file or directory", "run as root"}},
      {"map refused",
       0,
       0,
       "/dev/mem",
       EPERM,
       {"mapping /dev/mem failed: Operation not permitted"}},
      // Strict /dev/mem: its mapping refused, then /dev/gpiomem's too.
      {"both maps refused",
       EPERM,
       0,
       "/dev/gpiomem",
       EINVAL,
       {"mapping /dev/gpiomem failed: Invalid argument; /dev/mem: Operation not permitted"}},
      {"map refused, no right to gpiomem",
       0,
       EACCES,
       "/dev/mem",
       EPERM,
       {"mapping /dev/mem failed: Operation not permitted; /dev/gpiomem: Permission denied"}},
  };
  for (const Case &c : cases) {
    // A fresh copy, so that no error or device carries over from the case before.
    pi_mmio_board_info board = pi4;
    board.mem_error = c.memError;
    board.gpiomem_error = c.gpiomemError;
    board.device = c.device;
    board.map_error = c.mapError;
    const std::string reason = dhtread::no_gpio_reason(board);
    // Only the presence of each part is checked, not the order of the parts or the words between
    // them.
    for (const std::string &part : c.expected) {
      EXPECT_NE(reason.find(part), std::string::npos) << c.name << ": " << reason;
    }
  }
  pi4.device = "/dev/gpiomem";
  EXPECT_EQ(dhtread::board_and_device(pi4),
            "Raspberry Pi 4 Model B Rev 1.4 (BCM2711), /dev/gpiomem");
}

// A Pi 5 goes through /dev/gpiomem0 alone: its error, and what to do.
TEST(DhtReadBoard, OnAPi5SaysWhyTheRp1WindowCouldNotBeMapped) {
  // The address stays 0 here: on this block the message names the RP1 chip instead of an address.
  const pi_mmio_board_info pi5 =
      board_of(PI_MMIO_SOC_BCM2712, "BCM2712", "Raspberry Pi 5 Model B Rev 1.0",
               PI_MMIO_BOARD_SUPPORTED, "", PI_MMIO_BLOCK_RP1);
  struct Case {
    const char *name;
    int gpiomemError;
    const char *device;
    int mapError;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no right",
       EACCES,
       nullptr,
       0,
       {"could not be mapped: Raspberry Pi 5 Model B Rev 1.0 (BCM2712), GPIO in the RP1 chip, "
        "/dev/gpiomem0: Permission denied",
        "group gpio"}},
      {"no device", ENOENT, nullptr, 0, {"/dev/gpiomem0: No such file or directory", "only way"}},
      {"map refused",
       0,
       "/dev/gpiomem0",
       EINVAL,
       {"mapping /dev/gpiomem0 failed: Invalid argument"}},
  };
  for (const Case &c : cases) {
    pi_mmio_board_info board = pi5;
    board.gpiomem_error = c.gpiomemError;
    board.device = c.device;
    board.map_error = c.mapError;
    const std::string reason = dhtread::no_gpio_reason(board);
    for (const std::string &part : c.expected) {
      EXPECT_NE(reason.find(part), std::string::npos) << c.name << ": " << reason;
    }
    // "/dev/gpiomem0" does not contain "/dev/mem", so this search finds only a real mention of the
    // other device.
    EXPECT_EQ(reason.find("/dev/mem"), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(DhtReadBoard, TheHelpListsTheSupportedBoards) {
  const std::string help = dhtread::usage_text();
  // Entries such as "Pi 4, 400, CM4" must stand unbroken in the help: a line break inside one
  // fails the search.
  for (const char *board : {"Pi 1", "Zero 2 W", "Pi 3", "Pi 4, 400, CM4", "Pi 5, 500, CM5", "gpio",
                            "0 to 27 on a Pi 5"}) {
    EXPECT_NE(help.find(board), std::string::npos) << board;
  }
}

}  // namespace
