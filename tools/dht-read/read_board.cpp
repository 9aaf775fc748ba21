/*
 * Asks the GPIO library about the board and puts the answer into the outcome, whose simulated and
 * status fields must be set beforehand.
 */
#include "read_board.h"

#include "board_report.h"
#include "pi_dht_read.h"
#include "pi_mmio_board.h"

namespace dhtread {

void note_board(ReadOutcome &outcome) {
  if (outcome.simulated) {
    return;
  }
  pi_mmio_board_info board = {};
  pi_mmio_board(&board);
  outcome.board = board_and_device(board);
  if (outcome.status == DHT_READ_NO_GPIO) {
    outcome.noGpioReason = no_gpio_reason(board);
  }
}

}  // namespace dhtread
