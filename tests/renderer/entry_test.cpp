// The renderer's entry and life cycle: the version check, start-up and its settings,
// the render size, "gfxinfo", and the shutdown codes.
#include <cstring>
#include <set>

#include "tests/renderer/rf_fixture.h"

namespace rftest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// One message as the renderer sent it, with its level kept apart from the text so that tests can
// tell messages of different levels from one another.
struct Printed {
  int level;
  std::string text;
};
// Both lists outlive a single test and grow with every recorded call, so a test clears the one it
// reads just before the step it wants to observe.
std::vector<Printed> g_printed;
std::vector<std::string> g_registered;

// Formats the message and stores it without passing it on, so text recorded here does not reach
// the ordinary print capture. A message longer than 8191 characters is cut by vsnprintf, so a test
// that counts characters has to stay below that per message.
void RecordingPrint(int32_t level, const char *fmt, ...) {
  char text[8192];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  g_printed.push_back({level, text});
}

// Notes the name, then registers the cvar for real, so the renderer still gets a working setting.
// Names are kept in call order with repeats, which lets a test check both how many registrations a
// start made and which one stood at a given index.
cvar_t *RecordingCvarGet(const char *name, const char *value, uint32_t flags) {
  g_registered.push_back(name);
  return Cvar_Get(name, value, flags);
}

// Collects the names of all console commands the completion callback reports. The lambda captures
// nothing, so it reaches the local set through a static pointer that is set anew on each call.
// That pointer is valid only while this function runs, and two calls must not overlap.
std::set<std::string> Commands() {
  static std::set<std::string> *names;
  std::set<std::string> out;
  names = &out;
  Cmd_CommandCompletion([](const char *s) { names->insert(s); });
  return out;
}

// Checked in both directions: each name has to exist after a start and has to be gone after a
// shutdown, whichever code the shutdown was given. A new renderer command should be added here to
// get both checks.
const char *const kRendererCommands[] = {"imagelist", "shaderlist", "skinlist",
                                         "modellist", "screenshot", "screenshotJPEG",
                                         "screenshotBMP", "gfxinfo", "vkinfo"};

// What every start creates and every registered shutdown releases: the built-in images.
const char *const kBuiltInImages =
    "RebuildGammaPipelines\n"
    "CreateImage *default 16 16 format 37 levels 5\nUploadImageData *default 0 0 16 16 mipmap 1 bpt 4\n"
    "CreateImage *black 8 8 format 37 levels 1\nUploadImageData *black 0 0 8 8 mipmap 0 bpt 4\n"
    "CreateImage *white 8 8 format 37 levels 1\nUploadImageData *white 0 0 8 8 mipmap 0 bpt 4\n"
    "CreateImage *identityLight 8 8 format 37 levels 1\n"
    "UploadImageData *identityLight 0 0 8 8 mipmap 0 bpt 4\n"
    "CreateImage *dlight 16 16 format 37 levels 1\nUploadImageData *dlight 0 0 16 16 mipmap 0 bpt 4\n"
    "CreateImage *fog 256 32 format 37 levels 1\nUploadImageData *fog 0 0 256 32 mipmap 0 bpt 4\n";
// The wait comes before the first destroy, and the images go in the order they were created. It is
// a std::string so that a case's own back end lines can be appended with a plus.
const std::string kReleasedImages =
    "WaitIdle\nDestroyImage *default\nDestroyImage *black\nDestroyImage *white\n"
    "DestroyImage *identityLight\nDestroyImage *dlight\nDestroyImage *fog\n";

