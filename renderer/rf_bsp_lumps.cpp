// The smaller lumps of the world: fog volumes, the visibility rows, the entity text
// with the keys the renderer itself reads, and the light grid.
#include <cmath>
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_image.h"

namespace {

// A colour channel is scaled by identityLight before it becomes a byte: with identityLight at 0.5,
// 1.0 gives 127.5 and is stored as 127, and only 2.0 or more reaches 255. The first test is
// written as a negation so that NaN also returns 0 and never reaches the cast.
byte R_FogColorByte(float c) {
  const float v = c * 255.0f * trImages.identityLight;
  // a script's fog colour above 1 would wrap in the low byte; it saturates instead
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return (byte)(int)v;
}

// side counts from the start of the whole brush side lump, not from a brush, and the caller must
// have checked its range: only the plane number read from it is checked here. The planes must
// already be loaded.
const plane_t *R_FogSidePlane(const byte *sides, int32_t side, int32_t fog) {
  const int32_t planeNum = R_ReadInt(sides + (int64_t)side * BSP_BRUSHSIDE_SIZE, 0);
  if (planeNum < 0 || planeNum >= trw.world.numPlanes) {
    R_WorldDrop("R_LoadFogs: %s: fog %i has brush side %i with bad plane %i", trw.world.name, fog,
                side, planeNum);
  }
  return &trw.world.planes[planeNum];
}

}  // namespace

