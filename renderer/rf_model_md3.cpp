// MD3 models: up to three levels of detail, each file copied once into the hunk and
// used in place. Every count, offset and index is checked against the kept bytes
// before anything reads through it.
#include <cmath>
#include <cstring>

#include "renderer/rf_model.h"
#include "renderer/rf_view.h"

namespace {

// The outcome of one level file.
enum levelResult_t { LEVEL_MISSING, LEVEL_LOADED, LEVEL_FAILED };

// Checks one surface at pos in the kept block of end bytes and, with edit, prepares it
// for drawing; false refuses the level (its message printed). Without edit it checks
// what drawing reads, after every edit of the level is done: the edits are made in
// place, and in a hostile file one surface's records may lie in another's.
bool LoadSurface(byte *block, int64_t pos, int64_t end, int32_t numFrames, const char *name, bool edit) {
  const auto corrupted = [&] {
    ri.Print(PRINT_WARNING, "%s: %s has corrupted surface header\n", "R_LoadMD3", name);
    return false;
  };
  // The whole header must lie inside the kept bytes before a field of it is read. pos is 64-bit,
  // so adding a 32-bit length from the file cannot wrap.
  if (pos + MD3_SURFACE_SIZE > end) return corrupted();
  byte *surf = block + pos;
  const int32_t surfEnd = R_GetInt32(surf, MD3S_OFS_END);
  // A surface smaller than its header would overlap the next one's header.
  if (surfEnd < MD3_SURFACE_SIZE || pos + surfEnd > end) return corrupted();
  const int32_t numShaders = R_GetInt32(surf, MD3S_SHADERS);
  const int32_t numVerts = R_GetInt32(surf, MD3S_VERTS);
  const int32_t numTriangles = R_GetInt32(surf, MD3S_TRIANGLES);
  const int32_t ofsTriangles = R_GetInt32(surf, MD3S_OFS_TRIANGLES);
  const int32_t ofsShaders = R_GetInt32(surf, MD3S_OFS_SHADERS);
  const int32_t ofsSt = R_GetInt32(surf, MD3S_OFS_ST);
  const int32_t ofsXyz = R_GetInt32(surf, MD3S_OFS_XYZ);
  // Array offsets count from the surface's start, but room runs to the end of the kept block, not
  // to this surface's own end. Arrays may therefore lie past surfEnd, inside later surfaces.
  const int64_t room = end - pos;
  // The unsigned cast turns a negative shader count into a huge one, so a single comparison
  // refuses both. Sizes are multiplied in 64 bits so that big counts cannot wrap: 2 frames of 100
  // vertexes need 2 * 100 * 8 = 1600 bytes at ofsXyz.
  if ((uint32_t)numShaders > MD3_MAX_COUNT || numVerts < 0 || numTriangles < 0 ||
      !R_InRange(ofsTriangles, (int64_t)numTriangles * 12, room) ||
      !R_InRange(ofsShaders, (int64_t)numShaders * MD3_SHADER_SIZE, room) ||
      !R_InRange(ofsSt, (int64_t)numVerts * 8, room) ||
      !R_InRange(ofsXyz, (int64_t)numFrames * numVerts * 8, room)) {  // every frame's vertexes
    return corrupted();
  }
  // The ident, frame count and name terminator were written by the editing pass, so a mismatch
  // here means a later edit landed on this header. The name needs a zero within its 64 bytes
  // because it is read as a C string.
  if (!edit && (R_GetInt32(surf, MD3S_IDENT) != SF_MD3 || R_GetInt32(surf, MD3S_FRAMES) != numFrames ||
                !memchr(surf + MD3S_NAME, 0, 64))) {
    return corrupted();
  }
  surf[MD3S_NAME + 63] = '\0';
  char *surfName = (char *)surf + MD3S_NAME;
  if (!R_SurfaceFitsBatch("R_LoadMD3", name, surfName, numVerts, numTriangles)) return false;
  int32_t index;
  // These indexes select vertexes when the surface is drawn, so the limit is this surface's own
  // numVerts. On failure, index holds the value shown in the warning.
  if (!R_TriangleIndexesIn(surf, ofsTriangles, numTriangles, 0, numVerts, &index)) {
    ri.Print(PRINT_WARNING, "%s: %s has a triangle index out of range on %s (%i).\n", "R_LoadMD3", name,
             surfName[0] ? surfName : "a surface", index);
    return false;
  }
  // The edits below must run once only: a second run would strip another suffix, turning head_1_2
  // first into head_1 and then into head.
  if (!edit) return true;
  R_PutInt32(surf, MD3S_IDENT, SF_MD3);
  // The drawing reads the frames the vertexes were checked for.
  R_PutInt32(surf, MD3S_FRAMES, numFrames);
  // R_MD3SurfaceShader compares this name with strcmp, which heeds case, so the name is put in one
  // case here.
  Y_strlwr(surfName);
  const size_t len = strlen(surfName);
  // Any single character after the underscore is dropped, not just a digit: arm_l becomes arm.
  // head_10 stays whole, and so does a two-character name such as _1, which would otherwise become
  // empty.
  if (len > 2 && surfName[len - 2] == '_') surfName[len - 2] = '\0';  // head_1 is head
  for (int32_t j = 0; j < numShaders; j++) {
    byte *entry = surf + ofsShaders + (int64_t)j * MD3_SHADER_SIZE;
    entry[63] = '\0';
    shader_t *sh = R_FindShaderOrDefault((const char *)entry, -1, qtrue);
    // The number after the 64-byte name is overwritten with the shader's index, which
    // R_MD3SurfaceShader later reads back as a handle. A shader that fell back to the default is
    // stored as 0.
    R_PutInt32(entry, 64, sh->defaultShader ? 0 : sh->index);
  }
  return true;
}

// Whether the header's counts and offsets fit the kept bytes.
bool HeaderFits(const byte *block, int64_t end) {
  const int32_t numFrames = R_GetInt32(block, MD3H_FRAMES);
  const int32_t numTags = R_GetInt32(block, MD3H_TAGS);
  const int32_t numSurfaces = R_GetInt32(block, MD3H_SURFACES);
  const int32_t numSkins = R_GetInt32(block, MD3H_SKINS);
  // Read as unsigned, a negative offset becomes at least 2^31, which is more than end can be, so
  // the test on the largest offset refuses it.
  const uint32_t ofsFrames = (uint32_t)R_GetInt32(block, MD3H_OFS_FRAMES);
  const uint32_t ofsTags = (uint32_t)R_GetInt32(block, MD3H_OFS_TAGS);
  const uint32_t ofsSurfaces = (uint32_t)R_GetInt32(block, MD3H_OFS_SURFACES);
  uint32_t largest = ofsFrames > ofsTags ? ofsFrames : ofsTags;
  if (ofsSurfaces > largest) largest = ofsSurfaces;
  // The OR of the counts is never smaller than any one of them, and a negative count sets its top
  // bit, so one comparison bounds all three. Tags are stored per frame: 10 frames with 3 tags need
  // 30 records. For surfaces, only room for the first header is tested here; LoadSurface checks
  // each one as the walk reaches it.
  return largest <= (uint64_t)end && ((uint32_t)numTags | (uint32_t)numFrames | (uint32_t)numSkins) <= MD3_MAX_COUNT &&
         numSurfaces >= 0 && (int64_t)ofsFrames + (int64_t)numFrames * MD3_FRAME_SIZE <= end &&
         (int64_t)ofsTags + (int64_t)numFrames * numTags * MD3_TAG_SIZE <= end &&
         (int64_t)ofsSurfaces + (numSurfaces ? MD3_SURFACE_SIZE : 0) <= end;
}

// Puts a zero in byte 63 of each tag record, so a string read from the record's start stops there.
// It takes the counts and offset from the header unchecked, so HeaderFits must have passed first.
void TerminateTags(byte *block) {
  const int64_t ofsTags = (uint32_t)R_GetInt32(block, MD3H_OFS_TAGS);
  const int64_t count = (int64_t)R_GetInt32(block, MD3H_FRAMES) * R_GetInt32(block, MD3H_TAGS);
  for (int64_t t = 0; t < count; t++) block[ofsTags + t * MD3_TAG_SIZE + 63] = '\0';
}

// Reads one file and copies its first end bytes to the hunk, then makes an editing walk and a
// checking walk over the surfaces. mod->md3[lod] is set only after both succeed, so a missing or
// refused level leaves that entry untouched.
levelResult_t LoadLevel(model_t *mod, int lod, const char *fileName, const char *name) {
  void *buffer = nullptr;
  const int32_t size = ri.FS_ReadFile(fileName, &buffer);
  if (!buffer || size < 0) return LEVEL_MISSING;
  const byte *file = (const byte *)buffer;
  // Every refusal after the read goes through here so that the file buffer is freed. A null fmt
  // means no further message is printed.
  const auto fail = [&](const char *fmt, const char *who) {
    if (fmt) ri.Print(PRINT_WARNING, fmt, who, name);
    ri.FS_FreeFile(buffer);
    return LEVEL_FAILED;
  };
  if (size < MD3_HEADER_SIZE) return fail("%s: truncated header for %s\n", "R_RegisterMD3");
  if (R_GetInt32(file, MD3H_IDENT) != MD3_IDENT) return fail("%s: unknown fileid for %s\n", "R_RegisterMD3");
  const int32_t version = R_GetInt32(file, MD3H_VERSION);
  if (version != MD3_VERSION) {
    ri.Print(PRINT_WARNING, "%s: %s has wrong version (%i should be %i)\n", "R_LoadMD3", name, version,
             MD3_VERSION);
    return fail(nullptr, nullptr);
  }
  const int32_t end = R_GetInt32(file, MD3H_OFS_END);
  // The kept bytes must hold at least the header everything else is read through.
  if (end < MD3_HEADER_SIZE || end > size) return fail("%s: %s has corrupted header\n", "R_LoadMD3");
  mod->dataSize += end;
  mod->type = MOD_MESH;
  // The model keeps this copy because the file buffer is freed before returning. All edits go to
  // the copy.
  byte *block = (byte *)ri.Hunk_Alloc(end, 1);
  memcpy(block, file, (size_t)end);
  const int32_t numFrames = R_GetInt32(block, MD3H_FRAMES);
  // At least one frame is needed, since drawing reads frame bounds even for a model that does not
  // move.
  if (numFrames < 1) return fail("%s: %s has no frames\n", "R_LoadMD3");
  if (!HeaderFits(block, end)) return fail("%s: %s has corrupted header\n", "R_LoadMD3");
  const int32_t numSurfaces = R_GetInt32(block, MD3H_SURFACES);
  const int64_t ofsSurfaces = (uint32_t)R_GetInt32(block, MD3H_OFS_SURFACES);
  TerminateTags(block);
  int64_t pos = ofsSurfaces;
  for (int32_t i = 0; i < numSurfaces; i++) {
    if (!LoadSurface(block, pos, end, numFrames, name, true)) return fail(nullptr, nullptr);
    pos += R_GetInt32(block + pos, MD3S_OFS_END);
  }
  // Everything drawing and the tag queries read is checked again, after the edits.
  if (!HeaderFits(block, end)) return fail("%s: %s has corrupted header\n", "R_LoadMD3");
  // Surface edits may have overwritten a terminator or the tag offset itself, so the tags are
  // ended again, using the header that was just rechecked.
  TerminateTags(block);
  // Ending the tags also writes to the block and could reach the header, so it is tested once
  // more. The counts and offset must equal those used by the editing walk, or the next walk would
  // cover different surfaces.
  if (!HeaderFits(block, end) || R_GetInt32(block, MD3H_FRAMES) != numFrames ||
      R_GetInt32(block, MD3H_SURFACES) != numSurfaces || R_GetInt32(block, MD3H_OFS_SURFACES) != ofsSurfaces) {
    return fail("%s: %s has corrupted header\n", "R_LoadMD3");
  }
  pos = ofsSurfaces;
  for (int32_t i = 0; i < numSurfaces; i++) {
    if (!LoadSurface(block, pos, end, numFrames, name, false)) return fail(nullptr, nullptr);
    pos += R_GetInt32(block + pos, MD3S_OFS_END);
  }
  mod->md3[lod] = block;
  ri.FS_FreeFile(buffer);
  return LEVEL_LOADED;
}

}  // namespace

