// The OpenGL build's steps of shader finishing: pairs of stages collapse into one pass
// of two texture units by the driver's texture environments, the stage and bundle the
// programmable dynamic lights draw again are chosen, and shaders that sample the
// screen map tell the back end to build it. The shared steps are the front end's.
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "renderer_gl/gl_local.h"

namespace {

enum : uint32_t {
  BLEND_NONE = 0x00,
  BLEND_DST_COLOR_ZERO = 0x13,  // GL_DST_COLOR GL_ZERO
  BLEND_ZERO_SRC_COLOR = 0x31,  // GL_ZERO GL_SRC_COLOR
  BLEND_ONE_ONE = 0x22,         // GL_ONE GL_ONE
};

struct CollapseRow {
  uint32_t blendA, blendB;
  int32_t env;
  uint32_t blendAfter;
};

// Two textures multiplied, or added, in one pass give what the two blended passes gave.
const CollapseRow collapseRows[] = {
    {BLEND_NONE, BLEND_ZERO_SRC_COLOR, GL_MODULATE, BLEND_NONE},
    {BLEND_NONE, BLEND_DST_COLOR_ZERO, GL_MODULATE, BLEND_NONE},
    {BLEND_DST_COLOR_ZERO, BLEND_DST_COLOR_ZERO, GL_MODULATE, BLEND_DST_COLOR_ZERO},
    {BLEND_ZERO_SRC_COLOR, BLEND_DST_COLOR_ZERO, GL_MODULATE, BLEND_DST_COLOR_ZERO},
    {BLEND_DST_COLOR_ZERO, BLEND_ZERO_SRC_COLOR, GL_MODULATE, BLEND_DST_COLOR_ZERO},
    {BLEND_ZERO_SRC_COLOR, BLEND_ZERO_SRC_COLOR, GL_MODULATE, BLEND_DST_COLOR_ZERO},
    {BLEND_NONE, BLEND_ONE_ONE, GL_ADD, BLEND_NONE},
    {BLEND_ONE_ONE, BLEND_ONE_ONE, GL_ADD, BLEND_ONE_ONE},
};

uint32_t BlendByte(const shaderStage_t *s) { return s->stateBits & 0xFF; }

// The texture part of a bundle moves into place; the stage's colour, which this record
// keeps in bundle 0, stays the first stage's.
void MoveTexture(stageBundle_t *to, const stageBundle_t &from, const stageBundle_t &colour) {
  *to = from;
  to->rgbWave = colour.rgbWave;
  to->rgbGen = colour.rgbGen;
  to->alphaWave = colour.alphaWave;
  to->alphaGen = colour.alphaGen;
  memcpy(to->constantColor, colour.constantColor, sizeof(to->constantColor));
  to->fogAdjust = colour.fogAdjust;
}

void GL_MergeStages(int32_t *n) {
  for (int32_t i = 0; i < *n; i++) workStages[i].tessFlags = 1;
  if (!r_ext_multitexture || !r_ext_multitexture->integer || *n < 2) return;
  for (int32_t j = 0; j < *n - 1; j++) {
    if (R_CollapseMultitexture(&workStages[j], &workStages[j + 1], MAX_SHADER_STAGES - j)) {
      (*n)--;
    }
  }
}

// The stage and bundle a programmable dynamic light draws again: the last textured
// bundle that is not a lightmap, where a bundle that scrolls or turns takes the place
// of one that does not and an identity-coloured filter never takes an earlier choice.
void ChooseLightingStage(int32_t n) {
  shader_t &sh = workShader;
  sh.dlightStage = -1;
  sh.dlightBundle = 0;
  if (!ygl.GenProgramsARB || sh.isSky || sh.sort == 2.0f || sh.sort >= 7.0f ||
      (sh.surfaceFlags & (0x4 | 0x20000)) || n <= 0) {
    return;
  }
  const stageBundle_t *choice = nullptr;
  for (int32_t i = 0; i < n && workStages[i].active; i++) {
    const shaderStage_t *s = &workStages[i];
    if (s->isDetail && choice) continue;
    if (BlendByte(s) == BLEND_ONE_ONE && !(choice && choice->numTexMods)) continue;
    const int32_t bundles = s->mtEnv ? 2 : 1;
    for (int32_t b = 0; b < bundles; b++) {
      const stageBundle_t *c = &s->bundle[b];
      if (c->isLightmap || c->images[0] == trImages.whiteImage || c->tcGen != 3) continue;
      if (choice) {
        if (s->bundle[0].rgbGen == 2 && BlendByte(s) == BLEND_DST_COLOR_ZERO) continue;
        if (!choice->numTexMods && c->numTexMods) continue;
      }
      choice = c;
      sh.dlightStage = i;
      sh.dlightBundle = b;
    }
  }
}

void GL_CompleteStages(int32_t n) {
  // The stages draw through this build's iterator; the front end's effects (the sky
  // among them) still read the bundles in use and the pipeline definitions.
  for (int32_t i = 0; i < n; i++) workStages[i].numTexBundles = (workStages[i].tessFlags & 2) ? 2 : 1;
  R_FindStagePipelines(n);
  // What this build's stages read per vertex, for the world buffer: bundle 0's colours,
  // its coordinates and a collapsed stage's second ones (no coordinates made on the
  // device, so view-dependent ones keep a shader out of the buffer).
  for (int32_t i = 0; i < n; i++) {
    // The step above marks environment maps made on the device by clearing their
    // generator; here they are computed per vertex, so they keep it.
    if (workStages[i].vertexInputs & 0x200) workStages[i].bundle[0].tcGen = 4;
    const bool second = workStages[i].mtEnv || (workStages[i].tessFlags & 2);
    workStages[i].vertexInputs = 0x1 | 0x2 | 0x10 | (second ? 0x20u : 0u);
  }
  ChooseLightingStage(n);
  if (workShader.hasScreenMap) tr.screenMapUsed = qtrue;
}

// ".shaderx" scripts are written for the programmable path.
qboolean GL_ReadsExtendedScripts(void) { return ARB_ProgramsAvailable() ? qtrue : qfalse; }

}  // namespace

