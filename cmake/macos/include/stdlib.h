/* The C library of macOS as the module sees it (the macOS build has no SDK): the memory
 * functions the module calls, and the few names the C++ library's headers refer to in inline
 * code that the module never instantiates (abort, posix_memalign). Standard C prototypes;
 * libSystem exports them all. */
#ifndef TOLVANEX_MACOS_STDLIB_H
#define TOLVANEX_MACOS_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *malloc(size_t size);
void *realloc(void *pointer, size_t size);
void free(void *pointer);
int abs(int value);
void abort(void) __attribute__((noreturn));
int posix_memalign(void **pointer, size_t alignment, size_t size);

#ifdef __cplusplus
}
#endif

#endif
