// The ARB programs: every text as generated from the settings, the build on the fake
// table with its failures and the error left pending by earlier calls, the binding
// cache, the light parameters and the lit draw with its per-vertex clipping; and the
// whole set compiled by Mesa's software driver under a virtual X display.
#include <array>
#include <cstring>

#include "renderer/rf_image.h"
#include "renderer/rf_shader.h"
#include "renderer/rf_tess.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The texts are compared as exact strings, so the spaces before each \n in this shared header
// count as much as the instructions.
const char *const kFP = "!!ARBfp1.0 \nOPTION ARB_precision_hint_fastest; \n";

// The texts with the default settings, as the programs are meant to read.
const std::string kBaseVP =
    "!!ARBvp1.0 \nOPTION ARB_position_invariant; \nMOV result.texcoord[0], vertex.texcoord; \nEND \n";
// This stops before END so that a test can append the fog lines or close the program at once. lv
// and ev leave here unnormalised: the fragment program needs the squared length of lv for
// attenuation, and normalises both itself.
const std::string kLightVPHead =
    "!!ARBvp1.0 \nOPTION ARB_position_invariant; \nPARAM posEye = program.local[0]; \n"
    "PARAM posLight = program.local[1]; \nOUTPUT lv = result.texcoord[1]; \n"
    "OUTPUT ev = result.texcoord[2]; \nOUTPUT n = result.texcoord[3]; \n"
    "MOV result.texcoord[0], vertex.texcoord; \nSUB lv, posLight, vertex.position; \n"
    "SUB ev, posEye, vertex.position; \nMOV n, vertex.normal; \n";
const std::string kFogHead =
    "PARAM fogDistanceVector = program.local[2]; \nPARAM fogDepthVector = program.local[3]; \n"
    "PARAM eyeT = program.local[4]; \nPARAM _01_32 = 0.03125; \nPARAM _30_32 = 0.93750; \n"
    "TEMP st; \nDP3 st.x, fogDistanceVector, vertex.position; \n"
    "ADD st.x, st.x, fogDistanceVector.w; \nDP3 st.y, fogDepthVector, vertex.position; \n"
    "ADD st.y, st.y, fogDepthVector.w; \n";
// texcoord[4] is the coordinate the fogged fragment programs sample the fog image with, so this
// register must match the one in their TEX fog line.
const std::string kFogTail = "MOV st.w, {1.0}; \nMOV result.texcoord[4], st; \n";

// Attenuation is 1 - d² * lightRGB.w, where w holds 1/radius². With radius 100, w is 0.0001, so a
// fragment 50 units away gets 1 - 2500 * 0.0001 = 0.75. Beyond the radius the value turns negative
// and KIL drops the fragment. The _SAT on both dot products makes the surface one-sided, since a
// light behind it contributes nothing.
const std::string kPointOneSided =
    std::string(kFP) +
    "PARAM lightRGB = program.local[0]; \nTEMP base, tmp; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n"
    "ATTRIB dnLV = fragment.texcoord[1]; \n"
    "ATTRIB dnEV = fragment.texcoord[2]; \nATTRIB n = fragment.texcoord[3]; \nTEMP lv; \nDP3 tmp.w, dnLV, dnLV; \n"
    "RSQ lv.w, tmp.w; \nMUL lv.xyz, dnLV, lv.w; \nTEMP light; \nMUL tmp.x, tmp.w, lightRGB.w; \n"
    "SUB tmp.x, {1.0}, tmp.x; \nKIL tmp.x; \nMUL light, lightRGB, tmp.x; \n"
    "PARAM specEXP = 8.00; \n"
    "TEMP ev; \nDP3 ev.w, dnEV, dnEV; \nRSQ ev.w, ev.w; \nMUL ev.xyz, dnEV, ev.w; \nADD tmp, lv, ev; \n"
    "DP3 tmp.w, tmp, tmp; \nRSQ tmp.w, tmp.w; \nMUL tmp.xyz, tmp, tmp.w; \n"
    "DP3_SAT tmp.w, n, tmp; \n"
    "POW tmp.w, tmp.w, specEXP.w; \nTEMP spec; \n"
    "MUL tmp.w, tmp.w, 0.25; \nMUL spec, base, tmp.w; \n"
    "TEMP bump; \nDP3_SAT bump.w, n, lv; \n"
    "MAD base, base, bump.w, spec; \n"
    "MUL_SAT result.color, base, light; \nEND \n";

