/* The C library of macOS as the module sees it: no wide characters, only the conversion state
 * type (128 bytes, 8-aligned, as libSystem has it), which the C++ library's stream position type
 * names. The module never uses it. */
#ifndef TOLVANEX_MACOS_WCHAR_H
#define TOLVANEX_MACOS_WCHAR_H

typedef union {
    char bytes[128];
    long long alignment;
} mbstate_t;

#endif
