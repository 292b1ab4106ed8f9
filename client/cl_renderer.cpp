// Binding the renderer: the window cvars, the table of engine services handed to the
// renderer's entry, the copy of the operations it returns, and the video-mode table the
// window layer asks about.
#include <cstdlib>
#include <cstring>

#include "client/cl_avi.h"
#include "client/cl_jpeg.h"
#include "client/cl_local.h"
#include "common/collision/cm.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "renderer/renderer_standin.h"

// Binds the engine to whichever renderer entry is installed. CL_InitRenderer registers the window
// cvars, fills the import table in rb, calls the entry and copies the operations it returns into
// re, through which the renderer is then called; CL_ShutdownRenderer empties re again. The entry,
// the Vulkan switch and the window table are only stored by their setters and are read during
// CL_InitRenderer, so they must be set before it to count. Apart from that, CL_GetModeInfo turns a
// mode number into a picture size for the window layer.
rendererExports_t re;

// The address stays the same across restarts, but the contents do not: between shutdown and the
// next start the entries are null.
const rendererExports_t *CL_RendererExports(void) { return &re; }

namespace {

// The renderer gets the address of imports, so the table has to live as long as the binding. The
// window table is held by pointer and belongs to whoever set it.
struct rendererBinding_t {
  rendererEntry_t entry;
  bool vulkan;
  rendererImports_t imports;
  const rendererImports_t *window;  // the window layer's slots 46 to 55, or null
};

rendererBinding_t rb = {RE_NullGetRefInterface, false, {}, nullptr};

// pixelAspect scales the width when the window aspect is worked out; 1 means square pixels.
struct vidmode_t {
  const char *description;
  int width, height;
  float pixelAspect;
};

// The row's position is the mode number, so rows must stay in the order of their descriptions.
const vidmode_t kVidModes[] = {
    {"Mode  0: 320x240", 320, 240, 1.0f},
    {"Mode  1: 400x300", 400, 300, 1.0f},
    {"Mode  2: 512x384", 512, 384, 1.0f},
    {"Mode  3: 640x480", 640, 480, 1.0f},
    {"Mode  4: 800x600", 800, 600, 1.0f},
    {"Mode  5: 960x720", 960, 720, 1.0f},
    {"Mode  6: 1024x768", 1024, 768, 1.0f},
    {"Mode  7: 1152x864", 1152, 864, 1.0f},
    {"Mode  8: 1280x1024 (5:4)", 1280, 1024, 1.0f},
    {"Mode  9: 1600x1200", 1600, 1200, 1.0f},
    {"Mode 10: 2048x1536", 2048, 1536, 1.0f},
    {"Mode 11: 856x480 (wide)", 856, 480, 1.0f},
    {"Mode 12: 1280x960", 1280, 960, 1.0f},
    {"Mode 13: 1280x720", 1280, 720, 1.0f},
    {"Mode 14: 1280x800 (16:10)", 1280, 800, 1.0f},
    {"Mode 15: 1366x768", 1366, 768, 1.0f},
    {"Mode 16: 1440x900 (16:10)", 1440, 900, 1.0f},
    {"Mode 17: 1600x900", 1600, 900, 1.0f},
    {"Mode 18: 1680x1050 (16:10)", 1680, 1050, 1.0f},
    {"Mode 19: 1920x1080", 1920, 1080, 1.0f},
    {"Mode 20: 1920x1200 (16:10)", 1920, 1200, 1.0f},
    {"Mode 21: 2560x1080 (21:9)", 2560, 1080, 1.0f},
    {"Mode 22: 3440x1440 (21:9)", 3440, 1440, 1.0f},
    {"Mode 23: 3840x2160", 3840, 2160, 1.0f},
    {"Mode 24: 4096x2160 (4K)", 4096, 2160, 1.0f},
};
constexpr int kNumVidModes = (int)(sizeof(kVidModes) / sizeof(kVidModes[0]));
// The upper limit "24" of r_mode in CL_RegisterWindowCvars is written out by hand; a new row needs
// both changed.
static_assert(kNumVidModes == 25, "modes 0 to 24");

}  // namespace

// ---- services of this binding

