# Sourced by the checks: the names of the compiler's runtime helpers as the
# ARM EABI and libgcc spell them (division, 64-bit shifts, float conversion;
# __aarch64_: the out-of-line atomics of AArch64), an extended regular
# expression for symbol names.
helper_pattern='^(__aeabi_|__gnu_|__aarch64_|__(u)?(div|mod|divmod)[sdt]i[34]|__(ashl|ashr|lshr|mul|neg|cmp|ucmp|clz|ctz|ffs|parity|popcount|bswap)[sdt]i2|__(fix|float|extend|trunc|add|sub|mul|div)[a-z]*[sdtx]f[0-9]*|__sync_|__clear_cache)'