void R_LoadFogs(const bspFile_t *file) {
  world_t *w = &trw.world;
  const int32_t count = R_LumpCount(file, LUMP_FOGS, BSP_FOG_SIZE, "R_LoadFogs");
  // Fog i of the file is stored at i + 1, so entry 0 exists even for an empty lump and never holds
  // a volume from the file.
  w->numFogs = count + 1;
  w->fogs = (worldFog_t *)R_WorldAlloc((int64_t)w->numFogs * sizeof(worldFog_t));
  if (!count) return;
  const int32_t numBrushes = R_LumpCount(file, LUMP_BRUSHES, BSP_BRUSH_SIZE, "R_LoadFogs");
  const int32_t numSides = R_LumpCount(file, LUMP_BRUSHSIDES, BSP_BRUSHSIDE_SIZE, "R_LoadFogs");
  if (count > MAX_SORTED_FOGS) {
    ri.Print(PRINT_DEVELOPER, "WARNING: %s has %i fogs; those above %i draw unfogged\n", w->name,
             count, MAX_SORTED_FOGS);
  }
  const byte *brushes = file->base + file->lumpOffset[LUMP_BRUSHES];
  const byte *sides = file->base + file->lumpOffset[LUMP_BRUSHSIDES];
  const byte *in = file->base + file->lumpOffset[LUMP_FOGS];
  for (int32_t i = 0; i < count; i++, in += BSP_FOG_SIZE) {
    worldFog_t *out = &w->fogs[i + 1];
    out->brushNumber = R_ReadInt(in, 16);
    // Seen as unsigned, a negative number becomes a huge one, so one comparison refuses both ends
    // of the range.
    if ((uint32_t)out->brushNumber >= (uint32_t)numBrushes) {
      R_WorldDrop("fog brushNumber out of range");
    }
    const byte *brush = brushes + (int64_t)out->brushNumber * BSP_BRUSH_SIZE;
    const int32_t firstSide = R_ReadInt(brush, 0), brushSides = R_ReadInt(brush, 1);
    // the volume is the six axial sides; a brush with fewer would lend it the next
    // brush's planes
    if (brushSides < 6) {
      R_WorldDrop("R_LoadFogs: %s: fog %i has brush %i of %i sides", w->name, i, out->brushNumber,
                  brushSides);
    }
    // The sum is made in 64 bits because a firstSide near the int32 limit would wrap negative and
    // pass.
    if (firstSide < 0 || (int64_t)firstSide + brushSides > numSides) {
      R_WorldDrop("fog brush sideNumber out of range");
    }
    // Sides come in pairs, one pair an axis, the side facing the negative direction first. That
    // side's distance is measured along its outward normal, hence the sign change: for a brush
    // from x = -64 to 128, side 0 has distance 64 and gives the minimum -64, side 1 has distance
    // 128 and gives the maximum.
    for (int a = 0; a < 3; a++) {
      out->bounds[0][a] = -R_FogSidePlane(sides, firstSide + a * 2, i)->dist;
      out->bounds[1][a] = R_FogSidePlane(sides, firstSide + a * 2 + 1, i)->dist;
    }
    char shaderName[64];
    // The name may fill all 64 bytes of the record without a terminator, so the last byte is given
    // up for one.
    memcpy(shaderName, in, 64);
    shaderName[63] = '\0';
    const shader_t *shader = R_FindShaderOrDefault(shaderName, -1, qtrue);
    vec3_t c;
    VectorCopy(shader->fogColor, c);
    const float grey = r_mapGreyScale->value;
    if (grey > 0.0f) {
      // l already carries the factor grey, so the loop blends: at 0.25 each channel becomes three
      // quarters of itself plus a quarter of the luminance, and at 1 all three are equal.
      const float l = (0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]) * grey;
      for (int k = 0; k < 3; k++) c[k] = c[k] * (1.0f - grey) + l;
    }
    for (int k = 0; k < 3; k++) out->colorBytes[k] = R_FogColorByte(c[k]);
    out->colorBytes[3] = 255;
    // The float colour is made back from the bytes so that both forms hold the same clamped and
    // rounded value. parmsColor, below, keeps the shader's colour without the grey blend or the
    // scaling.
    for (int k = 0; k < 4; k++) out->color[k] = out->colorBytes[k] / 255.0f;
    VectorCopy(shader->fogColor, out->parmsColor);
    out->parmsDistance = shader->fogDistance;
    // Distances below 1 count as 1, which keeps the division finite and the scale at 0.125 at
    // most. A distance of 512 gives 1/4096.
    out->tcScale = 0.125f / (shader->fogDistance > 1.0f ? shader->fogDistance : 1.0f);
    const int32_t surfaceSide = R_ReadInt(in, 17);
    if (surfaceSide == -1) {
      out->hasSurface = 0;
      continue;
    }
    // surfaceSide is relative to the brush's first side. The range is checked here because
    // R_FogSidePlane checks only the plane; a bad offset costs the fog its surface but keeps its
    // volume.
    const int64_t s = (int64_t)firstSide + surfaceSide;
    if (s < 0 || s >= numSides) {
      ri.Print(PRINT_WARNING, "bad fog side offset %i\n", (int32_t)s);
      out->hasSurface = 0;
      continue;
    }
    const plane_t *plane = R_FogSidePlane(sides, (int32_t)s, i);
    out->hasSurface = 1;
    // Normal and distance are both negated, giving the same plane facing into the brush. A top at
    // z = 100 becomes (0, 0, -1) with -100, so a point at z = 50 lies 50 in front of it.
    for (int k = 0; k < 3; k++) out->surface[k] = -plane->normal[k];
    out->surface[3] = -plane->dist;
  }
}