// Renderer import 0: level 1 is developer text, 2 a warning, 3 an error.
void CL_RendererPrint(int32_t level, const char *fmt, ...) {
  // The message is formatted here once and passed on through "%s", so a percent sign in the
  // finished text is not taken as a format again. Longer text is cut to the buffer.
  char text[MAXPRINTMSG];
  va_list ap;
  va_start(ap, fmt);
  Y_vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  switch (level) {
    case 1:
      Com_DPrintf("%s", text);
      break;
    case 2:
      Com_Printf("^3%s", text);
      break;
    case 3:
      Com_Printf("^1%s", text);
      break;
    default:
      Com_Printf("%s", text);
      break;
  }
}

// Gives the renderer a clock that follows com_timescale: at 0.5, 10000 real milliseconds read as
// 5000. A float is exact for whole numbers up to 16777216, which is about 4.7 hours of
// milliseconds. com_timescale must be registered before the first call.
int32_t CL_TimescaledMilliseconds(void) {
  // in double: a float holds whole milliseconds only up to about four hours
  return (int32_t)((double)Sys_Milliseconds() * com_timescale->value);
}

namespace {

// The import table passes plain 32-bit integers where the engine takes enumerations, so this and
// the similar wrappers below only convert. The numbers must match the engine's enumerators.
void *CL_RendererHunkAlloc(int32_t size, int32_t preference) {
  return Hunk_Alloc(size, (ha_pref)preference);
}

// The tag sets the renderer's blocks apart, so that CL_RendererFreeAll can release them together
// and leave other zone memory alone.
void *CL_RendererMalloc(int32_t size) { return Z_TagMalloc(size, TAG_RENDERER); }

void CL_RendererFreeAll(void) { Z_FreeTags(TAG_RENDERER); }

void CL_RendererCheckRange(cvar_t *cv, const char *minValue, const char *maxValue,
                           int32_t validator) {
  Cvar_CheckRange(cv, minValue, maxValue, (cvarValidator_t)validator);
}

void CL_RendererExecuteText(int32_t mode, const char *text) {
  Cbuf_ExecuteText((cbufExec_t)mode, text);
}

bool CL_WindowMinimized(void) { return windowMinimized != 0; }

// ---- slots whose services come with later parts: nothing there yet

// Without a window the renderer draws into a 640 x 480 picture of its own: no stereo,
// no fullscreen, no display gamma.
void CL_NoWindowStart(rendererConfig_t *config) {
  // The renderer reads its picture size from this structure, so the fields are filled in even
  // though no window is opened.
  config->vidWidth = 640;
  config->vidHeight = 480;
  config->windowAspect = 640.0f / 480.0f;
  config->isFullscreen = 0;
  config->stereoEnabled = 0;
  config->hardwareGamma = 0;
}
void CL_NoWindowShutdown(qboolean unload) { (void)unload; }
void CL_NoWindowEndFrame(void) {}
bool CL_NoGammaSave(rendererConfig_t *config) {
  (void)config;
  // Reports that no gamma ramp was saved, in keeping with hardwareGamma 0 above.
  return false;
}
void CL_NoGammaSet(const byte *red, const byte *green, const byte *blue) {
  (void)red;
  (void)green;
  (void)blue;
}
void *CL_NoProcAddress(const char *name) {
  (void)name;
  // Null tells the caller that the function was not found.
  return nullptr;
}
rvkVoidFunction_t CL_NoVkProcAddress(void *instance, const char *name) {
  (void)instance;
  (void)name;
  return nullptr;
}
bool CL_NoVkSurface(void *instance, uint64_t *surface) {
  (void)instance;
  (void)surface;
  return false;
}

// Builds the table in layers: all slots null, then the engine's services, then replacements for a
// missing window, then the real window layer if one is set. The order matters because later layers
// overwrite earlier ones.
void CL_FillRendererImports(rendererImports_t *ri) {
  memset(ri, 0, sizeof(*ri));
  ri->Print = CL_RendererPrint;
  ri->Error = Com_Error;
  ri->Milliseconds = CL_TimescaledMilliseconds;
  ri->Microseconds = Com_Microseconds;
  ri->Hunk_Alloc = CL_RendererHunkAlloc;
  ri->Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
  ri->Hunk_FreeTempMemory = Hunk_FreeTempMemory;
  ri->Malloc = CL_RendererMalloc;
  ri->Free = Z_Free;
  ri->FreeAll = CL_RendererFreeAll;
  ri->Cvar_Get = Cvar_Get;
  ri->Cvar_Set = Cvar_Set;
  ri->Cvar_SetValue = Cvar_SetValue;
  ri->Cvar_CheckRange = CL_RendererCheckRange;
  ri->Cvar_SetDescription = Cvar_SetDescription;
  ri->Cvar_SetGroup = Cvar_SetGroup;
  ri->Cvar_CheckGroup = Cvar_CheckGroup;
  ri->Cvar_ResetGroup = Cvar_ResetGroup;
  ri->Cvar_VariableStringBuffer = Cvar_VariableStringBuffer;
  ri->Cvar_VariableString = Cvar_VariableString;
  ri->Cvar_VariableIntegerValue = Cvar_VariableIntegerValue;
  ri->Cmd_AddCommand = Cmd_AddCommand;
  ri->Cmd_RemoveCommand = Cmd_RemoveCommand;
  ri->Cmd_Argc = Cmd_Argc;
  ri->Cmd_Argv = Cmd_Argv;
  ri->Cbuf_ExecuteText = CL_RendererExecuteText;
  ri->CM_PVSForCluster = CM_PVSForCluster;
  ri->CM_DebugDrawSurfaces = CM_DebugDrawSurfaces;
  ri->FS_ReadFile = FS_ReadFile;
  ri->FS_FreeFile = FS_FreeFile;
  ri->FS_ListFiles = FS_ListFiles;
  ri->FS_FreeFileList = FS_FreeFileList;
  ri->FS_WriteFile = FS_WriteFile;
  ri->FS_FileExists = FS_FileExists;
  ri->CIN_UploadCinematic = CIN_UploadCinematic;
  ri->CIN_PlayCinematic = CIN_PlayCinematic;
  ri->CIN_RunCinematic = CIN_RunCinematic;
  ri->CL_WriteAviVideoFrame = CL_WriteAviVideoFrame;
  ri->JPG_SaveToBuffer = JPG_SaveToBuffer;
  ri->JPG_SaveFile = JPG_SaveFile;
  ri->LoadJPG = LoadJPG;
  ri->CL_WindowMinimized = CL_WindowMinimized;
  ri->CL_SetScreenScale = CL_SetScreenScale;
  ri->Sys_SetClipboardBitmap = Sys_SetClipboardBitmap;
  ri->Sys_IsLowMemory = Sys_IsLowMemory;
  ri->Com_RealTime = Com_RealTime;
  ri->GLW_StartOpenGL = CL_NoWindowStart;
  ri->GLW_ShutdownOpenGL = CL_NoWindowShutdown;
  ri->GLimp_EndFrame = CL_NoWindowEndFrame;
  ri->GLW_SaveGammaRamp = CL_NoGammaSave;
  ri->GLW_SetGammaRamp = CL_NoGammaSet;
  ri->GLW_GetProcAddress = CL_NoProcAddress;
  // Without the Vulkan switch these four slots stay null from the memset.
  if (rb.vulkan) {
    ri->GLW_StartVulkan = CL_NoWindowStart;
    ri->GLW_ShutdownVulkan = CL_NoWindowShutdown;
    ri->GLW_VkGetInstanceProcAddr = CL_NoVkProcAddress;
    ri->GLW_CreateVulkanSurface = CL_NoVkSurface;
  }
  if (rb.window) {
    const rendererImports_t *w = rb.window;
    ri->GLW_StartOpenGL = w->GLW_StartOpenGL;
    ri->GLW_ShutdownOpenGL = w->GLW_ShutdownOpenGL;
    ri->GLimp_EndFrame = w->GLimp_EndFrame;
    ri->GLW_SaveGammaRamp = w->GLW_SaveGammaRamp;
    ri->GLW_SetGammaRamp = w->GLW_SetGammaRamp;
    ri->GLW_GetProcAddress = w->GLW_GetProcAddress;
    if (rb.vulkan) {
      ri->GLW_StartVulkan = w->GLW_StartVulkan;
      ri->GLW_ShutdownVulkan = w->GLW_ShutdownVulkan;
      ri->GLW_VkGetInstanceProcAddr = w->GLW_VkGetInstanceProcAddr;
      ri->GLW_CreateVulkanSurface = w->GLW_CreateVulkanSurface;
    }
  }
}

// Runs at each start of the renderer, before its entry is called, so these cvars exist with their
// defaults and limits by the time the renderer or the window layer looks them up by name.
void CL_RegisterWindowCvars(void) {
  Cvar_Get("r_allowSoftwareGL", "0", CVAR_LATCH);
  Cvar_Get("r_swapInterval", "0", CVAR_ARCHIVE_ND);
  Cvar_Get("r_glDriver", "opengl32", CVAR_ARCHIVE_ND | CVAR_LATCH);
  cvar_t *cv = Cvar_Get("r_displayRefresh", "0", CVAR_LATCH);
  // Limits are given as text. A null limit leaves that side open, as for the window position
  // below, where only whole numbers are asked for.
  Cvar_CheckRange(cv, "0", "360", CV_INTEGER);
  Cvar_SetDescription(cv,
                      "Override monitor refresh rate in fullscreen mode:\n"
                      "  0 - use current monitor refresh rate\n"
                      " >0 - use custom refresh rate");
  Cvar_CheckRange(Cvar_Get("vid_xpos", "3", CVAR_ARCHIVE), nullptr, nullptr, CV_INTEGER);
  Cvar_CheckRange(Cvar_Get("vid_ypos", "22", CVAR_ARCHIVE), nullptr, nullptr, CV_INTEGER);
  Cvar_CheckRange(Cvar_Get("r_noborder", "0", CVAR_ARCHIVE_ND | CVAR_LATCH), "0", "1",
                  CV_INTEGER);
  cv = Cvar_Get("r_mode", "-2", CVAR_ARCHIVE | CVAR_LATCH);
  // -2 and -1 are the desktop and custom sizes; 0 to 24 index kVidModes. CL_GetModeInfo tests the
  // same range again, because its mode can also come from text.
  Cvar_CheckRange(cv, "-2", "24", CV_INTEGER);
  Cvar_SetDescription(cv,
                      "Set video mode:\n"
                      " -2 - use current desktop resolution\n"
                      " -1 - use \\r_customWidth and \\r_customHeight\n"
                      "  0..N - enter \\modelist for details");
  cv = Cvar_Get("r_modeFullscreen", "-2", CVAR_ARCHIVE | CVAR_LATCH);
  Cvar_SetDescription(cv, "Dedicated fullscreen mode, set to \"\" to use \\r_mode in all cases");
  Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
  Cvar_Get("r_customPixelAspect", "1", CVAR_ARCHIVE_ND | CVAR_LATCH);
  cv = Cvar_Get("r_customWidth", "1600", CVAR_ARCHIVE | CVAR_LATCH);
  Cvar_CheckRange(cv, "4", nullptr, CV_INTEGER);
  Cvar_SetDescription(cv, "Custom width to use with \\r_mode -1");
  cv = Cvar_Get("r_customHeight", "1024", CVAR_ARCHIVE | CVAR_LATCH);
  // The lower limit also keeps a zero height out of the division in CL_GetModeInfo.
  Cvar_CheckRange(cv, "4", nullptr, CV_INTEGER);
  Cvar_SetDescription(cv, "Custom height to use with \\r_mode -1");
  Cvar_CheckRange(Cvar_Get("r_colorbits", "0", CVAR_ARCHIVE_ND | CVAR_LATCH), "0", "32",
                  CV_INTEGER);
  Cvar_CheckRange(Cvar_Get("r_stencilbits", "8", CVAR_ARCHIVE_ND | CVAR_LATCH), "0", "8",
                  CV_INTEGER);
  Cvar_CheckRange(Cvar_Get("r_depthbits", "0", CVAR_ARCHIVE_ND | CVAR_LATCH), "0", "32",
                  CV_INTEGER);
  Cvar_Get("r_drawBuffer", "GL_BACK", CVAR_CHEAT);
}

// A window cvar's value, or its default while the renderer has not registered it yet
// (the window layer may ask before the first binding).
float CL_WindowCvarValue(const char *name, float defaultValue) {
  const cvar_t *cv = Cvar_FindVar(name);
  // The defaults passed in repeat those registered above, so both must be changed together.
  return cv ? cv->value : defaultValue;
}

}  // namespace

