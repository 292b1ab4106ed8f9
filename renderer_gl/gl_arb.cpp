// ARB vertex and fragment programs: the texts generated from the settings, their build
// with one failure turning the whole programmable path off, the two-target binding
// cache, and the batch drawn lit by a dynamic light with them.
#include <cmath>
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "renderer_gl/gl_local.h"

// Generates ARB assembly programs, keeps track of what is bound, and draws batches lit by a
// dynamic light. ARB_BuildPrograms compiles the text ARB_ProgramText gives for each slot; one
// failure deletes the whole set and leaves arb.available false, after which the guarded entry
// points bind nothing. ARB_LightingPass refreshes the light's parameters when
// tess.dlightUpdateParams asks for it, then draws the batch whole or reduced to the triangles near
// the light. Several settings are written into the texts as constants, so a change to them takes
// effect only with a rebuild.
arbProgramSet_t arbPrograms;
// The settings the current programs were built with: the blur's tap count and the clamped first
// bloom level.
int32_t arbBlurTaps, arbBloomBlendBase;
// The cullType of the shader last given to ARB_SetupLightParams, recorded even when programs are
// unavailable.
int32_t arbLightCullType = -1;

namespace {

// Mirrors the driver's state for BindTarget. An id here means its target is enabled with that
// program bound, so code that binds or disables by another route must leave the ids at 0 or the
// next bind may be skipped.
struct {
  uint32_t vertex, fragment;  // bound ids; 0 the target is disabled
  qboolean bound;
  qboolean available;
} arb;

// One text at a time is built here; the longest (a blur of 20 taps) takes under 3 KB.
char workText[ARB_TEXT_SIZE];

// The limit is ARB_TEXT_SIZE whatever buffer is passed, so smaller ones, such as those for the fog
// and greyscale pieces, must be appended to with their own size.
void Cat(char *buffer, const char *text) { Y_strcat(buffer, ARB_TEXT_SIZE, text); }

// ---------------------------------------------------------------- the texts
const char *const kBaseVP =
    "!!ARBvp1.0 \nOPTION ARB_position_invariant; \nMOV result.texcoord[0], vertex.texcoord; \n"
    "END \n";

// The light and eye vectors go out unnormalised: they interpolate linearly across a triangle, and
// the fragment program needs the light vector's true length for the attenuation. The %s takes the
// fog text or nothing.
const char *const kLightVP =
    "!!ARBvp1.0 \nOPTION ARB_position_invariant; \nPARAM posEye = program.local[0]; \n"
    "PARAM posLight = program.local[1]; \nOUTPUT lv = result.texcoord[1]; \n"
    "OUTPUT ev = result.texcoord[2]; \nOUTPUT n = result.texcoord[3]; \n"
    "MOV result.texcoord[0], vertex.texcoord; \nSUB lv, posLight, vertex.position; \n"
    "SUB ev, posEye, vertex.position; \nMOV n, vertex.normal; \n%sEND \n";

// Both fog variants continue from here, with st.x the distance coordinate and st.y the depth of
// the vertex in the fog.
const char *const kFogVPStart =
    "PARAM fogDistanceVector = program.local[2]; \nPARAM fogDepthVector = program.local[3]; \n"
    "PARAM eyeT = program.local[4]; \nPARAM _01_32 = 0.03125; \nPARAM _30_32 = 0.93750; \n"
    "TEMP st; \nDP3 st.x, fogDistanceVector, vertex.position; \n"
    "ADD st.x, st.x, fogDistanceVector.w; \nDP3 st.y, fogDepthVector, vertex.position; \n"
    "ADD st.y, st.y, fogDepthVector.w; \n";
// SGE yields 1 or 0, so the depth coordinate becomes 31/32 for a vertex in the fog and 1/32 for
// one outside it.
const char *const kFogVPInside = "SGE st.w, st.y, 0.0; \nMAD st.y, st.w, _30_32, _01_32; \n";
// Scales the depth by the share of the eye ray that lies in the fog, t / (t - eyeT). For t = 2 and
// eyeT = -2 that is 0.5, giving 0.5 * 30/32 + 1/32 = 0.5; a vertex with t below 1 gets 1/32.
const char *const kFogVPOutside =
    "SGE st.w, st.y, 1.0; \nSUB st.z, st.y, eyeT.x; \nRCP st.z, st.z; \nMUL st.z, st.z, st.y; \n"
    "MUL st.z, st.z, _30_32; \nMAD st.y, st.z, st.w, _01_32; \n";
const char *const kFogVPEnd = "MOV st.w, {1.0}; \nMOV result.texcoord[4], st; \n";

const char *const kFPHeader = "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \n";

// Slots 3 to 5: the light and eye vectors and the normal for the fragments, and the
// fog coordinate for the eye inside or outside the fog volume.
void LightVertexText(char *out, int32_t slot) {
  char fog[ARB_FOG_TEXT_SIZE] = "";
  // The first slot has no fog, the next is for an eye inside the fog and the last for one outside.
  // ARB_SetupLightParams picks slots by the same order.
  if (slot != PROGRAM_LIGHT_VP) ARB_FogVertexText(fog, slot == PROGRAM_LIGHT_VP + 2);
  Y_strncpyz(out, Com_TempFormat(kLightVP, fog), (int)sizeof(workText));
}

// Slots 6 to 13: a point or linear light, one- or two-sided, with or without fog; the
// attenuation is 1 - d^2 / r^2, the specular term a power of the half vector.
void LightFragmentText(char *out, int32_t slot) {
  const int32_t kind = slot - PROGRAM_LIGHT_FP;
  // 0x2A80 has bits 7, 9, 11 and 13 set, so the odd slots are the fogged ones. Slot 13 is kind 7:
  // fogged, two-sided and linear.
  const bool fogged = (0x2A80 >> slot) & 1;
  const bool twoSided = (kind & 2) != 0;
  const bool linear = (kind & 4) != 0;
  const float specColor = r_dlightSpecColor->value;
  out[0] = '\0';
  Cat(out, kFPHeader);
  Cat(out, "PARAM lightRGB = program.local[0]; \nTEMP base, tmp; \n"
           "TEX base, fragment.texcoord[0], texture[0], 2D; \n");
  // Finds the point of the segment nearest to the fragment and uses the vector to it. With the
  // light from x = 0 to x = 100 and a fragment at (30, 40, 0), the clamped fraction is 3000 /
  // 10000 = 0.3 and dnLV becomes (0, -40, 0). The w of lightVector must hold one over the squared
  // length.
  if (linear) {
    Cat(out, "PARAM lightVector = program.local[4]; \nATTRIB LV = fragment.texcoord[1]; \n"
             "TEMP dnLV; \nDP3 tmp.w, -LV, lightVector; \nMUL_SAT tmp.x, tmp.w, lightVector.w; \n"
             "MAD dnLV, lightVector, tmp.x, LV; \n");
  } else {
    Cat(out, "ATTRIB dnLV = fragment.texcoord[1]; \n");
  }
  // lightRGB.w is one over the squared radius, so no square root is needed for the falloff: at
  // distance 100 with radius 200 it is 1 - 10000 / 40000 = 0.75. KIL discards fragments beyond the
  // radius, where the value is negative.
  Cat(out, "ATTRIB dnEV = fragment.texcoord[2]; \nATTRIB n = fragment.texcoord[3]; \nTEMP lv; \n"
           "DP3 tmp.w, dnLV, dnLV; \nRSQ lv.w, tmp.w; \nMUL lv.xyz, dnLV, lv.w; \nTEMP light; \n"
           "MUL tmp.x, tmp.w, lightRGB.w; \nSUB tmp.x, {1.0}, tmp.x; \nKIL tmp.x; \n"
           "MUL light, lightRGB, tmp.x; \n");
  // The numbers are printed with two decimals, so finer steps of the setting are lost. A single
  // number fills all four components of a PARAM, which is why specEXP.w can be read below.
  if (specColor > 0.0f) Cat(out, Com_TempFormat("PARAM specRGB = %1.2f; \n", specColor));
  Cat(out, Com_TempFormat("PARAM specEXP = %1.2f; \n", r_dlightSpecPower->value));
  Cat(out, "TEMP ev; \nDP3 ev.w, dnEV, dnEV; \nRSQ ev.w, ev.w; \nMUL ev.xyz, dnEV, ev.w; \n"
           "ADD tmp, lv, ev; \nDP3 tmp.w, tmp, tmp; \nRSQ tmp.w, tmp.w; \nMUL tmp.xyz, tmp, tmp.w; \n");
  Cat(out, twoSided ? "DP3 tmp.w, n, tmp; \nABS tmp.w, tmp.w; \n" : "DP3_SAT tmp.w, n, tmp; \n");
  Cat(out, "POW tmp.w, tmp.w, specEXP.w; \nTEMP spec; \n");
  // A positive setting gives a highlight of uniform colour; zero or a negative one tints it with
  // the texture, scaled by the magnitude, so -0.5 means half the base colour.
  if (specColor > 0.0f) {
    Cat(out, "MUL spec, specRGB, tmp.w; \n");
  } else {
    // Subtracted from zero, not negated: 0 must print as "0.00", never "-0.00".
    Cat(out, Com_TempFormat("MUL tmp.w, tmp.w, %1.2f; \n", 0.0f - specColor));
    Cat(out, "MUL spec, base, tmp.w; \n");
  }
  // For two-sided surfaces the product of the light and eye cosines is negative when the two are
  // on opposite sides, and KIL drops the fragment. One-sided surfaces just clamp the light's
  // cosine at 0.
  Cat(out, twoSided ? "TEMP bump; \nDP3 bump.w, n, lv; \nDP3 tmp.w, n, ev; \n"
                      "MUL tmp.w, tmp.w, bump.w; \nKIL tmp.w; \nABS bump.w, bump.w; \n"
                    : "TEMP bump; \nDP3_SAT bump.w, n, lv; \n");
  Cat(out, "MAD base, base, bump.w, spec; \n");
  if (fogged) {
    // Light fades with the fog's alpha. Texture 1 is the fog image ARB_SetupLightParams binds.
    Cat(out, "TEMP fog; \nTEX fog, fragment.texcoord[4], texture[1], 2D; \n"
             "SUB fog.a, {1.0}, fog.a; \nMUL base, base, fog.a; \n");
  }
  Cat(out, "MUL_SAT result.color, base, light; \nEND \n");
  // The text now holds both values, so the settings no longer count as changed.
  r_dlightSpecColor->modified = qfalse;
  r_dlightSpecPower->modified = qfalse;
}

// KIL drops fragments whose alpha is below 0.85, so the holes of a texture write no depth; the
// others write black and their own depth.
const char *const kDepthFP =
    "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nTEMP base; \n"
    "TEX base, fragment.texcoord[0], texture[0], 2D; \nTEMP test; \nSUB test.a, base.a, 0.85; \n"
    "KIL test.a; \nMOV base, 0.0; \nMOV result.color, base; \n"
    "MOV result.depth, fragment.position.z; \nEND \n";

// Each channel has its own exponent and gamma.w scales the result. The greyscale text goes in at
// %s, after the gamma, and works on the temporary named base.
const char *const kGammaFP =
    "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nPARAM gamma = program.local[0]; \n"
    "TEMP base; \nTEX base, fragment.texcoord[0], texture[0], 2D; \nPOW base.x, base.x, gamma.x; \n"
    "POW base.y, base.y, gamma.y; \nPOW base.z, base.z, gamma.z; \nMUL base.xyz, base, gamma.w; \n"
    "%sMOV base.w, 1.0; \nMOV_SAT result.color, base; \nEND \n";

// Declares luma and intensity, so it may go into a program once only; a second declaration of a
// name is an error.
const char *const kLumaLines =
    "PARAM luma = { 0.2126, 0.7152, 0.0722, 1.0 }; \nTEMP intensity; \n"
    "DP3_SAT intensity, base, luma; \n";

void BloomThresholdText(char *out) {
  out[0] = '\0';
  Cat(out, kFPHeader);
  Cat(out, "PARAM thres = program.local[0]; \nTEMP base; \n"
           "TEX base, fragment.texcoord[0], texture[0], 2D; \n");
  const int32_t mode = r_bloom_threshold_mode->integer;
  const bool luminance = mode != 0 && mode != 1;
  if (mode == 0) {
    // Mode 0 passes a pixel when any one channel reaches the threshold, mode 1 when the average
    // does, the rest when the luminance does. For pure red at 0.9 and a threshold of 0.6, only
    // mode 0 passes it: the average is about 0.30 and the luminance 0.19.
    Cat(out, "TEMP minv; \nSGE minv, base, thres; \nDP3_SAT minv.w, minv, minv; \n"
             "MUL base.rgb, base, minv.w; \n");
  } else if (mode == 1) {
    Cat(out, "PARAM scale = { 0.3333, 0.3334, 0.3333, 1.0 }; \nTEMP avg; \n"
             "DP3_SAT avg, base, scale; \nSGE avg.w, avg.x, thres.x; \nMUL base.rgb, base, avg.w; \n");
  } else {
    Cat(out, kLumaLines);
    Cat(out, "SGE intensity.w, intensity.x, thres.x; \nMUL base.rgb, base, intensity.w; \n");
  }
  const int32_t modulate = r_bloom_modulate->integer;
  if (modulate == 1) {
    Cat(out, "MUL base, base, base; \n");
  } else if (modulate != 0) {
    // The luminance mode has already put these lines in.
    if (!luminance) Cat(out, kLumaLines);
    Cat(out, "MUL base, base, intensity; \n");
  }
  Cat(out, "MOV base.w, 1.0; \nMOV result.color, base; \nEND \n");
}

// The first bloom level the sum adds, within the levels there can be (the setting is
// a typed number; at the pass count the sum adds nothing).
int32_t BloomBlendBase(void) {
  // With 5 passes, a setting of 7 becomes 5 and one of -2 becomes 0.
  const int32_t base = r_bloom_blend_base->integer, passes = r_bloom_passes->integer;
  return base < 0 ? 0 : base > passes ? passes : base;
}

void BloomSumText(char *out) {
  out[0] = '\0';
  Cat(out, kFPHeader);
  Cat(out, "ATTRIB tc = fragment.texcoord[0]; \nTEMP cx, cc;\nMOV cc, {0.0, 0.0, 0.0, 1.0}; \n");
  // 5 passes from base 2 give three fetches, from textures 0 to 2. With no level left the result
  // is opaque black.
  const int32_t levels = r_bloom_passes->integer - BloomBlendBase();
  for (int32_t j = 0; j < levels; j++) {
    Cat(out, Com_TempFormat("TEX cx, fragment.texcoord[0], texture[%i], 2D; \nADD cc, cx, cc; \n", j));
  }
  Cat(out, "MOV cc.a, 1.0; \nMOV_SAT result.color, cc; \nEND \n");
}

// The factor is parameter 1 although 0 goes unused here, so it has the same index as in the gamma
// variant.
const char *const kBloomBlendFP =
    "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nPARAM factor = program.local[1]; \n"
    "TEMP base; \nTEMP post; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n"
    "TEX post, fragment.texcoord[0], texture[1], 2D; \nMAD base, post, factor.x, base; \n"
    "MOV base.w, 1.0; \nMOV_SAT result.color, base; \nEND \n";

const char *const kBloomBlendGammaFP =
    "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nPARAM gamma = program.local[0]; \n"
    "PARAM factor = program.local[1]; \nTEMP base; \nTEMP post; \n"
    "TEX base, fragment.texcoord[0], texture[0], 2D; \n"
    "TEX post, fragment.texcoord[0], texture[1], 2D; \nMAD base, post, factor.x, base; \n"
    "POW base.x, base.x, gamma.x; \nPOW base.y, base.y, gamma.y; \nPOW base.z, base.z, gamma.z; \n"
    "MUL base.xyz, base, gamma.w; \n%sMOV base.w, 1.0; \nMOV_SAT result.color, base; \nEND \n";

// The build order: the light programs first, then the rest.
const int32_t kBuildOrder[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 14, 15, 16, 17, 18, 19, 20, 21};

uint32_t Target(int32_t kind) { return kind == 1 ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB; }

// The set is the 20 ids from slot 2 to slot 21, generated and deleted as one block; a nonzero id
// in slot 2 tells that it exists. Zeroing the table makes a second call harmless. The cached
// bindings are not touched here, so callers with programs in use disable them first.
void DeleteSet(void) {
  if (arbPrograms.ids[2] && ygl.DeleteProgramsARB) ygl.DeleteProgramsARB(20, &arbPrograms.ids[2]);
  arb.available = qfalse;
  memset(&arbPrograms, 0, sizeof(arbPrograms));
}

// Only a change of program reaches the driver.
void BindTarget(uint32_t target, uint32_t *cached, uint32_t id) {
  if (*cached == id) return;
  if (id) {
    ygl.Enable(target);
    ygl.BindProgramARB(target, id);
  } else {
    ygl.Disable(target);
  }
  *cached = id;
}

// ---------------------------------------------------------------- lit batches
uint32_t clippedIndexes[SHADER_MAX_INDEXES];
// Two bits per axis for each vertex of the batch, filled by ARB_DlightClipDraw.
byte clipBits[SHADER_MAX_VERTEXES];

// Light adds to what is drawn; below the opaque sort it multiplies with it.
uint32_t LightState(const shader_t *shader) { return shader->sort < 3.0f ? 0x823u : 0x822u; }

const stageBundle_t *LightingBundle(const shaderStage_t *stage) {
  return &stage->bundle[tess.shader->dlightBundle];
}

// Expects the vertex arrays and the light programs to be set up already.
void DrawLit(const shaderStage_t *stage, int32_t count, const uint32_t *indexes) {
  GL_State(LightState(tess.shader));
  GL_SelectUnit(0);
  RB_BindBundleImage(LightingBundle(stage));
  ygl.DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indexes);
}

}  // namespace

