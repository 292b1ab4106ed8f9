/*
 * Builds the import table that lets the renderer run on the engine's real memory, cvar, command
 * and file services while window and display calls end in a shared Recorder. The table's functions
 * are plain pointers without captures, so they reach that state through the global g_rec. Values
 * such as the clock or window size are read at each call and may change while the renderer runs.
 * The vulkan flag is read only inside Imports, so set it beforehand.
 */
#include "tests/support/refimports.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/cl_jpeg.h"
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
  // The text is formatted here because the variable arguments cannot be passed on to another
  // variadic function. Handing it over through "%s" keeps percent signs in the finished text from
  // being read as formats.
  Com_Error(level, "%s", text);
}

// The client's JPEG services themselves, with the calls noted.
int32_t RI_JpegToBuffer(byte *buffer, int32_t size, int32_t quality, int32_t width,
                        int32_t height, byte *image, int32_t padding) {
  // Buffer and file saves share one list, so the qualities appear in call order whichever way the
  // picture went.
  g_rec.jpegQualities.push_back(quality);
  return JPG_SaveToBuffer(buffer, size, quality, width, height, image, padding);
}

bool RI_JpegFile(const char *name, int32_t quality, int32_t width, int32_t height, byte *image,
                 int32_t padding) {
  g_rec.jpegQualities.push_back(quality);
  return JPG_SaveFile(name, quality, width, height, image, padding);
}

void RI_LoadJpeg(const char *name, byte **pic, int32_t *width, int32_t *height) {
  // The name is noted before loading, so requests that find no picture are listed too.
  g_rec.jpegLoads.push_back(name);
  LoadJPG(name, pic, width, height);
}

void RI_StartVulkan(rendererConfig_t *config) {
  g_rec.vulkanStarts++;
  // The size and display values come from the test's Window, while the colour, depth and stencil
  // bits below are fixed.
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
  // The same flag goes into the configuration and the return value, so the two always agree.
  config->hardwareGamma = g_rec.window.gammaRamp;
  return g_rec.window.gammaRamp;
}

void RI_SetGamma(const byte *r, const byte *g, const byte *b) {
  // The explicit length of 256 matters because ramps may contain zero bytes. Red fills bytes 0 to
  // 255, green 256 to 511 and blue 512 to 767.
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
  // Clearing first leaves any slot not assigned below null, which is how a table without
  // GLW_StartVulkan comes about.
  memset(&ri, 0, sizeof(ri));
  ri.Print = CL_RendererPrint;
  ri.Error = RI_Error;
  ri.Milliseconds = [] { return (int32_t)g_rec.clock; };
  // Both clocks come from the one test value, which does not advance by itself: 1000 gives 1000 ms
  // and 1000000 us. Widening before the multiplication avoids a 32-bit overflow.
  ri.Microseconds = [] { return (int64_t)g_rec.clock * 1000; };
  ri.Hunk_Alloc = [](int32_t size, int32_t pref) { return Hunk_Alloc(size, (ha_pref)pref); };
  ri.Hunk_AllocateTempMemory = [](int32_t size) { return Hunk_AllocateTempMemory(size); };
  ri.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
  ri.Malloc = [](int32_t size) { return Z_TagMalloc(size, TAG_RENDERER); };
  ri.Free = Z_Free;
  // Malloc above tags each block with TAG_RENDERER, so this releases the renderer's blocks without
  // touching the engine's other tags.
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
    // The bytes are copied with their length, so zeros survive and the caller may reuse its buffer
    // at once.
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
  // No Vulkan function is ever found and surface creation fails, so a real device cannot be
  // started through this table.
  ri.GLW_VkGetInstanceProcAddr = [](void *, const char *) -> rvkVoidFunction_t { return nullptr; };
  ri.GLW_CreateVulkanSurface = [](void *, uint64_t *) { return false; };
  return ri;
}

}  // namespace refimports
