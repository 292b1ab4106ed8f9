// The image manager: turns RGBA pictures into device images (power-of-two sizes,
// picmip, colour tables, mip chains, upload formats), finds images by name across the
// file formats, builds the colour and fog tables and the built-in images, and lists
// what is loaded.
#include <cmath>
#include <cstring>

#include "renderer/rf_image.h"

// Turns named pictures into device images and keeps their records in trImages, in an array and a
// hash table. R_FindImageFile searches the hash, then tries the file readers and passes the RGBA
// result to R_CreateImage, which scales it, applies the light tables, builds the mip chain, packs
// the texels and uploads them. R_BuildColorTables fills the gamma and intensity tables that
// creation bakes into texels, so it has to run before images are made. R_ReleaseImages empties
// both lists again.
imageGlobals_t trImages;

namespace {

struct textureMode_t {
  const char *name;
  int32_t minimize;
  int32_t magnify;
};
// The minimize code runs from 0 to 5; magnify is 1 for the modes that begin with GL_LINEAR and 0
// for the others, since magnification uses no mip levels.
const textureMode_t textureModes[] = {
    {"GL_NEAREST", 0, 0},
    {"GL_LINEAR", 1, 1},
    {"GL_NEAREST_MIPMAP_NEAREST", 2, 0},
    {"GL_LINEAR_MIPMAP_NEAREST", 3, 1},
    {"GL_NEAREST_MIPMAP_LINEAR", 4, 0},
    {"GL_LINEAR_MIPMAP_LINEAR", 5, 1},
};

struct imageReader_t {
  const char *ext;
  void (*load)(const char *name, byte **pic, int32_t *width, int32_t *height);
};
// The order is also the search order when a name's own extension gives no picture: png is tried
// before tga, and so on.
const imageReader_t imageReaders[] = {
    {"png", R_LoadPNG}, {"tga", LoadTGA},   {"jpg", R_LoadJPEG},
    {"jpeg", R_LoadJPEG}, {"pcx", R_LoadPCX}, {"bmp", LoadBMP},
};
constexpr int NUM_IMAGE_READERS = (int)(sizeof(imageReaders) / sizeof(imageReaders[0]));

const byte mipTints[6][4] = {{255, 0, 0, 128},   {255, 255, 0, 128}, {0, 255, 0, 128},
                             {0, 255, 255, 128}, {0, 0, 255, 128},   {255, 0, 255, 128}};

// Temporary memory for pixel work; a size no temporary block can hold is a drop error
// that names the image rather than a wrapped allocation.
byte *R_ImageTemp(const char *name, int64_t size) {
  if (size < 0 || size > 0x7FFFFFFF) {
    ri.Error(ERR_DROP, "R_CreateImage: \"%s\" needs %lld bytes of temporary memory", name,
             (long long)size);
  }
  return (byte *)ri.Hunk_AllocateTempMemory((int32_t)size);
}

// A side never drops below 1, so an 8 x 1 picture shrinks to 4 x 1, 2 x 1 and 1 x 1.
int32_t R_HalfSide(int32_t side) { return side > 1 ? side >> 1 : 1; }

bool R_UsesSoftwareGamma(void) { return !glConfig.hardwareGamma && !be.status->offscreen; }

void R_ApplyLightScale(byte *texels, int64_t count, bool intensity) {
  const bool gamma = R_UsesSoftwareGamma();
  for (int64_t i = 0; i < count; i++) {
    byte *t = texels + i * 4;
    for (int c = 0; c < 3; c++) {
      // Intensity comes first and its result indexes the gamma table; swapping the two would
      // change the colours. Alpha is left alone.
      if (intensity) t[c] = trImages.intensityTable[t[c]];
      if (gamma) t[c] = tr.gammaTable[t[c]];
    }
  }
}

void R_TintMipLevel(byte *texels, int64_t count, int level) {
  const byte *tint = mipTints[level % 6];
  const int a = tint[3];
  for (int64_t i = 0; i < count; i++) {
    byte *t = texels + i * 4;
    for (int c = 0; c < 4; c++) {
      // The shift by 9 halves the blend as well: a white texel under a full tint channel gives
      // (255 * 128 + 255 * 127) >> 9 = 127.
      t[c] = (byte)((tint[c] * a + t[c] * (255 - a)) >> 9);
    }
  }
}

bool R_IsLightmapName(const char *name) {
  // The length test keeps name + 6 inside the string. The search starts there so that at least one
  // character of map name stands before "/lm_", as in "maps/q/lm_0".
  return strlen(name) > 5 && !Y_stricmpn(name, "maps/", 5) && strstr(name + 6, "/lm_");
}

image_t *R_FindInBucket(const char *name, int32_t flags, bool warnWhite) {
  for (image_t *image = trImages.hash[Com_HashName(name, IMAGE_HASH_SIZE)]; image;
       image = image->next) {
    if (Y_stricmp(name, image->name)) continue;
    // A flag mismatch only prints a warning; the caller gets the image with the flags it was first
    // created with.
    if ((warnWhite || strcmp(name, "*white")) && image->flags != flags) {
      ri.Print(PRINT_DEVELOPER, "WARNING: reused image %s with mixed flags (%i vs %i)\n", name,
               image->flags, flags);
    }
    return image;
  }
  return nullptr;
}

int R_HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rgb" or "#rrggbb" to a colour; false for anything else.
bool R_ParseHexColor(const char *text, byte rgb[3]) {
  if (text[0] != '#') return false;
  const size_t len = strlen(text + 1);
  if (len != 3 && len != 6) return false;
  // All digits are checked before rgb is written, so a false return leaves the colour untouched.
  // "#f80" then becomes 255, 136, 0, each digit doubled.
  for (size_t i = 1; i <= len; i++) {
    if (R_HexDigit(text[i]) < 0) return false;
  }
  for (int c = 0; c < 3; c++) {
    if (len == 3) {
      const int d = R_HexDigit(text[1 + c]);
      rgb[c] = (byte)(d << 4 | d);
    } else {
      rgb[c] = (byte)(R_HexDigit(text[1 + 2 * c]) << 4 | R_HexDigit(text[2 + 2 * c]));
    }
  }
  return true;
}

// Tries three sources in turn: a hex colour in r_defaultImage, an image file of that name, and the
// built-in box when the setting is empty or the file cannot be found.
void R_CreateDefaultImage(void) {
  byte data[16][16][4];
  byte rgb[3];
  const char *value = r_defaultImage->string;
  if (R_ParseHexColor(value, rgb)) {
    for (int y = 0; y < 16; y++) {
      for (int x = 0; x < 16; x++) {
        data[y][x][0] = rgb[0];
        data[y][x][1] = rgb[1];
        data[y][x][2] = rgb[2];
        data[y][x][3] = 255;
      }
    }
    trImages.defaultImage = R_CreateImage("*default", nullptr, &data[0][0][0], 16, 16, IMAGE_MIPMAP);
    return;
  }
  if (value[0]) {
    trImages.defaultImage = R_FindImageFile(value, IMAGE_MIPMAP | IMAGE_PICMIP);
    if (trImages.defaultImage) return;
  }
  // The box: grey inside, a white frame.
  memset(data, 32, sizeof(data));
  for (int i = 0; i < 16; i++) {
    memset(data[0][i], 255, 4);
    memset(data[15][i], 255, 4);
    memset(data[i][0], 255, 4);
    memset(data[i][15], 255, 4);
  }
  trImages.defaultImage = R_CreateImage("*default", nullptr, &data[0][0][0], 16, 16, IMAGE_MIPMAP);
}

}  // namespace