// Returns the model's index, or 0 when no level loads. The entries of mod->md3 must be null on
// entry, because the search for the highest level and the filling of gaps both take a non-null
// entry as loaded.
int32_t R_RegisterMD3(const char *name, model_t *mod) {
  char base[64], ext[64];
  Y_strncpyz(base, name, sizeof(base));
  // The name is split at its first dot so that the level number can go before the extension:
  // models/head.md3 gives models/head_2.md3, models/head_1.md3 and models/head.md3, tried in that
  // order.
  char *dot = strchr(base, '.');
  if (dot) {
    *dot = '\0';
    Y_strncpyz(ext, dot + 1, sizeof(ext));
  } else {
    Y_strncpyz(ext, "md3", sizeof(ext));
  }
  int loaded = 0;
  for (int lod = MD3_MAX_LODS - 1; lod >= 0; lod--) {
    char fileName[84];
    if (lod) {
      Com_sprintf(fileName, sizeof(fileName), "%s_%d.%s", base, lod, ext);
    } else {
      Com_sprintf(fileName, sizeof(fileName), "%s.%s", base, ext);
    }
    const levelResult_t r = LoadLevel(mod, lod, fileName, name);
    if (r == LEVEL_MISSING) continue;
    // A broken file ends the search but keeps the coarser levels already loaded. If level 2 loads
    // and level 1 is broken, level 0 is not tried and both use level 2's data.
    if (r == LEVEL_FAILED) break;
    loaded++;
  }
  if (!loaded) {
    ri.Print(PRINT_DEVELOPER, "^3%s: couldn't load %s\n", "R_RegisterMD3", name);
    // LoadLevel sets the type to MOD_MESH before its later checks, so a refused file must have
    // that undone here.
    mod->type = MOD_BAD;
    for (int lod = 0; lod < MD3_MAX_LODS; lod++) mod->md3[lod] = nullptr;
    mod->numLods = 0;
    return 0;
  }
  mod->type = MOD_MESH;
  // A level without data of its own (broken, or missing below a loaded one) draws the
  // next coarser level, so every level the choice can pick has data.
  int highest = MD3_MAX_LODS - 1;
  while (!mod->md3[highest]) highest--;
  // Going downwards lets one level fill several gaps: with only level 2 loaded, level 1 takes its
  // pointer and level 0 then takes level 1's. Such levels share one block.
  for (int lod = highest - 1; lod >= 0; lod--) {
    if (!mod->md3[lod]) mod->md3[lod] = mod->md3[lod + 1];
  }
  mod->numLods = highest + 1;
  return mod->index;
}

