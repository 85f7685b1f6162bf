// Whether this build runs under the address sanitizer (gcc's -fsanitize=address or clang's):
// STANDIN_ADDRESS_SANITIZED is 1 there and 0 elsewhere, for code that must leave the
// sanitizer's own allocator alone or make its faults visible to it.
#ifndef TOLVANEX_STANDIN_SANITIZED_H
#define TOLVANEX_STANDIN_SANITIZED_H

#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ADDRESS_SANITIZED 1
#endif
#endif
#ifndef STANDIN_ADDRESS_SANITIZED
#define STANDIN_ADDRESS_SANITIZED 0
#endif

#endif
