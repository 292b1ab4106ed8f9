// Loads its input as the glyph file of a font and registers it; every glyph's shader
// name must come out terminated. Nothing may crash or read past the file.
#include <cstdint>
#include <cstring>

#include "fuzz/memscripts.h"
#include "renderer/rf_local.h"

namespace {

const uint8_t *input;
size_t inputSize;

// Glyph files are the input; nothing else exists. The length alone when no buffer is
// asked for.
int32_t ReadInput(const char *path, void **buffer) {
  if (buffer) *buffer = nullptr;
  if (Y_stricmpn(path, "fonts/fontImage_", 16)) return -1;
  if (buffer) {
    char *copy = (char *)Z_Malloc((int)inputSize + 1);
    memcpy(copy, input, inputSize);
    *buffer = copy;
  }
  return (int32_t)inputSize;
}

const rendererExports_t *re;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    re = memscripts::BindRenderer(RB_NullBackEnd(),
                                  [](rendererImports_t *imports) { imports->FS_ReadFile = ReadInput; });
    started = true;
  } else {
    re->Shutdown(0);
  }
  if (size > (1 << 16)) return 0;
  input = data;
  inputSize = size;
  // Every start has an empty font cache and a fresh shader table for the glyphs.
  Hunk_Clear();
  rendererConfig_t config;
  re->StartRegistration(&config);
  static fontGlyphs_t font;
  memset(&font, 0, sizeof(font));
  re->RegisterFont("fuzz", (int32_t)(size & 31), &font);
  for (const glyph_t &g : font.glyphs) {
    if (memchr(g.shaderName, 0, sizeof(g.shaderName)) == nullptr) __builtin_trap();
    if (g.glyph < 0 || g.glyph >= tr.numShaders) __builtin_trap();
  }
  if (memchr(font.name, 0, sizeof(font.name)) == nullptr) __builtin_trap();
  return 0;
}
