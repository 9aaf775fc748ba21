// pi_mmio_init and pi_mmio_board without a real device tree or device: the
// program stands in for both (stand_in_devices.h), with the device trees of
// real boards. The clock and scheduling functions are defined here too, to
// count the calls a refused read makes.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>

#include <string>
#include <vector>

#include "pi_chips.h"
#include "pi_dht_read.h"
#include "pi_mmio.h"
#include "pi_mmio_rp1.h"
#include "real_calls.h"
#include "stand_in_devices.h"

using namespace std::string_literals;

namespace {

// Clock and scheduling calls made on the thread that set this.
thread_local bool g_count_timing = false;
// Counts per thread, like the flag, so calls on another thread leave it alone. The read test sets
// it to 0 just before it raises the flag.
thread_local int g_timing_calls = 0;

// Called first by the five replacements below. While the flag is down it does nothing, so clock
// calls made by the test framework between tests are not counted; the flag is up only around
// pi_dht_read in ReadWithoutTheMap.
void note_timing_call() {
  if (g_count_timing) {
    ++g_timing_calls;
  }
}

}  // namespace

extern "C" {

// With C linkage and the C library's own signature, this definition takes the place of the
// library's for the whole program, the code under test included. It must forward through real::,
// because a plain call to clock_gettime here would come back to this function and recurse without
// end.
int clock_gettime(clockid_t clock, struct timespec *time) {
  note_timing_call();
  return real::clock_gettime(clock, time);
}

int gettimeofday(struct timeval *time, void *) {
  note_timing_call();
  return real::gettimeofday(time);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec *request,
                    struct timespec *remain) {
  note_timing_call();
  return real::clock_nanosleep(clock, flags, request, remain);
}

// Forwarded after counting, not faked, so scheduling still changes for a caller that asks for it.
// The read test relies on the count alone to show that a refused read never got this far.
int sched_setscheduler(pid_t pid, int policy, const struct sched_param *param) {
  note_timing_call();
  return real::sched_setscheduler(pid, policy, param);
}

int sched_get_priority_max(int policy) {
  note_timing_call();
  return real::sched_get_priority_max(policy);
}

}  // extern "C"

namespace {

using standin::g_devices;

// soc/ranges as the kernel shows it: big-endian 32-bit cells.
std::string cells(std::initializer_list<uint32_t> values) {
  // Built by shifts and not by copying the integers, so the bytes come out big-endian on a
  // little-endian host too: 0x7e000000 becomes 7e 00 00 00. The zero bytes are kept because
  // std::string counts its length and does not stop at a NUL.
  std::string bytes;
  for (const uint32_t v : values) {
    bytes += static_cast<char>(v >> 24);
    bytes += static_cast<char>(v >> 16);
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v);
  }
  return bytes;
}

// The soc/ranges of the real boards' trees.
const std::string BCM2835_RANGES =
    cells({0x7e000000, 0x20000000, 0x02000000, 0x40000000, 0x40000000, 0x00001000});
// Three cells an entry: bus address, one parent cell, size. The first entry places bus address
// 0x7e000000 at 0x3f000000 for 0x01000000 bytes; with the GPIO block 0x200000 into the
// peripherals, the cases below expect 0x3F200000.
const std::string BCM2836_RANGES =
    cells({0x7e000000, 0x3f000000, 0x01000000, 0x40000000, 0x40000000, 0x00040000});
// Four cells an entry, since the parent address takes two, high then low. The first entry reads as
// bus 0x7e000000, parent 0x0_fe000000, size 0x01800000, which gives a GPIO address of 0xFE200000.
// Three such entries make 48 bytes, a length that also divides into entries of three cells.
const std::string BCM2711_RANGES =
    cells({0x7e000000, 0x0, 0xfe000000, 0x01800000, 0x7c000000, 0x0, 0xfc000000, 0x02000000,
           0x40000000, 0x0, 0xff800000, 0x00800000});
// With the firmware's high peripheral mode.
const std::string BCM2711_HIGH_RANGES =
    cells({0x7e000000, 0x4, 0x7e000000, 0x01800000, 0x7c000000, 0x4, 0x7c000000, 0x02000000,
           0x40000000, 0x4, 0x40000000, 0x00800000});
// One entry with two parent cells, 0x10 and 0x7c000000, so the parent address is 0x107c000000. The
// expected gpio_address of these boards is still 0, because their header lines are not reached
// through this block.
const std::string BCM2712_RANGES = cells({0x7c000000, 0x10, 0x7c000000, 0x04000000});

// The device tree properties one test case shows to the library. The strings hold raw property
// bytes, so compatible must bring its own NUL after each name, while stand_in adds the one that
// ends model.
struct Tree {
  std::string compatible;  // "" with `noTree`
  std::string ranges;      // "" leaves the file out
  std::string model;
  bool noTree = false;
};

void stand_in(const Tree &tree) {
  // Emptied first so that no property of an earlier tree survives. A tree without ranges or model
  // must leave those entries missing, not show the ones from the previous board.
  g_devices.tree.clear();
  if (tree.noTree) {
    return;
  }
  // Set even when the string is empty, unlike the two properties below. That keeps a tree with an
  // empty compatible (the EmptyCompatible case, refused as an unknown SoC) apart from no tree at
  // all, which is refused with PI_MMIO_BOARD_NO_DEVICE_TREE.
  g_devices.tree["compatible"] = tree.compatible;
  if (!tree.ranges.empty()) {
    g_devices.tree["soc/ranges"] = tree.ranges;
  }
  if (!tree.model.empty()) {
    g_devices.tree["model"] = tree.model + '\0';
  }
}

// The s suffix keeps the NULs inside the list; a plain literal converted to std::string would end
// after the first name and lose the SoC's. These trees copy the ranges strings when the program
// starts, so they must stay below them: objects in one source file are initialised in the order
// they are written.
const Tree PI1_B_PLUS = {"raspberrypi,model-b-plus\0brcm,bcm2835\0"s, BCM2835_RANGES,
                         "Raspberry Pi Model B Plus Rev 1.2"};
const Tree PI4 = {"raspberrypi,4-model-b\0brcm,bcm2711\0"s, BCM2711_RANGES,
                  "Raspberry Pi 4 Model B Rev 1.4"};
