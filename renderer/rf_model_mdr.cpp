// MDR models: vertexes stored once as weighted offsets from bones, one 3x4 matrix a
// bone per frame. The loader rebuilds the file into one compact hunk block (frames
// expanded, then levels with their surfaces, then tags), checking every source record
// against the file and every destination record against the block.
#include <cstring>

#include "renderer/rf_model.h"
#include "renderer/rf_view.h"

namespace {

// The source and destination cursors of the rebuild; every read and write goes through
// the range checks here.
struct mdrLoad_t {
  // The whole source file in memory. Offsets tested by InFile count from here.
  const byte *file;
  int64_t fileSize;
  byte *block;
  // Bytes in the block. It starts as the end offset the file declares and grows when packed frames
  // are expanded; the same number is later asked of the hunk, so InBlock tests against the real
  // allocation.
  int64_t size;
  const char *name;
};

bool InFile(const mdrLoad_t &l, int64_t ofs, int64_t bytes) { return R_InRange(ofs, bytes, l.fileSize); }
bool InBlock(const mdrLoad_t &l, int64_t ofs, int64_t bytes) { return R_InRange(ofs, bytes, l.size); }

// Returns false so that a caller can report and fail in one statement, return Broken(l).
bool Broken(const mdrLoad_t &l) {
  ri.Print(PRINT_WARNING, "R_LoadMDR: %s has broken structure.\n", l.name);
  return false;
}

// Copies one surface from src to dst; *dstEnd receives its size in the block.
bool LoadSurface(const mdrLoad_t &l, int64_t src, int64_t dst, int32_t numBones, int64_t *dstEnd) {
  // The fixed part must lie inside both buffers before a field of it is read or written.
  if (!InFile(l, src, MDR_SURFACE_SIZE) || !InBlock(l, dst, MDR_SURFACE_SIZE)) return Broken(l);
  const byte *s = l.file + src;
  byte *d = l.block + dst;
  R_PutInt32(d, MDRS_IDENT, SF_MDR);
  // 63 bytes are copied and the 64th is set to zero, so a name that fills its whole field in the
  // file still ends as a string.
  memcpy(d + MDRS_NAME, s + MDRS_NAME, 63);
  d[MDRS_NAME + 63] = '\0';
  memcpy(d + MDRS_SHADER, s + MDRS_SHADER, 63);
  d[MDRS_SHADER + 63] = '\0';
  // Stored as a negative distance: a surface at block offset 1000 holds -1000, and
  // RB_TessMDRSurface adds that to the surface pointer to get back to the header.
  R_PutInt32(d, MDRS_OFS_HEADER, (int32_t)-dst);
  const int32_t numVerts = R_GetInt32(s, MDRS_VERTS);
  const int32_t numTriangles = R_GetInt32(s, MDRS_TRIANGLES);
  R_PutInt32(d, MDRS_VERTS, numVerts);
  R_PutInt32(d, MDRS_TRIANGLES, numTriangles);
  char *surfName = (char *)d + MDRS_NAME;
  if (!R_SurfaceFitsBatch("R_LoadMDR", l.name, surfName, numVerts, numTriangles)) return false;
  // Both counts size later copies, so a negative one must stop here.
  if (numVerts < 0 || numTriangles < 0) return Broken(l);
  Y_strlwr(surfName);
  shader_t *sh = R_FindShaderOrDefault((const char *)d + MDRS_SHADER, -1, qtrue);
  // 0 stands for no shader of its own: R_AddMDRSurfaces then passes a null shader to the skin
  // lookup.
  R_PutInt32(d, MDRS_SHADER_INDEX, sh->defaultShader ? 0 : sh->index);
  // The list of bone references is not carried over. Drawing blends all the bones of a frame and
  // has no use for it.
  R_PutInt32(d, MDRS_BONE_REFS, 0);
  R_PutInt32(d, MDRS_OFS_BONE_REFS, 0);

  // The file's offsets count from the start of the surface. Vertexes vary in length with their
  // weights, so both sides are walked by cursor and not indexed.
  int64_t sv = src + R_GetInt32(s, MDRS_OFS_VERTS);
  int64_t dv = MDR_SURFACE_SIZE;
  R_PutInt32(d, MDRS_OFS_VERTS, (int32_t)dv);
  for (int32_t i = 0; i < numVerts; i++) {
    if (!InFile(l, sv, MDR_VERTEX_SIZE)) return Broken(l);
    // The weight count sits inside the fixed part of the vertex, which the test above has just
    // covered; the full length is known only after this read.
    const int32_t numWeights = R_GetInt32(l.file, sv + 20);
    // Worked out in 64 bits, so a huge count gives a large length that fails the range tests and
    // does not wrap to a small one.
    const int64_t bytes = MDR_VERTEX_SIZE + (int64_t)MDR_WEIGHT_SIZE * numWeights;
    if (numWeights < 0 || !InFile(l, sv, bytes) || !InBlock(l, dst + dv, bytes)) return Broken(l);
    for (int32_t w = 0; w < numWeights; w++) {
      const int32_t bone = R_GetInt32(l.file, sv + MDR_VERTEX_SIZE + (int64_t)MDR_WEIGHT_SIZE * w);
      // RB_TessMDRSurface uses this number as an index into mdrBones without a test of its own, so
      // it has to be settled here.
      if (bone < 0 || bone >= numBones) return Broken(l);
    }
    memcpy(d + dv, l.file + sv, (size_t)bytes);
    sv += bytes;
    dv += bytes;
  }
  const int64_t st = src + R_GetInt32(s, MDRS_OFS_TRIANGLES);
  const int64_t triBytes = (int64_t)numTriangles * 12;
  if (!InFile(l, st, triBytes) || !InBlock(l, dst + dv, triBytes)) return Broken(l);
  int32_t index;
  // Vertex numbers are held to this surface's own vertexes, because drawing just adds the batch's
  // base to them.
  if (!R_TriangleIndexesIn(l.file, st, numTriangles, 0, numVerts, &index)) return Broken(l);
  memcpy(d + dv, l.file + st, (size_t)triBytes);
  R_PutInt32(d, MDRS_OFS_TRIANGLES, (int32_t)dv);
  dv += triBytes;
  // The size in the block, which may differ from the file's if the file had gaps or bone
  // references. R_AddMDRSurfaces steps from surface to surface by it.
  R_PutInt32(d, MDRS_OFS_END, (int32_t)dv);
  *dstEnd = dv;
  return true;
}

bool LoadMDR(model_t *mod, const byte *file, int32_t fileSize, const char *name) {
  // Read before the header size is tested; R_RegisterMDR has already turned away files shorter
  // than four bytes.
  if (R_GetInt32(file, MDRH_IDENT) != MDR_IDENT) return false;
  if (fileSize < MDR_HEADER_SIZE) {
    ri.Print(PRINT_WARNING, "%s: Header of %s is broken. Wrong filesize declared!\n", "R_LoadMDR", name);
    return false;
  }
  const int32_t version = R_GetInt32(file, MDRH_VERSION);
  if (version != MDR_VERSION) {
    ri.Print(PRINT_WARNING, "%s: %s has wrong version (%i should be %i)\n", "R_LoadMDR", name, version,
             MDR_VERSION);
    return false;
  }
  const int32_t end = R_GetInt32(file, MDRH_OFS_END);
  // The declared end becomes the size of the block, so it may not pass the real file nor be too
  // small for a header.
  if (end > fileSize || end < MDR_HEADER_SIZE) {
    ri.Print(PRINT_WARNING, "%s: Header of %s is broken. Wrong filesize declared!\n", "R_LoadMDR", name);
    return false;
  }
  mod->type = MOD_MDR;
  const int32_t numFrames = R_GetInt32(file, MDRH_FRAMES);
  const int32_t numBones = R_GetInt32(file, MDRH_BONES);
  const int32_t ofsFrames = R_GetInt32(file, MDRH_OFS_FRAMES);
  const int32_t numLods = R_GetInt32(file, MDRH_LODS);
  const int32_t numTags = R_GetInt32(file, MDRH_TAGS);
  mdrLoad_t l{file, fileSize, nullptr, end, name};
  // mdrBones has room for MDR_MAX_BONES matrices, and drawing copies a whole frame into it with no
  // further test.
  if (numBones > MDR_MAX_BONES) {
    ri.Print(PRINT_WARNING, "R_LoadMDR: %s has more than %d bones (%d).\n", name, MDR_MAX_BONES, numBones);
    return false;
  }
  if (numBones < 0) return Broken(l);
  // Expanded frames need room for their names and whole bones.
  if (ofsFrames < 0 && numFrames > 0) l.size += (int64_t)numFrames * 16 + (int64_t)numFrames * numBones * 24;
  // By now the size counts packed frames as expanded: 16 more bytes a frame for the name and 24
  // more a bone (48 instead of 24). With 10 frames of 20 bones that adds 160 + 4800 bytes. The
  // upper limit keeps the casts to int32_t below from changing the value.
  if (numLods < 0 || MDR_HEADER_SIZE + (int64_t)numFrames * R_MDRFrameSize(numBones) > l.size ||
      l.size > 0x7fffffff) {
    return Broken(l);
  }
  mod->dataSize += (int32_t)l.size;
  l.block = (byte *)ri.Hunk_Alloc((int32_t)l.size, 1);
  byte *h = l.block;
  memcpy(h, file, 8);
  memcpy(h + MDRH_NAME, file + MDRH_NAME, 63);
  R_PutInt32(h, MDRH_FRAMES, numFrames);
  R_PutInt32(h, MDRH_BONES, numBones);
  R_PutInt32(h, MDRH_LODS, numLods);
  R_PutInt32(h, MDRH_TAGS, numTags);
  mod->numLods = numLods;
  // A negative count passes the size test above, since its product is negative, and is stopped
  // here together with zero.
  if (numFrames < 1) {
    ri.Print(PRINT_WARNING, "R_LoadMDR: %s has no frames\n", name);
    return false;
  }
  // Frames.
  const int64_t frameSize = R_MDRFrameSize(numBones);
  // Frames are laid directly after the header at a positive offset, whatever form they had in the
  // file, so the drawing code knows one layout.
  R_PutInt32(h, MDRH_OFS_FRAMES, MDR_HEADER_SIZE);
  if (ofsFrames < 0) {
    // A negative frame offset marks packed frames, and its magnitude is their position: -500 means
    // they begin at byte 500.
    const int64_t srcSize = MDR_CFRAME_HEADER + 24 * (int64_t)numBones;
    const int64_t src = -(int64_t)ofsFrames;
    if (!InFile(l, src, numFrames * srcSize)) return Broken(l);
    for (int32_t f = 0; f < numFrames; f++) {
      const byte *s = file + src + f * srcSize;
      byte *d = h + MDR_HEADER_SIZE + f * frameSize;
      // The first 40 bytes are alike in both forms. A packed frame has no name, so the 16 name
      // bytes are cleared.
      memcpy(d, s, 40);
      memset(d + 40, 0, 16);
      for (int32_t b = 0; b < numBones; b++) {
        // Twelve 16-bit values, 24 bytes, become twelve floats, 48 bytes.
        uint16_t c[12];
        memcpy(c, s + MDR_CFRAME_HEADER + 24 * b, 24);
        float m[12];
        R_UnpackMDRBone(m, c);
        memcpy(d + MDR_FRAME_HEADER + 48 * b, m, 48);
      }
    }
  } else {
    if (!InFile(l, ofsFrames, numFrames * frameSize)) return Broken(l);
    for (int32_t f = 0; f < numFrames; f++) {
      const byte *s = file + ofsFrames + f * frameSize;
      byte *d = h + MDR_HEADER_SIZE + f * frameSize;
      memcpy(d, s, 40);
      // 15 characters and a terminator: the name occupies bytes 40 to 55 of the frame.
      memcpy(d + 40, s + 40, 15);
      d[55] = '\0';
      memcpy(d + MDR_FRAME_HEADER, s + MDR_FRAME_HEADER, (size_t)(48 * numBones));
    }
  }
  // Block offset of the next free byte. Levels and then tags advance it, and where it stops
  // becomes the end offset in the header.
  int64_t cursor = MDR_HEADER_SIZE + numFrames * frameSize;
  // Levels with their surfaces.
  R_PutInt32(h, MDRH_OFS_LODS, (int32_t)cursor);
  int64_t srcLod = R_GetInt32(file, MDRH_OFS_LODS);
  for (int32_t lod = 0; lod < numLods; lod++) {
    if (!InFile(l, srcLod, MDR_LOD_SIZE) || !InBlock(l, cursor, MDR_LOD_SIZE)) return Broken(l);
    const int32_t numSurfaces = R_GetInt32(file, srcLod);
    if (numSurfaces < 0) return Broken(l);
    byte *dl = h + cursor;
    R_PutInt32(dl, 0, numSurfaces);
    // Surfaces follow the level record at once, whatever gap the file had.
    R_PutInt32(dl, 4, MDR_LOD_SIZE);
    int64_t dst = MDR_LOD_SIZE;
    int64_t srcSurf = srcLod + R_GetInt32(file, srcLod + 4);
    for (int32_t i = 0; i < numSurfaces; i++) {
      int64_t used = 0;
      if (!LoadSurface(l, srcSurf, cursor + dst, numBones, &used)) return false;
      dst += used;
      // The source advances by the file's own size field, the block by what was really written.
      // The new position is tested at the start of the next LoadSurface; a step of zero would read
      // the same surface again until the count or the block runs out.
      srcSurf += R_GetInt32(file, srcSurf + MDRS_OFS_END);
    }
    // Size of the whole level in the block, used to step to the next one.
    R_PutInt32(dl, 8, (int32_t)dst);
    cursor += dst;
    srcLod += R_GetInt32(file, srcLod + 8);
  }
  // Tags.
  const int64_t srcTags = R_GetInt32(file, MDRH_OFS_TAGS);
  const int64_t tagBytes = (int64_t)numTags * MDR_TAG_SIZE;
  // With no tags the file's tag offset is not looked at, so it may hold anything.
  if (numTags < 0 || (numTags && !InFile(l, srcTags, tagBytes)) || !InBlock(l, cursor, tagBytes)) {
    return Broken(l);
  }
  for (int32_t t = 0; t < numTags; t++) {
    const byte *s = file + srcTags + (int64_t)t * MDR_TAG_SIZE;
    byte *d = h + cursor + (int64_t)t * MDR_TAG_SIZE;
    const int32_t bone = R_GetInt32(s, 0);
    if (bone < 0 || bone >= numBones) return Broken(l);
    R_PutInt32(d, 0, bone);
    // 31 characters after the four bytes of the bone number, then the terminator at 4 + 31 = 35.
    memcpy(d + 4, s + 4, 31);
    d[35] = '\0';
  }
  R_PutInt32(h, MDRH_OFS_TAGS, (int32_t)cursor);
  cursor += tagBytes;
  R_PutInt32(h, MDRH_OFS_END, (int32_t)cursor);
  // Set as the last step, so modelData is given a block only after all its records have passed.
  mod->modelData = h;
  return true;
}

// The work set of one surface draw: the blended bone matrices.
float mdrBones[MDR_MAX_BONES][12];

}  // namespace