// The entity's own shader wins, then its skin, then the surface's shader list.
shader_t *R_MD3SurfaceShader(const sceneEntity_t *ent, const byte *surface) {
  const char *surfaceName = (const char *)surface + MD3S_NAME;
  if (ent->e.shader) return R_GetShaderByHandle(ent->e.shader);
  if (ent->e.skin > 0 && ent->e.skin < R_NumSkins()) {
    const skin_t *skin = R_GetSkinByHandle(ent->e.skin);
    // With a valid skin, a surface it does not name gets the default shader; the surface's own
    // list is not consulted.
    shader_t *shader = tr.defaultShader;
    for (int32_t i = 0; i < skin->numSurfaces; i++) {
      if (!strcmp(skin->surfaces[i].name, surfaceName)) {
        shader = skin->surfaces[i].shader;
        break;
      }
    }
    if (shader == tr.defaultShader) {
      ri.Print(PRINT_DEVELOPER, "WARNING: no shader for surface %s in skin %s\n", surfaceName, skin->name);
    } else if (shader->defaultShader) {
      ri.Print(PRINT_DEVELOPER, "WARNING: shader %s in skin %s not found\n", shader->name, skin->name);
    }
    return shader;
  }
  const int32_t numShaders = R_GetInt32(surface, MD3S_SHADERS);
  if (numShaders <= 0) return tr.defaultShader;
  // A negative skin number still picks an entry: the remainder is taken non-negative.
  int32_t entry = ent->e.skinIndex % numShaders;
  // With 3 shaders, a skinIndex of -4 leaves a remainder of -1, which becomes entry 2.
  if (entry < 0) entry += numShaders;
  const byte *shaders = surface + R_GetInt32(surface, MD3S_OFS_SHADERS);
  return R_GetShaderByHandle(R_GetInt32(shaders, (int64_t)entry * MD3_SHADER_SIZE + 64));
}

