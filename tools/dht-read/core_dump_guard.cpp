/*
 * Clears the process's dumpable flag and reports whether the kernel agreed.
 */
#include "core_dump_guard.h"

#include <sys/prctl.h>

namespace dhtread {

bool keep_out_of_core_dumps() { return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

}  // namespace dhtread
