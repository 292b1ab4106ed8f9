// Operations whose systems come later. Until then they give the safe answers.
#include "renderer/rf_local.h"
#include "renderer/rf_view.h"

// The bone models' entity passes (level of detail, culling, lighting, draw surfaces)
// are not built: such an entity adds nothing to its view.
void R_AddMDRSurfaces(sceneEntity_t *) {}
void R_AddIQMSurfaces(sceneEntity_t *) {}
