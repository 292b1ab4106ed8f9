/* Preprocessor input with pasting, stringizing, conditionals, evaluation, and macros A and B that
   expand to each other. */
SIZE(w,h) w*h
#include "fuzz.c"
#define F(x,y) x ## y # x
#if defined(SIZE) && 1 + 2 * 3 == 7
F(a, 1) SIZE(2, 3) $evalint(1 << 4) $evalfloat(1 / 4)
#elif 0
#else
#endif
#ifdef F
"a" "b"
#undef F
#endif
#eval 2 - 5
#evalfloat 1.5
#pragma x
#include <x.h>
#define A B
#define B A
A
