// Models and skins: the registry by name with its loaders, the MD3, MDR and IQM file
// layouts as the loaders read them, the loaded forms the tessellation draws, and the
// skin table.
#pragma once

#include "renderer/rf_local.h"
#include "renderer/rf_model_formats.h"
#include "renderer/rf_tess.h"

// ---------------------------------------------------------------- registry
void R_ModelList_f(void);
int32_t R_RegisterMD3(const char *name, model_t *mod);
int32_t R_RegisterMDR(const char *name, model_t *mod);
int32_t R_RegisterIQM(const char *name, model_t *mod);

// Little-endian values at a byte offset, at any alignment: model files put their
// records where they like.
inline int32_t R_GetInt32(const void *base, int64_t ofs) { return (int32_t)Com_ReadLE32((const byte *)base + ofs); }
inline float R_GetFloat(const void *base, int64_t ofs) { return Com_ReadLEFloat((const byte *)base + ofs); }
inline void R_PutInt32(void *base, int64_t ofs, int32_t v) { Com_WriteLE32((byte *)base + ofs, (uint32_t)v); }

// Whether bytes at ofs lie inside a block of size bytes (64-bit, so no product wraps).
inline bool R_InRange(int64_t ofs, int64_t bytes, int64_t size) {
  return ofs >= 0 && bytes >= 0 && ofs + bytes <= size;
}
// Whether every corner of the triangles (three indexes each) at ofs names a vertex in
// first .. first + verts - 1; *bad receives the first index that does not.
inline bool R_TriangleIndexesIn(const void *base, int64_t ofs, int64_t triangles, int64_t first, int64_t verts,
                                int32_t *bad) {
  for (int64_t i = 0; i < triangles * 3; i++) {
    const int32_t index = R_GetInt32(base, ofs + 4 * i);
    if (index < first || index >= first + verts) {
      *bad = index;
      return false;
    }
  }
  return true;
}
// Whether a surface fits the batch (999 vertexes, 1999 triangles); prints the loader's
// refusal when it does not.
bool R_SurfaceFitsBatch(const char *loader, const char *model, const char *surface, int32_t verts,
                        int32_t triangles);

// The fog of a frame record (MD3 or MDR: bounds, local origin, radius first) placed at
// the entity's origin.
int32_t R_FogNumForFrame(const byte *frame, const sceneEntity_t *ent);
int32_t R_FogNumForMD3(const void *md3, const sceneEntity_t *ent);
int32_t R_FogNumForIQM(const struct iqmModelData_s *data, const sceneEntity_t *ent);

// The adders' frame check, written into the entity so that tessellation and tags read
// the same frames: with RF_WRAP_FRAMES both wrap by the count; a frame outside the
// model then makes both 0, with the adder's developer message.
void R_FixEntityFrames(sceneEntity_t *ent, int32_t numFrames, const char *adder, const char *modelName);
// The shader a model surface draws with for an entity: its custom shader, else its
// skin's shader for the surface name, else own (the default shader when null). MD3
// surfaces choose their own entry by the skin number and warn about skin misses.
shader_t *R_MD3SurfaceShader(const sceneEntity_t *ent, const byte *surface);
shader_t *R_SkinnedSurfaceShader(const sceneEntity_t *ent, const char *surfaceName, shader_t *own);

// What the MD3, MDR and IQM entity passes share. A personal model (RF_MIRROR_ONLY in the
// main view) is drawn only in mirrors and portals, but may still cast its shadow.
bool R_PersonalModel(const sceneEntity_t *ent);
void R_LightModelEntity(sceneEntity_t *ent, bool personal);
// The culling of an entity between two frame records (MD3 or MDR): their spheres unless
// the axes are scaled, then the box of both, which mins and maxs receive; true when
// it is out. Every verdict is counted in the frame's figures.
bool R_CullModelFrames(const sceneEntity_t *ent, const byte *cur, const byte *old, vec3_t mins, vec3_t maxs);
bool R_CullModelBox(const vec3_t mins, const vec3_t maxs);
// Queues one model surface: its stencil or projection shadow (opaque shaders only),
// then the surface itself unless the model is personal.
void R_QueueModelSurface(void *surface, const shader_t *shader, const sceneEntity_t *ent, bool personal,
                         int32_t fog);

