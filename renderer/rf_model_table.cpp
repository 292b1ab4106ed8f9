// The renderer's one table of models: handle 0 is the bad model, brush models of the
// world and loaded model files follow in registration order.
#include <cstring>

#include "renderer/rf_bsp.h"

modelTable_t trModels;

void R_InitModelSystem(void) {
  trModels.numModels = 0;
  model_t *bad = R_AllocModel();
  bad->type = MOD_BAD;
}

model_t *R_AllocModel(void) {
  if (trModels.numModels == MAX_MOD_KNOWN) {
    return nullptr;
  }
  model_t *model = (model_t *)ri.Hunk_Alloc(128, 1);
  model->index = trModels.numModels;
  trModels.models[trModels.numModels++] = model;
  return model;
}

model_t *R_ModelForHandle(rhandle_t handle) {
  if (handle < 1 || handle >= trModels.numModels) {
    return trModels.models[0];
  }
  return trModels.models[handle];
}
