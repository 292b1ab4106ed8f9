// The shader system's own interfaces between its files: the script index built at
// renderer start and the lookup the shader loader asks for a definition's body.
#pragma once

#include "renderer/rf_local.h"

#define SHADER_TEXT_BUCKETS 2048
#define MAX_SHADER_FILES 16384

// Reads every ".shader" and ".shaderx" file under "scripts" into one compressed block
// on the hunk and indexes the definitions by name. Once per renderer start.
void R_ScanShaderFiles(void);

// Reads each listed file of "scripts" into buffers[i] (null when the file was rejected)
// and returns the sum of the compressed lengths of the accepted ones.
int32_t R_LoadShaderFiles(char **names, int32_t count, char **buffers);

// The body of the definition named name (no extension, any case): the text just past
// its name, or null. *extended tells whether it came from a ".shaderx" file.
const char *R_FindShaderText(const char *name, qboolean *extended);

// Forgets the index; the next scan rebuilds it (the hunk it lived on is gone).
void R_ClearShaderText(void);

// ---------------------------------------------------------------- body parse
// The sun a script's sun keywords set, for the sky drawing.
extern vec3_t sunLight;
extern vec3_t sunDirection;

// Parses one stage block from after its "{" into work stage number stage; false ends
// the shader as defaulted.
typedef qboolean (*stageParser_t)(int32_t stage, const char **text);

// Parses a shader's body from just after its name: general keywords, stage blocks
// through parseStage and, in ".shaderx" texts, conditions. Sets explicitlyDefined on
// success and defaultShader on failure; *numStages counts the stages parsed.
void R_ParseShaderBody(shader_t *shader, const char **text, qboolean extended,
                       stageParser_t parseStage, int32_t *numStages);

// A keyword's next argument, on its own line only ("" when the line has no more).
const char *R_ShaderArg(const char **text);
// The next argument as a number; false when there is none.
bool R_ShaderNumber(const char **text, float *out);

void R_ParseSortKeyword(shader_t *shader, const char **text);
// A condition's named value: vid_width, vid_height or a cvar's string.
void R_ConditionValue(const char *name, char *out, int32_t size);
genFunc_t R_ParseWaveFunc(const char *shaderName, const char *word);
void R_ParseWaveParams(const char *shaderName, const char **text, waveForm_t *wave);
qboolean R_ParseVector3(const char *shaderName, const char **text, vec3_t v);

// ---------------------------------------------------------------- stages
#define MAX_IMAGE_ANIMATIONS 24
#define TR_MAX_TEXMODS 4
#define NUM_TEXTURE_BUNDLES 3

// State bits of a stage.
enum {
  GLS_SRCBLEND_BITS = 0x0000000f,
  GLS_DSTBLEND_BITS = 0x000000f0,
  GLS_DEPTHMASK_TRUE = 0x00000100,
  GLS_DEPTHTEST_DISABLE = 0x00000400,
  GLS_DEPTHFUNC_EQUAL = 0x00000800,
  GLS_ATEST_BITS = 0x00003000,
};

typedef struct {
  int32_t type;  // 1 transform, 2 turb, 3 scroll, 4 scale, 5 stretch, 6 rotate, 7 entityTranslate
  waveForm_t wave;
  float matrix[2][2];
  float translate[2];
  float scale[2];
  float scroll[2];
  float rotateSpeed;
} tcMod_t;

typedef struct {
  struct image_s *images[MAX_IMAGE_ANIMATIONS];
  int32_t numImageAnimations;
  double imageAnimationSpeed;
  int32_t tcGen;  // 2 lightmap, 3 texture, 4 environment, 5 first-person environment, 6 fog, 7 vector
  vec3_t tcGenVectors[2];
  int32_t numTexMods;
  tcMod_t *texMods;
  waveForm_t rgbWave;
  int32_t rgbGen;
  waveForm_t alphaWave;
  int32_t alphaGen;
  byte constantColor[4];
  int32_t fogAdjust;
  int32_t videoMapHandle;
  int32_t isLightmap;
  int32_t isVideoMap;
  int32_t isScreenMap;
} stageBundle_t;

