// The model registry: names to handles, the loader chosen by extension with its
// fallback to the other formats, tag positions between frames, bounds and "modellist".
#include <cmath>
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_model.h"

namespace {

// Keeps one record per requested name, so a repeated request returns the same handle and a failed
// name stays failed. RE_RegisterModel prepares the record and passes it to the loaders, which
// return its handle or 0. The tag and bounds queries then turn a handle back into the record,
// branch on its type and read the fields at their byte offsets in the loaded block. They answer
// with an identity tag or a zero box when nothing fits. The remaining helpers serve loading and
// drawing: batch limits, fog lookup, frame repair and shader choice.
typedef int32_t (*modelLoader_t)(const char *name, model_t *mod);

struct modelExtension_t {
  const char *ext;
  modelLoader_t load;
};

// The order is the fallback's order.
const modelExtension_t modelLoaders[] = {
    {"iqm", R_RegisterIQM},
    {"mdr", R_RegisterMDR},
    {"md3", R_RegisterMD3},
};
constexpr int NUM_LOADERS = (int)(sizeof(modelLoaders) / sizeof(modelLoaders[0]));

// Unit axes at the origin, so a caller that ignores a failed query still holds a usable
// orientation.
void IdentityTag(tagOrientation_t *tag) {
  memset(tag, 0, sizeof(*tag));
  tag->axis[0][0] = tag->axis[1][1] = tag->axis[2][2] = 1.0f;
}

// The tag named in an MD3 level at a frame; null when the level has none of that name.
const byte *FindMD3Tag(const byte *md3, int32_t frame, const char *name) {
  const int32_t numFrames = R_GetInt32(md3, MD3H_FRAMES);
  const int32_t numTags = R_GetInt32(md3, MD3H_TAGS);
  // Frames past the end are held at the last one, while IQM tags wrap theirs round.
  if (frame >= numFrames) frame = numFrames - 1;
  if (frame < 0) frame = 0;  // negative frames read the first
  // Tags are stored frame after frame, numTags records in each: with 3 tags, frame 2 starts 2 * 3
  // * 112 = 672 bytes in. The cast keeps the product in 64 bits.
  const byte *tags = md3 + R_GetInt32(md3, MD3H_OFS_TAGS) + (int64_t)frame * numTags * MD3_TAG_SIZE;
  for (int32_t i = 0; i < numTags; i++, tags += MD3_TAG_SIZE) {
    if (!strncmp((const char *)tags, name, 64)) return tags;  // names end by byte 64
  }
  return nullptr;
}

// After the 64-byte name come the origin at byte 64 and three axes of 12 bytes each from byte 76,
// which fills the 112-byte record.
void MD3TagToResult(const byte *tag, mdrTagResult_t *out) {
  for (int k = 0; k < 3; k++) out->origin[k] = R_GetFloat(tag, 64 + 4 * k);
  for (int r = 0; r < 3; r++) {
    for (int k = 0; k < 3; k++) out->axis[r][k] = R_GetFloat(tag, 76 + 12 * r + 4 * k);
  }
}

}  // namespace

bool R_SurfaceFitsBatch(const char *loader, const char *model, const char *surface, int32_t verts,
                        int32_t triangles) {
  // Callers pass an empty name when they have none, and the message still has to read as a
  // sentence.
  if (!surface[0]) surface = "a surface";
  // The limit itself is allowed: 999 passes and 1000 is refused. Negative counts pass too, so a
  // loader has to reject those itself, as R_LoadIQM does right after this call.
  if (verts > MD3_MAX_VERTS) {
    ri.Print(PRINT_WARNING, "%s: %s has more than %i verts on %s (%i).\n", loader, model, MD3_MAX_VERTS, surface,
             verts);
    return false;
  }
  // The count comes straight from a file, so it is widened before the multiplication; in 32 bits a
  // huge count could wrap below the limit.
  if ((int64_t)triangles * 3 > SHADER_MAX_INDEXES - 1) {
    ri.Print(PRINT_WARNING, "%s: %s has more than %i triangles on %s (%i).\n", loader, model, MD3_MAX_TRIANGLES,
             surface, triangles);
    return false;
  }
  return true;
}