void R_LoadVisibility(const bspFile_t *file) {
  world_t *w = &trw.world;
  const int32_t length = file->lumpLength[LUMP_VISIBILITY];
  const byte *in = file->base + file->lumpOffset[LUMP_VISIBILITY];
  // The nodes must be loaded before this runs: the cluster count held so far is read here, and the
  // leaves are checked against the lump's count below.
  int32_t rowClusters = w->numClusters;
  if (length) {
    if (length < 8) {
      R_WorldDrop("R_LoadVisibility: %s: lump of %i bytes has no header", w->name, length);
    }
    const int32_t numClusters = R_ReadInt(in, 0), rowBytes = R_ReadInt(in, 1);
    if (numClusters < 0 || rowBytes < 0) {
      R_WorldDrop("R_LoadVisibility: %s: bad counts (%i clusters, %i bytes a row)", w->name,
                  numClusters, rowBytes);
    }
    // A row has one bit a cluster: 100 clusters need 13 bytes, and rows of 12, with 96 bits, are
    // refused.
    if ((int64_t)rowBytes * 8 < numClusters) {
      R_WorldDrop("R_LoadVisibility: %s: rows of %i bytes cannot hold %i clusters", w->name,
                  rowBytes, numClusters);
    }
    if ((int64_t)numClusters * rowBytes > length - 8) {
      R_WorldDrop("R_LoadVisibility: %s: %i rows of %i bytes exceed the lump's %i bytes", w->name,
                  numClusters, rowBytes, length - 8);
    }
    // Leaves follow the inner nodes in the array, so the loop starts at numInnerNodes. A negative
    // cluster passes; one at or past the count would select a row beyond the data.
    for (int32_t i = w->numInnerNodes; i < w->numNodes; i++) {
      if (w->nodes[i].cluster >= numClusters) {
        R_WorldDrop("R_LoadVisibility: %s: leaf %i has cluster %i of %i", w->name,
                    i - w->numInnerNodes, w->nodes[i].cluster, numClusters);
      }
    }
    if (numClusters > rowClusters) rowClusters = numClusters;
    w->numClusters = numClusters;
    w->visRowBytes = rowBytes;
  }
  // the all-visible row covers every cluster either count names
  const int64_t allBytes = ((int64_t)rowClusters + 63) & ~(int64_t)63;
  w->allVisibleRow = (byte *)R_WorldAlloc(allBytes);
  memset(w->allVisibleRow, 0xFF, (size_t)allBytes);
  if (!length) {
    w->visRows = nullptr;
    return;
  }
  // External rows replace only the row data and are used in place, so they must outlive the world.
  // The counts still come from the lump's header.
  if (trw.externalVis) {
    w->visRows = trw.externalVis;
  } else {
    byte *rows = (byte *)R_WorldAlloc(length - 8);
    memcpy(rows, in + 8, (size_t)(length - 8));
    w->visRows = rows;
  }
}

// The default cell sizes are set first because a gridsize key may replace them, and
// R_LoadLightGrid divides by the result, so it must run later. Only the first entity's keys are
// read here.
void R_LoadEntityText(const bspFile_t *file) {
  world_t *w = &trw.world;
  w->lightGridSize[0] = 64;
  w->lightGridSize[1] = 64;
  w->lightGridSize[2] = 128;
  const int32_t length = file->lumpLength[LUMP_ENTITIES];
  const char *in = (const char *)file->base + file->lumpOffset[LUMP_ENTITIES];
  w->entityText = (char *)R_WorldAlloc((int64_t)length + 1);
  int32_t n = 0;
  while (n < length && in[n]) n++;
  memcpy(w->entityText, in, (size_t)n);
  w->entityText[n] = '\0';
  w->entityCursor = w->entityText;

  // Parsing moves a local pointer, leaving entityCursor at the start of the text for
  // RE_NextEntityToken.
  const char *p = w->entityText;
  const char *token = Com_ParseExt(&p, true);
  if (strcmp(token, "{")) return;
  char key[1024], value[1024];
  for (;;) {
    token = Com_ParseExt(&p, true);
    if (!token[0] || !strcmp(token, "}")) break;
    Y_strncpyz(key, token, sizeof(key));
    token = Com_ParseExt(&p, true);
    if (!token[0] || !strcmp(token, "}")) break;
    Y_strncpyz(value, token, sizeof(value));
    // Only the beginning of the key is compared, so numbered keys such as remapshader2 count too,
    // and one entity can carry several remaps.
    const bool vertexRemap = !strncmp(key, "vertexremapshader", 17);
    if (vertexRemap || !strncmp(key, "remapshader", 11)) {
      char *semi = strchr(value, ';');
      if (!semi) {
        ri.Print(PRINT_WARNING,
                 vertexRemap ? "WARNING: no semi colon in vertexshaderremap '%s'\n"
                             : "WARNING: no semi colon in shaderremap '%s'\n",
                 value);
        return;
      }
      *semi = '\0';
      if (!vertexRemap || (r_vertexLight->integer && rl.vertexLightingAllowed)) {
        RE_RemapShader(value, semi + 1, "0");
      }
    } else if (!Y_stricmp(key, "gridsize")) {
      char *fields[3];
      const int found = Com_Split(value, fields, 3, ' ');
      // Missing fields become 0, not the default: "64 64" leaves a height of 0, which
      // R_LoadLightGrid refuses.
      for (int i = 0; i < 3; i++) w->lightGridSize[i] = i < found ? Y_atof(fields[i]) : 0.0f;
    }
  }
}