typedef struct shaderStage_s {
  int32_t active;
  stageBundle_t bundle[NUM_TEXTURE_BUNDLES];
  uint32_t stateBits;
  int32_t mtEnv;
  int32_t mtEnv2;
  int32_t isDetail;
  int32_t depthFragment;
  uint32_t vertexInputs;
  int32_t numTexBundles;
  // The OpenGL build's: bit 0 bundle 0 in use, bit 1 bundle 1 (a collapsed pair); bits
  // 2 and 3 belong to the world buffer.
  uint32_t tessFlags;
  int32_t vboOffsets[6];  // static buffer: colour arrays of bundles 0..2, then coordinates
  // The OpenGL world buffer's program numbers (0 none): vertex, fogged vertex with the
  // eye inside the fog (the next number has it outside), fragment, fogged fragment.
  uint16_t vboPrograms[4];
  uint32_t pipeline, fogPipeline, mirrorPipeline, mirrorFogPipeline, depthFragPipeline,
      mirrorDepthFragPipeline;
} shaderStage_t;

// Parses one stage block from after its "{" to its "}"; false defaults the shader. A
// fifth "tcMod" is a drop error. The stage's bundle 0 texMods must point at four slots.
qboolean R_ParseStageBlock(shader_t *shader, shaderStage_t *stage, const char **text,
                           qboolean extended);

// ---------------------------------------------------------------- finishing and registration
// The work records a shader is built in: R_InitShaderParse clears them, the body parse
// and the implicit stages fill them, R_FinalizeShader makes them permanent.
extern shader_t workShader;
extern shaderStage_t workStages[MAX_SHADER_STAGES];

#define SHADER_HASH_SIZE 1024
// The loaded shaders by Com_HashName of their names, newest first in each bucket.
extern shader_t *shaderHashTable[SHADER_HASH_SIZE];

// Turns the work shader into a permanent one: stages reduced and merged, sort, fog,
// pipelines, the dynamic-light stage; sorted in, queued keys of this frame renumbered.
// The default shader when the table is full.
shader_t *R_FinalizeShader(void);

// The steps of finishing and of the shader system's start where the device's builds
// differ. The finisher runs the shared steps and calls these between them; a build's
// forms name its own, the Vulkan build's are the default.
typedef struct shaderDeviceSteps_s {
  // After the vertex-light collapse: what each stage's bundles are for, and merging
  // stage pairs into multitexture passes (*numStages drops by one per merge).
  void (*MergeStages)(int32_t *numStages);
  // Once the stage count, sort and fog pass are final: whatever else the device keeps
  // per stage, and the dynamic-light stage and bundle.
  void (*CompleteStages)(int32_t numStages);
  void (*genericIterator)(void);
  void (*skyIterator)(void);
  const char *whiteShaderName;            // the built-in white shader
  qboolean (*ReadsExtendedScripts)(void);  // whether ".shaderx" files are read; null: always
} shaderDeviceSteps_t;

const shaderDeviceSteps_t *R_ShaderDeviceSteps(void);
bool R_WavesEqual(const waveForm_t &a, const waveForm_t &b);
// The pipeline definitions and vertex inputs the front end's stage iterator draws the
// work stages with, from their bundle counts (a device step sets those).
void R_FindStagePipelines(int32_t numStages);

void R_InitShaderParse(const char *name, int32_t lightmapIndex);
shader_t *R_FindOrCreateShader(const char *name, int32_t lightmapIndex, qboolean mipmaps);
shader_t *R_FindShaderOrDefault(const char *name, int32_t lightmapIndex, qboolean mipmaps);
rhandle_t R_RegisterShaderLightmap(const char *name, int32_t lightmapIndex);
shader_t *R_FindLoadedShader(const char *name);
void R_ShaderList_f(void);

// The stage iterators finishing installs and the sky's coordinate tables; their
// drawing comes with the batch and the sky.
void RB_IterateStages(void);
void RB_SkyIterator(void);
void R_PrepareSkyTexCoords(float cloudHeight);
