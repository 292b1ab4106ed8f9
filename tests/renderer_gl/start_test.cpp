// The OpenGL start on the fake table: extensions with their lines and flags, the
// limits, missing entry points, the settings, the default state and the shutdown codes.
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Starts the renderer's OpenGL side against a fake driver table and compares what it prints, which
// entry points it keeps and what state it leaves with fixed expectations. A test first bends the
// fake driver (extension text, integer limits, missing names, raised errors) or the settings,
// because the decisions are taken inside Start(). It then reads the outcome from the printed text,
// glConfig, glExt, the ygl table and the recorded calls. Tests that start more than once call
// Shutdown() in between, and its code decides how much the next Start() has to do again.
const char kExtensionLines[] =
    "Initializing OpenGL extensions\n"
    "...using GL_EXT_texture_edge_clamp\n"
    "...ignoring GL_EXT_texture_compression_s3tc\n"
    "...using GL_EXT_texture_env_add\n"
    "...using GL_ARB_multitexture\n"
    "...using GL_EXT_compiled_vertex_array\n"
    "...using GL_EXT_texture_filter_anisotropic (max: 16)\n"
    "...using ARB vertex/fragment programs\n"
    "...using ARB vertex buffer objects\n";
// Joined to the extension lines in the full-driver test, so the report has to follow them with
// nothing printed in between. The "gfxinfo" command must give the same block again.
const char kReportLines[] =
    "\nGL_VENDOR: Fake Vendor\n"
    "GL_RENDERER: fake renderer\n"
    "GL_VERSION: 4.5 (Compatibility Profile) Fake\n"
    "\nGL_MAX_TEXTURE_SIZE: 2048\n"
    "GL_MAX_TEXTURE_UNITS_ARB: 8\n"
    "\nPIXELFORMAT: color(32-bits) Z(24-bit) stencil(8-bits)\n"
    "MODE: -2, 640 x 480 windowed hz:N/A\n"
    "multitexture: enabled\n"
    "compiled vertex arrays: enabled\n"
    "texenv add: enabled\n"
    "compressed textures: disabled\n"
    "GAMMA: software w/ 0 overbright bits\n";

class GLStart : public OpenGLTest {};

TEST_F(GLStart, AFullDriverGivesEveryFeatureAndItsReport) {
  // The MODE line of the expected report carries this value, so it has to be in place before the
  // start.
  Cvar_Get("r_mode", "-2", 0);
  const std::string out = Start();
  EXPECT_THAT(out, HasSubstr(std::string(kExtensionLines) + kReportLines));
  // The limits are capped, not copied: the driver's 16384 becomes 2048 here, and its 32 image
  // units become 8 below.
  EXPECT_EQ(glConfig.maxTextureSize, 2048);  // 16384 from the driver
  EXPECT_EQ(glConfig.numTextureUnits, 8);    // 32 image units, 192 combined
  EXPECT_EQ(glExt.clampMode, (int32_t)GL_CLAMP_TO_EDGE);
  EXPECT_TRUE(glExt.anisotropy);
  EXPECT_EQ(glExt.maxAnisotropy, 8);  // "r_ext_max_anisotropy"
  // Major and minor version in one number: the fake's "4.5" gives 45.
  EXPECT_EQ(glExt.version, 45);
  EXPECT_TRUE(glExt.programs && glExt.bufferObjects && glExt.framebuffers);
  EXPECT_NE(ygl.RenderbufferStorageMultisample, nullptr);
  EXPECT_NE(ygl.GetInternalformativ, nullptr);
  EXPECT_EQ(std::string(config.rendererString), "fake renderer");
  EXPECT_THAT(out, HasSubstr("----- finished R_Init -----\n"));
  EXPECT_THAT(out, Not(HasSubstr("glGetError")));
  // "gfxinfo" repeats the report; this build has no "vkinfo"
  EXPECT_THAT(Run("gfxinfo"), HasSubstr(kReportLines));
  EXPECT_THAT(Run("vkinfo"), Not(HasSubstr("max_vertex_usage")));
}

// One start with a changed driver or changed settings, and what must come of it. Empty lists leave
// the fixture's settings and the fake driver's limits as they are.
struct ExtensionCase {
  const char *what;
  const char *extensions;  // null: the full set
  std::vector<std::pair<const char *, const char *>> cvars;
  // Answers of the fake driver to integer queries, by GL name, replacing its usual ones.
  std::vector<std::pair<uint32_t, int32_t>> integers;
  // Each must occur somewhere in the start's output; their order is not checked.
  std::vector<const char *> lines;
  int units;
  // Expected glConfig.textureCompression: 0 for none, 1 when only GL_S3_s3tc is used, 2 for
  // GL_EXT_texture_compression_s3tc.
  int compression;
};