void CL_SetRendererEntry(const rendererExports_t *(*entry)(int apiVersion,
                                                          const rendererImports_t *imports)) {
  rb.entry = entry ? entry : RE_NullGetRefInterface;
}

void CL_SetVulkanImports(bool vulkan) { rb.vulkan = vulkan; }

// Only the pointer is kept and its slots are copied at each start, so the table must outlive this
// call; the program header passes a static one.
void CL_SetWindowImports(const rendererImports_t *window) { rb.window = window; }

void CL_InitRenderer(void) {
  CL_RegisterWindowCvars();
  Com_Printf("----- Initializing Renderer ----\n");
  // Filled afresh each time, so a changed Vulkan switch or window table takes effect at the next
  // start.
  CL_FillRendererImports(&rb.imports);
  const rendererExports_t *exports = rb.entry(REF_API_VERSION, &rb.imports);
  Com_Printf("-------------------------------\n");
  // An entry refuses by returning null, for example when it does not accept the API version. This
  // has to be caught before the table is copied below.
  if (!exports) {
    Com_Error(ERR_FATAL, "Couldn't initialize refresh");
  }
  // The table is copied, not pointed to, so calls go through re itself and clearing re at shutdown
  // leaves the renderer's own table as it was.
  re = *exports;
  Cvar_Set("cl_paused", "0");
}