qboolean RE_NextEntityToken(char *buffer, int32_t size) {
  world_t *w = trw.current;
  if (!w || !w->entityText || !buffer || size < 1) {
    if (buffer && size > 0) buffer[0] = '\0';
    return qfalse;
  }
  const char *p = w->entityCursor;
  const char *token = p ? Com_ParseExt(&p, true) : "";
  Y_strncpyz(buffer, token, size);
  w->entityCursor = p;
  // The end needs both an empty token and no text left, since an empty quoted string in mid-text
  // is a valid token. Reaching it rewinds the cursor, so the next call starts again at the first
  // token.
  if ((!p || !*p) && !token[0]) {
    w->entityCursor = w->entityText;
    return qfalse;
  }
  return qtrue;
}

void R_LoadLightGrid(const bspFile_t *file) {
  world_t *w = &trw.world;
  const brushModel_t *world = &w->brushModels[0];
  int64_t points = 1;
  bool usable = true;
  for (int i = 0; i < 3; i++) {
    const float size = w->lightGridSize[i];
    w->lightGridInvSize[i] = 1.0f / size;
    // a cell below one unit, or counts past what an index holds, leave no grid
    if (!(size >= 1.0f) || !std::isfinite(world->bounds[0][i]) ||
        !std::isfinite(world->bounds[1][i])) {
      usable = false;
      w->lightGridCounts[i] = 0;
      continue;
    }
    // Grid points lie on multiples of the cell size inside the world's box. For bounds -100 to 200
    // and size 64, the origin is -64, top is 192 and the count is 256 / 64 + 1 = 5.
    w->lightGridOrigin[i] = size * ceilf(world->bounds[0][i] / size);
    const float top = size * floorf(world->bounds[1][i] / size);
    const double count = (double)((top - w->lightGridOrigin[i]) / size + 1);
    // A box with no multiple inside it ends up here: bounds 10 to 50 at size 64 give origin 64,
    // top 0 and count 0.
    if (!(count >= 1.0) || count > 0x7FFFFFFF) {
      usable = false;
      w->lightGridCounts[i] = 0;
      continue;
    }
    w->lightGridCounts[i] = (int32_t)count;
    points *= w->lightGridCounts[i];
    if (points > 0x7FFFFFFF / 8) usable = false;
  }
  w->lightGridPoints = nullptr;
  // Each point takes 8 bytes and the lump must match exactly. A mismatch is no error: the world
  // loads with lightGridPoints null.
  if (!usable || file->lumpLength[LUMP_LIGHTGRID] != points * 8) {
    ri.Print(PRINT_WARNING, "WARNING: light grid mismatch\n");
    return;
  }
  const int32_t length = file->lumpLength[LUMP_LIGHTGRID];
  w->lightGridPoints = (byte *)R_WorldAlloc(length);
  memcpy(w->lightGridPoints, file->base + file->lumpOffset[LUMP_LIGHTGRID], (size_t)length);
  // A point starts with two colours of three bytes each, at bytes 0 and 3, and both get the same
  // brightness shift as the lightmaps.
  for (int32_t i = 0; i < length; i += 8) {
    R_OverbrightShiftRGBA(w->lightGridPoints + i);
    R_OverbrightShiftRGBA(w->lightGridPoints + i + 3);
  }
}