// ---------------------------------------------------------------- pixel work

void ResampleTexture(const byte *in, int32_t inWidth, int32_t inHeight, byte *out,
                     int32_t outWidth, int32_t outHeight) {
  // The two column tables below hold 2048 entries, so a wider output would write past them.
  if (outWidth > 2048) {
    ri.Error(ERR_DROP, "ResampleTexture: max width");
  }
  int64_t p1[2048], p2[2048];
  // A 16.16 fixed-point step. Each output texel averages samples at a quarter and three quarters
  // of its width: from 4 columns to 2, p1 picks columns 0 and 2 and p2 picks 1 and 3.
  const int64_t fracstep = (int64_t)inWidth * 65536 / outWidth;
  int64_t frac = fracstep >> 2;
  for (int32_t j = 0; j < outWidth; j++) {
    p1[j] = 4 * (frac >> 16);
    frac += fracstep;
  }
  frac = 3 * (fracstep >> 2);
  for (int32_t j = 0; j < outWidth; j++) {
    p2[j] = 4 * (frac >> 16);
    frac += fracstep;
  }
  // Rows are chosen in the same way; 4 rows to 2 make q 2, so output row 0 reads rows 0 and 1.
  const double q = (double)inHeight / (double)outHeight;
  for (int32_t i = 0; i < outHeight; i++) {
    const byte *row1 = in + (int64_t)inWidth * 4 * (int64_t)((i + 0.25) * q);
    const byte *row2 = in + (int64_t)inWidth * 4 * (int64_t)((i + 0.75) * q);
    byte *o = out + (int64_t)i * outWidth * 4;
    for (int32_t j = 0; j < outWidth; j++, o += 4) {
      const byte *a = row1 + p1[j], *b = row1 + p2[j], *c = row2 + p1[j], *d = row2 + p2[j];
      for (int k = 0; k < 4; k++) {
        o[k] = (byte)((a[k] + b[k] + c[k] + d[k]) >> 2);
      }
    }
  }
}