const Tree PI5 = {"raspberrypi,5-model-b\0brcm,bcm2712\0"s, BCM2712_RANGES,
                  "Raspberry Pi 5 Model B Rev 1.0"};
const Tree PI500 = {"raspberrypi,500\0brcm,bcm2712\0"s, BCM2712_RANGES, "Raspberry Pi 500 Rev 1.0"};
const Tree CM5 = {"raspberrypi,5-compute-module\0brcm,bcm2712\0"s, BCM2712_RANGES,
                  "Raspberry Pi Compute Module 5 Rev 1.0"};
// noTree makes stand_in return with the tree empty, so the three strings are not used to build
// properties. The empty model still matters: the Boards test compares it with the model reported.
const Tree NO_TREE = {"", "", "", true};

// Base of the fixtures here. A test starts on a Pi 1 B+ tree with both register pointers null,
// then changes the tree or a device's behaviour before it calls the library.
class MmioInit : public testing::Test {
 protected:
  void SetUp() override {
    // Unless every one of these resolves here, a call could reach a real
    // device: stop before anything opens one.
    const std::string bypassed = standin::functions_not_interposed();
    // A fatal failure in SetUp makes the framework skip the test body, so no library call is made
    // when a function is not interposed.
    ASSERT_TRUE(bypassed.empty()) << "not interposed: " << bypassed;
    standin::reset();
    stand_in(PI1_B_PLUS);
    // The maps are process-wide and lasting; each test starts unmapped.
    pi_mmio_gpio = nullptr;
    pi_mmio_rp1 = nullptr;
  }

  void TearDown() override {
    // Some tests point these at an array on their own stack. That array is gone once the body
    // returns, so the pointers are cleared here before later code could take them for a lasting
    // map.
    pi_mmio_gpio = nullptr;
    pi_mmio_rp1 = nullptr;
    standin::reset();
  }

  // Checks the arguments the library passed to mmap, as the device recorded them: one 4096-byte
  // page, shared, readable and writable, at an address left to the kernel. The offset varies: the
  // block's physical address on /dev/mem, 0 on /dev/gpiomem.
  static void expect_the_block_asked_for(const standin::Device &device, int64_t offset) {
    EXPECT_EQ(device.map.address, nullptr);
    EXPECT_EQ(device.map.length, 4096u);
    EXPECT_EQ(device.map.protection, PROT_READ | PROT_WRITE);
    EXPECT_EQ(device.map.flags, MAP_SHARED);
    EXPECT_EQ(device.map.offset, offset);
  }

  // Asks afresh at each call, so a copy taken before an init does not show what the init did. The
  // status is dropped here; tests that care about it call pi_mmio_board(nullptr) as well.
  static pi_mmio_board_info board() {
    pi_mmio_board_info found = {};
    pi_mmio_board(&found);
    return found;
  }
};

TEST_F(MmioInit, MapsTheBlockOnceAndClosesTheDevice) {
  // An openError of 0 lets the device open; any other value is the errno that the open fails with.
  // A test sets it to 0 for the devices it wants usable.
  g_devices.mem.openError = 0;
  ASSERT_EQ(pi_mmio_init(), PI_MMIO_OK);
  EXPECT_EQ(g_devices.mem.opens, 1);
  EXPECT_EQ(g_devices.mem.openFlags, O_RDWR | O_SYNC | O_CLOEXEC);
  EXPECT_EQ(g_devices.gpiomem.opens, 0);
  ASSERT_EQ(g_devices.mem.maps, 1);
  expect_the_block_asked_for(g_devices.mem, 0x20200000);
  EXPECT_EQ(g_devices.mem.closes, 1);
  // A mapping outlives the descriptor it was made from, so the library can close the device at
  // once and still use the block.
  EXPECT_EQ(g_devices.mem.fd, -1) << "the descriptor is still open";
  ASSERT_NE(pi_mmio_gpio, nullptr);
  EXPECT_STREQ(board().device, "/dev/mem");

  // Mapped for good: a second call looks at nothing, not even the tree.
  const int treeOpens = g_devices.treeOpens;
  // Kept to compare after the second call. The counters alone would not show a pointer that had
  // been replaced without another open.
  volatile uint32_t *const mapped = pi_mmio_gpio;
  EXPECT_EQ(pi_mmio_init(), PI_MMIO_OK);
  EXPECT_EQ(g_devices.treeOpens, treeOpens);
  EXPECT_EQ(g_devices.mem.opens, 1);
  EXPECT_EQ(g_devices.mem.maps, 1);
  EXPECT_EQ(pi_mmio_gpio, mapped);
}

TEST_F(MmioInit, ABlockTheCallerProvidedIsKeptWithoutLookingAtAnything) {
  // 1024 words of 4 bytes are 4096 bytes, the length of the block the library would have mapped.
  uint32_t words[1024] = {};
  pi_mmio_gpio = words;
  g_devices.tree.clear();  // no tree: it would be refused, were it read
  EXPECT_EQ(pi_mmio_init(), PI_MMIO_OK);
  EXPECT_EQ(pi_mmio_gpio, words);
  EXPECT_EQ(g_devices.treeOpens, 0);
  EXPECT_EQ(standin::device_opens(), 0);
}

// Real boards' trees, and trees that cannot be trusted. Refused ones open no
// device at all; the others map their own address through /dev/mem.
struct BoardCase {
  const char *name;
  Tree tree;
  int soc;
  // Kept apart from the address because one does not follow from the other: the Pi 5 cases pair
  // PI_MMIO_BOARD_SUPPORTED with address 0, since the board is supported but pi_mmio_init cannot
  // serve it.
  int refusal;
  int64_t gpioAddress;  // 0 when refused
};

// GoogleTest finds this by the argument's type and prints the case name in its messages. Without
// it the struct would be shown as raw bytes.
void PrintTo(const BoardCase &c, std::ostream *out) { *out << c.name; }

class Boards : public MmioInit, public testing::WithParamInterface<BoardCase> {};

