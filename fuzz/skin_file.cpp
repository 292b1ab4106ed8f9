// Loads its input as a ".skin" file; every stored surface name must come out
// terminated and lower-cased, with a shader. Then the sample model is drawn with the
// skin on the sample level. Nothing may crash or read past the file.
#include <cctype>

#include "fuzz/model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  modelfuzz::Start("models/fuzz.skin", data, size);
  const rhandle_t h = modelfuzz::re->RegisterSkin("models/fuzz.skin");
  const skin_t *skin = R_GetSkinByHandle(h);
  if (skin->numSurfaces < 1 || skin->numSurfaces > MAX_SKIN_SURFACES) __builtin_trap();
  for (int32_t i = 0; i < skin->numSurfaces; i++) {
    const char *n = skin->surfaces[i].name;
    if (!memchr(n, 0, sizeof(skin->surfaces[i].name)) || !skin->surfaces[i].shader) __builtin_trap();
    for (; *n; n++) {
      if (isupper((unsigned char)*n)) __builtin_trap();
    }
  }
  const rhandle_t crate = modelfuzz::re->RegisterModel("models/sample/crate.md3");
  if (!crate) __builtin_trap();
  modelfuzz::DrawEntity(crate, h, 0, 0, (uint8_t)(4 | (size ? data[size - 1] : 0)));
  return 0;
}
