/*
 * Looks for the BCM2835 among the names in the device tree, collecting them all for the
 * description. check_this_board tries a second path when the first does not name the chip.
 */
#include "board_check.h"

#include <fstream>
#include <iterator>

namespace dhtread {

BoardCheck check_board(const char *compatiblePath) {
  BoardCheck check;
  std::ifstream in(compatiblePath, std::ios::binary);
  if (!in) {
    check.description = "no device tree (not a Raspberry Pi)";
    return check;
  }
  std::string property((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string names;
  size_t start = 0;
  while (start < property.size()) {
    size_t end = property.find('\0', start);
    if (end == std::string::npos) {
      // The last name may lack its NUL. For "a\0bc" the ends are 1 and 4, giving "a" and "bc", and
      // start becomes 5, past the size.
      end = property.size();
    }
    std::string name = property.substr(start, end - start);
    if (!name.empty()) {
      // brcm,bcm2708 is the name older Raspberry Pi kernels gave the same chip.
      if (name == "brcm,bcm2835" || name == "brcm,bcm2708") {
        check.bcm2835 = true;
      }
      names += names.empty() ? name : ", " + name;
    }
    start = end + 1;
  }
  check.description = names.empty() ? "an empty device tree" : "a device tree naming " + names;
  return check;
}

BoardCheck check_this_board() {
  BoardCheck check = check_board("/proc/device-tree/compatible");
  if (!check.bcm2835) {
    BoardCheck firmware = check_board("/sys/firmware/devicetree/base/compatible");
    // Otherwise the first path's description is kept.
    if (firmware.bcm2835) {
      return firmware;
    }
  }
  return check;
}

}  // namespace dhtread
