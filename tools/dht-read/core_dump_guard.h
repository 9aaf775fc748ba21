// Keeping a secret that this process holds (the broker's password) out of
// core dumps, whatever the core limit.
#ifndef DHT_READ_CORE_DUMP_GUARD_H
#define DHT_READ_CORE_DUMP_GUARD_H

namespace dhtread {

// Marks the process not dumpable (prctl PR_SET_DUMPABLE 0) for the rest of
// its life: a crash leaves no core with the secret, and other processes of
// the same user cannot read its memory (/proc/PID/mem, ptrace). Called
// before the secret is read; true if the mark was made.
bool keep_out_of_core_dumps();

}  // namespace dhtread

#endif