// Writes the next smaller level of a picture; out may be the same memory as in. The pair and box
// filters can work in place because they write no further than they have already read, while the
// weighted filter reads rows and columns again and needs a temporary copy. A 1 x 1 picture is left
// as it is, and an odd last row or column is dropped.
void R_GenerateMipLevel(byte *out, byte *in, int32_t width, int32_t height) {
  if (width == 1 && height == 1) {
    return;
  }
  if (width == 1 || height == 1) {
    // A line: pairs along its length.
    const int64_t n = (width == 1 ? height : width) / 2;
    for (int64_t i = 0; i < n; i++) {
      for (int k = 0; k < 4; k++) {
        out[i * 4 + k] = (byte)((in[i * 8 + k] + in[i * 8 + 4 + k]) >> 1);
      }
    }
    return;
  }
  const int32_t ow = width >> 1, oh = height >> 1;
  if (r_simpleMipMaps->integer) {
    for (int32_t i = 0; i < oh; i++) {
      const byte *r0 = in + (int64_t)(2 * i) * width * 4;
      const byte *r1 = r0 + (int64_t)width * 4;
      byte *o = out + (int64_t)i * ow * 4;
      for (int32_t j = 0; j < ow; j++) {
        for (int k = 0; k < 4; k++) {
          o[j * 4 + k] = (byte)((r0[j * 8 + k] + r0[j * 8 + 4 + k] + r1[j * 8 + k] +
                                 r1[j * 8 + 4 + k]) >> 2);
        }
      }
    }
    return;
  }
  static const int weights[4][4] = {{1, 2, 2, 1}, {2, 4, 4, 2}, {2, 4, 4, 2}, {1, 2, 2, 1}};
  byte *temp = nullptr;
  byte *dst = out;
  if (out == in) {
    temp = (byte *)ri.Hunk_AllocateTempMemory(ow * oh * 4);
    dst = temp;
  }
  // The masks wrap neighbours round the edges, so that a tiling texture stays seamless: at width
  // 8, column -1 becomes 7. This works for power-of-two sides only.
  const int32_t rowMask = height - 1, colMask = width - 1;
  for (int32_t i = 0; i < oh; i++) {
    for (int32_t j = 0; j < ow; j++) {
      int sum[4] = {0, 0, 0, 0};
      for (int r = 0; r < 4; r++) {
        const int32_t y = (2 * i - 1 + r) & rowMask;
        for (int c = 0; c < 4; c++) {
          const int32_t x = (2 * j - 1 + c) & colMask;
          const byte *t = in + ((int64_t)y * width + x) * 4;
          for (int k = 0; k < 4; k++) sum[k] += t[k] * weights[r][c];
        }
      }
      byte *o = dst + ((int64_t)i * ow + j) * 4;
      // 36 is the sum of the sixteen weights, so a flat colour keeps its value.
      for (int k = 0; k < 4; k++) o[k] = (byte)(sum[k] / 36);
    }
  }
  if (temp) {
    memcpy(out, temp, (size_t)ow * oh * 4);
    ri.Hunk_FreeTempMemory(temp);
  }
}

byte *R_PackImageData(const image_t *image, const byte *levels, int64_t byteCount,
                      int32_t *bytesPerTexel) {
  // The byte count covers the whole mip chain, so all levels are packed in one run.
  const int64_t texels = byteCount / 4;
  switch (image->internalFormat) {
    case IMAGE_FORMAT_A1R5G5B5:
    case IMAGE_FORMAT_B4G4R4A4: {
      // Each channel's reduction looked up once, not rounded per texel.
      byte five[256], four[256];
      for (int v = 0; v < 256; v++) {
        five[v] = (byte)(int)(v * 31 / 255.0 + 0.5);
        four[v] = (byte)(int)(v * 15 / 255.0 + 0.5);
      }
      byte *out = R_ImageTemp(image->name, texels * 2);
      const bool opaque = image->internalFormat == IMAGE_FORMAT_A1R5G5B5;
      for (int64_t i = 0; i < texels; i++) {
        const byte *t = levels + i * 4;
        // In the opaque format the top bit is set and the texel's alpha ignored: 255, 128, 0
        // reduces to 31, 16, 0 and the word 0xFE00, stored low byte first.
        const uint16_t word =
            opaque ? (uint16_t)(0x8000 | five[t[0]] << 10 | five[t[1]] << 5 | five[t[2]])
                   : (uint16_t)(four[t[0]] << 4 | four[t[1]] << 8 | four[t[2]] << 12 | four[t[3]]);
        out[i * 2] = (byte)(word & 0xFF);
        out[i * 2 + 1] = (byte)(word >> 8);
      }
      *bytesPerTexel = 2;
      return out;
    }
    case IMAGE_FORMAT_B8G8R8A8: {
      byte *out = R_ImageTemp(image->name, texels * 4);
      for (int64_t i = 0; i < texels; i++) {
        out[i * 4] = levels[i * 4 + 2];
        out[i * 4 + 1] = levels[i * 4 + 1];
        out[i * 4 + 2] = levels[i * 4];
        out[i * 4 + 3] = levels[i * 4 + 3];
      }
      *bytesPerTexel = 4;
      return out;
    }
    default:
      *bytesPerTexel = 4;
      // No copy is made here. The caller compares the returned pointer with its own buffer to know
      // whether there is one to free.
      return (byte *)levels;
  }
}

