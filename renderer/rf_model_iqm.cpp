// IQM models: vertex arrays, meshes, a joint hierarchy and quantised poses. The loader
// checks the whole file before it allocates, then builds one hunk block the skinning
// and the tag query read.
#include <cmath>
#include <cstring>

#include "renderer/rf_model.h"
#include "renderer/rf_view.h"

namespace {

// Turns an IQM file into one block of flat arrays and later poses, skins and queries it. R_LoadIQM
// works in two phases: every refusal comes before the allocation, and the second phase repeats the
// same walks over the file relying on those checks. Vertexes with equal blend indexes and weights
// share an influence, so drawing blends one matrix per influence rather than per vertex.
// R_IQMComputePoseMatrices produces matrices that move bind-pose points to the current pose;
// tessellation applies them to vertexes and the tag query to a joint's bind matrix. Both write the
// same static work arrays, whose contents last only until the next call.
struct iqmArray_t {
  int32_t format;  // -1 when the file has none of this type
  int64_t offset;
};

// Zero marks a format this loader cannot size. The loader refuses the file for it, even when the
// array is of a type it would otherwise skip.
int32_t ElementSize(int32_t format) {
  switch (format) {
    case IQM_BYTE:
    case IQM_UBYTE:
      return 1;
    case IQM_INT:
    case IQM_UINT:
    case IQM_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// The four blend indexes of vertex v, as bytes (checked below the joint count at load).
void BlendIndexes(const byte *file, const iqmArray_t &a, int32_t v, byte out[4]) {
  for (int k = 0; k < 4; k++) {
    // Byte indexes take 4 bytes a vertex and integer ones 16: component 2 of vertex 3 is at 14 in
    // the first form and at 56 in the second. The narrowing cast loses nothing, since indexes are
    // below the joint count of at most 128.
    out[k] = a.format == IQM_UBYTE ? file[a.offset + 4 * (int64_t)v + k]
                                   : (byte)R_GetInt32(file, a.offset + 16 * (int64_t)v + 4 * k);
  }
}

// Whether two vertexes share indexes and weights, and so one influence.
bool SameBlend(const byte *file, const iqmArray_t &idx, const iqmArray_t &wt, int32_t a, int32_t b) {
  byte ia[4], ib[4];
  BlendIndexes(file, idx, a, ia);
  BlendIndexes(file, idx, b, ib);
  if (memcmp(ia, ib, 4)) return false;
  // Byte weights are compared as raw memory. Float weights go by value, so 0 and -0 match, while a
  // NaN matches nothing and its vertex gets an influence of its own.
  if (wt.format == IQM_UBYTE) return !memcmp(file + wt.offset + 4 * (int64_t)a, file + wt.offset + 4 * (int64_t)b, 4);
  for (int k = 0; k < 4; k++) {
    if (R_GetFloat(file, wt.offset + 16 * (int64_t)a + 4 * k) != R_GetFloat(file, wt.offset + 16 * (int64_t)b + 4 * k)) {
      return false;
    }
  }
  return true;
}

// Counts the animated channels of a pose: three of translation, four of rotation, three of scale.
// Higher bits are ignored, as they are when the frames are unpacked, so the size check and the
// reader agree. A mask of 0x207 gives 4.
int PopCount10(int32_t mask) {
  int n = 0;
  for (int j = 0; j < 10; j++) n += (mask >> j) & 1;
  return n;
}

// The work sets of one draw or tag query.
float iqmPoseMats[IQM_MAX_JOINTS][12];
// Indexed from the first influence of the surface being drawn, not of the model. A surface has no
// more influences than vertexes, because each one is opened by a vertex.
float iqmInfluenceMats[SHADER_MAX_VERTEXES][12];
float iqmInfluenceNormals[SHADER_MAX_VERTEXES][9];

// Frames past the end wrap: frame 12 of 10 is frame 2. A model without frames yields 0, which also
// avoids a division by zero.
int32_t UsableFrame(int32_t frame, int32_t numFrames) {
  if (numFrames <= 0 || frame < 0) return 0;  // negative frames are frame 0
  return frame % numFrames;
}

// Without both poses and frames there is nothing to animate, and callers use the bind pose as it
// is stored.
bool HasPoses(const iqmModelData_t *d) { return d->numPoses > 0 && d->numFrames > 0; }

// Inverts a rotation with uniform scale by transposing it and dividing by the squared length. With
// scale 2 and a translation of 4 along x, the first row becomes 0.5, 0, 0 and -2, which takes 6
// back to 1.
void Mat34Invert(const float *m, float *out) {
  for (int r = 0; r < 3; r++) {
    float row[3] = {m[r], m[4 + r], m[8 + r]};  // the transposed 3x3 part
    const float len2 = row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
    // A column of zero length gives a zero row instead of a division by zero.
    const float inv = len2 != 0.0f ? 1.0f / len2 : 0.0f;
    for (int k = 0; k < 3; k++) out[4 * r + k] = row[k] * inv;
    out[4 * r + 3] = -(out[4 * r] * m[3] + out[4 * r + 1] * m[7] + out[4 * r + 2] * m[11]);
  }
}

}  // namespace

// Multiplies two 3x4 row matrices with an implied last row of 0 0 0 1; the result applies b first
// and then a.
void R_Mat34Concat(const float *a, const float *b, float *out) {
  float r[12];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 4; j++) {
      r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j];
    }
    // Only the fourth column receives a's translation, because b's implied last row has its 1
    // there.
    r[4 * i + 3] += a[4 * i + 3];
  }
  // The result is built in a local array, so out may be the same memory as a or b. The pose code
  // depends on that when it multiplies into its own temporary.
  memcpy(out, r, sizeof(r));
}