class GLExtensions : public OpenGLTest, public ::testing::WithParamInterface<ExtensionCase> {};

// Extension text, settings and limits are all changed before Start(), since the choice is made
// there. The unit count is then checked three ways: in glConfig, through GL_Multitexture() and in
// the "gfxinfo" text, which must agree with each other.
TEST_P(GLExtensions, DecideFromTheExtensionTextAndTheSettings) {
  const ExtensionCase &c = GetParam();
  if (c.extensions) fakegl::SetExtensions(c.extensions);
  for (const auto &cv : c.cvars) Set(cv.first, cv.second);
  for (const auto &i : c.integers) fakegl::D().integers[i.first] = i.second;
  const std::string out = Start();
  for (const char *line : c.lines) EXPECT_THAT(out, HasSubstr(line)) << c.what;
  EXPECT_EQ(glConfig.numTextureUnits, c.units) << c.what;
  EXPECT_EQ(glConfig.textureCompression, c.compression) << c.what;
  // the unit entry points are there exactly when more than one unit is used
  EXPECT_EQ(GL_Multitexture() == qtrue, c.units > 1) << c.what;
  EXPECT_THAT(Run("gfxinfo"), HasSubstr(c.units > 1 ? "multitexture: enabled\n" : "multitexture: disabled\n"))
      << c.what;
}

// In the first case the first match for GL_ARB_multitexture lies inside GL_ARB_multitextureX, and
// the whole name after it no longer counts, so one unit is left. A case that gives its own
// extension text loses all the extensions it does not name. In the last case the combined limit of
// 4 is below the usual 8 units and wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, GLExtensions,
    ::testing::Values(
        ExtensionCase{"a longer name hides the later full one",
                      "GL_ARB_multitextureX GL_ARB_multitexture", {}, {},
                      {"...GL_ARB_multitexture not found\n", "...GL_EXT_texture_env_add not found\n",
                       "GL_MAX_TEXTURE_UNITS_ARB: 1\n"},
                      1, 0},
        ExtensionCase{"one unit runs without multitexture", nullptr, {},
                      {{GL_MAX_TEXTURE_UNITS_ARB, 1}},
                      {"...not using GL_ARB_multitexture, < 2 texture units\n"}, 1, 0},
        ExtensionCase{"multitexture switched off", nullptr, {{"r_ext_multitexture", "0"}}, {},
                      {"...ignoring GL_ARB_multitexture\n"}, 1, 0},
        ExtensionCase{"extensions switched off", nullptr, {{"r_allowExtensions", "0"}}, {},
                      {"*** IGNORING OPENGL EXTENSIONS ***\n", "texenv add: disabled\n"}, 1, 0},
        ExtensionCase{"compression asked for", nullptr, {{"r_ext_compressed_textures", "1"}}, {},
                      {"...using GL_EXT_texture_compression_s3tc\n", "compressed textures: enabled\n"},
                      8, 2},
        ExtensionCase{"only the S3 form", "GL_ARB_multitexture GL_S3_s3tc",
                      {{"r_ext_compressed_textures", "1"}}, {},
                      {"...GL_EXT_texture_compression_s3tc not found\n", "...using GL_S3_s3tc\n"}, 8, 1},
        ExtensionCase{"the S3 form not asked for", "GL_ARB_multitexture GL_S3_s3tc", {}, {},
                      {"...GL_EXT_texture_compression_s3tc not found\n"}, 8, 0},
        ExtensionCase{"anisotropy below 1", nullptr, {}, {{GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 0}},
                      {"...GL_EXT_texture_filter_anisotropic not properly supported!\n"}, 8, 0},
        ExtensionCase{"env add switched off", nullptr, {{"r_ext_texture_env_add", "0"}}, {},
                      {"...ignoring GL_EXT_texture_env_add\n", "texenv add: disabled\n"}, 8, 0},
        ExtensionCase{"few image units", nullptr, {}, {{GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 4}},
                      {"GL_MAX_TEXTURE_UNITS_ARB: 4\n"}, 4, 0}));

