// Takes its input as the one script file under "scripts" (served from memory), starts
// the renderer so the scan reads it, then registers every name the file defines with
// a lightmap index of its own: parse, finish, sorted insertion and pipelines. Nothing
// may crash or read past the block; a fifth "tcMod" drops and ends the input.
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "fuzz/memscripts.h"
#include "renderer/rf_shader.h"
#include "tests/support/recbackend.h"

namespace {

const rendererExports_t *re;

void Check(const shader_t *s) {
  if (s->stageCount < 0 || s->stageCount > MAX_SHADER_STAGES || s->numDeforms > MAX_SHADER_DEFORMS ||
      s->sortedIndex < 0 || s->sortedIndex >= tr.numShaders || tr.sortedShaders[s->sortedIndex] != s) {
    __builtin_trap();
  }
  for (int i = 0; i < s->stageCount; i++) {
    const shaderStage_t *st = s->stages[i];
    if (!st || !st->bundle[0].images[0] || st->numTexBundles < 1 || st->numTexBundles > 3 ||
        st->pipeline >= recbackend::Rec().pipelines.size()) {
      __builtin_trap();
    }
    for (int b = 0; b < st->numTexBundles; b++) {
      if (st->bundle[b].numTexMods > TR_MAX_TEXMODS ||
          st->bundle[b].numImageAnimations > MAX_IMAGE_ANIMATIONS) {
        __builtin_trap();
      }
    }
  }
}

// Owns nothing with a destructor: a drop error may unwind it.
void RegisterEveryName(const char *text) {
  const char *p = text;
  for (int i = 0; i < 256 && p; i++) {
    char name[MAX_TOKEN_CHARS];
    Y_strncpyz(name, Com_ParseExt(&p, true), sizeof(name));
    if (!name[0]) break;
    Com_SkipBracedSection(&p, 0);
    if (strlen(name) >= MAX_YPATH) continue;
    Check(R_FindOrCreateShader(name, i % 6 - 5, (i & 1) ? qtrue : qfalse));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    recbackend::Reset();
    re = memscripts::BindRenderer(recbackend::Table());  // no file system runs here
    started = true;
  } else {
    re->Shutdown(0);
  }
  if (size < 1 || size > (1 << 20)) return 0;
  // The first byte picks the file's kind and the device's descriptor-set limit, and
  // whether a world is loading; the rest is the file.
  const bool extendedKind = data[0] & 1;
  recbackend::Rec().calls.clear();  // the log and the uploads of every start
  recbackend::Rec().uploads.clear();
  recbackend::Rec().maxBoundDescriptorSets = (data[0] & 2) ? 8 : 4;
  memscripts::Files().assign(
      1, {extendedKind ? "fuzz.shaderx" : "fuzz.shader",
          std::string((const char *)data + 1, size - 1)});
  Hunk_Clear();
  rendererConfig_t config;
  re->StartRegistration(&config);
  tr.numLightmaps = 2;
  tr.mapLoading = (data[0] & 4) ? qtrue : qfalse;
  const char *text = memscripts::Files()[0].text.c_str();
  errorRecoveryArmed = true;
  if (sigsetjmp(errorRecoveryPoint, 1) == 0) {
    RegisterEveryName(text);
  } else {
    Com_ResetErrorState();  // one input's drop is no chain of errors for the next
  }
  return 0;
}