int32_t R_CollapseMultitexture(shaderStage_t *a, shaderStage_t *b, int32_t count) {
  if (!ygl.ActiveTextureARB || !a->active || !b->active || a->depthFragment) return 0;
  if ((a->stateBits ^ b->stateBits) & ~0x1FFu) return 0;
  const CollapseRow *row = nullptr;
  for (const CollapseRow &r : collapseRows) {
    if (r.blendA == BlendByte(a) && r.blendB == BlendByte(b)) {
      row = &r;
      break;
    }
  }
  if (!row) return 0;
  if (row->env == GL_ADD && !glConfig.textureEnvAdd) return 0;
  const stageBundle_t &x = a->bundle[0], &y = b->bundle[0];
  if (x.rgbGen != y.rgbGen || x.alphaGen != y.alphaGen) return 0;
  if (row->env == GL_ADD && x.rgbGen != 2) return 0;
  if (x.rgbGen == 8 && !R_WavesEqual(x.rgbWave, y.rgbWave)) return 0;
  if (x.alphaGen == 7 && !R_WavesEqual(x.alphaWave, y.alphaWave)) return 0;

  const stageBundle_t colour = x;
  if (x.isLightmap) {
    // The lightmap is always the second texture.
    a->bundle[1] = a->bundle[0];
    MoveTexture(&a->bundle[0], y, colour);
  } else {
    a->bundle[1] = y;
  }
  a->tessFlags |= 2;
  a->mtEnv = row->env;
  a->stateBits = (a->stateBits & ~0xFFu) | row->blendAfter;
  workShader.multitextureEnv = 1;
  // b points into the same run of slots as a: the later stages move down over it.
  if (count > 2) memmove(b, b + 1, sizeof(*b) * (size_t)(count - 2));
  memset(a + count - 1, 0, sizeof(*a));
  return 1;
}

const shaderDeviceSteps_t glShaderSteps = {
    GL_MergeStages,  GL_CompleteStages, RB_StageIteratorGeneric,
    RB_StageIteratorSky,  "<whiteShader>",   GL_ReadsExtendedScripts,
};
