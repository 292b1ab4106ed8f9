#pragma once
// Silences printing and turns any program exit into an abort the fuzzer reports.
void Fuzz_QuietPlatform(void);