// The light is a segment, so dnLV is taken from its nearest point: -LV . lightVector times w
// (1/length²) is the position along the segment, and MUL_SAT clamps it to the ends. For two sides
// the dot products go through ABS, but first KIL drops fragments whose light and eye lie on
// opposite sides, where n.lv * n.ev is negative. Fog then scales the base colour by 1 - fog.a.
const std::string kLinearTwoSidedFogged =
    std::string(kFP) +
    "PARAM lightRGB = program.local[0]; \nTEMP base, tmp; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n"
    "PARAM lightVector = program.local[4]; \nATTRIB LV = fragment.texcoord[1]; \nTEMP dnLV; \n"
    "DP3 tmp.w, -LV, lightVector; \nMUL_SAT tmp.x, tmp.w, lightVector.w; \nMAD dnLV, lightVector, tmp.x, LV; \n"
    "ATTRIB dnEV = fragment.texcoord[2]; \nATTRIB n = fragment.texcoord[3]; \nTEMP lv; \nDP3 tmp.w, dnLV, dnLV; \n"
    "RSQ lv.w, tmp.w; \nMUL lv.xyz, dnLV, lv.w; \nTEMP light; \nMUL tmp.x, tmp.w, lightRGB.w; \n"
    "SUB tmp.x, {1.0}, tmp.x; \nKIL tmp.x; \nMUL light, lightRGB, tmp.x; \n"
    "PARAM specEXP = 8.00; \n"
    "TEMP ev; \nDP3 ev.w, dnEV, dnEV; \nRSQ ev.w, ev.w; \nMUL ev.xyz, dnEV, ev.w; \nADD tmp, lv, ev; \n"
    "DP3 tmp.w, tmp, tmp; \nRSQ tmp.w, tmp.w; \nMUL tmp.xyz, tmp, tmp.w; \n"
    "DP3 tmp.w, n, tmp; \nABS tmp.w, tmp.w; \n"
    "POW tmp.w, tmp.w, specEXP.w; \nTEMP spec; \n"
    "MUL tmp.w, tmp.w, 0.25; \nMUL spec, base, tmp.w; \n"
    "TEMP bump; \nDP3 bump.w, n, lv; \nDP3 tmp.w, n, ev; \nMUL tmp.w, tmp.w, bump.w; \nKIL tmp.w; \nABS bump.w, bump.w; \n"
    "MAD base, base, bump.w, spec; \n"
    "TEMP fog; \nTEX fog, fragment.texcoord[4], texture[1], 2D; \nSUB fog.a, {1.0}, fog.a; \nMUL base, base, fog.a; \n"
    "MUL_SAT result.color, base, light; \nEND \n";

// KIL acts as an alpha test at 0.85: an alpha of 0.80 gives -0.05 and the fragment is dropped,
// while exactly 0.85 gives 0 and stays. Survivors write black and their own depth.
const std::string kDepthFP =
    std::string(kFP) +
    "TEMP base; \nTEX base, fragment.texcoord[0], texture[0], 2D; \nTEMP test; \nSUB test.a, base.a, 0.85; \n"
    "KIL test.a; \nMOV base, 0.0; \nMOV result.color, base; \nMOV result.depth, fragment.position.z; \nEND \n";

// The grey lines go in after the three powers and the gamma.w scale, so desaturation works on the
// corrected colour, and before w is forced to 1.
std::string GammaFP(const std::string &grey) {
  return std::string(kFP) +
         "PARAM gamma = program.local[0]; \nTEMP base; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n"
         "POW base.x, base.x, gamma.x; \nPOW base.y, base.y, gamma.y; \nPOW base.z, base.z, gamma.z; \n"
         "MUL base.xyz, base, gamma.w; \n" +
         grey + "MOV base.w, 1.0; \nMOV_SAT result.color, base; \nEND \n";
}

// Every threshold text is this head, a body chosen by the mode and modulate settings, and the
// tail; the bodies rely on base and thres being declared here.
const std::string kThresholdHead =
    std::string(kFP) +
    "PARAM thres = program.local[0]; \nTEMP base; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n";
const std::string kThresholdTail = "MOV base.w, 1.0; \nMOV result.color, base; \nEND \n";
// SGE sets 1 in each channel that reaches its threshold, and the dot product of minv with itself
// counts them, saturated to 1. Two passing channels give 1 + 1 + 0 = 2, clamped to 1, so a single
// bright channel is enough to keep the whole pixel.
const std::string kAnyChannel =
    "TEMP minv; \nSGE minv, base, thres; \nDP3_SAT minv.w, minv, minv; \nMUL base.rgb, base, minv.w; \n";
// The weights add up to exactly 1 (0.3333 + 0.3334 + 0.3333), so white averages to 1 and still
// passes a threshold of 1.
const std::string kAverage =
    "PARAM scale = { 0.3333, 0.3334, 0.3333, 1.0 }; \nTEMP avg; \nDP3_SAT avg, base, scale; \n"
    "SGE avg.w, avg.x, thres.x; \nMUL base.rgb, base, avg.w; \n";
// Kept apart from the comparison below because modulation needs the intensity too, even when the
// threshold itself is not taken by luminance.
const std::string kLumaLines =
    "PARAM luma = { 0.2126, 0.7152, 0.0722, 1.0 }; \nTEMP intensity; \nDP3_SAT intensity, base, luma; \n";
const std::string kLuminance = kLumaLines + "SGE intensity.w, intensity.x, thres.x; \nMUL base.rgb, base, intensity.w; \n";