// Builds translation * scale * rotation from a unit quaternion in x, y, z, w order. Each row is
// multiplied by its own scale factor, so scaling happens after the rotation. Every rotation term
// is a product of two components, so q and -q give the same matrix.
void R_JointTransformToMatrix(const float *q, const float *s, const float *t, float *out) {
  const float xx = 2 * q[0] * q[0], yy = 2 * q[1] * q[1], zz = 2 * q[2] * q[2];
  const float xy = 2 * q[0] * q[1], xz = 2 * q[0] * q[2], yz = 2 * q[1] * q[2];
  const float wx = 2 * q[3] * q[0], wy = 2 * q[3] * q[1], wz = 2 * q[3] * q[2];
  out[0] = s[0] * (1 - (yy + zz));
  out[1] = s[0] * (xy - wz);
  out[2] = s[0] * (xz + wy);
  out[3] = t[0];
  out[4] = s[1] * (xy + wz);
  out[5] = s[1] * (1 - (xx + zz));
  out[6] = s[1] * (yz - wx);
  out[7] = t[1];
  out[8] = s[2] * (xz - wy);
  out[9] = s[2] * (yz + wx);
  out[10] = s[2] * (1 - (xx + yy));
  out[11] = t[2];
}

void R_QuatNormalizeOrIdentity(const float *in, float *out) {
  // The length is taken before anything is written, so in and out may be the same array, as the
  // loader uses it.
  const float len = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2] + in[3] * in[3]);
  if (len == 0.0f) {
    out[0] = out[1] = out[2] = 0.0f;
    // A w of -1 is the same rotation as +1, so this is the identity.
    out[3] = -1.0f;
    return;
  }
  for (int k = 0; k < 4; k++) out[k] = in[k] / len;
}