TEST_P(Boards, MapTheirOwnGpioAddressOrAreRefusedWithNothingOpened) {
  const BoardCase &c = GetParam();
  stand_in(c.tree);
  // Both devices would open if they were tried. For a refused board, a count of zero opens then
  // shows that the decision came from the tree alone, and for the others that /dev/mem is
  // preferred to /dev/gpiomem.
  g_devices.mem.openError = 0;
  g_devices.gpiomem.openError = 0;

  const int result = pi_mmio_init();
  const pi_mmio_board_info found = board();
  EXPECT_EQ(found.soc, c.soc);
  EXPECT_EQ(found.refusal, c.refusal) << found.reason;
  // The comparison is made in 64 bits because the address can lie above 4 GiB: the high peripheral
  // case expects 0x47E200000, which 32 bits would cut to 0x7E200000.
  EXPECT_EQ(found.gpio_address, static_cast<uint64_t>(c.gpioAddress));
  EXPECT_STREQ(found.model, c.tree.model.c_str());
  // Branches on the address and not on the refusal, so that the Pi 5 cases, supported yet without
  // a BCM block to map, take the second branch.
  if (c.gpioAddress != 0) {
    EXPECT_EQ(result, PI_MMIO_OK);
    EXPECT_EQ(pi_mmio_board(nullptr), PI_MMIO_OK);
    EXPECT_EQ(g_devices.mem.opens, 1);
    EXPECT_EQ(g_devices.gpiomem.opens, 0);
    ASSERT_EQ(g_devices.mem.maps, 1);
    expect_the_block_asked_for(g_devices.mem, c.gpioAddress);
    EXPECT_STREQ(found.reason, "");
    EXPECT_STREQ(found.device, "/dev/mem");
  } else {
    // Refused, or a Pi 5: a board the read supports, but through the RP1.
    EXPECT_EQ(result, PI_MMIO_UNSUPPORTED_BOARD);
    // The two calls answer different questions. On a Pi 5 pi_mmio_board accepts the board while
    // pi_mmio_init, above, reports it as unsupported; on a refused board both return
    // PI_MMIO_UNSUPPORTED_BOARD.
    EXPECT_EQ(pi_mmio_board(nullptr),
              c.refusal == PI_MMIO_BOARD_SUPPORTED ? PI_MMIO_OK : PI_MMIO_UNSUPPORTED_BOARD);
    EXPECT_EQ(standin::device_opens(), 0) << "a device was opened for a refused board";
    EXPECT_EQ(pi_mmio_gpio, nullptr);
    EXPECT_EQ(std::string(found.reason).empty(), c.refusal == PI_MMIO_BOARD_SUPPORTED);
    EXPECT_EQ(found.device, nullptr);
  }
}

