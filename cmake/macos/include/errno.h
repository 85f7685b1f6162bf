/* The C library of macOS as the module sees it: the C++ library's headers include <errno.h>, and
 * the module reads no errno, so there is nothing in it. */
#ifndef TOLVANEX_MACOS_ERRNO_H
#define TOLVANEX_MACOS_ERRNO_H
#endif
