// The model registry: handles by name, the loader chosen by extension and its fallback,
// the table's limit, tags between frames, bounds and "modellist".
#include <cmath>

#include "tests/renderer/model_fixture.h"

namespace {

using modeltest::Reads;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace mw = modelwriter;

// Names go in through Register, and the tests watch three results: the handle, the printed text
// and the list of files read. That list shows which loaders ran and in what order, and is cleared
// where only a later call matters. Handles count up from 1 in order of registration, and a failed
// name keeps its entry, which several tests below rely on. Tags and bounds are asked for by
// handle, with 0 as the handle of no model.
class RegistryTest : public modeltest::ModelTest {};

TEST_F(RegistryTest, SameNameGivesSameHandleAndFailedNameIsNotReadAgain) {
  Write("models/x.md3", mw::WriteMD3(mw::SampleMD3()));
  rhandle_t a, b;
  Register("models/x.md3", &a);
  Register("models/x.md3", &b);
  EXPECT_GT(a, 0);
  EXPECT_EQ(a, b);
  rhandle_t missing;
  Register("models/none.md3", &missing);
  EXPECT_EQ(missing, 0);
  // Only reads made by the second attempt may be counted.
  Reads().clear();
  Register("models/none.md3", &missing);
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(Reads().empty());
}

TEST_F(RegistryTest, FallbackTriesIqmThenMdrAndWarnsForTheRequestedName) {
  Set("developer", "1");
  Write("models/y.iqm", mw::WriteIQM(mw::StaticIQM()));
  rhandle_t h;
  const std::string printed = Register("models/y.md3", &h);
  EXPECT_GT(h, 0);
  EXPECT_EQ(R_ModelForHandle(h)->type, MOD_IQM);
  EXPECT_THAT(printed, HasSubstr("WARNING: models/y.md3 not present, using models/y.iqm instead\n"));
  // The requested format goes first with all its levels, then IQM. The search ends there because
  // the file loads, so no MDR read appears.
  EXPECT_THAT(Reads(), ElementsAre("models/y_2.md3", "models/y_1.md3", "models/y.md3", "models/y.iqm"));
}

TEST_F(RegistryTest, NamesWithoutKnownExtensionTryEveryFormatSilently) {
  Set("developer", "1");
  Write("models/z.md3", mw::WriteMD3(mw::SampleMD3()));
  rhandle_t h;
  EXPECT_THAT(Register("models/z", &h), Not(HasSubstr("not present")));
  EXPECT_GT(h, 0);
  EXPECT_THAT(Reads(), ElementsAre("models/z.iqm", "models/z.mdr", "models/z_2.md3", "models/z_1.md3", "models/z.md3"));
  Reads().clear();
  Register("models/w.foo", &h);
  EXPECT_EQ(h, 0);
  // An unknown extension stays part of the name and the format's own is added behind it. The MD3
  // level then goes in before the first dot, giving "w_2.foo.md3".
  EXPECT_THAT(Reads(), ElementsAre("models/w.foo.iqm", "models/w.foo.mdr", "models/w_2.foo.md3",
                                   "models/w_1.foo.md3", "models/w.foo.md3"));
}

TEST_F(RegistryTest, NamesAreLimitedTo63Characters) {
  // 7 + 52 + 4 = 63 characters, which with the closing zero fill 64 bytes. One more n is refused.
  const std::string name63 = "models/" + std::string(52, 'n') + ".md3";
  ASSERT_EQ(name63.size(), 63u);
  Write(name63, mw::WriteMD3(mw::SampleMD3()));
  rhandle_t h;
  Register(name63, &h);
  EXPECT_GT(h, 0);
  EXPECT_EQ(Register("models/" + std::string(53, 'n') + ".md3", &h), "Model name exceeds MAX_YPATH\n");
  EXPECT_EQ(h, 0);
  EXPECT_EQ(Register("", &h), "RE_RegisterModel: NULL name\n");
  // Register takes a std::string, which cannot hold null, so this call captures its output by
  // hand.
  dvtest::PrintCapture capture;
  capture.clear();
  EXPECT_EQ(re->RegisterModel(nullptr), 0);
  EXPECT_EQ(capture.text(), "RE_RegisterModel: NULL name\n");
}

TEST_F(RegistryTest, TheTableHolds1024Models) {
  Write("models/x.md3", mw::WriteMD3(mw::SampleMD3()));
  rhandle_t h;
  Register("models/x.md3", &h);
  // Entry 0 is in use before the first registration, so the first model gets 1.
  EXPECT_EQ(h, 1);
  {
    dvtest::PrintCapture quiet;
    // None of these files exists, yet each failed name takes an entry: 2 to 1023 fill the table
    // behind entries 0 and 1.
    for (int i = 2; i < 1024; i++) re->RegisterModel(("m" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(trModels.numModels, 1024);
  EXPECT_THAT(Register("models/full", &h), HasSubstr("RE_RegisterModel: R_AllocModel() failed for 'models/full'\n"));
  EXPECT_EQ(h, 0);
  // A known name is looked up before a new entry is needed, so it still answers when the table is
  // full.
  Register("models/x.md3", &h);
  EXPECT_EQ(h, 1);
}

TEST_F(RegistryTest, NothingAnswersWhileTheRendererIsDown) {
  Write("models/x.md3", mw::WriteMD3(mw::SampleMD3()));
  rhandle_t h;
  Register("models/x.md3", &h);
  ASSERT_GT(h, 0);
  {
    dvtest::PrintCapture quiet;
    re->Shutdown(0);
  }
  EXPECT_EQ(re->RegisterModel("models/x.md3"), 0);
  EXPECT_EQ(re->RegisterSkin("models/x.skin"), 0);
  tagOrientation_t tag;
  EXPECT_FALSE(re->InterpolateTag(&tag, h, 0, 0, 0.0f, "tag_weapon"));
  // Starting from 1 shows that the zeros are written by the call and not left over.
  vec3_t mins = {1, 1, 1}, maxs = {1, 1, 1};
  re->GetModelBounds(h, mins, maxs);
  EXPECT_EQ(mins[0], 0.0f);
  EXPECT_EQ(maxs[2], 0.0f);
}

// With one tag per frame, tags[0] belongs to frame 0 and tags[1] to frame 1. The second frame
// moves the tag from x = 2 to x = 4 and turns it 90 degrees about z.
mw::Md3Model TwoFrameTags() {
  mw::Md3Model m = mw::SampleMD3(2);
  m.tags[0].origin = {2, 0, 0};
  m.tags[1].origin = {4, 0, 0};
  m.tags[1].axis[0] = {0, 1, 0};
  m.tags[1].axis[1] = {-1, 0, 0};
  return m;
}

TEST_F(RegistryTest, TagsLerpBetweenFramesWithUnitAxes) {
  Write("models/t.md3", mw::WriteMD3(TwoFrameTags()));
  rhandle_t h;
  Register("models/t.md3", &h);
  tagOrientation_t tag;
  ASSERT_TRUE(re->InterpolateTag(&tag, h, 0, 1, 0.25f, "tag_weapon"));
  // 2 + 0.25 * (4 - 2) = 2.5.
  EXPECT_FLOAT_EQ(tag.origin[0], 2.5f);
  EXPECT_FLOAT_EQ(tag.origin[1], 0.0f);
  // A quarter of the way from (1, 0, 0) to (0, 1, 0) is (0.75, 0.25, 0), of length sqrt(0.5625 +
  // 0.0625). Dividing by it gives about (0.949, 0.316, 0); without that step the tag would shrink
  // whatever is attached to it.
  const float c = 0.75f / std::sqrt(0.625f), s = 0.25f / std::sqrt(0.625f);
  EXPECT_NEAR(tag.axis[0][0], c, 1e-6);
  EXPECT_NEAR(tag.axis[0][1], s, 1e-6);
  for (const auto &row : tag.axis) EXPECT_NEAR(VectorLength(row), 1.0f, 1e-6);
  // Frames beyond the last read the last; frames below 0 read the first.
  ASSERT_TRUE(re->InterpolateTag(&tag, h, 7, 7, 0.0f, "tag_weapon"));
  EXPECT_FLOAT_EQ(tag.origin[0], 4.0f);
  ASSERT_TRUE(re->InterpolateTag(&tag, h, -5, -5, 0.0f, "tag_weapon"));
  EXPECT_FLOAT_EQ(tag.origin[0], 2.0f);
  // An unknown tag: the identity and 0.
  EXPECT_FALSE(re->InterpolateTag(&tag, h, 0, 1, 0.5f, "tag_head"));
  const tagOrientation_t identity = {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Compared byte by byte, so even a negative zero would fail.
  EXPECT_EQ(memcmp(&tag, &identity, sizeof(tag)), 0);
  EXPECT_FALSE(re->InterpolateTag(&tag, 0, 0, 0, 0.0f, "tag_weapon"));
  EXPECT_EQ(memcmp(&tag, &identity, sizeof(tag)), 0);
}

TEST_F(RegistryTest, BoundsComeFromFrameZero) {
  vec3_t mins = {9, 9, 9}, maxs = {9, 9, 9};
  re->GetModelBounds(0, mins, maxs);
  EXPECT_THAT(std::vector<float>(mins, mins + 3), ElementsAre(0, 0, 0));
  EXPECT_THAT(std::vector<float>(maxs, maxs + 3), ElementsAre(0, 0, 0));
  Write("models/x.md3", mw::WriteMD3(mw::SampleMD3()));
  rhandle_t h;
  Register("models/x.md3", &h);
  re->GetModelBounds(h, mins, maxs);
  EXPECT_THAT(std::vector<float>(mins, mins + 3), ElementsAre(-1, -2, -3));
  EXPECT_THAT(std::vector<float>(maxs, maxs + 3), ElementsAre(1, 2, 3));
}

TEST_F(RegistryTest, ModelListShowsSizesLevelsAndTotal) {
  const mw::Bytes a = mw::WriteMD3(mw::SampleMD3()), a1 = mw::WriteMD3(mw::SampleMD3(3, 3, 1));
  Write("models/a.md3", a);
  Write("models/a_1.md3", a1);
  const mw::Bytes q = mw::WriteIQM(mw::StaticIQM());
  Write("models/q.iqm", q);
  rhandle_t h;
  Register("models/a.md3", &h);
  Register("models/q.iqm", &h);
  // The failed name is listed too, with size 0 and one level.
  Register("models/gone.md3", &h);
  // The size of an IQM is that of the block built in memory, so it is taken from the model and not
  // from the file's length.
  const int32_t iqmSize = R_ModelForHandle(2)->dataSize;
  EXPECT_GT(iqmSize, 0);
  char expected[512];
  // An MD3's size is the sum of its level files, here the base and level 1.
  snprintf(expected, sizeof(expected), "%8i : (2) models/a.md3\n%8i : (1) models/q.iqm\n%8i : (1) models/gone.md3\n%8i : Total models\n",
           (int)(a.size() + a1.size()), iqmSize, 0, (int)(a.size() + a1.size()) + iqmSize);
  EXPECT_EQ(Command("modellist"), expected);
}

}  // namespace

namespace {

// Fog volumes: 0 is none; 1 spans x 100..200, 2 spans x 300..400.
worldFog_t TwoFogs[3];

class ModelFogTest : public modeltest::ModelTest {
 protected:
  // The fogs are set after the base SetUp, so that starting the renderer cannot overwrite them.
  void SetUp() override {
    ModelTest::SetUp();
    memset(TwoFogs, 0, sizeof(TwoFogs));
    for (int i = 1; i < 3; i++) {
      TwoFogs[i].bounds[0][0] = 200.0f * i - 100.0f;
      TwoFogs[i].bounds[1][0] = 200.0f * i;
      TwoFogs[i].bounds[0][1] = TwoFogs[i].bounds[0][2] = -50;
      TwoFogs[i].bounds[1][1] = TwoFogs[i].bounds[1][2] = 50;
    }
    tr.fogs = TwoFogs;
    tr.numFogs = 3;
  }
  // TwoFogs is not the renderer's memory, so it is detached before the base TearDown. The flags
  // are cleared here as well, in case a test stops before doing so itself.
  void TearDown() override {
    tr.fogs = nullptr;
    tr.numFogs = 0;
    tr.refdef.flags = 0;
    ModelTest::TearDown();
  }
};

TEST_F(ModelFogTest, ModelsTakeTheFirstFogTheirSphereReaches) {
  Write("models/f.md3", mw::WriteMD3(mw::SampleMD3()));  // frame radius 4, 5, 6 about the origin
  rhandle_t h;
  Register("models/f.md3", &h);
  const void *md3 = R_ModelForHandle(h)->md3[0];
  sceneEntity_t ent{};
  // Fog 1 starts at x = 100. 97 + 4 reaches it and 95 + 4 does not, but frame 2's radius does: 95
  // + 6 = 101. Frame 9 does not exist and gives 0. 350 lies inside fog 2, and 250 is far from
  // both.
  const struct {
    float x;
    int32_t frame;
    int32_t fog;
  } cases[] = {{97, 0, 1}, {95, 0, 0}, {95, 2, 1}, {95, 9, 0}, {350, 0, 2}, {250, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    ent.e.origin[0] = c.x;
    ent.e.frame = c.frame;
    EXPECT_EQ(R_FogNumForMD3(md3, &ent), c.fog);
  }
  tr.refdef.flags = RDF_NOWORLDMODEL;
  // 150 is in the middle of fog 1, so only the flag can make the answer 0.
  ent.e.origin[0] = 150;
  EXPECT_EQ(R_FogNumForMD3(md3, &ent), 0);
  tr.refdef.flags = 0;
  // IQM: the frame's box, or 8 units each way; its sphere holds the box's corners.
  Write("models/f.iqm", mw::WriteIQM(mw::SkinnedIQM()));
  Register("models/f.iqm", &h);
  iqmModelData_t *d = (iqmModelData_t *)R_ModelForHandle(h)->modelData;
  ent.e.frame = 0;
  // 99 + 1.5 = 100.5 reaches the fog. Half the box's width alone would stop at 99.5 and miss it.
  ent.e.origin[0] = 98.5f;  // box x 0..1: centre 99, radius 1.5 on the diagonal
  EXPECT_EQ(R_FogNumForIQM(d, &ent), 1);
  // Without a box the half size is 8 on each axis and the radius 8 * sqrt(3), about 13.86. That
  // lies between the two distances tried: 13.8 reaches the fog and 13.9 falls short.
  d->bounds = nullptr;
  ent.e.origin[0] = 100.0f - 13.8f;
  EXPECT_EQ(R_FogNumForIQM(d, &ent), 1);
  ent.e.origin[0] = 100.0f - 13.9f;
  EXPECT_EQ(R_FogNumForIQM(d, &ent), 0);
}

}  // namespace
