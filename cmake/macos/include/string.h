/* The C library of macOS as the module sees it: the memory copies the module calls, and memcmp,
 * which the C++ library's headers refer to. */
#ifndef TOLVANEX_MACOS_STRING_H
#define TOLVANEX_MACOS_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *memcpy(void *to, const void *from, size_t size);
void *memmove(void *to, const void *from, size_t size);
void *memset(void *to, int value, size_t size);
int memcmp(const void *one, const void *other, size_t size);

#ifdef __cplusplus
}
#endif

#endif