// Expands a packed bone into a 3x4 matrix stored row by row. The values are unsigned with a bias
// of 32768. Translations, in the fourth column, are in steps of 1/64: 32832 gives 64 / 64 = 1.0.
// Rotation cells are scaled so that 65534 gives about 1 and 32768 gives 0.
void R_UnpackMDRBone(float out[12], const uint16_t c[12]) {
  uint32_t bits = 0x38000200u;  // 1/32766 as the file's writers round it
  float s;
  memcpy(&s, &bits, 4);
  out[3] = ((int32_t)c[0] - 32768) / 64.0f;
  out[7] = ((int32_t)c[1] - 32768) / 64.0f;
  out[11] = ((int32_t)c[2] - 32768) / 64.0f;
  // The nine cells left once 3, 7 and 11, the translations, are taken out.
  static const int rot[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; i++) out[rot[i]] = ((int32_t)c[3 + i] - 32768) * s;
}

// Returns the model's index, or 0 on failure, in which case the model keeps its place in the table
// but is marked MOD_BAD.
int32_t R_RegisterMDR(const char *name, model_t *mod) {
  void *buffer = nullptr;
  const int32_t size = ri.FS_ReadFile(name, &buffer);
  if (!buffer) {
    mod->type = MOD_BAD;
    return 0;
  }
  if (size < 4) {
    ri.FS_FreeFile(buffer);
    mod->type = MOD_BAD;
    return 0;
  }
  const bool ok = LoadMDR(mod, (const byte *)buffer, size, name);
  // The file can go in either case, because LoadMDR copies what it keeps into the block.
  ri.FS_FreeFile(buffer);
  if (!ok) {
    ri.Print(PRINT_WARNING, "%s: couldn't load %s\n", "R_RegisterMDR", name);
    // LoadMDR may have set the type and the level count before it failed, so they are put back
    // here.
    mod->type = MOD_BAD;
    mod->modelData = nullptr;
    mod->numLods = 0;
    return 0;
  }
  return mod->index;
}

