// Scene views on the fake table: the walk's batches across entities, the weapon's depth
// range and its reset, the lit-surface pass at its place in the order, the entity's
// shader clock; the stage iterator's draw calls and units per shader kind, "r_lightmap",
// the depth-fragment pass, the fog pass, the batch limit and the animation index; the
// overlays and the beam entity.
#include <filesystem>
#include <fstream>

#include "imagewriter.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"
#include "tests/renderer_gl/gl_fixture.h"

namespace gltest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A surface the test's routine puts into the batch as one triangle, noting what it saw.
struct TestSurface {
  // The type must stay the first member, because the walk gets a bare surface pointer and reads
  // the type at its start to choose the routine. SF_BAD leads to the table entry that the fixture
  // replaces with TestRoutine.
  int32_t type = SF_BAD;
  int32_t id = 0;
};

// One entry per call of TestRoutine, in drawing order, so tests can compare the whole string to
// check order, pass and shader time together.
std::string surfaceLog;

// Appends the triangle (0,0,0), (1,0,0), (0,1,0) with its normal along +z. It adds to what the
// batch already holds and does not start or end one, so the number of draw calls shows how the
// walk grouped the surfaces.
void TestRoutine(void *surface) {
  const TestSurface *s = (const TestSurface *)surface;
  const int32_t v = tess.numVertexes;
  for (int32_t i = 0; i < 3; i++) {
    tess.xyz[v + i][0] = (float)(i == 1);
    tess.xyz[v + i][1] = (float)(i == 2);
    tess.xyz[v + i][2] = 0;
    tess.xyz[v + i][3] = 1;
    tess.normal[v + i][2] = 1;
    memset(tess.color[v + i], 255, 4);
    // Indexes are relative to the whole batch: a second surface finds v = 3 and writes 3, 4, 5.
    tess.indexes[tess.numIndexes + i] = (uint32_t)(v + i);
  }
  tess.numVertexes += 3;
  tess.numIndexes += 3;
  surfaceLog += Com_TempFormat("%s%d t%.3f ", tess.dlightPass ? "lit" : "s", s->id, tess.shaderTime);
}