// A frame number a reader may use: outside 0 .. count-1 it becomes 0.
inline int32_t R_CheckedFrame(int32_t frame, int32_t count) {
  return frame < 0 || frame >= count ? 0 : frame;
}

// ---------------------------------------------------------------- MD3 and MDR
// One expanded frame's bone count b: 56 + 48 b bytes.
inline int64_t R_MDRFrameSize(int32_t bones) { return MDR_FRAME_HEADER + 48 * (int64_t)bones; }
// The level of detail for an entity of a model with levels (MD3 or MDR), from the
// radius of its frame's bounds as the view projects it, "r_lodscale" and "r_lodbias".
int32_t R_SelectMD3Lod(const sceneEntity_t *ent, const model_t *model, float radius);
void R_UnpackMDRBone(float out[12], const uint16_t c[12]);
// The MDR tag record: the bone's orientation in a frame.
typedef struct {
  char name[64];
  vec3_t origin;
  vec3_t axis[3];
} mdrTagResult_t;
mdrTagResult_t *R_FindMDRTag(const byte *mdr, int32_t frame, const char *name, mdrTagResult_t *out);

// ---------------------------------------------------------------- IQM
struct iqmModelData_s;

typedef struct {
  int32_t surfaceType;  // SF_IQM
  char name[64];
  shader_t *shader;
  struct iqmModelData_s *data;
  int32_t firstVertex, numVertexes;
  int32_t firstTriangle, numTriangles;
  int32_t firstInfluence, numInfluences;
} iqmDrawSurface_t;

typedef struct iqmModelData_s {
  int32_t numVertexes, numTriangles, numFrames, numSurfaces, numJoints, numPoses;
  iqmDrawSurface_t *surfaces;
  int32_t *triangles;
  float *positions, *normals, *texcoords;
  byte *colors;                  // null without a colour array
  int32_t *influences;           // per vertex
  byte *influenceBlendIndexes;   // 4 per influence
  union {
    byte *b;
    float *f;
  } influenceBlendWeights;       // 4 per influence
  int32_t blendWeightsType;      // IQM_UBYTE or IQM_FLOAT
  int32_t numInfluences;
  char *jointNames;
  int32_t *jointParents;
  float *bindJoints, *invBindJoints;  // 12 floats a joint
  float *poses;                  // per frame, per pose: translation 3, rotation 4, scale 3
  float *bounds;                 // 6 floats a frame, or one static entry; null for none
} iqmModelData_t;

void R_Mat34Concat(const float *a, const float *b, float *out);
void R_JointTransformToMatrix(const float *q, const float *s, const float *t, float *out);
void R_QuatNormalizeOrIdentity(const float *in, float *out);
// The pose matrices (12 floats each) of frames a and b blended by t.
void R_IQMComputePoseMatrices(const iqmModelData_t *data, int32_t frameA, int32_t frameB, float t,
                              float *out);
bool R_LoadIQM(model_t *mod, const void *buffer, int32_t size, const char *name);
int32_t R_IQMInterpolateTag(tagOrientation_t *out, const iqmModelData_t *data, int32_t startFrame,
                            int32_t endFrame, float fraction, const char *name);

// ---------------------------------------------------------------- skins
#define MAX_SKINS 1024
#define MAX_SKIN_SURFACES 256

typedef struct {
  char name[64];   // lower case; empty for a single-shader skin
  shader_t *shader;
} skinSurface_t;

typedef struct {
  char name[64];
  int32_t numSurfaces;
  skinSurface_t *surfaces;
} skin_t;

void R_InitSkinSystem(void);
skin_t *R_GetSkinByHandle(rhandle_t handle);
int32_t R_NumSkins(void);
void R_SkinList_f(void);
// Reads one token of a skin file into token (1024 bytes); *cursor moves past it, and
// becomes null for an absent text.
void R_SkinToken(const char **cursor, char *token);
