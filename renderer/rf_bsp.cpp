// The world loader: reads a version-46 map file into the world record, its planes,
// surfaces, nodes, leaves and brush models, calling the readers of lightmaps, fogs,
// patches, visibility, entity text and the light grid in their order. Maps come from
// servers, so every count and cross reference is checked before use and a bad one
// refuses the map with a drop error naming the lump and record.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_image.h"

// Turns the bytes of a map into linked records inside trw, where later stages refer to earlier
// ones by pointer instead of file index. RE_LoadWorldMap drives the work: it validates the lump
// directory, runs the loaders so that each finds the counts and arrays it checks against already
// filled in, and publishes the result through trw.current and tr.world at the very end. Failures
// found while the file is held go through R_WorldDrop, which releases what the load holds before
// raising the error. Once a world is published, R_PointInLeaf and RE_PointInPVS walk its tree to
// answer questions about positions.
worldGlobals_t trw;

namespace {

// What a failed load must give back: the file and the zone grids being built.
struct {
  // Non-null only while RE_LoadWorldMap holds the map file. R_WorldDrop tests it to decide whether
  // there is a buffer to release.
  void *fileBuffer;
  const char *step;
} load;

const char *WorldName(void) { return trw.world.name; }

// Only a component of exactly 1.0 makes a plane axial: normal (0, 1, 0) gives type 1, while (0,
// -1, 0) stays PLANE_NON_AXIAL. The sign bits are worked out separately, for axial and sloping
// planes alike.
void R_PlaneTypeAndSignbits(plane_t *plane) {
  plane->type = PLANE_NON_AXIAL;
  for (int i = 0; i < 3; i++) {
    if (plane->normal[i] == 1.0f) {
      plane->type = (byte)i;
      break;
    }
  }
  SetPlaneSignbits(plane);
}

// ---------------------------------------------------------------- shaders
void R_LoadShaders(const bspFile_t *file) {
  const int32_t count = R_LumpCount(file, LUMP_SHADERS, BSP_SHADER_SIZE, "R_LoadShaders");
  trw.world.numShaders = count;
  // Sized by the file's record size but indexed as bspShader_t, so the struct must keep exactly
  // the file's layout. R_ApplyMapShaderFix also takes its checksum over these records as raw
  // bytes.
  trw.world.shaders = (bspShader_t *)R_WorldAlloc((int64_t)count * BSP_SHADER_SIZE);
  const byte *in = file->base + file->lumpOffset[LUMP_SHADERS];
  for (int32_t i = 0; i < count; i++) {
    memcpy(trw.world.shaders[i].name, in + i * BSP_SHADER_SIZE, 64);
    // The file need not end a name within its 64 bytes, and later code treats the name as a C
    // string. This byte is also part of what the checksum in R_ApplyMapShaderFix covers.
    trw.world.shaders[i].name[63] = '\0';
    // R_ReadInt counts in 4-byte units, so the flags at 16 and 17 are bytes 64 and 68, directly
    // after the name.
    trw.world.shaders[i].surfaceFlags = R_ReadInt(in + i * BSP_SHADER_SIZE, 16);
    trw.world.shaders[i].contentFlags = R_ReadInt(in + i * BSP_SHADER_SIZE, 17);
  }
}

}  // namespace

// The per-level shader fix: a table of levels whose shipped shader lump names a
// texture that must be replaced. We ship no such data; entries are added by those who
// know a level and its checksum.
mapShaderFix_t r_mapShaderFixes[MAX_MAP_SHADER_FIXES];
// Number of leading entries of r_mapShaderFixes in use; R_ApplyMapShaderFix looks no further.
int32_t r_numMapShaderFixes;

// Must run after R_LoadShaders and before R_LoadSurfaces, because surfaces look their shaders up
// by the names held in these records. The first entry that passes all the tests is applied and
// ends the search.
void R_ApplyMapShaderFix(void) {
  world_t *w = &trw.world;
  for (int32_t i = 0; i < r_numMapShaderFixes; i++) {
    const mapShaderFix_t *fix = &r_mapShaderFixes[i];
    // The record count is tested before the checksum because the checksum reads
    // MAP_SHADER_FIX_COUNT records; a shorter array would be read past its end.
    if (Y_stricmp(w->shortName, fix->level) || w->numShaders != MAP_SHADER_FIX_COUNT) continue;
    if (crc32_buffer((const byte *)w->shaders, MAP_SHADER_FIX_COUNT * BSP_SHADER_SIZE) !=
        fix->checksum) {
      continue;
    }
    // Even with a matching checksum the record must still hold the expected old name, so a table
    // entry with a wrong "from" changes nothing.
    if (strcmp(w->shaders[MAP_SHADER_FIX_RECORD].name, fix->from)) continue;
    Y_strncpyz(w->shaders[MAP_SHADER_FIX_RECORD].name, fix->to,
               sizeof(w->shaders[MAP_SHADER_FIX_RECORD].name));
    return;
  }
}

// The common exit for a load refused while the file is held. Callers do not return or clean up
// after calling it, so they depend on ri.Error with ERR_DROP not coming back.
void R_WorldDrop(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // The message is built before anything is released, so arguments that point into the loader's
  // data are still readable here.
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  // Finds its work through the world's surface records, so w->numSurfaces has to be right at
  // whatever moment a load is refused.
  R_FreePendingGrids();
  if (load.fileBuffer) {
    void *buffer = load.fileBuffer;
    // Cleared before the free so that an error raised inside it cannot lead to a second free of
    // the same buffer.
    load.fileBuffer = nullptr;
    ri.FS_FreeFile(buffer);
  }
  // Both flags were raised by RE_LoadWorldMap and would otherwise stay set after the drop, since
  // the normal end of the load is not reached.
  trImages.worldMapLoading = qfalse;
  tr.mapLoading = qfalse;
  ri.Error(ERR_DROP, "%s", text);
}

