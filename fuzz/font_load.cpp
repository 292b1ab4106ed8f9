// Loads its input as the glyph file of a font and registers it; every glyph's shader
// name must come out terminated. Nothing may crash or read past the file.
#include <cstdint>
#include <cstring>

#include "fuzz/memscripts.h"
#include "renderer/rf_local.h"

namespace {

const uint8_t *input;
size_t inputSize;

// Any path is the input; the length alone when no buffer is asked for.
int32_t ReadInput(const char *, void **buffer) {
  if (buffer) {
    char *copy = (char *)Z_Malloc((int)inputSize + 1);
    memcpy(copy, input, inputSize);
    *buffer = copy;
  }
  return (int32_t)inputSize;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  memscripts::StartRenderer([](rendererImports_t *imports) { imports->FS_ReadFile = ReadInput; });
  if (size > (1 << 16)) return 0;
  input = data;
  inputSize = size;
  R_ResetFonts();
  static fontGlyphs_t font;
  memset(&font, 0, sizeof(font));
  RE_RegisterFont("fuzz", (int32_t)(size & 31), &font);
  for (const glyph_t &g : font.glyphs) {
    if (memchr(g.shaderName, 0, sizeof(g.shaderName)) == nullptr) __builtin_trap();
  }
  if (memchr(font.name, 0, sizeof(font.name)) == nullptr) __builtin_trap();
  return 0;
}