void R_OverbrightShiftRGBA(byte *rgba) {
  const int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
  int r = rgba[0], g = rgba[1], b = rgba[2];
  if (shift >= 0) {
    r <<= shift;
    g <<= shift;
    b <<= shift;
    const int top = r > g ? (r > b ? r : b) : (g > b ? g : b);
    // Scaling all three by the largest keeps the hue where clamping would shift it: 100, 60, 20
    // shifted by 2 is 400, 240, 80 and ends as 255, 153, 51.
    if (top > 255) {
      r = r * 255 / top;
      g = g * 255 / top;
      b = b * 255 / top;
    }
  } else {
    r >>= -shift;
    g >>= -shift;
    b >>= -shift;
  }
  if (r_mapGreyScale->integer) {
    r = g = b = (int)(0.2126f * r + 0.7152f * g + 0.0722f * b);
  } else if (r_mapGreyScale->value != 0.0f) {
    // A fraction blends towards grey and its sign is ignored here; a whole part of 1 or more takes
    // the branch above and removes colour entirely.
    const float a = fabsf(r_mapGreyScale->value);
    const float l = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    r = (int)(r * (1 - a) + l * a);
    g = (int)(g * (1 - a) + l * a);
    b = (int)(b * (1 - a) + l * a);
  }
  rgba[0] = (byte)r;
  rgba[1] = (byte)g;
  rgba[2] = (byte)b;
}

// ---------------------------------------------------------------- creation

