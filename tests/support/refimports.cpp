#include "tests/support/refimports.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "client/client.h"
#include "common/core/common.h"
#include "common/files/files.h"

namespace refimports {
namespace {

Recorder g_rec;

void RI_Error(int32_t level, const char *fmt, ...) {
  char text[MAXPRINTMSG];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  Com_Error(level, "%s", text);
}

// Compresses a bottom-first RGB image into a top-first JPEG in memory.
std::vector<unsigned char> Compress(int quality, int width, int height, const byte *image,
                                    int padding) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char *out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = (JDIMENSION)width;
  cinfo.image_height = (JDIMENSION)height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (quality > 84) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const int stride = width * 3 + padding;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = (JSAMPROW)(image + (size_t)(height - (int)cinfo.next_scanline - 1) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<unsigned char> result(out, out + outSize);
  jpeg_destroy_compress(&cinfo);
  free(out);
  return result;
}

int32_t RI_JpegToBuffer(byte *buffer, int32_t size, int32_t quality, int32_t width,
                        int32_t height, byte *image, int32_t padding) {
  g_rec.jpegQualities.push_back(quality);
  const std::vector<unsigned char> jpeg = Compress(quality, width, height, image, padding);
  if ((int32_t)jpeg.size() > size) {
    return 0;
  }
  memcpy(buffer, jpeg.data(), jpeg.size());
  return (int32_t)jpeg.size();
}

bool RI_JpegFile(const char *name, int32_t quality, int32_t width, int32_t height, byte *image,
                 int32_t padding) {
  g_rec.jpegQualities.push_back(quality);
  const std::vector<unsigned char> jpeg = Compress(quality, width, height, image, padding);
  return FS_WriteFile(name, jpeg.data(), (int)jpeg.size());
}

struct JpegFailure {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) { longjmp(((JpegFailure *)cinfo->err)->jump, 1); }

// The client's JPEG reader as far as the renderer sees it: the file through the file
// system, RGBA texels from the renderer's zone, the picture untouched on failure.
void RI_LoadJpeg(const char *name, byte **pic, int32_t *width, int32_t *height) {
  g_rec.jpegLoads.push_back(name);
  void *buffer = nullptr;
  const int length = FS_ReadFile(name, &buffer);
  if (length <= 0 || !buffer) {
    return;
  }
  jpeg_decompress_struct cinfo;
  JpegFailure failure;
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = JpegFail;
  std::vector<unsigned char> rgb;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&cinfo);
    FS_FreeFile(buffer);
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, (const unsigned char *)buffer, (unsigned long)length);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int w = (int)cinfo.output_width, h = (int)cinfo.output_height;
  rgb.resize((size_t)w * h * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &rgb[(size_t)cinfo.output_scanline * w * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  FS_FreeFile(buffer);
  byte *out = (byte *)Z_TagMalloc(w * h * 4, TAG_RENDERER);
  for (int i = 0; i < w * h; i++) {
    out[i * 4] = rgb[i * 3];
    out[i * 4 + 1] = rgb[i * 3 + 1];
    out[i * 4 + 2] = rgb[i * 3 + 2];
    out[i * 4 + 3] = 255;
  }
  *pic = out;
  if (width) *width = w;
  if (height) *height = h;
}

void RI_StartVulkan(rendererConfig_t *config) {
  g_rec.vulkanStarts++;
  config->vidWidth = g_rec.window.width;
  config->vidHeight = g_rec.window.height;
  config->windowAspect = g_rec.window.aspect;
  config->displayFrequency = g_rec.window.frequency;
  config->isFullscreen = g_rec.window.fullscreen;
  config->stereoEnabled = g_rec.window.stereo;
  config->colorBits = 32;
  config->depthBits = 24;
  config->stencilBits = 8;
  config->driverKind = 0;
  config->hardwareClass = 0;
}

bool RI_SaveGamma(rendererConfig_t *config) {
  g_rec.gammaSaves++;
  config->hardwareGamma = g_rec.window.gammaRamp;
  return g_rec.window.gammaRamp;
}

void RI_SetGamma(const byte *r, const byte *g, const byte *b) {
  std::string ramp((const char *)r, 256);
  ramp.append((const char *)g, 256);
  ramp.append((const char *)b, 256);
  g_rec.gammaRamps.push_back(ramp);
}

int32_t RI_RealTime(qtime_t *t) {
  *t = g_rec.time;
  return 0;
}

}  // namespace

Recorder &Rec() { return g_rec; }

void Reset() { g_rec = Recorder(); }

rendererImports_t Imports() {
  rendererImports_t ri;
  memset(&ri, 0, sizeof(ri));
  ri.Print = CL_RendererPrint;
  ri.Error = RI_Error;
  ri.Milliseconds = [] { return (int32_t)g_rec.clock; };
  ri.Microseconds = [] { return (int64_t)g_rec.clock * 1000; };
  ri.Hunk_Alloc = [](int32_t size, int32_t pref) { return Hunk_Alloc(size, (ha_pref)pref); };
  ri.Hunk_AllocateTempMemory = [](int32_t size) { return Hunk_AllocateTempMemory(size); };
  ri.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
  ri.Malloc = [](int32_t size) { return Z_TagMalloc(size, TAG_RENDERER); };
  ri.Free = Z_Free;
  ri.FreeAll = [] { Z_FreeTags(TAG_RENDERER); };
  ri.Cvar_Get = [](const char *n, const char *v, uint32_t f) { return Cvar_Get(n, v, f); };
  ri.Cvar_Set = Cvar_Set;
  ri.Cvar_SetValue = Cvar_SetValue;
  ri.Cvar_CheckRange = [](cvar_t *cv, const char *lo, const char *hi, int32_t type) {
    Cvar_CheckRange(cv, lo, hi, (cvarValidator_t)type);
  };
  ri.Cvar_SetDescription = Cvar_SetDescription;
  ri.Cvar_SetGroup = Cvar_SetGroup;
  ri.Cvar_CheckGroup = Cvar_CheckGroup;
  ri.Cvar_ResetGroup = Cvar_ResetGroup;
  ri.Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
  ri.Cvar_VariableString = Cvar_VariableString;
  ri.Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
  ri.Cmd_AddCommand = [](const char *n, void (*f)(void)) { Cmd_AddCommand(n, f); };
  ri.Cmd_RemoveCommand = Cmd_RemoveCommand;
  ri.Cmd_Argc = Cmd_Argc;
  ri.Cmd_Argv = Cmd_Argv;
  ri.Cbuf_ExecuteText = [](int32_t mode, const char *text) {
    Cbuf_ExecuteText((cbufExec_t)mode, text);
  };
  ri.CM_PVSForCluster = [](int32_t) -> const byte * {
    static const byte allVisible[4096 / 8] = {};
    return allVisible;
  };
  ri.CM_DebugDrawSurfaces = [](void (*)(int32_t, int32_t, float *)) {};
  ri.FS_ReadFile = FS_ReadFile;
  ri.FS_FreeFile = FS_FreeFile;
  ri.FS_ListFiles = FS_ListFiles;
  ri.FS_FreeFileList = FS_FreeFileList;
  ri.FS_WriteFile = FS_WriteFile;
  ri.FS_FileExists = FS_FileExists;
  ri.CIN_UploadCinematic = [](int32_t) {};
  ri.CIN_PlayCinematic = [](const char *, int32_t, int32_t, int32_t, int32_t, int32_t) { return -1; };
  ri.CIN_RunCinematic = [](int32_t) { return 0; };
  ri.CL_WriteAviVideoFrame = [](const byte *buffer, int32_t size) {
    g_rec.videoFrames.emplace_back((const char *)buffer, (size_t)size);
  };
  ri.JPG_SaveToBuffer = RI_JpegToBuffer;
  ri.JPG_SaveFile = RI_JpegFile;
  ri.LoadJPG = RI_LoadJpeg;
  ri.CL_WindowMinimized = [] { return g_rec.minimized; };
  ri.CL_SetScreenScale = [](float scale, int32_t w, int32_t h) {
    g_rec.screenScales.push_back({scale, w, h});
  };
  ri.Sys_SetClipboardBitmap = [](const byte *bitmap, int32_t length) {
    g_rec.clipboard.emplace_back((const char *)bitmap, (size_t)length);
  };
  ri.Sys_IsLowMemory = [] { return false; };
  ri.Com_RealTime = RI_RealTime;
  ri.GLW_SaveGammaRamp = RI_SaveGamma;
  ri.GLW_SetGammaRamp = RI_SetGamma;
  if (g_rec.vulkan) {
    ri.GLW_StartVulkan = RI_StartVulkan;
  }
  ri.GLW_ShutdownVulkan = [](qboolean unload) { g_rec.vulkanStops.push_back(unload); };
  ri.GLW_VkGetInstanceProcAddr = [](void *, const char *) -> rvkVoidFunction_t { return nullptr; };
  ri.GLW_CreateVulkanSurface = [](void *, uint64_t *) { return false; };
  return ri;
}

}  // namespace refimports