// Sets up shaders, four entities and four surfaces, and replaces one entry of the surface table so
// that a view can be drawn from hand-made records. Tests build records with Key(), pass them to
// View() and then examine the returned call log or surfaceLog.
class GLWalk : public OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    std::filesystem::create_directories(Dir());
    std::filesystem::create_directories(rftest::GameDir() + "/glwalk");
    for (const char *name : {"a", "b", "c"}) {
      // Sixteen bytes of 200 fill the 2 x 2 image at four bytes a texel.
      imagewriter::WriteFile(rftest::GameDir() + "/glwalk/" + name + ".tga",
                             imagewriter::Tga(imagewriter::TgaSpec(), 2, 2, std::vector<uint8_t>(16, 200)));
    }
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before Start() runs.
    std::ofstream(Dir() + "/glwalk.shader", std::ios::binary)
        << "glwalk/merge\n{\n entityMergable\n {\n  map glwalk/a.tga\n }\n}\n"
           "glwalk/plain\n{\n {\n  map glwalk/a.tga\n }\n}\n"
           "glwalk/late\n{\n sort 8\n {\n  map glwalk/a.tga\n  blendfunc add\n }\n}\n"
           "glwalk/lightmapped\n{\n {\n  map glwalk/a.tga\n  rgbGen identity\n }\n {\n  map $lightmap\n  blendfunc filter\n"
           "  rgbGen identity\n }\n}\n"
           "glwalk/twopass\n{\n {\n  map glwalk/a.tga\n }\n {\n  map glwalk/a.tga\n  blendfunc add\n"
           "  rgbGen wave sin 0 1 0 1\n }\n}\n"
           "glwalk/fogged\n{\n {\n  map glwalk/a.tga\n }\n}\n"
           "glwalk/anim\n{\n {\n  animMap 10 glwalk/a.tga glwalk/b.tga glwalk/c.tga\n }\n}\n";
    Start();
    LoadLightmaps(std::vector<uint8_t>(LIGHTMAP_BYTES, 90));
    // The table is global and outlives the test, so the old entry is kept for TearDown to put
    // back.
    saved = rb_surfaceTable[SF_BAD];
    rb_surfaceTable[SF_BAD] = TestRoutine;
    surfaceLog.clear();
    memset(entities, 0, sizeof(entities));
    for (sceneEntity_t &e : entities) {
      e.e.reType = RT_MODEL;
      // Clearing left the axes at zero, which would flatten a model to a point; the diagonal of
      // ones makes them the identity.
      for (int k = 0; k < 3; k++) e.e.axis[k][k] = 1;
    }
    for (int i = 0; i < 4; i++) surfaces[i].id = i;
    Mark();
  }
  void TearDown() override {
    rb_surfaceTable[SF_BAD] = saved;
    OpenGLTest::TearDown();
    std::filesystem::remove_all(Dir());
    std::filesystem::remove_all(rftest::GameDir() + "/glwalk");
  }
  static std::string Dir() { return rftest::GameDir() + "/scripts"; }
  // The capture keeps the loader's prints out of the test output. An index of -1 asks for no
  // lightmap, and 0 takes the first one loaded in SetUp.
  shader_t *Shader(const char *name, int lightmapIndex = -1) {
    dvtest::PrintCapture capture;
    return R_FindOrCreateShader(name, lightmapIndex, qtrue);
  }
  // Packs a sort key with the shader's sorted index from bit 18, the entity from bit 6, the fog
  // from bit 1, and bit 0 clear. Sorted index 3 with entity 1 and no fog gives 786432 + 64 =
  // 786496. Nothing is masked, so an entity above 4095 or a fog above 31 would spill into the
  // field above it.
  static uint32_t Key(const shader_t *shader, int entity, int fog = 0) {
    return (uint32_t)shader->sortedIndex << 18 | (uint32_t)entity << 6 | (uint32_t)fog << 1;
  }
  // Draws one view of the records; the GL calls it issued.
  std::string View(const drawSurf_t *surfs, int count, sceneLight_t *lights = nullptr, int numLights = 0,
                   int numLitSurfs = 0, int flags = 0) {
    static drawViewCommand_t cmd;
    // The command is static, so it is cleared here to keep one view's lights, flags and records
    // from reaching the next.
    memset(&cmd, 0, sizeof(cmd));
    cmd.commandId = RC_DRAW_VIEW;
    cmd.refdef.entities = entities;
    cmd.refdef.numEntities = 4;
    // Ten seconds is the base for the times in surfaceLog; an entity's own shader time is taken
    // off it.
    cmd.refdef.floatTime = 10.0;
    cmd.refdef.lights = lights;
    cmd.refdef.numLights = numLights;
    cmd.refdef.numLitSurfs = numLitSurfs;
    cmd.refdef.flags = flags;
    cmd.refdef.width = cmd.refdef.height = 64;
    cmd.viewParms.lights = lights;
    cmd.viewParms.numLights = numLights;
    cmd.viewParms.viewport[2] = cmd.viewParms.scissor[2] = 64;
    cmd.viewParms.viewport[3] = cmd.viewParms.scissor[3] = 64;
    for (int k = 0; k < 3; k++) cmd.viewParms.orientation.axis[k][k] = 1;
    for (int k = 0; k < 4; k++) cmd.viewParms.world.modelMatrix[k * 5] = 1;
    cmd.viewParms.projectionMatrix[0] = cmd.viewParms.projectionMatrix[5] = 1;
    // With -1 here w becomes -z, which makes the projection a perspective one.
    cmd.viewParms.projectionMatrix[11] = -1;
    cmd.drawSurfs = (drawSurf_t *)surfs;
    cmd.numDrawSurfs = count;
    // Marked after the command is built and just before it is drawn, so the result holds the calls
    // of this view alone.
    Mark();
    dvtest::PrintCapture capture;
    GL_DrawView(&cmd);
    return Issued();
  }
  static int Count(const std::string &calls, const std::string &what) {
    int n = 0;
    // The search resumes one character past each match, so pass text with its opening bracket, as
    // in "glDrawElements(", to keep longer call names out of the count.
    for (size_t at = calls.find(what); at != std::string::npos; at = calls.find(what, at + 1)) n++;
    return n;
  }
  tessRoutine_t saved = nullptr;
  sceneEntity_t entities[4];
  TestSurface surfaces[4];
};