image_t *R_CreateImage(const char *name, const char *fileName, const byte *pic, int32_t width,
                       int32_t height, int32_t flags) {
  const size_t nameLength = strlen(name);
  if (nameLength + 1 > MAX_IMAGE_NAME) {
    ri.Error(ERR_DROP, "R_CreateImage: \"%s\" is too long", name);
  }
  const char *baseName = name;
  if (fileName && Y_stricmp(fileName, name)) {
    const char *slash = strrchr(fileName, '/');
    baseName = slash ? slash + 1 : fileName;
  }
  if (trImages.numImages == MAX_DRAWIMAGES) {
    ri.Error(ERR_DROP, "R_CreateImage: MAX_DRAWIMAGES hit");
  }
  int32_t scaledWidth = width, scaledHeight = height;
  // The lightmap bits are added for this test because flags itself receives them only after the
  // record is made.
  if (!((flags | (R_IsLightmapName(name) ? 0x90 : 0)) & IMAGE_NO_SCALE)) {
    // Finds the smallest power of two that holds the side: 300 becomes 512, or 256 with
    // r_roundImagesDown, while 256 stays as it is.
    for (scaledWidth = 1; scaledWidth < width; scaledWidth <<= 1) {}
    for (scaledHeight = 1; scaledHeight < height; scaledHeight <<= 1) {}
    if (r_roundImagesDown->integer && scaledWidth > width) scaledWidth >>= 1;
    if (r_roundImagesDown->integer && scaledHeight > height) scaledHeight >>= 1;
  }
  // Both sides are halved together to keep the proportions. The short side of a long strip can
  // reach 0 here, which the clamps below raise to 1.
  while (scaledWidth > glConfig.maxTextureSize || scaledHeight > glConfig.maxTextureSize) {
    scaledWidth >>= 1;
    scaledHeight >>= 1;
  }
  if (scaledWidth < 1) scaledWidth = 1;
  if (scaledHeight < 1) scaledHeight = 1;
  const int64_t scaledTexels = (int64_t)scaledWidth * scaledHeight;

  // Sizes are known before anything is made, so a picture too large for temporary
  // memory leaves no half-made record behind.
  if (scaledTexels * 8 > 0x7FFFFFFF) {
    // Called for its drop error, which names the image; the size is already known to be too large.
    R_ImageTemp(name, scaledTexels * 8);
  }
  const size_t baseLength = baseName == name ? 0 : strlen(baseName) + 1;
  // One block holds the record, its name and, when it differs, the base name, so the strings live
  // exactly as long as the record.
  image_t *image = (image_t *)ri.Hunk_Alloc((int32_t)(sizeof(image_t) + nameLength + 1 + baseLength), 1);
  image->name = (char *)(image + 1);
  memcpy(image->name, name, nameLength + 1);
  if (baseLength) {
    image->baseName = image->name + nameLength + 1;
    memcpy(image->baseName, baseName, baseLength);
  } else {
    image->baseName = image->name;
  }
  const uint32_t hash = Com_HashName(name, IMAGE_HASH_SIZE);
  image->next = trImages.hash[hash];
  trImages.hash[hash] = image;
  trImages.images[trImages.numImages++] = image;

  if (R_IsLightmapName(name)) {
    flags |= 0x90;  // lightmaps keep their size
  }
  image->flags = flags;
  image->width = width;
  image->height = height;
  image->wrapMode = (flags & IMAGE_CLAMP_BORDER) ? 3 : (flags & IMAGE_CLAMP_EDGE) ? 2 : 0;

  // Eight bytes a texel leave room for the full mip chain. The worst case is a line, where n
  // texels need fewer than 2n over all levels at four bytes each.
  byte *work = R_ImageTemp(name, scaledTexels * 8);
  // The picture at the scaled size, in memory of our own so the caller's stays intact.
  byte *data = R_ImageTemp(name, scaledTexels * 4);
  if (!pic) {
    memset(data, 0, (size_t)scaledTexels * 4);
  } else if (width != scaledWidth || height != scaledHeight) {
    ResampleTexture(pic, width, height, data, scaledWidth, scaledHeight);
  } else {
    memcpy(data, pic, (size_t)scaledTexels * 4);
  }
  if ((flags & IMAGE_OVERBRIGHT_SHIFT) && pic) {
    for (int64_t i = 0; i < scaledTexels; i++) R_OverbrightShiftRGBA(data + i * 4);
  }

  int32_t uploadWidth = scaledWidth, uploadHeight = scaledHeight;
  // With r_nomip set, picmip applies only to images made while the world map loads. Each step of
  // r_picmip halves both sides, so 256 becomes 128 at 1.
  if ((flags & IMAGE_PICMIP) && !(r_nomip->integer && !trImages.worldMapLoading)) {
    uploadWidth >>= r_picmip->integer;
    uploadHeight >>= r_picmip->integer;
  }
  if (uploadWidth < 1) uploadWidth = 1;
  if (uploadHeight < 1) uploadHeight = 1;

  int32_t levels = 1;
  qboolean mipmapped = qfalse;
  int64_t byteCount = (int64_t)uploadWidth * uploadHeight * 4;
  byte *level = nullptr;
  // An image with no mip chain and no reduction is uploaded as it stands; the light tables are
  // applied only in the other branch.
  if (!(flags & IMAGE_MIPMAP) && uploadWidth == scaledWidth && uploadHeight == scaledHeight) {
    memcpy(work, data, (size_t)byteCount);
  } else {
    int32_t w = scaledWidth, h = scaledHeight;
    while (w > uploadWidth || h > uploadHeight) {
      // The picture is reduced in place by the mip filter, one halving for each picmip step.
      R_GenerateMipLevel(data, data, w, h);
      w = R_HalfSide(w);
      h = R_HalfSide(h);
    }
    level = R_ImageTemp(name, byteCount);
    memcpy(level, data, (size_t)byteCount);
    const int64_t texels = (int64_t)uploadWidth * uploadHeight;
    if (!(flags & IMAGE_NO_LIGHT_SCALE)) {
      // Scaled before the chain is built, so the smaller levels are averages of finished texels.
      // The intensity table is used for mipmapped images only; gamma does not depend on that flag.
      R_ApplyLightScale(level, texels, (flags & IMAGE_MIPMAP) != 0);
    }
    memcpy(work, level, (size_t)byteCount);
    if ((flags & IMAGE_MIPMAP) && (uploadWidth > 1 || uploadHeight > 1)) {
      mipmapped = qtrue;
      int generated = 0;
      // Each level is made from the one before and appended to work. An 8 x 4 image gives 128 + 32
      // + 8 + 4 = 172 bytes in four levels, and levels counts the base too.
      while (w > 1 || h > 1) {
        R_GenerateMipLevel(level, level, w, h);
        w = R_HalfSide(w);
        h = R_HalfSide(h);
        const int64_t n = (int64_t)w * h;
        if (r_colorMipLevels->integer) R_TintMipLevel(level, n, generated);
        memcpy(work + byteCount, level, (size_t)n * 4);
        byteCount += n * 4;
        generated++;
      }
      levels = 1 + generated;
    }
  }

  int32_t format = IMAGE_FORMAT_R8G8B8A8;
  // A nonzero setting of at most 16 selects two-byte texels, except for lightmaps. One texel of
  // the base level that is not opaque is enough to choose the format with alpha.
  if (r_texturebits->integer != 0 && r_texturebits->integer <= 16 && !(flags & IMAGE_LIGHTMAP)) {
    format = IMAGE_FORMAT_A1R5G5B5;
    const int64_t texels = (int64_t)uploadWidth * uploadHeight;
    for (int64_t i = 0; i < texels; i++) {
      if (work[i * 4 + 3] != 255) {
        format = IMAGE_FORMAT_B4G4R4A4;
        break;
      }
    }
  }
  // A back end with its own choice overrides the format picked above. It has to be settled before
  // both the image creation and the packing, which rely on it.
  if (be.ChooseImageFormat) {
    format = be.ChooseImageFormat(image, work, (int64_t)uploadWidth * uploadHeight, pic ? qtrue : qfalse);
  }
  image->internalFormat = format;
  image->uploadWidth = uploadWidth;
  image->uploadHeight = uploadHeight;
  image->handle = image->view = image->descriptor = 0;
  be.CreateImage(image, uploadWidth, uploadHeight, format, levels);
  int32_t bytesPerTexel;
  byte *packed = R_PackImageData(image, work, byteCount, &bytesPerTexel);
  be.UploadImageData(image, 0, 0, uploadWidth, uploadHeight, mipmapped, packed,
                     byteCount / 4 * bytesPerTexel, bytesPerTexel);
  // Temporary blocks are released in the reverse order of their allocation. An unpacked image
  // returns work itself, which must not be freed twice.
  if (packed != work) ri.Hunk_FreeTempMemory(packed);
  if (level) ri.Hunk_FreeTempMemory(level);
  ri.Hunk_FreeTempMemory(data);
  ri.Hunk_FreeTempMemory(work);
  return image;
}

