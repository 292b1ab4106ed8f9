// MD3 models: levels of detail, every refusal of a malformed file, the limits, surface
// names and the drawing of checked frames.
#include "tests/renderer/model_fixture.h"

namespace {

using modeltest::Reads;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace mw = modelwriter;

// Level files are written first and registered afterwards, since one registration looks for all
// levels of a model at once. Load returns the whole model_t so that tests can compare its md3
// blocks: equal pointers mean that a level borrows another's data. FirstSurface walks from a block
// to its surface bytes, which are then read by offset, drawn with Tess or given to the shader
// choice. The last two tests work on a scene entity instead and check the frames and the shader it
// ends up with.
class Md3Test : public modeltest::ModelTest {
 protected:
  // Writes nothing itself, unlike a loader for single files: the caller decides which levels
  // exist. The result is null when the handle is 0.
  const model_t *Load(const std::string &name, std::string *printed = nullptr) {
    rhandle_t h;
    const std::string text = Register(name, &h);
    if (printed) *printed = text;
    return h ? R_ModelForHandle(h) : nullptr;
  }
  // The offset in the header counts from the start of the block. The model must have at least one
  // surface for the result to mean anything.
  static const byte *FirstSurface(const void *md3) {
    const byte *b = (const byte *)md3;
    return b + R_GetInt32(b, MD3H_OFS_SURFACES);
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
  // With only the base file present there is one level, not three slots filled with the same data.
  Write("models/b.md3", mw::WriteMD3(mw::SampleMD3()));
  m = Load("models/b.md3");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numLods, 1);
}

TEST_F(Md3Test, ABrokenLevelTakesTheCoarserLevelsDataAndEndsTheSearch) {
  // Levels are tried from the coarsest to the base. Level 2 loads, level 1 is refused, and the
  // search stops there with all three slots on level 2's block.
  Write("models/a_2.md3", mw::WriteMD3(mw::SampleMD3()));
  Write("models/a_1.md3", mw::MD3Variant("truncated"));
  Write("models/a.md3", mw::WriteMD3(mw::SampleMD3()));
  const model_t *m = Load("models/a.md3");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->numLods, 3);
  EXPECT_EQ(m->md3[1], m->md3[2]);
  EXPECT_EQ(m->md3[0], m->md3[2]);
  // The base file is intact but is not read once level 1 has failed.
  EXPECT_THAT(Reads(), ElementsAre("models/a_2.md3", "models/a_1.md3"));
}

TEST_F(Md3Test, AMissingMiddleLevelDrawsTheCoarserOne) {
  // Absent is not broken: the search goes on to the base file, and only slot 1 borrows the coarser
  // block.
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
  // The level goes in before the first dot, not before the extension, so "a.b.md3" becomes
  // "a_2.b.md3".
  EXPECT_THAT(Reads(), ElementsAre("models/a_2.b.md3", "models/a_1.b.md3", "models/a.b.md3"));
}

TEST_F(Md3Test, MalformedFilesAreRefusedWithTheirMessage) {
  Set("developer", "1");
  int i = 0;
  for (const mw::Variant &v : mw::MD3Variants()) {
    SCOPED_TRACE(v.name);
    // A new name for each variant, because a name that has failed once is not read again and would
    // print no reason.
    const std::string name = "models/bad" + std::to_string(i++) + "x.md3";
    Write(name, mw::MD3Variant(v.name));
    std::string printed;
    EXPECT_EQ(Load(name, &printed), nullptr);
    // Two texts are wanted: the reason for this variant and the general line that the model could
    // not be loaded.
    EXPECT_THAT(printed, HasSubstr(Fill(v.message, name)));
    EXPECT_THAT(printed, HasSubstr("R_RegisterMD3: couldn't load " + name + "\n"));
  }
}

TEST_F(Md3Test, SurfacesUpToTheBatchLimitsLoad) {
  // One frame with 999 vertexes and 1999 triangles. Both counts still load, so a check that
  // refuses the limit itself would fail here.
  Write("models/big.md3", mw::WriteMD3(mw::SampleMD3(1, 999, 1999)));
  EXPECT_NE(Load("models/big.md3"), nullptr);
}

TEST_F(Md3Test, SurfaceNamesAreLowerCasedAndLoseALevelSuffix) {
  mw::Md3Model model = mw::SampleMD3();
  // An underscore and a digit at the end are dropped along with the capitals. "a_" has no digit
  // after its underscore and stays whole.
  model.surfaces[0].name = "Torso_1";
  model.surfaces.push_back(model.surfaces[0]);
  model.surfaces[1].name = "a_";
  Write("models/n.md3", mw::WriteMD3(model));
  const model_t *m = Load("models/n.md3");
  ASSERT_NE(m, nullptr);
  const byte *s = FirstSurface(m->md3[0]);
  EXPECT_STREQ((const char *)s + MD3S_NAME, "torso");
  // After loading, the ident holds the surface type that drawing code tells surfaces apart by.
  EXPECT_EQ(R_GetInt32(s, MD3S_IDENT), SF_MD3);
  // The end offset counts from this surface, not from the file, so adding it gives the next
  // surface.
  s += R_GetInt32(s, MD3S_OFS_END);
  EXPECT_STREQ((const char *)s + MD3S_NAME, "a_");
}

