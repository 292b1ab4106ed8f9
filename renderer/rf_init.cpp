// The renderer's entry, its table of operations, the start-up with its settings and
// commands, the shutdown by code, and the "gfxinfo" and "vkinfo" reports.
#include <cmath>
#include <cstring>

#include "renderer/rf_effects.h"
#include "renderer/rf_image.h"
#include "renderer/rf_model.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"

// Starts and stops the renderer and hands its operations to the engine. R_GetRefInterface copies
// the engine's services into ri, picks a back end and its forms table rf, and fills the exported
// table. RE_StartRegistration then runs R_Init, which clears the shared state, registers the
// settings, starts the device through rf and brings up images, shaders, skins, models and fonts in
// that order. RE_Shutdown undoes this to a depth set by its code. Between runs, glConfig and rl
// carry what a kept window or device needs, and a zero glConfig.vidWidth marks that neither
// exists.
rendererImports_t ri;
rendererBackEnd_t be;
trGlobals_t tr;
backEndState_t backEnd;
// R_Init clears tr, backEnd and tess but not this record, so the window size, the gamma capability
// and the device start time outlive a restart that keeps the device.
rendererLife_t rl;
// vidWidth doubles as the mark that a window exists: R_Register and R_StartDevice test it, and
// R_StopDevice zeroes the whole record when the window goes. Clearing or setting it elsewhere
// would change which start-up path runs.
rendererConfig_t glConfig;
// Set by R_GetRefInterface and read without a null test by start-up, shutdown and the reports, so
// that call has to come first.
const rendererForms_t *rf;

float tr_sinTable[FUNCTABLE_SIZE];
float tr_squareTable[FUNCTABLE_SIZE];
float tr_triangleTable[FUNCTABLE_SIZE];
float tr_sawToothTable[FUNCTABLE_SIZE];
float tr_inverseSawToothTable[FUNCTABLE_SIZE];

// These are null until R_Register has run. A setting the build leaves out still gets a valid
// pointer, to absentSetting, so readers can use r_xxx->integer without a null test after that.
cvar_t *r_fullbright, *r_overBrightBits, *r_mapOverBrightBits, *r_intensity, *r_singleShader,
    *r_defaultImage, *r_simpleMipMaps, *r_vertexLight, *r_picmip, *r_nomip, *r_neatsky,
    *r_roundImagesDown, *r_colorMipLevels, *r_detailtextures, *r_texturebits,
    *r_mergeLightmaps, *r_vbo, *r_mapGreyScale, *r_subdivisions, *r_maxpolys, *r_maxpolyverts,
    *r_lodCurveError, *r_lodbias, *r_flares, *r_znear, *r_zproj, *r_stereoSeparation,
    *r_ignoreGLErrors, *r_fastsky, *r_drawSun, *r_dynamiclight, *r_dlightMode, *r_dlightScale,
    *r_dlightIntensity, *r_dlightSaturation, *r_dlightBacks, *r_finish, *r_textureMode,
    *r_gamma, *r_facePlaneCull, *r_railWidth, *r_railCoreWidth, *r_railSegmentLength,
    *r_ambientScale, *r_directedScale, *r_greyscale, *r_dither, *r_presentBits, *r_showImages,
    *r_debuglight, *r_debugSort, *r_printShaders, *r_saveFontData, *r_nocurves, *r_drawworld,
    *r_lightmap, *r_portalOnly, *r_flareSize, *r_flareFade, *r_flareCoeff, *r_skipBackEnd,
    *r_lodscale, *r_norefresh, *r_drawentities, *r_nocull, *r_novis, *r_showcluster,
    *r_speeds, *r_debugSurface, *r_nobind, *r_showtris, *r_shownormals, *r_clear,
    *r_offsetfactor, *r_offsetunits, *r_drawBuffer, *r_lockpvs, *r_noportals, *cg_shadows,
    *r_marksOnTriangleMeshes, *r_aviMotionJpegQuality, *r_screenshotJpegQuality,
    *r_allowExtensions, *r_ext_compressed_textures, *r_ext_multitexture,
    *r_ext_compiled_vertex_array, *r_ext_texture_env_add, *r_ext_texture_filter_anisotropic,
    *r_ext_max_anisotropy, *r_stencilbits, *r_ignorehwgamma, *r_showsky, *r_device, *r_fbo,
    *r_hdr, *r_bloom, *r_bloom_threshold, *r_bloom_intensity, *r_ext_multisample,
    *r_ext_supersample, *r_ext_alpha_to_coverage, *r_renderWidth, *r_renderHeight,
    *r_renderScale;