TEST_F(GLStart, ARefusedUnitQueryKeepsTheUnitsTheExtensionFound) {
  // With this entry gone the image unit query gets no answer. The count must then stay at the 4
  // that GL_MAX_TEXTURE_UNITS_ARB gave, not fall to zero or to a leftover value.
  fakegl::D().integers.erase(GL_MAX_TEXTURE_IMAGE_UNITS);
  fakegl::D().integers[GL_MAX_TEXTURE_UNITS_ARB] = 4;
  Start();
  EXPECT_EQ(glConfig.numTextureUnits, 4);
}

TEST_F(GLStart, AFoundEntryPointIsNoProofOfItsExtension) {
  // the look-up finds every name, as the window layer's does, but the text has none
  fakegl::SetExtensions("");
  Start();
  // A null pointer here means the name was not taken into the table although the look-up would
  // have found it. The four pointers stand for multitexture, programs, framebuffers and locked
  // arrays.
  EXPECT_EQ(glConfig.numTextureUnits, 1);
  EXPECT_EQ(ygl.ActiveTextureARB, nullptr);
  EXPECT_EQ(ygl.GenProgramsARB, nullptr);
  EXPECT_EQ(ygl.BindFramebuffer, nullptr);
  EXPECT_EQ(ygl.LockArraysEXT, nullptr);
}

TEST_F(GLStart, WithoutMultitextureASecondUnitIsRefusedAndNeverReachesTheDriver) {
  Set("r_ext_multitexture", "0");
  Set("r_dlightMode", "1");
  const std::string out = Start();
  EXPECT_THAT(Run("gfxinfo"), HasSubstr("GL_MAX_TEXTURE_UNITS_ARB: 1\n"));
  EXPECT_EQ(glConfig.numTextureUnits, 1);
  EXPECT_EQ(fakegl::Count("glActiveTextureARB"), 0);
  // Units count from 0, so with one unit in use unit 1 is already out of range. The refusal is a
  // drop error that the test can catch, not a fatal one.
  EXPECT_EQ(CatchDrop([] { GL_SelectUnit(1); }), "GL_SelectTexture: unit = 1");
  // the fog image of a fogged lit surface goes to unit 1: with one unit it is left out
  const size_t mark = fakegl::D().calls.size();
  // Descriptor 3 would need unit 1, so image 7 is left out without an error. Descriptor 2 still
  // binds image 5 on unit 0, and no unit switch is recorded because unit 0 is the only one. 0xDE1
  // is GL_TEXTURE_2D.
  be.BindDescriptor(3, 7);
  be.BindDescriptor(2, 5);
  EXPECT_EQ(fakegl::Calls(mark), "glBindTexture(0xDE1, 0x5)\n");
  Frame();
  EXPECT_EQ(fakegl::Count("glActiveTextureARB"), 0);
}

TEST_F(GLStart, AMissingCoreFunctionIsFatal) {
  // Names in this set are not found by the look-up. The fatal error is expected in a child
  // process, so the test's own process does not end with it.
  fakegl::D().missing.insert("glScissor");
  EXPECT_SYS_ERROR(Start(), "Error resolving core OpenGL function 'glScissor'");
}

TEST_F(GLStart, AMissingExtensionTextIsFatal) {
  fakegl::D().noExtensions = true;
  EXPECT_SYS_ERROR(Start(), "OpenGL installation is broken. Please fix video drivers and/or restart your system");
}

TEST_F(GLStart, MissingLockedArrayFunctionsAreFatal) {
  // The extension text still names the extension, so the start counts on both lock functions.
  // Unlike the program, framebuffer and buffer groups, which are only switched off, a gap here
  // ends the start.
  fakegl::D().missing.insert("glUnlockArraysEXT");
  EXPECT_SYS_ERROR(Start(), "bad getprocaddress");
}