namespace {

// Only opaque surfaces cast shadows.
constexpr float OPAQUE_SORT = 3.0f;

// A frame record of an MD3 level (56 bytes: bounds, local origin, radius, name).
const byte *MD3Frame(const void *md3, int32_t frame) {
  // The frame number is not checked here; callers must bring it into this level's range first.
  return (const byte *)md3 + R_GetInt32(md3, MD3H_OFS_FRAMES) + (int64_t)frame * MD3_FRAME_SIZE;
}

void ReadVec3(const byte *p, vec3_t out) {
  for (int k = 0; k < 3; k++) out[k] = R_GetFloat(p, 4 * k);
}

// The sphere verdict of one or two frames: equal verdicts stand, different ones clip.
int32_t CullFrames(const byte *cur, const byte *old) {
  vec3_t origin;
  // The origin follows two 12-byte bounds vectors, at byte 24, and the radius follows the origin,
  // at byte 36.
  ReadVec3(cur + 24, origin);
  const int32_t a = R_CullLocalSphere(origin, R_GetFloat(cur, 36));
  if (cur == old) return a;
  ReadVec3(old + 24, origin);
  const int32_t b = R_CullLocalSphere(origin, R_GetFloat(old, 36));
  return a == b ? a : CULL_CLIP;
}

}  // namespace