// Each local parameter carries one tap: its xy is the offset added to the texture coordinate and
// its w the weight. Declarations, coordinate additions and samples come in separate loops because
// the generated text groups them that way.
std::string Blur(int taps) {
  std::string s = std::string(kFP) + "ATTRIB tc = fragment.texcoord[0]; \n";
  for (int i = 0; i < taps; i++) s += "PARAM p" + std::to_string(i) + " = program.local[" + std::to_string(i) + "]; \n";
  // This line alone ends in ";\n" with no space between; the exact comparison depends on it.
  s += "TEMP cc; \nMOV cc, {0.0, 0.0, 0.0, 1.0};\n";
  for (int i = 0; i < taps; i++) s += "TEMP c" + std::to_string(i) + ", tc" + std::to_string(i) + "; \n";
  for (int i = 0; i < taps; i++) s += "ADD tc" + std::to_string(i) + ".xy, tc, p" + std::to_string(i) + "; \n";
  for (int i = 0; i < taps; i++) {
    s += "TEX c" + std::to_string(i) + ", tc" + std::to_string(i) + ", texture[0], 2D; \n";
    s += "MAD cc, c" + std::to_string(i) + ", p" + std::to_string(i) + ".w, cc; \n";
  }
  return s + "MOV cc.a, 1.0; \nMOV_SAT result.color, cc; \nEND \n";
}

// Texture unit j holds level j of the sum, and all are read at the same coordinate. With zero
// levels the loop adds nothing and the program writes opaque black.
std::string Sum(int levels) {
  std::string s = std::string(kFP) +
                  "ATTRIB tc = fragment.texcoord[0]; \nTEMP cx, cc;\nMOV cc, {0.0, 0.0, 0.0, 1.0}; \n";
  for (int j = 0; j < levels; j++) {
    s += "TEX cx, fragment.texcoord[0], texture[" + std::to_string(j) + "], 2D; \nADD cc, cx, cc; \n";
  }
  return s + "MOV cc.a, 1.0; \nMOV_SAT result.color, cc; \nEND \n";
}

// The factor sits in program.local[1] although local[0] is not used here, which matches its place
// in the blend with gamma below.
const std::string kBlendFP =
    std::string(kFP) +
    "PARAM factor = program.local[1]; \nTEMP base; \nTEMP post; \nTEX base, fragment.texcoord[0], texture[0], 2D; \n"
    "TEX post, fragment.texcoord[0], texture[1], 2D; \nMAD base, post, factor.x, base; \nMOV base.w, 1.0; \n"
    "MOV_SAT result.color, base; \nEND \n";

// The bloom is added before the powers, so gamma applies to the sum and not to the base image
// alone.
std::string BlendGammaFP(const std::string &grey) {
  return std::string(kFP) +
         "PARAM gamma = program.local[0]; \nPARAM factor = program.local[1]; \nTEMP base; \nTEMP post; \n"
         "TEX base, fragment.texcoord[0], texture[0], 2D; \nTEX post, fragment.texcoord[0], texture[1], 2D; \n"
         "MAD base, post, factor.x, base; \nPOW base.x, base.x, gamma.x; \nPOW base.y, base.y, gamma.y; \n"
         "POW base.z, base.z, gamma.z; \nMUL base.xyz, base, gamma.w; \n" +
         grey + "MOV base.w, 1.0; \nMOV_SAT result.color, base; \nEND \n";
}

// ARB_ProgramText returns null for a slot without a program, and a std::string must not be built
// from null; the marker also makes a failed comparison readable.
std::string Text(int slot) {
  const char *t = ARB_ProgramText(slot);
  return t ? t : "(none)";
}

class GLPrograms : public OpenGLTest {
 protected:
  void TearDown() override {
    // The program names are held in globals that outlive a single test, so they are released here,
    // before the base fixture is taken down.
    ARB_DeletePrograms();
    OpenGLTest::TearDown();
  }
};