// Returns false without having touched mod; once the type is set below, nothing can fail any more.
// Counts and offsets are widened to 64 bits before they are multiplied or added, so large values
// in the file cannot wrap past a range check.
bool R_LoadIQM(model_t *mod, const void *buffer, int32_t size, const char *name) {
  const byte *file = (const byte *)buffer;
  // The size test comes first, so the magic and all header fields can be read without further
  // checks. A negative size from a failed read is refused here too.
  if (size < IQM_HEADER_SIZE || memcmp(file, IQM_MAGIC, 16)) return false;
  const int32_t version = R_GetInt32(file, IQMH_VERSION);
  if (version != IQM_VERSION) {
    ri.Print(PRINT_WARNING, "R_LoadIQM: %s is a unsupported IQM version (%d), only version %d is supported.\n",
             name, version, IQM_VERSION);
    return false;
  }
  const int64_t fileSize = R_GetInt32(file, IQMH_FILESIZE);
  // The size stated in the header, not the buffer's, bounds every later range check. A file may
  // therefore have extra bytes after its stated end, but never fewer.
  if (fileSize > size || fileSize > IQM_MAX_FILE_SIZE) return false;
  const auto inFile = [&](int64_t ofs, int64_t bytes) { return R_InRange(ofs, bytes, fileSize); };
  const int32_t numJoints = R_GetInt32(file, IQMH_JOINTS);
  if (numJoints > IQM_MAX_JOINTS) {
    ri.Print(PRINT_WARNING, "R_LoadIQM: %s has more than %d joints (%d).\n", name, IQM_MAX_JOINTS, numJoints);
    return false;
  }
  const int32_t numMeshes = R_GetInt32(file, IQMH_MESHES);
  const int32_t numVertexes = R_GetInt32(file, IQMH_VERTEXES);
  const int32_t numTriangles = R_GetInt32(file, IQMH_TRIANGLES);
  const int32_t numPoses = R_GetInt32(file, IQMH_POSES);
  const int32_t numFrames = R_GetInt32(file, IQMH_FRAMES);
  const int64_t textSize = R_GetInt32(file, IQMH_TEXT_SIZE);
  const int64_t ofsText = R_GetInt32(file, IQMH_OFS_TEXT);
  if (numJoints < 0 || numMeshes < 0 || numPoses < 0 || numFrames < 0 || textSize < 0 ||
      (textSize && !inFile(ofsText, textSize))) {
    return false;
  }
  // A text offset names a zero-terminated text inside the block.
  const auto text = [&](int64_t ofs) -> const char * {
    if (ofs < 0 || ofs >= textSize) return nullptr;
    // Requiring a zero inside the text block lets later code use strlen and string copies on the
    // result without running past the block.
    if (!memchr(file + ofsText + ofs, 0, (size_t)(textSize - ofs))) return nullptr;
    return (const char *)file + ofsText + ofs;
  };

  iqmArray_t arrays[7];
  // A format of -1 is what the later "format < 0" tests read as an absent array.
  for (iqmArray_t &a : arrays) a = {-1, 0};
  int64_t numInfluences = 0;
  const int64_t ofsMeshes = R_GetInt32(file, IQMH_OFS_MESHES);
  const int64_t ofsTriangles = R_GetInt32(file, IQMH_OFS_TRIANGLES);
  if (numMeshes) {
    const int32_t numArrays = R_GetInt32(file, IQMH_VERTEXARRAYS);
    const int64_t ofsArrays = R_GetInt32(file, IQMH_OFS_VERTEXARRAYS);
    // Vertex arrays and triangles are checked only when there are meshes; a file holding just
    // joints and poses may leave them out.
    if (numArrays < 1 || ofsArrays < 1 || numVertexes < 0 || !inFile(ofsArrays, (int64_t)numArrays * IQM_VERTEXARRAY_SIZE)) {
      return false;
    }
    for (int32_t i = 0; i < numArrays; i++) {
      const byte *va = file + ofsArrays + (int64_t)i * IQM_VERTEXARRAY_SIZE;
      const int32_t type = R_GetInt32(va, 0), format = R_GetInt32(va, 8), comps = R_GetInt32(va, 12);
      const int64_t offset = R_GetInt32(va, 16);
      const int32_t elem = ElementSize(format);
      if (comps < 1 || comps > 4 || !elem) return false;
      // The extent is checked for every array, including types that are skipped on the next line.
      if (offset < 1 || !inFile(offset, (int64_t)numVertexes * comps * elem)) return false;
      if (type < 0 || type > IQM_COLOR) continue;
      bool ok = false;
      switch (type) {
        case IQM_POSITION:
        case IQM_NORMAL:
          ok = format == IQM_FLOAT && comps == 3;
          break;
        case IQM_TEXCOORD:
          ok = format == IQM_FLOAT && comps == 2;
          break;
        case IQM_TANGENT:
          ok = format == IQM_FLOAT && comps == 4;
          break;
        case IQM_BLENDINDEXES:
          ok = (format == IQM_UBYTE || format == IQM_INT) && comps == 4;
          break;
        case IQM_BLENDWEIGHTS:
          ok = (format == IQM_UBYTE || format == IQM_FLOAT) && comps == 4;
          break;
        case IQM_COLOR:
          ok = format == IQM_UBYTE && comps == 4;
          break;
      }
      if (!ok) return false;
      // When a type occurs twice, the later array replaces the earlier one.
      arrays[type] = {format, offset};
    }
    if (arrays[IQM_POSITION].format < 0 || arrays[IQM_NORMAL].format < 0 || arrays[IQM_TEXCOORD].format < 0) {
      ri.Print(PRINT_WARNING, "R_LoadIQM: %s is missing IQM_POSITION, IQM_NORMAL, and/or IQM_TEXCOORD array.\n", name);
      return false;
    }
    if (numJoints) {
      if (arrays[IQM_BLENDINDEXES].format < 0 || arrays[IQM_BLENDWEIGHTS].format < 0) {
        ri.Print(PRINT_WARNING, "R_LoadIQM: %s is missing IQM_BLENDINDEXES and/or IQM_BLENDWEIGHTS array.\n", name);
        return false;
      }
      // Every blend index must name a joint.
      const iqmArray_t &idx = arrays[IQM_BLENDINDEXES];
      for (int64_t k = 0; k < (int64_t)numVertexes * 4; k++) {
        // All four indexes are checked, even those whose weight is zero. Skinning uses them to
        // index the pose matrices with no test of its own.
        const int64_t j = idx.format == IQM_UBYTE ? file[idx.offset + k] : R_GetInt32(file, idx.offset + 4 * k);
        if (j < 0 || j >= numJoints) return false;
      }
    } else {
      // Without joints the blend arrays have no meaning, and dropping them keeps the weight format
      // and block size below from counting them.
      arrays[IQM_BLENDINDEXES].format = arrays[IQM_BLENDWEIGHTS].format = -1;
    }
    // Tangents are checked for form but not kept, as the loaded model has no place for them.
    arrays[IQM_TANGENT].format = -1;
    if (numTriangles < 1 || ofsTriangles < 1 || !inFile(ofsTriangles, (int64_t)numTriangles * IQM_TRIANGLE_SIZE)) {
      return false;
    }
    int32_t badIndex;
    if (!R_TriangleIndexesIn(file, ofsTriangles, numTriangles, 0, numVertexes, &badIndex)) return false;
    if (!inFile(ofsMeshes, (int64_t)numMeshes * IQM_MESH_SIZE)) return false;
    for (int32_t m = 0; m < numMeshes; m++) {
      const byte *mesh = file + ofsMeshes + (int64_t)m * IQM_MESH_SIZE;
      const char *meshText = text(R_GetInt32(mesh, 0));
      char meshName[64];
      // The name is needed for the batch message before its offset has been judged, so a bad one
      // is shown as empty here and refused a few lines down.
      Y_strncpyz(meshName, meshText ? meshText : "", sizeof(meshName));
      const int32_t firstVertex = R_GetInt32(mesh, 8), meshVerts = R_GetInt32(mesh, 12);
      const int32_t firstTriangle = R_GetInt32(mesh, 16), meshTriangles = R_GetInt32(mesh, 20);
      if (!R_SurfaceFitsBatch("R_LoadIQM", name, meshName, meshVerts, meshTriangles)) return false;
      // The first vertex and triangle must exist even for an empty mesh, so a mesh that starts
      // exactly at the end of the arrays is refused. Both the name and the material must be
      // readable texts, because the second phase uses them unchecked.
      if (firstVertex < 0 || meshVerts < 0 || firstVertex >= numVertexes ||
          (int64_t)firstVertex + meshVerts > numVertexes || firstTriangle < 0 || meshTriangles < 0 ||
          firstTriangle >= numTriangles || (int64_t)firstTriangle + meshTriangles > numTriangles ||
          !text(R_GetInt32(mesh, 0)) || !text(R_GetInt32(mesh, 4))) {
        return false;
      }
      // A mesh's triangles are drawn against its own vertexes.
      if (!R_TriangleIndexesIn(file, ofsTriangles + (int64_t)firstTriangle * IQM_TRIANGLE_SIZE, meshTriangles,
                               firstVertex, meshVerts, &badIndex)) {
        return false;
      }
      // Counts the distinct blends within each mesh by comparing every vertex with those before
      // it; blends A, B, A count as 2. The count sizes the influence arrays, so the filling pass
      // below must use the same comparison over the same ranges.
      if (numJoints) {
        for (int32_t j = 0; j < meshVerts; j++) {
          bool fresh = true;
          for (int32_t e = 0; e < j && fresh; e++) {
            if (SameBlend(file, arrays[IQM_BLENDINDEXES], arrays[IQM_BLENDWEIGHTS], firstVertex + j, firstVertex + e)) {
              fresh = false;
            }
          }
          if (fresh) numInfluences++;
        }
      }
    }
  }
  // From here on there are either no poses or exactly one per joint, which is why pose numbers can
  // index the joint parents and bind matrices.
  if (numPoses && numPoses != numJoints) {
    ri.Print(PRINT_WARNING, "R_LoadIQM: %s has %d poses and %d joints, must have the same number or 0 poses\n",
             name, numPoses, numJoints);
    return false;
  }
  const int64_t ofsJoints = R_GetInt32(file, IQMH_OFS_JOINTS);
  int64_t namesSize = 0;
  if (numJoints) {
    if (!inFile(ofsJoints, (int64_t)numJoints * IQM_JOINT_SIZE)) return false;
    for (int32_t j = 0; j < numJoints; j++) {
      const byte *joint = file + ofsJoints + (int64_t)j * IQM_JOINT_SIZE;
      const int32_t parent = R_GetInt32(joint, 4);
      // Parents come first, so their matrices exist when a child's are built.
      const char *jointName = text(R_GetInt32(joint, 0));
      // A root has parent -1. Any other parent must have a smaller number than its child, which
      // also rules out cycles.
      if (parent < -1 || parent >= j || !jointName) return false;
      namesSize += (int64_t)strlen(jointName) + 1;
    }
  }
  const int64_t ofsPoses = R_GetInt32(file, IQMH_OFS_POSES);
  int64_t frameValues = 0;
  if (numPoses) {
    if (!inFile(ofsPoses, (int64_t)numPoses * IQM_POSE_SIZE)) return false;
    // Sums the 16-bit values one frame stores, as only channels with their mask bit set appear in
    // the frame data. Two frames of 3 values need 2 * 3 * 2 = 12 bytes.
    for (int32_t p = 0; p < numPoses; p++) frameValues += PopCount10(R_GetInt32(file, ofsPoses + (int64_t)p * IQM_POSE_SIZE + 4));
  }
  const int64_t ofsFrameData = R_GetInt32(file, IQMH_OFS_FRAMES);
  if (numPoses && numFrames && !inFile(ofsFrameData, (int64_t)numFrames * frameValues * 2)) return false;
  const int64_t ofsBounds = R_GetInt32(file, IQMH_OFS_BOUNDS);
  // An offset of 0 means the file has no bounds; otherwise there must be one record for each
  // frame.
  if (ofsBounds && (numFrames < 1 || !inFile(ofsBounds, (int64_t)numFrames * IQM_BOUNDS_SIZE))) return false;

  // The block: the record, then every array at a four-byte boundary.
  const bool hasColors = arrays[IQM_COLOR].format >= 0;
  const bool floatWeights = arrays[IQM_BLENDWEIGHTS].format == IQM_FLOAT;
  // A model with meshes but neither frames nor stored bounds gets one box computed from its
  // vertexes. A model with frames but no bounds keeps a null pointer, and the entity pass then
  // does not cull it by box.
  const bool staticBounds = !ofsBounds && numMeshes && !numFrames;
  const int64_t numBounds = ofsBounds ? numFrames : staticBounds ? 1 : 0;
  const int64_t verts = numMeshes ? numVertexes : 0;
  const int64_t tris = numMeshes ? numTriangles : 0;
  // This sum must match the take calls below item by item, since take does not check for the end
  // of the block. A new array has to be added in both places.
  int64_t bytes = sizeof(iqmModelData_t) + (int64_t)numMeshes * sizeof(iqmDrawSurface_t);
  bytes += tris * 12 + verts * (12 + 12 + 8) + (hasColors ? verts * 4 : 0);
  if (numJoints) bytes += verts * 4 + numInfluences * (4 + (floatWeights ? 16 : 4));
  bytes += (int64_t)numJoints * (4 + 48 + 48) + (int64_t)numFrames * numPoses * 40 + numBounds * 24;
  // Names are the one item whose length may not be a multiple of four: 10 bytes are counted as 12,
  // just as take rounds them.
  bytes += (namesSize + 3) & ~3;
  // Poses need no file data when no channel is animated: a frame count the memory
  // cannot hold is refused rather than asked of the hunk.
  if (bytes > IQM_MAX_BLOCK_SIZE) return false;
  mod->type = MOD_IQM;
  // One allocation holds the whole model, and the limit just tested makes the narrowing to 32 bits
  // exact.
  byte *block = (byte *)ri.Hunk_Alloc((int32_t)bytes, 1);
  mod->dataSize += (int32_t)bytes;
  iqmModelData_t *d = (iqmModelData_t *)block;
  byte *cursor = block + sizeof(iqmModelData_t);
  // Hands out the next n bytes and moves on by n rounded up to four, so the following array stays
  // aligned.
  const auto take = [&](int64_t n) {
    byte *p = cursor;
    cursor += (n + 3) & ~3;
    return p;
  };
  d->numVertexes = (int32_t)verts;
  d->numTriangles = (int32_t)tris;
  d->numFrames = numFrames;
  d->numSurfaces = numMeshes;
  d->numJoints = numJoints;
  d->numPoses = numPoses;
  // Surfaces hold pointers, so they come straight after the record, before the arrays that need
  // only four-byte alignment.
  d->surfaces = (iqmDrawSurface_t *)take((int64_t)numMeshes * sizeof(iqmDrawSurface_t));
  d->triangles = (int32_t *)take(tris * 12);
  d->positions = (float *)take(verts * 12);
  d->normals = (float *)take(verts * 12);
  d->texcoords = (float *)take(verts * 8);
  d->colors = hasColors ? take(verts * 4) : nullptr;
  d->blendWeightsType = floatWeights ? IQM_FLOAT : IQM_UBYTE;
  if (numJoints) {
    d->influences = (int32_t *)take(verts * 4);
    d->influenceBlendIndexes = take(numInfluences * 4);
    d->influenceBlendWeights.b = take(numInfluences * (floatWeights ? 16 : 4));
  }
  d->jointParents = (int32_t *)take((int64_t)numJoints * 4);
  d->bindJoints = (float *)take((int64_t)numJoints * 48);
  d->invBindJoints = (float *)take((int64_t)numJoints * 48);
  d->poses = (float *)take((int64_t)numFrames * numPoses * 40);
  d->bounds = numBounds ? (float *)take(numBounds * 24) : nullptr;
  d->jointNames = (char *)take(namesSize);

  for (int32_t m = 0; m < numMeshes; m++) {
    const byte *mesh = file + ofsMeshes + (int64_t)m * IQM_MESH_SIZE;
    iqmDrawSurface_t *s = &d->surfaces[m];
    s->surfaceType = SF_IQM;
    Y_strncpyz(s->name, text(R_GetInt32(mesh, 0)), sizeof(s->name));
    // Skin lookup compares names exactly and skins store theirs in lower case.
    Y_strlwr(s->name);
    shader_t *sh = R_FindShaderOrDefault(text(R_GetInt32(mesh, 4)), -1, qtrue);
    // A shader flagged as a default is replaced by the shared default shader, so the surface does
    // not keep a separate stand-by under the missing name.
    s->shader = sh->defaultShader ? tr.defaultShader : sh;
    s->data = d;
    s->firstVertex = R_GetInt32(mesh, 8);
    s->numVertexes = R_GetInt32(mesh, 12);
    s->firstTriangle = R_GetInt32(mesh, 16);
    s->numTriangles = R_GetInt32(mesh, 20);
  }
  if (numMeshes) {
    memcpy(d->triangles, file + ofsTriangles, (size_t)(tris * 12));
    memcpy(d->positions, file + arrays[IQM_POSITION].offset, (size_t)(verts * 12));
    memcpy(d->normals, file + arrays[IQM_NORMAL].offset, (size_t)(verts * 12));
    memcpy(d->texcoords, file + arrays[IQM_TEXCOORD].offset, (size_t)(verts * 8));
    if (hasColors) memcpy(d->colors, file + arrays[IQM_COLOR].offset, (size_t)(verts * 4));
  }
  if (numJoints && numMeshes) {
    const iqmArray_t &idx = arrays[IQM_BLENDINDEXES], &wt = arrays[IQM_BLENDWEIGHTS];
    int32_t total = 0;
    for (int32_t m = 0; m < numMeshes; m++) {
      iqmDrawSurface_t *s = &d->surfaces[m];
      // Influences are numbered across the whole model, and each mesh owns one unbroken run. If
      // the first mesh used 5, a second with blends A, B, A stores 5, 6, 5 and has a first
      // influence of 5 and a count of 2.
      s->firstInfluence = total;
      s->numInfluences = 0;
      for (int32_t j = 0; j < s->numVertexes; j++) {
        const int32_t v = s->firstVertex + j;
        int32_t found = -1;
        for (int32_t e = 0; e < j && found < 0; e++) {
          // Takes over the number already given to an earlier vertex of the same mesh; a blend
          // shared between two meshes is stored once for each.
          if (SameBlend(file, idx, wt, v, s->firstVertex + e)) found = d->influences[s->firstVertex + e];
        }
        if (found < 0) {
          found = total++;
          s->numInfluences++;
          BlendIndexes(file, idx, v, d->influenceBlendIndexes + 4 * found);
          if (floatWeights) {
            memcpy(d->influenceBlendWeights.f + 4 * found, file + wt.offset + 16 * (int64_t)v, 16);
          } else {
            memcpy(d->influenceBlendWeights.b + 4 * found, file + wt.offset + 4 * (int64_t)v, 4);
          }
        }
        d->influences[v] = found;
      }
    }
    d->numInfluences = total;
  }
  // Joint names are packed end to end with their zeros, in joint order, and the tag query finds a
  // joint by walking them.
  char *names = d->jointNames;
  for (int32_t j = 0; j < numJoints; j++) {
    const byte *joint = file + ofsJoints + (int64_t)j * IQM_JOINT_SIZE;
    const char *jointName = text(R_GetInt32(joint, 0));
    const size_t len = strlen(jointName) + 1;
    memcpy(names, jointName, len);
    names += len;
    const int32_t parent = R_GetInt32(joint, 4);
    d->jointParents[j] = parent;
    float t[3], q[4], s[3], m[12], inv[12];
    // A joint record holds translation at byte 8, rotation at 20 and scale at 36, after its name
    // offset and parent.
    memcpy(t, joint + 8, 12);
    memcpy(q, joint + 20, 16);
    memcpy(s, joint + 36, 12);
    R_QuatNormalizeOrIdentity(q, q);
    R_JointTransformToMatrix(q, s, t, m);
    Mat34Invert(m, inv);
    float *bind = d->bindJoints + 12 * j, *invBind = d->invBindJoints + 12 * j;
    if (parent >= 0) {
      // The file gives each joint relative to its parent. The bind matrix is parent * local, so
      // its inverse is local inverse * parent inverse, in the opposite order. The parent's
      // matrices are already finished because parents come first.
      R_Mat34Concat(d->bindJoints + 12 * parent, m, bind);
      R_Mat34Concat(inv, d->invBindJoints + 12 * parent, invBind);
    } else {
      memcpy(bind, m, 48);
      memcpy(invBind, inv, 48);
    }
  }
  if (numPoses) {
    // One cursor runs through all frames, poses and channels in that order. It moves only for
    // animated channels, so skipping or reordering a read would shift everything after it.
    int64_t value = ofsFrameData;
    float *out = d->poses;
    for (int32_t f = 0; f < numFrames; f++) {
      for (int32_t p = 0; p < numPoses; p++, out += 10) {
        const byte *pose = file + ofsPoses + (int64_t)p * IQM_POSE_SIZE;
        const int32_t mask = R_GetInt32(pose, 4);
        float ch[10];
        for (int k = 0; k < 10; k++) {
          // Each channel has a base value at byte 8 and a step at byte 48. A base of 10, a step of
          // 0.5 and a stored 6 give 13; a channel outside the mask keeps its base in every frame.
          ch[k] = R_GetFloat(pose, 8 + 4 * k);
          if (mask & (1 << k)) {
            uint16_t v;
            memcpy(&v, file + value, 2);
            value += 2;
            ch[k] += v * R_GetFloat(pose, 48 + 4 * k);
          }
        }
        memcpy(out, ch, 12);
        // Unpacked rotations are only nearly of unit length, and both the matrix builder and the
        // blend between frames expect unit quaternions.
        R_QuatNormalizeOrIdentity(ch + 3, out + 3);
        memcpy(out + 7, ch + 7, 12);
      }
    }
  }
  if (ofsBounds) {
    // Only the six floats of the box are kept; the last 8 bytes of each 32-byte record are left
    // out.
    for (int32_t f = 0; f < numFrames; f++) memcpy(d->bounds + 6 * f, file + ofsBounds + (int64_t)f * IQM_BOUNDS_SIZE, 24);
  } else if (staticBounds) {
    // The box starts out empty and grows by each vertex, so the result encloses the bind pose
    // exactly.
    ClearBounds(d->bounds, d->bounds + 3);
    for (int64_t v = 0; v < verts; v++) AddPointToBounds(d->positions + 3 * v, d->bounds, d->bounds + 3);
  }
  mod->modelData = d;
  return true;
}