// ---------------------------------------------------------------- texts
char *ARB_FogVertexText(char *buffer, qboolean eyeOutside) {
  buffer[0] = '\0';
  Y_strcat(buffer, ARB_FOG_TEXT_SIZE, kFogVPStart);
  Y_strcat(buffer, ARB_FOG_TEXT_SIZE, eyeOutside ? kFogVPOutside : kFogVPInside);
  Y_strcat(buffer, ARB_FOG_TEXT_SIZE, kFogVPEnd);
  return buffer;
}

// At 0 the text is empty and the host program is left without a greyscale step. At exactly 1 the
// colour is replaced by its luminance; otherwise LRP mixes them, 0.25 giving a quarter luminance
// and three quarters colour.
char *ARB_GreyscaleText(char *buffer) {
  buffer[0] = '\0';
  const float grey = r_greyscale->value;
  if (grey == 0.0f) return buffer;
  Y_strncpyz(buffer, "PARAM sRGB = { 0.2126, 0.7152, 0.0722, 1.0 }; \n", ARB_GREYSCALE_SIZE);
  if (grey == 1.0f) {
    Y_strcat(buffer, ARB_GREYSCALE_SIZE, "DP3 base.xyz, base, sRGB; \n");
  } else {
    Y_strcat(buffer, ARB_GREYSCALE_SIZE, "TEMP luma; \nDP3 luma, base, sRGB; \n");
    Y_strcat(buffer, ARB_GREYSCALE_SIZE, Com_TempFormat("LRP base.xyz, %1.2f, luma, base; \n", grey));
  }
  return buffer;
}