// Tries the versions on either side of the accepted 8. A refusal returns null and prints one
// message, but it is not free of effects: the export table filled by the earlier Bind is blanked,
// and the new imports are taken over.
TEST_F(RendererTest, OtherInterfaceVersionsAreRefused) {
  const rendererExports_t *table = Bind();
  ASSERT_NE(table, nullptr);
  for (int version : {7, 9}) {
    SCOPED_TRACE(version);
    g_printed.clear();
    rendererImports_t mine = refimports::Imports();
    mine.Print = RecordingPrint;  // the message must come through the copied table
    EXPECT_EQ(R_GetRefInterface(version, &mine), nullptr);
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0].level, 0);
    EXPECT_EQ(g_printed[0].text, "Mismatched REF_API_VERSION: expected 8, got " + std::to_string(version) + "\n");
    // Reads the table as a plain array of 38 pointers, so a slot can be checked without naming its
    // function. This depends on the table holding nothing but pointers.
    const void *const *slots = reinterpret_cast<const void *const *>(table);
    for (int i = 0; i < 38; i++) {
      EXPECT_EQ(slots[i], nullptr) << "slot " << i;
    }
    EXPECT_EQ(ri.Print, RecordingPrint);
  }
  // The refused calls left the table empty, so the pointer is cleared to keep later code from
  // calling through null slots.
  re = nullptr;
}

// The counterpart of the refusal test, over the same 38 slots. If the table grows, the count has
// to be raised in both tests, or the added slots go unchecked.
TEST_F(RendererTest, VersionEightFillsEverySlot) {
  const rendererExports_t *table = Bind();
  ASSERT_NE(table, nullptr);
  const void *const *slots = reinterpret_cast<const void *const *>(table);
  for (int i = 0; i < 38; i++) {
    EXPECT_NE(slots[i], nullptr) << "slot " << i;
  }
}

// Pins the complete text of a first start, so an added, dropped or reordered line fails here. The
// values come from the recording device and the default settings, for example 640 x 480 for the
// window in mode 0.
TEST_F(RendererTest, RegistrationPrintsItsLinesInOrder) {
  EXPECT_EQ(Start(),
            "----- R_Init -----\n"
            "\nVK_VENDOR: tests\n"
            "VK_RENDERER: recording device\n"
            "VK_VERSION: 1.0 (1)\n"
            "\nVK_MAX_TEXTURE_SIZE: 4096\n"
            "VK_MAX_TEXTURE_UNITS: 2\n"
            "\nPIXELFORMAT: color(32-bits) Z(24-bit) stencil(8-bits)\n"
            " presentation: B8G8R8A8_UNORM\n"
            " depth: D24_UNORM_S8_UINT\n"
            "MODE: 0, 640 x 480 windowed hz:N/A\n"
            "GAMMA: software w/ 0 overbright bits\n"
            "texturemode: GL_LINEAR_MIPMAP_NEAREST\n"
            "texture bits: 32\n"
            "picmip: 0\n"
            "Initializing Shaders\n"
            "^3WARNING: no shader files found\n"
            "----- finished R_Init -----\n");
  // The log must match as a whole, which fixes the order: the device first, then the built-in
  // images, then the pipelines. The leading std::string is needed because two character pointers
  // cannot be added.
  EXPECT_EQ(recbackend::Log(), std::string("Initialize\nAllocateDescriptorSets\n") + kBuiltInImages +
                                   "CreateStandardPipelines 2\n");
  EXPECT_EQ(config.vidWidth, 640);
  EXPECT_EQ(config.vidHeight, 480);
  // Compared byte for byte, so the structure handed out has to agree with the renderer's own in
  // every field, not just in the two sizes checked above.
  EXPECT_EQ(memcmp(&config, re->GetRendererConfig(), sizeof(config)), 0);
  const std::set<std::string> commands = Commands();
  for (const char *name : kRendererCommands) {
    EXPECT_TRUE(commands.count(name)) << name;
  }
}

// What one cvar should look like after registration. A null minimum, maximum or help text means
// that none was given, and OrEmpty makes it compare equal to an empty string.
struct SettingRow {
  const char *name;
  const char *value;
  unsigned flags;
  cvarValidator_t validator;
  const char *minValue;
  const char *maxValue;
  const char *help;
};