int32_t R_FogNumForFrame(const byte *frame, const sceneEntity_t *ent) {
  vec3_t centre;
  // Six floats of bounds fill bytes 0 to 23, so the local origin is at 24 and the radius at 36.
  // Only the entity's origin is added; its axes do not turn the local centre.
  for (int k = 0; k < 3; k++) centre[k] = ent->e.origin[k] + R_GetFloat(frame, 24 + 4 * k);
  return R_FogNumForSphere(centre, R_GetFloat(frame, 36));
}

int32_t R_FogNumForMD3(const void *md3, const sceneEntity_t *ent) {
  // An unusable frame number becomes 0 here, so the offset below stays within the frame table even
  // if the entity's frames were not repaired first.
  const int32_t frame = R_CheckedFrame(ent->e.frame, R_GetInt32(md3, MD3H_FRAMES));
  return R_FogNumForFrame((const byte *)md3 + R_GetInt32(md3, MD3H_OFS_FRAMES) + (int64_t)frame * MD3_FRAME_SIZE,
                          ent);
}

void R_FixEntityFrames(sceneEntity_t *ent, int32_t numFrames, const char *adder, const char *modelName) {
  if ((ent->e.renderFlags & RF_WRAP_FRAMES) && numFrames > 0) {
    // The remainder keeps the sign: with 10 frames, 12 becomes 2 but -3 stays -3 and is caught by
    // the range test below.
    ent->e.frame %= numFrames;
    ent->e.prevFrame %= numFrames;
  }
  if (ent->e.frame < 0 || ent->e.frame >= numFrames || ent->e.prevFrame < 0 || ent->e.prevFrame >= numFrames) {
    ri.Print(PRINT_DEVELOPER, "%s: no such frame %d to %d for '%s'\n", adder, ent->e.prevFrame, ent->e.frame,
             modelName);
    // Both frames are reset even if only one was bad, so the model does not blend between frame 0
    // and an unrelated frame.
    ent->e.frame = 0;
    ent->e.prevFrame = 0;
  }
}

shader_t *R_SkinnedSurfaceShader(const sceneEntity_t *ent, const char *surfaceName, shader_t *own) {
  if (ent->e.shader) return R_GetShaderByHandle(ent->e.shader);
  // Skin 0 means no skin, and a number beyond the table is treated the same way, so both fall
  // through to the surface's own shader.
  if (ent->e.skin > 0 && ent->e.skin < R_NumSkins()) {
    const skin_t *skin = R_GetSkinByHandle(ent->e.skin);
    for (int32_t i = 0; i < skin->numSurfaces; i++) {
      // The comparison is case-sensitive and skin names are stored in lower case, so surface names
      // must be lowered before they get here.
      if (!strcmp(skin->surfaces[i].name, surfaceName)) return skin->surfaces[i].shader;
    }
    // A valid skin that does not list the surface gives the default shader, not the surface's own
    // one.
    return tr.defaultShader;
  }
  return own ? own : tr.defaultShader;
}

