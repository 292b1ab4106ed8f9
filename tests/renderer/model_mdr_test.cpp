// MDR models: compressed bones, the rebuilt block, every refusal, and skinning by
// weighted bones.
#include "tests/renderer/model_fixture.h"

namespace {

using ::testing::HasSubstr;
namespace mw = modelwriter;

// Load writes one file, registers it and returns the model, and FirstSurface finds the bytes that
// Tess skins. The sample has two frames and two bones, and the same model can be written plain or
// compressed, so the two forms are compared through their drawn vertexes. Tags and bounds are
// asked for with the model's index as the handle.
class MdrTest : public modeltest::ModelTest {
 protected:
  const model_t *Load(const std::string &name, const mw::Bytes &file, std::string *printed = nullptr) {
    Write(name, file);
    rhandle_t h;
    const std::string text = Register(name, &h);
    if (printed) *printed = text;
    return h ? R_ModelForHandle(h) : nullptr;
  }
  // Follows two offsets: the header's, to the first level, then the one at byte 4 of that level,
  // which counts from the level itself. It needs a model with at least one level.
  static byte *FirstSurface(const model_t *m) {
    byte *mdr = (byte *)m->modelData;
    byte *lod = mdr + R_GetInt32(mdr, MDRH_OFS_LODS);
    return lod + R_GetInt32(lod, 4);
  }
};

TEST_F(MdrTest, CompressedFramesExpandIntoALargerBlock) {
  const mw::Bytes file = mw::WriteMDR(mw::SampleMDR(true));
  const model_t *m = Load("models/c.mdr", file);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, MOD_MDR);
  // A packed bone is 12 shorts, 24 bytes, and unpacks to 12 floats, 48 bytes. Two bones therefore
  // add 48 to a frame, and with 16 more per frame the two frames add 128 bytes.
  EXPECT_EQ(m->dataSize, mw::GetInt(file, MDRH_OFS_END) + 2 * (16 + 24 * 2));
}

TEST_F(MdrTest, BonesUnpackAroundTheMiddleValue) {
  uint16_t c[12];
  // 32768 stands for zero in every field. The first three shorts are the translation, where 64
  // steps make one unit; the rotation follows, where 32766 steps make 1.
  for (uint16_t &x : c) x = 32768;
  float m[12];
  R_UnpackMDRBone(m, c);
  for (float x : m) EXPECT_EQ(x, 0.0f);
  c[0] = 32768 + 64;
  R_UnpackMDRBone(m, c);
  EXPECT_EQ(m[3], 1.0f);
  c[3] = 32768 + 32766;
  R_UnpackMDRBone(m, c);
  EXPECT_NEAR(m[0], 1.0f, 1e-6);
}

TEST_F(MdrTest, AModelWithoutLevelsLoads) {
  mw::MdrModel model = mw::SampleMDR();
  model.lods.clear();
  const model_t *m = Load("models/nolod.mdr", mw::WriteMDR(model));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numLods, 0);
}

TEST_F(MdrTest, MalformedFilesAreRefusedWithTheirMessage) {
  ExpectRefusals(mw::MDRVariants(), mw::MDRVariant, "mdr");
}

TEST_F(MdrTest, PlainAndCompressedFilesSkinAlike) {
  const model_t *plain = Load("models/p.mdr", mw::WriteMDR(mw::SampleMDR(false)));
  const model_t *packed = Load("models/k.mdr", mw::WriteMDR(mw::SampleMDR(true)));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(packed, nullptr);
  float a[3][3], b[3][3];
  Tess(FirstSurface(plain), 1, 1);
  ASSERT_EQ(tess.numVertexes, 3);
  // Copied out because the next Tess overwrites tess.
  for (int v = 0; v < 3; v++) memcpy(a[v], tess.xyz[v], 12);
  Tess(FirstSurface(packed), 1, 1);
  ASSERT_EQ(tess.numVertexes, 3);
  for (int v = 0; v < 3; v++) memcpy(b[v], tess.xyz[v], 12);
  for (int v = 0; v < 3; v++) {
    // Packing rounds, so the two may differ by one step of the rotation scale.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(a[v][k], b[v][k], 1.0 / 32766);
  }
  // Vertex 2 hangs on bone 1, moved by (2, 0, 0) in frame 1.
  EXPECT_NEAR(a[2][0], 4.0f, 1e-6);
  EXPECT_EQ(tess.numIndexes, 3);
}

TEST_F(MdrTest, WeightsBlendTheirBones) {
  mw::MdrModel model = mw::SampleMDR();
  const mw::Bone identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  mw::Bone x = identity, y = identity;
  x[3] = 2;
  y[7] = 2;
  model.frames = {{x, y}};
  mw::MdrVertex v;
  // Each entry is a bone, a weight and an offset in that bone's space. x = 0.5 * (0.5 + 2) + 0.5 *
  // 0.5 = 1.5, and y = 0.5 * 0 + 0.5 * 2 = 1.
  v.weights = {{0, 0.5f, {0.5f, 0, 0}}, {1, 0.5f, {0.5f, 0, 0}}};
  model.lods[0][0].verts = {v, v, v};
  const model_t *m = Load("models/w.mdr", mw::WriteMDR(model));
  ASSERT_NE(m, nullptr);
  Tess(FirstSurface(m), 0, 0);
  EXPECT_FLOAT_EQ(tess.xyz[0][0], 1.5f);
  EXPECT_FLOAT_EQ(tess.xyz[0][1], 1.0f);
  EXPECT_FLOAT_EQ(tess.xyz[0][2], 0.0f);
}

TEST_F(MdrTest, FramesOutsideTheModelDrawFrameZeroAndTagsFollowBones) {
  const model_t *m = Load("models/f.mdr", mw::WriteMDR(mw::SampleMDR()));
  ASSERT_NE(m, nullptr);
  // Frame 2 is one past the end and -3 is below the start; both draw frame 0.
  Tess(FirstSurface(m), 2, -3);
  EXPECT_FLOAT_EQ(tess.xyz[2][0], 2.0f);  // frame 0: bone 1 unmoved
  tagOrientation_t tag;
  ASSERT_TRUE(re->InterpolateTag(&tag, m->index, 1, 1, 0.0f, "tag_weapon"));
  EXPECT_FLOAT_EQ(tag.origin[0], 2.0f);
  ASSERT_TRUE(re->InterpolateTag(&tag, m->index, 0, 1, 0.5f, "tag_weapon"));
  // Bone 1 goes from 0 to 2, so halfway is 1.
  EXPECT_FLOAT_EQ(tag.origin[0], 1.0f);
  EXPECT_FALSE(re->InterpolateTag(&tag, m->index, 0, 0, 0.0f, "tag_head"));
  vec3_t mins, maxs;
  re->GetModelBounds(m->index, mins, maxs);
  EXPECT_FLOAT_EQ(mins[0], -1.0f);
  EXPECT_FLOAT_EQ(maxs[0], 1.0f);
}

}  // namespace