TEST_F(GLWalk, BatchesFollowShaderMergingAcrossEntities) {
  shader_t *merge = Shader("glwalk/merge"), *plain = Shader("glwalk/plain");
  ASSERT_TRUE(merge->entityMergable);
  ASSERT_FALSE(plain->entityMergable);
  struct Case {
    const char *what;
    shader_t *shader;
    int entityA, entityB;
    int draws;
  } cases[] = {
      {"mergeable shader on two entities: one batch", merge, 0, 1, 1},
      {"plain shader on two entities: two batches", plain, 0, 1, 2},
      {"plain shader on one entity: one batch", plain, 2, 2, 1},
      {"world then an entity, mergeable: one batch", merge, WORLD_ENTITY_NUM, 1, 1},
  };
  for (const Case &c : cases) {
    // The two keys differ at most in the entity, so a second draw call can come only from the
    // entity change.
    const drawSurf_t list[2] = {{Key(c.shader, c.entityA), &surfaces[0]}, {Key(c.shader, c.entityB), &surfaces[1]}};
    const std::string calls = View(list, 2);
    EXPECT_EQ(Count(calls, "glDrawElements("), c.draws) << c.what << "\n" << calls;
    // every entity change loads its model-view matrix; the view ends on the world's
    EXPECT_THAT(calls, HasSubstr("glLoadMatrixf(")) << c.what;
  }
}

TEST_F(GLWalk, TheWeaponDrawsInTheNearDepthRangeAndTheWorldAfterItDoesNot) {
  shader_t *plain = Shader("glwalk/plain");
  entities[1].e.renderFlags = RF_DEPTH_HACK;
  // The weapon stands between two world surfaces on purpose: the walk takes the records in list
  // order, so both the switch to the near range and the return from it happen inside the view.
  const drawSurf_t list[3] = {{Key(plain, WORLD_ENTITY_NUM), &surfaces[0]},
                              {Key(plain, 1), &surfaces[1]},
                              {Key(plain, WORLD_ENTITY_NUM), &surfaces[2]}};
  const std::string calls = View(list, 3);
  const size_t near = calls.find("glDepthRange(0, 0.3)");
  ASSERT_NE(near, std::string::npos) << calls;
  const size_t back = calls.find("glDepthRange(0, 1)", near);
  ASSERT_NE(back, std::string::npos) << calls;
  // the weapon's batch lies between the two, the world's after the reset
  EXPECT_EQ(Count(calls.substr(near, back - near), "glDrawElements("), 1) << calls;
  EXPECT_EQ(Count(calls.substr(back), "glDrawElements("), 1) << calls;
  EXPECT_EQ(Count(calls, "glDepthRange("), 2) << calls;
  // an entity list ending on the weapon returns to the full range at the end
  const drawSurf_t last[1] = {{Key(plain, 1), &surfaces[0]}};
  const std::string ending = View(last, 1);
  // Compares the last full-range call with the last range call of any kind, so a near range left
  // in force at the end fails.
  EXPECT_EQ(ending.rfind("glDepthRange(0, 1)"), ending.rfind("glDepthRange(")) << ending;
}

TEST_F(GLWalk, AnEntitysShaderTimeRunsBehindTheScenes) {
  shader_t *plain = Shader("glwalk/plain");
  // This flag makes the entity's time count as whole milliseconds: 10 - 500 / 1000 = 9.5. Entity 2
  // leaves it at zero and is read as seconds: 10 - 2.5 = 7.5.
  entities[1].intShaderTime = 1;
  entities[1].e.shaderTime.milliseconds = 500;
  entities[2].e.shaderTime.seconds = 2.5f;
  const drawSurf_t list[3] = {{Key(plain, WORLD_ENTITY_NUM), &surfaces[0]},
                              {Key(plain, 1), &surfaces[1]},
                              {Key(plain, 2), &surfaces[2]}};
  View(list, 3);
  EXPECT_EQ(surfaceLog, "s0 t10.000 s1 t9.500 s2 t7.500 ");
}

