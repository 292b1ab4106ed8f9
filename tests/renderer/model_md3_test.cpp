// MD3 models: levels of detail, every refusal of a malformed file, the limits, surface
// names and the drawing of checked frames.
#include "tests/renderer/model_fixture.h"

namespace {

using modeltest::Reads;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace mw = modelwriter;

class Md3Test : public modeltest::ModelTest {
 protected:
  const model_t *Load(const std::string &name, std::string *printed = nullptr) {
    rhandle_t h;
    const std::string text = Register(name, &h);
    if (printed) *printed = text;
    return h ? R_ModelForHandle(h) : nullptr;
  }
  static const byte *FirstSurface(const void *md3) {
    const byte *b = (const byte *)md3;
    return b + R_ReadInt(b, MD3H_OFS_SURFACES);
  }
};

TEST_F(Md3Test, LoadsEveryLevelFileThatExists) {
  Write("models/a.md3", mw::WriteMD3(mw::SampleMD3()));
  Write("models/a_1.md3", mw::WriteMD3(mw::SampleMD3(3, 3, 1)));
  Write("models/a_2.md3", mw::WriteMD3(mw::SampleMD3(3, 3, 1)));
  const model_t *m = Load("models/a.md3");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numLods, 3);
  EXPECT_NE(m->md3[0], m->md3[1]);
  EXPECT_NE(m->md3[1], m->md3[2]);
  Write("models/b.md3", mw::WriteMD3(mw::SampleMD3()));
  m = Load("models/b.md3");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numLods, 1);
}

TEST_F(Md3Test, ABrokenLevelTakesTheCoarserLevelsDataAndEndsTheSearch) {
  Write("models/a_2.md3", mw::WriteMD3(mw::SampleMD3()));
  Write("models/a_1.md3", mw::MD3Variant("truncated"));
  Write("models/a.md3", mw::WriteMD3(mw::SampleMD3()));
  const model_t *m = Load("models/a.md3");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numLods, 3);
  EXPECT_EQ(m->md3[1], m->md3[2]);
  EXPECT_EQ(m->md3[0], m->md3[2]);
  EXPECT_THAT(Reads(), ElementsAre("models/a_2.md3", "models/a_1.md3"));
}

TEST_F(Md3Test, AMissingMiddleLevelDrawsTheCoarserOne) {
  Write("models/a_2.md3", mw::WriteMD3(mw::SampleMD3(3, 3, 1)));
  Write("models/a.md3", mw::WriteMD3(mw::SampleMD3()));
  const model_t *m = Load("models/a.md3");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numLods, 3);
  EXPECT_EQ(m->md3[1], m->md3[2]);
  EXPECT_NE(m->md3[0], m->md3[1]);
}

TEST_F(Md3Test, NamesAreCutAtTheirFirstDot) {
  Write("models/a.b.md3", mw::WriteMD3(mw::SampleMD3()));
  ASSERT_NE(Load("models/a.b.md3"), nullptr);
  EXPECT_THAT(Reads(), ElementsAre("models/a_2.b.md3", "models/a_1.b.md3", "models/a.b.md3"));
}

TEST_F(Md3Test, MalformedFilesAreRefusedWithTheirMessage) {
  Set("developer", "1");
  int i = 0;
  for (const mw::Variant &v : mw::MD3Variants()) {
    SCOPED_TRACE(v.name);
    const std::string name = "models/bad" + std::to_string(i++) + "x.md3";
    Write(name, mw::MD3Variant(v.name));
    std::string printed;
    EXPECT_EQ(Load(name, &printed), nullptr);
    EXPECT_THAT(printed, HasSubstr(Fill(v.message, name)));
    EXPECT_THAT(printed, HasSubstr("R_RegisterMD3: couldn't load " + name + "\n"));
  }
}

TEST_F(Md3Test, SurfacesUpToTheBatchLimitsLoad) {
  Write("models/big.md3", mw::WriteMD3(mw::SampleMD3(1, 999, 1999)));
  EXPECT_NE(Load("models/big.md3"), nullptr);
}

TEST_F(Md3Test, SurfaceNamesAreLowerCasedAndLoseALevelSuffix) {
  mw::Md3Model model = mw::SampleMD3();
  model.surfaces[0].name = "Torso_1";
  model.surfaces.push_back(model.surfaces[0]);
  model.surfaces[1].name = "a_";
  Write("models/n.md3", mw::WriteMD3(model));
  const model_t *m = Load("models/n.md3");
  ASSERT_NE(m, nullptr);
  const byte *s = FirstSurface(m->md3[0]);
  EXPECT_STREQ((const char *)s + MD3S_NAME, "torso");
  EXPECT_EQ(R_ReadInt(s, MD3S_IDENT), SF_MD3);
  s += R_ReadInt(s, MD3S_OFS_END);
  EXPECT_STREQ((const char *)s + MD3S_NAME, "a_");
}

TEST_F(Md3Test, FramesOutsideTheModelDrawFrameZero) {
  Write("models/f.md3", mw::WriteMD3(mw::SampleMD3(3)));
  const model_t *m = Load("models/f.md3");
  ASSERT_NE(m, nullptr);
  byte *s = (byte *)FirstSurface(m->md3[0]);
  for (int32_t frame : {7, 3, -1, 0}) {
    SCOPED_TRACE(frame);
    Tess(s, frame, frame);
    ASSERT_EQ(tess.numVertexes, 4);
    EXPECT_FLOAT_EQ(tess.xyz[1][0], 1.0f);  // frame 0's vertex 1 at x = 1
  }
  Tess(s, 2, 2);
  EXPECT_FLOAT_EQ(tess.xyz[1][0], 3.0f);
}

}  // namespace
