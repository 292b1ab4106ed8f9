// The world's baked lighting: 128 x 128 RGB lightmaps from the map file become one
// image each, or tiles with a 2-texel border in a few large atlases.
#include <cstring>

#include "renderer/rf_bsp.h"
#include "renderer/rf_image.h"

namespace {

constexpr int32_t kTile = 132;

int32_t R_NextPowerOfTwo(int32_t v) {
  int32_t p = 2;
  while (p < v) p <<= 1;
  return p;
}

// Fills ring c of a bordered tile (rows and columns c - 1 and 132 - c) from the ring
// inside it, then its corners from their two edge neighbours.
void R_FillTileRing(byte *out, int32_t c) {
  auto at = [out](int32_t row, int32_t col) { return out + (row * kTile + col) * 4; };
  for (int32_t i = c; i <= kTile - 1 - c; i++) {
    memcpy(at(c - 1, i), at(c, i), 4);
    memcpy(at(kTile - c, i), at(kTile - 1 - c, i), 4);
    memcpy(at(i, c - 1), at(i, c), 4);
    memcpy(at(i, kTile - c), at(i, kTile - 1 - c), 4);
  }
  auto average = [&](int32_t r, int32_t col, int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
    for (int k = 0; k < 4; k++) at(r, col)[k] = (byte)((at(r1, c1)[k] + at(r2, c2)[k]) >> 1);
  };
  average(c - 1, c - 1, c, c - 1, c - 1, c);
  average(c - 1, kTile - c, c - 1, kTile - 1 - c, c, kTile - c);
  average(kTile - c, c - 1, kTile - 1 - c, c - 1, kTile - c, c);
  average(kTile - c, kTile - c, kTile - 1 - c, kTile - c, kTile - c, kTile - 1 - c);
}

}  // namespace

// The input's fourth byte of a texel is the next texel's red: the alpha the device
// gets is whatever follows, as the format always had it. in must hold one byte past
// the lightmap.
void R_ExpandLightmapTile(byte *out, const byte *in, qboolean border) {
  const int32_t stride = border ? kTile : 128;
  const int32_t start = border ? 2 : 0;
  for (int32_t y = 0; y < 128; y++) {
    for (int32_t x = 0; x < 128; x++) {
      byte *t = out + ((y + start) * stride + x + start) * 4;
      memcpy(t, in + (y * 128 + x) * 3, 4);
      R_OverbrightShiftRGBA(t);
    }
  }
  if (border) {
    R_FillTileRing(out, 2);
    R_FillTileRing(out, 1);
  }
}

image_t *R_LightmapImage(int32_t index) {
  const lightmapState_t *lm = &trw.lightmaps;
  if (index < 0 || index >= lm->numImages || !lm->images) return trImages.whiteImage;
  return lm->images[index];
}

void R_LoadLightmapLump(const bspFile_t *file) {
  lightmapState_t *lm = &trw.lightmaps;
  memset(lm, 0, sizeof(*lm));
  lm->width = lm->height = 128;
  lm->tilesPerAtlas = lm->columns = lm->rows = 1;
  lm->scale[0] = lm->scale[1] = 1.0f;
  if (r_vertexLight->integer || glConfig.hardwareClass == 4) {
    return;
  }
  const int32_t length = file->lumpLength[LUMP_LIGHTMAPS];
  const int32_t tiles = length / LIGHTMAP_BYTES;
  if (tiles == 0) {
    return;
  }
  const byte *lump = file->base + file->lumpOffset[LUMP_LIGHTMAPS];
  // Each lightmap is read with one byte beyond it (the last texel's alpha): a copy
  // with a trailing zero keeps that byte inside memory we own.
  byte *source = (byte *)ri.Hunk_AllocateTempMemory(LIGHTMAP_BYTES + 1);
  auto fetch = [&](int32_t i) {
    const int64_t from = (int64_t)i * LIGHTMAP_BYTES;
    memcpy(source, lump + from, LIGHTMAP_BYTES);
    source[LIGHTMAP_BYTES] = from + LIGHTMAP_BYTES < length ? lump[from + LIGHTMAP_BYTES] : 0;
    return source;
  };
  char name[64];
  if (!r_mergeLightmaps->integer) {
    // A single lightmap is made as two images, as maps have always had; the second
    // repeats the first rather than reading past the lump.
    const int32_t count = tiles == 1 ? 2 : tiles;
    lm->images = (image_t **)R_WorldAlloc((int64_t)count * sizeof(image_t *));
    byte *texels = (byte *)ri.Hunk_AllocateTempMemory(128 * 128 * 4);
    for (int32_t i = 0; i < count; i++) {
      R_ExpandLightmapTile(texels, fetch(i < tiles ? i : 0), qfalse);
      Com_sprintf(name, sizeof(name), "*lightmap%d", i);
      lm->images[i] = R_CreateImage(name, nullptr, texels, 128, 128, 0xF4);
      lm->numImages = i + 1;
    }
    lm->numLightmaps = count;
    ri.Hunk_FreeTempMemory(texels);
    ri.Hunk_FreeTempMemory(source);
    return;
  }

  int32_t width = 256, height = 256, columns = 1, rows = 1;
  if (glConfig.maxTextureSize > 256) {
    while (tiles > columns * rows) {
      width = R_NextPowerOfTwo(width + kTile);
      columns = width / kTile;
      if (tiles <= columns * rows) break;
      height = R_NextPowerOfTwo(height + kTile);
      rows = height / kTile;
      if (glConfig.maxTextureSize <= width) break;
    }
  }
  lm->width = width;
  lm->height = height;
  lm->columns = columns;
  lm->rows = rows;
  lm->tilesPerAtlas = columns * rows;
  lm->scale[0] = 128.0f / (float)width;
  lm->scale[1] = 128.0f / (float)height;
  const int32_t atlases = (tiles + lm->tilesPerAtlas - 1) / lm->tilesPerAtlas;
  lm->images = (image_t **)R_WorldAlloc((int64_t)atlases * sizeof(image_t *));
  lm->numLightmaps = tiles;  // the last atlas's free tiles hold nothing
  byte *texels = (byte *)ri.Hunk_AllocateTempMemory(kTile * kTile * 4);
  int32_t next = 0;
  for (int32_t a = 0; a < atlases; a++) {
    Com_sprintf(name, sizeof(name), "*mergedLightmap%d", a);
    image_t *image = R_CreateImage(name, nullptr, nullptr, width, height, 0xF8);
    lm->images[a] = image;
    lm->numImages = a + 1;
    for (int32_t t = 0; t < lm->tilesPerAtlas && next < tiles; t++, next++) {
      R_ExpandLightmapTile(texels, fetch(next), qtrue);
      be.UploadImageData(image, (t % columns) * kTile, (t / columns) * kTile, kTile, kTile,
                         qfalse, texels, (int64_t)kTile * kTile * 4, 4);
    }
    if (rf->LightmapAtlasDone) rf->LightmapAtlasDone(a, image);
  }
  ri.Hunk_FreeTempMemory(texels);
  ri.Hunk_FreeTempMemory(source);
}