TEST_F(GLWalk, TheLitPassRunsBeforeTheFirstLateSurfaceOrAfterTheView) {
  shader_t *plain = Shader("glwalk/plain"), *late = Shader("glwalk/late");
  ASSERT_GE(late->sort, 7.0f);
  // The lit pass needs the light programs; the last case deletes them to show the pass being
  // skipped.
  ASSERT_EQ(ARB_BuildPrograms(), 1);
  static litSurf_t lit;
  sceneLight_t light = {};
  light.radius = 100;
  light.color[0] = 1;
  auto withLight = [&](const drawSurf_t *list, int n) {
    // The record is rebuilt for each view, and head and tail both point at it, which makes a list
    // of one surface.
    lit = {Key(plain, WORLD_ENTITY_NUM), &surfaces[3], nullptr};
    light.head = light.tail = &lit;
    surfaceLog.clear();
    View(list, n, &light, 1, 1);
    return surfaceLog;
  };
  const drawSurf_t reaches[2] = {{Key(plain, WORLD_ENTITY_NUM), &surfaces[0]}, {Key(late, WORLD_ENTITY_NUM), &surfaces[1]}};
  // The lit surface 3 comes after the ordinary surface 0 but before surface 1, whose shader has
  // sort 8.
  EXPECT_EQ(withLight(reaches, 2), "s0 t10.000 lit3 t10.000 s1 t10.000 ");
  const drawSurf_t early[1] = {{Key(plain, WORLD_ENTITY_NUM), &surfaces[0]}};
  EXPECT_EQ(withLight(early, 1), "s0 t10.000 lit3 t10.000 ");
  // The flag must be down again after the pass, or later batches would be taken for lit ones.
  EXPECT_EQ(tess.dlightPass, 0);
  // without the light programs the lists are not drawn
  ARB_DeletePrograms();
  EXPECT_EQ(withLight(reaches, 2), "s0 t10.000 s1 t10.000 ");
}

// ---------------------------------------------------------------- the iterator

class GLIterator : public GLWalk {
 protected:
  // One batch of one triangle of the shader; the GL calls of its end.
  std::string Batch(shader_t *shader, int fog = 0, double time = 0, int dlightBits = 0) {
    // No walk runs here, so the entity and the time that it would have set are supplied by hand.
    backEnd.currentEntity = &backEnd.worldEntity;
    backEnd.refdef.floatTime = time;
    RB_BeginSurface(shader, fog);
    tess.dlightBits = dlightBits;
    TestRoutine(&surfaces[0]);
    // Marking after the batch is filled leaves only the calls made by RB_EndSurface().
    Mark();
    RB_EndSurface();
    return Issued();
  }
};