// The refused trees each break one thing. NearMissName has one name longer than a known one and
// one shorter, so names must match whole; NameCutShort lacks the final NUL. TruncatedRanges keeps
// 10 bytes, less than one 16-byte entry. Pi1RangesOnAPi4 has six cells, which do not divide into
// entries of four. Pi3RangesOnAPi1 decodes well but gives 0x3f000000, not a base of that chip.
// PeripheralsTooSmallForGpio covers 0x00100000 bytes, so it ends before the GPIO block at
// 0x200000.
const BoardCase BOARD_CASES[] = {
    {"Pi1BPlus", PI1_B_PLUS, PI_MMIO_SOC_BCM2835, PI_MMIO_BOARD_SUPPORTED, 0x20200000},
    {"ZeroW",
     {"raspberrypi,model-zero-w\0brcm,bcm2835\0"s, BCM2835_RANGES, "Raspberry Pi Zero W Rev 1.1"},
     PI_MMIO_SOC_BCM2835,
     PI_MMIO_BOARD_SUPPORTED,
     0x20200000},
    {"Pi1OlderKernel",
     {"brcm,bcm2708\0"s, BCM2835_RANGES, "Raspberry Pi Model B Rev 2"},
     PI_MMIO_SOC_BCM2835,
     PI_MMIO_BOARD_SUPPORTED,
     0x20200000},
    {"Pi2",
     {"raspberrypi,2-model-b\0brcm,bcm2836\0"s, BCM2836_RANGES, "Raspberry Pi 2 Model B Rev 1.1"},
     PI_MMIO_SOC_BCM2836,
     PI_MMIO_BOARD_SUPPORTED,
     0x3F200000},
    {"Pi2OlderKernel",
     {"brcm,bcm2709\0"s, BCM2836_RANGES, ""},
     PI_MMIO_SOC_BCM2836,
     PI_MMIO_BOARD_SUPPORTED,
     0x3F200000},
    {"Pi3",
     {"raspberrypi,3-model-b\0brcm,bcm2837\0"s, BCM2836_RANGES, "Raspberry Pi 3 Model B Rev 1.2"},
     PI_MMIO_SOC_BCM2837,
     PI_MMIO_BOARD_SUPPORTED,
     0x3F200000},
    {"Zero2W",
     {"raspberrypi,model-zero-2-w\0brcm,bcm2837\0"s, BCM2836_RANGES,
      "Raspberry Pi Zero 2 W Rev 1.0"},
     PI_MMIO_SOC_BCM2837,
     PI_MMIO_BOARD_SUPPORTED,
     0x3F200000},
    {"Pi3OlderKernel",
     {"brcm,bcm2710\0"s, BCM2836_RANGES, ""},
     PI_MMIO_SOC_BCM2837,
     PI_MMIO_BOARD_SUPPORTED,
     0x3F200000},
    {"Pi4", PI4, PI_MMIO_SOC_BCM2711, PI_MMIO_BOARD_SUPPORTED, 0xFE200000},
    {"Pi400",
     {"raspberrypi,400\0brcm,bcm2711\0"s, BCM2711_RANGES, "Raspberry Pi 400 Rev 1.0"},
     PI_MMIO_SOC_BCM2711,
     PI_MMIO_BOARD_SUPPORTED,
     0xFE200000},
    {"CM4",
     {"raspberrypi,4-compute-module\0brcm,bcm2711\0"s, BCM2711_RANGES,
      "Raspberry Pi Compute Module 4 Rev 1.0"},
     PI_MMIO_SOC_BCM2711,
     PI_MMIO_BOARD_SUPPORTED,
     0xFE200000},
    {"Pi4HighPeripherals",
     {"raspberrypi,4-model-b\0brcm,bcm2711\0"s, BCM2711_HIGH_RANGES, "Raspberry Pi 4 Model B"},
     PI_MMIO_SOC_BCM2711,
     PI_MMIO_BOARD_SUPPORTED,
     0x47E200000},
    {"Pi4OlderKernel",
     {"brcm,bcm2838\0"s, BCM2711_RANGES, ""},
     PI_MMIO_SOC_BCM2711,
     PI_MMIO_BOARD_SUPPORTED,
     0xFE200000},
    // The BCM block's pin operations cannot work a Pi 5's header lines.
    {"Pi5", PI5, PI_MMIO_SOC_BCM2712, PI_MMIO_BOARD_SUPPORTED, 0},
    {"Pi500", PI500, PI_MMIO_SOC_BCM2712, PI_MMIO_BOARD_SUPPORTED, 0},
    {"CM5", CM5, PI_MMIO_SOC_BCM2712, PI_MMIO_BOARD_SUPPORTED, 0},
    {"X86WithoutATree", NO_TREE, PI_MMIO_SOC_UNKNOWN, PI_MMIO_BOARD_NO_DEVICE_TREE, 0},
    {"OtherArmBoard",
     {"pine64,rockpro64\0rockchip,rk3399\0"s, "", "Pine64 RockPro64"},
     PI_MMIO_SOC_UNKNOWN,
     PI_MMIO_BOARD_UNKNOWN_SOC,
     0},
    {"NearMissName",
     {"brcm,bcm2835x\0brcm,bcm28\0"s, BCM2835_RANGES, ""},
     PI_MMIO_SOC_UNKNOWN,
     PI_MMIO_BOARD_UNKNOWN_SOC,
     0},
    {"NameCutShort",
     {"raspberrypi,3-model-b\0brcm,bcm2837"s, BCM2836_RANGES, ""},
     PI_MMIO_SOC_UNKNOWN,
     PI_MMIO_BOARD_UNKNOWN_SOC,
     0},
    {"EmptyCompatible",
     {"", BCM2835_RANGES, ""},
     PI_MMIO_SOC_UNKNOWN,
     PI_MMIO_BOARD_UNKNOWN_SOC,
     0},
    {"TruncatedRanges",
     {"raspberrypi,4-model-b\0brcm,bcm2711\0"s, BCM2711_RANGES.substr(0, 10), ""},
     PI_MMIO_SOC_BCM2711,
     PI_MMIO_BOARD_BAD_RANGES,
     0},
    {"NoRanges",
     {"raspberrypi,3-model-b\0brcm,bcm2837\0"s, "", ""},
     PI_MMIO_SOC_BCM2837,
     PI_MMIO_BOARD_BAD_RANGES,
     0},
    // A BCM2711 tree read with one parent cell (its 48 bytes are four
    // entries of three cells: the peripherals at 0), and the other way round.
    {"Pi4RangesOnAPi3",
     {"raspberrypi,3-model-b\0brcm,bcm2837\0"s, BCM2711_RANGES, ""},
     PI_MMIO_SOC_BCM2837,
     PI_MMIO_BOARD_UNEXPECTED_BASE,
     0},
    {"Pi1RangesOnAPi4",
     {"raspberrypi,4-model-b\0brcm,bcm2711\0"s, BCM2835_RANGES, ""},
     PI_MMIO_SOC_BCM2711,
     PI_MMIO_BOARD_BAD_RANGES,
     0},
    {"Pi3RangesOnAPi1",
     {"raspberrypi,model-b-plus\0brcm,bcm2835\0"s, BCM2836_RANGES, ""},
     PI_MMIO_SOC_BCM2835,
     PI_MMIO_BOARD_UNEXPECTED_BASE,
     0},
    {"NoPeripheralEntry",
     {"raspberrypi,3-model-b\0brcm,bcm2837\0"s, cells({0x40000000, 0x40000000, 0x00040000}), ""},
     PI_MMIO_SOC_BCM2837,
     PI_MMIO_BOARD_BAD_RANGES,
     0},
    {"PeripheralsTooSmallForGpio",
     {"raspberrypi,3-model-b\0brcm,bcm2837\0"s, cells({0x7e000000, 0x3f000000, 0x00100000}), ""},
     PI_MMIO_SOC_BCM2837,
     PI_MMIO_BOARD_BAD_RANGES,
     0},
};

INSTANTIATE_TEST_SUITE_P(Trees, Boards, testing::ValuesIn(BOARD_CASES),
                         [](const testing::TestParamInfo<BoardCase> &info) {
                           // The name becomes part of the test's name, where GoogleTest accepts
                           // letters, digits and underscores and wants no duplicates. A new case
                           // needs a name that keeps to this.
                           return std::string(info.param.name);
                         });