// Each group is all or nothing: one unresolved member clears the pointers of the others, even
// those that were found. The render size needs programs and framebuffers alike, so losing either
// one keeps the window's 640 although "r_renderScale" is 1.
TEST_F(GLStart, AMissingGroupMemberTurnsTheGroupOffAndRenderScaleStaysOff) {
  Set("r_fbo", "1");
  Set("r_renderScale", "1");
  fakegl::D().missing.insert("glBindProgramARB");
  const std::string out = Start();
  EXPECT_THAT(out, HasSubstr("Error resolving ARB program function 'glBindProgramARB'\n"));
  EXPECT_THAT(out, Not(HasSubstr("...using ARB vertex/fragment programs\n")));
  EXPECT_FALSE(glExt.programs);
  EXPECT_EQ(ygl.GenProgramsARB, nullptr);
  EXPECT_EQ(glConfig.vidWidth, 640);  // not "r_renderWidth"
  EXPECT_THAT(out, HasSubstr("MODE: "));
  // Code 3 drops the entry points, so the next start resolves names afresh and sees what the fake
  // driver lacks by then.
  Shutdown(3);

  // with every group the render size becomes "r_renderWidth" x "r_renderHeight"
  fakegl::Reset();
  Start();
  EXPECT_EQ(glConfig.vidWidth, 800);
  EXPECT_EQ(glConfig.vidHeight, 600);
  Shutdown(3);

  fakegl::Reset();
  fakegl::D().missing.insert("glBlitFramebuffer");
  const std::string fbo = Start();
  EXPECT_THAT(fbo, HasSubstr("Error resolving FBO function 'glBlitFramebuffer'\n"));
  EXPECT_FALSE(glExt.framebuffers);
  EXPECT_EQ(ygl.BindRenderbuffer, nullptr);
  // The multisample function goes with its group, although the missing name was glBlitFramebuffer.
  EXPECT_EQ(ygl.RenderbufferStorageMultisample, nullptr);
  EXPECT_EQ(glConfig.vidWidth, 640);
  Shutdown(3);

  fakegl::Reset();
  fakegl::D().missing.insert("glBufferDataARB");
  EXPECT_THAT(Start(), HasSubstr("Error resolving VBO function 'glBufferDataARB'\n"));
  EXPECT_FALSE(glExt.bufferObjects);
  EXPECT_EQ(ygl.GenBuffersARB, nullptr);
}

TEST_F(GLStart, TheDefaultStateIsIssuedAndTheCacheMirrorsIt) {
  Start();
  const std::string calls = fakegl::Calls();
  // Matched as one unbroken piece, so an extra, missing or reordered call fails the test. Unit 1
  // (0x84C1) is set up and switched off first and unit 0 (0x84C0) after it, which leaves unit 0
  // selected for the calls that follow. 8448 is GL_MODULATE.
  const char *sequence =
      "glClearDepth(1)\n"
      "glCullFace(0x404)\n"
      "glColor4f(1, 1, 1, 1)\n"
      "glActiveTextureARB(0x84C1)\n"
      "glTexEnvi(0x2300, 0x2200, 8448)\n"
      "glDisable(0xDE1)\n"
      "glClientActiveTextureARB(0x84C1)\n"
      "glDisableClientState(0x8078)\n"
      "glClientActiveTextureARB(0x84C0)\n"
      "glActiveTextureARB(0x84C0)\n"
      "glEnable(0xDE1)\n"
      "glTexEnvi(0x2300, 0x2200, 8448)\n"
      "glShadeModel(0x1D01)\n"
      "glDepthFunc(0x203)\n"
      "glEnableClientState(0x8074)\n"
      "glDisableClientState(0x8078)\n"
      "glDisableClientState(0x8076)\n"
      "glDisableClientState(0x8075)\n"
      "glPolygonMode(0x408, 0x1B02)\n"
      "glDepthMask(1)\n"
      "glDisable(0xB71)\n"
      "glEnable(0xC11)\n"
      "glDisable(0xB44)\n"
      "glDisable(0xBE2)\n";
  EXPECT_THAT(calls, HasSubstr(sequence));
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(glState.currenttextures[i], 0u);
    EXPECT_EQ(glState.glClientStateBits[i], 0u);
  }
  // Agrees with the last unit selected in the sequence above; a cache that still said 1 would send
  // later binds to the wrong unit.
  EXPECT_EQ(glState.currenttmu, 0);
  EXPECT_EQ(glState.faceCulling, -1);
  EXPECT_EQ(glState.glStateBits, 0x500u);
  EXPECT_EQ(glState.texEnv[0], (int32_t)GL_MODULATE);
  EXPECT_EQ(glState.texEnv[1], (int32_t)GL_MODULATE);
  // Null means the comparison of the cache with the driver found no difference.
  EXPECT_EQ(GL_VerifyState(), nullptr);
}