TEST_F(GLIterator, DrawCallsAndUnitsPerShader) {
  shader_t *single = Shader("glwalk/plain"), *lightmapped = Shader("glwalk/lightmapped", 0);
  shader_t *twopass = Shader("glwalk/twopass");
  // The script gives this shader two stages, but the loader folds the lightmap into the first one
  // as a second bundle. The additive shader keeps both of its stages, which is why it draws twice.
  ASSERT_EQ(lightmapped->stageCount, 1);
  ASSERT_EQ(twopass->stageCount, 2);
  {
    const std::string calls = Batch(single);
    EXPECT_EQ(Count(calls, "glDrawElements("), 1) << calls;
    // Texturing on unit 0 is already on, and a single texture has no use for unit 1, so no enable
    // is expected.
    EXPECT_EQ(Count(calls, "glEnable(0xDE1)"), 0) << calls;
  }
  {
    // one collapsed stage: one draw with both units textured, the lightmap modulating
    const std::string calls = Batch(lightmapped);
    EXPECT_EQ(Count(calls, "glDrawElements("), 1) << calls;
    const size_t second = calls.find("glActiveTextureARB(0x84C1)");
    ASSERT_NE(second, std::string::npos) << calls;
    EXPECT_THAT(calls.substr(second), HasSubstr("glEnable(0xDE1)"));
    EXPECT_LT(calls.find("glEnable(0xDE1)", second), calls.find("glDrawElements("));
    // unit 1 modulates, as the cache already has it
    EXPECT_EQ(glState.texEnv[1], (int32_t)GL_MODULATE);
    // Unit 1 is switched off after the draw, so it does not texture the next batch.
    EXPECT_GT(calls.find("glDisable(0xDE1)"), calls.find("glDrawElements("));
  }
  {
    const std::string calls = Batch(twopass);
    EXPECT_EQ(Count(calls, "glDrawElements("), 2) << calls;
  }
  // "r_lightmap" 1: the lightmap alone (replace on unit 1), and the stages stop there
  Set("r_lightmap", "1");
  {
    const std::string calls = Batch(lightmapped);
    EXPECT_EQ(Count(calls, "glDrawElements("), 1) << calls;
    EXPECT_THAT(calls, HasSubstr("glTexEnvi(0x2300, 0x2200, 7681)"));  // GL_REPLACE
  }
  Set("r_lightmap", "0");
  // a depth-fragment stage draws again writing depth through the depth program
  ASSERT_EQ(ARB_BuildPrograms(), 1);
  // This edits the loaded shader itself, so the flag is taken back at the end of the test.
  twopass->stages[1]->depthFragment = 1;
  {
    const std::string calls = Batch(twopass);
    // Two stages draw once each, and the marked second stage draws once more: three in all.
    EXPECT_EQ(Count(calls, "glDrawElements("), 3) << calls;
    const size_t second = calls.find("glDrawElements(", calls.find("glDrawElements(") + 1);
    // Starting one character past the second draw keeps that draw from matching, so the next one
    // found in the tail is the depth draw.
    const std::string tail = calls.substr(second + 1);
    EXPECT_THAT(tail, HasSubstr("glDepthMask(1)"));
    EXPECT_THAT(tail, HasSubstr("glBindProgramARB("));
    EXPECT_LT(tail.find("glBindProgramARB("), tail.find("glDrawElements("));
  }
  twopass->stages[1]->depthFragment = 0;
}

TEST_F(GLIterator, AFoggedBatchGetsTheFogPassOnlyWithAFogPassKind) {
  shader_t *fogged = Shader("glwalk/fogged");
  ASSERT_EQ(fogged->fogPass, 1);
  static worldFog_t fogs[2];
  memset(fogs, 0, sizeof(fogs));
  fogs[1].colorBytes[0] = 200;
  fogs[1].colorBytes[3] = 255;
  const worldFog_t *savedFogs = tr.fogs;
  const int32_t savedCount = tr.numFogs;
  // The batch is in fog 1, so the array needs two entries. The global is pointed at it for this
  // test and restored below.
  tr.fogs = fogs;
  tr.numFogs = 2;
  std::string calls = Batch(fogged, 1);
  EXPECT_EQ(Count(calls, "glDrawElements("), 2) << calls;
  // the fog image is bound for the second draw, blended by the fog's alpha, depth equal
  const size_t last = calls.rfind("glDrawElements(");
  // Searching backwards from the last draw finds a bind issued before it, not one that follows.
  EXPECT_NE(calls.rfind(Com_TempFormat("glBindTexture(0xDE1, 0x%X)", (uint32_t)trImages.fogImage->descriptor), last),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.rfind("glDepthFunc(0x202)", last), std::string::npos) << calls;
  // The batch is still in fog 1; with the pass kind at zero, only the stage's own draw is left.
  fogged->fogPass = 0;
  calls = Batch(fogged, 1);
  EXPECT_EQ(Count(calls, "glDrawElements("), 1) << calls;
  fogged->fogPass = 1;
  tr.fogs = savedFogs;
  tr.numFogs = savedCount;
}

