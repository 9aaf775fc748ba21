// The device tree's files as the library reads them: only regular files,
// opened without waiting. A FIFO in their place (root or a container can
// plant one) would otherwise hold pi_mmio_board, pi_mmio_init and every
// read up for good.

#include <gtest/gtest.h>

#include <string>

#include "pi_dht_read.h"
#include "stand_in_board.h"
#include "stand_in_devices.h"

namespace {

using standin::g_devices;

struct PlantedFifo {
  const char *property;
  int refusal;  // what pi_mmio_board then finds
};

void PrintTo(const PlantedFifo &p, std::ostream *out) { *out << p.property; }

class DeviceTreeFifo : public standin::StandInBoardTest,
                       public testing::WithParamInterface<PlantedFifo> {
 protected:
  void SetUp() override {
    StandInBoardTest::SetUp();
    standin::stand_in_pi1();
    g_devices.tree["model"] = std::string("Raspberry Pi Model B Plus Rev 1.2") + '\0';
    g_devices.gpiomem.openError = 0;
  }
};

TEST_P(DeviceTreeFifo, IsRefusedLikeAMissingFileWithoutWaiting) {
  const PlantedFifo p = GetParam();
  g_devices.fifos.insert(p.property);

  pi_mmio_board_info board = {};
  pi_mmio_board(&board);
  EXPECT_EQ(board.refusal, p.refusal);
  if (p.refusal == PI_MMIO_BOARD_SUPPORTED) {
    EXPECT_STREQ(board.model, "") << "a model read from a FIFO";
    EXPECT_EQ(pi_mmio_init(), PI_MMIO_OK);
  } else {
    EXPECT_EQ(pi_mmio_init(), PI_MMIO_UNSUPPORTED_BOARD);
    float humidity = 0.0f;
    float temperature = 0.0f;
    EXPECT_EQ(pi_dht_read(DHT_TYPE_DHT22, 4, &humidity, &temperature), DHT_READ_NO_GPIO);
    EXPECT_EQ(standin::device_opens(), 0);
  }
  EXPECT_EQ(g_devices.blockingFifoOpens, 0) << "an open of a FIFO that waits for a writer";
}

INSTANTIATE_TEST_SUITE_P(Properties, DeviceTreeFifo,
                         testing::Values(PlantedFifo{"compatible", PI_MMIO_BOARD_NO_DEVICE_TREE},
                                         PlantedFifo{"soc/ranges", PI_MMIO_BOARD_BAD_RANGES},
                                         PlantedFifo{"model", PI_MMIO_BOARD_SUPPORTED}),
                         [](const testing::TestParamInfo<PlantedFifo> &info) {
                           std::string name = info.param.property;
                           return name == "soc/ranges" ? std::string("ranges") : name;
                         });

}  // namespace
