// What the renderer fuzz targets share: a reader that hands out the input's bytes as
// numbers (zeros once it runs dry) and the renderer started once on the null back end.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/core/common.h"
#include "fuzz/memscripts.h"
#include "fuzz/support/harness.h"
#include "renderer/backend.h"
#include "renderer/renderer.h"
#include "tests/support/refimports.h"

struct FuzzReader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  void Bytes(void *out, size_t n) {
    memset(out, 0, n);
    const size_t take = at + n <= size ? n : size - at;
    memcpy(out, data + at, take);
    at += take;
  }
  int32_t Int() {
    int32_t v;
    Bytes(&v, sizeof(v));
    return v;
  }
  float Float() {
    float v;
    Bytes(&v, sizeof(v));
    return v;
  }
  uint8_t Byte() {
    uint8_t v;
    Bytes(&v, 1);
    return v;
  }
  bool Done() const { return at >= size; }
};

// The renderer, registered once with the tests' import table; scripts come from memory.
inline const rendererExports_t *Fuzz_StartRenderer() {
  static const rendererExports_t *re = [] {
    const rendererExports_t *exports = memscripts::BindRenderer(RB_NullBackEnd());
    rendererConfig_t config;
    exports->StartRegistration(&config);
    return exports;
  }();
  return re;
}