// Returns true when the model can be skipped. mins and maxs receive the union of both frames'
// bounds, since the drawn shape lies between them; the caller reuses them to pick lights.
bool R_CullModelFrames(const sceneEntity_t *ent, const byte *cur, const byte *old, vec3_t mins, vec3_t maxs) {
  vec3_t a, b;
  ReadVec3(cur, mins);
  ReadVec3(cur + 12, maxs);
  ReadVec3(old, a);
  ReadVec3(old + 12, b);
  for (int k = 0; k < 3; k++) {
    if (a[k] < mins[k]) mins[k] = a[k];
    if (b[k] > maxs[k]) maxs[k] = b[k];
  }
  // The stored radius knows nothing of the entity's scale, so scaled entities go straight to the
  // box test. An undecided sphere also falls through to it.
  if (!ent->e.scaledAxes) {
    const int32_t v = CullFrames(cur, old);
    if (v == CULL_OUT) {
      tr.pc.c_sphere_cull_md3_out++;
      return true;
    }
    if (v == CULL_IN) {
      tr.pc.c_sphere_cull_md3_in++;
      return false;
    }
    tr.pc.c_sphere_cull_md3_clip++;
  }
  return R_CullModelBox(mins, maxs);
}

bool R_CullModelBox(const vec3_t mins, const vec3_t maxs) {
  switch (R_CullLocalBounds(mins, maxs)) {
    case CULL_IN: tr.pc.c_box_cull_md3_in++; return false;
    case CULL_CLIP: tr.pc.c_box_cull_md3_clip++; return false;
    default: tr.pc.c_box_cull_md3_out++; return true;
  }
}

// True for a model that only mirrors and portals should show, while the main view is being drawn.
bool R_PersonalModel(const sceneEntity_t *ent) {
  return (ent->e.renderFlags & RF_MIRROR_ONLY) && tr.viewParms.portalKind == VIEW_MAIN;
}

// A personal model's own surfaces are not queued, so its lighting is needed only when shadows are:
// R_QueueModelSurface can still queue a projection shadow for it.
void R_LightModelEntity(sceneEntity_t *ent, bool personal) {
  if (!personal || cg_shadows->integer > 1) R_ComputeEntityLighting(&tr.refdef, ent);
}

void R_QueueModelSurface(void *surface, const shader_t *shader, const sceneEntity_t *ent, bool personal,
                         int32_t fog) {
  const bool opaque = shader->sort == OPAQUE_SORT;
  if (cg_shadows->integer == 2 && tr.shadowShader && !personal && fog == 0 &&
      !(ent->e.renderFlags & (RF_NO_STENCIL_SHADOW | RF_DEPTH_HACK)) && opaque) {
    R_QueueDrawSurface(surface, tr.shadowShader, 0, 0);
  }
  // Unlike the stencil case above, personal is not tested, so a model hidden from the main view
  // can still cast this shadow.
  if (cg_shadows->integer == 3 && tr.projectionShadowShader && fog == 0 &&
      (ent->e.renderFlags & RF_PROJECTION_SHADOW) && opaque) {
    R_QueueDrawSurface(surface, tr.projectionShadowShader, 0, 0);
  }
  if (!personal) {
    R_QueueDrawSurface(surface, shader, fog, 0);
    if (shader->hasScreenMap) tr.screenMapNeeded = qtrue;
  }
}

