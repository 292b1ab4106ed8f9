// The world buffer's generated programs: environment maps made in the vertex program
// from the stored normals, and fog in the same pass as a single stage (or a fog-only
// pass after several), one program per combination of multitexture mode, environment
// bundles, alpha test and fog. Also this build's rule for which shaders go into the
// buffer: those whose stages need programs only while the programs are there.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_tess.h"
#include "renderer_gl/gl_local.h"

uint32_t vboVertexPrograms[VBO_PROGRAM_SLOTS], vboFragmentPrograms[VBO_PROGRAM_SLOTS];

namespace {

// What this build's buffer was made with: programs (so it fogs, and perhaps holds
// environment maps that only programs draw).
bool builtWithPrograms;

char programText[ARB_TEXT_SIZE];

void Cat(char *buffer, const char *text) { Y_strcat(buffer, ARB_TEXT_SIZE, text); }

int32_t ModeIndex(int32_t mode) {
  switch (mode) {
    case 0: return 0;
    case GL_ADD: return 1;
    case GL_MODULATE: return 2;
    case GL_REPLACE: return 3;
    default: ri.Error(ERR_DROP, "Invalid multitexture mode %04x", mode); return 0;
  }
}

const char *const kEnvironmentVP =
    "TEMP viewer, d; \nSUB viewer, program.local[0], vertex.position;\nDP3 viewer.w, viewer, viewer; \n"
    "RSQ viewer.w, viewer.w; \nMUL viewer.xyz, viewer.w, viewer; \nDP3 d, vertex.normal, viewer; \n"
    "MUL d, d, 2.0; \nMAD d, vertex.normal, d, -viewer; \nPARAM m = { 0.0, 0.5, -0.5, 0.0 }; \n"
    "MAD d, d, m, 0.5; \n";

const char *AlphaTestText(uint32_t alphaBits) {
  switch (alphaBits & 0x3000) {
    case 0x1000: return "MOV t.x, -base.a; \nSLT t.x, t.x, 0.0; \nSUB t.x, t.x, 0.5; \nKIL t.x;\n ";
    case 0x2000: return "SGE t.x, base.a, 0.5; \nMOV t.x, -t.x; \nKIL t.x;\n ";
    case 0x3000: return "SGE t.x, base.a, 0.5; \nSUB t.x, t.x, {0.5}; \nKIL t.x;\n";
    default: return "";
  }
}

// The active stages of a shader: the scan stops at the first inactive one after stage 0.
int32_t ActiveStages(const shader_t *shader) {
  int32_t n = 0;
  while (n < MAX_SHADER_STAGES && shader->stages[n] && (shader->stages[n]->active || n == 0)) n++;
  return n;
}

// Bit 0 bundle 0 is environment-mapped, bit 1 bundle 1.
int32_t EnvironmentBits(const shaderStage_t *stage) {
  return (stage->bundle[0].tcGen == 4 ? 1 : 0) | (stage->bundle[1].tcGen == 4 ? 2 : 0);
}

void MakeStagePrograms(shaderStage_t *stage, int32_t stages) {
  const int32_t env = EnvironmentBits(stage);
  memset(stage->vboPrograms, 0, sizeof(stage->vboPrograms));
  if (env == 0 && stages > 1) return;  // drawn with fixed-function GL, fogged by a pass of its own
  const int32_t mode = stage->mtEnv;
  const uint32_t alpha = stage->stateBits & 0x3000;
  const int32_t fogged = R_VBOVertexNumber(mode, 1, env);
  R_VBOVertexProgram(fogged, mode, 1, env);
  R_VBOVertexProgram(fogged + 1, mode, 2, env);
  const int32_t fogFragment = R_VBOProgramKey(mode, alpha, 1);
  R_VBOFragmentProgram(fogFragment, mode, alpha, 1);
  stage->vboPrograms[1] = (uint16_t)fogged;
  stage->vboPrograms[3] = (uint16_t)fogFragment;
  if (env) {
    const int32_t vertex = R_VBOVertexNumber(mode, 0, env), fragment = R_VBOProgramKey(mode, alpha, 0);
    R_VBOVertexProgram(vertex, mode, 0, env);
    R_VBOFragmentProgram(fragment, mode, alpha, 0);
    stage->vboPrograms[0] = (uint16_t)vertex;
    stage->vboPrograms[2] = (uint16_t)fragment;
  }
}

uint32_t Make(uint32_t *slot, int32_t kind, const char *text) {
  if (*slot) return *slot;
  ygl.GenProgramsARB(1, slot);
  if (!ARB_CompileProgram(kind, text, *slot)) {
    // Not kept: a later build with the programs back must compile it again.
    ygl.DeleteProgramsARB(1, slot);
    *slot = 0;
  }
  return *slot;
}

}  // namespace