void CL_ShutdownRenderer(int code) {
  // Null before the first start and after a shutdown, so an extra call does nothing here.
  if (re.Shutdown) {
    re.Shutdown(code);
  }
  // Cleared after the call, since the pointer is needed to make it; afterwards no operation of the
  // old renderer can be reached through re.
  memset(&re, 0, sizeof(re));
}

void CL_SetScreenScale(float scale, int32_t width, int32_t height) {
  // Compared before the new scale is stored. A change of the capture size alone does not make the
  // console lay out its text again.
  if (scale != cls.screenScale) {
    Cvar_SetModified("con_scale", true);  // the console lays its text out again
  }
  cls.captureWidth = width;
  cls.captureHeight = height;
  cls.screenScale = scale;
}

// Returns false for an unknown mode and leaves the outputs untouched. In fullscreen a non-empty
// modeFS replaces mode: with mode 3 and modeFS "19" the result is 1920 x 1080, while an empty
// modeFS keeps 640 x 480. dw and dh are the desktop size used by mode -2.
bool CL_GetModeInfo(int *width, int *height, float *windowAspect, int mode, const char *modeFS,
                    int dw, int dh, bool fullscreen) {
  if (fullscreen && modeFS && modeFS[0]) {
    // Text that is not a number gives 0, which selects 320 x 240.
    mode = atoi(modeFS);
  }
  if (mode < -2 || mode >= kNumVidModes) {
    return false;
  }
  // Used for the desktop and custom sizes only; modes from the table bring their own. At 1, a
  // custom 1600 x 1024 has a window aspect of 1.5625.
  const float pixelAspect = CL_WindowCvarValue("r_customPixelAspect", 1.0f);
  if (mode == -2) {
    // If either side of the desktop size is zero, it counts as unknown and 640 x 480 is used.
    if (dw && dh) {
      *width = dw;
      *height = dh;
      *windowAspect = (float)dw / ((float)dh * pixelAspect);
    } else {
      *width = 640;
      *height = 480;
      *windowAspect = 640.0f / 480.0f;
    }
  } else if (mode == -1) {
    *width = (int)CL_WindowCvarValue("r_customWidth", 1600.0f);
    *height = (int)CL_WindowCvarValue("r_customHeight", 1024.0f);
    *windowAspect = (float)*width / ((float)*height * pixelAspect);
  } else {
    // The range test and the two branches above leave only 0 to 24 here. Mode 19 gives 1920 /
    // 1080, about 1.78.
    const vidmode_t &vm = kVidModes[mode];
    *width = vm.width;
    *height = vm.height;
    *windowAspect = (float)vm.width * vm.pixelAspect / (float)vm.height;
  }
  return true;
}

void CL_ModeList_f(void) {
  Com_Printf("\n");
  for (const vidmode_t &vm : kVidModes) {
    Com_Printf("%s\n", vm.description);
  }
  Com_Printf("\n");
}