int32_t R_RegisterIQM(const char *name, model_t *mod) {
  void *buffer = nullptr;
  const int32_t size = ri.FS_ReadFile(name, &buffer);
  // A file that cannot be read gives 0 without a message, because the registry tries this format
  // as a fallback for names that may not have one.
  if (!buffer) return 0;
  const bool ok = R_LoadIQM(mod, buffer, size, name);
  // The buffer can go before the result is looked at, since the arrays and names the model keeps
  // were copied into its own block.
  ri.FS_FreeFile(buffer);
  if (!ok) {
    ri.Print(PRINT_WARNING, "%s: couldn't load %s\n", "R_RegisterIQM", name);
    // The record is put back to its failed state, so the registry can pass the same one to the
    // next loader.
    mod->type = MOD_BAD;
    mod->modelData = nullptr;
    return 0;
  }
  return mod->index;
}

// The weight t belongs to frameB: 0 gives frameA and 1 gives frameB. Both frames must already be
// in range, and out needs 12 floats for each pose. Parents are written before their children,
// which read them back from out.
void R_IQMComputePoseMatrices(const iqmModelData_t *data, int32_t frameA, int32_t frameB, float t, float *out) {
  const float *a = data->poses + (int64_t)frameA * data->numPoses * 10;
  const float *b = data->poses + (int64_t)frameB * data->numPoses * 10;
  for (int32_t i = 0; i < data->numPoses; i++, a += 10, b += 10) {
    float tr3[3], q[4], sc[3];
    // Equal frames are copied as they are, which saves the blend and its trigonometry.
    if (frameA == frameB) {
      memcpy(tr3, a, 12);
      memcpy(q, a + 3, 16);
      memcpy(sc, a + 7, 12);
    } else {
      for (int k = 0; k < 3; k++) {
        tr3[k] = b[k] * t + a[k] * (1 - t);
        sc[k] = b[7 + k] * t + a[7 + k] * (1 - t);
      }
      float qa[4] = {a[3], a[4], a[5], a[6]};
      float c = qa[0] * b[3] + qa[1] * b[4] + qa[2] * b[5] + qa[3] * b[6];
      // A quaternion and its negative are the same rotation. Flipping one when the dot product is
      // negative makes the blend take the shorter way round.
      if (c < 0) {
        for (float &x : qa) x = -x;
        c = -c;
      }
      // For nearly equal rotations the sine would approach zero as a divisor, so a linear blend
      // takes over; at such small angles the two hardly differ.
      if (c < 0.999999f) {
        const float theta = std::acos(c), st = std::sin(theta);
        const float wb = std::sin(t * theta) / st, wa = std::sin((1 - t) * theta) / st;
        for (int k = 0; k < 4; k++) q[k] = b[3 + k] * wb + qa[k] * wa;
      } else {
        for (int k = 0; k < 4; k++) q[k] = b[3 + k] * t + qa[k] * (1 - t);
      }
    }
    float m[12];
    R_JointTransformToMatrix(q, sc, tr3, m);
    const int32_t p = data->jointParents[i];
    float *o = out + 12 * i;
    if (p >= 0) {
      float tmp[12];
      // The product is parent result * parent bind * local * own inverse bind. The parent's result
      // and bind matrix together give its current place, local adds this joint, and the inverse
      // bind takes off the rest position. In the bind pose everything cancels to the identity.
      R_Mat34Concat(data->bindJoints + 12 * p, m, tmp);
      R_Mat34Concat(tmp, data->invBindJoints + 12 * i, tmp);
      R_Mat34Concat(out + 12 * p, tmp, o);
    } else {
      R_Mat34Concat(m, data->invBindJoints + 12 * i, o);
    }
  }
}

