/* The C library of macOS as the module sees it: the one formatter the module's messages use.
 * va_list comes from the compiler's <stdarg.h>, so it is the target's own (a plain pointer on
 * arm64 macOS). */
#ifndef TOLVANEX_MACOS_STDIO_H
#define TOLVANEX_MACOS_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int vsnprintf(char *text, size_t size, const char *format, va_list arguments);

#ifdef __cplusplus
}
#endif

#endif