int32_t R_VBOVertexNumber(int32_t mode, int32_t fogType, int32_t environment) {
  return 1 + 16 * ModeIndex(mode) + 4 * (environment & 3) + fogType;
}

int32_t R_VBOProgramKey(int32_t mode, uint32_t alphaBits, int32_t fogType) {
  return 1 + fogType + 4 * (int32_t)((alphaBits & 0x3000) >> 12) + 16 * ModeIndex(mode);
}

char *R_VBOVertexProgramText(char *buffer, int32_t mode, int32_t fogType, int32_t environment) {
  buffer[0] = '\0';
  Cat(buffer, "!!ARBvp1.0 \nOPTION ARB_position_invariant; \n");
  if (fogType == 1 || fogType == 2) {
    char fog[ARB_FOG_TEXT_SIZE];
    Cat(buffer, ARB_FogVertexText(fog, fogType == 2 ? qtrue : qfalse));
  }
  if (environment & 3) Cat(buffer, kEnvironmentVP);
  const char *unit0 = (environment & 1) ? "d.yzwx" : "vertex.texcoord[0]";
  const char *unit1 = (environment & 2) ? "d.yzwx" : "vertex.texcoord[1]";
  switch (ModeIndex(mode)) {
    case 1:
    case 2:
      Cat(buffer, Com_TempFormat("MOV result.texcoord[0], %s; \nMOV result.texcoord[1], %s; \n", unit0, unit1));
      break;
    case 3: Cat(buffer, Com_TempFormat("MOV result.texcoord[1], %s; \n", unit1)); break;
    default: Cat(buffer, Com_TempFormat("MOV result.texcoord[0], %s; \n", unit0)); break;
  }
  Cat(buffer, "MOV result.color, vertex.color; \nEND \n");
  return buffer;
}

char *R_VBOFragmentProgramText(char *buffer, int32_t mode, uint32_t alphaBits, int32_t fogType) {
  buffer[0] = '\0';
  Cat(buffer, "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \nTEMP base; \n");
  if (fogType == 2) {
    Cat(buffer, "TEX base, fragment.texcoord[4], texture[2], 2D; \nMUL result.color, base, program.local[0]; \n"
                "END \n");
    return buffer;
  }
  const int32_t index = ModeIndex(mode);
  if (index == 3) {
    Cat(buffer, "TEX base, fragment.texcoord[1], texture[1], 2D; \n");
  } else {
    Cat(buffer, "TEMP t; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n");
    Cat(buffer, AlphaTestText(alphaBits));
    if (index) {
      Cat(buffer, "TEX t,    fragment.texcoord[1], texture[1], 2D; \n");
      Cat(buffer, index == 1 ? "ADD base, base, t; \n" : "MUL base, base, t; \n");
    }
  }
  if (fogType == 1) {
    Cat(buffer, "MUL base, base, fragment.color; \nTEMP fog; \nTEX fog, fragment.texcoord[4], texture[2], 2D; \n"
                "MUL fog, fog, program.local[0]; \nLRP_SAT result.color, fog.a, fog, base; \nEND \n");
  } else {
    Cat(buffer, "MUL result.color, base, fragment.color; \nEND \n");
  }
  return buffer;
}

uint32_t R_VBOVertexProgram(int32_t number, int32_t mode, int32_t fogType, int32_t environment) {
  if (number <= 0 || number >= VBO_PROGRAM_SLOTS) return 0;
  if (vboVertexPrograms[number]) return vboVertexPrograms[number];
  return Make(&vboVertexPrograms[number], 0, R_VBOVertexProgramText(programText, mode, fogType, environment));
}

