// pi_mmio_board: the board record, with what the init of the board's map
// last did with its devices.

#include "pi_mmio_board.h"

#include "pi_board.h"
#include "pi_maps.h"

// Detects the board anew on each call, then joins that result with the device record kept by
// whichever map serves the board's GPIO block. The return value rests on the refusal alone, so an
// earlier failed mapping shows only in the record.
int pi_mmio_board(struct pi_mmio_board_info *board) {
  PiBoard found;
  pi_board_detect(&found);
  if (board != nullptr) {
    board->soc = found.chip != nullptr ? found.chip->soc : PI_MMIO_SOC_UNKNOWN;
    board->soc_name = found.chip != nullptr ? found.chip->name : "unknown";
    for (unsigned i = 0; i < PI_MMIO_MODEL_LENGTH; ++i) {
      board->model[i] = found.model[i];
      if (found.model[i] == '\0') {
        break;
      }
    }
    // A model that fills all 80 bytes without a NUL loses its last character here.
    board->model[PI_MMIO_MODEL_LENGTH - 1] = '\0';
    board->refusal = found.refusal;
    board->reason = pi_board_refusal_reason(found.refusal);
    board->peripheral_base = found.peripheralBase;
    board->gpio_address = found.gpioAddress;
    board->gpio_block = found.block();
    // PI_MMIO_BLOCK_NONE takes the BCM map's record too.
    const PiDeviceUse use =
        board->gpio_block == PI_MMIO_BLOCK_RP1 ? pi_mmio_rp1_device_use() : pi_mmio_device_use();
    board->device = use.device;
    board->mem_error = use.memError;
    board->gpiomem_error = use.gpiomemError;
    board->map_error = use.mapError;
  }
  return found.refusal == PI_MMIO_BOARD_SUPPORTED ? PI_MMIO_OK : PI_MMIO_UNSUPPORTED_BOARD;
}