rhandle_t RE_RegisterModel(const char *name) {
  if (!rl.registered) return 0;
  if (!name || !name[0]) {
    ri.Print(PRINT_ALL, "RE_RegisterModel: NULL name\n");
    return 0;
  }
  // The record's name holds 64 bytes with its zero, so 63 characters is the longest accepted name.
  // Cutting a longer one could make two different models share a record.
  if (strlen(name) >= 64) {
    ri.Print(PRINT_ALL, "Model name exceeds MAX_YPATH\n");
    return 0;
  }
  // The search starts at 1 because handle 0 is the answer for failure.
  for (int32_t i = 1; i < trModels.numModels; i++) {
    const model_t *m = trModels.models[i];
    if (!strcmp(m->name, name)) {
      return m->type == MOD_BAD ? 0 : m->index;  // a failed name is not tried again
    }
  }
  model_t *mod = R_AllocModel();
  if (!mod) {
    ri.Print(PRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
    return 0;
  }
  Y_strncpyz(mod->name, name, sizeof(mod->name));
  // Marked bad before any loader runs, so that if all of them fail the record remains as the
  // memory of that failure.
  mod->type = MOD_BAD;
  mod->numLods = 0;

  char localName[64];
  Y_strncpyz(localName, name, sizeof(localName));
  int tried = -1;
  bool requestedFailed = false;
  const char *ext = Com_GetExtension(localName);
  if (*ext) {
    for (int i = 0; i < NUM_LOADERS; i++) {
      // An unknown extension matches no loader and is left in place, so "a.xyz" is then tried as
      // "a.xyz.iqm" and so on.
      if (Y_stricmp(ext, modelLoaders[i].ext)) continue;
      const int32_t handle = modelLoaders[i].load(localName, mod);
      if (handle) return handle;
      tried = i;
      requestedFailed = true;
      char stripped[64];
      // Only a failed known extension is removed. "torso.mdr" becomes "torso", and the loop below
      // tries torso.iqm and torso.md3 but skips the mdr loader already tried.
      Com_StripExtension(localName, stripped, sizeof(stripped));
      Y_strncpyz(localName, stripped, sizeof(localName));
      break;
    }
  }
  for (int i = 0; i < NUM_LOADERS; i++) {
    if (i == tried) continue;
    char altName[64];
    Com_sprintf(altName, sizeof(altName), "%s.%s", localName, modelLoaders[i].ext);
    const int32_t handle = modelLoaders[i].load(altName, mod);
    if (handle) {
      if (requestedFailed) {
        ri.Print(PRINT_DEVELOPER, "WARNING: %s not present, using %s instead\n", name, altName);
      }
      return handle;
    }
  }
  return 0;
}

void R_ModelList_f(void) {
  int32_t total = 0;
  for (int32_t i = 1; i < trModels.numModels; i++) {
    const model_t *m = trModels.models[i];
    int lods = 1;
    // A level that points to the same data as the one before it is not counted, so a model with
    // one real level shows 1 even when its other slots are filled.
    if (m->md3[1] && m->md3[1] != m->md3[0]) lods++;
    if (m->md3[2] && m->md3[2] != m->md3[1]) lods++;
    ri.Print(PRINT_ALL, "%8i : (%i) %s\n", m->dataSize, lods, m->name);
    total += m->dataSize;
  }
  ri.Print(PRINT_ALL, "%8i : Total models\n", total);
}

mdrTagResult_t *R_FindMDRTag(const byte *mdr, int32_t frame, const char *name, mdrTagResult_t *out) {
  const int32_t numTags = R_GetInt32(mdr, MDRH_TAGS);
  if (numTags <= 0) return nullptr;
  const int32_t numFrames = R_GetInt32(mdr, MDRH_FRAMES);
  const int32_t numBones = R_GetInt32(mdr, MDRH_BONES);
  if (frame >= numFrames) frame = numFrames - 1;
  if (frame < 0) frame = 0;
  const byte *tag = mdr + R_GetInt32(mdr, MDRH_OFS_TAGS);
  for (int32_t i = 0; i < numTags; i++, tag += MDR_TAG_SIZE) {
    // The name field is 32 bytes and need not end in a zero, so it is copied into 33 bytes and
    // terminated before the comparison.
    char tagName[33];
    memcpy(tagName, tag + 4, 32);
    tagName[32] = '\0';
    if (strcmp(tagName, name)) continue;
    const int32_t bone = R_GetInt32(tag, 0);  // checked against the bones at load
    Y_strncpyz(out->name, tagName, sizeof(out->name));
    // Skips whole frames, then the frame header, then the bones before this one. With 2 bones a
    // frame takes 56 + 96 = 152 bytes, so frame 1, bone 1 is at 152 + 56 + 48 = 256.
    const byte *m = mdr + R_GetInt32(mdr, MDRH_OFS_FRAMES) + frame * R_MDRFrameSize(numBones) +
                    MDR_FRAME_HEADER + 48 * (int64_t)bone;
    for (int r = 0; r < 3; r++) {
      // The bone is a 3x4 matrix stored by rows. Its columns are the tag's axes, hence the swapped
      // indexes, and the fourth column is the origin.
      for (int k = 0; k < 3; k++) out->axis[r][k] = R_GetFloat(m, 4 * (4 * k + r));
      out->origin[r] = R_GetFloat(m, 4 * (4 * r + 3));
    }
    return out;
  }
  return nullptr;
}

qboolean RE_InterpolateTag(tagOrientation_t *tag, rhandle_t handle, int32_t startFrame,
                           int32_t endFrame, float fraction, const char *tagName) {
  if (!tag) return qfalse;
  // Done before every other test, so each later failure leaves the identity in the caller's tag.
  IdentityTag(tag);
  if (!tagName || !rl.registered) return qfalse;
  const model_t *model = R_ModelForHandle(handle);
  mdrTagResult_t start, end;
  if (model->type == MOD_MESH && model->md3[0]) {
    const byte *md3 = (const byte *)model->md3[0];
    const byte *a = FindMD3Tag(md3, startFrame, tagName);
    const byte *b = FindMD3Tag(md3, endFrame, tagName);
    if (!a || !b) return qfalse;
    MD3TagToResult(a, &start);
    MD3TagToResult(b, &end);
  } else if (model->type == MOD_MDR && model->modelData) {
    const byte *mdr = (const byte *)model->modelData;
    if (!R_FindMDRTag(mdr, startFrame, tagName, &start) || !R_FindMDRTag(mdr, endFrame, tagName, &end)) {
      return qfalse;
    }
  } else if (model->type == MOD_IQM && model->modelData) {
    // IQM blends its joints and fills the tag itself, so it returns here and skips the linear
    // blend below.
    return R_IQMInterpolateTag(tag, (const iqmModelData_t *)model->modelData, startFrame, endFrame,
                               fraction, tagName)
               ? qtrue
               : qfalse;
  } else {
    return qfalse;
  }
  const float frontLerp = fraction, backLerp = 1.0f - fraction;
  for (int k = 0; k < 3; k++) {
    tag->origin[k] = start.origin[k] * backLerp + end.origin[k] * frontLerp;
    for (int r = 0; r < 3; r++) tag->axis[r][k] = start.axis[r][k] * backLerp + end.axis[r][k] * frontLerp;
  }
  // A linear blend shortens the axes: halfway between (1,0,0) and (0,1,0) lies (0.5,0.5,0), about
  // 0.707 long. Normalising restores the length, though not the right angles between them.
  for (int r = 0; r < 3; r++) VectorNormalize(tag->axis[r]);
  return qtrue;
}

// What a query reads while the renderer is down: no model.
static const model_t *NoModel() {
  // Every pointer in the zeroed record is null, so no branch of the bounds query is taken,
  // whatever type zero stands for.
  static const model_t none{};
  return &none;
}

void RE_GetModelBounds(rhandle_t handle, vec3_t mins, vec3_t maxs) {
  float b[6] = {0, 0, 0, 0, 0, 0};
  // Without a registered renderer the table's records may be gone with the hunk.
  const model_t *model = rl.registered ? R_ModelForHandle(handle) : NoModel();
  if (model->type == MOD_BRUSH && model->bmodel) {
    memcpy(b, model->bmodel->bounds, sizeof(b));
  } else if (model->type == MOD_MESH && model->md3[0]) {
    const byte *md3 = (const byte *)model->md3[0];
    // A frame record starts with its mins and maxs, so these six floats are the box of frame 0;
    // later frames are not considered.
    for (int k = 0; k < 6; k++) b[k] = R_GetFloat(md3, R_GetInt32(md3, MD3H_OFS_FRAMES) + 4 * k);
  } else if (model->type == MOD_MDR && model->modelData) {
    const byte *mdr = (const byte *)model->modelData;
    for (int k = 0; k < 6; k++) b[k] = R_GetFloat(mdr, R_GetInt32(mdr, MDRH_OFS_FRAMES) + 4 * k);
  } else if (model->type == MOD_IQM && model->modelData) {
    const iqmModelData_t *data = (const iqmModelData_t *)model->modelData;
    if (data->bounds) memcpy(b, data->bounds, sizeof(b));
  }
  for (int k = 0; k < 3; k++) {
    // Either output may be null when the caller wants only the other.
    if (mins) mins[k] = b[k];
    if (maxs) maxs[k] = b[3 + k];
  }
}