// Every row of the chip table, under each of its names and at each of its
// peripheral bases, in a tree of the row's own shape: the board is named and
// placed by the row, read through the row's block and device, and listed
// among the supported boards. A chip added to the table is tested here as
// it stands; the real boards' trees above check the rows themselves.
TEST_F(MmioInit, EveryChipOfTheTableIsFoundPlacedAndMappedByItsRow) {
  for (const PiChip &chip : PI_CHIPS) {
    for (const char *compatible : chip.compatible) {
      // Null marks a slot of the chip's name list that is not used.
      if (compatible == nullptr) {
        continue;
      }
      // A chip whose GPIO is not in its peripherals is tried once, with a
      // ranges property of no importance.
      std::vector<uint64_t> bases = {chip.peripheralBases[0]};
      // A second base of 0 means the chip has one base. The first is taken whatever its value, so
      // a row whose base is 0 still gets its one round.
      if (chip.peripheralBases[1] != 0) {
        bases.push_back(chip.peripheralBases[1]);
      }
      for (const uint64_t base : bases) {
        const std::string where = std::string(chip.name) + " as " + compatible;
        SCOPED_TRACE(where);
        // Splits the base into the two cells of a wide parent address: 0x47e000000 gives high 0x4
        // and low 0x7e000000. With one parent cell the high half is left out of the ranges below,
        // so such a row needs a base that fits in 32 bits.
        const uint32_t high = static_cast<uint32_t>(base >> 32);
        const uint32_t low = static_cast<uint32_t>(base);
        const std::string ranges = chip.parentCells == 2
                                       ? cells({0x7e000000, high, low, 0x01800000})
                                       : cells({0x7e000000, low, 0x01000000});
        // SetUp ran once for the whole loop, so each round clears the devices and both pointers
        // itself. Otherwise the open counts expected to be 1 would add up, and a map left from the
        // last chip would make the next init return early.
        standin::reset();
        // The chip's name comes second in the list, after one that no chip has, so the lookup has
        // to go past an entry it does not know. The closing NUL is added by hand because appending
        // a C string leaves it out.
        stand_in({"vendor,some-board\0"s + compatible + '\0', ranges, ""});
        pi_mmio_gpio = nullptr;
        pi_mmio_rp1 = nullptr;
        // Both GPIO devices are allowed to open whichever one the row names, so the counts and the
        // device name checked below show which was chosen.
        g_devices.gpiomem.openError = 0;
        g_devices.gpiomem0.openError = 0;

        const pi_mmio_board_info found = board();
        EXPECT_EQ(found.soc, chip.soc);
        EXPECT_STREQ(found.soc_name, chip.name);
        EXPECT_EQ(found.refusal, PI_MMIO_BOARD_SUPPORTED) << found.reason;
        EXPECT_EQ(found.gpio_block, chip.gpioBlock);
        if (chip.gpioBlock == PI_MMIO_BLOCK_BCM) {
          // For example, base 0x3f000000 must be reported as 0x3f200000. The comparison uses the
          // row's own base, so it holds for a new chip only if its GPIO block has the same offset.
          EXPECT_EQ(found.gpio_address, base + 0x200000);
          EXPECT_EQ(pi_mmio_init(), PI_MMIO_OK);  // /dev/mem denied: the chip's device
          EXPECT_EQ(g_devices.gpiomem.opens, 1);
          // The other window's init must refuse this chip, even though /dev/gpiomem0 would open.
          // The branch below checks the same thing the other way round.
          EXPECT_EQ(pi_mmio_rp1_init(), PI_MMIO_UNSUPPORTED_BOARD);
        } else {
          EXPECT_EQ(found.gpio_address, 0u);
          EXPECT_EQ(pi_mmio_init(), PI_MMIO_UNSUPPORTED_BOARD);
          EXPECT_EQ(pi_mmio_rp1_init(), PI_MMIO_OK);
          EXPECT_EQ(g_devices.gpiomem0.opens, 1);
        }
        // Asked again because `found` was taken before the init, when no device had been chosen
        // yet.
        EXPECT_STREQ(board().device, chip.gpioDevice);
        pi_mmio_gpio = nullptr;
        pi_mmio_rp1 = nullptr;
      }
    }
    // Looks for the row's boards followed by its chip name in brackets, so a chip listed against
    // another row's boards would fail.
    const std::string list = pi_mmio_supported_boards();
    EXPECT_NE(list.find(std::string(chip.boards) + " (" + chip.name), std::string::npos) << list;
  }
  stand_in({"pine64,rockpro64\0rockchip,rk3399\0"s, "", ""});
  // The refusal of an unknown board has to name the chips that are supported, so a chip added to
  // the table must show up in this text too.
  const std::string unknown = board().reason;
  for (const PiChip &chip : PI_CHIPS) {
    EXPECT_NE(unknown.find(chip.name), std::string::npos) << unknown;
  }
}

// The library's line about a board, cut short in a small buffer as
// snprintf cuts, with the whole length returned.
TEST_F(MmioInit, TheBoardsLineIsCutToTheBufferAndItsLengthReturned) {
  stand_in(PI4);
  const pi_mmio_board_info found = board();
  char whole[512];
  const int length = pi_mmio_board_describe(&found, whole, sizeof whole);
  EXPECT_STREQ(whole, "Raspberry Pi 4 Model B Rev 1.4 (BCM2711), GPIO block at 0xFE200000");
  EXPECT_EQ(length, static_cast<int>(std::string(whole).size()));
  char cut[12];
  // The whole line has 66 characters. Into 12 bytes go the first 11 and a NUL, "Raspberry P", yet
  // 66 is returned, so a caller can tell that the text was cut by comparing the result with its
  // buffer size.
  EXPECT_EQ(pi_mmio_board_describe(&found, cut, sizeof cut), length);
  EXPECT_STREQ(cut, "Raspberry P");
  // The name is the same line without the part about the GPIO block, 40 characters here, and it
  // follows the same rule when the buffer is too small.
  EXPECT_EQ(pi_mmio_board_name(&found, cut, sizeof cut),
            static_cast<int>(std::string("Raspberry Pi 4 Model B Rev 1.4 (BCM2711)").size()));
}

// Without the right to /dev/mem, or where it is missing: /dev/gpiomem, which
// maps the GPIO block at offset 0 whatever the board.
class WithoutDevMem : public MmioInit, public testing::WithParamInterface<int> {};

TEST_P(WithoutDevMem, MapsGpiomemAtOffsetZero) {
  stand_in(PI4);
  // The parameter is the errno with which /dev/mem refuses to open. Each of the three values must
  // lead to the fallback, not to an error.
  g_devices.mem.openError = GetParam();
  g_devices.gpiomem.openError = 0;
  ASSERT_EQ(pi_mmio_init(), PI_MMIO_OK);
  EXPECT_EQ(g_devices.mem.opens, 1);
  EXPECT_EQ(g_devices.gpiomem.opens, 1);
  EXPECT_EQ(g_devices.gpiomem.openFlags, O_RDWR | O_SYNC | O_CLOEXEC);
  ASSERT_EQ(g_devices.gpiomem.maps, 1);
  expect_the_block_asked_for(g_devices.gpiomem, 0);
  EXPECT_EQ(g_devices.gpiomem.closes, 1);
  EXPECT_EQ(g_devices.gpiomem.fd, -1) << "the descriptor is still open";
  EXPECT_NE(pi_mmio_gpio, nullptr);

  const pi_mmio_board_info found = board();
  EXPECT_STREQ(found.device, "/dev/gpiomem");
  // The error from /dev/mem stays in the report although the init succeeded, which lets a caller
  // see why the other device was used.
  EXPECT_EQ(found.mem_error, GetParam());
  EXPECT_EQ(found.gpiomem_error, 0);
  EXPECT_EQ(found.map_error, 0);
}