TEST_F(GLPrograms, EveryTextWithTheDefaultSettings) {
  Start();
  EXPECT_EQ(Text(2), kBaseVP);
  EXPECT_EQ(Text(3), kLightVPHead + "END \n");
  // Slot 4 is the fog text for an eye inside the fog. st.y becomes a step: 0.9375 + 0.03125 =
  // 0.96875 at or above the plane, and 0.03125 below it, which is 31/32 and 1/32 of the fog image.
  EXPECT_EQ(Text(4), kLightVPHead + kFogHead + "SGE st.w, st.y, 0.0; \nMAD st.y, st.w, _30_32, _01_32; \n" +
                         kFogTail + "END \n");
  // Slot 5 scales st.y by st.y / (st.y - eyeT.x), the part of the view ray inside the fog. With
  // eyeT.x = -1 and st.y = 3 this is 0.75 * 0.9375 + 0.03125 = 0.734375. The SGE against 1.0
  // zeroes the term for points below that depth.
  EXPECT_EQ(Text(5), kLightVPHead + kFogHead +
                         "SGE st.w, st.y, 1.0; \nSUB st.z, st.y, eyeT.x; \nRCP st.z, st.z; \nMUL st.z, st.z, st.y; \n"
                         "MUL st.z, st.z, _30_32; \nMAD st.y, st.z, st.w, _01_32; \n" +
                         kFogTail + "END \n");
  EXPECT_EQ(Text(6), kPointOneSided);
  EXPECT_EQ(Text(13), kLinearTwoSidedFogged);
  // The other six light programs: fog on odd slots, two sides from 8, a segment from 10.
  for (int slot = 7; slot <= 12; slot++) {
    SCOPED_TRACE(slot);
    const std::string t = Text(slot);
    EXPECT_EQ(t.find("TEX fog, fragment.texcoord[4]") != std::string::npos, slot % 2 == 1);
    // A light slot minus 6 is a set of bits: 1 for fog, 2 for two sides, 4 for a segment light.
    // Slot 13 gives 7, all three; slot 10 gives 4, a one-sided segment without fog, which is why
    // the two-sided check tests a bit and not a range.
    EXPECT_EQ(t.find("ABS bump.w, bump.w; \n") != std::string::npos, ((slot - 6) & 2) != 0);
    EXPECT_EQ(t.find("PARAM lightVector = program.local[4]; \n") != std::string::npos, slot >= 10);
    EXPECT_EQ(t.find("ATTRIB dnLV = fragment.texcoord[1]; \n") != std::string::npos, slot < 10);
  }
  EXPECT_EQ(Text(14), kDepthFP);
  EXPECT_EQ(Text(15), GammaFP(""));
  EXPECT_EQ(Text(16), kThresholdHead + kAnyChannel + kThresholdTail);
  EXPECT_EQ(Text(17), Blur(6));
  EXPECT_EQ(Text(18), Blur(6));
  // Four levels are summed because the default r_bloom_blend_base is 1 and there are five levels
  // in all.
  EXPECT_EQ(Text(19), Sum(4));
  EXPECT_EQ(Text(20), kBlendFP);
  EXPECT_EQ(Text(21), BlendGammaFP(""));
  EXPECT_EQ(Text(0), "(none)");
  EXPECT_EQ(Text(22), "(none)");
}

// No rebuild is needed between checks: ARB_ProgramText generates the text from the current
// settings at each call. Settings stay as set, so later checks build on the earlier ones.
TEST_F(GLPrograms, TextsFollowTheirSettings) {
  Start();
  Set("r_dlightSpecColor", "0");
  std::string t = Text(6);
  // Zero keeps the form that tints the highlight with the base texture, only with factor 0.00; a
  // positive value such as 0.5 below switches to a constant specRGB and drops the multiply by
  // base.
  EXPECT_THAT(t, HasSubstr("POW tmp.w, tmp.w, specEXP.w; \nTEMP spec; \nMUL tmp.w, tmp.w, 0.00; \nMUL spec, base, tmp.w; \n"));
  EXPECT_THAT(t, Not(HasSubstr("specRGB")));
  Set("r_dlightSpecColor", "0.5");
  Set("r_dlightSpecPower", "16");
  t = Text(6);
  EXPECT_THAT(t, HasSubstr("MUL light, lightRGB, tmp.x; \nPARAM specRGB = 0.50; \nPARAM specEXP = 16.00; \n"));
  EXPECT_THAT(t, HasSubstr("TEMP spec; \nMUL spec, specRGB, tmp.w; \nTEMP bump; \n"));
  // Generating a text must leave the modified flags clear, or a caller polling them would see a
  // change that has already been taken up.
  EXPECT_FALSE(r_dlightSpecColor->modified);
  EXPECT_FALSE(r_dlightSpecPower->modified);

  const std::string sRGB = "PARAM sRGB = { 0.2126, 0.7152, 0.0722, 1.0 }; \n";
  Set("r_greyscale", "1");
  EXPECT_EQ(Text(15), GammaFP(sRGB + "DP3 base.xyz, base, sRGB; \n"));
  Set("r_greyscale", "-0.5");
  // LRP gives a * luma + (1 - a) * base, so -0.5 pushes colours away from grey: base 0.6 with luma
  // 0.4 becomes -0.2 + 0.9 = 0.7. Only a value of 1 takes the shorter DP3 form.
  const std::string lerp = sRGB + "TEMP luma; \nDP3 luma, base, sRGB; \nLRP base.xyz, -0.50, luma, base; \n";
  EXPECT_EQ(Text(15), GammaFP(lerp));
  EXPECT_EQ(Text(21), BlendGammaFP(lerp));

  // Modes other than 0 and 1 fall to luminance (7 behaves as 2), and a modulate value above 1
  // multiplies by intensity. In the last row the luma lines must not appear twice, because
  // declaring luma or intensity again would make the program invalid.
  const struct {
    const char *mode, *modulate;
    std::string body;
  } thresholds[] = {
      {"1", "0", kAverage},
      {"2", "0", kLuminance},
      {"7", "0", kLuminance},
      {"0", "1", kAnyChannel + "MUL base, base, base; \n"},
      {"0", "2", kAnyChannel + kLumaLines + "MUL base, base, intensity; \n"},
      {"0", "5", kAnyChannel + kLumaLines + "MUL base, base, intensity; \n"},
      {"2", "5", kLuminance + "MUL base, base, intensity; \n"},
  };
  for (const auto &c : thresholds) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.modulate);
    Set("r_bloom_threshold_mode", c.mode);
    Set("r_bloom_modulate", c.modulate);
    EXPECT_EQ(Text(16), kThresholdHead + c.body + kThresholdTail);
  }

  Set("r_bloom_filter_size", "20");
  EXPECT_EQ(Text(17), Blur(20));
  // Slot 18 stays at six taps whatever the filter size; only slot 17 follows the setting.
  EXPECT_EQ(Text(18), Blur(6));
  Set("r_bloom_blend_base", "4");
  // The number of summed levels is 5 minus the base: 4 leaves one and 5 leaves none. Out-of-range
  // values are clamped first, so -3 acts as 0 and gives five, and 100000 acts as 5 and gives zero.
  EXPECT_EQ(Text(19), Sum(1));
  Set("r_bloom_blend_base", "5");
  EXPECT_EQ(Text(19), Sum(0));
  // a typed number outside the levels there can be
  Set("r_bloom_blend_base", "-3");
  EXPECT_EQ(Text(19), Sum(5));
  Set("r_bloom_blend_base", "100000");
  EXPECT_EQ(Text(19), Sum(0));
}

