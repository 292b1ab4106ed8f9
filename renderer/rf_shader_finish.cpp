// Finishing a shader: the work records become a permanent shader with its stages
// reduced and merged into multitexture passes, its sort and fog pass, the device's
// pipelines for every stage, the dynamic-light stage, a place in the draw order and
// the sort keys of this frame's queued surfaces kept pointing at their shaders.
#include <cmath>
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"

namespace {

// Each code holds the source factor in its low four bits and the destination factor in the next
// four, so 0x13 and 0x31 are different blends: the first has source 3 and destination 1, the
// second the reverse. The codes are compared directly with what Blend returns, so they must match
// the GLS blend bits of a stage.
enum {
  BLEND_NONE = 0x00,
  BLEND_ZERO_SRC_COLOR = 0x31,      // GL_ZERO GL_SRC_COLOR
  BLEND_DST_COLOR_ZERO = 0x13,      // GL_DST_COLOR GL_ZERO
  BLEND_ONE_ONE = 0x22,             // GL_ONE GL_ONE
  BLEND_SRC_ALPHA_ONE = 0x25,       // GL_SRC_ALPHA GL_ONE
  BLEND_INV_SRC_ALPHA_ONE = 0x26,   // GL_ONE_MINUS_SRC_ALPHA GL_ONE
  BLEND_ALPHA = 0x65,               // GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
  BLEND_INV_ALPHA = 0x56,           // GL_ONE_MINUS_SRC_ALPHA GL_SRC_ALPHA
  BLEND_DST_COLOR_SRC_ALPHA = 0x53, // GL_DST_COLOR GL_SRC_ALPHA
  BLEND_ZERO_INV_SRC_COLOR = 0x41,  // GL_ZERO GL_ONE_MINUS_SRC_COLOR
  BLEND_ONE_INV_SRC_ALPHA = 0x62,   // GL_ONE GL_ONE_MINUS_SRC_ALPHA
};

// One merge rule: a pass blended by blendA followed by a stage blended by blendB becomes one pass
// that combines its textures by mode and blends with the framebuffer by blendAfter.
struct Collapse {
  uint32_t blendA, blendB;
  int32_t mode;
  uint32_t blendAfter;
};

// MultitextureCollapse takes the first row whose two blends match, and a pair without a row stays
// two passes. An opaque stage under 0x13 gives mode 6 and stays opaque. In the rows for modes 11
// and 12 the alpha factor is gone from blendAfter, which leaves the scaling by alpha to the mode.
const Collapse collapseTable[] = {
    {BLEND_NONE, BLEND_ZERO_SRC_COLOR, 6, BLEND_NONE},
    {BLEND_NONE, BLEND_DST_COLOR_ZERO, 6, BLEND_NONE},
    {BLEND_DST_COLOR_ZERO, BLEND_DST_COLOR_ZERO, 6, BLEND_DST_COLOR_ZERO},
    {BLEND_ZERO_SRC_COLOR, BLEND_DST_COLOR_ZERO, 6, BLEND_DST_COLOR_ZERO},
    {BLEND_DST_COLOR_ZERO, BLEND_ZERO_SRC_COLOR, 6, BLEND_DST_COLOR_ZERO},
    {BLEND_ZERO_SRC_COLOR, BLEND_ZERO_SRC_COLOR, 6, BLEND_DST_COLOR_ZERO},
    {BLEND_NONE, BLEND_ONE_ONE, 7, BLEND_NONE},
    {BLEND_ONE_ONE, BLEND_ONE_ONE, 7, BLEND_ONE_ONE},
    {BLEND_SRC_ALPHA_ONE, BLEND_SRC_ALPHA_ONE, 11, BLEND_ONE_ONE},
    {BLEND_INV_SRC_ALPHA_ONE, BLEND_INV_SRC_ALPHA_ONE, 12, BLEND_ONE_ONE},
    {BLEND_NONE, BLEND_ALPHA, 13, BLEND_NONE},
    {BLEND_NONE, BLEND_INV_ALPHA, 14, BLEND_NONE},
    {BLEND_NONE, BLEND_DST_COLOR_SRC_ALPHA, 15, BLEND_NONE},
};

// Short names for the shared work records. The steps below change these in place, and
// MakePermanent copies them out at the end, so a step sees whatever the earlier steps left.
shader_t &sh = workShader;
shaderStage_t *const st = workStages;

// Yields 0 for an opaque stage, so callers also use the result as a test for blending.
uint32_t Blend(const shaderStage_t *s) { return s->stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS); }

// Removes the work stage at slot, moving the later ones down and clearing the last.
void RemoveStage(int32_t slot) {
  // Whole stages are copied, texMods pointers included; the arrays of texture modifiers stay where
  // they are and keep belonging to the moved stage.
  for (int32_t i = slot; i < MAX_SHADER_STAGES - 1; i++) st[i] = st[i + 1];
  memset(&st[MAX_SHADER_STAGES - 1], 0, sizeof(st[0]));
}