TEST_F(GLStart, AnErrorLeftByTheStartIsReported) {
  // The first start shows that the line is absent without an error, so its presence below comes
  // from the raised one.
  const std::string clean = Start();
  EXPECT_THAT(clean, Not(HasSubstr("glGetError()")));
  Shutdown(3);
  fakegl::Reset();
  // The fake now raises this error when glShadeModel is called, which the default state does. The
  // start reports it once, just before its closing line; 0x501 is GL_INVALID_VALUE.
  fakegl::D().raises["glShadeModel"] = GL_INVALID_VALUE;
  EXPECT_THAT(Start(), HasSubstr("glGetError() = 0x501\n----- finished R_Init -----\n"));
}

TEST_F(GLStart, ADeviceRunningForDaysIsKeptByAShutdownThatKeepsIt) {
  Start();
  // Three days in milliseconds, 259200000, which still fits a signed 32-bit integer.
  refimports::Rec().clock += 3 * 86400 * 1000;
  EXPECT_THAT(Shutdown(0), HasSubstr("RE_Shutdown( 0 )\n"));
  EXPECT_NE(ygl.Viewport, nullptr);
}

// Walks through the codes from the mildest to the strongest on one running renderer. The order
// matters, because each step starts from what the one before it left. The fake driver's counters
// tell a window that was kept from one that was opened again.
TEST_F(GLStart, ShutdownCodesUndoTheirSteps) {
  Start();
  // 0 keeps everything: the next start resolves nothing
  const std::string zero = Shutdown(0);
  EXPECT_THAT(zero, HasSubstr("RE_Shutdown( 0 )\n"));
  EXPECT_NE(ygl.Viewport, nullptr);
  EXPECT_TRUE(fakegl::D().shutdowns.empty());
  // The command no longer prints the report after a shutdown, even one that keeps the device.
  EXPECT_THAT(Run("gfxinfo"), Not(HasSubstr("GL_VENDOR")));
  size_t mark = fakegl::D().calls.size();
  EXPECT_THAT(Start(), Not(HasSubstr("GL_VENDOR")));
  // No new string query and still one window start: the second start reuses the table and the
  // context.
  EXPECT_EQ(fakegl::Count("glGetString", mark), 0);
  EXPECT_EQ(fakegl::D().starts, 1);

  // 1 keeps the window and context, drops the entry points; the start finds them again
  glState.currenttmu = 3;
  Shutdown(1);
  EXPECT_EQ(ygl.Viewport, nullptr);
  // The 3 planted before the shutdown must be gone, or the next start would trust a stale selected
  // unit.
  EXPECT_EQ(glState.currenttmu, 0);
  EXPECT_TRUE(fakegl::D().shutdowns.empty());
  EXPECT_EQ(config.vidWidth, 640);
  mark = fakegl::D().calls.size();
  EXPECT_THAT(Start(), HasSubstr("GL_VENDOR: Fake Vendor\n"));
  EXPECT_EQ(fakegl::D().starts, 1);
  EXPECT_GT(fakegl::Count("glGetString", mark), 0);

  // 2 closes the window, keeping the driver library; 3 unloads it too
  Shutdown(2);
  // One entry for each closing of the window, holding the flag that tells whether the driver
  // library is unloaded: 0 here, 1 after code 3.
  EXPECT_EQ(fakegl::D().shutdowns, std::vector<int>{0});
  EXPECT_EQ(glConfig.vidWidth, 0);
  EXPECT_EQ(glConfig.rendererString[0], '\0');
  Start();
  EXPECT_EQ(fakegl::D().starts, 2);
  Shutdown(3);
  EXPECT_EQ((fakegl::D().shutdowns), (std::vector<int>{0, 1}));
  EXPECT_EQ(ygl.GetString, nullptr);
  // The library is unloaded and the table is empty, so no pointer to the renderer is left for
  // later calls.
  re = nullptr;
}

TEST_F(GLStart, WaitingForTheDeviceFinishesOnlyAfterDrawing) {
  Start();
  size_t mark = fakegl::D().calls.size();
  re->WaitDeviceIdle();
  EXPECT_EQ(fakegl::Count("glFinish", mark), 0);
  // Set by hand in place of a frame that has drawn; without it the wait issues no glFinish.
  backEnd.doneSurfaces = qtrue;
  re->WaitDeviceIdle();
  EXPECT_EQ(fakegl::Count("glFinish", mark), 1);
  backEnd.doneSurfaces = qfalse;
  // registration's end does nothing in this build
  mark = fakegl::D().calls.size();
  re->FinishRegistration();
  EXPECT_EQ(fakegl::Calls(mark), "");
}

