// Drives the tessellator with what modules and scripts can hand it: entity records of
// every type (sprites, beams, rails, lightning, anything else), scene text slots,
// polygons, deform and wave parameters, modifier codes and the rail settings, then runs
// the stage iterator over the batch. Nothing may crash, loop without end or write
// outside the batch.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/rf_fuzz.h"
#include "renderer/rf_tess.h"

namespace {

// Turns one input into a two-stage shader and up to 64 steps that fill or flush the tessellator's
// batch. Feed reads the rail settings and view values first, then has Shader build the shader, and
// opens the batch with it. Each step appends an entity, a polygon or raw vertexes, or closes the
// batch and opens another. The shader, its stages and the entity live outside Feed because the
// renderer state holds pointers to them. A drop error jumps back to the entry point, which empties
// the batch.
const rendererExports_t *re;

using Reader = FuzzReader;

shader_t shader;
shaderStage_t stages[2];
tcMod_t mods[2][TR_MAX_TEXMODS];
sceneEntity_t ent;
polyVertex_t verts[64];

waveForm_t Wave(Reader &in) {
  waveForm_t w;
  w.base = in.Float();
  w.amplitude = in.Float();
  w.phase = in.Float();
  w.frequency = in.Float();
  w.func = (genFunc_t)(in.Byte() % 8);
  return w;
}

// The shader and stages are cleared for each input but mods is not: the loop below rewrites every
// entry that numTexMods counts.
void Shader(Reader &in) {
  memset(&shader, 0, sizeof(shader));
  memset(stages, 0, sizeof(stages));
  strcpy(shader.name, "fuzz");
  // After the clear this would be 0, which is a valid stage index.
  shader.dlightStage = -1;
  shader.stageIterator = RB_IterateStages;
  shader.numDeforms = in.Byte() % 4;
  for (int i = 0; i < shader.numDeforms; i++) {
    deform_t &d = shader.deforms[i];
    d.deformation = in.Byte() % 17;
    if (d.deformation == 5) d.deformation = 0;  // shadows flatten elsewhere
    d.deformationWave = Wave(in);
    d.deformationSpread = in.Float();
    d.bulgeWidth = in.Float();
    d.bulgeHeight = in.Float();
    d.bulgeSpeed = in.Float();
    for (float &v : d.moveVector) v = in.Float();
  }
  for (int s = 0; s < 2; s++) {
    shaderStage_t &st = stages[s];
    st.active = 1;
    st.numTexBundles = 1;
    st.vertexInputs = 0x13;
    st.bundle[0].images[0] = trImages.whiteImage;
    st.bundle[0].texMods = mods[s];
    st.bundle[0].tcGen = in.Byte() % 9;
    st.bundle[0].rgbGen = in.Byte() % 13;
    st.bundle[0].alphaGen = in.Byte() % 11;
    st.bundle[0].rgbWave = Wave(in);
    st.bundle[0].alphaWave = Wave(in);
    // The count may equal TR_MAX_TEXMODS, exactly the size of mods[s].
    st.bundle[0].numTexMods = in.Byte() % (TR_MAX_TEXMODS + 1);
    for (int m = 0; m < st.bundle[0].numTexMods; m++) {
      // Raw bytes fill the whole record first, so type and wave.func must be brought into range
      // afterwards.
      in.Bytes(&mods[s][m], sizeof(tcMod_t));
      mods[s][m].type = in.Byte() % 9;
      mods[s][m].wave.func = (genFunc_t)(in.Byte() % 7);
    }
    shader.stages[s] = &st;
  }
  shader.stageCount = 2;
}

void Feed(const uint8_t *data, size_t size) {
  Reader in{data, size};
  char segment[32];
  snprintf(segment, sizeof(segment), "%g", in.Float());
  Cvar_SetEx("r_railSegmentLength", segment, true);
  snprintf(segment, sizeof(segment), "%g", in.Float());
  Cvar_SetEx("r_railWidth", segment, true);
  in.Bytes(backEnd.refdef.text, sizeof(backEnd.refdef.text));
  backEnd.refdef.time = in.Int();
  backEnd.refdef.floatTime = (double)in.Float();
  backEnd.viewParms.isMirror = in.Byte() & 1;
  Shader(in);
  RB_BeginSurface(&shader, 0);
  for (int step = 0; step < 64 && !in.Done(); step++) {
    switch (in.Byte() % 4) {
      case 0: {
        in.Bytes(&ent.e, sizeof(ent.e));
        ent.e.reType = in.Byte() % 8;
        backEnd.currentEntity = &ent;
        rb_surfaceTable[SF_ENTITY](&ent);
        // Later steps and flushes run with the world entity again, not with ent.
        backEnd.currentEntity = &backEnd.worldEntity;
        break;
      }
      case 1: {
        // A count byte of 64 uses all of verts, and 65 wraps to 0, an empty polygon.
        scenePoly_t poly{SF_POLY, 0, 0, in.Byte() % 65, verts};
        in.Bytes(verts, sizeof(verts));
        rb_surfaceTable[SF_POLY](&poly);
        break;
      }
      case 2: {
        // Raw vertexes, as a surface would leave them.
        const int n = in.Byte() % 64;
        // Must run before base is read, since a flush in here changes numVertexes. With n = 10 it
        // asks for 12 indexes: quads start at 0 and 4, and vertexes 8 and 9 stay unindexed.
        RB_CheckOverflow(n, (n / 4) * 6);
        const int base = tess.numVertexes;
        for (int i = 0; i < n; i++) {
          in.Bytes(tess.xyz[base + i], 12);
          tess.xyz[base + i][3] = 1.0f;
          in.Bytes(tess.normal[base + i], 12);
          in.Bytes(tess.st[base + i], 8);
        }
        for (int q = 0; q + 3 < n; q += 4) {
          const int order[6] = {0, 1, 3, 3, 1, 2};
          for (int k = 0; k < 6; k++) tess.indexes[tess.numIndexes++] = (uint32_t)(base + q + order[k]);
        }
        tess.numVertexes += n;
        break;
      }
      default:
        RB_EndSurface();
        RB_BeginSurface(&shader, 0);
        break;
    }
  }
  RB_EndSurface();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  re = Fuzz_StartRenderer();
  if (sigsetjmp(errorRecoveryPoint, 1) != 0) {
    // A wave without a table or an unknown modifier ended the level.
    Com_ResetErrorState();
    // The jump skipped the closing RB_EndSurface, so the half-filled batch is dropped here.
    tess.numVertexes = tess.numIndexes = 0;
    return 0;
  }
  // Armed only once sigsetjmp has filled the recovery point.
  errorRecoveryArmed = true;
  Feed(data, size);
  return 0;
}
