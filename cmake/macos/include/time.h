/* The C library of macOS as the module sees it: only time_t, which the C++ library's clock
 * declarations name. The module reads no clock. */
#ifndef TOLVANEX_MACOS_TIME_H
#define TOLVANEX_MACOS_TIME_H

typedef long time_t;

#endif
