#pragma once
// Shared by fuzz targets, benchmarks and test fixtures.

// Silences printing and turns any program exit into an abort the fuzzer reports.
void Fuzz_QuietPlatform(void);

// Brings up the core runtime the way the start-up does, without the rest of it: the
// small zone, cvars, the command buffer, the main zone and the command table, then the
// hunk when hunkMegs is given. A zone size of null keeps the default.
void Harness_InitCore(const char *zoneMegs, const char *hunkMegs);

#include <cstddef>
#include <cstdint>

// Lays an input over a generated file: after the input's first byte, each triple is an
// offset (two bytes, little-endian, taken modulo the file's size) and the byte to put
// there.
void Fuzz_PatchBytes(uint8_t *file, size_t fileSize, const uint8_t *data, size_t size);