INSTANTIATE_TEST_SUITE_P(OpenErrors, WithoutDevMem, testing::Values(EACCES, EPERM, ENOENT),
                         [](const testing::TestParamInfo<int> &info) {
                           return std::string(info.param == EACCES  ? "NoRight"
                                              : info.param == EPERM ? "NotPermitted"
                                                                    : "NoDevMem");
                         });

// One way for both devices to fail, with the report expected afterwards. An open error of 0 means
// the device opens, and its map flag then decides whether the mapping is refused.
struct Failure {
  const char *name;
  int memError;
  int gpiomemError;
  bool memMapFails;  // as a strict /dev/mem refuses device memory
  bool gpiomemMapFails;
  int result;
  // What pi_mmio_board then reports.
  const char *device;  // the one whose map failed, or null
  // Where an error is reported depends on how far the fallback got. If /dev/mem's map is refused
  // and /dev/gpiomem does not open, the EPERM is in map_error with /dev/mem as the device. If
  // /dev/gpiomem opens and its map fails as well, map_error is about /dev/gpiomem and the EPERM of
  // /dev/mem is in mem_error.
  int reportedMemError;
  int reportedGpiomemError;
  int reportedMapError;
};

void PrintTo(const Failure &f, std::ostream *out) { *out << f.name; }

class MmioInitFailure : public MmioInit, public testing::WithParamInterface<Failure> {};

TEST_P(MmioInitFailure, IsReportedLeavesThePointerNullAndTheNextCallTriesAgain) {
  const Failure f = GetParam();
  g_devices.mem.openError = f.memError;
  g_devices.gpiomem.openError = f.gpiomemError;
  g_devices.mem.mapFails = f.memMapFails;
  g_devices.gpiomem.mapFails = f.gpiomemMapFails;
  EXPECT_EQ(pi_mmio_init(), f.result);
  EXPECT_EQ(pi_mmio_gpio, nullptr);
  // Checked for both devices because a map can fail after a successful open, and the descriptor
  // has to be closed on that path too.
  EXPECT_EQ(g_devices.mem.fd, -1) << "the descriptor is still open";
  EXPECT_EQ(g_devices.gpiomem.fd, -1) << "the descriptor is still open";
  const pi_mmio_board_info found = board();
  EXPECT_EQ(found.refusal, PI_MMIO_BOARD_SUPPORTED);
  EXPECT_EQ(found.mem_error, f.reportedMemError);
  EXPECT_EQ(found.gpiomem_error, f.reportedGpiomemError);
  EXPECT_EQ(found.map_error, f.reportedMapError);
  if (f.device != nullptr) {
    EXPECT_STREQ(found.device, f.device);
  } else {
    EXPECT_EQ(found.device, nullptr);
  }

  // Only /dev/mem is repaired and /dev/gpiomem stays as the case set it, so the second call has to
  // start again from the first device to succeed.
  g_devices.mem.openError = 0;
  g_devices.mem.mapFails = false;
  const int opens = g_devices.mem.opens;
  EXPECT_EQ(pi_mmio_init(), PI_MMIO_OK);
  EXPECT_EQ(g_devices.mem.opens, opens + 1);
  EXPECT_NE(pi_mmio_gpio, nullptr);
  const pi_mmio_board_info after = board();
  EXPECT_EQ(after.mem_error, 0) << "the last call's errors, not an earlier one's";
  EXPECT_EQ(after.map_error, 0);
}

// After /dev/mem, whether it failed to open or to map, /dev/gpiomem; the
// report keeps both devices' errors.
INSTANTIATE_TEST_SUITE_P(
    Failures, MmioInitFailure,
    testing::Values(Failure{"BothDenied", EACCES, EACCES, false, false, PI_MMIO_OPEN_FAILED,
                            nullptr, EACCES, EACCES, 0},
                    Failure{"NeitherThere", ENOENT, ENOENT, false, false, PI_MMIO_OPEN_FAILED,
                            nullptr, ENOENT, ENOENT, 0},
                    Failure{"MemMapRefusedGpiomemDenied", 0, EACCES, true, false,
                            PI_MMIO_MAP_FAILED, "/dev/mem", 0, EACCES, EPERM},
                    Failure{"GpiomemMapRefused", EACCES, 0, false, true, PI_MMIO_MAP_FAILED,
                            "/dev/gpiomem", EACCES, 0, EPERM},
                    Failure{"BothMapsRefused", 0, 0, true, true, PI_MMIO_MAP_FAILED, "/dev/gpiomem",
                            EPERM, 0, EPERM}),
    [](const testing::TestParamInfo<Failure> &info) { return std::string(info.param.name); });

// A kernel with a strict /dev/mem lets root open it and refuses the mapping:
// root then reads through /dev/gpiomem as a user in group gpio does.
TEST_F(MmioInit, AFailedMapOfDevMemFallsBackToGpiomem) {
  g_devices.mem.openError = 0;
  g_devices.mem.mapFails = true;
  g_devices.gpiomem.openError = 0;
  ASSERT_EQ(pi_mmio_init(), PI_MMIO_OK);
  // The refused attempt counts as a map, which shows that /dev/mem was opened and tried before the
  // fallback.
  EXPECT_EQ(g_devices.mem.maps, 1);
  ASSERT_EQ(g_devices.gpiomem.maps, 1);
  expect_the_block_asked_for(g_devices.gpiomem, 0);
  EXPECT_EQ(g_devices.mem.fd, -1) << "the descriptor is still open";
  EXPECT_EQ(g_devices.gpiomem.fd, -1) << "the descriptor is still open";
  const pi_mmio_board_info found = board();
  EXPECT_STREQ(found.device, "/dev/gpiomem");
  // The open worked, so this EPERM is the refused map. It is kept under /dev/mem's own error
  // because map_error describes the last device used, and that one mapped.
  EXPECT_EQ(found.mem_error, EPERM);
  EXPECT_EQ(found.map_error, 0);
}