TEST_F(GLPrograms, TheBuildCompilesInItsOrderAndABuildAgainKeepsTwentyNames) {
  Start();
  Set("r_bloom_filter_size", "9");
  // Start has already built the set once, so the counts begin at this position in the call log.
  size_t from = fakegl::D().calls.size();
  ASSERT_EQ(ARB_BuildPrograms(), 1);
  EXPECT_TRUE(ARB_ProgramsAvailable());
  EXPECT_EQ(arbBlurTaps, 9);
  EXPECT_EQ(arbBloomBlendBase, 1);
  EXPECT_EQ(fakegl::Count("glGenProgramsARB(20)", from), 1);
  EXPECT_EQ(fakegl::Count("glProgramStringARB", from), 20);
  // The bind before each load names the slot being compiled.
  std::vector<uint32_t> order;
  // The order is read back from the log: lines that do not parse as a bind with two hexadecimal
  // numbers are skipped.
  for (size_t i = from; i < fakegl::D().calls.size(); i++) {
    unsigned target = 0, id = 0;
    if (sscanf(fakegl::D().calls[i].c_str(), "glBindProgramARB(0x%X, 0x%X)", &target, &id) == 2) {
      order.push_back(id);
    }
  }
  std::vector<uint32_t> want;
  // Slot 2 comes after the light programs, so the compile order is not the slot order. Slots 0 and
  // 1 hold no program, which leaves 20 names for 22 slots.
  for (int slot : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 14, 15, 16, 17, 18, 19, 20, 21}) {
    want.push_back(arbPrograms.ids[slot]);
  }
  EXPECT_EQ(order, want);
  EXPECT_EQ(fakegl::D().programs.size(), 20u);
  EXPECT_EQ(arbPrograms.ids[0], 0u);
  EXPECT_EQ(arbPrograms.ids[1], 0u);

  ARB_ProgramEnable(arbPrograms.ids[3], arbPrograms.ids[6]);
  ASSERT_EQ(ARB_BuildPrograms(), 1);
  // Still 20 and not 40: the rebuild releases the old names before it generates new ones.
  EXPECT_EQ(fakegl::D().programs.size(), 20u);
  // The rebuild turned the bound programs off first.
  EXPECT_EQ(fakegl::D().enabled.count(GL_VERTEX_PROGRAM_ARB), 0u);
}

TEST_F(GLPrograms, AnErrorLeftByAnEarlierCallDoesNotFailTheBuild) {
  Start();
  // GL keeps an error until it is read, so the build has to clear old ones before its first load
  // or it would blame its own program for this one.
  fakegl::D().pendingError = GL_INVALID_ENUM;
  EXPECT_EQ(ARB_BuildPrograms(), 1);
  EXPECT_TRUE(ARB_ProgramsAvailable());
}

TEST_F(GLPrograms, ABadProgramFailsWithOrWithoutFramebuffers) {
  Start();
  for (const bool framebuffers : {false, true}) {
    for (const bool position : {false, true}) {
      SCOPED_TRACE(testing::Message() << "framebuffers " << framebuffers << " position " << position);
      // The failure injected in the previous round is removed first, because the build below has
      // to succeed before the failing one is tried.
      fakegl::D().integers.erase(GL_PROGRAM_ERROR_POSITION_ARB);
      fakegl::D().raises.clear();
      glExt.framebuffers = framebuffers ? qtrue : qfalse;
      be.status->offscreen = framebuffers ? qtrue : qfalse;
      ASSERT_EQ(ARB_BuildPrograms(), 1);
      // A load can fail in two ways and either alone must be enough: an error position with no GL
      // error, printed as (0,17), or a GL error with no position, printed as (1282,-1), where 1282
      // is GL_INVALID_OPERATION.
      if (position) {
        fakegl::D().integers[GL_PROGRAM_ERROR_POSITION_ARB] = 17;
      } else {
        fakegl::D().raises["glProgramStringARB"] = GL_INVALID_OPERATION;
      }
      const size_t from = fakegl::D().calls.size();
      dvtest::PrintCapture capture;
      EXPECT_EQ(ARB_BuildPrograms(), 0);
      const std::string printed = capture.text();
      EXPECT_THAT(printed, HasSubstr(position ? "^3VP Compile Error(0,17): \n^5!!ARBvp1.0 \n"
                                              : "^3VP Compile Error(1282,-1): \n^5!!ARBvp1.0 \n"));
      // The first program failed: nothing more was compiled, and the set is gone.
      EXPECT_EQ(fakegl::Count("glProgramStringARB", from), 1);
      EXPECT_FALSE(ARB_ProgramsAvailable());
      for (uint32_t id : arbPrograms.ids) EXPECT_EQ(id, 0u);
      EXPECT_TRUE(fakegl::D().programs.empty());
    }
  }
  be.status->offscreen = qfalse;
}

