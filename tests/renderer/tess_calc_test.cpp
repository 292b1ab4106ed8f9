// What the stage iterator computes per batch: the wave tables and waves, the noise,
// the vertex deforms, the colour and alpha generators, fog coordinates and texture
// coordinates, each on small batches built by hand.
#include <cmath>
#include <limits>

#include "tests/renderer/tess_fixture.h"

namespace rftest {
namespace {

using ::testing::HasSubstr;

// Sets up a wave, deform, generator or modifier on a small hand-built batch, runs the matching
// calculation and compares the numbers it leaves behind. The usual path is to fill in the shader
// or stage, call Batch, overwrite chosen vertexes, call the RB_ function and read tess. Batch
// refills positions, normals and coordinates, so vertex changes must come after it, and a deform,
// which moves vertexes in place, needs a new batch before the next check. The globals tess,
// backEnd, tr and trImages carry values from one step of a test to the next, while FogTest and
// TexModTest add the set-up their own inputs need.
waveForm_t Wave(genFunc_t func, float base, float amp, float phase, float freq) {
  waveForm_t w;
  w.func = func;
  w.base = base;
  w.amplitude = amp;
  w.phase = phase;
  w.frequency = freq;
  return w;
}

// A period is 1024 entries long, so index 256 is a quarter of it and 512 a half. The first and
// last sine entries are tiny but not zero, which is why later expectations carry a 1e-6.
TEST_F(TessTest, WaveTablesHoldTheirFixedEntries) {
  EXPECT_FLOAT_EQ(tr_sinTable[0], 1e-6f);
  EXPECT_FLOAT_EQ(tr_sinTable[1023], -1e-6f);
  EXPECT_NEAR(tr_sinTable[256], 1.0f, 1e-4);
  EXPECT_EQ(tr_squareTable[511], 1.0f);
  EXPECT_EQ(tr_squareTable[512], -1.0f);
  EXPECT_FLOAT_EQ(tr_triangleTable[0], 1e-6f);
  // The triangle climbs to 1 over the first 256 entries and falls after that: 128/256 = 0.5, 1 -
  // 64/256 = 0.75 at 320, and -(128/256) = -0.5 at 640.
  EXPECT_FLOAT_EQ(tr_triangleTable[128], 0.5f);
  EXPECT_FLOAT_EQ(tr_triangleTable[320], 0.75f);
  EXPECT_FLOAT_EQ(tr_triangleTable[640], -0.5f);
  EXPECT_FLOAT_EQ(tr_sawToothTable[0], 1e-6f);
  EXPECT_FLOAT_EQ(tr_sawToothTable[512], 0.5f);
  EXPECT_FLOAT_EQ(tr_inverseSawToothTable[0], 1.0f - 1e-6f);
  EXPECT_FLOAT_EQ(tr_inverseSawToothTable[256], 0.75f);
}

TEST_F(TessTest, WaveValuesReadTheTableAtTheFractionOfAPeriod) {
  Batch(0.0, 0);
  // With no frequency and no phase the index is 0, so the result is the base 0.5 plus the
  // amplitude times the first table entry, 1e-6.
  const waveForm_t still = Wave(GF_SIN, 0.5f, 1.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(RB_WaveValue(&still), 0.5f + 1e-6f);
  // A negative fraction wraps into the table instead of reading before it: -0.25 * 1024 = -256,
  // and -256 + 1024 = 768.
  EXPECT_EQ(RB_WaveIndex(-0.25), 768);
  Batch(-0.25, 0);
  const waveForm_t square = Wave(GF_SQUARE, 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(RB_WaveValue(&square), -1.0f);  // index 768 is in the lower half
  // Thirty days into a level the index no longer fits an integer before reduction.
  Batch(30.0 * 86400.0 + 0.25, 0);
  // 2592000.25 s times 1024 is 2654208256, above the 2147483647 a 32-bit signed integer holds. The
  // whole periods must go first; the 0.25 that is left gives index 256.
  const waveForm_t sine = Wave(GF_SIN, 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(RB_WaveValue(&sine), tr_sinTable[256]);
  const waveForm_t fast = Wave(GF_SIN, 0.0f, 1.0f, 0.0f, 1e6f);
  EXPECT_NO_FATAL_FAILURE(RB_WaveValue(&fast));
  // A NaN has no fraction to look up and must still yield an index inside the table.
  EXPECT_EQ(RB_WaveIndex(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST_F(TessTest, NoiseAndUnsetFunctionsEndTheLevelWhereOnlyTablesServe) {
  // Batch makes shader_ the current shader, and its name x is what the expected message quotes.
  Batch(0.0, 4);
  for (genFunc_t f : {GF_NONE, GF_NOISE}) {
    const waveForm_t w = Wave(f, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(CatchDrop([&] { RB_WaveValue(&w); }),
              "TableForFunc called with invalid function '" + std::to_string((int)f) +
                  "' in shader 'x'");
  }
}

TEST_F(TessTest, NoiseStaysInRangeAndIsContinuousAcrossCells) {
  // The remainders 97, 13 and 7 walk the inputs through fractional and negative positions, with x
  // from -17 to 18.52, while the time, which is the fourth noise coordinate, rises to about 110.
  for (int i = 0; i < 10000; i++) {
    const float x = (float)(i % 97) * 0.37f - 17.0f, y = (float)(i % 13) * 1.3f;
    const float z = (float)(i % 7) * -2.1f;
    const float v = R_NoiseValue(x, y, z, i * 0.011);
    ASSERT_GE(v, -1.0f);
    ASSERT_LE(v, 1.0f);
  }
  // Two samples 2e-4 apart on either side of a whole number must nearly agree. The -3 and 0 edges
  // catch a cell index that truncates toward zero instead of rounding down.
  for (float edge : {-3.0f, 0.0f, 1.0f, 255.0f, 256.0f}) {
    const float a = R_NoiseValue(edge - 1e-4f, 0.5f, 0.5f, 0.5);
    const float b = R_NoiseValue(edge + 1e-4f, 0.5f, 0.5f, 0.5);
    EXPECT_NEAR(a, b, 1e-2) << edge;
    // The same edges along the time axis, including a time below zero.
    EXPECT_NEAR(R_NoiseValue(0.5f, 0.5f, 0.5f, edge - 1e-5), R_NoiseValue(0.5f, 0.5f, 0.5f, edge + 1e-5), 1e-2);
  }
}

// ---------------------------------------------------------------- deforms

TEST_F(TessTest, WaveDeformsMoveAlikeWithoutFrequencyAndOutOfStepWithSpread) {
  shader_.numDeforms = 1;
  deform_t &d = shader_.deforms[0];
  d.deformation = 1;
  // Amplitude 0 leaves just the base of 2, and the fixture's normals point up, so the wave shows
  // as a z of 2 on all four vertexes even at 5 s.
  d.deformationWave = Wave(GF_SIN, 2.0f, 0.0f, 0.0f, 0.0f);
  Batch(5.0, 4);
  RB_DeformGeometry();
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(tess.xyz[i][2], 2.0f) << i;
  d.deformationWave = Wave(GF_SIN, 0.0f, 1.0f, 0.0f, 1.0f);
  // The spread turns x + y + z into a phase: vertexes at x = 0, 1 and 2 get 0, 0.25 and 0.5 of a
  // period, that is indexes 0, 256 and 512.
  d.deformationSpread = 0.25f;
  // A fresh batch is needed here because the deform above has already lifted these vertexes to z =
  // 2.
  Batch(0.0, 4);
  RB_DeformGeometry();
  EXPECT_NEAR(tess.xyz[0][2], 0.0f, 1e-5);  // x + y + z = 0: index 0
  EXPECT_NEAR(tess.xyz[1][2], 1.0f, 1e-4);  // 0.25 period later: index 256
  EXPECT_NEAR(tess.xyz[2][2], 0.0f, 1e-2);  // half a period
}

TEST_F(TessTest, NormalBulgeAndMoveDeforms) {
  shader_.numDeforms = 1;
  deform_t &d = shader_.deforms[0];
  d.deformation = 2;
  d.deformationWave = Wave(GF_SIN, 0.0f, 0.5f, 0.0f, 1.0f);
  Batch(1.3, 8);
  RB_DeformGeometry();
  // An untouched normal has unit length too, so the length check alone would pass for a deform
  // that did nothing.
  bool changed = false;
  for (int i = 0; i < 8; i++) {
    const float *n = tess.normal[i];
    EXPECT_NEAR(DotProduct(n, n), 1.0f, 5e-3) << i;  // the fast square root
    changed = changed || n[2] != 1.0f;
  }
  EXPECT_TRUE(changed);

  // Bulge runs on the view's clock (250 ms), not the shader's 100 s.
  d.deformation = 3;
  d.bulgeSpeed = 1.0f;
  // Zero width takes the texture coordinate out of the phase, so vertex 3, whose s is 3, moves
  // like the others.
  d.bulgeWidth = 0.0f;
  d.bulgeHeight = 2.0f;
  Batch(100.0, 4);
  // Batch sets just floatTime, so the millisecond clock is set apart from it. 250 ms at speed 1 is
  // 0.25 radian, and 0.25 * 1024 / (2 * pi) = 40.7, which truncates to index 40.
  backEnd.refdef.time = 250;
  RB_DeformGeometry();
  EXPECT_FLOAT_EQ(tess.xyz[3][2], tr_sinTable[40] * 2.0f);

  d.deformation = 4;
  VectorSet(d.moveVector, 0.0f, 0.0f, 3.0f);
  // Without frequency or phase the square wave reads entry 0, which is 1, so the whole move vector
  // of 3 is added.
  d.deformationWave = Wave(GF_SQUARE, 0.0f, 1.0f, 0.0f, 0.0f);
  Batch(0.0, 4);
  RB_DeformGeometry();
  EXPECT_FLOAT_EQ(tess.xyz[2][2], 3.0f);
  // The move deform looks its wave up in a table, so a noise function, number 6 in the message,
  // drops out here too.
  d.deformationWave.func = GF_NOISE;
  EXPECT_EQ(CatchDrop([&] { RB_DeformGeometry(); }),
            "TableForFunc called with invalid function '6' in shader 'x'");
}

// A 2 x 2 square around (5, 5, 0) with the view looking down x.
void SquareGroup(int first) {
  const float corners[4][2] = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
  for (int i = 0; i < 4; i++) {
    tess.xyz[first + i][0] = 0.0f;
    tess.xyz[first + i][1] = corners[i][0];
    tess.xyz[first + i][2] = corners[i][1];
    // Colours the group by its first vertex, so the groups at 0 and 4 carry 1 and 5 and can be
    // told apart afterwards.
    tess.color[first + i][0] = (byte)(first + 1);
  }
}

// Puts the eye at the origin with forward, left and up along x, y and z. Tests that need another
// direction must change it after this call.
void IdentityView() {
  viewOrientation_t &o = backEnd.viewParms.orientation;
  VectorClear(o.origin);
  for (int i = 0; i < 3; i++) {
    VectorClear(o.axis[i]);
    o.axis[i][i] = 1.0f;
  }
}

TEST_F(TessTest, AutospriteTurnsGroupsOfFourIntoFacingSquares) {
  IdentityView();
  shader_.numDeforms = 1;
  shader_.deforms[0].deformation = 6;
  // In a mirror view the left vector is reversed while up is kept, so y changes sign about the
  // centre and z does not.
  for (int mirror = 0; mirror < 2; mirror++) {
    backEnd.viewParms.isMirror = mirror;
    Batch(0.0, 8);
    SquareGroup(0);
    SquareGroup(4);
    RB_DeformGeometry();
    ASSERT_EQ(tess.numVertexes, 8);
    ASSERT_EQ(tess.numIndexes, 12);
    // The radius is half the diagonal, approximated with 0.707 rather than the exact root: 1.41421
    // * 0.707 = 0.99985. Writing 1 here would miss the 1e-5 tolerance.
    const float r = std::sqrt(2.0f) * 0.707f;
    const float side = mirror ? -r : r;
    EXPECT_NEAR(tess.xyz[0][0], 0.0f, 1e-5);
    EXPECT_NEAR(tess.xyz[0][1], 5.0f + side, 1e-5);  // mid + left + up
    EXPECT_NEAR(tess.xyz[0][2], 5.0f + r, 1e-5);
    EXPECT_NEAR(tess.xyz[2][1], 5.0f - side, 1e-5);
    EXPECT_EQ(tess.color[4][0], 5);  // each quad keeps its group's first colour
  }
  dvtest::PrintCapture capture;
  Batch(0.0, 6);
  // Six vertexes are not a multiple of four and nine indexes not a multiple of six, so both
  // messages are due. Batch itself counted 6 indexes, hence the change after it.
  tess.numIndexes = 9;
  RB_DeformGeometry();
  EXPECT_THAT(capture.text(), HasSubstr("Autosprite shader x had odd vertex count\n"));
  EXPECT_THAT(capture.text(), HasSubstr("Autosprite shader x had odd index count\n"));
  EXPECT_EQ(tess.numVertexes, 4);  // the trailing pair is left out
}

TEST_F(TessTest, Autosprite2TurnsALongQuadAboutItsAxis) {
  IdentityView();
  // Looks along y, edge-on to a quad lying in the xy plane, so the quad has to turn a quarter
  // about its long x axis to face the eye.
  VectorSet(backEnd.viewParms.orientation.axis[0], 0.0f, 1.0f, 0.0f);
  shader_.numDeforms = 1;
  shader_.deforms[0].deformation = 7;
  Batch(0.0, 4);
  // The short edges run from vertex 0 to 1 and from 2 to 3, each 1 long, with midpoints at y =
  // 0.5. The turned vertexes keep their x and lie half an edge, 0.5, above or below those
  // midpoints.
  const float quad[4][3] = {{0, 0, 0}, {0, 1, 0}, {10, 1, 0}, {10, 0, 0}};
  for (int i = 0; i < 4; i++) VectorCopy(quad[i], tess.xyz[i]);
  RB_DeformGeometry();
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(tess.xyz[i][0], quad[i][0]) << i;
    EXPECT_NEAR(tess.xyz[i][1], 0.5f, 1e-5) << i;
    EXPECT_NEAR(std::fabs(tess.xyz[i][2]), 0.5f, 1e-5) << i;
  }
  // The absolute values above would also accept both ends of an edge on the same side, which would
  // collapse the quad.
  EXPECT_NEAR(tess.xyz[0][2], -tess.xyz[1][2], 1e-6);  // the short edges open across
}

// The first quad of a text batch: 2 high, facing x.
void TextQuad() {
  const float quad[4][3] = {{0, 1, 0}, {0, -1, 0}, {0, -1, 2}, {0, 1, 2}};
  for (int i = 0; i < 4; i++) {
    VectorCopy(quad[i], tess.xyz[i]);
    VectorSet(tess.normal[i], 1.0f, 0.0f, 0.0f);
  }
}

TEST_F(TessTest, TextDeformsDrawTheSceneTextAsCharacterQuads) {
  shader_.numDeforms = 1;
  shader_.deforms[0].deformation = 8;
  // The space takes up a step in the row but produces no quad, so four characters give 3 quads, 12
  // vertexes and 18 indexes, and C is centred at 2.25 instead of 0.75.
  strcpy(backEnd.refdef.text[0], "AB C");
  Batch(0.0, 4);
  TextQuad();
  RB_DeformGeometry();
  ASSERT_EQ(tess.numVertexes, 12);
  ASSERT_EQ(tess.numIndexes, 18);
  // Width (0, -0.75, 0): the row starts 3 widths out and steps two widths a character.
  const float centres[3] = {-2.25f, -0.75f, 2.25f};
  // The font image is a 16 by 16 grid addressed by the character code: A is 65 = 4 * 16 + 1, so
  // column 1 gives s = 1/16 and row 4 gives t = 0.25. A cell is 0.0625 wide.
  const float cellS[3] = {1 / 16.0f, 2 / 16.0f, 3 / 16.0f};
  for (int q = 0; q < 3; q++) {
    float y = 0;
    for (int i = 0; i < 4; i++) y += tess.xyz[4 * q + i][1] * 0.25f;
    EXPECT_NEAR(y, centres[q], 1e-5) << q;
    EXPECT_FLOAT_EQ(tess.st[4 * q][0], cellS[q]);
    EXPECT_FLOAT_EQ(tess.st[4 * q][1], 0.25f);
    EXPECT_FLOAT_EQ(tess.st[4 * q + 2][0], cellS[q] + 0.0625f);
    EXPECT_EQ(tess.color[4 * q][0], 255);
  }
  // With no text the source quad disappears as well, rather than being drawn as it stands.
  backEnd.refdef.text[0][0] = '\0';
  Batch(0.0, 4);
  TextQuad();
  RB_DeformGeometry();
  EXPECT_EQ(tess.numVertexes, 0);
  EXPECT_EQ(tess.numIndexes, 0);
  // A slot the module filled to the end is read as 32 characters, none beyond.
  memset(backEnd.refdef.text[0], 0xC1, 32);
  // The memset leaves no terminator in slot 0. Reading on into these four letters would give 144
  // vertexes instead of 32 * 4 = 128.
  strcpy(backEnd.refdef.text[1], "ZZZZ");
  Batch(0.0, 4);
  TextQuad();
  RB_DeformGeometry();
  EXPECT_EQ(tess.numVertexes, 128);
  EXPECT_FLOAT_EQ(tess.st[0][1], 12 / 16.0f);  // 0xC1 as unsigned: row 12
}

// ---------------------------------------------------------------- colours

struct ColorCase {
  // The colour generator runs first and the alpha generator may then replace its alpha. The two
  // arrays are the bytes expected with an identity light of 1 and of 0.5.
  int rgbGen, alphaGen;
  byte light1[4], light05[4];
};

TEST_F(TessTest, StageColoursForEveryGenerator) {
  sceneEntity_t ent{};
  const byte entColor[4] = {10, 20, 30, 40};
  memcpy(ent.e.color, entColor, 4);
  // These bytes differ from the entity colour, so the row for rgbGen 9 shows that an unlit vertex
  // takes the packed ambient value, alpha included.
  const byte ambient[4] = {1, 2, 3, 4};
  memcpy(ent.ambientLightRGBA, ambient, 4);
  VectorSet(ent.lightDir, 0.0f, 0.0f, -1.0f);  // behind every up-facing vertex
  // alphaGen 1 keeps the alpha the colour generator wrote. alphaGen 0 makes it 255, except that
  // rgbGen 5 and 6 keep the vertex alpha 40 at full light. Halved values are truncated: (255 - 10)
  // * 0.5 = 122.5 becomes 122.
  const ColorCase cases[] = {
      {0, 0, {255, 255, 255, 255}, {127, 127, 127, 255}},
      {1, 0, {255, 255, 255, 255}, {127, 127, 127, 255}},
      {2, 0, {255, 255, 255, 255}, {255, 255, 255, 255}},
      {3, 0, {10, 20, 30, 255}, {10, 20, 30, 255}},
      {4, 1, {245, 235, 225, 215}, {245, 235, 225, 215}},
      {5, 0, {10, 20, 30, 40}, {10, 20, 30, 255}},
      {6, 0, {10, 20, 30, 40}, {5, 10, 15, 255}},
      {7, 0, {245, 235, 225, 255}, {122, 117, 112, 255}},
      {9, 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {11, 9, {7, 8, 9, 6}, {7, 8, 9, 6}},
      {2, 2, {255, 255, 255, 40}, {255, 255, 255, 40}},
      {2, 3, {255, 255, 255, 215}, {255, 255, 255, 215}},
      {2, 4, {255, 255, 255, 40}, {255, 255, 255, 40}},
      {2, 5, {255, 255, 255, 215}, {255, 255, 255, 215}},
      {2, 1, {255, 255, 255, 255}, {255, 255, 255, 255}},
  };
  shaderStage_t &s = Stage(0);
  for (const ColorCase &c : cases) {
    for (int half = 0; half < 2; half++) {
      trImages.identityLight = half ? 0.5f : 1.0f;
      // The identity light exists as a float and as a byte, and different generators read them, so
      // both must change together.
      trImages.identityLightByte = half ? 127 : 255;
      backEnd.currentEntity = &ent;
      Batch(0.0, 4);
      s.bundle[0].rgbGen = c.rgbGen;
      s.bundle[0].alphaGen = c.alphaGen;
      const byte constant[4] = {7, 8, 9, 6};
      memcpy(s.bundle[0].constantColor, constant, 4);
      // Clears the last result, so a generator that writes nothing cannot pass on the previous
      // row's bytes.
      memset(tess.svars.colors[0], 0, sizeof(tess.svars.colors[0]));
      RB_ComputeStageColors(0, tess.svars.colors[0], &s);
      const byte *want = half ? c.light05 : c.light1;
      for (int k = 0; k < 4; k++) {
        // Looks at the last of the four vertexes, which is reached only if the whole batch is
        // filled.
        EXPECT_EQ(tess.svars.colors[0][3][k], want[k])
            << "rgbGen " << c.rgbGen << " alphaGen " << c.alphaGen << " light " << half << " byte " << k;
      }
    }
  }
}

TEST_F(TessTest, WaveDiffuseSpecularAndPortalColours) {
  shaderStage_t &s = Stage(0);
  stageBundle_t &b = s.bundle[0];
  trImages.identityLight = 0.5f;
  Batch(0.0, 4);
  b.rgbGen = 8;
  // 0.5 * 0.5 * 255 = 63.75, stored as 63. For the noise wave further down the amplitude of 0
  // removes the noise itself and leaves 0.5 * 255 = 127.5, stored as 127.
  b.rgbWave = Wave(GF_SIN, 0.5f, 0.0f, 0.0f, 0.0f);
  RB_ComputeStageColors(0, tess.svars.colors[0], &s);
  EXPECT_EQ(tess.svars.colors[0][0][0], 63);  // scaled by the identity light
  b.rgbWave.func = GF_NOISE;
  RB_ComputeStageColors(0, tess.svars.colors[0], &s);
  EXPECT_EQ(tess.svars.colors[0][0][0], 127);  // a noise wave is not
  trImages.identityLight = 1.0f;

  sceneEntity_t ent{};
  VectorSet(ent.lightDir, 0.0f, 0.0f, 1.0f);
  VectorSet(ent.ambientLight, 10.0f, 10.0f, 10.0f);
  // The light is straight along the normals, so ambient and directed light add up in full: 110,
  // 210, and 310 clamped to 255.
  VectorSet(ent.directedLight, 100.0f, 200.0f, 300.0f);
  backEnd.currentEntity = &ent;
  b.rgbGen = 9;
  b.alphaGen = 0;
  RB_ComputeStageColors(0, tess.svars.colors[0], &s);
  EXPECT_EQ(tess.svars.colors[0][1][0], 110);
  EXPECT_EQ(tess.svars.colors[0][1][1], 210);
  EXPECT_EQ(tess.svars.colors[0][1][2], 255);

  // The highlight: normal toward the light, eye along the reflection.
  b.rgbGen = 2;
  b.alphaGen = 6;
  // The direction from the model's origin to the fixed point the highlight is lit from. Vertex 0
  // sits at that origin with its normal and the eye on the same line, which makes the reflection
  // meet the eye exactly.
  vec3_t toLight = {-960.0f, 1980.0f, 96.0f};
  VectorNormalize(toLight);
  VectorCopy(toLight, tess.normal[0]);
  VectorSet(tess.xyz[0], 0.0f, 0.0f, 0.0f);
  VectorScale(toLight, 100.0f, backEnd.ori.viewOrigin);
  // The vector to the eye has zero length here, and the highlight must come out as 0 rather than
  // as an undefined number.
  VectorCopy(backEnd.ori.viewOrigin, tess.xyz[1]);  // a vertex at the eye
  RB_ComputeStageColors(0, tess.svars.colors[0], &s);
  EXPECT_GE(tess.svars.colors[0][0][3], 250);
  EXPECT_EQ(tess.svars.colors[0][1][3], 0);

  b.alphaGen = 8;
  // Alpha is the distance from the view origin over this range: 50/100 * 255 = 127.5 gives 127,
  // and a distance of 300 clamps to 255.
  shader_.portalRange = 100.0f;
  VectorClear(backEnd.viewParms.orientation.origin);
  VectorSet(tess.xyz[2], 30.0f, 40.0f, 0.0f);  // 50 away
  VectorSet(tess.xyz[3], 300.0f, 0.0f, 0.0f);
  RB_ComputeStageColors(0, tess.svars.colors[0], &s);
  EXPECT_EQ(tess.svars.colors[0][2][3], 127);
  EXPECT_EQ(tess.svars.colors[0][3][3], 255);

  b.alphaGen = 7;
  b.alphaWave = Wave(GF_SIN, 0.25f, 0.0f, 0.0f, 0.0f);
  RB_ComputeStageColors(0, tess.svars.colors[0], &s);
  EXPECT_EQ(tess.svars.colors[0][0][3], 63);
}

// ---------------------------------------------------------------- fog

class FogTest : public TessTest {
 protected:
  void SetUp() override {
    TessTest::SetUp();
    memset(fogs_, 0, sizeof(fogs_));
    fogs_[1].tcScale = 1.0f;
    fogs_[1].hasSurface = 1;
    // The fog's surface is the plane z = 0 and its positive side is the fogged one, so a point's z
    // is directly its depth in the fog.
    VectorSet(fogs_[1].surface, 0.0f, 0.0f, 1.0f);
    fogs_[1].surface[3] = 0.0f;
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    memcpy(fogs_[1].color, color, sizeof(color));
    tr.fogs = fogs_;
    tr.numFogs = 2;
    coordFrame_t &o = backEnd.ori;
    memset(&o, 0, sizeof(o));
    for (int i = 0; i < 3; i++) o.axis[i][i] = 1.0f;
    IdentityView();
  }
  void TearDown() override {
    // tr.fogs points into this object, so it is cleared before the renderer is torn down and the
    // object goes away.
    tr.fogs = nullptr;
    tr.numFogs = 0;
    TessTest::TearDown();
  }
  void FoggedBatch(int n) {
    Batch(0.0, n);
    // Has to follow Batch, which begins the surface anew.
    tess.fogNum = 1;
  }
  worldFog_t fogs_[2];
};

TEST_F(FogTest, FogCoordinatesInsideAndOutside) {
  float st[SHADER_MAX_VERTEXES][2];
  backEnd.ori.viewOrigin[2] = 10.0f;  // the eye above the surface: not outside
  FoggedBatch(2);
  tess.xyz[0][2] = -1.0f;
  tess.xyz[1][2] = 1.0f;
  RB_FogTexCoords(st);
  // With the eye in the fog, t takes one of two values: 1/32 for a vertex outside the fog and
  // 31/32 for one inside.
  EXPECT_FLOAT_EQ(st[0][1], 0.03125f);
  EXPECT_FLOAT_EQ(st[1][1], 0.96875f);

  backEnd.ori.viewOrigin[2] = -5.0f;  // eyeT -5: outside
  FoggedBatch(2);
  tess.xyz[0][2] = 1.0f;
  tess.xyz[1][2] = 0.5f;
  RB_FogTexCoords(st);
  // With the eye outside, t grows with the share of the sight line that lies in fog: depth 1
  // against an eye at -5 gives 1/6 of the 30/32 range, on top of 1/32. A depth below 1, as at
  // vertex 1, counts as no fog.
  EXPECT_FLOAT_EQ(st[0][1], 0.9375f / (1.0f + 5.0f) + 0.03125f);
  EXPECT_FLOAT_EQ(st[1][1], 0.03125f);
  const fogPassParams_t *p = RB_SetupFogPassParams();
  EXPECT_EQ(p->eyeOutside, 1u);
  EXPECT_FLOAT_EQ(p->eyeT, -5.0f);
  // Compares pointers: the parameters refer to the fog's own colour array.
  EXPECT_EQ(p->fogColor, fogs_[1].color);
}

TEST_F(FogTest, TheFogColourGeneratorTakesTheBatchFog) {
  shaderStage_t &s = Stage(0);
  s.bundle[0].rgbGen = 10;
  s.bundle[0].alphaGen = 1;
  const byte c[4] = {11, 22, 33, 44};
  memcpy(fogs_[1].colorBytes, c, 4);
  FoggedBatch(2);
  RB_ComputeStageColors(0, tess.svars.colors[0], &s);
  EXPECT_EQ(std::vector<int>(tess.svars.colors[0][1], tess.svars.colors[0][1] + 4), (std::vector<int>{11, 22, 33, 44}));
}

TEST_F(FogTest, FogAdjustModulatesByOpacity) {
  shaderStage_t &s = Stage(0);
  s.bundle[0].rgbGen = 2;
  s.bundle[0].alphaGen = 0;
  backEnd.ori.viewOrigin[2] = 10.0f;
  // Far along the view: full opacity; at the eye: none.
  backEnd.ori.modelMatrix[2] = -1.0f;
  // Vertex 0 lies so far ahead that the lookup ends at the last table entry. Vertex 1 lies behind
  // the eye, gets no fog and keeps 255 in all bytes. Adjust 1 scales the colour, 2 colour and
  // alpha, 3 the alpha alone.
  const float f = 1.0f - trImages.fogTable[255];
  const byte dense = (byte)(int)(255 * f);
  const struct {
    int adjust;
    byte want[4];
  } cases[] = {{1, {dense, dense, dense, 255}}, {2, {dense, dense, dense, dense}}, {3, {255, 255, 255, dense}}};
  for (const auto &c : cases) {
    FoggedBatch(2);
    tess.xyz[0][0] = 4000.0f;
    tess.xyz[1][0] = -4000.0f;
    s.bundle[0].fogAdjust = c.adjust;
    RB_ComputeStageColors(0, tess.svars.colors[0], &s);
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(tess.svars.colors[0][0][k], c.want[k]) << c.adjust << " " << k;
      EXPECT_EQ(tess.svars.colors[0][1][k], 255) << c.adjust << " " << k;
    }
  }
}

// ---------------------------------------------------------------- texture coordinates

// One modifier on bundle 0 of stage 0 at a shader time; the first vertex's result.
class TexModTest : public TessTest {
 protected:
  // Batch resets the coordinates, so s0 and t0 are written after it. Mod must have run before, as
  // it prepares the bundle this reads.
  void Run(double time, float s0 = 1.0f, float t0 = 0.5f) {
    Batch(time, 4);
    tess.st[0][0] = s0;
    tess.st[0][1] = t0;
    RB_ComputeStageTexCoords(0, &stages_[0].bundle[0]);
    out_[0] = tess.svars.texcoordPtr[0][0][0];
    out_[1] = tess.svars.texcoordPtr[0][0][1];
  }
  tcMod_t &Mod(int type) {
    stageBundle_t &b = Stage(0).bundle[0];
    b.tcGen = 3;
    b.numTexMods = 1;
    // The tests reuse this one slot, so values left by the previous modifier type are wiped before
    // the new type is set.
    memset(&mods_[0][0], 0, sizeof(tcMod_t));
    mods_[0][0].type = type;
    return mods_[0][0];
  }
  float out_[2];
};

TEST_F(TexModTest, ScrollAddsOnlyTheFraction) {
  tcMod_t &m = Mod(3);
  m.scroll[0] = 0.5f;
  m.scroll[1] = -0.25f;
  // At 3 s the scroll is 1.5 and -0.75. Taking the fraction by rounding down leaves 0.5 and 0.25,
  // so the offsets stay in 0 to 1 however long the level runs.
  Run(3.0);
  EXPECT_FLOAT_EQ(out_[0], 1.5f);
  EXPECT_FLOAT_EQ(out_[1], 0.5f + 0.25f);  // -0.75 adds 0.25
  Run(4.0);
  EXPECT_FLOAT_EQ(out_[0], 1.0f);
  EXPECT_FLOAT_EQ(out_[1], 0.5f);
  Run(1.0);
  EXPECT_FLOAT_EQ(out_[1], 0.5f + 0.75f);  // -0.25 adds 0.75
}

TEST_F(TexModTest, RotateStretchScaleAndTransform) {
  // Turns about the centre (0.5, 0.5): the point (1, 0.5) is 0.5 to the side of it and after 90
  // degrees 0.5 below in t, giving (0.5, 0).
  Mod(6).rotateSpeed = 90.0f;
  Run(1.0);
  EXPECT_NEAR(out_[0], 0.5f, 1e-3);
  EXPECT_NEAR(out_[1], 0.0f, 1e-3);
  // A wave value of 2 halves the distance from the centre: 0.5 + (1 - 0.5) / 2 = 0.75, while t is
  // on the centre already and stays.
  Mod(5).wave = Wave(GF_SIN, 2.0f, 0.0f, 0.0f, 0.0f);
  Run(0.0);
  EXPECT_FLOAT_EQ(out_[0], 0.75f);
  EXPECT_FLOAT_EQ(out_[1], 0.5f);
  tcMod_t &sc = Mod(4);
  sc.scale[0] = 2.0f;
  sc.scale[1] = 3.0f;
  Run(0.0);
  EXPECT_FLOAT_EQ(out_[0], 2.0f);
  EXPECT_FLOAT_EQ(out_[1], 1.5f);
  tcMod_t &tr2 = Mod(1);
  tr2.matrix[0][0] = 1.0f;
  // The first matrix index picks the input coordinate and the second the output, so this entry
  // carries t into s.
  tr2.matrix[1][0] = 2.0f;
  tr2.matrix[0][1] = 3.0f;
  tr2.matrix[1][1] = 4.0f;
  tr2.translate[0] = 0.5f;
  tr2.translate[1] = -1.0f;
  Run(0.0);
  EXPECT_FLOAT_EQ(out_[0], 1.0f + 1.0f + 0.5f);
  EXPECT_FLOAT_EQ(out_[1], 3.0f + 2.0f - 1.0f);
}

TEST_F(TexModTest, TurbulenceIgnoresTheBaseAndUnknownModifiersEndTheLevel) {
  tcMod_t &m = Mod(2);
  // Phase 0.25 without frequency puts vertex 0, at the origin, on sine index 256, which adds the
  // full 0.125.
  m.wave = Wave(GF_SQUARE, 0.0f, 0.125f, 0.25f, 0.0f);
  Run(0.0);
  const float a[2] = {out_[0], out_[1]};
  EXPECT_FLOAT_EQ(a[0], 1.0f + tr_sinTable[256] * 0.125f);
  m.wave.base = 7.0f;
  Run(0.0);
  EXPECT_EQ(out_[0], a[0]);
  EXPECT_EQ(out_[1], a[1]);
  Mod(8);
  EXPECT_EQ(CatchDrop([&] { Run(0.0); }), "ERROR: unknown texmod '8' in shader 'x'");
}

TEST_F(TexModTest, EnvironmentFormsAndTheLightmapAtlas) {
  stageBundle_t &b = Stage(0).bundle[0];
  b.tcGen = 4;
  // The eye is straight above a vertex whose normal points up, so the view vector reflects onto
  // itself. s = 0.5 + 0.5 * 0 and t = 0.5 - 0.5 * 1.
  VectorSet(backEnd.ori.viewOrigin, 0.0f, 0.0f, 10.0f);
  Batch(0.0, 4);
  VectorSet(tess.xyz[0], 0.0f, 0.0f, 0.0f);
  RB_ComputeStageTexCoords(0, &b);
  EXPECT_FLOAT_EQ(tess.svars.texcoords[0][0][0], 0.5f);  // R = (0, 0, 1)
  EXPECT_NEAR(tess.svars.texcoords[0][0][1], 0.0f, 2e-3);

  // A first-person entity: the three-distance form.
  sceneEntity_t ent{};
  ent.e.renderFlags = 0x10;
  backEnd.currentEntity = &ent;
  coordFrame_t &o = backEnd.ori;
  VectorSet(o.origin, 1.0f, 2.0f, 3.0f);
  VectorSet(o.axis[1], 0.0f, 1.0f, 0.0f);
  VectorSet(o.axis[2], 0.0f, 0.0f, 1.0f);
  b.tcGen = 5;
  Batch(0.0, 4);
  VectorSet(tess.xyz[0], 0.0f, 0.0f, 0.0f);
  RB_ComputeStageTexCoords(0, &b);
  // V = (0, 0, 1), d = 1; B = 1/|o - p| = 1/sqrt(14); C = 1/|axis1| = 1; D = 1.
  const float B = 1.0f / std::sqrt(14.0f);
  // With B = 0.2673 this comes to s = (5 - 2.6726) * 0.33 = 0.768, and t below to (1 - 0.9911) *
  // 0.33 = 0.003.
  const float s = (0.0f + 4.0f * 1.0f - 5.0f * B * 2.0f - 0.0f + 1.0f) * 0.33f;
  const float t = (1.0f - (2.0f + 4.0f * 1.0f - 5.0f * B * 3.0f - 1.0f)) * 0.33f;
  EXPECT_NEAR(tess.svars.texcoords[0][0][0], s, 5e-3);
  EXPECT_NEAR(tess.svars.texcoords[0][0][1], t, 5e-3);

  // Vector coordinates: the position along two script vectors.
  b.tcGen = 7;
  VectorSet(b.tcGenVectors[0], 0.5f, 0.0f, 0.0f);
  VectorSet(b.tcGenVectors[1], 0.0f, 0.0f, 2.0f);
  Batch(0.0, 4);
  // Vertex 3 is now at (3, 0, 1.5), so s = 3 * 0.5 and t = 1.5 * 2.
  tess.xyz[3][2] = 1.5f;
  RB_ComputeStageTexCoords(0, &b);
  EXPECT_FLOAT_EQ(tess.svars.texcoordPtr[0][3][0], 1.5f);
  EXPECT_FLOAT_EQ(tess.svars.texcoordPtr[0][3][1], 3.0f);

  // A lightmap bundle on the surface coordinates lands in its atlas tile.
  backEnd.currentEntity = &backEnd.worldEntity;
  b.tcGen = 3;
  b.isLightmap = 1;
  tr.lightmapScale[0] = 0.5f;
  tr.lightmapScale[1] = 0.25f;
  shader_.lightmapTileOffset[0] = 0.125f;
  shader_.lightmapTileOffset[1] = 0.75f;
  Batch(0.0, 4);
  RB_ComputeStageTexCoords(0, &b);
  EXPECT_FLOAT_EQ(tess.svars.texcoordPtr[0][2][0], 2.0f * 0.5f + 0.125f);
  EXPECT_FLOAT_EQ(tess.svars.texcoordPtr[0][2][1], 0.5f * 0.25f + 0.75f);
  b.tcGen = 2;  // the lightmap coordinates are placed already
  // The bundle is still marked as a lightmap; placing this value in the tile a second time would
  // give 0.3 * 0.5 + 0.125 = 0.275.
  tess.lightSt[2][0] = 0.3f;
  RB_ComputeStageTexCoords(0, &b);
  EXPECT_FLOAT_EQ(tess.svars.texcoordPtr[0][2][0], 0.3f);
}

}  // namespace
}  // namespace rftest