// Each tap has one parameter, its offset in xy and its weight in w, so the caller must load as
// many as taps.
char *ARB_BuildBlurProgram(char *buffer, int32_t taps) {
  buffer[0] = '\0';
  Cat(buffer, kFPHeader);
  Cat(buffer, "ATTRIB tc = fragment.texcoord[0]; \n");
  for (int32_t i = 0; i < taps; i++) Cat(buffer, Com_TempFormat("PARAM p%i = program.local[%i]; \n", i, i));
  Cat(buffer, "TEMP cc; \nMOV cc, {0.0, 0.0, 0.0, 1.0};\n");
  for (int32_t i = 0; i < taps; i++) Cat(buffer, Com_TempFormat("TEMP c%i, tc%i; \n", i, i));
  // The coordinates are all computed ahead of the first fetch, which keeps the fetches in one
  // level of texture indirection. Pairing each ADD with its TEX would add a level per tap, and
  // fragment hardware limits these.
  for (int32_t i = 0; i < taps; i++) Cat(buffer, Com_TempFormat("ADD tc%i.xy, tc, p%i; \n", i, i));
  for (int32_t i = 0; i < taps; i++) {
    Cat(buffer, Com_TempFormat("TEX c%i, tc%i, texture[0], 2D; \n", i, i));
    Cat(buffer, Com_TempFormat("MAD cc, c%i, p%i.w, cc; \n", i, i));
  }
  Cat(buffer, "MOV cc.a, 1.0; \nMOV_SAT result.color, cc; \nEND \n");
  return buffer;
}