// Splits one window size into three: the window itself, the size captures use, and the size
// rendered at. With a 1920 x 1080 window, r_renderScale on, 800 x 600 asked for and supersampling
// on, the window stays 1920 x 1080, captures are 800 x 600 and glConfig ends at 1600 x 1200. It
// reads the window size from glConfig and then overwrites it, so it must run once per window
// start; a second run would take 1600 x 1200 for the window.
void R_SetupRenderSize(bool offscreen) {
  rl.windowWidth = rl.captureWidth = glConfig.vidWidth;
  rl.windowHeight = rl.captureHeight = glConfig.vidHeight;
  ri.CL_SetScreenScale(1.0f, rl.captureWidth, rl.captureHeight);
  // Without an offscreen target the render size has to equal the window size, so r_renderScale and
  // r_ext_supersample have no effect here.
  if (!offscreen) {
    return;
  }
  if (r_renderScale->integer) {
    glConfig.vidWidth = r_renderWidth->integer;
    glConfig.vidHeight = r_renderHeight->integer;
  }
  // Taken before the supersample doubling, so captures keep the requested size and not the doubled
  // one.
  rl.captureWidth = glConfig.vidWidth;
  rl.captureHeight = glConfig.vidHeight;
  ri.CL_SetScreenScale(1.0f, rl.captureWidth, rl.captureHeight);
  if (r_ext_supersample->integer) {
    glConfig.vidWidth *= 2;
    glConfig.vidHeight *= 2;
    ri.CL_SetScreenScale(2.0f, rl.captureWidth, rl.captureHeight);
  }
}

// Asks the window layer whether hardware gamma works and keeps two answers:
// rl.hardwareGammaCapable is what the hook reported, while glConfig.hardwareGamma is also subject
// to r_ignorehwgamma.
void R_SaveGammaRamp(void) {
  // Cleared first so that a platform without the hook ends up as not capable and not with an older
  // answer.
  glConfig.hardwareGamma = qfalse;
  if (ri.GLW_SaveGammaRamp) {
    ri.GLW_SaveGammaRamp(&glConfig);
  }
  // Has to be read before the override below, or r_ignorehwgamma would also hide the capability
  // that R_ApplyGammaToBuffer tests.
  rl.hardwareGammaCapable = glConfig.hardwareGamma;
  if (r_ignorehwgamma->integer) {
    glConfig.hardwareGamma = qfalse;
  }
}

