// GL textures behind the front end's image manager: the front end keeps the sizes,
// picmip, colour tables and mip chains; here each image gets its texture name on its
// unit, the GL internal format, every level through glTexImage2D (lightmap tiles through
// glTexSubImage2D), its filters from the texture mode and its wrap modes.
#include <cstring>

#include "renderer_gl/gl_local.h"

namespace {

enum : uint32_t {
  GL_RGBA = 0x1908,
  GL_RGB5 = 0x8050,
  GL_RGB8 = 0x8051,
  GL_RGBA4 = 0x8056,
  GL_RGBA8 = 0x8058,
  GL_RGB4_S3TC = 0x83A1,
  GL_COMPRESSED_RGB_S3TC_DXT1_EXT = 0x83F0,
  GL_COMPRESSED_RGBA_S3TC_DXT1_EXT = 0x83F1,
  GL_TEXTURE_WRAP_S = 0x2802,
  GL_TEXTURE_WRAP_T = 0x2803,
  GL_REPEAT = 0x2901,
  GL_CLAMP_TO_BORDER = 0x812D,
  GL_TEXTURE_MAX_ANISOTROPY_EXT = 0x84FE,
};

// Images whose GL format is fixed when they are made, whatever their texels hold.
constexpr int32_t IMAGE_FIXED_RGB = 0x100;
constexpr int32_t IMAGE_NO_COMPRESSION = 0x10;

const uint32_t minFilters[6] = {GL_NEAREST,
                                GL_LINEAR,
                                GL_NEAREST_MIPMAP_NEAREST,
                                GL_LINEAR_MIPMAP_NEAREST,
                                GL_NEAREST_MIPMAP_LINEAR,
                                GL_LINEAR_MIPMAP_LINEAR};

int32_t ImageUnit(const image_t *image) {
  return (image->flags & IMAGE_LIGHTMAP) && GL_Multitexture() ? 1 : 0;
}

void SetFilters(const image_t *image) {
  if (image->flags & IMAGE_MIPMAP) {
    if (glExt.anisotropy) {
      ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, glExt.maxAnisotropy);
    }
    int32_t mode = trImages.textureMinMode;
    if (mode < 0 || mode > 5) mode = 3;
    ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (int32_t)minFilters[mode]);
    ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                      (int32_t)(trImages.textureMagFilter ? GL_LINEAR : GL_NEAREST));
  } else {
    if (glExt.anisotropy) {
      ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
    }
    ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
}

void SetWrap(const image_t *image) {
  const int32_t wrap = (image->flags & IMAGE_CLAMP_BORDER) ? (int32_t)GL_CLAMP_TO_BORDER
                       : (image->flags & IMAGE_CLAMP_EDGE) ? glExt.clampMode
                                                           : (int32_t)GL_REPEAT;
  ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  ygl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

// Binds an image on its unit for an upload; the unit and texture bound before come back
// through RestoreBinding.
struct savedBinding_t {
  int32_t unit;
  uint32_t texture;
};

savedBinding_t BindForUpload(const image_t *image) {
  const savedBinding_t saved = {glState.currenttmu, glState.currenttextures[glState.currenttmu]};
  if (GL_Multitexture()) {
    GL_SelectUnit(ImageUnit(image));
  }
  GL_BindTexNum((uint32_t)image->descriptor);
  return saved;
}

void RestoreBinding(const savedBinding_t &saved) {
  if (GL_Multitexture()) {
    GL_SelectUnit(saved.unit);
  }
  GL_BindTexNum(saved.texture);
}

void GI_CreateImage(image_t *image, int32_t, int32_t, int32_t, int32_t) {
  uint32_t name = 0;
  ygl.GenTextures(1, &name);
  image->descriptor = name;
  image->handle = 0;  // no texel storage until the first whole upload
}

void GI_UploadImageData(image_t *image, int32_t x, int32_t y, int32_t width, int32_t height,
                        qboolean mipmap, const byte *pixels, int64_t length, int32_t bytesPerTexel) {
  if (!image->descriptor || width < 1 || height < 1) {
    return;
  }
  const savedBinding_t saved = BindForUpload(image);
  // A part of an image that already has storage (a lightmap tile, a cinematic frame)
  // replaces texels; anything else defines the levels.
  const bool sub = image->handle != 0;
  int64_t offset = 0;
  int32_t w = width, h = height, level = 0;
  for (;;) {
    const int64_t bytes = (int64_t)w * h * bytesPerTexel;
    if (pixels && offset + bytes > length) {
      break;  // the caller's data ends before this level
    }
    const byte *data = pixels ? pixels + offset : nullptr;
    if (sub) {
      ygl.TexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data);
    } else {
      ygl.TexImage2D(GL_TEXTURE_2D, level, image->internalFormat, w, h, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, data);
    }
    offset += bytes;
    if (!mipmap || (w == 1 && h == 1)) {
      break;
    }
    w = w > 1 ? w >> 1 : 1;
    h = h > 1 ? h >> 1 : 1;
    x >>= 1;
    y >>= 1;
    level++;
  }
  if (!sub) {
    image->handle = 1;
    SetFilters(image);
    SetWrap(image);
  }
  RestoreBinding(saved);
  // An ignored error stays for the start's own report.
  if (!r_ignoreGLErrors->integer) {
    GL_CheckErrors();
  }
}

