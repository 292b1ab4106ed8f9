// The integer comparisons of module code with what each computes, for tests that run
// every one of them.
#pragma once

#include <cstdint>

namespace vmtest {

struct IntCond {
  const char *name;  // the assembler's mnemonic
  bool (*holds)(int32_t a, int32_t b);
};

inline const IntCond kIntConds[] = {
    {"eq", [](int32_t a, int32_t b) { return a == b; }},
    {"ne", [](int32_t a, int32_t b) { return a != b; }},
    {"lti", [](int32_t a, int32_t b) { return a < b; }},
    {"lei", [](int32_t a, int32_t b) { return a <= b; }},
    {"gti", [](int32_t a, int32_t b) { return a > b; }},
    {"gei", [](int32_t a, int32_t b) { return a >= b; }},
    {"ltu", [](int32_t a, int32_t b) { return (uint32_t)a < (uint32_t)b; }},
    {"leu", [](int32_t a, int32_t b) { return (uint32_t)a <= (uint32_t)b; }},
    {"gtu", [](int32_t a, int32_t b) { return (uint32_t)a > (uint32_t)b; }},
    {"geu", [](int32_t a, int32_t b) { return (uint32_t)a >= (uint32_t)b; }},
};

}  // namespace vmtest
