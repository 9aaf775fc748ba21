// Bits of known place and unknown value (erasures), settled by the checksum.
//
// The checksum is the sum of the four data bytes modulo 256. Two frames that
// differ in one bit have checksum residues that differ by a power of two
// below 256, never by a multiple of 256: of the two candidates for one erased
// bit, at most one passes, and when every decided bit is right it is the one
// sent. With two erased bits of different places within their bytes
// (weights 2^a, 2^b, a != b) the residues of the four candidates differ by
// +-2^a, +-2^b and +-2^a +-2^b, none a multiple of 256: again at most one
// passes. Two erasures of the same place can leave the residue as it is: bit
// 3 of bytes 1 and 2 trading a 1 for a 0, bit 3 of a data byte and of the
// checksum both set, or two of weight 128 adding 256. There two candidates
// may pass. So every candidate is tried and a frame is taken only when
// exactly one passes; more than two erasures (DHT_MAX_ERASURES) leave the
// checksum too little to catch a bit that was decided wrong, and are refused.
#ifndef DHT_ERASURES_H
#define DHT_ERASURES_H

#include <stdint.h>

#include "dht_frame.h"

// Tries every value of the erased bits (bit numbers, most significant of
// byte 0 first; at most DHT_MAX_ERASURES) of `data`, whose erased bits are
// 0. Returns how many candidates pass the checksum; `settled` is the last.
// Only a count of 1 settles the frame.
inline __attribute__((always_inline)) int dht_settle_erasures(const uint8_t *data,
                                                              const int *erased, int erasures,
                                                              uint8_t *settled) {
  int passing = 0;
  for (int choice = 0; choice < (1 << erasures); ++choice) {
    uint8_t candidate[5] = {data[0], data[1], data[2], data[3], data[4]};
    for (int e = 0; e < erasures; ++e) {
      if (((choice >> e) & 1) != 0) {
        candidate[erased[e] / 8] |= 0x80u >> (erased[e] % 8);
      }
    }
    if (dht_checksum_ok(candidate)) {
      ++passing;
      for (int b = 0; b < 5; ++b) {
        settled[b] = candidate[b];
      }
    }
  }
  return passing;
}

#endif
