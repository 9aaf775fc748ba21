// The board that a read of real hardware went through, for its report.
#ifndef DHT_READ_READ_BOARD_H
#define DHT_READ_READ_BOARD_H

#include "report.h"

namespace dhtread {

// Fills outcome.board, and outcome.noGpioReason for a DHT_READ_NO_GPIO,
// from what the library found. Nothing for a simulated read.
void note_board(ReadOutcome &outcome);

}  // namespace dhtread

#endif