struct RefusedRead {
  const char *name;
  int type;
  int pin;
  const Tree *tree;
  // Applied to all three devices, so no fallback can rescue the read.
  int openError;
  bool mapFails;
  int status;
  int opens;  // a read refused for its arguments or board does not even try a device
};

void PrintTo(const RefusedRead &r, std::ostream *out) { *out << r.name; }

class ReadWithoutTheMap : public MmioInit, public testing::WithParamInterface<RefusedRead> {};

// With the pointer null, any register access would fault; so would the test.
TEST_P(ReadWithoutTheMap, ReturnsAtOnceWithZeroOutputsAndNoWaitOrSchedulingChange) {
  const RefusedRead r = GetParam();
  stand_in(*r.tree);
  g_devices.mem.openError = r.openError;
  g_devices.gpiomem.openError = r.openError;
  g_devices.gpiomem0.openError = r.openError;
  // This switch covers every device at once, unlike the mapFails of a single device used in
  // MmioInitFailure.
  g_devices.mapFails = r.mapFails;
  // The outputs start at values other than zero, so the zeros expected below must have been
  // written by the refused read.
  float humidity = 12.5f;
  float temperature = -7.25f;
  // The count is cleared first and the flag raised last, then lowered straight after the read, so
  // that nothing but pi_dht_read is counted.
  g_timing_calls = 0;
  g_count_timing = true;
  const int status = pi_dht_read(r.type, r.pin, &humidity, &temperature);
  g_count_timing = false;
  EXPECT_EQ(status, r.status);
  EXPECT_EQ(humidity, 0.0f);
  EXPECT_EQ(temperature, 0.0f);
  EXPECT_EQ(g_timing_calls, 0) << "clock or scheduling calls";
  EXPECT_EQ(standin::device_opens(), r.opens);
  // The BCM pointer stays null in all the cases. The RP1 pointer is not checked, because the case
  // with pin 28 on a Pi 5 is refused after its window is mapped.
  EXPECT_EQ(pi_mmio_gpio, nullptr);
}

// The last number follows from the order of the checks. On a Pi 1, a bad pin or type is found
// before any device is tried, giving 0, while a device failure comes after both /dev/mem and
// /dev/gpiomem, giving 2. A Pi 5 has one device to try, giving 1, and pin 28 costs that open as
// well because its range is checked after the board is known and mapped.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadWithoutTheMap,
    testing::Values(
        RefusedRead{"NotAPi", DHT_TYPE_DHT22, 4, &NO_TREE, 0, false, DHT_READ_NO_GPIO, 0},
        RefusedRead{"OpenDenied", DHT_TYPE_DHT22, 4, &PI1_B_PLUS, EACCES, false, DHT_READ_NO_GPIO,
                    2},
        RefusedRead{"MapRefused", DHT_TYPE_DHT11, 4, &PI1_B_PLUS, 0, true, DHT_READ_NO_GPIO, 2},
        RefusedRead{"PinPastBank0", DHT_TYPE_DHT22, 32, &PI1_B_PLUS, 0, false,
                    DHT_READ_BAD_ARGUMENT, 0},
        RefusedRead{"UnknownType", DHT_TYPE_AM2302, 4, &PI1_B_PLUS, 0, false, DHT_READ_BAD_ARGUMENT,
                    0},
        // On a Pi 5: /dev/gpiomem0 alone, and only lines 0 to 27 once it is mapped.
        RefusedRead{"Pi5Gpiomem0Denied", DHT_TYPE_DHT22, 4, &PI5, EACCES, false, DHT_READ_NO_GPIO,
                    1},
        RefusedRead{"Pi5WithoutGpiomem0", DHT_TYPE_DHT22, 4, &PI5, ENOENT, false, DHT_READ_NO_GPIO,
                    1},
        RefusedRead{"Pi5MapRefused", DHT_TYPE_DHT22, 4, &PI5, 0, true, DHT_READ_NO_GPIO, 1},
        RefusedRead{"Pi5PinPastItsLines", DHT_TYPE_DHT22, 28, &PI5, 0, false, DHT_READ_BAD_ARGUMENT,
                    1}),
    [](const testing::TestParamInfo<RefusedRead> &info) { return std::string(info.param.name); });

// The RP1 window of the Pi 5 family: /dev/gpiomem0 at offset 0, the whole
// window, and nothing else: /dev/mem is never tried, even where it opens.
class Rp1Init : public MmioInit, public testing::WithParamInterface<Tree> {};

TEST_P(Rp1Init, MapsTheWindowOnceThroughGpiomem0Only) {
  stand_in(GetParam());
  // These two would open if tried, so the zero count below proves that the RP1 path leaves them
  // alone.
  g_devices.mem.openError = 0;
  g_devices.gpiomem.openError = 0;
  g_devices.gpiomem0.openError = 0;
  ASSERT_EQ(pi_mmio_rp1_init(), PI_MMIO_OK);
  EXPECT_EQ(g_devices.mem.opens + g_devices.gpiomem.opens, 0);
  EXPECT_EQ(g_devices.gpiomem0.opens, 1);
  EXPECT_EQ(g_devices.gpiomem0.openFlags, O_RDWR | O_SYNC | O_CLOEXEC);
  ASSERT_EQ(g_devices.gpiomem0.maps, 1);
  EXPECT_EQ(g_devices.gpiomem0.map.address, nullptr);
  // 0x30000 bytes are 48 pages of 4096, against the single page mapped for the BCM block.
  EXPECT_EQ(g_devices.gpiomem0.map.length, 0x30000u);
  EXPECT_EQ(g_devices.gpiomem0.map.protection, PROT_READ | PROT_WRITE);
  EXPECT_EQ(g_devices.gpiomem0.map.flags, MAP_SHARED);
  EXPECT_EQ(g_devices.gpiomem0.map.offset, 0);
  EXPECT_EQ(g_devices.gpiomem0.closes, 1);
  EXPECT_EQ(g_devices.gpiomem0.fd, -1) << "the descriptor is still open";
  ASSERT_NE(pi_mmio_rp1, nullptr);
  EXPECT_EQ(pi_mmio_gpio, nullptr);

  const pi_mmio_board_info found = board();
  EXPECT_EQ(pi_mmio_board(nullptr), PI_MMIO_OK);
  EXPECT_EQ(found.soc, PI_MMIO_SOC_BCM2712);
  EXPECT_STREQ(found.soc_name, "BCM2712");
  EXPECT_STREQ(found.model, GetParam().model.c_str());
  EXPECT_EQ(found.refusal, PI_MMIO_BOARD_SUPPORTED);
  EXPECT_STREQ(found.device, "/dev/gpiomem0");
  EXPECT_EQ(found.gpio_address, 0u);

  // Mapped for good: a second call looks at nothing, not even the tree.
  const int treeOpens = g_devices.treeOpens;
  volatile uint32_t *const mapped = pi_mmio_rp1;
  EXPECT_EQ(pi_mmio_rp1_init(), PI_MMIO_OK);
  EXPECT_EQ(g_devices.treeOpens, treeOpens);
  EXPECT_EQ(g_devices.gpiomem0.opens, 1);
  EXPECT_EQ(pi_mmio_rp1, mapped);
}