TEST_F(GLPrograms, WithoutTheEntryPointsNothingIsBuilt) {
  // The entry point has to be missing before Start, which looks the functions up; removing it
  // later would leave the pointer already found.
  fakegl::D().missing.insert("glGenProgramsARB");
  Start();
  EXPECT_EQ(ARB_BuildPrograms(), 0);
  EXPECT_EQ(fakegl::Count("glProgramStringARB"), 0);
}

TEST_F(GLPrograms, BindingGoesThroughTheCache) {
  Start();
  ASSERT_EQ(ARB_BuildPrograms(), 1);
  size_t from = fakegl::D().calls.size();
  // The cache works on plain numbers, so 7 and 9 need not be names from the built set. 0x8620 is
  // the vertex target and 0x8804 the fragment target.
  ARB_ProgramEnable(7, 9);
  EXPECT_EQ(fakegl::Calls(from), "glEnable(0x8620)\nglBindProgramARB(0x8620, 0x7)\n"
                                 "glEnable(0x8804)\nglBindProgramARB(0x8804, 0x9)\n");
  from = fakegl::D().calls.size();
  ARB_ProgramEnable(7, 9);
  EXPECT_EQ(fakegl::Calls(from), "");
  // Zero turns a target off. The fragment target is enabled again even though it was on, because a
  // changed program repeats both calls. The log position is still valid here, as the repeated bind
  // above added nothing.
  ARB_ProgramEnable(0, 10);
  EXPECT_EQ(fakegl::Calls(from), "glDisable(0x8620)\nglEnable(0x8804)\nglBindProgramARB(0x8804, 0xA)\n");
  from = fakegl::D().calls.size();
  ARB_ProgramDisableIfActive();
  EXPECT_EQ(fakegl::Calls(from), "glDisable(0x8804)\n");
  from = fakegl::D().calls.size();
  ARB_ProgramDisableIfActive();
  ARB_ProgramDisable();
  EXPECT_EQ(fakegl::Calls(from), "");
  ARB_EnableDepthProgram();
  EXPECT_EQ(fakegl::Count("glBindProgramARB(0x8620, 0x" , from), 1);
  char want[64];
  // Only the fragment half is checked by name: slot 14, the alpha-tested depth program.
  snprintf(want, sizeof(want), "glBindProgramARB(0x8804, 0x%X)", arbPrograms.ids[14]);
  EXPECT_EQ(fakegl::Count(want, from), 1);
}

TEST_F(GLPrograms, WhileTheSetIsMissingTheOptionalBindsDoNothing) {
  Start();
  ARB_DeletePrograms();  // the start built it
  const size_t from = fakegl::D().calls.size();
  ARB_ProgramEnableIfAvailable(3, 4);
  ARB_EnableDepthProgram();
  EXPECT_EQ(fakegl::Calls(from), "");
}

// A batch of the given triangles over vertexes at the given positions, all facing +z,
// lit from the light at the origin.
class GLLitBatch : public GLPrograms {
 protected:
  // Fills the global tess and points it at this fixture's shader and light, so changes to those
  // members after the call still take effect. It resets surfType and fogNum, so a test that needs
  // other values must set them after calling it.
  void Batch(const std::vector<std::array<float, 3>> &xyz, const std::vector<uint32_t> &indexes) {
    tess.numVertexes = (int32_t)xyz.size();
    for (size_t i = 0; i < xyz.size(); i++) {
      for (int k = 0; k < 3; k++) tess.xyz[i][k] = xyz[i][k];
      tess.normal[i][0] = tess.normal[i][1] = 0;
      tess.normal[i][2] = 1;
    }
    tess.numIndexes = (int32_t)indexes.size();
    for (size_t i = 0; i < indexes.size(); i++) tess.indexes[i] = indexes[i];
    tess.surfType = SF_FACE;
    tess.fogNum = 0;
    tess.shader = &shader;
    tess.light = &light;
    // Asks the next pass to load the light again; ARB_SetupLightParams clears it once done.
    tess.dlightUpdateParams = 1;
  }
  void SetUp() override {
    GLPrograms::SetUp();
    Start();
    ASSERT_EQ(ARB_BuildPrograms(), 1);
    LightingStageShader(&shader, &stage, trImages.defaultImage);
    memset(&light, 0, sizeof(light));
    light.radius = 100;
    light.color[0] = 1;
    light.color[1] = 0.5f;
    light.color[2] = 0.25f;
    // The light sits 10 units above the plane that the batches face, so by default every vertex
    // looks towards it.
    light.transformed[2] = 10;
    memset(&backEnd.ori, 0, sizeof(backEnd.ori));
    backEnd.ori.viewOrigin[0] = 5;
    backEnd.pc = {};
  }
  shader_t shader;
  shaderStage_t stage;
  sceneLight_t light;
};

