// Takes its input as the one script file under "scripts" (served from memory), scans
// it, looks up every name it defines and parses each body found with its stages.
// Nothing may crash or read past the block; a fifth "tcMod" drops and ends the input.
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "fuzz/memscripts.h"
#include "renderer/rf_shader.h"

namespace {

shader_t shader;
shaderStage_t stages[MAX_SHADER_STAGES];
tcMod_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];
qboolean extendedText;

qboolean ParseStage(int32_t index, const char **text) {
  return R_ParseStageBlock(&shader, &stages[index], text, extendedText);
}


// Owns nothing with a destructor: a drop error may unwind it.
void ParseEveryName(const char *text, bool extendedKind) {
  const char *p = text;
  for (int i = 0; i < 256 && p; i++) {
    char name[MAX_TOKEN_CHARS];
    Y_strncpyz(name, Com_ParseExt(&p, true), sizeof(name));
    if (!name[0]) break;
    const char *body = R_FindShaderText(name, &extendedText);
    if (!body) continue;
    if (extendedText != (extendedKind ? qtrue : qfalse)) __builtin_trap();
    memset(&shader, 0, sizeof(shader));
    memset(stages, 0, sizeof(stages));
    memset(texMods, 0, sizeof(texMods));
    for (int s = 0; s < MAX_SHADER_STAGES; s++) stages[s].bundle[0].texMods = texMods[s];
    Y_strncpyz(shader.name, name, sizeof(shader.name));
    int32_t count = 0;
    R_ParseShaderBody(&shader, &body, extendedText, ParseStage, &count);
    if (count < 0 || count > MAX_SHADER_STAGES || shader.numDeforms > MAX_SHADER_DEFORMS) {
      __builtin_trap();
    }
    for (int s = 0; s < count; s++) {
      if (stages[s].bundle[0].numTexMods > TR_MAX_TEXMODS ||
          stages[s].bundle[0].numImageAnimations > MAX_IMAGE_ANIMATIONS) {
        __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  memscripts::StartRenderer();
  if (size < 1 || size > (1 << 20)) return 0;
  // The first byte picks the file's kind; the rest is the file.
  const bool extendedKind = data[0] & 1;
  memscripts::Files().assign(
      1, {extendedKind ? "fuzz.shaderx" : "fuzz.shader",
          std::string((const char *)data + 1, size - 1)});
  Hunk_Clear();
  R_ScanShaderFiles();
  const char *text = memscripts::Files()[0].text.c_str();
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    ParseEveryName(text, extendedKind);
  } else {
    Com_ResetErrorState();  // one input's drop is no chain of errors for the next
  }
  R_ClearShaderText();
  return 0;
}
