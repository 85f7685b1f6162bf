/* The C library of macOS as the module sees it: acos and sqrt for the corner angles, and the
 * names the C++ library's <cmath> and <compare> refer to in code the module never instantiates
 * (hypot, frexp, and the classifications, which the compiler answers itself). */
#ifndef TOLVANEX_MACOS_MATH_H
#define TOLVANEX_MACOS_MATH_H

#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

double acos(double x);
double sqrt(double x);
double hypot(double x, double y);
double frexp(double x, int *exponent);

#ifdef __cplusplus
}

inline bool isnan(double x) { return __builtin_isnan(x); }
inline bool isinf(double x) { return __builtin_isinf(x); }
inline bool isfinite(double x) { return __builtin_isfinite(x); }
inline bool signbit(double x) { return __builtin_signbit(x); }
#endif

#endif
