// The trapped region's layout: the BCM GPIO block's page, as the library maps
// it, then the RP1's window (rp1_window.h); the block's register words and
// lines. What the board, its state and its users index the region by.
#ifndef SIMBOARD_REGION_LAYOUT_H
#define SIMBOARD_REGION_LAYOUT_H

#include <stdint.h>

#include "pi_mmio.h"
#include "rp1_window.h"

namespace simboard {

constexpr unsigned BLOCK_BYTES = PI_GPIO_BLOCK_LENGTH;  // the length the library maps
constexpr unsigned BLOCK_WORDS = BLOCK_BYTES / 4;
constexpr int PIN_COUNT = 32;  // bank 0: the lines that have a level bit

// Register words of the block.
constexpr unsigned FUNCTION_SELECT0 = 0;  // words 0..5, three bits a pin
constexpr unsigned FUNCTION_SELECT_WORDS = 6;
constexpr unsigned SET0 = 7;
constexpr unsigned CLEAR0 = 10;
constexpr unsigned LEVEL0 = 13;

// The RP1 window (rp1_window.h) follows the BCM block in the trapped region.
constexpr unsigned RP1_WINDOW_WORD = BLOCK_WORDS;
constexpr unsigned REGION_BYTES = BLOCK_BYTES + rp1::WINDOW_BYTES;
constexpr unsigned REGION_WORDS = REGION_BYTES / 4;

constexpr uint32_t FUNCTION_INPUT = 0;
constexpr uint32_t FUNCTION_OUTPUT = 1;

}  // namespace simboard

#endif