TEST_F(GLIterator, ProjectedLightsReachOnlyFacesTheyLightFromTheFront) {
  shader_t *plain = Shader("glwalk/plain");
  Set("r_dlightMode", "0");
  sceneLight_t light = {};
  light.radius = 100;
  light.color[0] = 1;
  backEnd.refdef.lights = &light;
  backEnd.refdef.numLights = 1;
  // The test triangle lies in the plane z = 0 and faces +z, so z is the light's signed distance
  // from it. With a radius of 100, 10 reaches the face, -10 is behind it, and 150 is too far. A
  // second draw is the light's.
  struct Case {
    const char *what;
    float z;
    const char *backs;
    int additive;
    int draws;
  } cases[] = {
      {"in front, near", 10, "0", 0, 2},
      {"in front, additive", 10, "0", 1, 2},
      {"behind the face", -10, "0", 0, 1},
      {"behind, with r_dlightBacks", -10, "1", 0, 2},
      {"above the sphere's reach", 150, "0", 0, 1},
  };
  for (const Case &c : cases) {
    Set("r_dlightBacks", c.backs);
    // The light's position relative to the entity is written directly, since Batch() does not go
    // through a walk.
    light.transformed[2] = c.z;
    light.additive = c.additive;
    // Bit 0 of the last argument selects light 0, the one light in the list.
    const std::string calls = Batch(plain, 0, 0, 1);
    EXPECT_EQ(Count(calls, "glDrawElements("), c.draws) << c.what << "\n" << calls;
    if (c.draws == 2) {
      // The first draw is the surface's own, so whatever is matched after it belongs to the light.
      const std::string lit = calls.substr(calls.find("glDrawElements(") + 1);
      EXPECT_THAT(lit, HasSubstr(Com_TempFormat("glBindTexture(0xDE1, 0x%X)",
                                                (uint32_t)trImages.dlightImage->descriptor)))
          << c.what;
      EXPECT_THAT(lit, HasSubstr("glColorPointer(4, 0x1406, 0, ptr)")) << c.what;
      EXPECT_THAT(lit, HasSubstr(c.additive ? "glBlendFunc(0x1, 0x1)" : "glBlendFunc(0x306, 0x1)")) << c.what;
    }
  }
  // no projected light without the bit, or on a sky or no-light shader
  EXPECT_EQ(Count(Batch(plain), "glDrawElements("), 1);
  // The light is brought back within reach, so the shader's flag is what stops the second draw.
  light.transformed[2] = 10;
  plain->surfaceFlags |= 0x20000;
  EXPECT_EQ(Count(Batch(plain, 0, 0, 1), "glDrawElements("), 1);
  plain->surfaceFlags &= ~0x20000;
  // The light is a local variable, so the global must not keep pointing at it after the test.
  backEnd.refdef.lights = nullptr;
  backEnd.refdef.numLights = 0;
  Set("r_dlightMode", "1");
  Set("r_dlightBacks", "0");
}

TEST_F(GLIterator, TooManyIndexesFailWithTheBatchLimitText) {
  RB_BeginSurface(Shader("glwalk/plain"), 0);
  // Only the count is raised, one past the limit, with no index data behind it; the check has to
  // fail before anything is drawn.
  tess.numIndexes = SHADER_MAX_INDEXES + 1;
  tess.numVertexes = 3;
  EXPECT_EQ(CatchDrop([] { RB_EndSurface(); }), "RB_EndSurface() - SHADER_MAX_INDEXES hit");
  // The drop leaves the counts as they were set, so they are zeroed to keep later code from
  // finding an overfull batch.
  tess.numIndexes = tess.numVertexes = 0;
}

