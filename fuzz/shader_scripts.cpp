// Takes its input as the one script file under "scripts" (served from memory), scans
// it, looks up every name it defines and parses each body found. Nothing may crash or
// read past the block.
#include <cstdint>
#include <cstring>

#include "fuzz/memscripts.h"
#include "fuzz/support/harness.h"
#include "renderer/rf_shader.h"
#include "tests/support/refimports.h"

namespace {

// Stage blocks are stepped over whole; the body's own keywords are what is parsed.
qboolean SkipStage(int32_t, const char **text) {
  return Com_SkipBracedSection(text, 1) ? qtrue : qfalse;
}

void Start() {
  static bool started = false;
  if (started) return;
  Fuzz_QuietPlatform();
  Harness_InitCore("64", "96");
  static rendererImports_t imports = refimports::Imports();
  memscripts::Install(&imports);
  R_GetRefInterface(REF_API_VERSION, &imports);
  started = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Start();
  if (size < 1 || size > (1 << 20)) return 0;
  // The first byte picks the file's kind; the rest is the file.
  const bool extendedKind = data[0] & 1;
  memscripts::Files().assign(
      1, {extendedKind ? "fuzz.shaderx" : "fuzz.shader", std::string((const char *)data + 1, size - 1)});
  Hunk_Clear();
  R_ScanShaderFiles();
  // Every word of the file is asked for; a body found must be of the file's kind.
  const std::string &text = memscripts::Files()[0].text;
  const char *p = text.c_str();
  for (int i = 0; i < 256 && p; i++) {
    char name[MAX_TOKEN_CHARS];
    Y_strncpyz(name, Com_ParseExt(&p, true), sizeof(name));
    if (!name[0]) break;
    qboolean extended;
    const char *body = R_FindShaderText(name, &extended);
    if (body) {
      if (extended != (extendedKind ? qtrue : qfalse)) __builtin_trap();
      shader_t shader;
      memset(&shader, 0, sizeof(shader));
      Y_strncpyz(shader.name, name, sizeof(shader.name));
      int32_t stages = 0;
      R_ParseShaderBody(&shader, &body, extended, SkipStage, &stages);
      if (stages < 0 || stages > MAX_SHADER_STAGES || shader.numDeforms > MAX_SHADER_DEFORMS) {
        __builtin_trap();
      }
    }
  }
  R_ClearShaderText();
  return 0;
}
