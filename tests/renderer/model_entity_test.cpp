// The model entity passes driven through a scene: culling, the level chosen, the
// shaders surfaces are queued with, the shadow surfaces, and what the back end draws.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "renderer/rf_view.h"
#include "tests/renderer/model_fixture.h"

namespace mw = modelwriter;
using ::testing::HasSubstr;

namespace {

class ModelEntityTest : public modeltest::ModelTest {
 protected:
  // One MD3 entity at origin drawn in a world-less view looking down +x; returns the
  // view's surfaces as (surface, shader) pairs.
  std::vector<std::pair<const void *, const shader_t *>> Draw(const refEntity_t &e) {
    drawn_.clear();
    recbackend::Rec().onDraw = [this](const tessBatch_s *b) {
      std::vector<std::array<float, 3>> xyz;
      for (int i = 0; i < b->numVertexes; i++) xyz.push_back({b->xyz[i][0], b->xyz[i][1], b->xyz[i][2]});
      drawn_.push_back(xyz);
    };
    re->BeginFrame(0);
    re->AddRefEntityToScene(&e, qfalse);
    const sceneDef_t s = rftest::FullScene(RDF_NOWORLDMODEL);
    re->RenderScene(&s);
    std::vector<std::pair<const void *, const shader_t *>> out;
    if (tr.firstDrawView) {
      for (int i = 0; i < tr.firstDrawView->numDrawSurfs; i++) {
        shader_t *sh;
        int32_t ent, fog;
        R_DecodeSortKey(tr.firstDrawView->drawSurfs[i].sort, &sh, &ent, &fog);
        out.push_back({tr.firstDrawView->drawSurfs[i].surface, sh});
      }
    }
    re->EndFrame(nullptr, nullptr);
    recbackend::Rec().onDraw = nullptr;
    return out;
  }
  static refEntity_t Entity(rhandle_t model, float x) {
    refEntity_t e;
    memset(&e, 0, sizeof(e));
    e.reType = RT_MODEL;
    e.model = model;
    e.origin[0] = x;
    e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
    return e;
  }
  static const byte *FirstSurface(const void *md3) {
    return (const byte *)md3 + R_GetInt32(md3, MD3H_OFS_SURFACES);
  }
  // The first surface of an MDR model's level.
  static const byte *MDRSurface(const model_t *m, int level = 0) {
    const byte *mdr = (const byte *)m->modelData;
    const byte *lod = mdr + R_GetInt32(mdr, MDRH_OFS_LODS);
    for (int l = 0; l < level; l++) lod += R_GetInt32(lod, 8);
    return lod + R_GetInt32(lod, 4);
  }
  const model_t *Load(const std::string &name, const mw::Bytes &file) {
    Write(name, file);
    rhandle_t h;
    Register(name, &h);
    return h ? R_ModelForHandle(h) : nullptr;
  }
  // The surface shaders of the bone-model tests: one script, read at the next start.
  void WriteShaders() {
    WriteText("scripts/m.shader", "models/test/body\n{\n{\nmap $whiteimage\n}\n}\n"
                                  "models/solid\n{\n{\nmap $whiteimage\n}\n}\n");
    Start();
  }
  // The positions of every batch the back end drew in the last Draw.
  std::vector<std::vector<std::array<float, 3>>> drawn_;
};

TEST_F(ModelEntityTest, AModelInViewQueuesItsSurfacesAndOneBehindIsCulled) {
  WriteText("scripts/m.shader", "models/solid\n{\n{\nmap $whiteimage\n}\n}\n"
                                "models/glow\n{\nsort additive\n{\nmap $whiteimage\nblendfunc add\n}\n}\n");
  Start();
  Write("models/e.md3", mw::WriteMD3(mw::SampleMD3()));
  rhandle_t h;
  Register("models/e.md3", &h);
  ASSERT_NE(h, 0);
  const model_t *m = R_ModelForHandle(h);
  refEntity_t e = Entity(h, 100);
  e.shader = re->RegisterShader("models/solid");
  auto surfs = Draw(e);
  ASSERT_EQ(surfs.size(), 1u);
  EXPECT_EQ(surfs[0].first, FirstSurface(m->md3[0]));
  EXPECT_STREQ(surfs[0].second->name, "models/solid");

  EXPECT_TRUE(Draw(Entity(h, -100)).empty());

  // The view sorts its surfaces: the shadow is either of the two. Only opaque shaders cast one.
  Set("cg_shadows", "2");
  surfs = Draw(e);
  ASSERT_EQ(surfs.size(), 2u);
  EXPECT_TRUE(surfs[0].second == tr.shadowShader || surfs[1].second == tr.shadowShader);
  e.shader = re->RegisterShader("models/glow");
  EXPECT_EQ(Draw(e).size(), 1u);
  Set("cg_shadows", "3");
  e.shader = re->RegisterShader("models/solid");
  EXPECT_EQ(Draw(e).size(), 1u);  // projection shadows only with their flag
  e.renderFlags = RF_PROJECTION_SHADOW;
  surfs = Draw(e);
  ASSERT_EQ(surfs.size(), 2u);
  EXPECT_TRUE(surfs[0].second == tr.projectionShadowShader || surfs[1].second == tr.projectionShadowShader);
}

TEST_F(ModelEntityTest, FarModelsDrawCoarserLevelsAndTheBiasSkipsTheFinest) {
  for (const char *level : {"models/l.md3", "models/l_1.md3", "models/l_2.md3"}) {
    Write(level, mw::WriteMD3(mw::SampleMD3()));
  }
  rhandle_t h;
  Register("models/l.md3", &h);
  ASSERT_NE(h, 0);
  const model_t *m = R_ModelForHandle(h);
  ASSERT_EQ(m->numLods, 3);
  const auto levelDrawn = [&](float x) {
    const auto surfs = Draw(Entity(h, x));
    for (int l = 0; l < 3; l++) {
      if (surfs.size() == 1 && surfs[0].first == FirstSurface(m->md3[l])) return l;
    }
    return -1;
  };
  EXPECT_EQ(levelDrawn(20), 0);
  EXPECT_EQ(levelDrawn(5000), 2);
  Set("r_lodbias", "1");
  EXPECT_EQ(levelDrawn(20), 1);
  Set("r_lodbias", "0");

  // The level from the projected radius: with this matrix projected = radius / depth.
  tr.viewParms.orientation = viewOrientation_t{};
  tr.viewParms.orientation.axis[0][0] = 1;
  memset(tr.viewParms.projectionMatrix, 0, sizeof(tr.viewParms.projectionMatrix));
  tr.viewParms.projectionMatrix[5] = 1;
  tr.viewParms.projectionMatrix[11] = -1;
  sceneEntity_t ent{};
  struct Case {
    float depth;
    const char *scale, *bias;
    int32_t level;
  } cases[] = {
      {100, "5", "0", 1},    // 3 x (1 - 0.1 x 5) = 1.5
      {1000, "20", "0", 2},  // 3 x (1 - 0.01 x 20) = 2.4
      {1000, "50", "0", 2},  // acts as 20
      {5, "5", "0", 0},      // projected capped at 1, below 0 is 0
      {5, "5", "1", 1},
      {-100, "5", "0", 0},   // behind the viewer
      {-100, "5", "1", 1},
      {100, "5", "-4", 0},
      {1000, "20", "7", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    Set("r_lodscale", c.scale);
    Set("r_lodbias", c.bias);
    ent.e.origin[0] = c.depth;
    EXPECT_EQ(R_SelectMD3Lod(&ent, m, 10.0f), c.level);
  }
}

TEST_F(ModelEntityTest, AnMDREntityInViewIsQueuedWithItsShaderAndDrawnAtItsCheckedFrame) {
  WriteShaders();
  const model_t *m = Load("models/r.mdr", mw::WriteMDR(mw::SampleMDR()));
  ASSERT_NE(m, nullptr);
  refEntity_t e = Entity(m->index, 100);
  e.frame = e.prevFrame = 1;
  auto surfs = Draw(e);
  ASSERT_EQ(surfs.size(), 1u);
  EXPECT_EQ(surfs[0].first, MDRSurface(m));
  EXPECT_STREQ(surfs[0].second->name, "models/test/body");
  // Frame 1 moves bone 1, which the third vertex hangs on, by (2, 0, 0).
  const std::vector<std::array<float, 3>> frame1 = {{0, 0, 0}, {1, 1, 0}, {4, 0, 0}};
  ASSERT_FALSE(drawn_.empty());
  EXPECT_EQ(drawn_[0], frame1);

  // A frame the model lacks is reported and drawn as frame 0.
  Set("developer", "1");
  e.frame = 5;
  dvtest::PrintCapture capture;
  capture.clear();
  ASSERT_EQ(Draw(e).size(), 1u);
  EXPECT_THAT(capture.text(), HasSubstr("^5R_MDRAddAnimSurfaces: no such frame 1 to 5 for 'models/r.mdr'\n"));
  const std::vector<std::array<float, 3>> frame0 = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  ASSERT_FALSE(drawn_.empty());
  EXPECT_EQ(drawn_[0], frame0);
  e.frame = 1;

  EXPECT_TRUE(Draw(Entity(m->index, -100)).empty());
  // Off to the side: the frame's sphere (radius 8 about the origin) is outside the view.
  refEntity_t side = Entity(m->index, 100);
  side.origin[1] = 120;
  EXPECT_TRUE(Draw(side).empty());

  // Opaque surfaces cast their stencil shadow.
  Set("cg_shadows", "2");
  EXPECT_EQ(Draw(e).size(), 2u);
  Set("cg_shadows", "1");
}

TEST_F(ModelEntityTest, AnMDRWithoutLevelsDrawsNothingAndFarEntitiesDrawCoarserLevels) {
  mw::MdrModel model = mw::SampleMDR();
  model.lods.clear();
  const model_t *none = Load("models/n.mdr", mw::WriteMDR(model));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(Draw(Entity(none->index, 100)).empty());
  EXPECT_TRUE(drawn_.empty());

  model = mw::SampleMDR();
  model.lods.push_back(model.lods[0]);
  const model_t *two = Load("models/t.mdr", mw::WriteMDR(model));
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->numLods, 2);
  const auto levelDrawn = [&](float x) {
    const auto surfs = Draw(Entity(two->index, x));
    for (int l = 0; l < 2; l++) {
      if (surfs.size() == 1 && surfs[0].first == MDRSurface(two, l)) return l;
    }
    return -1;
  };
  EXPECT_EQ(levelDrawn(20), 0);
  EXPECT_EQ(levelDrawn(5000), 1);
  Set("r_lodbias", "5");  // beyond the last level: the last
  EXPECT_EQ(levelDrawn(20), 1);
  Set("r_lodbias", "0");
}

TEST_F(ModelEntityTest, AnIQMEntityInViewIsQueuedWithItsMaterialAndDrawnPosed) {
  WriteShaders();
  const model_t *m = Load("models/q.iqm", mw::WriteIQM(mw::SkinnedIQM()));
  ASSERT_NE(m, nullptr);
  const iqmModelData_t *data = (const iqmModelData_t *)m->modelData;
  refEntity_t e = Entity(m->index, 100);
  e.frame = e.prevFrame = 1;
  auto surfs = Draw(e);
  ASSERT_EQ(surfs.size(), 1u);
  EXPECT_EQ(surfs[0].first, &data->surfaces[0]);
  EXPECT_STREQ(surfs[0].second->name, "models/test/body");
  // Frame 1 moves the child joint, which the upper two vertexes follow, by (1, 0, 0).
  const std::vector<std::array<float, 3>> frame1 = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {2, 0, 1}};
  ASSERT_FALSE(drawn_.empty());
  EXPECT_EQ(drawn_[0], frame1);
  EXPECT_TRUE(Draw(Entity(m->index, -100)).empty());
}