// ---------------------------------------------------------------- finding by name

image_t *R_FindImageFile(const char *name, int32_t flags) {
  if (!name) {
    return nullptr;
  }
  image_t *image = R_FindInBucket(name, flags, false);
  if (image) return image;
  const char *dot = strchr(name, '.');
  // A name with an extension also matches an image registered without one, so "a/b.tga" reuses
  // "a/b". A dot at the very start does not count as an extension.
  if (dot && dot > name) {
    char stripped[MAX_IMAGE_NAME];
    Com_StripExtension(name, stripped, sizeof(stripped));
    image = R_FindInBucket(stripped, flags, true);
    if (image) return image;
  }

  char loadName[MAX_IMAGE_NAME];
  Y_strncpyz(loadName, name, sizeof(loadName));
  byte *pic = nullptr;
  int32_t width = 0, height = 0;
  int tried = -1;
  const char *ext = Com_GetExtension(loadName);
  if (ext && ext[0]) {
    for (int i = 0; i < NUM_IMAGE_READERS; i++) {
      if (Y_stricmp(ext, imageReaders[i].ext)) continue;
      imageReaders[i].load(loadName, &pic, &width, &height);
      if (!pic) {
        char bare[MAX_IMAGE_NAME];
        // When the named format yields nothing, the extension is removed so that the loop below
        // can append the others. The reader that just failed is remembered and skipped.
        Com_StripExtension(loadName, bare, sizeof(bare));
        Y_strncpyz(loadName, bare, sizeof(loadName));
        tried = i;
      }
      break;
    }
  }
  if (!pic) {
    for (int i = 0; i < NUM_IMAGE_READERS && !pic; i++) {
      if (i == tried) continue;
      const char *candidate = Com_TempFormat("%s.%s", loadName, imageReaders[i].ext);
      char attempt[MAX_IMAGE_NAME * 2];
      Y_strncpyz(attempt, candidate, sizeof(attempt));
      imageReaders[i].load(attempt, &pic, &width, &height);
      // The path that worked becomes the base name shown by the image list, while the image is
      // still registered under the name the caller asked for.
      if (pic) Y_strncpyz(loadName, attempt, sizeof(loadName));
    }
    // No default image is substituted here; the caller has to deal with null.
    if (!pic) return nullptr;
  }

  if (trImages.worldMapLoading && r_mapGreyScale->value > 0.0f) {
    const int64_t texels = (int64_t)width * height;
    const float v = r_mapGreyScale->value;
    for (int64_t i = 0; i < texels; i++) {
      byte *t = pic + i * 4;
      const float luma = 0.2126f * t[0] + 0.7152f * t[1] + 0.0722f * t[2];
      for (int c = 0; c < 3; c++) {
        // A setting of 1 or more gives plain luma. At 0.5 the colour 200, 100, 0 has luma 114 and
        // becomes 157, 107, 57.
        t[c] = r_mapGreyScale->integer ? (byte)(int)luma : (byte)(int)((1 - v) * t[c] + v * luma);
      }
    }
  }
  image = R_CreateImage(name, loadName, pic, width, height, flags);
  // R_CreateImage works on its own copy, so the decoded picture can go now.
  ri.Free(pic);
  return image;
}

// ---------------------------------------------------------------- tables