TEST_F(GLLitBatch, LightParametersSelectTheProgramsAndLoadTheLight) {
  // With hardware gamma the light colour is loaded unscaled. The fourth value is 1 / 100² =
  // 0.0001, which the fragment program multiplies by the squared distance.
  glConfig.hardwareGamma = 1;
  Batch({{0, 0, 0}}, {});
  size_t from = fakegl::D().calls.size();
  ARB_SetupLightParams();
  char want[512];
  snprintf(want, sizeof(want),
           "glEnable(0x8620)\nglBindProgramARB(0x8620, 0x%X)\nglEnable(0x8804)\nglBindProgramARB(0x8804, 0x%X)\n"
           "glProgramLocalParameter4fARB(0x8804, 0x0, 1, 0.5, 0.25, 0.0001)\n"
           "glProgramLocalParameter4fARB(0x8620, 0x0, 5, 0, 0, 0)\n"
           "glProgramLocalParameter4fARB(0x8620, 0x1, 0, 0, 10, 0)\n",
           arbPrograms.ids[3], arbPrograms.ids[6]);
  EXPECT_EQ(fakegl::Calls(from), want);
  EXPECT_EQ(tess.dlightUpdateParams, 0);
  EXPECT_EQ(arbLightCullType, 0);

  // a two-sided fogged linear light, eye inside the fog, without hardware gamma
  glConfig.hardwareGamma = 0;
  // Both are pinned to 1 because the colour is scaled in software here: the expected 2, 1, 0.5 is
  // twice the light's 1, 0.5, 0.25.
  Set("r_intensity", "1");
  Set("r_gamma", "1");
  shader.cullType = 2;
  shader.fogPass = 1;
  light.linear = 1;
  light.transformed2[0] = 2;
  Batch({{0, 0, 0}}, {});
  // Both ends now have z = 10, so the segment is (2, 0, 0) and its fourth value is 1 / 2² = 0.25.
  light.transformed2[2] = 10;
  tess.fogNum = 1;
  from = fakegl::D().calls.size();
  ARB_SetupLightParams();
  const std::string calls = fakegl::Calls(from);
  snprintf(want, sizeof(want), "glBindProgramARB(0x8620, 0x%X)\n", arbPrograms.ids[4]);
  EXPECT_THAT(calls, HasSubstr(want));
  snprintf(want, sizeof(want), "glBindProgramARB(0x8804, 0x%X)\n", arbPrograms.ids[13]);
  EXPECT_THAT(calls, HasSubstr(want));
  EXPECT_THAT(calls, HasSubstr("glProgramLocalParameter4fARB(0x8804, 0x0, 2, 1, 0.5, 0.0001)\n"));
  EXPECT_THAT(calls, HasSubstr("glProgramLocalParameter4fARB(0x8804, 0x4, 2, 0, 0, 0.25)\n"));
  EXPECT_THAT(calls, HasSubstr("glProgramLocalParameter4fvARB(0x8620, 0x2, ptr)\n"
                               "glProgramLocalParameter4fvARB(0x8620, 0x3, ptr)\n"
                               "glProgramLocalParameter4fARB(0x8620, 0x4, 1, 0, 0, 0)\n"));
  EXPECT_EQ(arbLightCullType, 2);
  // The fog image is sampled from unit 1, so the setup must select unit 0 again before returning.
  EXPECT_EQ(glState.currenttmu, 0);
}