void RB_TessIQMSurface(void *surface) {
  const iqmDrawSurface_t *s = (const iqmDrawSurface_t *)surface;
  const iqmModelData_t *d = s->data;
  // An empty surface leaves before any shared batch state is touched.
  if (s->numVertexes <= 0 || s->numTriangles <= 0) return;
  R_VBOEndBatch();
  // Outside an entity the world entity supplies the frame numbers.
  const sceneEntity_t *ent = backEnd.currentEntity ? backEnd.currentEntity : &backEnd.worldEntity;
  const int32_t frame = UsableFrame(ent->e.frame, d->numFrames);
  const int32_t oldFrame = UsableFrame(ent->e.prevFrame, d->numFrames);
  RB_CheckOverflow(s->numVertexes, s->numTriangles * 3);
  // Read only after the overflow check, so that any change made to the batch there is already
  // included.
  const int32_t base = tess.numVertexes;
  const bool skinned = HasPoses(d) && d->influences;
  if (skinned) {
    // The old frame is passed as frameB because backLerp is the share of the old frame. The whole
    // skeleton is posed again for every surface drawn, as the work array keeps nothing between
    // surfaces.
    R_IQMComputePoseMatrices(d, frame, oldFrame, ent->e.backLerp, &iqmPoseMats[0][0]);
    for (int32_t i = 0; i < s->numInfluences; i++) {
      const int32_t inf = s->firstInfluence + i;
      const byte *idx = d->influenceBlendIndexes + 4 * inf;
      float w[4];
      for (int k = 0; k < 4; k++) {
        // Byte weights map 255 to 1.0.
        w[k] = d->blendWeightsType == IQM_FLOAT ? d->influenceBlendWeights.f[4 * inf + k]
                                               : d->influenceBlendWeights.b[4 * inf + k] * (1.0f / 255.0f);
      }
      float *m = iqmInfluenceMats[i];
      // With no first weight the influence is not bound to any joint, and its vertexes stay where
      // the file put them.
      if (w[0] <= 0.0f) {
        static const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        memcpy(m, identity, 48);
      } else {
        for (int k = 0; k < 12; k++) m[k] = w[0] * iqmPoseMats[idx[0]][k];
        // Stops at the first weight that is not positive, so a used weight after a zero one is
        // ignored. The weights are taken as they are, without scaling their sum to 1.
        for (int j = 1; j < 4 && w[j] > 0.0f; j++) {
          for (int k = 0; k < 12; k++) m[k] += w[j] * iqmPoseMats[idx[j]][k];
        }
      }
      float *n = iqmInfluenceNormals[i];
      // The cofactors of the 3x3 part form its inverse transpose times the determinant. That keeps
      // normals perpendicular under uneven scale and needs no division, but their length is not
      // restored here.
      n[0] = m[5] * m[10] - m[6] * m[9];
      n[1] = m[6] * m[8] - m[4] * m[10];
      n[2] = m[4] * m[9] - m[5] * m[8];
      n[3] = m[2] * m[9] - m[1] * m[10];
      n[4] = m[0] * m[10] - m[2] * m[8];
      n[5] = m[1] * m[8] - m[0] * m[9];
      n[6] = m[1] * m[6] - m[2] * m[5];
      n[7] = m[2] * m[4] - m[0] * m[6];
      n[8] = m[0] * m[5] - m[1] * m[4];
    }
  }
  for (int32_t i = 0; i < s->numVertexes; i++) {
    const int32_t v = s->firstVertex + i;
    const float *p = d->positions + 3 * v, *nv = d->normals + 3 * v;
    float *xyz = tess.xyz[base + i], *nrm = tess.normal[base + i];
    if (skinned) {
      // The stored number counts through the whole model, while the work matrices start at this
      // surface's first influence.
      const int32_t inf = d->influences[v] - s->firstInfluence;
      const float *m = iqmInfluenceMats[inf], *c = iqmInfluenceNormals[inf];
      for (int r = 0; r < 3; r++) {
        xyz[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
        nrm[r] = c[3 * r] * nv[0] + c[3 * r + 1] * nv[1] + c[3 * r + 2] * nv[2];
      }
    } else {
      VectorCopy(p, xyz);
      VectorCopy(nv, nrm);
    }
    xyz[3] = 1.0f;
    tess.st[base + i][0] = d->texcoords[2 * v];
    tess.st[base + i][1] = d->texcoords[2 * v + 1];
    if (d->colors) {
      memcpy(tess.color[base + i], d->colors + 4 * v, 4);
    } else {
      // A model without colours writes zeros, so nothing from an earlier batch shows through.
      memset(tess.color[base + i], 0, 4);
    }
  }
  const int32_t *tri = d->triangles + 3 * s->firstTriangle;
  for (int32_t i = 0; i < s->numTriangles * 3; i++) {
    // Moves an index from the model's numbering to the batch's: with a first vertex of 100 and a
    // base of 40, index 103 becomes 43. The load check that a mesh uses only its own vertexes
    // keeps this difference in range.
    tess.indexes[tess.numIndexes + i] = (uint32_t)(tri[i] - s->firstVertex + base);
  }
  tess.numIndexes += s->numTriangles * 3;
  tess.numVertexes += s->numVertexes;
}

int32_t R_FogNumForIQM(const iqmModelData_t *data, const sceneEntity_t *ent) {
  // Used when the model has no bounds: 16 units a side around the entity's origin, which gives a
  // radius of about 13.9.
  static const float defaultBox[6] = {-8, -8, -8, 8, 8, 8};
  const float *box = defaultBox;
  // Without frames the single static box is entry 0; otherwise the entity's frame picks the entry.
  if (data->bounds) box = data->bounds + 6 * (data->numFrames > 0 ? UsableFrame(ent->e.frame, data->numFrames) : 0);
  vec3_t half, centre;
  for (int k = 0; k < 3; k++) {
    half[k] = (box[3 + k] - box[k]) * 0.5f;
    centre[k] = box[k] + half[k] + ent->e.origin[k];
  }
  // The sphere passes through the corners of the box, so its radius is the length of the half
  // diagonal. The entity's axes are not applied to the centre.
  return R_FogNumForSphere(centre, VectorLength(half));
}

int32_t R_IQMInterpolateTag(tagOrientation_t *out, const iqmModelData_t *data, int32_t startFrame,
                            int32_t endFrame, float fraction, const char *name) {
  // Set before the search, so an unknown joint name returns 0 with an identity tag.
  memset(out, 0, sizeof(*out));
  out->axis[0][0] = out->axis[1][1] = out->axis[2][2] = 1.0f;
  const char *jointName = data->jointNames;
  int32_t joint = -1;
  for (int32_t j = 0; j < data->numJoints; j++) {
    // Tags in this format are joints; the comparison is case-sensitive and the first joint with
    // the name wins.
    if (!strcmp(jointName, name)) {
      joint = j;
      break;
    }
    jointName += strlen(jointName) + 1;
  }
  if (joint < 0) return 0;
  float m[12];
  if (HasPoses(data)) {
    // The caller's fraction is the share of the end frame, matching frameB's weight. Frames wrap
    // here, unlike the clamped MD3 and MDR tags.
    R_IQMComputePoseMatrices(data, UsableFrame(startFrame, data->numFrames), UsableFrame(endFrame, data->numFrames),
                             fraction, &iqmPoseMats[0][0]);
    // A pose matrix has the inverse bind matrix built in, so multiplying by the joint's bind
    // matrix cancels it and leaves the joint's current place in the model.
    R_Mat34Concat(iqmPoseMats[joint], data->bindJoints + 12 * joint, m);
  } else {
    memcpy(m, data->bindJoints + 12 * joint, 48);
  }
  for (int k = 0; k < 3; k++) {
    // The axes are the matrix columns, hence the swapped indexes, and they keep any scale the
    // joint has.
    for (int r = 0; r < 3; r++) out->axis[k][r] = m[4 * r + k];
    out->origin[k] = m[4 * k + 3];
  }
  return 1;
}

void R_AddIQMSurfaces(sceneEntity_t *ent) {
  const model_t *model = R_ModelForHandle(ent->e.model);
  iqmModelData_t *data = (iqmModelData_t *)model->modelData;
  if (!data) return;
  const bool personal = R_PersonalModel(ent);
  // Must come before the bounds are read, because the frame numbers index them directly. With no
  // frames in the model it sets both to 0.
  R_FixEntityFrames(ent, data->numFrames, "R_AddIQMSurfaces", model->name);
  if (data->bounds) {
    // A model without frames has its one static box at entry 0.
    const float *a = data->bounds + 6 * ent->e.frame, *b = data->bounds + 6 * ent->e.prevFrame;
    vec3_t mins, maxs;
    for (int k = 0; k < 3; k++) {
      // The box encloses both frames of the blend, since the drawn pose lies between them.
      mins[k] = a[k] < b[k] ? a[k] : b[k];
      maxs[k] = a[3 + k] > b[3 + k] ? a[3 + k] : b[3 + k];
    }
    if (R_CullModelBox(mins, maxs)) return;
  } else {
    // With no box to test, the model counts as crossing the view's edge and is drawn.
    tr.pc.c_box_cull_md3_clip++;
  }

  R_LightModelEntity(ent, personal);
  // One fog number is found for the entity and shared by all of its surfaces.
  const int32_t fog = R_FogNumForIQM(data, ent);
  for (int32_t i = 0; i < data->numSurfaces; i++) {
    iqmDrawSurface_t *surf = &data->surfaces[i];
    R_QueueModelSurface(surf, R_SkinnedSurfaceShader(ent, surf->name, surf->shader), ent, personal, fog);
  }
}
