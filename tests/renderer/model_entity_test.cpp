// The MD3 entity pass driven through a scene: culling, the level chosen, the shaders
// its surfaces are queued with and the shadow surfaces.
#include <gtest/gtest.h>

#include <cstring>

#include "renderer/rf_view.h"
#include "tests/renderer/model_fixture.h"

namespace mw = modelwriter;

namespace {

class ModelEntityTest : public modeltest::ModelTest {
 protected:
  // One MD3 entity at origin drawn in a world-less view looking down +x; returns the
  // view's surfaces as (surface, shader) pairs.
  std::vector<std::pair<const void *, const shader_t *>> Draw(const refEntity_t &e) {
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

}  // namespace