// Generated texts share workText, so a returned pointer is good only until the next generated
// text; the fixed ones last. An unknown slot gives null.
const char *ARB_ProgramText(int32_t slot) {
  char grey[ARB_GREYSCALE_SIZE];
  switch (slot) {
    case PROGRAM_BASE_VP: return kBaseVP;
    case 3:
    case 4:
    case 5: LightVertexText(workText, slot); return workText;
    case PROGRAM_DEPTH_FP: return kDepthFP;
    case PROGRAM_GAMMA_FP:
      Y_strncpyz(workText, Com_TempFormat(kGammaFP, ARB_GreyscaleText(grey)), (int)sizeof(workText));
      return workText;
    case PROGRAM_BLOOM_THRESHOLD_FP: BloomThresholdText(workText); return workText;
    case PROGRAM_BLUR_FP: return ARB_BuildBlurProgram(workText, r_bloom_filter_size->integer);
    case PROGRAM_BLUR6_FP: return ARB_BuildBlurProgram(workText, 6);
    case PROGRAM_BLOOM_SUM_FP: BloomSumText(workText); return workText;
    case PROGRAM_BLOOM_BLEND_FP: return kBloomBlendFP;
    case PROGRAM_BLOOM_BLEND_GAMMA_FP:
      Y_strncpyz(workText, Com_TempFormat(kBloomBlendGammaFP, ARB_GreyscaleText(grey)),
                 (int)sizeof(workText));
      return workText;
    default:
      if (slot >= PROGRAM_LIGHT_FP && slot < PROGRAM_DEPTH_FP) {
        LightFragmentText(workText, slot);
        return workText;
      }
      return nullptr;
  }
}