INSTANTIATE_TEST_SUITE_P(Pi5Family, Rp1Init, testing::Values(PI5, PI500, CM5),
                         [](const testing::TestParamInfo<Tree> &info) {
                           // A Tree holds no name fit for a test, so the position picks it. The
                           // order here must follow the order of testing::Values, or tests would
                           // run under another board's name.
                           return std::string(info.index == 0   ? "Pi5"
                                              : info.index == 1 ? "Pi500"
                                                                : "CM5");
                         });

TEST_F(MmioInit, Rp1WindowTheCallerProvidedIsKeptWithoutLookingAtAnything) {
  // Much smaller than the real window, which is enough because the init returns without touching
  // the registers.
  uint32_t words[16] = {};
  pi_mmio_rp1 = words;
  g_devices.tree.clear();
  EXPECT_EQ(pi_mmio_rp1_init(), PI_MMIO_OK);
  EXPECT_EQ(pi_mmio_rp1, words);
  EXPECT_EQ(g_devices.treeOpens, 0);
  EXPECT_EQ(standin::device_opens(), 0);
}

// Any other board is none of the RP1 window's business.
class Rp1InitElsewhere : public MmioInit, public testing::WithParamInterface<Tree> {};

TEST_P(Rp1InitElsewhere, IsRefusedWithNothingOpened) {
  stand_in(GetParam());
  // The device would open, so the refusal has to come from the board and not from a failed open.
  g_devices.gpiomem0.openError = 0;
  EXPECT_EQ(pi_mmio_rp1_init(), PI_MMIO_UNSUPPORTED_BOARD);
  EXPECT_EQ(standin::device_opens(), 0);
  EXPECT_EQ(pi_mmio_rp1, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Boards, Rp1InitElsewhere, testing::Values(PI1_B_PLUS, PI4, NO_TREE),
                         [](const testing::TestParamInfo<Tree> &info) {
                           return std::string(info.index == 0   ? "Pi1BPlus"
                                              : info.index == 1 ? "Pi4"
                                                                : "X86WithoutATree");
                         });

// One failure of /dev/gpiomem0, the single device on this path, so there is no fallback to
// describe.
struct Rp1Failure {
  const char *name;
  int openError;
  bool mapFails;
  int result;
};

void PrintTo(const Rp1Failure &f, std::ostream *out) { *out << f.name; }

class Rp1InitFailure : public MmioInit, public testing::WithParamInterface<Rp1Failure> {};

TEST_P(Rp1InitFailure, IsReportedLeavesThePointerNullAndTheNextCallTriesAgain) {
  const Rp1Failure f = GetParam();
  stand_in(PI5);
  g_devices.mem.openError = 0;  // root: no help on a Pi 5
  g_devices.gpiomem0.openError = f.openError;
  g_devices.mapFails = f.mapFails;
  EXPECT_EQ(pi_mmio_rp1_init(), f.result);
  EXPECT_EQ(pi_mmio_rp1, nullptr);
  EXPECT_EQ(g_devices.mem.opens, 0);
  EXPECT_EQ(g_devices.gpiomem0.fd, -1) << "the descriptor is still open";
  const pi_mmio_board_info found = board();
  // The same field that reports /dev/gpiomem on other boards holds the error of /dev/gpiomem0
  // here. It is filled in for ENOENT too, although the init then returns
  // PI_MMIO_UNSUPPORTED_BOARD.
  EXPECT_EQ(found.gpiomem_error, f.openError);
  EXPECT_EQ(found.mem_error, 0);
  // The switch for all devices fails a map with EINVAL, where the switch of a single device gives
  // EPERM in the tests above.
  EXPECT_EQ(found.map_error, f.mapFails ? EINVAL : 0);
  if (f.mapFails) {
    EXPECT_STREQ(found.device, "/dev/gpiomem0");
  } else {
    EXPECT_EQ(found.device, nullptr);
  }

  g_devices.gpiomem0.openError = 0;
  g_devices.mapFails = false;
  EXPECT_EQ(pi_mmio_rp1_init(), PI_MMIO_OK);
  // One open from the failed call and one from the retry; a failure that was remembered would
  // leave the count at 1.
  EXPECT_EQ(g_devices.gpiomem0.opens, 2);
  EXPECT_NE(pi_mmio_rp1, nullptr);
  EXPECT_EQ(board().gpiomem_error, 0) << "the last call's errors, not an earlier one's";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Rp1InitFailure,
    testing::Values(Rp1Failure{"NoRight", EACCES, false, PI_MMIO_OPEN_FAILED},
                    Rp1Failure{"NotPermitted", EPERM, false, PI_MMIO_OPEN_FAILED},
                    // Nothing else reaches the RP1: a Pi 5 without the device
                    // is a board the library cannot read.
                    Rp1Failure{"NoGpiomem0", ENOENT, false, PI_MMIO_UNSUPPORTED_BOARD},
                    Rp1Failure{"MapRefused", 0, true, PI_MMIO_MAP_FAILED}),
    [](const testing::TestParamInfo<Rp1Failure> &info) { return std::string(info.param.name); });

}  // namespace
