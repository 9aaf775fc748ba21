// The read's capture copied out for a caller that asked for it
// (pi_dht_read_captured): after the capture, never inside its timing.
#ifndef PI_DHT_CAPTURE_COPY_H
#define PI_DHT_CAPTURE_COPY_H

#include "dht_capture.h"
#include "dht_edge_clock.h"
#include "pi_dht_capture.h"

// `captured` is what the capture returned: the phases that ended with an
// edge, or DHT_READ_TIMEOUT, after which capture.phases says where the poll
// limit was reached. The status, type and pin are the caller's to set.
void pi_dht_copy_capture(const DhtCapture &capture, int captured, DhtEdgeClock clock, int block,
                         bool ownBlock, pi_dht_capture *out);

#endif