uint32_t R_VBOFragmentProgram(int32_t number, int32_t mode, uint32_t alphaBits, int32_t fogType) {
  if (number <= 0 || number >= VBO_PROGRAM_SLOTS) return 0;
  if (vboFragmentPrograms[number]) return vboFragmentPrograms[number];
  return Make(&vboFragmentPrograms[number], 1, R_VBOFragmentProgramText(programText, mode, alphaBits, fogType));
}

void VBO_DeletePrograms(void) {
  uint32_t *tables[2] = {vboVertexPrograms, vboFragmentPrograms};
  for (uint32_t *table : tables) {
    for (int32_t i = 0; i < VBO_PROGRAM_SLOTS; i++) {
      if (table[i] && ygl.DeleteProgramsARB) ygl.DeleteProgramsARB(1, &table[i]);
      table[i] = 0;
    }
  }
  builtWithPrograms = false;
}

void GL_StaticBufferStart(void) { builtWithPrograms = false; }

qboolean GL_PrepareStaticShader(shader_t *shader) {
  const int32_t stages = ActiveStages(shader);
  int32_t environment = 0;
  for (int32_t i = 0; i < stages; i++) environment |= EnvironmentBits(shader->stages[i]);
  // Environment maps come only from the programs; without them such a shader draws the
  // ordinary way.
  if (environment && !ARB_ProgramsAvailable()) return qfalse;
  if (!R_ShaderFitsStaticBuffer(shader, qtrue)) return qfalse;
  for (int32_t i = 0; i < stages; i++) {
    shaderStage_t *stage = shader->stages[i];
    const int32_t env = EnvironmentBits(stage);
    for (int32_t b = 0; b < 2; b++) {
      if (!(env & (1 << b))) continue;
      stage->tessFlags = (stage->tessFlags | (4u << b)) & ~(1u << b);
      // No stored coordinates: the vertex program makes them.
      if (stage->vertexInputs & (VI_TEXCOORDS0 << b)) {
        stage->vertexInputs &= ~(uint32_t)(VI_TEXCOORDS0 << b);
        shader->vboExtraBytes -= 8;
      }
    }
    memset(stage->vboPrograms, 0, sizeof(stage->vboPrograms));
  }
  if (!ARB_ProgramsAvailable()) return qtrue;  // fixed-function only, fogged batches the ordinary way
  for (int32_t i = 0; i < stages; i++) MakeStagePrograms(shader->stages[i], stages);
  // The fog-only pass after several stages.
  R_VBOVertexProgram(2, 0, 1, 0);
  R_VBOVertexProgram(3, 0, 2, 0);
  R_VBOFragmentProgram(3, 0, 0, 2);
  if (!ARB_ProgramsAvailable()) {
    // A program failed to compile: the programmable path is off.
    if (environment) {
      shader->vboStatic = 0;
      return qfalse;
    }
    return qtrue;
  }
  builtWithPrograms = true;
  return qtrue;
}

qboolean GL_StaticBufferFogs(void) { return builtWithPrograms && ARB_ProgramsAvailable() ? qtrue : qfalse; }

bool VBO_BuiltWithPrograms(void) { return builtWithPrograms; }

void RB_VBOSetupFog(int32_t vertexNumber, int32_t fragmentNumber) {
  GL_BindToUnit(2, (uint32_t)trImages.fogImage->descriptor);
  GL_SelectUnit(0);
  const fogPassParams_t *fog = RB_SetupFogPassParams();
  const int32_t vertex = vertexNumber + (fog->eyeOutside ? 1 : 0);
  ARB_ProgramEnableIfAvailable(vertex < VBO_PROGRAM_SLOTS ? vboVertexPrograms[vertex] : 0,
                               vboFragmentPrograms[fragmentNumber]);
  ygl.ProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 2, fog->fogDistanceVector);
  ygl.ProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, 3, fog->fogDepthVector);
  ygl.ProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 4, fog->eyeT, 0, 0, 0);
  ygl.ProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, fog->fogColor);
}