// ---------------------------------------------------------------- build and binding
int32_t ARB_CompileProgram(int32_t kind, const char *text, uint32_t id) {
  const uint32_t target = Target(kind);
  // An error some earlier call left pending would read as this program's failure.
  for (int32_t i = 0; i < 32 && ygl.GetError() != GL_NO_ERROR; i++) {
  }
  ygl.BindProgramARB(target, id);
  ygl.ProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, (int32_t)strlen(text), text);
  // The driver reports -1 when the text has no error.
  int32_t position = -1;
  ygl.GetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  const uint32_t error = ygl.GetError();
  // A raised error or an error position is a failure whether or not framebuffers are
  // in use: a driver may report a bad program either way.
  if (error == GL_NO_ERROR && position == -1) return 1;
  const char *message = (const char *)ygl.GetString(GL_PROGRAM_ERROR_STRING_ARB);
  ri.Print(PRINT_ALL, "^3%s Compile Error(%i,%i): %s\n^5%s\n", kind == 1 ? "FP" : "VP", (int)error,
           position, message ? message : "", text);
  ygl.BindProgramARB(target, 0);
  DeleteSet();
  return 0;
}

int32_t ARB_BuildPrograms(void) {
  if (!ygl.GenProgramsARB) return 0;
  // Disabled before the deletion, which also sets the cached ids to 0. The compiles below bind
  // directly without the cache, and a zero there makes the next enable bind afresh.
  if (arb.available) {
    ARB_ProgramDisable();
    DeleteSet();
  }
  ygl.GenProgramsARB(20, &arbPrograms.ids[2]);
  arbBlurTaps = r_bloom_filter_size->integer;
  arbBloomBlendBase = BloomBlendBase();
  for (const int32_t slot : kBuildOrder) {
    // Slots below PROGRAM_LIGHT_FP are vertex programs, those from it on fragment programs.
    const int32_t kind = slot >= PROGRAM_LIGHT_FP ? 1 : 0;
    const uint32_t id = arbPrograms.ids[slot];
    // The failed compile has already deleted the set, so there is nothing to undo.
    if (!ARB_CompileProgram(kind, ARB_ProgramText(slot), id)) return 0;
  }
  // Set only after every slot has compiled, so a partly built set is not used.
  arb.available = qtrue;
  return 1;
}

