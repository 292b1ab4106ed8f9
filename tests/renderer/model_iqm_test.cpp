// IQM models: every refusal, the limits, bounds, influences, skinning by poses, the
// quaternion helpers and tags on joints.
#include <cmath>

#include "tests/renderer/model_fixture.h"

namespace {

namespace mw = modelwriter;

// A model is built in memory with the writer, stored under a name and registered, and the result
// is then judged by the loaded block, by the vertexes in tess or by the answers of re. Load joins
// the writing and the registering, so a test hands it bytes and gets back the loader's data. Tess
// replaces what tess held, so its values have to be checked before the next call. Each file needs
// a name of its own, because a known name is answered from the table without a read.
class IqmTest : public modeltest::ModelTest {
 protected:
  // Returns null when registering gives handle 0, so callers assert on the pointer before they use
  // it. The cast does not check the model's type: it holds only for a file that loads as IQM.
  const iqmModelData_t *Load(const std::string &name, const mw::Bytes &file, std::string *printed = nullptr,
                             rhandle_t *handle = nullptr) {
    Write(name, file);
    rhandle_t h;
    const std::string text = Register(name, &h);
    if (printed) *printed = text;
    if (handle) *handle = h;
    return h ? (const iqmModelData_t *)R_ModelForHandle(h)->modelData : nullptr;
  }
};

TEST_F(IqmTest, MalformedFilesAreRefusedWithTheirMessage) {
  ExpectRefusals(mw::IQMVariants(), mw::IQMVariant, "iqm");
}

TEST_F(IqmTest, LimitsAreInclusive) {
  mw::IqmModel joints;
  // Joint 0 gets parent -1 and is the root; every other joint hangs on the one before it, which
  // makes a single chain of 128.
  for (int j = 0; j < 128; j++) joints.joints.push_back({"j" + std::to_string(j), j - 1, {0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}});
  joints.positions = {{0, 0, 0}};
  const iqmModelData_t *d = Load("models/joints.iqm", mw::WriteIQM(joints));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->numJoints, 128);
  // Each joint has 12 floats, three rows of four, so +11 is the height in the third row. Joint 127
  // sums 128 steps of 1.
  EXPECT_FLOAT_EQ(d->bindJoints[12 * 127 + 11], 128.0f);  // each joint one up from its parent

  // The arrays grow together by repeating their first element, and the triangles by repeating 0,
  // 1, 2 up to 5997 indexes. The mesh's own counts must be raised with them, or the surface would
  // keep its small size and the limits would go untested.
  mw::IqmModel big = mw::StaticIQM();
  big.positions.resize(999, big.positions[0]);
  big.normals.resize(999, big.normals[0]);
  big.texcoords.resize(999, big.texcoords[0]);
  while (big.triangles.size() < 1999 * 3) big.triangles.insert(big.triangles.end(), {0, 1, 2});
  big.meshes[0].numVertexes = 999;
  big.meshes[0].numTriangles = 1999;
  EXPECT_NE(Load("models/big.iqm", mw::WriteIQM(big)), nullptr);
}

TEST_F(IqmTest, AStaticModelGetsOneEnclosingBox) {
  rhandle_t h;
  const iqmModelData_t *d = Load("models/s.iqm", mw::WriteIQM(mw::StaticIQM()), nullptr, &h);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->bounds, nullptr);
  vec3_t mins, maxs;
  re->GetModelBounds(h, mins, maxs);
  EXPECT_EQ(std::vector<float>(mins, mins + 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(std::vector<float>(maxs, maxs + 3), (std::vector<float>{1, 1, 2}));
  EXPECT_STREQ(d->surfaces[0].name, "body");
  // Neither 5 nor -2 may disturb a model without poses: vertex 3 keeps its height of 2.
  Tess(&d->surfaces[0], 5, -2);
  ASSERT_EQ(tess.numVertexes, 4);
  EXPECT_FLOAT_EQ(tess.xyz[3][2], 2.0f);
  EXPECT_EQ(tess.numIndexes, 6);
  EXPECT_EQ(tess.color[0][0], 0);
}

TEST_F(IqmTest, PosesMoveTheirVertexesAndAZeroFirstWeightKeepsTheBindPosition) {
  mw::IqmModel model = mw::SkinnedIQM();
  // Vertex 2 has its whole weight in the second slot, on the child joint. Were that slot used,
  // pose 1 would move the vertex to x = 1 instead of leaving it at 0.
  model.blendWeights[2] = {0, 1, 0, 0};
  model.blendIndexes[2] = {1, 1, 0, 0};
  for (bool ints : {false, true}) {
    SCOPED_TRACE(ints);
    model.intIndexes = ints;
    const iqmModelData_t *d = Load(ints ? "models/i.iqm" : "models/b.iqm", mw::WriteIQM(model));
    ASSERT_NE(d, nullptr);
    Tess(&d->surfaces[0], 1, 1);
    EXPECT_FLOAT_EQ(tess.xyz[3][0], 2.0f);  // (1, 0, 1) on the child moved by (1, 0, 0)
    EXPECT_FLOAT_EQ(tess.xyz[3][2], 1.0f);
    EXPECT_FLOAT_EQ(tess.xyz[2][0], 0.0f);  // first weight 0: bind position
    EXPECT_FLOAT_EQ(tess.xyz[1][0], 1.0f);  // on the root: unmoved
    // Halfway between x = 1 in pose 0 and x = 2 in pose 1.
    Tess(&d->surfaces[0], 1, 0, 0.5f);
    EXPECT_FLOAT_EQ(tess.xyz[3][0], 1.5f);
    Tess(&d->surfaces[0], -1, -1);  // frames below 0 are 0, above the count wrap
    EXPECT_FLOAT_EQ(tess.xyz[3][0], 1.0f);
    // Frame 3 lands on the same pose as frame 1, so x is 2 again.
    Tess(&d->surfaces[0], 3, 3);
    EXPECT_FLOAT_EQ(tess.xyz[3][0], 2.0f);
  }
}

TEST_F(IqmTest, VertexesSharingABlendShareOneInfluence) {
  mw::IqmModel model = mw::SkinnedIQM();
  // Six vertexes join the sample's four to make the ten set below. Their positions differ, so only
  // the equal blends can be what they share.
  for (int i = 0; i < 6; i++) {
    model.positions.push_back({(float)i, 1, 0});
    model.normals.push_back({0, 0, 1});
    model.texcoords.push_back({0, 0});
  }
  model.blendIndexes.assign(10, {1, 0, 0, 0});
  model.blendWeights.assign(10, {0.5f, 0.5f, 0, 0});
  model.meshes[0].numVertexes = 10;
  const iqmModelData_t *d = Load("models/inf.iqm", mw::WriteIQM(model));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->surfaces[0].numInfluences, 1);
}