TEST_F(Md3Test, FramesOutsideTheModelDrawFrameZero) {
  Write("models/f.md3", mw::WriteMD3(mw::SampleMD3(3)));
  const model_t *m = Load("models/f.md3");
  ASSERT_NE(m, nullptr);
  byte *s = (byte *)FirstSurface(m->md3[0]);
  // Frames run from 0 to 2: 7 and 3 lie past the end, -1 before the start, and 0 is the value to
  // compare with.
  for (int32_t frame : {7, 3, -1, 0}) {
    SCOPED_TRACE(frame);
    Tess(s, frame, frame);
    ASSERT_EQ(tess.numVertexes, 4);
    EXPECT_FLOAT_EQ(tess.xyz[1][0], 1.0f);  // frame 0's vertex 1 at x = 1
  }
  // The last real frame gives x = 3, so the 1s above came from frame 0 and not from clamping to
  // the end.
  Tess(s, 2, 2);
  EXPECT_FLOAT_EQ(tess.xyz[1][0], 3.0f);
}

TEST_F(Md3Test, EntityFramesAreCheckedOnceForEveryReader) {
  Set("developer", "1");
  // With 3 frames, one bad number resets both: 7 and 1 become 0 and 0, and so do 1 and -1.
  // RF_WRAP_FRAMES takes the remainder first, 7 to 1, 4 to 1 and 3 to 0, so nothing is left to
  // warn about.
  const struct {
    int32_t frame, oldFrame, flags;
    int32_t wantFrame, wantOld;
    bool warns;
  } cases[] = {
      {7, 1, 0, 0, 0, true},        {2, 1, 0, 2, 1, false},  {1, -1, 0, 0, 0, true},
      {7, 4, RF_WRAP_FRAMES, 1, 1, false}, {3, 2, RF_WRAP_FRAMES, 0, 2, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.frame);
    sceneEntity_t ent{};
    ent.e.frame = c.frame;
    ent.e.prevFrame = c.oldFrame;
    ent.e.renderFlags = c.flags;
    dvtest::PrintCapture capture;
    capture.clear();
    R_FixEntityFrames(&ent, 3, "R_AddMD3Surfaces", "models/f.md3");
    EXPECT_EQ(ent.e.frame, c.wantFrame);
    EXPECT_EQ(ent.e.prevFrame, c.wantOld);
    char warning[128];
    // The message names the old frame first and shows the numbers as they were before the reset.
    snprintf(warning, sizeof(warning), "^5R_AddMD3Surfaces: no such frame %d to %d for 'models/f.md3'\n", c.oldFrame,
             c.frame);
    EXPECT_EQ(capture.text(), c.warns ? warning : "");
  }
}

TEST_F(Md3Test, SurfacesChooseTheirShaderInOrder) {
  Set("developer", "1");
  mw::Md3Model model = mw::SampleMD3();
  model.surfaces[0].shaders = {"models/s0", "models/s1", "models/s2"};
  Write("models/s.md3", mw::WriteMD3(model));
  const model_t *m = Load("models/s.md3");
  ASSERT_NE(m, nullptr);
  const byte *surf = FirstSurface(m->md3[0]);
  // The shaders have no images: they load as defaulted ones and the entries keep 0.
  sceneEntity_t ent{};
  EXPECT_EQ(R_MD3SurfaceShader(&ent, surf), tr.defaultShader);
  // The script defines s1 and s2 but not s0. It is in place before Start, and the model and surf
  // are fetched again afterwards because the earlier pointers belong to the previous run.
  WriteText("scripts/m.shader", "models/s1\n{\n{\nmap $whiteimage\n}\n}\nmodels/s2\n{\n{\nmap $whiteimage\n}\n}\n");
  Start();
  m = Load("models/s.md3");
  surf = FirstSurface(m->md3[0]);
  ent.e.skinIndex = 1;
  EXPECT_STREQ(R_MD3SurfaceShader(&ent, surf)->name, "models/s1");
  ent.e.skinIndex = -1;  // the last entry, not a negative one
  EXPECT_STREQ(R_MD3SurfaceShader(&ent, surf)->name, "models/s2");
  // The entity's own shader wins although skinIndex still selects s2. It has to be cleared again
  // before a skin can be tried.
  ent.e.shader = re->RegisterShader("models/s1");
  EXPECT_STREQ(R_MD3SurfaceShader(&ent, surf)->name, "models/s1");
  ent.e.shader = 0;
  // The surface is called "body". The three skins cover it with a known shader, do not mention it,
  // and give it a shader that does not exist.
  WriteText("models/s.skin", "body,models/s2\n");
  WriteText("models/other.skin", "head,models/s2\n");
  WriteText("models/missing.skin", "body,models/nothing\n");
  const struct {
    const char *skin;
    const char *shader;
    const char *warning;
  } cases[] = {
      {"models/s.skin", "models/s2", ""},
      {"models/other.skin", "<default>", "^5WARNING: no shader for surface body in skin models/other.skin\n"},
      {"models/missing.skin", "models/nothing", "^5WARNING: shader models/nothing in skin models/missing.skin not found\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.skin);
    ent.e.skin = re->RegisterSkin(c.skin);
    ASSERT_GT(ent.e.skin, 0);
    dvtest::PrintCapture capture;
    capture.clear();
    // A skin that lacks the surface gives the default shader; it does not fall back to the
    // surface's own list, where skinIndex -1 would find s2. A missing shader keeps the name that
    // was asked for.
    EXPECT_STREQ(R_MD3SurfaceShader(&ent, surf)->name, c.shader);
    EXPECT_EQ(capture.text(), c.warning);
  }
  // Other formats: the skin's shader or the default one, without a message.
  ent.e.skin = re->RegisterSkin("models/other.skin");
  EXPECT_EQ(R_SkinnedSurfaceShader(&ent, "body", nullptr), tr.defaultShader);
  EXPECT_STREQ(R_SkinnedSurfaceShader(&ent, "head", nullptr)->name, "models/s2");
  ent.e.skin = 0;
  EXPECT_EQ(R_SkinnedSurfaceShader(&ent, "head", nullptr), tr.defaultShader);
}

}  // namespace
