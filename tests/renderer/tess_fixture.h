// The tessellator tests' set-up: a started renderer on the recording back end and a
// shader with stages built by hand, as finishing would leave them.
#pragma once

#include <cstring>

#include "renderer/rf_tess.h"
#include "tests/renderer/rf_fixture.h"

namespace rftest {

class TessTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    Start();
    Com_ResetErrorState();  // these tests raise drops in quick succession
    recbackend::Rec().calls.clear();
    memset(&shader_, 0, sizeof(shader_));
    memset(stages_, 0, sizeof(stages_));
    memset(mods_, 0, sizeof(mods_));
    strcpy(shader_.name, "x");
    shader_.dlightStage = -1;
    for (int i = 0; i < 2; i++) {
      stages_[i].bundle[0].texMods = mods_[i];
    }
    backEnd.currentEntity = &backEnd.worldEntity;
    backEnd.refdef.floatTime = 0.0;
    backEnd.refdef.time = 0;
    backEnd.viewParms.isMirror = 0;
  }

  // Stage i becomes a stage of the shader with one bundle of the white image.
  shaderStage_t &Stage(int i, uint32_t inputs = VI_POSITIONS | VI_COLORS0 | VI_TEXCOORDS0) {
    shaderStage_t &s = stages_[i];
    s.active = 1;
    s.numTexBundles = 1;
    s.bundle[0].images[0] = trImages.whiteImage;
    s.vertexInputs = inputs;
    s.pipeline = 10 + i;
    s.mirrorPipeline = 20 + i;
    s.fogPipeline = 30 + i;
    s.mirrorFogPipeline = 40 + i;
    shader_.stages[i] = &s;
    shader_.stageCount = i + 1;
    shader_.stageIterator = RB_IterateStages;
    return s;
  }

  // Begins a batch of the shader at a shader time and fills n vertexes at (i, 0, 0)
  // with up normals and surface coordinates (i, 0.5).
  void Batch(double time, int n) {
    backEnd.refdef.floatTime = time;
    RB_BeginSurface(&shader_, 0);
    for (int i = 0; i < n; i++) {
      tess.xyz[i][0] = (float)i;
      tess.xyz[i][1] = tess.xyz[i][2] = 0.0f;
      tess.xyz[i][3] = 1.0f;
      tess.normal[i][0] = tess.normal[i][1] = 0.0f;
      tess.normal[i][2] = 1.0f;
      tess.st[i][0] = (float)i;
      tess.st[i][1] = 0.5f;
      tess.color[i][0] = 10;
      tess.color[i][1] = 20;
      tess.color[i][2] = 30;
      tess.color[i][3] = 40;
    }
    tess.numVertexes = n;
    tess.numIndexes = 0;
    for (int q = 0; q + 3 < n; q += 4) {
      const int order[6] = {0, 1, 3, 3, 1, 2};
      for (int k = 0; k < 6; k++) tess.indexes[tess.numIndexes++] = (uint32_t)(q + order[k]);
    }
  }

  shader_t shader_;
  shaderStage_t stages_[MAX_SHADER_STAGES];
  tcMod_t mods_[2][TR_MAX_TEXMODS];
};

}  // namespace rftest