void ARB_DeletePrograms(void) {
  if (arb.available) ARB_ProgramDisable();
  DeleteSet();
}

void ARB_ProgramEnable(uint32_t vertexProgram, uint32_t fragmentProgram) {
  BindTarget(GL_VERTEX_PROGRAM_ARB, &arb.vertex, vertexProgram);
  BindTarget(GL_FRAGMENT_PROGRAM_ARB, &arb.fragment, fragmentProgram);
  arb.bound = qtrue;
}

// Both ids return to 0 with the targets, or the next BindTarget would take an old id as still
// bound and skip it.
void ARB_ProgramDisable(void) {
  if (arb.vertex) ygl.Disable(GL_VERTEX_PROGRAM_ARB);
  if (arb.fragment) ygl.Disable(GL_FRAGMENT_PROGRAM_ARB);
  arb.vertex = arb.fragment = 0;
  arb.bound = qfalse;
}

void ARB_ProgramDisableIfActive(void) {
  if (arb.bound) ARB_ProgramDisable();
}

void ARB_ProgramEnableIfAvailable(uint32_t vertexProgram, uint32_t fragmentProgram) {
  if (arb.available) ARB_ProgramEnable(vertexProgram, fragmentProgram);
}

void ARB_EnableDepthProgram(void) {
  if (arb.available) ARB_ProgramEnable(arbPrograms.ids[PROGRAM_BASE_VP], arbPrograms.ids[PROGRAM_DEPTH_FP]);
}

