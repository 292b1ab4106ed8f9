// Views: the viewer's frame, the projection and frustum, culling, portal and mirror
// views; draw surfaces with their sort keys and the sorts; entity and point lighting;
// the back end's drawing of one view.
#pragma once

#include "renderer/rf_local.h"

// Kinds of view (viewParms_t.portalKind).
enum { VIEW_MAIN = 0, VIEW_PORTAL = 1, VIEW_MIRROR = 2 };
// Results of the culling tests.
enum { CULL_IN = 0, CULL_CLIP = 1, CULL_OUT = 2 };

// The shared surface of sprites, beams, rails, lightning and model placeholders: the
// tessellation reads the entity from the back end's current one.
extern int32_t entitySurface;

// A world's light grid as the lighting reads it: 8 bytes a point, x fastest.
typedef struct {
  vec3_t origin;
  vec3_t invSize;
  int32_t bounds[3];
  const byte *data;
} lightGrid_t;

// Front-end state of the view being built.
typedef struct {
  coordFrame_t ori;            // the frame of the entity whose surfaces are added
  sceneEntity_t *currentEntity;
  int32_t currentEntityNum;
  int32_t shiftedEntityNum;    // currentEntityNum << 6, as the keys hold it
  int32_t viewCount;           // advances once per view
  int32_t lightPassCount;      // advances once per light pass of the world traversal
  sceneLight_t *currentLight;  // the light lit surfaces are linked to
  const lightGrid_t *lightGrid;  // a grid given in place of the world's; null for none
  int32_t frameLit;            // the frame whose entities' lighting is current
} viewFront_t;

extern viewFront_t trv;

// ---------------------------------------------------------------- views
void R_SetupViewerOrientation(void);
void R_SetupProjectionMatrix(viewParms_t *dest, float zProj, qboolean computeFrustum);
void R_CollectViewSurfaces(void);
void R_SetupEntityOrientation(const sceneEntity_t *ent, const viewParms_t *parms,
                              coordFrame_t *ori);
void R_OrientationForEntity(const sceneEntity_t *ent, const viewParms_t *parms,
                            coordFrame_t *ori);
qboolean R_RenderPortalView(const drawSurf_t *drawSurf, int32_t entityNum);

int32_t R_CullLocalBounds(const vec3_t mins, const vec3_t maxs);
int32_t R_CullWorldSphere(const vec3_t point, float radius);
int32_t R_CullLocalSphere(const vec3_t point, float radius);
int32_t R_CullSceneLight(const sceneLight_t *light);

void R_WorldPointFromLocal(const vec3_t local, vec3_t world);
void R_LocalDirToWorld(const vec3_t local, vec3_t world);
void R_ModelPointToClip(const vec3_t point, const float *modelView, const float *projection,
                        vec4_t eye, vec4_t clip);
void R_ClipToWindowCoords(const vec4_t clip, const viewParms_t *parms, vec4_t ndc,
                          vec4_t window);
void R_MultiplyMatrix4(const float *a, const float *b, float *out);
void R_TransferVectorBetweenAxes(const vec3_t in, const vec3_t from[3], const vec3_t to[3],
                                 vec3_t out);
void R_PlaneFromSurface(const void *surface, plane_t *plane);

// ---------------------------------------------------------------- draw surfaces
void R_QueueDrawSurface(void *surface, const shader_t *shader, int32_t fogIndex, int32_t flag);
void R_DecodeSortKey(uint32_t sort, shader_t **shader, int32_t *entityNum, int32_t *fogNum);
void R_DecodeSortKeyEx(uint32_t sort, shader_t **shader, int32_t *entityNum, int32_t *fogNum,
                       int32_t *flag);
void R_LinkLitSurface(void *surface, const shader_t *shader, int32_t fogIndex);
void R_AddEntitySurfaces(void);
void R_RadixSortPass(int32_t byteIndex, int32_t count, const drawSurf_t *source,
                     drawSurf_t *dest);
// Sorts count records ascending by key, stably, with a scratch array of the ring's size.
void R_RadixSort(drawSurf_t *surfs, int32_t count);
// Sorts a light's lit-surface list ascending by key and ends it with null.
void R_SortLitSurfaces(sceneLight_t *light);

// The model kinds of the model table.
enum { MODEL_KIND_BAD = 0, MODEL_KIND_BRUSH = 1, MODEL_KIND_MD3 = 2, MODEL_KIND_MDR = 3,
       MODEL_KIND_IQM = 4 };
int32_t R_ModelKindForHandle(rhandle_t handle);
// What each model kind adds for an entity (the model and world parts).
void R_AddBrushEntitySurfaces(sceneEntity_t *ent);
// Whether a light (a line for linear ones) misses a box in the light's own space.
bool R_DlightMissesBounds(const sceneLight_t *dl, const vec3_t mins, const vec3_t maxs);
void R_AddMD3Surfaces(sceneEntity_t *ent);
void R_AddMDRSurfaces(sceneEntity_t *ent);
void R_AddIQMSurfaces(sceneEntity_t *ent);
// The world's visible surfaces of the current view.
void R_AddWorldSurfacesForView(void);
// Forgets the leaf marks: a world loaded next may sit where the last one did (R_Init).
void R_ResetWorldMarks(void);

// ---------------------------------------------------------------- lighting
// The grid entities are lit from: the one given in trv.lightGrid, else the world's.
const lightGrid_t *R_CurrentLightGrid(void);
void R_SampleLightGrid(sceneEntity_t *ent);
void R_ComputeEntityLighting(const renderDef_t *refdef, sceneEntity_t *ent);
void R_DlightsToLocalSpace(int32_t count, sceneLight_t *lights, const coordFrame_t *ori);
// The light mask of the lights touching a box in the current orientation; sets the
// entity's light flag.
uint32_t R_MarkBrushModelLights(sceneEntity_t *ent, const vec3_t bounds[2]);

// ---------------------------------------------------------------- back end
void RB_DrawView(const drawViewCommand_t *cmd);
void RB_DrawLitSurfaceLists(void);