void GI_UpdateImageDescriptor(image_t *image, int32_t, int32_t) {
  if (!image->descriptor) {
    return;
  }
  const savedBinding_t saved = BindForUpload(image);
  SetFilters(image);
  RestoreBinding(saved);
}

void GI_DestroyImage(image_t *image) {
  const uint32_t name = (uint32_t)image->descriptor;
  if (!name) {
    return;
  }
  // A deleted name bound on a unit reads as 0 in the driver from now on.
  for (uint32_t &bound : glState.currenttextures) {
    if (bound == name) {
      bound = 0;
    }
  }
  ygl.DeleteTextures(1, &name);
  image->descriptor = 0;
  image->handle = 0;
}

}  // namespace

int32_t GL_ChooseImageFormat(const image_t *image, const byte *texels, int64_t texelCount,
                             qboolean hasPixels) {
  if (image->flags & (IMAGE_FIXED_RGB | IMAGE_LIGHTMAP)) {
    return GL_RGB;
  }
  bool alpha = !hasPixels;
  for (int64_t i = 0; i < texelCount && !alpha; i++) {
    alpha = texels[i * 4 + 3] != 255;
  }
  const int32_t bits = r_texturebits->integer;
  if (alpha) {
    return (int32_t)(bits == 16 ? GL_RGBA4 : bits == 32 ? GL_RGBA8 : GL_RGBA);
  }
  if (!(image->flags & IMAGE_NO_COMPRESSION)) {
    if (glConfig.textureCompression == 2) return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    if (glConfig.textureCompression == 1) return GL_RGB4_S3TC;
  }
  return (int32_t)(bits == 16 ? (uint32_t)GL_RGB5 : bits == 32 ? (uint32_t)GL_RGB8 : (uint32_t)GL_RGB);
}

const char *GL_ImageFormatName(int32_t format, int32_t *halfBytes) {
  switch ((uint32_t)format) {
    case GL_RGB:
    case GL_RGB5:
    case GL_RGB8:
      *halfBytes = 6;
      return "RGB  ";
    case GL_RGBA:
    case GL_RGBA4:
    case GL_RGBA8:
      *halfBytes = 8;
      return "RGBA ";
    case GL_RGB4_S3TC:
      *halfBytes = 1;
      return "S3TC ";
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
      *halfBytes = 1;
      return "DXT1 ";
    default:
      *halfBytes = 2;
      return "???? ";
  }
}

void GL_FillImageSlots(rendererBackEnd_t *table) {
  table->CreateImage = GI_CreateImage;
  table->UploadImageData = GI_UploadImageData;
  table->UpdateImageDescriptor = GI_UpdateImageDescriptor;
  table->DestroyImage = GI_DestroyImage;
  table->ChooseImageFormat = GL_ChooseImageFormat;
  table->ImageFormatName = GL_ImageFormatName;
}