int32_t ARB_ProgramsAvailable(void) { return arb.available; }

// ---------------------------------------------------------------- lit batches
void ARB_SetupLightParams(void) {
  const shader_t *shader = tess.shader;
  // Cleared here so that later batches with the same light skip this setup until the flag is
  // raised again.
  tess.dlightUpdateParams = 0;
  arbLightCullType = shader->cullType;
  if (!arb.available) return;
  const sceneLight_t *light = tess.light;
  vec3_t colour = {light->color[0], light->color[1], light->color[2]};
  // Without a gamma ramp or the post-processing pass the light carries the overbright.
  if (!glConfig.hardwareGamma && !be.status->offscreen) {
    // With r_intensity at 1 the factor is 2 whatever the gamma; at intensity 2 and gamma 1 it is
    // 4.
    const float scale = 2.0f * powf(r_intensity->value, r_gamma->value);
    for (int32_t i = 0; i < 3; i++) colour[i] *= scale;
  }
  const bool fogged = tess.fogNum && shader->fogPass;
  // Two-sided adds 2, linear 4 and fog 1, matching the bits LightFragmentText reads from the slot.
  // All three give the last light slot.
  const int32_t fragment = PROGRAM_LIGHT_FP + (shader->cullType == 2 ? 2 : 0) + (light->linear ? 4 : 0);
  const fogPassParams_t *fog = nullptr;
  if (!fogged) {
    ARB_ProgramEnable(arbPrograms.ids[PROGRAM_LIGHT_VP], arbPrograms.ids[fragment]);
  } else {
    fog = RB_SetupFogPassParams();
    const int32_t vertex = fog->eyeOutside ? PROGRAM_LIGHT_VP + 2 : PROGRAM_LIGHT_VP + 1;
    ARB_ProgramEnable(arbPrograms.ids[vertex], arbPrograms.ids[fragment + 1]);
  }
  const float radius = light->radius;
  ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, colour[0], colour[1], colour[2],
                                 1.0f / (radius * radius));
  if (light->linear) {
    vec3_t d;
    // From the light's first end to its second, with one over the squared length in w, as the
    // fragment text's nearest-point step needs.
    for (int32_t i = 0; i < 3; i++) d[i] = light->transformed2[i] - light->transformed[i];
    const float length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    ygl.ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 4, d[0], d[1], d[2], 1.0f / length2);
  }
  // The eye, the light's transformed position and the batch's vertexes must share one frame, since
  // the vertex program subtracts them directly.
  const float *eye = backEnd.ori.viewOrigin;
  ygl.ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, eye[0], eye[1], eye[2], 0);
  ygl.ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, light->transformed[0],
                                 light->transformed[1], light->transformed[2], 0);
  // Set only for fogged batches, whose vertex programs are the ones that read parameters 2 to 4.
  // Unit 0 is selected again afterwards.
  if (fog) {
    GL_BindToUnit(1, (uint32_t)trImages.fogImage->descriptor);
    ygl.ProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 2, fog->fogDistanceVector);
    ygl.ProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 3, fog->fogDepthVector);
    ygl.ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 4, fog->eyeT, 0, 0, 0);
    GL_SelectUnit(0);
  }
}