void RB_TessMDRSurface(void *surface) {
  const byte *surf = (const byte *)surface;
  const byte *header = surf + R_GetInt32(surf, MDRS_OFS_HEADER);
  R_VBOEndBatch();
  const sceneEntity_t *ent = backEnd.currentEntity ? backEnd.currentEntity : &backEnd.worldEntity;
  const int32_t numFrames = R_GetInt32(header, MDRH_FRAMES);
  const int32_t numBones = R_GetInt32(header, MDRH_BONES);
  // Frames are checked again here: whatever queued the surface, only loaded frames are read.
  const int32_t frame = R_CheckedFrame(ent->e.frame, numFrames);
  const int32_t oldFrame = R_CheckedFrame(ent->e.prevFrame, numFrames);
  // Equal frames leave back at 0, which skips the blend below.
  float back = 0.0f, front = 1.0f;
  if (frame != oldFrame) {
    back = ent->e.backLerp;
    front = 1.0f - back;
  }
  const int32_t numVerts = R_GetInt32(surf, MDRS_VERTS);
  const int32_t numTriangles = R_GetInt32(surf, MDRS_TRIANGLES);
  if (numVerts <= 0 || numTriangles <= 0) return;
  // Room is asked for before base is read, so base reflects whatever this call did to the batch.
  RB_CheckOverflow(numVerts, numTriangles * 3);
  const int32_t base = tess.numVertexes;
  const byte *tris = surf + R_GetInt32(surf, MDRS_OFS_TRIANGLES);
  for (int32_t i = 0; i < numTriangles * 3; i++) {
    // Indexes are local to the surface: with base 100, index 2 becomes 102.
    tess.indexes[tess.numIndexes + i] = (uint32_t)(R_GetInt32(tris, 4 * i) + base);
  }
  tess.numIndexes += numTriangles * 3;

  const int64_t frameSize = R_MDRFrameSize(numBones);
  const byte *frames = header + R_GetInt32(header, MDRH_OFS_FRAMES);
  const byte *cur = frames + frame * frameSize + MDR_FRAME_HEADER;
  const byte *old = frames + oldFrame * frameSize + MDR_FRAME_HEADER;
  memcpy(mdrBones, cur, (size_t)(48 * numBones));
  // A plain blend of matrix cells: with backLerp 0.25 a cell is 0.75 of the current frame plus
  // 0.25 of the old one.
  if (back != 0.0f) {
    for (int32_t b = 0; b < numBones; b++) {
      for (int k = 0; k < 12; k++) {
        mdrBones[b][k] = mdrBones[b][k] * front + R_GetFloat(old, 48 * b + 4 * k) * back;
      }
    }
  }
  const byte *v = surf + R_GetInt32(surf, MDRS_OFS_VERTS);
  for (int32_t i = 0; i < numVerts; i++) {
    float n[3], st[2];
    memcpy(n, v, 12);
    memcpy(st, v + 12, 8);
    const int32_t numWeights = R_GetInt32(v, 20);
    vec3_t pos = {0, 0, 0}, nrm = {0, 0, 0};
    const byte *w = v + MDR_VERTEX_SIZE;
    for (int32_t j = 0; j < numWeights; j++, w += MDR_WEIGHT_SIZE) {
      float wt[4];
      memcpy(wt, w + 4, 16);  // weight, then the offset
      const float *m = mdrBones[R_GetInt32(w, 0)];
      for (int r = 0; r < 3; r++) {
        // The offset goes through the whole matrix, translation included; the normal on the next
        // line through the rotation alone. Both are summed by weight over the bones.
        pos[r] += wt[0] * (m[4 * r] * wt[1] + m[4 * r + 1] * wt[2] + m[4 * r + 2] * wt[3] + m[4 * r + 3]);
        nrm[r] += wt[0] * (m[4 * r] * n[0] + m[4 * r + 1] * n[1] + m[4 * r + 2] * n[2]);
      }
    }
    float *xyz = tess.xyz[base + i];
    VectorCopy(pos, xyz);
    xyz[3] = 1.0f;
    VectorCopy(nrm, tess.normal[base + i]);
    tess.st[base + i][0] = st[0];
    tess.st[base + i][1] = st[1];
    // After the weight loop w stands just past this vertex's last weight, which is where the next
    // vertex begins.
    v = w;
  }
  tess.numVertexes += numVerts;
}