TEST_F(GLLitBatch, ClippingKeepsTrianglesThatReachTheLightsBox) {
  // At this version the triangles are clipped on the CPU. With radius 100 the test is on light
  // minus vertex: x = -150 gives +150, outside on +x, and y = 150 gives -150, outside on -y. The
  // first triangle survives through its inside vertex; the second has 150, 160 and 170 on the same
  // side, so its three indexes are dropped.
  glExt.version = 33;
  // 0: inside; 1, 2: beyond +x and beyond -y; 3, 4, 5: all beyond +x of the radius
  Batch({{0, 0, 0}, {-150, 0, 0}, {0, 150, 0}, {-150, 0, 0}, {-160, 10, 0}, {-170, 0, 0}},
        {0, 1, 2, 3, 4, 5});
  const size_t from = fakegl::D().calls.size();
  ARB_LightingPass();
  EXPECT_EQ(fakegl::Count("glDrawElements(0x4, 3, 0x1405, ptr)", from), 1);
  EXPECT_EQ(fakegl::Count("glDrawElements", from), 1);
  EXPECT_EQ(backEnd.pc.c_dlightVertexes, 6);
  EXPECT_EQ(backEnd.pc.c_dlightIndexes, 3);
  EXPECT_EQ(backEnd.pc.c_dlightIndexesCulled, 3);
  EXPECT_EQ(glState.glStateBits & 0xFFF, 0x822u);
  EXPECT_THAT(fakegl::Calls(from), HasSubstr("glLockArraysEXT(0, 6)"));

  // A vertex behind its own surface is out, except on a curved patch.
  light.transformed[2] = -10;
  // These vertexes are well inside the radius, so only their facing can reject them: the normals
  // point to +z and the light is now at z = -10.
  Batch({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  size_t at = fakegl::D().calls.size();
  ARB_LightingPass();
  EXPECT_EQ(fakegl::Count("glDrawElements", at), 0);
  // The batch is filled again because the pass works on the global tess, and the surface type is
  // set afterwards since Batch puts SF_FACE back.
  Batch({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
  tess.surfType = SF_GRID;
  at = fakegl::D().calls.size();
  ARB_LightingPass();
  EXPECT_EQ(fakegl::Count("glDrawElements(0x4, 3,", at), 1);
}

TEST_F(GLLitBatch, NewerDriversAndLinearLightsDrawEveryTriangle) {
  // All three vertexes are beyond the radius on one side, the case dropped above, but the version
  // left by Start does not take the clipping path.
  Batch({{-150, 0, 0}, {-160, 10, 0}, {-170, 0, 0}}, {0, 1, 2});
  shader.sort = 2;
  shader.polygonOffset = 1;
  size_t from = fakegl::D().calls.size();
  ARB_LightingPass();
  EXPECT_EQ(fakegl::Count("glDrawElements(0x4, 3,", from), 1);
  EXPECT_EQ(glState.glStateBits & 0xFFF, 0x823u);
  // The offset must be switched off again after the draw, or it would carry over to later
  // surfaces.
  EXPECT_EQ(fakegl::Count("glEnable(0x8037)", from), 1);
  EXPECT_EQ(fakegl::Count("glDisable(0x8037)", from), 1);
  EXPECT_EQ(fakegl::Count("glPolygonOffset(-1, -2)", from), 1);

  // The version that clips is back, so the triangle is drawn only because segment lights are
  // exempt from the clipping.
  glExt.version = 33;
  light.linear = 1;
  light.transformed2[0] = 50;
  Batch({{-150, 0, 0}, {-160, 10, 0}, {-170, 0, 0}}, {0, 1, 2});
  from = fakegl::D().calls.size();
  ARB_LightingPass();
  EXPECT_EQ(fakegl::Count("glDrawElements(0x4, 3,", from), 1);

  // no lighting stage: nothing at all
  shader.dlightStage = -1;
  from = fakegl::D().calls.size();
  ARB_LightingPass();
  EXPECT_EQ(fakegl::Calls(from), "");
}

// ---------------------------------------------------------------- on the software driver
class GLProgramsOnWindow : public GLWindowTest {
 protected:
  void TearDown() override {
    // TearDown also runs when no window was opened, and then there is no display or context to
    // delete programs in.
    if (display) ARB_DeletePrograms();
    GLWindowTest::TearDown();
  }
  // Loads every slot's text as the driver sees it: no error and no error position.
  void ExpectEachCompiles() {
    for (int slot = 2; slot < PROGRAM_COUNT; slot++) {
      SCOPED_TRACE(slot);
      // Slots are ordered with the vertex programs first, so one comparison finds the target; the
      // wrong target would reject the text by its !!ARB header.
      const uint32_t target = slot >= PROGRAM_LIGHT_FP ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB;
      ExpectCompiles(target, ARB_ProgramText(slot));
    }
  }
};

TEST_F(GLProgramsOnWindow, EveryProgramCompilesOnTheSoftwareDriver) {
  StartOnWindow();
  ASSERT_TRUE(glExt.programs);
  ExpectEachCompiles();
  EXPECT_EQ(ARB_BuildPrograms(), 1);
  // the settings' other branches
  for (const auto &settings : std::vector<std::vector<std::pair<const char *, const char *>>>{
           {{"r_dlightSpecColor", "0.5"}, {"r_greyscale", "1"}, {"r_bloom_threshold_mode", "1"},
            {"r_bloom_modulate", "1"}, {"r_bloom_filter_size", "20"}, {"r_bloom_blend_base", "4"}},
           {{"r_dlightSpecColor", "0"}, {"r_greyscale", "-0.5"}, {"r_bloom_threshold_mode", "2"},
            {"r_bloom_modulate", "2"}, {"r_bloom_filter_size", "1"}, {"r_bloom_blend_base", "0"}},
           {{"r_bloom_threshold_mode", "0"}, {"r_bloom_modulate", "5"}}}) {
    // Settings carry over from group to group: the third names only the threshold and modulate
    // modes and keeps the rest of the second. The 20-tap blur is the largest text, with 41
    // temporaries: cc and two for each tap.
    for (const auto &s : settings) Set(s.first, s.second);
    ExpectEachCompiles();
    EXPECT_EQ(ARB_BuildPrograms(), 1);
  }
  // Read through the real driver's own entry point, so an error left by any of the builds above
  // shows up here.
  EXPECT_EQ(ygl.GetError(), GL_NO_ERROR);
}

}  // namespace
}  // namespace gltest