// Two lists are equal when they have the same types in the same order with the same parameters.
// For each type only the listed fields are compared, so leftovers in the other fields cannot make
// equal modifiers look different.
bool TexModsEqual(const stageBundle_t &a, const stageBundle_t &b) {
  if (a.numTexMods != b.numTexMods) return false;
  for (int32_t i = 0; i < a.numTexMods; i++) {
    const tcMod_t &x = a.texMods[i], &y = b.texMods[i];
    if (x.type != y.type) return false;
    switch (x.type) {
      case 1:
        if (memcmp(x.matrix, y.matrix, sizeof(x.matrix)) || memcmp(x.translate, y.translate, sizeof(x.translate))) return false;
        break;
      case 2:
      case 5:
        if (!R_WavesEqual(x.wave, y.wave)) return false;
        break;
      case 3:
        if (memcmp(x.scroll, y.scroll, sizeof(x.scroll))) return false;
        break;
      case 4:
        if (memcmp(x.scale, y.scale, sizeof(x.scale))) return false;
        break;
      case 6:
        if (x.rotateSpeed != y.rotateSpeed) return false;
        break;
      // The remaining types have no parameter compared here, so equal types are enough.
      default:
        break;
    }
  }
  return true;
}

// Step 2: drops what cannot be drawn and fills defaults; the number of stages kept.
int32_t PassStages(bool *hasLightmapStage, bool *depthWrite, bool *blended) {
  int32_t i = 0;
  while (i < MAX_SHADER_STAGES && st[i].active) {
    shaderStage_t *s = &st[i];
    if (!s->bundle[0].images[0]) {
      ri.Print(PRINT_WARNING, "Shader %s has a stage with no image\n", sh.name);
      // Nothing from here on is kept, so nothing from here on is counted either: a
      // counted empty slot could be merged or copied over a stage that draws.
      for (int32_t j = i; j < MAX_SHADER_STAGES; j++) st[j].active = 0;
      break;
    }
    if (s->isDetail && r_detailtextures && !r_detailtextures->integer) {
      // The next stage slides into slot i, so i must not advance or that stage would go unchecked.
      RemoveStage(i);
      continue;
    }
    stageBundle_t *b = &s->bundle[0];
    // A generator of 0 means none was given: lightmap stages get 2 and the others 3. Later steps,
    // such as the search for a dynamic-light stage, test for these values.
    if (b->tcGen == 0) b->tcGen = b->isLightmap ? 2 : 3;
    if (b->isLightmap) *hasLightmapStage = true;
    if (s->stateBits & GLS_DEPTHMASK_TRUE) *depthWrite = true;
    // A blended stage counts only when the first stage blends too. With an opaque stage 0 and a
    // 0x13 filter above it, the surface covers what lies behind it, so blended stays false and the
    // default sort becomes 3.
    if (Blend(s) && Blend(&st[0])) {
      *blended = true;
      const uint32_t blend = Blend(s);
      if (blend == BLEND_ONE_ONE || blend == BLEND_ZERO_INV_SRC_COLOR) b->fogAdjust = 1;
      else if (blend == BLEND_ALPHA) b->fogAdjust = 3;
      else if (blend == BLEND_ONE_INV_SRC_ALPHA) b->fogAdjust = 2;
    }
    i++;
  }
  return i;
}