TEST_F(IqmTest, QuaternionsNormaliseAndSlerpTheShortWay) {
  float q[4];
  const float zero[4] = {0, 0, 0, 0};
  R_QuatNormalizeOrIdentity(zero, q);
  // A zero quaternion has no length to divide by. The answer (0, 0, 0, -1) is the same rotation as
  // (0, 0, 0, 1), as negating all four parts changes nothing.
  EXPECT_EQ(std::vector<float>(q, q + 4), (std::vector<float>{0, 0, 0, -1}));
  const float s = std::sqrt(0.5f);
  // Channels 5 and 6 are the quaternion's z and w, each offset + scale * data. Frame 0 has w =
  // sign * s + (1 - sign * s) = 1 for both signs. Frame 1 is (0, 0, s, s) or its negative: the
  // same turn, but the negative has a dot product of -s with frame 0.
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    mw::IqmModel model;
    model.joints = {{"root", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}};
    mw::IqmPose p;
    p.offset = {0, 0, 0, 0, 0, 0, sign * s, 1, 1, 1};
    p.scale = {0, 0, 0, 0, 0, sign * s, 1 - sign * s, 0, 0, 0};
    p.mask = (1 << 5) | (1 << 6);
    model.poses = {p};
    model.numFrames = 2;
    model.frameData = {0, 1, 1, 0};  // frame 0: (0, 0, 0, 1); frame 1: 90 degrees about z
    model.positions = {{0, 0, 0}};
    const iqmModelData_t *d = Load(sign > 0 ? "models/q.iqm" : "models/n.iqm", mw::WriteIQM(model));
    ASSERT_NE(d, nullptr);
    float m[12];
    R_IQMComputePoseMatrices(d, 0, 1, 0.5f, m);
    // Halfway is 45 degrees, whose cosine and sine are both s. Without flipping the negative
    // quaternion the blend would turn -135 degrees and m[0] would be -s.
    EXPECT_NEAR(m[0], s, 1e-5);
    EXPECT_NEAR(std::fabs(m[4]), s, 1e-5);
    EXPECT_NEAR(m[4], s, 1e-5);
  }
  mw::IqmModel zeros;
  zeros.joints = {{"root", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}};
  zeros.poses = {mw::IqmPose{}};
  zeros.numFrames = 1;
  zeros.positions = {{0, 0, 0}};
  const iqmModelData_t *d = Load("models/z.iqm", mw::WriteIQM(zeros));
  ASSERT_NE(d, nullptr);
  // The rotation follows the three floats of translation in a stored pose. It is already
  // normalised here, before any pose matrix is computed.
  EXPECT_EQ(std::vector<float>(d->poses + 3, d->poses + 7), (std::vector<float>{0, 0, 0, -1}));
}

TEST_F(IqmTest, TagsAreJointsPosedOverTheirBind) {
  rhandle_t h;
  ASSERT_NE(Load("models/t.iqm", mw::WriteIQM(mw::SkinnedIQM()), nullptr, &h), nullptr);
  tagOrientation_t tag;
  ASSERT_TRUE(re->InterpolateTag(&tag, h, 0, 0, 0.0f, "tag_weapon"));
  EXPECT_EQ(std::vector<float>(tag.origin, tag.origin + 3), (std::vector<float>{0, 0, 1}));
  EXPECT_FLOAT_EQ(tag.axis[0][0], 1.0f);
  ASSERT_TRUE(re->InterpolateTag(&tag, h, 1, 1, 0.0f, "tag_weapon"));
  EXPECT_FLOAT_EQ(tag.origin[0], 1.0f);
  ASSERT_TRUE(re->InterpolateTag(&tag, h, 0, 1, 0.5f, "tag_weapon"));
  EXPECT_FLOAT_EQ(tag.origin[0], 0.5f);
  ASSERT_TRUE(re->InterpolateTag(&tag, h, -4, -4, 0.0f, "tag_weapon"));
  EXPECT_FLOAT_EQ(tag.origin[0], 0.0f);
  EXPECT_FALSE(re->InterpolateTag(&tag, h, 0, 0, 0.0f, "tag_head"));
  vec3_t mins, maxs;
  re->GetModelBounds(h, mins, maxs);
  // The box is frame 0's; in pose 1 vertex 3 would reach x = 2.
  EXPECT_FLOAT_EQ(maxs[0], 1.0f);
}

}  // namespace