TEST_F(GLStart, GLErrorsAreFatalOnlyWhenNotIgnored) {
  Start();
  fakegl::D().pendingError = GL_OUT_OF_MEMORY;
  // Must return although an error is pending, since errors are ignored by default.
  GL_CheckErrors();  // "r_ignoreGLErrors" 1
  Set("r_ignoreGLErrors", "0");
  fakegl::D().pendingError = GL_INVALID_OPERATION;
  EXPECT_SYS_ERROR(GL_CheckErrors(), "GL_CheckErrors: GL_INVALID_OPERATION");
  // A code without a name in the check is printed in decimal: 0x8031 is 32817.
  fakegl::D().pendingError = 0x8031;
  EXPECT_SYS_ERROR(GL_CheckErrors(), "GL_CheckErrors: 32817");
  // Each child consumed only its own copy of the error. Here it is still pending, and with
  // "r_ignoreGLErrors" at 0 the last check would end the test.
  fakegl::D().pendingError = 0;  // the death tests ran in children
  GL_CheckErrors();
}

TEST_F(GLStart, TheSettingsAreTheOpenGLBuilds) {
  Start();
  struct Row {
    const char *name, *value;
    unsigned flags;
  };
  const unsigned AND = CVAR_ARCHIVE | CVAR_NODEFAULT;
  const Row rows[] = {
      {"r_vbo", "0", AND | CVAR_LATCH},
      {"r_offsetfactor", "-1", CVAR_CHEAT},
      {"r_offsetunits", "-2", CVAR_CHEAT},
      {"r_flares", "0", AND | CVAR_LATCH},
      {"r_showsky", "0", 0},
      {"r_bloom", "0", AND},
      {"r_bloom_intensity", "0.5", AND},
      {"r_bloom_threshold", "0.6", AND},
      {"r_ext_multisample", "0", AND},
      {"r_hdr", "0", AND},
      {"r_ext_compressed_textures", "0", AND | CVAR_LATCH},
      {"r_anaglyphMode", "0", AND},
      {"r_bloom_blend_base", "1", AND},
      {"r_bloom_filter_size", "6", AND},
      {"r_bloom_modulate", "0", AND},
      {"r_bloom_passes", "5", AND | CVAR_LATCH},
      {"r_bloom_reflection", "0", AND},
      {"r_bloom_threshold_mode", "0", AND},
      {"r_dlightSpecColor", "-0.25", AND},
      {"r_dlightSpecPower", "8", AND},
      {"r_allowExtensions", "1", AND | CVAR_LATCH | CVAR_DEVELOPER},
  };
  for (const Row &r : rows) {
    const cvar_t *cv = Cvar_FindVar(r.name);
    ASSERT_NE(cv, nullptr) << r.name;
    // The reset string is the registered default, so a value set by the fixture does not disturb
    // the comparison.
    EXPECT_STREQ(cv->resetString, r.value) << r.name;
    // Only these five flags are compared; others on a setting are let through.
    const unsigned mask = CVAR_ARCHIVE | CVAR_NODEFAULT | CVAR_LATCH | CVAR_CHEAT | CVAR_DEVELOPER;
    EXPECT_EQ(cv->flags & mask, r.flags) << r.name;
  }
  for (const char *absent : {"r_device", "r_dither", "r_ext_alpha_to_coverage", "r_presentBits"}) {
    EXPECT_EQ(Cvar_FindVar(absent), nullptr) << absent;
  }
  // the ranges of this build's own
  Set("r_bloom_passes", "12");
  // Both ends of the ranges are tried: 12 passes become 8, a filter size of 0 becomes 1 and a
  // power of 40 becomes 32.
  Set("r_bloom_filter_size", "0");
  Set("r_dlightSpecPower", "40");
  // "r_bloom_passes" is latched, so its new value counts only after the renderer has started
  // again.
  Shutdown(1);
  Start();
  EXPECT_EQ(r_bloom_passes->integer, 8);
  EXPECT_EQ(r_bloom_filter_size->integer, 1);
  EXPECT_EQ(r_dlightSpecPower->value, 32.0f);
  // the report's last line in this build
  EXPECT_THAT(Run("gfxinfo"), Not(HasSubstr("Forcing glFinish")));
  // Takes effect without a restart, as the command reads the setting when it prints.
  Set("r_finish", "1");
  EXPECT_THAT(Run("gfxinfo"), HasSubstr("picmip: 0\nForcing glFinish\n"));
}

}  // namespace
}  // namespace gltest