TEST_F(ModelEntityTest, AnIQMWithoutFramesOrBoundsIsCulledByTheBoxAroundItsVertexes) {
  // The quad spans 0 .. 1 in x and y; the view's side plane is y = x.
  const model_t *m = Load("models/s.iqm", mw::WriteIQM(mw::StaticIQM()));
  ASSERT_NE(m, nullptr);
  const struct {
    float y;
    bool drawn;
  } cases[] = {{100.5f, true}, {101.5f, false}, {-101.5f, true}, {-102.5f, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.y);
    refEntity_t e = Entity(m->index, 100);
    e.origin[1] = c.y;
    EXPECT_EQ(Draw(e).size(), c.drawn ? 1u : 0u);
  }
}

TEST_F(ModelEntityTest, BoneModelSurfacesTakeTheEntitysShaderThenItsSkinThenTheirOwn) {
  WriteShaders();
  const model_t *mdr = Load("models/k.mdr", mw::WriteMDR(mw::SampleMDR()));
  const model_t *iqm = Load("models/k.iqm", mw::WriteIQM(mw::StaticIQM()));
  ASSERT_NE(mdr, nullptr);
  ASSERT_NE(iqm, nullptr);
  WriteText("models/k.skin", "body,models/solid\n");
  WriteText("models/other.skin", "legs,models/solid\n");
  const rhandle_t skin = re->RegisterSkin("models/k.skin");
  const rhandle_t other = re->RegisterSkin("models/other.skin");
  const rhandle_t solid = re->RegisterShader("models/solid");
  const struct {
    rhandle_t shader, skin;
    const char *want;
  } cases[] = {
      {solid, other, "models/solid"},
      {0, skin, "models/solid"},
      {0, other, tr.defaultShader->name},  // no surface of the skin matches
      {0, 0, "models/test/body"},
  };
  for (const model_t *m : {mdr, iqm}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(m->name) + " " + c.want);
      refEntity_t e = Entity(m->index, 100);
      e.shader = c.shader;
      e.skin = c.skin;
      const auto surfs = Draw(e);
      ASSERT_EQ(surfs.size(), 1u);
      EXPECT_STREQ(surfs[0].second->name, c.want);
    }
  }
}

}  // namespace
