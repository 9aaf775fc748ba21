// Whether this machine is a board whose GPIO block sits where the library maps it.
#ifndef DHT_READ_BOARD_CHECK_H
#define DHT_READ_BOARD_CHECK_H

#include <string>

namespace dhtread {

// The library maps physical address 0x20200000, which is the GPIO block only
// on the BCM2835 (Pi 1, Zero). Anywhere else that address is other memory or
// other devices, so the tool refuses to map it unless the device tree names
// a BCM2835-class board.
struct BoardCheck {
  bool bcm2835 = false;
  std::string description;  // what was found, for the refusal message
};

// Reads a device tree "compatible" property (NUL-separated strings).
BoardCheck check_board(const char *compatiblePath);

// The default places of that property.
BoardCheck check_this_board();

}  // namespace dhtread

#endif