// The rows follow registration order. The first 82, up to r_screenshotJpegQuality, are registered
// on every start; the last 22, from r_allowExtensions on, only when the device is started too. A
// new setting belongs in the right group, and the counts 104 and 82 and the indexes 82 and 103 in
// the tests below have to move with it.
const SettingRow kSettings[] = {
    {"r_fullbright", "0", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {"r_overBrightBits", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_mapOverBrightBits", "2", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_intensity", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_FLOAT, "1", "255", nullptr},
    {"r_singleShader", "0", CVAR_LATCH | CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_defaultImage", "", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_simpleMipMaps", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_vertexLight", "0", CVAR_ARCHIVE | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {"r_picmip", "0", CVAR_ARCHIVE | CVAR_LATCH, CV_INTEGER, "0", "16", "Set texture quality, lower is better"},
    {"r_nomip", "0", CVAR_ARCHIVE | CVAR_LATCH, CV_INTEGER, "0", "1", "Apply picmip only on worldspawn textures"},
    {"r_neatsky", "0", CVAR_ARCHIVE | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {"r_roundImagesDown", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_colorMipLevels", "0", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {"r_detailtextures", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_texturebits", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_mergeLightmaps", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_vbo", "1", CVAR_ARCHIVE | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {"r_mapGreyScale", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_FLOAT, "-1", "1", nullptr},
    {"r_subdivisions", "4", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_maxpolys", "8192", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {"r_maxpolyverts", "32768", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {"r_lodCurveError", "250", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "-1", "8192", "Level of detail error on curved surface grids."},
    {"r_lodbias", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_flares", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_znear", "4", CVAR_CHEAT, CV_FLOAT, "0.001", "200", nullptr},
    {"r_zproj", "64", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_stereoSeparation", "64", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_ignoreGLErrors", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_fastsky", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_drawSun", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_dynamiclight", "1", CVAR_ARCHIVE, CV_NONE, nullptr, nullptr, nullptr},
    {"r_dlightMode", "1", CVAR_ARCHIVE, CV_INTEGER, "0", "2", nullptr},
    {"r_dlightScale", "0.5", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "0.1", "1", nullptr},
    {"r_dlightIntensity", "1.0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "0.1", "1", nullptr},
    {"r_dlightSaturation", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "0", "1", nullptr},
    {"r_dlightBacks", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_finish", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST", CVAR_ARCHIVE, CV_NONE, nullptr, nullptr, nullptr},
    {"r_gamma", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "0.5", "3", nullptr},
    {"r_facePlaneCull", "1", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_railWidth", "16", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_railCoreWidth", "6", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_railSegmentLength", "32", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_ambientScale", "0.6", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_directedScale", "1", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_greyscale", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_FLOAT, "-1", "1", nullptr},
    {"r_dither", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_INTEGER, "0", "1", "Set dithering mode:\n 0 - disabled\n 1 - ordered\nRequires ^5\\r_fbo 1"},
    {"r_presentBits", "24", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "16", "30", "Select color bits used for presentation surfaces\nRequires ^5\\r_fbo 1"},
    {"r_showImages", "0", CVAR_TEMP, CV_NONE, nullptr, nullptr, nullptr},
    {"r_debuglight", "0", CVAR_TEMP, CV_NONE, nullptr, nullptr, nullptr},
    {"r_debugSort", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_printShaders", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {"r_saveFontData", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {"r_nocurves", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_drawworld", "1", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_lightmap", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {"r_portalOnly", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_flareSize", "40", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_flareFade", "10", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_flareCoeff", "150", CVAR_CHEAT, CV_FLOAT, "0.1", nullptr, nullptr},
    {"r_skipBackEnd", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_lodscale", "5", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_norefresh", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_drawentities", "1", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_nocull", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_novis", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_showcluster", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_speeds", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_debugSurface", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_nobind", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_showtris", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_shownormals", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_clear", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {"r_offsetfactor", "-2", CVAR_LATCH | CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_offsetunits", "-1", CVAR_LATCH | CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_drawBuffer", "GL_BACK", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_lockpvs", "0", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_noportals", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {"cg_shadows", "1", 0, CV_NONE, nullptr, nullptr, nullptr},
    {"r_marksOnTriangleMeshes", "0", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_aviMotionJpegQuality", "90", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_screenshotJpegQuality", "90", CVAR_ARCHIVE | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_allowExtensions", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {"r_ext_compressed_textures", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {"r_ext_multitexture", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {"r_ext_compiled_vertex_array", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {"r_ext_texture_env_add", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT | CVAR_DEVELOPER, CV_NONE, nullptr, nullptr, nullptr},
    {"r_ext_texture_filter_anisotropic", "1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", nullptr},
    {"r_ext_max_anisotropy", "8", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "1", nullptr, nullptr},
    {"r_stencilbits", "8", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "8", nullptr},
    {"r_ignorehwgamma", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", "overrides hardware gamma capabilities"},
    {"r_showsky", "0", CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {"r_device", "-1", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "-2", nullptr, "Select physical device to render:\n 0+ - use explicit device index\n -1 - first discrete GPU\n -2 - first integrated GPU"},
    {"r_fbo", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_hdr", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_NONE, nullptr, nullptr, nullptr},
    {"r_bloom", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", nullptr},
    {"r_bloom_threshold", "0.6", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_FLOAT, "0.01", "1", nullptr},
    {"r_bloom_intensity", "0.5", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_FLOAT, "0.01", "2", nullptr},
    {"r_ext_multisample", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "64", nullptr},
    {"r_ext_supersample", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", nullptr},
    {"r_ext_alpha_to_coverage", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "1", nullptr},
    {"r_renderWidth", "800", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "96", nullptr, nullptr},
    {"r_renderHeight", "600", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "72", nullptr, nullptr},
    {"r_renderScale", "0", CVAR_ARCHIVE | CVAR_LATCH | CVAR_NODEFAULT, CV_INTEGER, "0", "4", "Scaling mode to be used with custom render resolution:\n 0 - disabled\n 1 - nearest filtering, stretch to full size\n 2 - nearest filtering, preserve aspect ratio (black bars on sides)\n 3 - linear filtering, stretch to full size\n 4 - linear filtering, preserve aspect ratio (black bars on sides)\n"},
};

// Building a std::string from a null pointer is undefined, so null is turned into an empty string
// first. As a result the comparisons cannot tell a missing text from an empty one.
std::string OrEmpty(const char *s) { return s ? s : ""; }

TEST_F(RendererTest, RegistersTheSettingsWithDefaultsFlagsRangesAndHelp) {
  // Guards the table itself: a row added or lost without adjusting the count stops the test before
  // any setting is looked up.
  ASSERT_EQ(sizeof(kSettings) / sizeof(kSettings[0]), 104u);
  Start();
  // Only these six flags are compared, so other bits on a cvar do not matter. A row with flags 0,
  // such as r_clear, therefore claims that none of the six is set.
  const unsigned mask = CVAR_ARCHIVE | CVAR_LATCH | CVAR_TEMP | CVAR_CHEAT | CVAR_NODEFAULT | CVAR_DEVELOPER;
  for (const SettingRow &row : kSettings) {
    SCOPED_TRACE(row.name);
    const cvar_t *cv = Cvar_FindVar(row.name);
    ASSERT_NE(cv, nullptr);
    // The reset string is the registered default. Comparing it instead of the current value keeps
    // the check independent of a value that was set in the meantime.
    EXPECT_STREQ(cv->resetString, row.value);
    EXPECT_EQ(cv->flags & mask, row.flags);
    EXPECT_EQ(cv->validator, row.validator);
    EXPECT_EQ(OrEmpty(cv->mins), OrEmpty(row.minValue));
    EXPECT_EQ(OrEmpty(cv->maxs), OrEmpty(row.maxValue));
    EXPECT_EQ(OrEmpty(cv->description), OrEmpty(row.help));
  }
}

// Shows which settings a start registers when the device is already running. The interface is
// requested a second time after Bind because the recording hook has to be in the imports before
// the renderer receives them.
TEST_F(RendererTest, RestartKeepingTheDeviceLeavesTheDeviceSettingsAlone) {
  Bind();
  imports.Cvar_Get = RecordingCvarGet;
  re = R_GetRefInterface(REF_API_VERSION, &imports);
  g_registered.clear();
  Start();
  // The first start brings up the device and so registers everything: 82 general settings at
  // indexes 0 to 81, then 22 device settings at 82 to 103.
  ASSERT_EQ(g_registered.size(), 104u);
  EXPECT_EQ(g_registered[82], "r_allowExtensions");
  EXPECT_EQ(g_registered[103], "r_renderScale");
  // The first pass starts again on top of a running renderer, the second after a shutdown with
  // code 0. Both keep the device, so both stop after the 82nd name and leave the 22 device
  // settings untouched.
  for (int again = 0; again < 2; again++) {
    SCOPED_TRACE(again);
    if (again) {
      dvtest::PrintCapture quiet;
      re->Shutdown(0);
    }
    g_registered.clear();
    Start();  // the first time without a shutdown: start-up runs whole all the same
    ASSERT_EQ(g_registered.size(), 82u);
    EXPECT_EQ(g_registered.back(), "r_screenshotJpegQuality");
  }
  // Four calls of Start would be easy to misread here: there are three in all, one before the loop
  // and two inside it, and together they started Vulkan once.
  EXPECT_EQ(refimports::Rec().vulkanStarts, 1);
}

// One shutdown and what it should leave behind. The printed text shows the code carried out, which
// can differ from the one passed in, so the two are separate fields.
struct ShutdownCase {
  const char *what;
  int code;
  int elapsed;          // milliseconds after the device started
  bool changeDevice;    // "r_device" set after start-up
  const char *printed;
  const char *backEnd;  // the back end's calls of the shutdown
  std::vector<int> stops;  // slot 53's unload flags
  // The width reported after the shutdown: still 640 while the window is kept, 0 once the
  // configuration has been cleared. In these cases it is 0 exactly where stops is not empty.
  int vidWidth;
};

// Code 0 releases images and level but keeps the device, 1 also shuts the device down, and 2 and 3
// stop Vulkan as well, with unload flag 0 for 2 and 1 for 3. Two things change this: a device
// older than two days turns code 0 into 1, and a changed r_device makes code 1 stop Vulkan with
// flag 1.
TEST_F(RendererTest, ShutdownCodesDecideWhatGoes) {
  // Two days are 2 * 24 * 60 * 60 * 1000 = 172800000 ms. Exactly that long still counts as a plain
  // restart, and one millisecond more becomes code 1. The negative case shows that the sign
  // matters: a clock that moved back by the same distance does not trigger it.
  const ShutdownCase cases[] = {
      {"restart", 0, 5000, false, "RE_Shutdown( 0 )\n", "ReleaseLevel\n", {}, 640},
      {"exactly two days", 0, 172800000, false, "RE_Shutdown( 0 )\n", "ReleaseLevel\n", {}, 640},
      {"two days and 1 ms", 0, 172800001, false, "RE_Shutdown( 1 )\n", "ReleaseLevel\nShutdown 1\n", {}, 640},
      {"clock went back", 0, -172800001, false, "RE_Shutdown( 0 )\n", "ReleaseLevel\n", {}, 640},
      {"device only", 1, 5000, false, "RE_Shutdown( 1 )\n", "ReleaseLevel\nShutdown 1\n", {}, 640},
      {"other device", 1, 5000, true, "RE_Shutdown( 1 )\n", "ReleaseLevel\nShutdown 1\n", {1}, 0},
      {"window", 2, 5000, false, "RE_Shutdown( 2 )\n", "ReleaseLevel\nShutdown 2\n", {0}, 0},
      {"loader", 3, 5000, false, "RE_Shutdown( 3 )\n", "ReleaseLevel\nShutdown 3\n", {1}, 0},
  };
  for (const ShutdownCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Both recorders are emptied before binding, so the clock, the stops and the call log of one
    // case cannot leak into the next.
    refimports::Reset();
    recbackend::Reset();
    Bind();
    Start();
    // Set after the start, so the shutdown finds a value that differs from the one the device was
    // started with.
    if (c.changeDevice) {
      Set("r_device", "1");
    }
    // Drops the calls made by the start, so the log below holds the shutdown alone. The clock
    // moves only now because the age is counted from the device's start.
    recbackend::Rec().calls.clear();
    refimports::Rec().clock += c.elapsed;
    dvtest::PrintCapture capture;
    re->Shutdown(c.code);
    EXPECT_EQ(capture.text(), c.printed);
    // For the window case this is WaitIdle, six DestroyImage lines, ReleaseLevel and Shutdown 2.
    // The level is released before the device goes.
    EXPECT_EQ(recbackend::Log(), kReleasedImages + c.backEnd);
    EXPECT_EQ(refimports::Rec().vulkanStops, c.stops);
    // The configuration is asked for after the shutdown, so this call has to keep working without
    // a running renderer.
    EXPECT_EQ(re->GetRendererConfig()->vidWidth, c.vidWidth);
    const std::set<std::string> commands = Commands();
    for (const char *name : kRendererCommands) {
      EXPECT_FALSE(commands.count(name)) << name;
    }
    // Nothing draws after the shutdown.
    re->BeginFrame(0);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(recbackend::Log(), kReleasedImages + c.backEnd);
    dvtest::PrintCapture quiet;
    // Codes 0 and 1 can leave the device or Vulkan up, so a full shutdown follows to let the next
    // case start from nothing.
    re->Shutdown(3);
    if (c.changeDevice) {
      // Puts the default back, or the cases after this one would start with device 1.
      Cvar_ForceReset("r_device");
    }
  }
}

// With the framebuffer on, the default render size of 800 x 600 replaces the 640 x 480 window, and
// supersampling doubles what is drawn to 1600 x 1200. Captures stay at 800 x 600, the size before
// doubling.
TEST_F(RendererTest, RenderSizeScalesTheCaptureForTheClient) {
  Set("r_fbo", "1");
  Set("r_renderScale", "1");
  Set("r_ext_supersample", "1");
  Start();
  EXPECT_EQ(config.vidWidth, 1600);
  EXPECT_EQ(config.vidHeight, 1200);
  EXPECT_EQ(rl.captureWidth, 800);
  EXPECT_EQ(rl.captureHeight, 600);
  const auto &scales = refimports::Rec().screenScales;
  // The scale is reported three times during one start, once per stage: the window at 640, the
  // render size at 800 x 600, and the same size again with factor 2 for supersampling. The last
  // report is the one that matches the final configuration.
  ASSERT_EQ(scales.size(), 3u);
  EXPECT_EQ(scales[0].scale, 1.0f);
  EXPECT_EQ(scales[0].width, 640);
  EXPECT_EQ(scales[1].scale, 1.0f);
  EXPECT_EQ(scales[1].width, 800);
  EXPECT_EQ(scales[1].height, 600);
  EXPECT_EQ(scales[2].scale, 2.0f);
  EXPECT_EQ(scales[2].width, 800);
  EXPECT_EQ(scales[2].height, 600);
  EXPECT_THAT(Run("gfxinfo"), HasSubstr("RENDER: 1600 x 1200, MODE: 0, 640 x 480 windowed hz:N/A\n"));
}

// The same settings without r_fbo, which defaults to 0. Scaling and supersampling are then
// ignored: drawing, capture and window all stay 640 wide, and just one scale is reported.
TEST_F(RendererTest, RenderSizeNeedsTheFramebuffer) {
  Set("r_renderScale", "1");
  Set("r_ext_supersample", "1");
  Start();
  EXPECT_EQ(config.vidWidth, 640);
  EXPECT_EQ(rl.captureWidth, 640);
  EXPECT_EQ(rl.windowWidth, 640);
  ASSERT_EQ(refimports::Rec().screenScales.size(), 1u);
}

// What the window can do and what the renderer uses are kept apart. The setting turns the hardware
// gamma of the configuration off, while the capability flag still records that the window offers
// it.
TEST_F(RendererTest, IgnoringHardwareGammaKeepsTheCapability) {
  refimports::Rec().window.gammaRamp = true;
  Set("r_ignorehwgamma", "1");
  Start();
  EXPECT_EQ(config.hardwareGamma, 0);
  EXPECT_TRUE(rl.hardwareGammaCapable);
  EXPECT_THAT(Run("gfxinfo"), HasSubstr("GAMMA: software w/ 0 overbright bits\n"));
  {
    dvtest::PrintCapture quiet;
    // r_ignorehwgamma is one of the settings registered only when the device starts, so a shutdown
    // that kept the device would not let the next start pick up the reset value.
    re->Shutdown(3);
  }
  Cvar_ForceReset("r_ignorehwgamma");
  Bind();
  Start();
  EXPECT_EQ(config.hardwareGamma, 1);
  EXPECT_THAT(Run("gfxinfo"), HasSubstr("GAMMA: hardware w/ 0 overbright bits\n"));
}

// The extension list is printed for developers only, and in several messages when it is long. The
// 3000 repeating letters make a lost, doubled or swapped piece show up when the parts are joined
// again.
TEST_F(RendererTest, GfxInfoSplitsLongExtensionListsForDevelopersOnly) {
  std::string extensions;
  for (int i = 0; i < 3000; i++) extensions += (char)('a' + i % 26);
  recbackend::Rec().extensions = extensions;
  Set("r_texturebits", "0");
  Set("r_picmip", "2");
  Set("r_nomip", "1");
  Start();
  const std::string plain = Run("gfxinfo");
  EXPECT_THAT(plain, Not(HasSubstr("VK_EXTENSIONS")));
  // A texture bits setting of 0 is still reported as 32, as in the start-up text, and r_nomip adds
  // the worldspawn remark to the picmip line.
  EXPECT_THAT(plain, HasSubstr("texture bits: 32\npicmip: 2, worldspawn only\n"));
  Cvar_Set("developer", "1");
  EXPECT_THAT(Run("gfxinfo"), HasSubstr(extensions.substr(0, 100)));
  g_printed.clear();
  // The capture used by Run yields one joined text, which would hide where the messages were
  // split. Recording each message by itself shows the pieces, and the usual function is put back
  // right after the command.
  ri.Print = RecordingPrint;
  Cmd_ExecuteString("gfxinfo");
  ri.Print = imports.Print;
  std::vector<size_t> pieces;
  std::string joined;
  bool started = false;
  // The header marks the beginning, and every later message of level 1 counts as a piece of the
  // list. Another level 1 message printed after the list would therefore be taken for a piece and
  // fail the test.
  for (const Printed &p : g_printed) {
    if (p.level == 1 && p.text == "VK_EXTENSIONS: ") {
      started = true;
      continue;
    }
    if (started && p.level == 1) {
      pieces.push_back(p.text.size());
      joined += p.text;
    }
  }
  // 1023 + 1023 + 954 = 3000, so no piece exceeds 1023 characters and the last carries the rest.
  EXPECT_THAT(pieces, ElementsAre(1023u, 1023u, 954u));
  EXPECT_EQ(joined, extensions);
}

// Vertex usage is rounded up to whole kilobytes: 1025 is one more than 1024 and prints as 2Kb. The
// push size is printed unscaled, and the values not set here stay at 0.
TEST_F(RendererTest, VkInfoReportsTheDeviceStatistics) {
  Start();
  recbackend::Rec().status.maxVertexUsage = 1025;
  recbackend::Rec().status.pipelineHandles = 7;
  EXPECT_EQ(Run("vkinfo"),
            "max_vertex_usage: 2Kb\nmax_push_size: 0b\npipeline handles: 7\n"
            "pipeline descriptors: 0, base: 0\nimage chunks: 0\n");
}

TEST_F(RendererTest, StartWithoutVulkanIsFatal) {
  refimports::Rec().vulkan = false;
  EXPECT_SYS_ERROR(Start(), "Vulkan interface is not initialized");
}

// Here Vulkan itself is available, but the device is still inactive after its initialization. The
// start has to end in an error instead of going on to create images.
TEST_F(RendererTest, StartWhenTheDeviceStaysInactiveIsFatal) {
  recbackend::Rec().failStart = true;
  EXPECT_SYS_ERROR(Start(), "Recursive error during Vulkan initialization");
}

// After code 1 the device is gone while Vulkan stays loaded. The next start therefore repeats the
// device's initialization, which a restart after code 0 skips, yet the count of Vulkan starts
// remains 1.
TEST_F(RendererTest, RestartAfterDeviceShutdownRestartsFromTheInstance) {
  Start();
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(1);
  }
  recbackend::Rec().calls.clear();
  // Moves the clock so that the two starts have different times. The check on backEndStartTime
  // below then fails if the first start's time is kept, and the two-day rule for shutdowns would
  // count from the wrong moment.
  refimports::Rec().clock += 777;
  Start();
  EXPECT_EQ(recbackend::Log(), std::string("Initialize\nAllocateDescriptorSets\n") + kBuiltInImages +
                                   "CreateStandardPipelines 4\n");
  EXPECT_EQ(rl.backEndStartTime, refimports::Rec().clock);
  EXPECT_EQ(refimports::Rec().vulkanStarts, 1);
}

TEST_F(RendererTest, DeviceQueriesFollowTheBackEnd) {
  Start();
  recbackend::Rec().calls.clear();
  re->FinishRegistration();
  re->WaitDeviceIdle();
  recbackend::Rec().status.active = qfalse;
  re->WaitDeviceIdle();  // no device, nothing to wait for
  // Three calls were made but two waits are logged: one from FinishRegistration and one from the
  // first WaitDeviceIdle.
  EXPECT_EQ(recbackend::Log(), "WaitIdle\nWaitIdle\n");
  // The full truth table of an either-or: minimizing is allowed when rendering is offscreen, when
  // the back end keeps rendering while minimized, or both.
  const struct {
    qboolean offscreen, keepsRendering, can;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (const auto &c : cases) {
    recbackend::Rec().status.offscreen = c.offscreen;
    recbackend::Rec().status.minimizeKeepsRendering = c.keepsRendering;
    EXPECT_EQ(re->CanMinimizeWindow(), c.can);
  }
  re->AllowVertexLighting(qtrue);
  EXPECT_TRUE(rl.vertexLightingAllowed);
  // Index 999 lies far into the array, so a fill that covered only the first entries would fail
  // here.
  EXPECT_EQ(tess.constantColor255[999][3], 255);
}

// Needs no started renderer, so it does without the fixture. The exact comparisons pin entries
// that would be 0 or 1 to values 0.000001 away from them, in the sine, triangle and saw tooth
// tables; the square table keeps its plain 1 and -1.
TEST(RendererWaveTables, AreBuiltInIndexOrder) {
  R_BuildWaveTables();
  EXPECT_EQ(tr_sinTable[0], 0.000001f);
  EXPECT_EQ(tr_sinTable[1023], -0.000001f);
  // The step is 360 / 1023 degrees, so index 1023 completes the circle. The division is done in
  // float and the rest in double, because an exact match depends on the same rounding.
  EXPECT_EQ(tr_sinTable[1], (float)sin((double)(360.0f / 1023.0f) * (M_PI / 180.0)));
  // Index 256 is about 90.09 degrees, slightly past the peak, hence the tolerance.
  EXPECT_NEAR(tr_sinTable[256], 1.0f, 0.0001f);
  EXPECT_EQ(tr_squareTable[511], 1.0f);
  EXPECT_EQ(tr_squareTable[512], -1.0f);
  EXPECT_EQ(tr_triangleTable[0], 0.000001f);
  EXPECT_EQ(tr_triangleTable[128], 0.5f);
  // A quarter of the wave is 256 entries: it climbs to its peak at 256, is back at 0.5 at 384, and
  // the second half repeats the first with the sign turned. Entry 768 is entry 256 negated, and
  // entry 512 is entry 0 negated.
  EXPECT_EQ(tr_triangleTable[256], 1.0f - 0.000001f);
  EXPECT_EQ(tr_triangleTable[384], 0.5f);
  EXPECT_EQ(tr_triangleTable[512], -0.000001f);
  EXPECT_EQ(tr_triangleTable[768], -(1.0f - 0.000001f));
  EXPECT_EQ(tr_sawToothTable[0], 0.000001f);
  // The saw tooth is the index divided by 1024, so 512 gives 0.5. The inverse is one minus that,
  // so 256 gives 1 - 0.25 = 0.75, and its entry 0 carries over the small offset of the saw tooth's
  // entry 0.
  EXPECT_EQ(tr_sawToothTable[512], 0.5f);
  EXPECT_EQ(tr_inverseSawToothTable[0], 1.0f - 0.000001f);
  EXPECT_EQ(tr_inverseSawToothTable[256], 0.75f);
}

}  // namespace
}  // namespace rftest