void R_BuildColorTables(void) {
  const int obb = r_overBrightBits->integer;
  const bool offscreen = be.status->offscreen != 0;
  int shift;
  bool setRamp;
  // With gamma baked into the texels, or in a window with a hardware ramp and no negative setting,
  // nothing is shifted. In the remaining cases the overbright shift is the size of
  // r_overBrightBits, at most 2, or 1 at 16 colour bits or fewer.
  if (!glConfig.hardwareGamma && !offscreen) {
    shift = 0;
    setRamp = glConfig.isFullscreen || obb < 0;
  } else if (glConfig.hardwareGamma && !offscreen && !glConfig.isFullscreen && obb >= 0) {
    shift = 0;
    setRamp = false;
  } else {
    shift = obb < 0 ? -obb : obb;
    const int limit = glConfig.colorBits > 16 ? 2 : 1;
    if (shift > limit) shift = limit;
    setRamp = true;
  }
  trImages.overbrightShift = shift;
  tr.overbrightBits = shift;
  // Identity light is the value that the shift brings back to full brightness: a shift of 1 gives
  // 0.5 and the byte 127.
  trImages.identityLight = 1.0f / (float)(1 << shift);
  trImages.identityLightByte = (int32_t)(255 * trImages.identityLight);

  const float gamma = r_gamma->value;
  for (int i = 0; i < 256; i++) {
    int v = gamma == 1.0f ? i : (int)(255 * pow(i / 255.0, 1.0 / gamma) + 0.5);
    v <<= shift;
    // Shifted entries saturate: with gamma 1 and a shift of 1, entry 100 becomes 200 and entries
    // from 128 up become 255.
    tr.gammaTable[i] = (byte)(v > 255 ? 255 : v < 0 ? 0 : v);
    int s = (int)(i * r_intensity->value);
    trImages.intensityTable[i] = (byte)(s > 255 ? 255 : s);
  }
  be.RebuildGammaPipelines();
  if (rl.hardwareGammaCapable) {
    if (offscreen) {
      // An offscreen target gets the linear ramp, so the display passes its values on unchanged.
      ri.GLW_SetGammaRamp(trImages.linearTable, trImages.linearTable, trImages.linearTable);
    } else if (setRamp) {
      ri.GLW_SetGammaRamp(tr.gammaTable, tr.gammaTable, tr.gammaTable);
    }
  }
}

void RE_ReapplyGamma(void) {
  // Only the tables, pipelines and ramp are renewed; images already uploaded keep the gamma and
  // intensity baked into them.
  if (rl.inited) {
    R_BuildColorTables();
  }
}

void R_BuildFogTable(void) {
  for (int i = 0; i < 256; i++) {
    // The square root makes fog rise quickly at first: entry 64, a quarter of the way, is already
    // about 0.5.
    trImages.fogTable[i] = sqrtf((float)i / 255.0f);
  }
}

// Returns 0 to 1 from the fog coordinates. Below the small thresholds there is no fog; between t =
// 1/32 and 31/32 the distance is scaled from 0 to 1, being halved at t = 0.5. Full density is
// reached at s = 0.125, where 0.125 * 2040 is the last table index, 255.
float R_FogOpacity(float s, float t) {
  if (t < 1.0f / 32 || s < 1.0f / 512) {
    return 0.0f;
  }
  s -= 1.0f / 512;
  if (t < 31.0f / 32) {
    s *= (t - 1.0f / 32) * 16.0f / 15.0f;
  }
  // Coordinates from module positions may be NaN: those read as dense fog.
  if (!(s <= 0.125f)) {
    return trImages.fogTable[255];
  }
  return trImages.fogTable[(int)(s * 2040)];
}

// ---------------------------------------------------------------- built-in images

void R_CreateInternalImages(void) {
  R_CreateDefaultImage();

  byte data[32][256][4];
  // The start of the buffer serves as a tightly packed 8 x 8 picture. It is refilled for each
  // image below, which works because R_CreateImage does not keep the caller's memory.
  memset(data, 0, 8 * 8 * 4);
  trImages.blackImage = R_CreateImage("*black", nullptr, &data[0][0][0], 8, 8, 0);
  memset(data, 255, 8 * 8 * 4);
  trImages.whiteImage = R_CreateImage("*white", nullptr, &data[0][0][0], 8, 8, 0);
  byte *p = &data[0][0][0];
  for (int i = 0; i < 64; i++) {
    p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = (byte)trImages.identityLightByte;
    p[i * 4 + 3] = 255;
  }
  trImages.identityLightImage = R_CreateImage("*identityLight", nullptr, p, 8, 8, 0);

  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 16; x++) {
      const double dx = 7.5 - x, dy = 7.5 - y;
      // Brightness falls with the squared distance from the centre. The brightest border texel has
      // 4000 / 56.5 = 70, which is under 75 and becomes 0, so clamping at the edge adds no light
      // outside the spot.
      int d = (int)(4000 / (dx * dx + dy * dy));
      if (d > 255) d = 255;
      else if (d < 75) d = 0;
      byte *t = p + (y * 16 + x) * 4;
      t[0] = t[1] = t[2] = (byte)d;
      t[3] = 255;
    }
  }
  trImages.dlightImage = R_CreateImage("*dlight", nullptr, p, 16, 16, IMAGE_CLAMP_EDGE);

  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 256; x++) {
      // Samples at texel centres, hence the added halves. The opacity goes into alpha and the
      // colour stays white.
      const float d = R_FogOpacity((x + 0.5f) / 256, (y + 0.5f) / 32);
      data[y][x][0] = data[y][x][1] = data[y][x][2] = 255;
      data[y][x][3] = (byte)(int)(255 * d);
    }
  }
  trImages.fogImage = R_CreateImage("*fog", nullptr, &data[0][0][0], 256, 32, IMAGE_CLAMP_EDGE);
}

