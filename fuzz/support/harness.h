#pragma once
// Shared by fuzz targets, benchmarks and test fixtures.

// Silences printing and turns any program exit into an abort the fuzzer reports.
void Fuzz_QuietPlatform(void);

// Brings up the core runtime the way the start-up does, without the rest of it: the
// small zone, cvars, the command buffer, the main zone and the command table, then the
// hunk when hunkMegs is given. A zone size of null keeps the default.
void Harness_InitCore(const char *zoneMegs, const char *hunkMegs);