// Step 6, vertex lighting: everything is drawn as one stage lit by the vertex colours.
void VertexLightCollapse(int32_t n) {
  // An opaque surface keeps the bundle that best stands for its texture, while other surfaces keep
  // their first stage that is not a lightmap.
  if (sh.sort == 3.0f) {
    int32_t best = 0, bestScore = -1000000;
    bool lighting = false;
    for (int32_t i = 0; i < n; i++) {
      const stageBundle_t &b = st[i].bundle[0];
      int32_t score = 0;
      // A lightmap stage with generator 2 and rgbGen 2 scores -105 and a plain texture with
      // generator 3 and rgbGen 2 scores 0, so the texture wins. The lightmap penalty outweighs the
      // other three together, which come to -13 at worst.
      if (b.isLightmap) score -= 100;
      if (b.tcGen != 3) score -= 5;
      if (b.numTexMods) score -= 5;
      if (b.rgbGen != 1 && b.rgbGen != 2) score -= 3;
      // One stage with lightmap coordinates, another colour source or an alpha test is enough to
      // have the result lit by the vertex colours.
      if (b.tcGen == 2 || b.rgbGen != 2 || (st[i].stateBits & GLS_ATEST_BITS)) lighting = true;
      // The strict comparison keeps the earliest stage on a tie.
      if (score > bestScore) {
        bestScore = score;
        best = i;
      }
    }
    // Just the bundle comes from the best stage. The state is still that of stage 0, alpha test
    // included, but with blending off and depth writes on, since this one pass now has to cover
    // the surface alone.
    st[0].bundle[0] = st[best].bundle[0];
    st[0].stateBits &= ~(uint32_t)(GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS);
    st[0].stateBits |= GLS_DEPTHMASK_TRUE;
    st[0].bundle[0].rgbGen = sh.lightmapIndex == -1 ? 9 : lighting ? 5 : 1;
    st[0].bundle[0].alphaGen = 1;
  } else {
    // The caller guarantees at least two stages here, so stage 1 exists to take over.
    if (st[0].bundle[0].isLightmap) st[0] = st[1];
    const stageBundle_t &a = st[0].bundle[0], &b = st[1].bundle[0];
    // A sawtooth paired with its inverse is a crossfade: one stage rises while the other falls.
    // With one of them gone the rest would pulse, so its colour is set to the fixed rgbGen 1.
    const bool saw = (a.rgbWave.func == GF_SAWTOOTH && b.rgbWave.func == GF_INVERSE_SAWTOOTH) ||
                     (a.rgbWave.func == GF_INVERSE_SAWTOOTH && b.rgbWave.func == GF_SAWTOOTH);
    if (a.rgbGen == 4 || b.rgbGen == 4 || (a.rgbGen == 8 && b.rgbGen == 8 && saw)) {
      st[0].bundle[0].rgbGen = 1;
    }
  }
  // The merged-away stages are wiped so that walks that stop at an inactive stage see one stage;
  // the caller sets its own count to 1.
  for (int32_t i = 1; i < MAX_SHADER_STAGES; i++) memset(&st[i], 0, sizeof(st[i]));
}

// Waves are compared only when the generator reads them, rgbGen 8 for colour and alphaGen 7 for
// alpha, so unused wave data does not keep two stages on separate colours.
bool ColoursDiffer(const stageBundle_t &a, const stageBundle_t &b) {
  if (a.rgbGen != b.rgbGen || a.alphaGen != b.alphaGen) return true;
  if (a.rgbGen == 8 && !R_WavesEqual(a.rgbWave, b.rgbWave)) return true;
  if (a.alphaGen == 7 && !R_WavesEqual(a.alphaWave, b.alphaWave)) return true;
  return false;
}