TEST_F(GLIterator, TheAnimationFrameWrapsAndFarTimesStayValid) {
  // Time multiplied by speed gives a frame number, wrapped by the count: 0.6 x 2 = 1.2 shows frame
  // 1, and 2.1 x 2 = 4.2 wraps from 4 to 0. A negative time gives 0, and so does 1e300 x 1e300,
  // which overflows to infinity. 1e13 over 7 images leaves 3.
  struct Case {
    double time, speed;
    int count, frame;
  } cases[] = {
      {0.6, 2, 4, 1}, {2.1, 2, 4, 0}, {-3.0, 2, 4, 0}, {1e12, 10, 7, (int)std::fmod(1e13, 7.0)},
      {1e300, 1e300, 3, 0}, {5, 1, 1, 0},
  };
  // through the stage's binding: 1e13 frames of three images show the second
  shader_t *anim = Shader("glwalk/anim");
  ASSERT_EQ(anim->stages[0]->bundle[0].numImageAnimations, 3);
  const std::string calls = Batch(anim, 0, 1e12);
  EXPECT_THAT(calls, HasSubstr(Com_TempFormat("glBindTexture(0xDE1, 0x%X)",
                                              (uint32_t)anim->stages[0]->bundle[0].images[1]->descriptor)));
  for (const Case &c : cases) {
    const int frame = R_AnimationFrame(c.time, c.speed, c.count);
    EXPECT_EQ(frame, c.frame) << c.time << " x " << c.speed;
    EXPECT_GE(frame, 0);
    EXPECT_LT(frame, c.count);
  }
}

TEST_F(GLIterator, OverlaysDrawThroughGLAtTheBatchsEnd) {
  Set("r_showtris", "1");
  std::string calls = Batch(Shader("glwalk/plain"));
  const size_t wire = calls.find("glPolygonMode(0x408, 0x1B01)");
  ASSERT_NE(wire, std::string::npos) << calls;
  // A depth range of zero width at the near end puts the lines in front of the surface they
  // outline.
  EXPECT_THAT(calls.substr(wire), HasSubstr("glDepthRange(0, 0)"));
  EXPECT_EQ(Count(calls, "glDrawElements("), 2) << calls;
  Set("r_showtris", "0");
  Set("r_shownormals", "1");
  calls = Batch(Shader("glwalk/plain"));
  // Three normals drawn as separate lines need two points each, hence six vertices.
  EXPECT_THAT(calls, HasSubstr("glDrawArrays(0x1, 0, 6)"));
  Set("r_shownormals", "0");
}

TEST_F(GLWalk, AHyperspaceViewDrawsItsGreyQuadIn2DThenTheViewAgain) {
  // The record list is null and empty, so the one quad comes from the view flag and not from a
  // surface.
  const std::string calls = View(nullptr, 0, nullptr, 0, 0, RDF_HYPERSPACE);
  EXPECT_TRUE(backEnd.isHyperspace);
  // one quad of two triangles under the orthographic projection, then the view's own
  const size_t quad = calls.find("glDrawElements(0x4, 6, ");
  ASSERT_NE(quad, std::string::npos) << calls;
  EXPECT_LT(calls.find("glLoadIdentity()"), quad);
  EXPECT_NE(calls.find("glMatrixMode(0x1701)\nglLoadMatrixf(ptr)", quad), std::string::npos) << calls;
  EXPECT_FALSE(backEnd.projection2D);
  // A following view without the flag must clear the state, which would otherwise carry over.
  View(nullptr, 0);
  EXPECT_FALSE(backEnd.isHyperspace);
}

TEST_F(GLWalk, ABeamIsAStripOfFourteenAndACollapsedBeamDrawsNothing) {
  shader_t *plain = Shader("glwalk/plain");
  entities[1].e.reType = RT_BEAM;
  // The entity's origin was cleared in SetUp, so this gives the beam a length of 64 along x.
  entities[1].e.prevOrigin[0] = 64;
  // A bare type is enough as a surface here, because the shape comes from the entity named in the
  // key.
  static int32_t entitySurface = SF_ENTITY;
  const drawSurf_t list[1] = {{Key(plain, 1), &entitySurface}};
  std::string calls = View(list, 1);
  EXPECT_THAT(calls, HasSubstr("glDrawArrays(0x5, 0, 14)"));
  EXPECT_THAT(calls, HasSubstr("glColor4f(1, 0, 0, 1)"));
  // Both ends now meet at the origin, so the beam has no direction to build its sides around and
  // is skipped.
  entities[1].e.prevOrigin[0] = 0;
  calls = View(list, 1);
  EXPECT_THAT(calls, Not(HasSubstr("glDrawArrays(")));
}

}  // namespace
}  // namespace gltest
