// The image manager's records and operations, the image file readers, and image
// binding: shared by the renderer front end's files.
#pragma once

#include "renderer/rf_local.h"

#define MAX_DRAWIMAGES 2048
#define IMAGE_HASH_SIZE 1024
#define MAX_IMAGE_NAME 64
#define MAX_CINEMATIC_SCRATCH 16

enum {
  IMAGE_MIPMAP = 0x1,
  IMAGE_PICMIP = 0x2,
  IMAGE_CLAMP_EDGE = 0x4,
  IMAGE_CLAMP_BORDER = 0x8,
  IMAGE_NO_LIGHT_SCALE = 0x20,
  IMAGE_LIGHTMAP = 0x40,
  IMAGE_NO_SCALE = 0x80,
  IMAGE_OVERBRIGHT_SHIFT = 0x200
};

// Upload formats, as the device's format codes.
enum {
  IMAGE_FORMAT_B4G4R4A4 = 3,
  IMAGE_FORMAT_A1R5G5B5 = 8,
  IMAGE_FORMAT_R8G8B8A8 = 37,
  IMAGE_FORMAT_B8G8R8A8 = 44
};

typedef struct image_s {
  char *name;
  char *baseName;
  struct image_s *next;   // in the same name-hash bucket
  int32_t width, height;
  int32_t uploadWidth, uploadHeight;
  int32_t flags;
  int32_t frameUsed;
  int32_t internalFormat;
  int32_t wrapMode;       // 0 repeat, 2 clamp to edge, 3 clamp to border
  uint64_t handle, view, descriptor;
} image_t;

typedef struct {
  image_t *images[MAX_DRAWIMAGES];
  int32_t numImages;
  image_t *hash[IMAGE_HASH_SIZE];
  image_t *defaultImage, *blackImage, *whiteImage, *identityLightImage, *dlightImage,
      *fogImage;
  image_t *scratchImages[MAX_CINEMATIC_SCRATCH];
  image_t *cinematicImage;   // the "<cinematic>" shader's stage image: the last slot stretched
  qboolean worldMapLoading;  // set while a world loads
  int32_t overbrightShift;
  float identityLight;
  int32_t identityLightByte;
  byte linearTable[256];
  byte intensityTable[256];
  float fogTable[256];
  int32_t textureMinMode;    // 0..5
  int32_t textureMagFilter;  // 0 nearest, 1 linear
  int32_t currentTextureUnit;
} imageGlobals_t;

extern imageGlobals_t trImages;

// ---------------------------------------------------------------- the manager
image_t *R_CreateImage(const char *name, const char *fileName, const byte *pic, int32_t width,
                       int32_t height, int32_t flags);
image_t *R_FindImageFile(const char *name, int32_t flags);
void ResampleTexture(const byte *in, int32_t inWidth, int32_t inHeight, byte *out,
                     int32_t outWidth, int32_t outHeight);
void R_GenerateMipLevel(byte *out, byte *in, int32_t width, int32_t height);
byte *R_PackImageData(const image_t *image, const byte *levels, int64_t byteCount,
                      int32_t *bytesPerTexel);
void R_BuildColorTables(void);
void R_ApplyTextureMode(const char *name);
void R_InitImageSystem(void);
void R_ReleaseImages(void);
void R_CreateInternalImages(void);
void R_BuildFogTable(void);
float R_FogOpacity(float s, float t);
int32_t R_SumTexelsUsedThisFrame(void);
void R_ImageList_f(void);
// The loaded world's lightmap image (or atlas) of a lightmap index; the white image for
// any other index.
image_t *R_LightmapImage(int32_t index);
// Scales a texel's colour so that no channel passes 255 after the overbright shift.
void R_OverbrightShiftRGBA(byte *rgba);

// ---------------------------------------------------------------- the readers
// Each takes a file name and hands back an RGBA picture from slot 7, rows top to
// bottom, or none.
void R_LoadPNG(const char *name, byte **pic, int32_t *width, int32_t *height);
void LoadTGA(const char *name, byte **pic, int32_t *width, int32_t *height);
void LoadBMP(const char *name, byte **pic, int32_t *width, int32_t *height);
void R_LoadPCX(const char *name, byte **pic, int32_t *width, int32_t *height);
void R_LoadJPEG(const char *name, byte **pic, int32_t *width, int32_t *height);
// The decoders behind them, over a file already in memory. TGA and BMP put the text
// of their drop error into error instead of raising it.
qboolean R_DecodePNG(const char *name, const byte *data, int32_t length, byte **pic,
                     int32_t *width, int32_t *height);
qboolean R_DecodeTGA(const char *name, const byte *data, int32_t length, byte **pic,
                     int32_t *width, int32_t *height, char *error, int32_t errorSize);
qboolean R_DecodeBMP(const char *name, const byte *data, int32_t length, byte **pic,
                     int32_t *width, int32_t *height, char *error, int32_t errorSize);
qboolean R_DecodePCX(const char *name, const byte *data, int32_t length, byte **pic,
                     int32_t *width, int32_t *height);

// ---------------------------------------------------------------- binding and cinematics
void GL_Bind(image_t *image);
void GL_SelectTexture(int32_t unit);
void RB_DrawImageOverview(void);
void RB_DrawDebugPolygon(int32_t color, int32_t numPoints, const float *points);
void RB_TransformLocalPoint(const vec3_t in, vec3_t out);
