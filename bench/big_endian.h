// Big-endian values as LWO files hold them, appended to a byte string: for the tool benchmark's
// objects and for the floor program that writes them anew.
#ifndef TOLVANEX_BENCH_BIG_ENDIAN_H
#define TOLVANEX_BENCH_BIG_ENDIAN_H

#include <cstdint>
#include <string>

namespace bench {

inline void putU2(std::string &out, std::uint32_t value) {
    out += char(value >> 8);
    out += char(value);
}

inline void putU4(std::string &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(value >> shift);
}

// A variable-length index: two bytes below 0xFF00, else four whose first is 0xFF.
inline void putVx(std::string &out, std::uint32_t value) {
    if (value < 0xFF00) {
        putU2(out, value);
    } else {
        putU4(out, 0xFF000000u | value);
    }
}

}  // namespace bench

#endif