// Returns how many whole records a lump holds and refuses one with a partial record: with 4-byte
// records, 12 bytes give 3 and 10 bytes are refused. An empty lump gives 0, and callers that need
// at least one record test for that themselves.
int32_t R_LumpCount(const bspFile_t *file, int32_t lump, int32_t size, const char *step) {
  if (file->lumpLength[lump] % size) {
    R_WorldDrop("%s(): funny lump size in %s", step, WorldName());
  }
  return file->lumpLength[lump] / size;
}

// Callers widen the count to 64 bits before multiplying, so the product arrives here intact and
// can be compared with the limit. Doing the multiplication in 32 bits would wrap before this test
// could see it.
void *R_WorldAlloc(int64_t bytes) {
  // counts come from the file; their products may not fit the hunk's size type
  if (bytes > 0x7FFFFFFF - 64) {
    R_WorldDrop("RE_LoadWorldMap: %s needs %lld bytes", WorldName(), (long long)bytes);
  }
  // An empty lump asks for one byte rather than none, so an array of zero records still goes
  // through an ordinary allocation.
  return ri.Hunk_Alloc((int32_t)(bytes > 0 ? bytes : 1), 1);
}

// ---------------------------------------------------------------- shaders of surfaces
shader_t *ShaderForShaderNum(int32_t shaderNum, int32_t lightmapIndex) {
  if (shaderNum < 0 || shaderNum >= trw.world.numShaders) {
    R_WorldDrop("ShaderForShaderNum: bad num %i", shaderNum);
  }
  if ((r_vertexLight->integer && rl.vertexLightingAllowed) || glConfig.hardwareClass == 4) {
    lightmapIndex = -3;
  }
  // Tested after vertex lighting so that fullbright wins when both are switched on.
  if (r_fullbright->integer) {
    lightmapIndex = -2;
  }
  shader_t *shader = R_FindShaderOrDefault(trw.world.shaders[shaderNum].name, lightmapIndex, qtrue);
  if (shader->defaultShader) {
    return tr.defaultShader;
  }
  return shader;
}

// Gives the lightmap number of a surface, turning one past the loaded lightmaps into -3. Negative
// numbers pass through unchanged, as they carry special meanings. The lightmap lump must have been
// loaded first, or numLightmaps would still be zero and each surface would come out vertex lit.
int32_t R_SurfaceLightmapNum(const byte *surfaceRecord) {
  const int32_t lightmapNum = R_ReadInt(surfaceRecord, 7);
  return lightmapNum >= trw.lightmaps.numLightmaps ? -3 : lightmapNum;  // -3: vertex lit
}

// Translates a lightmap number into the image that holds it and the texture offset of its tile
// there. With 16 tiles per atlas in 4 columns, lightmap 21 is tile 5 of image 1, at column 1 and
// row 1, so both offsets are 134 divided by the atlas size. Without merging, or for a negative
// number, the number is returned as it is and the offset is zero.
int32_t R_PlaceLightmap(int32_t lightmapNum, float offset[2]) {
  offset[0] = offset[1] = 0.0f;
  if (lightmapNum < 0 || !r_mergeLightmaps->integer) {
    return lightmapNum;
  }
  const lightmapState_t *lm = &trw.lightmaps;
  const int32_t tile = lightmapNum % lm->tilesPerAtlas;
  const int32_t column = tile % lm->columns, row = tile / lm->columns;
  // Tiles repeat every 132 texels and the offset starts 2 texels into the tile. R_CopyWorldVertex
  // adds it after scaling, so the two must agree on this layout.
  offset[0] = (float)(column * 132 + 2) / (float)lm->width;
  offset[1] = (float)(row * 132 + 2) / (float)lm->height;
  return lightmapNum / lm->tilesPerAtlas;
}

// Decodes one vertex record: position in floats 0 to 2, texture coordinates in 3 and 4, lightmap
// coordinates in 5 and 6, normal in 7 to 9, and colour in the four bytes from 40.
void R_CopyWorldVertex(const byte *in, drawVert_t *out, int32_t lightmapNum,
                       const float offset[2]) {
  for (int i = 0; i < 3; i++) {
    out->xyz[i] = R_ReadFloat(in, i);
    out->normal[i] = R_ReadFloat(in, 7 + i);
  }
  out->st[0] = R_ReadFloat(in, 3);
  out->st[1] = R_ReadFloat(in, 4);
  out->lightmap[0] = R_ReadFloat(in, 5);
  out->lightmap[1] = R_ReadFloat(in, 6);
  // The same condition as in R_PlaceLightmap. Coordinates that span a whole lightmap are shrunk to
  // one tile and moved to its place; if only one of the two functions applied merging, surfaces
  // would sample a neighbour's light.
  if (lightmapNum >= 0 && r_mergeLightmaps->integer) {
    out->lightmap[0] = out->lightmap[0] * trw.lightmaps.scale[0] + offset[0];
    out->lightmap[1] = out->lightmap[1] * trw.lightmaps.scale[1] + offset[1];
  }
  memcpy(out->color, in + 40, 4);
  R_OverbrightShiftRGBA(out->color);
}

// Fills in offset for the caller even when vertexLit is set, because the vertexes are still
// converted with it afterwards. The vertexLit flag changes only which lightmap index the shader
// lookup receives.
shader_t *R_SurfaceShader(int32_t shaderNum, int32_t lightmapNum, qboolean vertexLit,
                          float offset[2]) {
  const int32_t lightmapIndex = R_PlaceLightmap(lightmapNum, offset);
  shader_t *shader = ShaderForShaderNum(shaderNum, vertexLit ? -3 : lightmapIndex);
  // Sky shaders keep their identity under r_singleShader, since the isSky flag would be lost with
  // the default shader.
  if (r_singleShader->integer && !shader->isSky) {
    shader = tr.defaultShader;
  }
  shader->lightmapTileOffset[0] = offset[0];
  shader->lightmapTileOffset[1] = offset[1];
  return shader;
}