namespace {

rendererExports_t re;
// Stays null until R_SetBackEnd is called, in which case R_GetRefInterface uses the null back end.
const rendererBackEnd_t *installedBackEnd;

// The settings in registration order. The last DEVICE_SETTINGS rows describe the device
// and the window: they are registered only while neither exists, so a restart that kept
// the device keeps them as they are.
const rendererSetting_t rendererSettings[] = {
    {&r_fullbright, "r_fullbright", "0", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_overBrightBits, "r_overBrightBits", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_mapOverBrightBits, "r_mapOverBrightBits", "2", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_intensity, "r_intensity", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_FLOAT, "1", "255", nullptr},
    {&r_singleShader, "r_singleShader", "0", CVAR_LATCH | CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_defaultImage, "r_defaultImage", "", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_simpleMipMaps, "r_simpleMipMaps", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_vertexLight, "r_vertexLight", "0", CVAR_ARCHIVE | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_picmip, "r_picmip", "0", CVAR_ARCHIVE | CVAR_LATCH, CV_INTEGER, "0", "16", "Set texture quality, lower is better"},
    {&r_nomip, "r_nomip", "0", CVAR_ARCHIVE | CVAR_LATCH, CV_INTEGER, "0", "1", "Apply picmip only on worldspawn textures"},
    {&r_neatsky, "r_neatsky", "0", CVAR_ARCHIVE | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_roundImagesDown, "r_roundImagesDown", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_colorMipLevels, "r_colorMipLevels", "0", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_detailtextures, "r_detailtextures", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_texturebits, "r_texturebits", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_mergeLightmaps, "r_mergeLightmaps", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_vbo, "r_vbo", "1", CVAR_ARCHIVE | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_mapGreyScale, "r_mapGreyScale", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_FLOAT, "-1", "1", nullptr},
    {&r_subdivisions, "r_subdivisions", "4", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_maxpolys, "r_maxpolys", "8192", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_maxpolyverts, "r_maxpolyverts", "32768", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_lodCurveError, "r_lodCurveError", "250", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "-1", "8192", "Level of detail error on curved surface grids."},
    {&r_lodbias, "r_lodbias", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_flares, "r_flares", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_znear, "r_znear", "4", CVAR_CHEAT, CV_FLOAT, "0.001", "200", nullptr},
    {&r_zproj, "r_zproj", "64", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_stereoSeparation, "r_stereoSeparation", "64", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ignoreGLErrors, "r_ignoreGLErrors", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_fastsky, "r_fastsky", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_drawSun, "r_drawSun", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_dynamiclight, "r_dynamiclight", "1", CVAR_ARCHIVE, CV_NONE, nullptr, nullptr, nullptr},
    {&r_dlightMode, "r_dlightMode", "1", CVAR_ARCHIVE, CV_INTEGER, "0", "2", nullptr},
    {&r_dlightScale, "r_dlightScale", "0.5", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "0.1", "1", nullptr},
    {&r_dlightIntensity, "r_dlightIntensity", "1.0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "0.1", "1", nullptr},
    {&r_dlightSaturation, "r_dlightSaturation", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "0", "1", nullptr},
    {&r_dlightBacks, "r_dlightBacks", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_finish, "r_finish", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_textureMode, "r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVAR_ARCHIVE, CV_NONE, nullptr, nullptr, nullptr},
    {&r_gamma, "r_gamma", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "0.5", "3", nullptr},
    {&r_facePlaneCull, "r_facePlaneCull", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_railWidth, "r_railWidth", "16", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_railCoreWidth, "r_railCoreWidth", "6", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_railSegmentLength, "r_railSegmentLength", "32", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ambientScale, "r_ambientScale", "0.6", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_directedScale, "r_directedScale", "1", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_greyscale, "r_greyscale", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "-1", "1", nullptr},
    {&r_dither, "r_dither", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_INTEGER, "0", "1", "Set dithering mode:\n 0 - disabled\n 1 - ordered\nRequires ^5\\r_fbo 1"},
    {&r_presentBits, "r_presentBits", "24", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "16", "30", "Select color bits used for presentation surfaces\nRequires ^5\\r_fbo 1"},
    {&r_showImages, "r_showImages", "0", CVAR_TEMP, CV_NONE, nullptr, nullptr, nullptr},
    {&r_debuglight, "r_debuglight", "0", CVAR_TEMP, CV_NONE, nullptr, nullptr, nullptr},
    {&r_debugSort, "r_debugSort", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_printShaders, "r_printShaders", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_saveFontData, "r_saveFontData", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_nocurves, "r_nocurves", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_drawworld, "r_drawworld", "1", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_lightmap, "r_lightmap", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_portalOnly, "r_portalOnly", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_flareSize, "r_flareSize", "40", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_flareFade, "r_flareFade", "10", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_flareCoeff, "r_flareCoeff", "150", CVAR_CHEAT, CV_FLOAT, "0.1", nullptr, nullptr},
    {&r_skipBackEnd, "r_skipBackEnd", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_lodscale, "r_lodscale", "5", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_norefresh, "r_norefresh", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_drawentities, "r_drawentities", "1", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_nocull, "r_nocull", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_novis, "r_novis", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_showcluster, "r_showcluster", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_speeds, "r_speeds", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_debugSurface, "r_debugSurface", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_nobind, "r_nobind", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_showtris, "r_showtris", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_shownormals, "r_shownormals", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_clear, "r_clear", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_offsetfactor, "r_offsetfactor", "-2", CVAR_LATCH | CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_offsetunits, "r_offsetunits", "-1", CVAR_LATCH | CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_drawBuffer, "r_drawBuffer", "GL_BACK", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_lockpvs, "r_lockpvs", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_noportals, "r_noportals", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {&cg_shadows, "cg_shadows", "1", 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_marksOnTriangleMeshes, "r_marksOnTriangleMeshes", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_aviMotionJpegQuality, "r_aviMotionJpegQuality", "90", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_screenshotJpegQuality, "r_screenshotJpegQuality", "90", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_allowExtensions, "r_allowExtensions", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ext_compressed_textures, "r_ext_compressed_textures", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ext_multitexture, "r_ext_multitexture", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ext_compiled_vertex_array, "r_ext_compiled_vertex_array", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ext_texture_env_add, "r_ext_texture_env_add", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ext_texture_filter_anisotropic, "r_ext_texture_filter_anisotropic", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", nullptr},
    {&r_ext_max_anisotropy, "r_ext_max_anisotropy", "8", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "1", nullptr, nullptr},
    {&r_stencilbits, "r_stencilbits", "8", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "8", nullptr},
    {&r_ignorehwgamma, "r_ignorehwgamma", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", "overrides hardware gamma capabilities"},
    {&r_showsky, "r_showsky", "0", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_device, "r_device", "-1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "-2", nullptr, "Select physical device to render:\n 0+ - use explicit device index\n -1 - first discrete GPU\n -2 - first integrated GPU"},
    {&r_fbo, "r_fbo", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_hdr, "r_hdr", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_bloom, "r_bloom", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", nullptr},
    {&r_bloom_threshold, "r_bloom_threshold", "0.6", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_FLOAT, "0.01", "1", nullptr},
    {&r_bloom_intensity, "r_bloom_intensity", "0.5", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_FLOAT, "0.01", "2", nullptr},
    {&r_ext_multisample, "r_ext_multisample", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "64", nullptr},
    {&r_ext_supersample, "r_ext_supersample", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", nullptr},
    {&r_ext_alpha_to_coverage, "r_ext_alpha_to_coverage", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", nullptr},
    {&r_renderWidth, "r_renderWidth", "800", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "96", nullptr, nullptr},
    {&r_renderHeight, "r_renderHeight", "600", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "72", nullptr, nullptr},
    {&r_renderScale, "r_renderScale", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "4", "Scaling mode to be used with custom render resolution:\n 0 - disabled\n 1 - nearest filtering, stretch to full size\n 2 - nearest filtering, preserve aspect ratio (black bars on sides)\n 3 - linear filtering, stretch to full size\n 4 - linear filtering, preserve aspect ratio (black bars on sides)\n"},
};
constexpr int NUM_SETTINGS = (int)(sizeof(rendererSettings) / sizeof(rendererSettings[0]));
// Has to match the number of device rows at the end of the table. With 104 rows the first one is
// index 104 - 22 = 82, r_allowExtensions. A device row added at the end needs this raised too,
// since the assert below checks only the total.
constexpr int DEVICE_SETTINGS = 22;
static_assert(NUM_SETTINGS == 104, "the renderer registers 104 settings");

// A build that supplies its own report replaces this one entirely; otherwise the same two printers
// that R_StartDevice uses are run again.
void R_GfxInfo_f(void) {
  if (rf->GfxInfo) {
    rf->GfxInfo();
    return;
  }
  R_PrintDeviceInfo();
  R_PrintRenderSettings();
}

void R_VkInfo_f(void) {
  const backEndStatus_t *s = be.status;
  // Rounds up to whole Kb, so 1 byte prints as 1 and 1025 bytes as 2. The sum is done in 64 bits
  // so that adding 1023 to a large count cannot overflow.
  ri.Print(PRINT_ALL, "max_vertex_usage: %iKb\n", (int)(((int64_t)s->maxVertexUsage + 1023) / 1024));
  ri.Print(PRINT_ALL, "max_push_size: %ib\n", s->maxPushSize);
  ri.Print(PRINT_ALL, "pipeline handles: %i\n", s->pipelineHandles);
  ri.Print(PRINT_ALL, "pipeline descriptors: %i, base: %i\n", s->pipelineDescriptors, s->pipelineBase);
  ri.Print(PRINT_ALL, "image chunks: %i\n", s->imageChunks);
}


// What a setting the build leaves out reads as: 0, an empty text, never modified.
char absentText[1] = "";
// The initialiser fills the first three members and leaves the rest zero. Every left-out setting
// points to this one object, so a write through one of those pointers would show up in all of
// them.
cvar_t absentSetting = {absentText, absentText, absentText};

// The build's row for a setting; the front end's own row when the build has none.
const rendererSetting_t *R_SettingForm(const rendererSetting_t *s) {
  // Matching is by exact, case-sensitive name. A matched row replaces the front end's default,
  // flags, range and help together, not field by field.
  for (int32_t i = 0; i < rf->numSettings; i++) {
    if (strcmp(rf->settings[i].name, s->name) == 0) {
      return &rf->settings[i];
    }
  }
  return s;
}

// Creates or finds the variable, then applies the range and the help text if the row has them.
void R_RegisterSetting(cvar_t **var, const rendererSetting_t *s) {
  *var = ri.Cvar_Get(s->name, s->value, s->flags);
  // Rows with CV_NONE carry no limits. For the others one limit may be null, as with r_flareCoeff,
  // which has a minimum of 0.1 and no maximum.
  if (s->validator != CV_NONE) {
    ri.Cvar_CheckRange(*var, s->minValue, s->maxValue, (int32_t)s->validator);
  }
  if (s->help) {
    ri.Cvar_SetDescription(*var, s->help);
  }
}

// The build's own settings: the rows of its table that name none of the front end's.
void R_RegisterBuildSettings(void) {
  for (int32_t i = 0; i < rf->numSettings; i++) {
    const rendererSetting_t *s = &rf->settings[i];
    bool shared = false;
    // The loop stops at the first match. A shared row has already gone through R_Register by way
    // of R_SettingForm, so registering it here would do it twice.
    for (int k = 0; k < NUM_SETTINGS && !shared; k++) {
      shared = strcmp(rendererSettings[k].name, s->name) == 0;
    }
    // A row without a default value marks a setting as left out, so there is nothing to create.
    if (!shared && s->value) {
      R_RegisterSetting(s->var, s);
    }
  }
}

// Walks the front end's table, lets the build override each row, and adds the build's own settings
// last. The build's settings are registered on each start, also when the device was kept.
void R_Register(void) {
  const bool deviceExists = glConfig.vidWidth != 0;
  for (int i = 0; i < NUM_SETTINGS; i++) {
    // The device rows are the tail of the table, so the loop can end here; their pointers still
    // hold what the start that created the window gave them.
    if (deviceExists && i >= NUM_SETTINGS - DEVICE_SETTINGS) {
      break;
    }
    // The pointer to fill comes from the front end's row even when the build's row supplies the
    // rest, so the front end's own variable is the one that gets set.
    cvar_t **var = rendererSettings[i].var;
    const rendererSetting_t *s = R_SettingForm(&rendererSettings[i]);
    if (!s->value) {
      *var = &absentSetting;
      continue;
    }
    R_RegisterSetting(var, s);
    // Reached only when no window exists, because r_device is one of the device rows. R_StopDevice
    // later reads the flag to tell whether the device choice changed while this one was running.
    if (var == &r_device) {
      r_device->modified = false;  // only a later change picks another device
    }
  }
  R_RegisterBuildSettings();
}

// Takes the poly limits from the settings and allocates the frame record with its arrays. It needs
// R_Register to have run, and it runs on each R_Init, so a changed r_maxpolys takes effect at the
// next start.
void R_InitFrameData(void) {
  // Negative limits would size the arrays below the records themselves.
  rl.maxPolys = r_maxpolys->integer < 0 ? 0 : r_maxpolys->integer;
  rl.maxPolyVerts = r_maxpolyverts->integer < 0 ? 0 : r_maxpolyverts->integer;
  if (rl.maxPolys > 0x1000000) rl.maxPolys = 0x1000000;
  if (rl.maxPolyVerts > 0x1000000) rl.maxPolyVerts = 0x1000000;
  const int64_t size = (int64_t)sizeof(frameData_t) + (int64_t)rl.maxPolys * (int64_t)sizeof(scenePoly_t) +
                       (int64_t)rl.maxPolyVerts * (int64_t)sizeof(polyVertex_t);
  // One block holds three parts in a row: the frame record, then maxPolys poly records, then
  // maxPolyVerts vertices. With the defaults that is 8192 polys and 32768 vertices, an average of
  // four vertices per poly.
  byte *block = (byte *)ri.Hunk_Alloc((int32_t)size, 1);
  rl.frame = (frameData_t *)block;
  rl.frame->polys = (scenePoly_t *)(block + sizeof(frameData_t));
  // The vertices start where the poly array ends, so this offset must use the same clamped
  // maxPolys as the size above.
  rl.frame->polyVerts = (polyVertex_t *)(block + sizeof(frameData_t) + (size_t)rl.maxPolys * sizeof(scenePoly_t));
  R_ResetFrameData();
}

// Brings the whole renderer up and gives the caller a copy of the configuration. The copy is a
// snapshot; RE_GetRendererConfig returns the live record instead.
void RE_StartRegistration(rendererConfig_t *config) {
  R_Init();
  R_ResetFlares();
  // Copied only after R_Init, because a fresh start fills glConfig while the device is being
  // started. A null config just skips the copy.
  if (config) {
    memcpy(config, &glConfig, sizeof(glConfig));
  }
  // Must follow R_Init, whose memset of tr would wipe the value back to 0.
  tr.viewCluster = -1;
  RE_StartScene();
  // Set last, so a shutdown that comes before registration has finished skips the release of
  // images and level data.
  rl.registered = true;
}

// Takes the renderer down as far as the code asks. Code 0 keeps window and device, and the next
// R_Init starts faster on them. Any other code goes to the build's StopDevice; in the Vulkan form,
// code 1 keeps the window unless r_device changed, and other codes close it.
void RE_Shutdown(int32_t code) {
  // The limit is 2 x 24 x 3600 x 1000 = 172800000 milliseconds since backEndStartTime. Past it, a
  // plain restart with code 0 becomes code 1, so the device is rebuilt while the window can stay.
  // A build with keepsOldDevice opts out.
  if (code == 0 && !rf->keepsOldDevice &&
      (int64_t)ri.Milliseconds() - (int64_t)rl.backEndStartTime > 172800000) {
    code = 1;  // a device two days old is renewed
  }
  ri.Print(PRINT_ALL, "RE_Shutdown( %i )\n", code);
  static const char *const commands[] = {"modellist", "screenshotBMP", "screenshotJPEG",
                                         "screenshot", "imagelist",     "shaderlist",
                                         "skinlist",  "gfxinfo",       "shaderstate",
                                         "vkinfo"};
  // R_Init adds these names again at the next start. The list must cover each command added there;
  // vkinfo is removed even when the build's own report kept it from being added.
  for (const char *name : commands) {
    ri.Cmd_RemoveCommand(name);
  }
  R_ResetFonts();
  // Images and level data are released while the device still exists, so this has to stay ahead of
  // StopDevice.
  if (rl.registered) {
    R_ReleaseImages();
    if (be.ReleaseLevel) be.ReleaseLevel();
  }
  if (code != 0) {
    rf->StopDevice(code);
  }
  ri.FreeAll();
  rl.registered = false;
  rl.inited = false;
}

// ---------------------------------------------------------------- the Vulkan build's forms

void R_StartDevice(void) {
  // No window yet: the first start, or one after R_StopDevice closed the window and zeroed
  // glConfig.
  if (glConfig.vidWidth == 0) {
    if (!ri.GLW_StartVulkan) {
      ri.Error(ERR_FATAL, "Vulkan interface is not initialized");
    }
    ri.GLW_StartVulkan(&glConfig);
    // Runs between the window start and Initialize: it reads the window size from glConfig and
    // leaves the render size there for the back end to use.
    R_SetupRenderSize(r_fbo->integer != 0);
    be.Initialize(&glConfig);
    R_SaveGammaRamp();
    R_PrintDeviceInfo();
    rl.backEndStartTime = ri.Milliseconds();
  }
  // Skipped when the device was kept by code 0. It is entered after code 1, and also when the
  // Initialize above left the back end inactive, which gives that start one more attempt before
  // the fatal error.
  if (!be.status->active) {
    // The window stayed (a shutdown that keeps it): the device starts again on it,
    // with a new instance and surface when none was kept.
    be.Initialize(&glConfig);
    rl.backEndStartTime = ri.Milliseconds();
    if (!be.status->active) {
      ri.Error(ERR_FATAL, "Recursive error during Vulkan initialization");
    }
  }
  // Done on each path, including the one where the device was kept.
  be.AllocateDescriptorSets();
  R_PrintRenderSettings();
  rl.inited = true;
}

// Stops the back end, then decides whether the window goes too. Keeping it leaves glConfig filled,
// which sends the next R_StartDevice down its second path and makes R_Register skip the device
// rows.
void R_StopDevice(int32_t code) {
  // r_device is still null if shutdown comes before R_Register. A changed device choice closes the
  // window even for code 1.
  const bool deviceChanged = r_device && r_device->modified;
  be.Shutdown(code);
  if (code == 1 && !deviceChanged) {
    return;  // the window stays for the next device
  }
  if (ri.GLW_ShutdownVulkan) {
    ri.GLW_ShutdownVulkan(deviceChanged || code == 3);
  }
  // Zeroing vidWidth is what makes the next start open a window and register the device settings
  // again.
  memset(&glConfig, 0, sizeof(glConfig));
}

void RE_FinishRegistration(void) { be.WaitIdle(); }

// Tests for an active device first, so it can be called when none is running;
// RE_FinishRegistration has no such test and expects one.
void RE_WaitDeviceIdle(void) {
  if (be.status->active) {
    be.WaitIdle();
  }
}

// Returns the live record, so the caller sees later changes, including the zeroing when the window
// closes.
const rendererConfig_t *RE_GetRendererConfig(void) { return &glConfig; }

// Kept in rl, which the memset of tr in R_Init does not touch, so the choice holds across a
// restart.
void RE_AllowVertexLighting(qboolean allowed) { rl.vertexLightingAllowed = allowed; }

// Filled by position, so the order must follow the declaration of rendererForms_t. Members after
// the listed ones are left zero, which the tests of GfxInfo and InitDone and the loops over
// numSettings read as nothing supplied.
const rendererForms_t vulkanForms = {
    R_StartDevice,     R_StopDevice,          RE_FinishRegistration, R_RenderScene,
    RE_SetDrawColor,   RE_DrawStretchPic,     RE_StretchRaw,         RE_UploadCinematic,
    RE_BeginFrame,     RE_EndFrame,           RE_QueuePostProcess,   RE_CanMinimizeWindow,
    RE_WaitDeviceIdle, R_QueueDrawViewCommand, RB_ExecuteRenderCommands,
};

}  // namespace

// Only stores the pointer. It has to be called before R_GetRefInterface, which copies the table; a
// later call changes nothing until the interface is fetched again.
void R_SetBackEnd(const rendererBackEnd_t *backEnd) { installedBackEnd = backEnd; }

qboolean RE_CanMinimizeWindow(void) {
  return (be.status->offscreen || be.status->minimizeKeepsRendering) ? qtrue : qfalse;
}

void R_BuildWaveTables(void) {
  // Dividing by 1023 makes index 1023 land on a full 360 degrees, so the wave's start and end are
  // both entries.
  const float step = 360.0f / 1023.0f;
  for (int i = 0; i < FUNCTABLE_SIZE; i++) {
    const float angle = (float)i * step;
    tr_sinTable[i] = (float)sin((double)angle * (M_PI / 180.0));
    tr_squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
    tr_sawToothTable[i] = (float)i / FUNCTABLE_SIZE;
    tr_inverseSawToothTable[i] = 1.0f - tr_sawToothTable[i];
    if (i == 0) {
      tr_sinTable[0] = 0.000001f;
      tr_sawToothTable[0] = 0.000001f;
      tr_inverseSawToothTable[0] = 1.0f - 0.000001f;
    }
    // Index order matters: the later quarters mirror entries already built.
    if (i < FUNCTABLE_SIZE / 4) {
      tr_triangleTable[i] = i == 0 ? 0.000001f : (float)i / (FUNCTABLE_SIZE / 4);
    } else if (i < FUNCTABLE_SIZE / 2) {
      // For a table of N entries, index N/8 holds 0.5, index 3N/8 gives 1 - 0.5 = 0.5 on the way
      // down, and index 5N/8 gives -0.5 from the mirrored half. The peak at N/4 is 1 - 0.000001,
      // because it is built from entry 0.
      tr_triangleTable[i] = 1.0f - tr_triangleTable[i - FUNCTABLE_SIZE / 4];
    } else {
      tr_triangleTable[i] = -tr_triangleTable[i - FUNCTABLE_SIZE / 2];
    }
  }
  // The last entry closes the period just below zero, opposite in sign to entry 0.
  tr_sinTable[FUNCTABLE_SIZE - 1] = -0.000001f;
}

// Reports the device, the pixel formats and the mode. It reads be.status and the window size in
// rl, so R_StartDevice calls it after both are set.
void R_PrintDeviceInfo(void) {
  ri.Print(PRINT_ALL, "\nVK_VENDOR: %s\n", glConfig.vendorString);
  ri.Print(PRINT_ALL, "VK_RENDERER: %s\n", glConfig.rendererString);
  ri.Print(PRINT_ALL, "VK_VERSION: %s\n", glConfig.versionString);
  ri.Print(PRINT_DEVELOPER, "VK_EXTENSIONS: ");
  R_PrintExtensions();
  ri.Print(PRINT_ALL, "\nVK_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
  ri.Print(PRINT_ALL, "VK_MAX_TEXTURE_UNITS: %d\n", glConfig.numTextureUnits);
  ri.Print(PRINT_ALL, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
           glConfig.depthBits, glConfig.stencilBits);
  const backEndStatus_t *s = be.status;
  // A back end may leave a format name null; an empty text takes its place because strcmp below
  // needs a valid string.
  const char *present = s->presentFormat ? s->presentFormat : "";
  const char *color = s->colorFormat ? s->colorFormat : "";
  const char *capture = s->captureFormat ? s->captureFormat : "";
  ri.Print(PRINT_ALL, " presentation: %s\n", present);
  if (strcmp(color, present) != 0) {
    ri.Print(PRINT_ALL, " color: %s\n", color);
  }
  // The capture line appears if any of the three names differ. With all three equal only the
  // presentation line is printed; if just the color format differs, the capture line is shown too,
  // even though it equals the presentation format.
  if (strcmp(capture, present) != 0 || strcmp(present, color) != 0) {
    ri.Print(PRINT_ALL, " capture: %s\n", capture);
  }
  ri.Print(PRINT_ALL, " depth: %s\n", s->depthFormat ? s->depthFormat : "");
  R_PrintModeLine();
}

void R_PrintExtensions(void) {
  // The print service takes a limited line; long extension lists go in pieces.
  const char *ext = glConfig.extensionsString;
  // Bounded by the array size, so a text that fills the array without a terminator is not read
  // past its end.
  size_t left = strnlen(ext, sizeof(glConfig.extensionsString));
  char piece[1024];
  while (left > 0) {
    // Each piece holds at most 1023 characters plus the terminator. A list of 2500 characters goes
    // out as 1023, 1023 and 454, and an empty list prints nothing.
    const size_t n = left < sizeof(piece) - 1 ? left : sizeof(piece) - 1;
    memcpy(piece, ext, n);
    piece[n] = '\0';
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    ri.Print(PRINT_DEVELOPER, "%s", piece);
    ext += n;
    left -= n;
  }
}

void R_PrintModeLine(void) {
  int mode;
  const char *word;
  if (glConfig.isFullscreen) {
    const char *fs = ri.Cvar_VariableString("r_modeFullscreen");
    // Fullscreen has its own mode setting, but an empty one falls back to r_mode.
    mode = (fs && *fs) ? ri.Cvar_VariableIntegerValue("r_modeFullscreen")
                       : ri.Cvar_VariableIntegerValue("r_mode");
    word = "fullscreen";
  } else {
    mode = ri.Cvar_VariableIntegerValue("r_mode");
    word = "windowed";
  }
  // The sizes differ when R_SetupRenderSize applied a custom size or supersampling. A 1920 x 1080
  // window with supersampling alone reports RENDER: 3840 x 2160 and then the window's own size.
  if (glConfig.vidWidth == rl.windowWidth && glConfig.vidHeight == rl.windowHeight) {
    ri.Print(PRINT_ALL, "MODE: %d, %d x %d %s hz:", mode, rl.windowWidth, rl.windowHeight, word);
  } else {
    ri.Print(PRINT_ALL, "RENDER: %d x %d, MODE: %d, %d x %d %s hz:", glConfig.vidWidth,
             glConfig.vidHeight, mode, rl.windowWidth, rl.windowHeight, word);
  }
  // Completes the line started above, which has no newline. A frequency of 0 means it is not
  // known.
  if (glConfig.displayFrequency) {
    ri.Print(PRINT_ALL, "%d\n", glConfig.displayFrequency);
  } else {
    ri.Print(PRINT_ALL, "N/A\n");
  }
}

void R_PrintRenderSettings(void) {
  // Says software also when the hardware could do it but r_ignorehwgamma turned it off.
  if (glConfig.hardwareGamma) {
    ri.Print(PRINT_ALL, "GAMMA: hardware w/ %d overbright bits\n", tr.overbrightBits);
  } else {
    ri.Print(PRINT_ALL, "GAMMA: software w/ %d overbright bits\n", tr.overbrightBits);
  }
  ri.Print(PRINT_ALL, "texturemode: %s\n", r_textureMode->string);
  // A value of 0 in r_texturebits is shown as 32.
  ri.Print(PRINT_ALL, "texture bits: %d\n", r_texturebits->integer ? r_texturebits->integer : 32);
  ri.Print(PRINT_ALL, "picmip: %d%s\n", r_picmip->integer, r_nomip->integer ? ", worldspawn only" : "");
  if (r_vertexLight->integer) {
    ri.Print(PRINT_ALL, "HACK: using vertex lightmap approximation\n");
  }
}

// Maps each byte in place through the gamma table. It does nothing when the back end sets
// captureImage or when no hardware gamma was found; the test uses the remembered capability, so
// r_ignorehwgamma does not change it.
void R_ApplyGammaToBuffer(byte *buffer, int32_t length) {
  if (be.status->captureImage || !rl.hardwareGammaCapable) {
    return;
  }
  for (int32_t i = 0; i < length; i++) {
    buffer[i] = tr.gammaTable[buffer[i]];
  }
}

// Rebuilds all front-end state from zero and starts each subsystem. The order matters: state is
// cleared before anything fills it, settings come before the code that reads them, and the device
// is started before images and pipelines are made.
void R_Init(void) {
  ri.Print(PRINT_ALL, "----- R_Init -----\n");
  memset(&tr, 0, sizeof(tr));
  R_ClearWorldState();
  R_ResetWorldMarks();
  memset(&backEnd, 0, sizeof(backEnd));
  memset(&tess, 0, sizeof(tess));
  // Has to follow the memset of tess, which would otherwise leave this color at zero.
  memset(tess.constantColor255, 255, sizeof(tess.constantColor255));
  for (int i = 0; i < 256; i++) {
    // An identity table, where entry 200 is 200, so lookups change nothing until real gamma values
    // are written.
    tr.gammaTable[i] = (byte)i;
  }
  R_BuildWaveTables();
  memset(&trImages, 0, sizeof(trImages));
  R_BuildFogTable();
  R_BuildNoiseTables();
  // Set after backEnd is cleared, so that the current entity is a valid pointer from the start.
  backEnd.currentEntity = &backEnd.worldEntity;

  ri.Cmd_AddCommand("imagelist", R_ImageList_f);
  ri.Cmd_AddCommand("shaderlist", R_ShaderList_f);
  ri.Cmd_AddCommand("skinlist", R_SkinList_f);
  ri.Cmd_AddCommand("modellist", R_ModelList_f);
  // The three screenshot commands share one handler.
  ri.Cmd_AddCommand("screenshot", R_ScreenShot_f);
  ri.Cmd_AddCommand("screenshotJPEG", R_ScreenShot_f);
  ri.Cmd_AddCommand("screenshotBMP", R_ScreenShot_f);
  ri.Cmd_AddCommand("gfxinfo", R_GfxInfo_f);
  // A build with its own report has no use for the back end figures that vkinfo prints.
  if (!rf->GfxInfo) {
    ri.Cmd_AddCommand("vkinfo", R_VkInfo_f);
  }

  // Must come before the next two calls: R_InitFrameData reads r_maxpolys and r_maxpolyverts, and
  // R_StartDevice reads r_fbo and the render size settings.
  R_Register();
  R_InitFrameData();
  rf->StartDevice();
  R_InitImageSystem();

  be.CreateStandardPipelines();
  R_InitShaderSystem();
  R_InitSkinSystem();
  R_InitModelSystem();
  R_InitFonts();
  // An optional hook, run once everything above is up.
  if (rf->InitDone) {
    rf->InitDone();
  }
  ri.Print(PRINT_ALL, "----- finished R_Init -----\n");
}

// Binds the renderer to the engine and returns its operations, or null when the imports are null
// or the version differs. The result points to one static table, so a second call rewrites the
// table an earlier caller holds.
const rendererExports_t *R_GetRefInterface(int32_t apiVersion, const rendererImports_t *imports) {
  if (!imports) {
    return nullptr;  // nothing to print through
  }
  // Copied before the version check because the mismatch message is printed through it. The
  // caller's table is not needed afterwards.
  memcpy(&ri, imports, sizeof(ri));
  memset(&re, 0, sizeof(re));
  if (apiVersion != REF_API_VERSION) {
    ri.Print(PRINT_ALL, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
    return nullptr;
  }
  // Copied by value, with the null back end as the fallback, so be always has a table to call
  // through.
  be = installedBackEnd ? *installedBackEnd : *RB_NullBackEnd();
  // Must be settled before the table is filled, since the entries that depend on the build are
  // taken from rf and the others are the same for each build.
  rf = be.forms ? be.forms : &vulkanForms;

  re.Shutdown = RE_Shutdown;
  re.StartRegistration = RE_StartRegistration;
  re.RegisterModel = RE_RegisterModel;
  re.RegisterSkin = RE_RegisterSkin;
  re.RegisterShader = RE_RegisterShader;
  re.RegisterShaderNoMip = RE_RegisterShaderNoMip;
  re.LoadWorldMap = RE_LoadWorldMap;
  re.SetExternalVis = RE_SetExternalVis;
  re.FinishRegistration = rf->FinishRegistration;
  re.StartScene = RE_StartScene;
  re.AddRefEntityToScene = RE_AddRefEntityToScene;
  re.AddPolyToScene = RE_AddPolyToScene;
  re.SampleLightAtPoint = RE_SampleLightAtPoint;
  re.AddLightToScene = RE_AddLightToScene;
  re.AddAdditiveLightToScene = RE_AddAdditiveLightToScene;
  re.AddLinearLightToScene = RE_AddLinearLightToScene;
  re.RenderScene = rf->RenderScene;
  re.SetDrawColor = rf->SetDrawColor;
  re.DrawStretchPic = rf->DrawStretchPic;
  re.StretchRaw = rf->StretchRaw;
  re.UploadCinematic = rf->UploadCinematic;
  re.BeginFrame = rf->BeginFrame;
  re.EndFrame = rf->EndFrame;
  re.BuildMarkFragments = RE_BuildMarkFragments;
  re.InterpolateTag = RE_InterpolateTag;
  re.GetModelBounds = RE_GetModelBounds;
  re.RegisterFont = RE_RegisterFont;
  re.RemapShader = RE_RemapShader;
  re.NextEntityToken = RE_NextEntityToken;
  re.PointInPVS = RE_PointInPVS;
  re.CaptureVideoFrame = RE_CaptureVideoFrame;
  re.DiscardFrame = RE_DiscardFrame;
  re.QueuePostProcess = rf->QueuePostProcess;
  re.ReapplyGamma = RE_ReapplyGamma;
  re.CanMinimizeWindow = rf->CanMinimizeWindow;
  re.GetRendererConfig = RE_GetRendererConfig;
  re.AllowVertexLighting = RE_AllowVertexLighting;
  re.WaitDeviceIdle = rf->WaitDeviceIdle;
  return &re;
}