void R_AddMDRSurfaces(sceneEntity_t *ent) {
  const model_t *model = R_ModelForHandle(ent->e.model);
  const byte *mdr = (const byte *)model->modelData;
  if (!mdr) return;
  const bool personal = R_PersonalModel(ent);
  const int32_t numFrames = R_GetInt32(mdr, MDRH_FRAMES);
  // Has to come before the frame numbers are used to find cur and old.
  R_FixEntityFrames(ent, numFrames, "R_MDRAddAnimSurfaces", model->name);
  const int64_t frameSize = R_MDRFrameSize(R_GetInt32(mdr, MDRH_BONES));
  const byte *frames = mdr + R_GetInt32(mdr, MDRH_OFS_FRAMES);
  const byte *cur = frames + ent->e.frame * frameSize;
  const byte *old = frames + ent->e.prevFrame * frameSize;
  vec3_t mins, maxs;
  if (R_CullModelFrames(ent, cur, old, mins, maxs)) return;

  vec3_t lo, hi;
  // A frame opens with its bounds: minimum at byte 0, maximum at byte 12. Their radius feeds the
  // choice of level.
  for (int k = 0; k < 3; k++) {
    lo[k] = R_GetFloat(cur, 4 * k);
    hi[k] = R_GetFloat(cur, 12 + 4 * k);
  }
  const int32_t numLods = R_GetInt32(mdr, MDRH_LODS);
  if (numLods < 1) return;
  int32_t level = R_SelectMD3Lod(ent, model, RadiusFromBounds(lo, hi));
  // Held to the last level, or the walk below would step past the levels.
  if (level > numLods - 1) level = numLods - 1;
  const byte *lod = mdr + R_GetInt32(mdr, MDRH_OFS_LODS);
  for (int32_t l = 0; l < level; l++) lod += R_GetInt32(lod, 8);

  R_LightModelEntity(ent, personal);
  const int32_t fog = R_FogNumForFrame(cur, ent);
  byte *surf = (byte *)lod + R_GetInt32(lod, 4);
  const int32_t numSurfaces = R_GetInt32(lod, 0);
  // The step reads the size from the surface being left, after it has been queued.
  for (int32_t i = 0; i < numSurfaces; i++, surf += R_GetInt32(surf, MDRS_OFS_END)) {
    const int32_t index = R_GetInt32(surf, MDRS_SHADER_INDEX);
    shader_t *own = index > 0 ? R_GetShaderByHandle(index) : nullptr;
    R_QueueModelSurface(surf, R_SkinnedSurfaceShader(ent, (const char *)surf + MDRS_NAME, own), ent, personal, fog);
  }
}