// Step 8: consecutive stages become one pass of two or three textures.
void MultitextureCollapse(int32_t *n) {
  const bool thirdAllowed = be.MaxBoundDescriptorSets() >= 8;
  for (int32_t s = 0; s < *n; s++) {
    shaderStage_t *a = &st[s];
    // The blend to look up is kept apart from the state of the pass, because the first merge
    // overwrites that state. Two stages of 0x25 leave the pass at 0x22, yet a third stage of 0x25
    // must still find the row that starts with 0x25.
    uint32_t blendA = Blend(a);
    while (s + 1 < *n) {
      const shaderStage_t *t = &st[s + 1];
      // A merged pass has one state, that of its first stage. Bits above the low nine must
      // therefore agree, while the blend bits, which lie within the low nine, are settled by the
      // table instead.
      if (a->depthFragment || (a->stateBits & GLS_ATEST_BITS) ||
          ((a->stateBits ^ t->stateBits) & ~0x1ffu)) {
        break;
      }
      const Collapse *row = nullptr;
      for (const Collapse &c : collapseTable) {
        if (c.blendA == blendA && c.blendB == Blend(t)) {
          row = &c;
          break;
        }
      }
      if (!row) break;
      int32_t mode = row->mode;
      // Adding has two forms: mode 7 when the first bundle has rgbGen 2, and mode 8 for any other
      // colour source.
      if (mode == 7 && a->bundle[0].rgbGen != 2) mode = 8;
      // A third texture has to combine as the second did. The test comes before the change to 9 or
      // 10 below, so a pass whose first pair had different colours takes no third texture.
      if (a->mtEnv && a->mtEnv != mode) break;
      const bool differ = ColoursDiffer(a->bundle[0], t->bundle[0]);
      // Stages with different colours need a colour per bundle: multiplying moves from 6 to 9 and
      // adding from 7 or 8 to 10. The modes from 11 up stay as they are.
      if (differ) {
        if (mode == 6) mode = 9;
        else if (mode == 7 || mode == 8) mode = 10;
      }
      if (a->numTexBundles < 2) {
        // A product or sum of two textures with equal colours does not depend on their order, so
        // the lightmap can move to bundle 1 and leave the surface texture in bundle 0.
        if (!differ && (mode == 6 || mode == 7) && a->bundle[0].isLightmap) {
          a->bundle[1] = a->bundle[0];
          a->bundle[0] = t->bundle[0];
        } else {
          a->bundle[1] = t->bundle[0];
        }
        a->mtEnv = mode;
        sh.multitextureEnv = 1;
        a->stateBits = (a->stateBits & ~(uint32_t)(GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) | row->blendAfter;
      } else {
        // The state needs no update here: the row just matched has the same blendAfter that the
        // first merge stored.
        a->bundle[2] = t->bundle[0];
        a->mtEnv2 = mode;
      }
      a->numTexBundles++;
      // The absorbed stage goes and the following one takes its slot, so the next round of the
      // loop looks at s + 1 again. An opaque stage under two filters thus goes from three stages
      // to one when a third texture is allowed.
      RemoveStage(s + 1);
      (*n)--;
      if (s + 1 >= *n) break;
      if (!thirdAllowed || a->numTexBundles >= 3) break;
      // For multiplying and adding, a third texture is tried only on a pass that began opaque. The
      // modes from 11 up keep their original blendA so that the same row matches again.
      if (mode <= 10) {
        if (blendA != BLEND_NONE) break;
        blendA = Blend(a);
      }
    }
  }
}

// The shader type of a stage and its own vertex inputs, by how its bundles combine.
void StageKind(const shaderStage_t *s, uint32_t *kind, uint32_t *inputs) {
  static const uint32_t second[2][10] = {{11, 13, 15}, {25, 23, 27, 29, 31, 33, 35}};
  static const uint32_t third[2][10] = {{17, 19, 21}, {39, 37, 41, 43, 45, 47, 49}};
  // When a third bundle exists its mode decides, as it may have turned into 9 or 10 while the
  // first pair stayed at 6, 7 or 8.
  const int32_t mode = s->mtEnv2 ? s->mtEnv2 : s->mtEnv;
  const bool onThird = s->mtEnv2 != 0;
  // Without a merge mode the stage has a single texture: kind 9, with one colour array (0x02) and
  // one coordinate array (0x10).
  if (mode < 6 || mode > 15) {
    *kind = 9;
    *inputs = 0x12;
    return;
  }
  // Row 0 serves modes 6 to 8, which share one colour, and row 1 modes 9 to 15, which have a
  // colour per bundle. Mode 6 on two bundles gives kind 11 and inputs 0x32; mode 9 on the third
  // gives kind 39 and 0x7e. StageKind yields odd kinds, which leaves the even number after each
  // free for the variant FindPipelines picks.
  const int32_t row = mode >= 9 ? 1 : 0;
  const int32_t col = mode >= 9 ? mode - 9 : mode - 6;
  *kind = onThird ? third[row][col] : second[row][col];
  *inputs = onThird ? (row ? 0x7e : 0x72) : (row ? 0x36 : 0x32);
}

// Step 11: the pipelines of every stage, their mirrored, depth-only and fogged forms.
void FindPipelines(int32_t n) {
  const bool mergeLightmaps = r_mergeLightmaps && r_mergeLightmaps->integer;
  for (int32_t i = 0; i < n; i++) {
    shaderStage_t *s = &st[i];
    vk_pipeline_def_t def;
    // The whole record is zeroed first, so fields not set below, such as fogged, go to
    // FindPipeline as 0.
    memset(&def, 0, sizeof(def));
    def.cull_mode = (uint32_t)sh.cullType;
    def.depth_bias = (uint32_t)sh.polygonOffset;
    // This follows the first stage for all stages of the shader, not the stage being built.
    def.msaa_discard = (st[0].stateBits & GLS_DEPTHMASK_TRUE) ? 0 : 1;
    def.state_flags = s->stateBits;
    StageKind(s, &def.shader_kind, &s->vertexInputs);
    int32_t marked = 0;
    for (int32_t b = 0; b < s->numTexBundles && b < NUM_TEXTURE_BUNDLES; b++) {
      const stageBundle_t &bd = s->bundle[b];
      // Bit b is set for a bundle that uses generator 4 unchanged by modifiers. With merged
      // lightmaps a lightmap bundle does not qualify.
      if (!bd.numTexMods && bd.tcGen == 4 && (!bd.isLightmap || !mergeLightmaps)) marked |= 1 << b;
    }
    // The variant applies when bundle 0 alone is marked; a mark on another bundle rules it out.
    // The coordinates of bundle 0 are then no longer an array: generator and bit 0x10 are cleared
    // and 0x200 is set, so inputs of 0x12 become 0x202, and the shader as a whole asks for 0x180
    // as well.
    if (marked == 1 && !s->depthFragment && def.shader_kind >= 9 && def.shader_kind <= 48) {
      def.shader_kind++;
      sh.vertexInputs |= 0x180;
      s->bundle[0].tcGen = 0;
      s->vertexInputs = (s->vertexInputs & ~0x10u) | 0x200;
    }
    const uint32_t kind = def.shader_kind;
    for (uint32_t mirrored = 0; mirrored < 2; mirrored++) {
      def.mirrored = mirrored;
      // The depth-only form below overwrites the kind with 7, so it has to be restored before the
      // mirrored round.
      def.shader_kind = kind;
      const uint32_t index = (uint32_t)be.FindPipeline(0, &def, qfalse);
      (mirrored ? s->mirrorPipeline : s->pipeline) = index;
      if (s->depthFragment) {
        def.shader_kind = 7;
        (mirrored ? s->mirrorDepthFragPipeline : s->depthFragPipeline) =
            (uint32_t)be.FindPipeline(0, &def, qfalse);
      }
    }
  }
  // Fogged forms are made for single-stage shaders finished while a map loads, when enough
  // descriptor sets can be bound and the shader is not itself fog (content flag 0x40).
  if (be.MaxBoundDescriptorSets() > 5 && n == 1 && tr.mapLoading && !(sh.contentFlags & 0x40)) {
    vk_pipeline_def_t def;
    // The definition is read back from the finished pipeline, so the fogged form differs from it
    // in nothing but the fog field.
    be.GetPipelineDef((int32_t)st[0].pipeline, &def);
    def.fogged = 1;
    st[0].fogPipeline = (uint32_t)be.FindPipeline(0, &def, qfalse);
    be.GetPipelineDef((int32_t)st[0].mirrorPipeline, &def);
    def.fogged = 1;
    st[0].mirrorFogPipeline = (uint32_t)be.FindPipeline(0, &def, qfalse);
    sh.fogPipelines = 1;
  }
}

// Step 12: a stage reuses the arrays of an earlier one when they would come out equal.
void ShareInputs(int32_t n) {
  const bool mergeLightmaps = r_mergeLightmaps && r_mergeLightmaps->integer;
  for (int32_t i = 1; i < n; i++) {
    shaderStage_t *s = &st[i];
    for (int32_t b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
      if (!s->bundle[b].images[0]) continue;
      int32_t ref = -1;
      // The nearest earlier stage that uses this bundle is the one to compare with, since it is
      // the last that could have filled the arrays. If that stage reused them itself they are
      // still equal to its own, so a run of equal stages shares one set.
      for (int32_t j = i - 1; j >= 0; j--) {
        if (st[j].bundle[b].images[0]) {
          ref = j;
          break;
        }
      }
      if (ref < 0) continue;
      const stageBundle_t &x = s->bundle[b], &y = st[ref].bundle[b];
      bool tc = x.tcGen == y.tcGen;
      if (tc && x.tcGen == 7) tc = !memcmp(x.tcGenVectors, y.tcGenVectors, sizeof(x.tcGenVectors));
      // With merged lightmaps, equal generators are not enough: both bundles must be lightmaps or
      // neither, except for generator 2.
      if (tc && x.tcGen != 2 && mergeLightmaps) tc = x.isLightmap == y.isLightmap;
      if (tc) tc = TexModsEqual(x, y);
      // A cleared bit means the arrays already there are used again. Coordinates have bit 0x10
      // shifted by the bundle and colours 0x02, so bundle 1 uses 0x20 and 0x04.
      if (tc) s->vertexInputs &= ~(0x10u << b);
      bool colour = x.rgbGen == y.rgbGen;
      if (colour) {
        // Only the parameters the generators read are compared: all four constant bytes for rgbGen
        // 11, the fourth alone for alphaGen 9, and the waves for rgbGen 8 and alphaGen 7.
        if (x.rgbGen == 11) {
          colour = !memcmp(x.constantColor, y.constantColor, 4) && x.alphaGen == y.alphaGen &&
                   (x.alphaGen != 7 || R_WavesEqual(x.alphaWave, y.alphaWave));
        } else {
          colour = (x.rgbGen != 8 || R_WavesEqual(x.rgbWave, y.rgbWave)) && x.alphaGen == y.alphaGen &&
                   (x.alphaGen != 9 || x.constantColor[3] == y.constantColor[3]) &&
                   (x.alphaGen != 7 || R_WavesEqual(x.alphaWave, y.alphaWave));
        }
        colour = colour && x.fogAdjust == y.fogAdjust;
      }
      if (colour) s->vertexInputs &= ~(0x02u << b);
    }
  }
}

// Ranks colour sources for ChooseDlightStage. A candidate of lower rank does not replace the
// present choice, so a stage with rgbGen 5 (rank 3) holds against a later one with rgbGen 2 (rank
// 0).
int32_t ColourRank(int32_t rgbGen) {
  switch (rgbGen) {
    case 3:
    case 4: return 2;
    case 5:
    case 6: return 3;
    case 11: return 1;
    default: return 0;
  }
}

// Step 13: the stage and bundle the dynamic-light pass draws again.
void ChooseDlightStage(int32_t n) {
  sh.dlightStage = -1;
  sh.dlightBundle = 0;
  // A stage of -1 means no dynamic-light pass. Sky (0x4) and "nodlight" (0x20000) surfaces stop
  // here, as do sort 2 and sorts from 7 up.
  if ((sh.surfaceFlags & (0x4 | 0x20000)) || sh.isSky || sh.sort == 2.0f || sh.sort >= 7.0f) return;
  const stageBundle_t *choice = nullptr;
  for (int32_t i = 0; i < n; i++) {
    const shaderStage_t *s = &st[i];
    // Once something is chosen, merged stages no longer compete. An additive stage is considered
    // only to replace a choice that has texture modifiers.
    if (s->mtEnv && choice) continue;
    if (Blend(s) == BLEND_ONE_ONE && !(choice && choice->numTexMods)) continue;
    if (s->numTexBundles <= 0) continue;
    for (int32_t b = 0; b < s->numTexBundles && b < NUM_TEXTURE_BUNDLES; b++) {
      const stageBundle_t *c = &s->bundle[b];
      // A candidate must be a real texture on the surface's own coordinates: no lightmap, no white
      // image, and generator 3.
      if (c->isLightmap || c->images[0] == trImages.whiteImage || c->tcGen != 3) continue;
      // A later candidate replaces the choice unless it is a plain filter, brings modifiers where
      // the choice has none, or ranks lower by colour. On equal rank the later one wins.
      if (choice) {
        if (c->rgbGen == 2 && Blend(s) == BLEND_DST_COLOR_ZERO) continue;
        if (c->numTexMods && !choice->numTexMods) continue;
        if (ColourRank(c->rgbGen) < ColourRank(choice->rgbGen)) continue;
      }
      choice = c;
      sh.dlightStage = i;
      sh.dlightBundle = b;
    }
  }
}

// Step 16: the shader and its stages move to the hunk; null when the table is full.
shader_t *MakePermanent(void) {
  if (tr.numShaders >= MAX_SHADERS) {
    ri.Print(PRINT_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
    return nullptr;
  }
  shader_t *newShader = (shader_t *)ri.Hunk_Alloc((int32_t)sizeof(shader_t), 1);
  *newShader = sh;
  // The copied stage pointers are dropped, and the loop below fills in permanent ones for the
  // stages in use.
  memset(newShader->stages, 0, sizeof(newShader->stages));
  // The index is fixed for good, while sortedIndex changes as shaders are inserted. Starting at
  // the end of both tables is what SortNewShader expects.
  newShader->index = newShader->sortedIndex = tr.numShaders;
  tr.shaders[tr.numShaders] = newShader;
  tr.sortedShaders[tr.numShaders] = newShader;
  tr.numShaders++;
  for (int32_t i = 0; i < newShader->stageCount && st[i].active; i++) {
    shaderStage_t *s = (shaderStage_t *)ri.Hunk_Alloc((int32_t)sizeof(shaderStage_t), 1);
    *s = st[i];
    for (int32_t b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
      stageBundle_t *bd = &s->bundle[b];
      if (bd->numTexMods <= 0) {
        bd->numTexMods = 0;
        bd->texMods = nullptr;
        continue;
      }
      const int32_t size = bd->numTexMods * (int32_t)sizeof(tcMod_t);
      tcMod_t *mods = (tcMod_t *)ri.Hunk_Alloc(size, 1);
      // The modifiers are copied as well, so the permanent stage does not depend on work arrays
      // that the next shader will reuse.
      memcpy(mods, st[i].bundle[b].texMods, (size_t)size);
      bd->texMods = mods;
    }
    newShader->stages[i] = s;
  }
  return newShader;
}

// Step 17: the new shader takes its place in the draw order, after equal sorts.
int32_t SortNewShader(shader_t *newShader) {
  // The older entries must already be in order. With sorts 3, 3, 5, 9 and a new shader of sort 3
  // at slot 4, the 9 and the 5 move up one and the new one lands in slot 2.
  int32_t i = newShader->sortedIndex - 1;
  for (; i >= 0; i--) {
    shader_t *other = tr.sortedShaders[i];
    if (other->sort <= newShader->sort) break;
    tr.sortedShaders[i + 1] = other;
    other->sortedIndex++;
  }
  newShader->sortedIndex = i + 1;
  tr.sortedShaders[i + 1] = newShader;
  return i + 1;
}

// The size a record of the command list takes, or 0 for the end and unknown codes.
int32_t CommandSize(int32_t id) {
  // Records are padded to a multiple of eight bytes, so 20 bytes take 24. This must agree with how
  // they are written, or the walk would read its next code from the middle of a record.
  constexpr auto pad = [](size_t n) { return (int32_t)((n + 7) & ~(size_t)7); };
  switch (id) {
    case RC_COLOR: return pad(sizeof(colorCommand_t));
    case RC_SKIP: return pad(sizeof(skipCommand_t));
    case RC_STRETCH_PIC: return pad(sizeof(stretchPicCommand_t));
    case RC_DRAW_VIEW: return pad(sizeof(drawViewCommand_t));
    case RC_BEGIN_FRAME: return pad(sizeof(beginFrameCommand_t));
    case RC_PRESENT:
    case RC_POST_PROCESS:
    case RC_CLEAR_DEPTH:
    case RC_CLEAR_COLOR: return pad(sizeof(plainCommand_t));
    case RC_COLOR_MASK: return pad(sizeof(colorMaskCommand_t));
    case RC_CLEAR_COLOR_FLAGS: return pad(sizeof(clearColorFlagsCommand_t));
    default: return 0;
  }
}

// Step 18: keys of surfaces queued this frame at or after the insertion place move up
// one so that they keep their shaders. Only the part of the list written this frame
// is walked: behind it lie the records of an earlier frame.
void FixQueuedKeys(int32_t place) {
  if (!rl.frame) return;
  const renderCmdBuffer_t *list = &rl.frame->commands;
  int32_t at = 0;
  while (at + (int32_t)sizeof(int32_t) <= list->used) {
    int32_t id;
    memcpy(&id, list->cmds + at, sizeof(id));
    const int32_t size = CommandSize(id);
    // A size of 0 or a record reaching past the used part ends the walk, since there is no telling
    // where another record would start.
    if (!size || at + size > list->used) break;
    if (id == RC_DRAW_VIEW) {
      const drawViewCommand_t *view = (const drawViewCommand_t *)(list->cmds + at);
      for (int32_t i = 0; i < view->numDrawSurfs; i++) {
        uint32_t *key = &view->drawSurfs[i].sort;
        // The bits of a key from 18 up hold the shader's place in the draw order. With an
        // insertion at 2, a key for place 2 becomes 3 and one for place 1 stays. The lower bits
        // are untouched and the relative order of the keys does not change.
        if ((int32_t)(*key >> 18) >= place) *key += 1u << 18;
      }
    }
    at += size;
  }
}

// Steps 7 and 8 of the Vulkan build: every stage starts with one bundle, then runs of
// stages merge into passes of two or three textures.
void VulkanMergeStages(int32_t *n) {
  // MultitextureCollapse counts up from this 1, and StageKind's callers read the number as well,
  // so it is set even when merging is off.
  for (int32_t i = 0; i < *n; i++) st[i].numTexBundles = 1;
  if (r_ext_multitexture && r_ext_multitexture->integer && *n > 1) MultitextureCollapse(n);
}

// The Vulkan build's pipelines, shared inputs and dynamic-light stage.
void VulkanCompleteStages(int32_t n) {
  sh.dlightStage = -1;
  sh.dlightBundle = 0;
  R_FindStagePipelines(n);
  ChooseDlightStage(n);
}

// These steps serve when no other set is installed. MergeStages may lower the count through its
// pointer, and CompleteStages gets the final one.
const shaderDeviceSteps_t vulkanSteps = {
    VulkanMergeStages, VulkanCompleteStages, RB_IterateStages, RB_SkyIterator, "<white>", nullptr,
};

}  // namespace

// The order matters: FindPipelines assigns each stage its full vertex inputs and ShareInputs then
// takes bits away. The other way round, the assignment would undo the sharing.
void R_FindStagePipelines(int32_t numStages) {
  sh.vertexInputs = 1;
  FindPipelines(numStages);
  ShareInputs(numStages);
}

// The comparison is exact, without tolerance, so arrays are shared only between waves with the
// same parameters.
bool R_WavesEqual(const waveForm_t &a, const waveForm_t &b) {
  return a.func == b.func && a.base == b.base && a.amplitude == b.amplitude &&
         a.phase == b.phase && a.frequency == b.frequency;
}

// Falls back to the Vulkan steps when rf is null or has no steps of its own.
const shaderDeviceSteps_t *R_ShaderDeviceSteps(void) {
  return rf && rf->shaderSteps ? rf->shaderSteps : &vulkanSteps;
}

shader_t *R_FinalizeShader(void) {
  const shaderDeviceSteps_t *steps = R_ShaderDeviceSteps();
  // Sky overrides an explicit sort, whereas a polygon offset gives sort 4 only when none was set;
  // 0 stands for unset.
  if (sh.isSky) {
    sh.sort = 2;
  } else if (sh.polygonOffset && sh.sort == 0.0f) {
    sh.sort = 4;
  }

  bool hasLightmapStage = false, depthWrite = false, blended = false;
  int32_t n = PassStages(&hasLightmapStage, &depthWrite, &blended);

  // Opaque shaders get 3, blended ones that write depth 5, and other blended ones 9.
  if (sh.sort == 0.0f) sh.sort = !blended ? 3.0f : depthWrite ? 5.0f : 9.0f;

  // This has to see the generators before CompleteStages, because FindPipelines sets generator 4
  // to 0 where it picks the variant kind, and the need for normals would then be missed.
  for (int32_t i = 0; i < n; i++) {
    for (int32_t b = 0; b < 2; b++) {
      const int32_t tcGen = st[i].bundle[b].tcGen;
      if (tcGen == 2) sh.usesLightmapCoords = 1;
      if (tcGen == 4 || tcGen == 5) sh.usesNormals = 1;
    }
    if (st[i].bundle[0].alphaGen == 6 || st[i].bundle[0].rgbGen == 9) sh.usesNormals = 1;
  }
  for (int32_t i = 0; i < sh.numDeforms; i++) {
    // These are the deforms "wave", "normal", "bulge" and the eight "text" forms.
    const int32_t d = sh.deforms[i].deformation;
    if (d == 1 || d == 2 || d == 3 || (d >= 8 && d <= 15)) sh.usesNormals = 1;
  }

  for (int32_t i = 0; i < n; i++) {
    stageBundle_t *b = &st[i].bundle[0];
    // These pairs are brought to the single form alphaGen 1. The white-stage test below depends on
    // it: a white stage with rgbGen 2 and alphaGen 0 would otherwise fail that test.
    if ((b->rgbGen == 2 && b->alphaGen == 0) || (b->rgbGen == 11 && b->alphaGen == 9) ||
        (b->rgbGen == 6 && b->alphaGen == 4)) {
      b->alphaGen = 1;
    }
  }

  if (n >= 2) {
    // The shader's flag 8, set by "novlcollapse", holds off the collapse asked for by the setting,
    // but not the one forced by hardware class 4.
    const bool vertexLight =
        (r_vertexLight && r_vertexLight->integer && rl.vertexLightingAllowed && !(sh.imageFlags & 8)) ||
        glConfig.hardwareClass == 4;
    if (vertexLight) {
      VertexLightCollapse(n);
      n = 1;
      // The lightmap stage is gone now, so the check after merging resets lightmapIndex to -1.
      // VertexLightCollapse has to read that index before this happens.
      hasLightmapStage = false;
    } else {
      const stageBundle_t &w = st[0].bundle[0];
      // White under a filter is the filter's texture alone; that holds for a lightmap
      // stage on a surface without a lightmap too, which draws the white image.
      if (w.images[0] == trImages.whiteImage && w.numImageAnimations <= 1 && w.rgbGen == 2 &&
          w.alphaGen == 1 && st[1].stateBits == BLEND_DST_COLOR_ZERO) {
        // The filter takes over as the opaque base pass, so its blend is dropped and it inherits
        // the depth behaviour of the stage it replaces.
        const uint32_t depthBits =
            st[0].stateBits & (GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE | GLS_DEPTHFUNC_EQUAL);
        RemoveStage(0);
        st[0].stateBits = depthBits;
        n--;
      }
    }
  }

  steps->MergeStages(&n);

  if (sh.lightmapIndex >= 0 && !hasLightmapStage) {
    ri.Print(PRINT_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", sh.name);
    sh.lightmapIndex = -1;
  }

  // A shader without stages that is not sky can draw nothing but fog, so it gets sort 7.
  const bool fogOnly = n == 0 && !sh.isSky;
  if (fogOnly) sh.sort = 7;
  // Sorts up to 3 get fog pass 1. Above that, a pass is made only for fog itself (0x40), as kind
  // 2; a decal of sort 4 gets none.
  if (fogOnly || sh.sort > 3.0f) {
    sh.fogPass = (sh.contentFlags & 0x40) ? 2 : 0;
  } else {
    sh.fogPass = 1;
  }

  sh.stageCount = n;
  // The sort and stage count must be settled by now, because the dynamic-light choice depends on
  // the sort.
  steps->CompleteStages(n);

  for (int32_t i = 0; i < n; i++) {
    for (int32_t b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
      stageBundle_t *bd = &st[i].bundle[b];
      for (int32_t m = 0; m < bd->numTexMods; m++) {
        float &amplitude = bd->texMods[m].wave.amplitude;
        // The amplitude of a type 5 modifier is kept at least 1e-6 away from zero with its sign
        // preserved: 0 becomes 1e-6 and -1e-9 becomes -1e-6. This precedes MakePermanent so that
        // the permanent copies have it.
        if (bd->texMods[m].type == 5 && fabsf(amplitude) < 1e-6f) {
          amplitude = amplitude < 0.0f ? -1e-6f : 1e-6f;
        }
      }
    }
  }

  sh.stageIterator = sh.isSky ? steps->skyIterator : steps->genericIterator;

  shader_t *newShader = MakePermanent();
  // With the table full nothing has been registered, and the caller gets the default shader in its
  // place.
  if (!newShader) return tr.defaultShader;
  const int32_t place = SortNewShader(newShader);
  // A shader that stays at the end moved no others, so queued keys are still right.
  if (place < newShader->index) FixQueuedKeys(place);

  const uint32_t bucket = Com_HashName(newShader->name, SHADER_HASH_SIZE);
  // New shaders go to the head of their chain, so a walk from the head meets the latest one first.
  newShader->next = shaderHashTable[bucket];
  shaderHashTable[bucket] = newShader;
  return newShader;
}