void R_InitImageSystem(void) {
  // The linear table must be filled before R_BuildColorTables, which may load it as the display's
  // ramp; the tables in turn come before the built-in images, one of which is filled with the
  // identity light byte.
  for (int i = 0; i < 256; i++) {
    trImages.linearTable[i] = (byte)i;
  }
  memset(trImages.hash, 0, sizeof(trImages.hash));
  trImages.textureMinMode = 3;  // GL_LINEAR_MIPMAP_NEAREST until the setting is applied
  trImages.textureMagFilter = 1;
  if (rl.inited) {
    R_BuildColorTables();
  }
  R_CreateInternalImages();
}

// ---------------------------------------------------------------- texture mode, release

void R_ApplyTextureMode(const char *name) {
  for (const textureMode_t &mode : textureModes) {
    if (Y_stricmp(mode.name, name)) continue;
    trImages.textureMinMode = mode.minimize;
    trImages.textureMagFilter = mode.magnify;
    // The device must be idle before descriptors that earlier frames may still use are rewritten.
    be.WaitIdle();
    for (int32_t i = 0; i < trImages.numImages; i++) {
      image_t *image = trImages.images[i];
      // Images without a mip chain do not follow the setting.
      if (image->flags & IMAGE_MIPMAP) {
        be.UpdateImageDescriptor(image, mode.minimize, mode.magnify);
      }
    }
    return;
  }
  ri.Print(PRINT_ALL, "bad texture filter name '%s'\n", name);
}

void R_ReleaseImages(void) {
  // Work still running on the device could read these images, so it has to finish before they are
  // destroyed.
  be.WaitIdle();
  for (int32_t i = 0; i < trImages.numImages; i++) {
    image_t *image = trImages.images[i];
    be.DestroyImage(image);
    image->handle = image->view = 0;
  }
  // The lists only forget the records; their hunk memory is not freed here.
  memset(trImages.images, 0, sizeof(trImages.images));
  trImages.numImages = 0;
  memset(trImages.hash, 0, sizeof(trImages.hash));
  memset(trImages.scratchImages, 0, sizeof(trImages.scratchImages));
  trImages.cinematicImage = nullptr;
  trImages.currentTextureUnit = 0;
}

int32_t R_SumTexelsUsedThisFrame(void) {
  int32_t total = 0;
  for (int32_t i = 0; i < trImages.numImages; i++) {
    const image_t *image = trImages.images[i];
    // Counts the base level's texels once for each image used in the frame, however often it was
    // drawn.
    if (image->frameUsed == tr.frameCount) {
      total += image->uploadWidth * image->uploadHeight;
    }
  }
  return total;
}

// ---------------------------------------------------------------- "imagelist"

void R_ImageList_f(void) {
  ri.Print(PRINT_ALL, "\n -n- --w-- --h-- type  -size- --name-------\n");
  int64_t total = 0;
  for (int32_t i = 0; i < trImages.numImages; i++) {
    const image_t *image = trImages.images[i];
    int64_t size = (int64_t)image->uploadWidth * image->uploadHeight;
    const char *type;
    int32_t halfBytes = 0;
    if (be.ImageFormatName) {
      type = be.ImageFormatName(image->internalFormat, &halfBytes);
      // The size is given in half bytes so that formats under one byte a texel can be counted: 8 x
      // 8 texels at one half byte are 32 bytes.
      size = size * halfBytes / 2;
    } else switch (image->internalFormat) {
      case IMAGE_FORMAT_B4G4R4A4: type = "RGBA "; size *= 2; break;
      case IMAGE_FORMAT_A1R5G5B5: type = "RGB  "; size *= 2; break;
      case IMAGE_FORMAT_R8G8B8A8: type = "RGBA "; size *= 4; break;
      case IMAGE_FORMAT_B8G8R8A8: type = "BGRA "; size *= 4; break;
      default: type = "???? "; break;
    }
    if (image->flags & IMAGE_MIPMAP) {
      // The mip levels are estimated as half the base size again.
      size += size / 2;
    }
    total += size;
    int64_t shown = size;
    const char *unit = "b ";
    if (size >= 2048) {
      // Sizes are rounded up at each change of unit: 6291456 bytes are 6144 kb and are shown as 6
      // Mb.
      shown = (size + 1023) >> 10;
      unit = "kb";
      if (size + 1023 > 0x1FFFFF) {
        shown = (shown + 1023) >> 10;
        unit = "Mb";
      }
    }
    char name[MAX_STRING_CHARS];
    if (Y_stricmp(image->name, image->baseName)) {
      Com_sprintf(name, 133, "%s => ^3%s", image->name, image->baseName);
    } else {
      Y_strncpyz(name, image->name, sizeof(name));
    }
    ri.Print(PRINT_ALL, " %3i %5i %5i %s %4i%s %s\n", i, image->uploadWidth, image->uploadHeight,
             type, (int)shown, unit, name);
  }
  ri.Print(PRINT_ALL, " -----------------------\n");
  ri.Print(PRINT_ALL, " approx %i kbytes\n", (int)((total + 1023) / 1024));
  ri.Print(PRINT_ALL, " %i total images\n\n", trImages.numImages);
}