int32_t R_SelectMD3Lod(const sceneEntity_t *ent, const model_t *model, float radius) {
  const int32_t count = model->numLods;
  int32_t lod = 0;
  if (count >= 2) {
    const float *fwd = tr.viewParms.orientation.axis[0];
    // This is the distance along the view direction, not the straight-line distance. At zero or
    // less, projected stays 0 and the finest level is kept.
    const float depth = DotProduct(ent->e.origin, fwd) - DotProduct(tr.viewParms.orientation.origin, fwd);
    float projected = 0.0f;
    if (depth > 0.0f) {
      const float *m = tr.viewParms.projectionMatrix;
      const float r = fabsf(radius);
      // Projects a point radius units up at this depth: clip y divided by clip w. In a plain
      // symmetric perspective this comes to r * m[5] / depth, so radius 32 at depth 320 with m[5]
      // of 1 gives 0.1.
      projected = (r * m[5] - depth * m[9] + m[13]) / (r * m[7] - depth * m[11] + m[15]);
      if (projected > 1.0f) projected = 1.0f;
    }
    if (projected != 0.0f) {
      float scale = r_lodscale->value;
      if (scale > 20.0f) scale = 20.0f;
      // A larger size on screen picks a lower, finer level. With 3 levels, projected 0.1 and scale
      // 5 give 3 * (1 - 0.5) = 1.5, so level 1; from 0.2 upwards it is level 0.
      lod = (int32_t)((float)count * (1.0f - projected * scale));
      if (lod < 0) lod = 0;
      if (lod >= count) lod = count - 1;
    }
  }
  // The bias applies even when no size was measured, so the result is clamped again afterwards.
  lod += r_lodbias->integer;
  if (lod >= count) lod = count - 1;
  if (lod < 0) lod = 0;
  return lod;
}

void R_AddMD3Surfaces(sceneEntity_t *ent) {
  const model_t *model = R_ModelForHandle(ent->e.model);
  // Registration fills level 0 whenever any level loads, so a null here means there is nothing to
  // draw.
  if (!model->md3[0] || model->numLods < 1) return;
  const bool personal = R_PersonalModel(ent);
  // Frames are checked against the level drawn: levels may differ in their counts.
  R_FixEntityFrames(ent, R_GetInt32(model->md3[0], MD3H_FRAMES), "R_AddMD3Surfaces", model->name);
  // The size is measured on level 0 whichever level ends up drawn, so the choice does not depend
  // on its own result.
  const byte *base = MD3Frame(model->md3[0], ent->e.frame);
  vec3_t lo, hi;
  ReadVec3(base, lo);
  ReadVec3(base + 12, hi);
  const int32_t lod = R_SelectMD3Lod(ent, model, RadiusFromBounds(lo, hi));
  const void *md3 = model->md3[lod];
  R_FixEntityFrames(ent, R_GetInt32(md3, MD3H_FRAMES), "R_AddMD3Surfaces", model->name);
  vec3_t mins, maxs;
  if (R_CullModelFrames(ent, MD3Frame(md3, ent->e.frame), MD3Frame(md3, ent->e.prevFrame), mins, maxs)) return;

  R_LightModelEntity(ent, personal);
  // The lights reaching the model, kept in the light list's order.
  sceneLight_t *kept[MAX_DLIGHTS];
  int32_t numKept = 0;
  if (r_dlightMode->integer >= 2 && !personal) {
    // The frame bounds are in model space, so the lights must be moved there before they are
    // tested against them. trv.ori must already hold this entity's orientation.
    R_DlightsToLocalSpace(tr.viewParms.numLights, tr.viewParms.lights, &trv.ori);
    for (int32_t l = 0; l < tr.viewParms.numLights && numKept < MAX_DLIGHTS; l++) {
      if (!R_DlightMissesBounds(&tr.viewParms.lights[l], mins, maxs)) kept[numKept++] = &tr.viewParms.lights[l];
    }
  }
  const int32_t fog = R_FogNumForMD3(md3, ent);

  const int32_t numSurfaces = R_GetInt32(md3, MD3H_SURFACES);
  byte *surf = (byte *)md3 + R_GetInt32(md3, MD3H_OFS_SURFACES);
  // Surfaces differ in length, so each one's own end offset leads to the next.
  for (int32_t i = 0; i < numSurfaces; i++, surf += R_GetInt32(surf, MD3S_OFS_END)) {
    const shader_t *shader = R_MD3SurfaceShader(ent, surf);
    R_QueueModelSurface(surf, shader, ent, personal, fog);
    if (numKept && shader->dlightStage >= 0) {
      for (int32_t l = 0; l < numKept; l++) {
        // R_LinkLitSurface takes no light argument, so the light is set in trv before each call
        // and cleared after the loop.
        trv.currentLight = kept[l];
        R_LinkLitSurface(surf, shader, fog);
      }
      trv.currentLight = nullptr;
    }
  }
}