void ARB_LightingPass(void) {
  const shader_t *shader = tess.shader;
  if (shader->dlightStage < 0) return;
  if (tess.dlightUpdateParams) ARB_SetupLightParams();
  // Comes before the arrays are handed over and the clipping reads them, so both see the deformed
  // positions and normals.
  RB_DeformGeometry();
  GL_Cull(shader->cullType);
  if (shader->polygonOffset) {
    ygl.Enable(GL_POLYGON_OFFSET_FILL);
    ygl.PolygonOffset(r_offsetfactor->value, r_offsetunits->value);
  }
  const shaderStage_t *stage = shader->stages[shader->dlightStage];
  RB_ComputeStageTexCoords(0, LightingBundle(stage));
  GL_ClientState(1, 0);
  GL_ClientState(0, CLS_TEXCOORD_ARRAY | CLS_NORMAL_ARRAY);
  ygl.TexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoordPtr[0]);
  // The stride of 16 bytes steps over four floats per vertex, of which three are used.
  ygl.NormalPointer(GL_FLOAT, 16, tess.normal);
  ygl.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
  // Locked once the pointers are set and unlocked after the draw; the extension may be absent.
  if (ygl.LockArraysEXT) ygl.LockArraysEXT(0, tess.numVertexes);
  // Clipping on the processor is for point lights only, as it measures from the light's first end
  // alone.
  if (!tess.light->linear && glExt.version < 40) {
    ARB_DlightClipDraw(stage);
  } else if (tess.numIndexes) {
    DrawLit(stage, tess.numIndexes, tess.indexes);
  }
  if (ygl.UnlockArraysEXT) ygl.UnlockArraysEXT();
  if (shader->polygonOffset) ygl.Disable(GL_POLYGON_OFFSET_FILL);
}

// Sorts out triangles by the box of the light's radius around its centre before drawing. Each
// vertex gets bits for the sides it lies beyond, and RB_KeepUnclippedTriangles turns them into a
// shorter index list.
void ARB_DlightClipDraw(const shaderStage_t *stage) {
  const sceneLight_t *light = tess.light;
  const float radius = light->radius;
  backEnd.pc.c_dlightVertexes += tess.numVertexes;
  // Curved patches keep their back-facing vertexes: a grid's normals are smoothed.
  const bool grid = tess.surfType == SF_GRID;
  for (int32_t i = 0; i < tess.numVertexes; i++) {
    vec3_t d;
    for (int32_t k = 0; k < 3; k++) d[k] = light->transformed[k] - tess.xyz[i][k];
    const float *n = tess.normal[i];
    if (!grid && n[0] * d[0] + n[1] * d[1] + n[2] * d[2] <= 0.0f) {
      // 63 sets all six side bits, so a vertex facing away from the light counts as outside on
      // every side.
      clipBits[i] = 63;
      continue;
    }
    byte bits = 0;
    for (int32_t k = 0; k < 3; k++) {
      // With radius 100 and d = (150, -120, 0), x sets bit 0 and y sets bit 3, giving 9. The two
      // bits of an axis are never set together.
      if (d[k] > radius) bits |= (byte)(1 << (2 * k));
      else if (d[k] < -radius) bits |= (byte)(2 << (2 * k));
    }
    clipBits[i] = bits;
  }
  const int32_t kept = RB_KeepUnclippedTriangles(clipBits, clippedIndexes);
  backEnd.pc.c_dlightIndexes += kept;
  backEnd.pc.c_dlightIndexesCulled += tess.numIndexes - kept;
  // When no triangle is left, the state changes are skipped along with the draw.
  if (kept) DrawLit(stage, kept, clippedIndexes);
}