namespace {

// ---------------------------------------------------------------- planes
void R_LoadPlanes(const bspFile_t *file) {
  const int32_t count = R_LumpCount(file, LUMP_PLANES, BSP_PLANE_SIZE, "R_LoadPlanes");
  world_t *w = &trw.world;
  w->numPlanes = count;
  w->planes = (plane_t *)R_WorldAlloc((int64_t)count * sizeof(plane_t));
  const byte *in = file->base + file->lumpOffset[LUMP_PLANES];
  for (int32_t i = 0; i < count; i++, in += BSP_PLANE_SIZE) {
    plane_t *p = &w->planes[i];
    for (int j = 0; j < 3; j++) p->normal[j] = R_ReadFloat(in, j);
    p->dist = R_ReadFloat(in, 3);
    // An infinity or NaN here would spread into each distance computed from the plane, and
    // comparisons with NaN are false, so a tree walk would silently take the same side.
    if (!std::isfinite(p->normal[0]) || !std::isfinite(p->normal[1]) ||
        !std::isfinite(p->normal[2]) || !std::isfinite(p->dist)) {
      R_WorldDrop("R_LoadPlanes: %s: plane %i is not finite", WorldName(), i);
    }
    R_PlaneTypeAndSignbits(p);
  }
}

// ---------------------------------------------------------------- surfaces
struct surfaceLumps_t {
  const bspFile_t *file;
  int32_t numVerts, numIndexes;
  const byte *verts;
  const byte *indexes;
};

// A surface's vertex and index ranges must lie inside their lumps.
void R_CheckSurfaceRanges(const surfaceLumps_t *lumps, const byte *in, int32_t number) {
  const int32_t firstVert = R_ReadInt(in, 3), numVerts = R_ReadInt(in, 4);
  const int32_t firstIndex = R_ReadInt(in, 5), numIndexes = R_ReadInt(in, 6);
  // The sum is taken in 64 bits because two large positive 32-bit values could wrap to a negative
  // one and pass the test.
  if (firstVert < 0 || numVerts < 0 || (int64_t)firstVert + numVerts > lumps->numVerts) {
    R_WorldDrop("R_LoadSurfaces: %s: surface %i has bad vertexes %i+%i of %i", WorldName(),
                number, firstVert, numVerts, lumps->numVerts);
  }
  if (firstIndex < 0 || numIndexes < 0 || (int64_t)firstIndex + numIndexes > lumps->numIndexes) {
    R_WorldDrop("R_LoadSurfaces: %s: surface %i has bad indexes %i+%i of %i", WorldName(), number,
                firstIndex, numIndexes, lumps->numIndexes);
  }
}

// The sort key of a triangle: indexes 4, 5 and 6 give 15. Triangles with low sums lie near the
// start of the vertex array.
int32_t R_TriangleSum(const int32_t *t) { return t[0] + t[1] + t[2]; }

// Orders the triangles by the sum of their indexes, keeping equal sums in file order
// so that a map always draws the same way. Merge sort through temporary memory: a face
// may carry many triangles.
void R_SortTrianglesByIndexSum(int32_t *indexes, int32_t numIndexes) {
  const int32_t count = numIndexes / 3;
  if (count < 2) return;
  int32_t *work = (int32_t *)ri.Hunk_AllocateTempMemory(count * 3 * (int32_t)sizeof(int32_t));
  int32_t *from = indexes, *to = work;
  for (int32_t width = 1; width < count; width *= 2) {
    for (int32_t lo = 0; lo < count; lo += 2 * width) {
      // Both ends are clamped for the last, shorter runs. When no second run exists, mid equals hi
      // and the first run is copied over unchanged, which is needed because the two buffers swap
      // roles after the pass.
      const int32_t mid = lo + width < count ? lo + width : count;
      const int32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
      int32_t a = lo, b = mid, o = lo;
      while (a < mid || b < hi) {
        // Less-or-equal takes the left run on a tie, which is what keeps equal sums in their
        // earlier order.
        const bool takeA = b >= hi || (a < mid && R_TriangleSum(from + a * 3) <= R_TriangleSum(from + b * 3));
        memcpy(to + o * 3, from + (takeA ? a++ : b++) * 3, 3 * sizeof(int32_t));
        o++;
      }
    }
    int32_t *t = from;
    from = to;
    to = t;
  }
  if (from != indexes) memcpy(indexes, from, (size_t)count * 3 * sizeof(int32_t));
  ri.Hunk_FreeTempMemory(work);
}

// Works in two passes over the indexes: the first validates and counts, so that the single block
// can be allocated at its exact size, and the second copies under the same test. Changing the test
// in one pass only would make the count and the copy disagree.
void R_ParseFace(const surfaceLumps_t *lumps, const byte *in, int32_t number,
                 worldSurface_t *surf) {
  const int32_t lightmapNum = R_SurfaceLightmapNum(in);
  float offset[2];
  surf->shader = R_SurfaceShader(R_ReadInt(in, 0), lightmapNum, qfalse, offset);
  const int32_t numVerts = R_ReadInt(in, 4);
  int32_t numPoints = numVerts;
  // Too many points do not refuse the map. The face is cut to its first MAX_FACE_POINTS points and
  // shown with the default shader, while the index check below still uses the full count from the
  // file.
  if (numPoints > MAX_FACE_POINTS) {
    ri.Print(PRINT_WARNING, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
    numPoints = MAX_FACE_POINTS;
    surf->shader = tr.defaultShader;
  }
  const int32_t firstIndex = R_ReadInt(in, 5), fileIndexes = R_ReadInt(in, 6);
  const byte *indexIn = lumps->indexes + (int64_t)firstIndex * 4;
  // indexes past the face refuse the map; triangles over points a cut face dropped
  // are left out, since the tessellator would read past the face
  int32_t numIndexes = 0;
  for (int32_t i = 0; i < fileIndexes; i++) {
    const int32_t index = R_ReadInt(indexIn, i);
    if (index < 0 || index >= numVerts) {
      R_WorldDrop("R_LoadSurfaces: %s: face %i has bad index %i of %i vertexes", WorldName(),
                  number, index, numVerts);
    }
  }
  for (int32_t t = 0; t + 2 < fileIndexes; t += 3) {
    if (R_ReadInt(indexIn, t) < numPoints && R_ReadInt(indexIn, t + 1) < numPoints &&
        R_ReadInt(indexIn, t + 2) < numPoints) {
      numIndexes += 3;
    }
  }
  const int32_t tail = fileIndexes % 3;
  // With 7 indexes the triangles count 6 and the tail adds 1. A cut face drops its tail instead,
  // because those indexes have not been tested against numPoints.
  if (numVerts <= MAX_FACE_POINTS) numIndexes += tail;  // a loose end of an uncut face stays

  // one block: the record, its points, its indexes
  const int64_t pointBytes = (int64_t)numPoints * FACE_POINT_FLOATS * sizeof(float);
  const int64_t headBytes = (int64_t)sizeof(faceSurface_t);
  faceSurface_t *face =
      (faceSurface_t *)R_WorldAlloc(headBytes + pointBytes + (int64_t)numIndexes * 4);
  face->surfaceType = SF_FACE;
  face->numVerts = numPoints;
  face->numIndexes = numIndexes;
  face->points = (float *)(face + 1);
  // Counted in bytes from the start of the record, since the indexes follow the points in the same
  // block.
  face->ofsIndexes = (int32_t)(headBytes + pointBytes);
  const byte *vertIn = lumps->verts + (int64_t)R_ReadInt(in, 3) * BSP_VERTEX_SIZE;
  for (int32_t i = 0; i < numPoints; i++) {
    drawVert_t v;
    R_CopyWorldVertex(vertIn + (int64_t)i * BSP_VERTEX_SIZE, &v, lightmapNum, offset);
    float *p = face->points + i * FACE_POINT_FLOATS;
    VectorCopy(v.xyz, p);
    p[3] = v.st[0];
    p[4] = v.st[1];
    p[5] = v.lightmap[0];
    p[6] = v.lightmap[1];
    // The four colour bytes are stored in the bit pattern of a float slot. They must be copied out
    // again as bytes and not read as a number.
    memcpy(&p[7], v.color, 4);
  }
  int32_t *indexes = R_FaceIndexes(face);
  int32_t n = 0;
  for (int32_t t = 0; t + 2 < fileIndexes; t += 3) {
    const int32_t a = R_ReadInt(indexIn, t), b = R_ReadInt(indexIn, t + 1),
                  c = R_ReadInt(indexIn, t + 2);
    if (a < numPoints && b < numPoints && c < numPoints) {
      indexes[n++] = a;
      indexes[n++] = b;
      indexes[n++] = c;
    }
  }
  // Here n starts at a multiple of 3, so n % 3 counts from the start of the tail: for 7 file
  // indexes, n is 6 and the read is at 7 - 1 + 0 = 6.
  for (; n < numIndexes; n++) indexes[n] = R_ReadInt(indexIn, fileIndexes - tail + (n % 3));
  if (numIndexes > 5) {
    R_SortTrianglesByIndexSum(indexes, numIndexes);
  }

  for (int i = 0; i < 3; i++) face->plane[i] = R_ReadFloat(in, 21 + i);
  // The record supplies only the normal, so the distance comes from projecting the first point on
  // it. A face without points has nothing to project and gets 0.
  face->plane[3] = numPoints ? DotProduct(face->points, face->plane) : 0.0f;

  const shader_t *shader = surf->shader;
  // A normal of nearly zero length means the record gives no usable facing. When the shader also
  // has a dynamic light stage, normals are worked out per point from the triangles instead.
  if (shader->stageCount > 0 && shader->dlightStage >= 0 && fabsf(face->plane[0]) < 0.01f &&
      fabsf(face->plane[1]) < 0.01f && fabsf(face->plane[2]) < 0.01f) {
    float *normals = (float *)R_WorldAlloc((int64_t)numPoints * 3 * sizeof(float));
    for (int32_t t = 0; t + 2 < numIndexes; t += 3) {
      const int32_t i0 = indexes[t], i1 = indexes[t + 1], i2 = indexes[t + 2];
      vec3_t e1, e2, n3;
      VectorSubtract(face->points + i2 * FACE_POINT_FLOATS, face->points + i0 * FACE_POINT_FLOATS, e1);
      VectorSubtract(face->points + i1 * FACE_POINT_FLOATS, face->points + i0 * FACE_POINT_FLOATS, e2);
      // The cross product is added without normalizing, so its length, twice the triangle's area,
      // makes large triangles count for more in the shared point normals. The sums rely on the
      // allocation arriving zeroed.
      CrossProduct(e1, e2, n3);
      for (int k = 0; k < 3; k++) {
        float *sum = normals + indexes[t + k] * 3;
        VectorAdd(sum, n3, sum);
      }
    }
    for (int32_t i = 0; i < numPoints; i++) VectorNormalize(normals + i * 3);
    face->normals = normals;
  }
  surf->data = &face->surfaceType;
}

// Puts the record, its vertexes and its indexes in one block, in that order. The surface is looked
// up as vertex lit whatever its lightmap number says, and the bounds grow as the vertexes are
// decoded.
void R_ParseTriangleSoup(const surfaceLumps_t *lumps, const byte *in, worldSurface_t *surf) {
  const int32_t lightmapNum = R_SurfaceLightmapNum(in);
  float offset[2];
  surf->shader = R_SurfaceShader(R_ReadInt(in, 0), lightmapNum, qtrue, offset);

  const int32_t numVerts = R_ReadInt(in, 4), numIndexes = R_ReadInt(in, 6);
  const int64_t head = (int64_t)sizeof(triangleSurface_t);
  triangleSurface_t *tri = (triangleSurface_t *)R_WorldAlloc(
      head + (int64_t)numVerts * sizeof(drawVert_t) + (int64_t)numIndexes * 4);
  tri->surfaceType = SF_TRIANGLES;
  tri->numVerts = numVerts;
  tri->numIndexes = numIndexes;
  drawVert_t *verts = (drawVert_t *)(tri + 1);
  int32_t *indexes = (int32_t *)(verts + numVerts);
  tri->verts = verts;
  tri->indexes = indexes;
  ClearBounds(tri->bounds[0], tri->bounds[1]);
  const byte *vertIn = lumps->verts + (int64_t)R_ReadInt(in, 3) * BSP_VERTEX_SIZE;
  for (int32_t i = 0; i < numVerts; i++) {
    R_CopyWorldVertex(vertIn + (int64_t)i * BSP_VERTEX_SIZE, &verts[i], lightmapNum, offset);
    AddPointToBounds(verts[i].xyz, tri->bounds[0], tri->bounds[1]);
  }
  const byte *indexIn = lumps->indexes + (int64_t)R_ReadInt(in, 5) * 4;
  for (int32_t i = 0; i < numIndexes; i++) {
    indexes[i] = R_ReadInt(indexIn, i);
    // Indexes are relative to the surface's own first vertex, so the limit is its vertex count and
    // not that of the lump.
    if (indexes[i] < 0 || indexes[i] >= numVerts) {
      R_WorldDrop("Bad index in triangle surface");
    }
  }
  surf->data = &tri->surfaceType;
}

// A flare uses no vertexes or indexes, so its ranges are not checked. It takes its origin, colour
// and normal from the floats that start at 12, 15 and 21 of the surface record.
void R_ParseFlare(const byte *in, worldSurface_t *surf) {
  surf->shader = ShaderForShaderNum(R_ReadInt(in, 0), -3);
  if (r_singleShader->integer && !surf->shader->isSky) surf->shader = tr.defaultShader;
  flareSurface_t *flare = (flareSurface_t *)R_WorldAlloc(sizeof(flareSurface_t));
  flare->surfaceType = SF_FLARE;
  for (int i = 0; i < 3; i++) {
    flare->origin[i] = R_ReadFloat(in, 12 + i);
    flare->color[i] = R_ReadFloat(in, 15 + i);
    flare->normal[i] = R_ReadFloat(in, 21 + i);
  }
  surf->data = &flare->surfaceType;
}

void R_LoadSurfaces(const bspFile_t *file) {
  surfaceLumps_t lumps;
  lumps.file = file;
  const int32_t count = R_LumpCount(file, LUMP_SURFACES, BSP_SURFACE_SIZE, "R_LoadSurfaces");
  lumps.numVerts = R_LumpCount(file, LUMP_DRAWVERTS, BSP_VERTEX_SIZE, "R_LoadSurfaces");
  lumps.numIndexes = R_LumpCount(file, LUMP_DRAWINDEXES, 4, "R_LoadSurfaces");
  lumps.verts = file->base + file->lumpOffset[LUMP_DRAWVERTS];
  lumps.indexes = file->base + file->lumpOffset[LUMP_DRAWINDEXES];
  world_t *w = &trw.world;
  w->surfaces = (worldSurface_t *)R_WorldAlloc((int64_t)count * sizeof(worldSurface_t));
  w->numSurfaces = 0;  // counts the records parsed, for the clean-up of a refused load
  trw.numFaces = trw.numMeshes = trw.numTriSurfs = trw.numFlares = 0;
  qboolean warnedFog = qfalse;
  const byte *in = file->base + file->lumpOffset[LUMP_SURFACES];
  for (int32_t i = 0; i < count; i++, in += BSP_SURFACE_SIZE) {
    worldSurface_t *surf = &w->surfaces[i];
    // Raised before the record is parsed, so that a drop in the middle of it still includes this
    // surface in the clean-up.
    w->numSurfaces = i + 1;
    const int32_t fogNum = R_ReadInt(in, 1);
    // World fog 0 stands for no fog, so file numbers are one lower than ours. With numFogs at 3
    // the file may say -1, 0 or 1, which become 0, 1 and 2. R_LoadFogs must have run for this
    // limit to mean anything.
    if (fogNum < -1 || fogNum >= w->numFogs - 1) {
      R_WorldDrop("R_LoadSurfaces: %s: surface %i has bad fog %i of %i", WorldName(), i, fogNum,
                  w->numFogs - 1);
    }
    surf->fogIndex = fogNum + 1;
    if (surf->fogIndex > MAX_SORTED_FOGS) {
      // the sort key holds five bits of fog number
      if (!warnedFog) {
        ri.Print(PRINT_DEVELOPER, "WARNING: %s: surfaces of fogs above %i draw unfogged\n",
                 WorldName(), MAX_SORTED_FOGS);
        warnedFog = qtrue;
      }
      surf->fogIndex = 0;
    }
    const int32_t type = R_ReadInt(in, 2);
    switch (type) {
      case BSP_SURF_PLANAR:
        R_CheckSurfaceRanges(&lumps, in, i);
        R_ParseFace(&lumps, in, i, surf);
        trw.numFaces++;
        break;
      case BSP_SURF_PATCH:
        R_CheckSurfaceRanges(&lumps, in, i);
        R_LoadPatchSurface(in, file, surf);
        trw.numMeshes++;
        break;
      case BSP_SURF_TRIANGLES:
        R_CheckSurfaceRanges(&lumps, in, i);
        R_ParseTriangleSoup(&lumps, in, surf);
        trw.numTriSurfs++;
        break;
      case BSP_SURF_FLARE:
        R_ParseFlare(in, surf);
        trw.numFlares++;
        break;
      default:
        R_WorldDrop("Bad surfaceType %i", type);
    }
  }
  // Stitching needs all patches parsed, because it works across neighbouring ones. The move
  // follows it, since the final copies must contain the stitched result.
  R_StitchAllPatches();
  R_MovePatchSurfacesToHunk();
  for (int32_t i = 0; i < count; i++) {
    worldSurface_t *surf = &w->surfaces[i];
    // The kind is read only now because moving the patches can change where data points. Each
    // surface struct begins its drawable part with surfaceType, so the first value behind data
    // tells the kind; a null pointer gives SF_BAD.
    surf->kind = surf->data ? *surf->data : SF_BAD;
    if (surf->kind == SF_FACE) Vector4Copy(((const faceSurface_t *)surf->data)->plane, surf->plane);
  }
  ri.Print(PRINT_ALL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", trw.numFaces,
           trw.numMeshes, trw.numTriSurfs, trw.numFlares);
}

// ---------------------------------------------------------------- mark surfaces
void R_LoadMarksurfaces(const bspFile_t *file) {
  const int32_t count = R_LumpCount(file, LUMP_LEAFSURFACES, 4, "R_LoadMarksurfaces");
  world_t *w = &trw.world;
  w->numMarkSurfaces = count;
  w->markSurfaces = (worldSurface_t **)R_WorldAlloc((int64_t)count * sizeof(worldSurface_t *));
  const byte *in = file->base + file->lumpOffset[LUMP_LEAFSURFACES];
  for (int32_t i = 0; i < count; i++) {
    const int32_t s = R_ReadInt(in, i);
    if (s < 0 || s >= w->numSurfaces) {
      R_WorldDrop("R_LoadMarksurfaces: %s: leaf surface %i has bad surface %i of %i", WorldName(),
                  i, s, w->numSurfaces);
    }
    // Leaves refer to runs of this array, so one surface can be listed by several leaves without
    // being copied. The surfaces must already be loaded and must not move afterwards.
    w->markSurfaces[i] = &w->surfaces[s];
  }
}

// ---------------------------------------------------------------- nodes and leaves
// Gives every node below the root its parent. A node reached twice would make the
// tree a graph (walks that never end), so it refuses the map.
void R_LinkNodeParents(void) {
  world_t *w = &trw.world;
  // The root is pushed once and a child only on its first visit, so the stack never needs more
  // than one slot per node.
  worldNode_t **stack =
      (worldNode_t **)ri.Hunk_AllocateTempMemory(w->numNodes * (int32_t)sizeof(worldNode_t *));
  int32_t depth = 0;
  stack[depth++] = w->nodes;
  w->nodes[0].parent = nullptr;
  byte *seen = (byte *)ri.Hunk_AllocateTempMemory(w->numNodes);
  memset(seen, 0, (size_t)w->numNodes);
  seen[0] = 1;
  while (depth) {
    worldNode_t *node = stack[--depth];
    // Leaves have no children to follow; only inner nodes carry contents of -1.
    if (node->contents != -1) continue;
    for (int c = 0; c < 2; c++) {
      worldNode_t *child = node->children[c];
      const int32_t index = (int32_t)(child - w->nodes);
      if (seen[index]) {
        // Temporary memory is given back before the drop, since R_WorldDrop does not know about
        // it. Both exits free the blocks in the reverse of the order they were taken.
        ri.Hunk_FreeTempMemory(seen);
        ri.Hunk_FreeTempMemory(stack);
        R_WorldDrop("R_LoadNodesAndLeafs: %s: node %i is a child of two nodes", WorldName(),
                    index);
      }
      seen[index] = 1;
      child->parent = node;
      stack[depth++] = child;
    }
  }
  ri.Hunk_FreeTempMemory(seen);
  ri.Hunk_FreeTempMemory(stack);
}

// Builds inner nodes and leaves in one array, nodes first, so that a child is a plain pointer
// whichever it is. Planes and mark surfaces must be loaded before, because the records are turned
// into pointers to them.
void R_LoadNodesAndLeafs(const bspFile_t *file) {
  const int32_t numNodes = R_LumpCount(file, LUMP_NODES, BSP_NODE_SIZE, "R_LoadNodesAndLeafs");
  const int32_t numLeafs = R_LumpCount(file, LUMP_LEAFS, BSP_LEAF_SIZE, "R_LoadNodesAndLeafs");
  world_t *w = &trw.world;
  if (numNodes == 0) R_WorldDrop("R_LoadNodesAndLeafs: %s has no nodes", WorldName());
  if (numLeafs == 0) R_WorldDrop("R_LoadNodesAndLeafs: %s has no leafs", WorldName());
  w->numInnerNodes = numNodes;
  w->numNodes = numNodes + numLeafs;
  w->nodes = (worldNode_t *)R_WorldAlloc((int64_t)w->numNodes * sizeof(worldNode_t));
  const byte *in = file->base + file->lumpOffset[LUMP_NODES];
  for (int32_t i = 0; i < numNodes; i++, in += BSP_NODE_SIZE) {
    worldNode_t *out = &w->nodes[i];
    for (int j = 0; j < 3; j++) {
      out->mins[j] = (float)R_ReadInt(in, 3 + j);
      out->maxs[j] = (float)R_ReadInt(in, 6 + j);
    }
    // The mark of an inner node, on which the tree walks decide whether to go on. Leaves do not
    // set contents here and depend on the zeroed allocation to differ from it.
    out->contents = -1;
    const int32_t planeNum = R_ReadInt(in, 0);
    if (planeNum < 0 || planeNum >= w->numPlanes) {
      R_WorldDrop("R_LoadNodesAndLeafs: %s: node %i has bad plane %i of %i", WorldName(), i,
                  planeNum, w->numPlanes);
    }
    out->plane = &w->planes[planeNum];
    for (int c = 0; c < 2; c++) {
      const int32_t child = R_ReadInt(in, 1 + c);
      // Negative children name leaves, counted from -1: child -1 is leaf 0 and child -5 is leaf 4,
      // stored at nodes[numNodes + 4].
      const int64_t leaf = -1 - (int64_t)child;
      if (child >= 0 ? child >= numNodes : leaf >= numLeafs) {
        R_WorldDrop("R_LoadNodesAndLeafs: %s: node %i has bad child %i", WorldName(), i, child);
      }
      out->children[c] = child >= 0 ? &w->nodes[child] : &w->nodes[numNodes + leaf];
    }
  }
  in = file->base + file->lumpOffset[LUMP_LEAFS];
  w->numClusters = 0;
  for (int32_t i = 0; i < numLeafs; i++, in += BSP_LEAF_SIZE) {
    worldNode_t *out = &w->nodes[numNodes + i];
    for (int j = 0; j < 3; j++) {
      out->mins[j] = (float)R_ReadInt(in, 2 + j);
      out->maxs[j] = (float)R_ReadInt(in, 5 + j);
    }
    out->cluster = R_ReadInt(in, 0);
    out->area = R_ReadInt(in, 1);
    // as the collision model: no more clusters than leaves, and areas fit the
    // 256-bit area mask
    if (out->cluster < -1 || out->cluster >= numLeafs) {
      R_WorldDrop("R_LoadNodesAndLeafs: %s: leaf %i has bad cluster %i", WorldName(), i,
                  out->cluster);
    }
    if (out->area < -1 || out->area > 255) {
      R_WorldDrop("R_LoadNodesAndLeafs: %s: leaf %i has bad area %i", WorldName(), i, out->area);
    }
    // Keeps the highest cluster plus one: clusters 0, 3 and -1 give 4. A leaf with -1 leaves the
    // count alone.
    if (out->cluster >= w->numClusters) w->numClusters = out->cluster + 1;
    const int32_t first = R_ReadInt(in, 8), num = R_ReadInt(in, 9);
    if (first < 0 || num < 0 || (int64_t)first + num > w->numMarkSurfaces) {
      R_WorldDrop("R_LoadNodesAndLeafs: %s: leaf %i has bad leaf surfaces %i+%i of %i",
                  WorldName(), i, first, num, w->numMarkSurfaces);
    }
    out->firstMarkSurface = w->markSurfaces + first;
    out->numMarkSurfaces = num;
  }
  // Comes last because it follows the child pointers of the whole tree. It also rules out cycles,
  // which lets R_PointInLeaf descend without a limit.
  R_LinkNodeParents();
}

// ---------------------------------------------------------------- brush models
void R_LoadSubmodels(const bspFile_t *file) {
  const int32_t count = R_LumpCount(file, LUMP_MODELS, BSP_MODEL_SIZE, "R_LoadSubmodels");
  world_t *w = &trw.world;
  if (count == 0) R_WorldDrop("R_LoadSubmodels: %s has no models", WorldName());
  w->numBrushModels = count;
  w->brushModels = (brushModel_t *)R_WorldAlloc((int64_t)count * sizeof(brushModel_t));
  const byte *in = file->base + file->lumpOffset[LUMP_MODELS];
  for (int32_t i = 0; i < count; i++, in += BSP_MODEL_SIZE) {
    brushModel_t *out = &w->brushModels[i];
    const int32_t first = R_ReadInt(in, 6), num = R_ReadInt(in, 7);
    if (first < 0 || num < 0 || (int64_t)first + num > w->numSurfaces) {
      R_WorldDrop("R_LoadSubmodels: %s: model %i has bad surfaces %i+%i of %i", WorldName(), i,
                  first, num, w->numSurfaces);
    }
    model_t *model = R_AllocModel();
    if (!model) {
      R_WorldDrop("R_LoadSubmodels: R_AllocModel() failed");
    }
    model->type = MOD_BRUSH;
    model->bmodel = out;
    Com_sprintf(model->name, sizeof(model->name), "*%d", i);
    for (int j = 0; j < 3; j++) {
      out->bounds[0][j] = R_ReadFloat(in, j);
      out->bounds[1][j] = R_ReadFloat(in, 3 + j);
      if (!std::isfinite(out->bounds[0][j]) || !std::isfinite(out->bounds[1][j])) {
        R_WorldDrop("R_LoadSubmodels: %s: model %i has bad bounds", WorldName(), i);
      }
    }
    out->firstSurface = w->surfaces + first;
    out->numSurfaces = num;
  }
}

}  // namespace

// Clears mapLoaded along with everything else, which is what permits another RE_LoadWorldMap;
// without it a second load is refused as redundant.
void R_ClearWorldState(void) {
  const byte *externalVis = trw.externalVis;
  memset(&trw, 0, sizeof(trw));
  trw.externalVis = externalVis;  // kept until the renderer restarts
}

// Keeps the pointer and makes no copy, so the data must stay alive for as long as the renderer may
// use it.
void RE_SetExternalVis(const byte *vis) { trw.externalVis = vis; }

void RE_LoadWorldMap(const char *name) {
  if (trw.mapLoaded) {
    ri.Error(ERR_DROP, "ERROR: attempted to redundantly load world map");
  }
  sunDirection[0] = 0.45f;
  sunDirection[1] = 0.3f;
  sunDirection[2] = 0.9f;
  VectorNormalize(sunDirection);
  trw.mapLoaded = qtrue;

  void *buffer = nullptr;
  // Until load.fileBuffer is set these failures call ri.Error directly, as there is no file to
  // release and no loading flag to lower.
  if (!name || !name[0]) {
    ri.Error(ERR_DROP, "%s: couldn't load %s", "RE_LoadWorldMap", name ? name : "");
  }
  const int32_t length = ri.FS_ReadFile(name, &buffer);
  if (!buffer) {
    ri.Error(ERR_DROP, "%s: couldn't load %s", "RE_LoadWorldMap", name);
  }
  load.fileBuffer = buffer;
  if (length < BSP_HEADER_SIZE) {
    Y_strncpyz(trw.world.name, name, sizeof(trw.world.name));
    R_WorldDrop("%s: %s has truncated header", "RE_LoadWorldMap", name);
  }

  trImages.worldMapLoading = qtrue;
  tr.mapLoading = qtrue;
  // Both pointers stay null until the load has succeeded, so a refused map leaves no half-built
  // world to be drawn or queried.
  trw.current = nullptr;
  tr.world = nullptr;
  memset(&trw.world, 0, sizeof(trw.world));
  world_t *w = &trw.world;
  Y_strncpyz(w->name, name, sizeof(w->name));
  Com_StripExtension(Com_SkipPath(name), w->shortName, sizeof(w->shortName));
  // An allocation of zero bytes only reports the current hunk position, which is compared with a
  // second one at the end to measure the world's memory.
  byte *startMarker = (byte *)ri.Hunk_Alloc(0, 1);

  bspFile_t file;
  file.base = (const byte *)buffer;
  file.length = length;
  const int32_t version = R_ReadInt(file.base, 1);
  if (version != BSP_VERSION) {
    R_WorldDrop("%s: %s has wrong version number (%i should be %i)", "RE_LoadWorldMap", name,
                version, BSP_VERSION);
  }
  for (int32_t i = 0; i < BSP_LUMPS; i++) {
    // The directory holds offset and length pairs from the third integer on, so lump 4 is at
    // integers 10 and 11. After this loop the loaders may add a lump's offset to the base without
    // checking it again.
    file.lumpOffset[i] = R_ReadInt(file.base, 2 + i * 2);
    file.lumpLength[i] = R_ReadInt(file.base, 3 + i * 2);
    if (file.lumpOffset[i] < 0 || file.lumpLength[i] < 0 ||
        (int64_t)file.lumpOffset[i] + file.lumpLength[i] > length) {
      R_WorldDrop("%s: %s has wrong lump[%i] size/offset", "RE_LoadWorldMap", name, i);
    }
  }

  // The order carries dependencies: names are fixed before surfaces look them up, lightmaps and
  // fogs set limits that surfaces are checked against, leaves point into the mark surfaces, which
  // point into the surfaces, and brush models take runs of those surfaces.
  R_LoadShaders(&file);
  R_ApplyMapShaderFix();
  R_LoadLightmapLump(&file);
  tr.numLightmaps = trw.lightmaps.numImages;
  tr.lightmapScale[0] = trw.lightmaps.scale[0];
  tr.lightmapScale[1] = trw.lightmaps.scale[1];
  R_LoadPlanes(&file);
  R_LoadFogs(&file);
  R_LoadSurfaces(&file);
  R_LoadMarksurfaces(&file);
  R_LoadNodesAndLeafs(&file);
  R_LoadSubmodels(&file);
  R_LoadVisibility(&file);
  R_LoadEntityText(&file);
  R_LoadLightGrid(&file);

  R_BuildWorldVBO(w->surfaces, w->numSurfaces);

  trImages.worldMapLoading = qfalse;
  tr.mapLoading = qfalse;
  tr.fogs = w->fogs;
  tr.numFogs = w->numFogs;
  // while the file is held the hunk may hand out its high end, which grows down
  const int64_t used = (byte *)ri.Hunk_Alloc(0, 1) - startMarker;
  w->hunkBytes = (int32_t)(used < 0 ? -used : used);
  trw.current = w;
  tr.world = w;
  Y_strncpyz(tr.worldBaseName, w->shortName, sizeof(tr.worldBaseName));
  // Ownership ends here. The record is cleared first so that a later drop does not free the buffer
  // again.
  load.fileBuffer = nullptr;
  ri.FS_FreeFile(buffer);
}

// ---------------------------------------------------------------- questions about points
worldNode_t *R_PointInLeaf(const vec3_t point) {
  if (!trw.current) {
    ri.Error(ERR_DROP, "R_PointInLeaf: bad model");
  }
  worldNode_t *node = trw.current->nodes;
  while (node->contents == -1) {
    const float d = DotProduct(point, node->plane->normal) - node->plane->dist;
    node = d > 0 ? node->children[0] : node->children[1];
  }
  return node;
}

// Looks up the second point's cluster in the visibility row of the first. The row holds one bit
// per cluster, lowest bit first: cluster 13 is byte 1, bit 5, mask 32. With no world loaded,
// R_PointInLeaf raises the error before trw.current is used here.
qboolean RE_PointInPVS(const vec3_t p1, const vec3_t p2) {
  const byte *row = ri.CM_PVSForCluster(R_PointInLeaf(p1)->cluster);
  const int32_t c = R_PointInLeaf(p2)->cluster;
  // a point outside the world (cluster -1) sees nothing and is seen by nothing; a
  // cluster past the world's would read past the row
  if (c < 0 || c >= trw.current->numClusters || !row) return qfalse;
  return (row[c >> 3] & (1 << (c & 7))) ? qtrue : qfalse;
}
