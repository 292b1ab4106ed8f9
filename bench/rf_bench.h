// What the renderer benchmarks share: the core and the renderer started once on the
// null back end, with the import table the tests use (scripts served from memory).
#pragma once

#include <cstring>
#include <vector>

#include "fuzz/rf_fuzz.h"

inline const rendererExports_t *BenchRenderer() { return Fuzz_StartRenderer(); }

// The map a benchmark serves from memory as "maps/bench.bsp"; other files come from the
// in-memory scripts.
inline std::vector<uint8_t> &BenchMap() {
  static std::vector<uint8_t> map;
  return map;
}
inline int32_t BenchReadFile(const char *path, void **buffer) {
  if (strcmp(path, "maps/bench.bsp")) return memscripts::ReadFile(path, buffer);
  const std::vector<uint8_t> &map = BenchMap();
  char *copy = (char *)Z_Malloc((int)map.size() + 1);
  if (!map.empty()) memcpy(copy, map.data(), map.size());
  copy[map.size()] = 0;
  *buffer = copy;
  return (int32_t)map.size();
}
