// World entity links: a fixed sector tree over the map for box queries, the clusters
// and areas each entity touches, traces through the world and the linked entities,
// and the contents at a point.
#include "server/sv_local.h"

// Sorts linked entities into a tree of sectors halved along x or y, all held in one static struct.
// SV_ResetSectors has to build the tree before anything links. SV_LinkEntity works out an entity's
// absolute box, clusters and areas and puts it in the deepest sector holding that box whole;
// SV_UnlinkEntity takes it out. SV_EntitiesInBox walks the tree for candidates, which
// SV_TraceWorld and SV_ContentsAtPoint then test exactly. Queries read the box stored at link
// time, so a moved or resized entity must be linked again.
typedef struct {
  worldSector_t sectors[AREA_NODES];
  int numSectors;
} worldState_t;

static worldState_t world;

// Takes nodes from the array in preorder, so the root is sector 0. A full tree needs
// 2^(AREA_DEPTH+1) - 1 entries, and AREA_NODES must cover that, as nothing here checks it.
static worldSector_t *SV_CreateSector(int depth, const vec3_t mins, const vec3_t maxs) {
  worldSector_t *node = &world.sectors[world.numSectors++];
  if (depth == AREA_DEPTH) {
    node->axis = -1;
    node->children[0] = node->children[1] = nullptr;
    return node;
  }
  vec3_t size;
  VectorSubtract(maxs, mins, size);
  // Splits the longer horizontal side, y on a tie; height is never split. A sector from -2048 to
  // 2048 in x and 0 to 2048 in y splits at x = 0.
  node->axis = size[0] > size[1] ? 0 : 1;
  node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);
  vec3_t mins1, maxs1, mins2, maxs2;
  VectorCopy(mins, mins1);
  VectorCopy(mins, mins2);
  VectorCopy(maxs, maxs1);
  VectorCopy(maxs, maxs2);
  // Child 0 gets the half above the plane and child 1 the half below; linking and querying both
  // rely on this order.
  mins1[node->axis] = maxs2[node->axis] = node->dist;
  node->children[0] = SV_CreateSector(depth + 1, mins1, maxs1);
  node->children[1] = SV_CreateSector(depth + 1, mins2, maxs2);
  return node;
}

void SV_ResetSectors(void) {
  // Empties the sector lists but leaves each entity's own worldSector pointer alone, so one still
  // set would later be searched for in a list that no longer has it.
  memset(&world, 0, sizeof(world));
  vec3_t mins, maxs;
  CM_GetModelBounds(CM_InlineModel(0), mins, maxs);
  SV_CreateSector(0, mins, maxs);
}

void SV_SectorList_f(void) {
  for (int i = 0; i < AREA_NODES; i++) {
    int c = 0;
    for (const serverEntity_t *ent = world.sectors[i].entities; ent;
         ent = ent->nextEntityInWorldSector) {
      c++;
    }
    Com_Printf("sector %i: %i entities\n", i, c);
  }
}

void SV_UnlinkEntity(gameEntity_t *gEnt) {
  serverEntity_t *ent = SV_SvEntityForGentity(gEnt);
  gEnt->r.linked = qfalse;
  worldSector_t *ws = ent->worldSector;
  // An entity in no sector is a normal case, so unlinking twice does no harm.
  if (!ws) {
    return;
  }
  ent->worldSector = nullptr;
  if (ws->entities == ent) {
    ws->entities = ent->nextEntityInWorldSector;
    return;
  }
  // The list is singly linked, so the predecessor must be found by walking from the head.
  for (serverEntity_t *scan = ws->entities; scan; scan = scan->nextEntityInWorldSector) {
    if (scan->nextEntityInWorldSector == ent) {
      scan->nextEntityInWorldSector = ent->nextEntityInWorldSector;
      return;
    }
  }
  Com_Printf("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

// Held in float first: module bounds may be huge or not numbers at all.
static int SV_ClampToByte(float v) {
  // Written as a negated test because comparisons with NaN are false; NaN thus ends up as 1 and
  // never reaches the int conversion.
  if (!(v >= 1.0f)) {
    return 1;
  }
  if (v > 255.0f) {
    return 255;
  }
  return (int)v;
}

#define MAX_TOTAL_ENT_LEAFS 128

void SV_LinkEntity(gameEntity_t *gEnt) {
  serverEntity_t *ent = SV_SvEntityForGentity(gEnt);
  // The world queries reach entities by number through the located array; an entity
  // outside it could never be found again and would be read outside module memory.
  if (!level.gentities || gEnt->s.number >= level.numEntities) {
    Com_Error(ERR_DROP, "SV_LinkEntity: entity %i outside the located entities",
              gEnt->s.number);
  }
  // Must come out of its old list first, or overwriting its next pointer below would corrupt that
  // list.
  if (ent->worldSector) {
    SV_UnlinkEntity(gEnt);
  }

  if (gEnt->r.isBrushModel) {
    gEnt->s.solid = 0xffffff;
  } else if (gEnt->r.contents & (CONTENTS_SOLID | CONTENTS_BODY)) {
    // Packs the box into 24 bits, with one x extent standing for all horizontal sides. maxs[0] 15,
    // mins[2] -24 and maxs[2] 32 give x 15, zd 24, zu 64, so solid is 0x40180f. The added 32 lets
    // a top below the origin be stored as a positive byte.
    const int x = SV_ClampToByte(gEnt->r.maxs[0]);
    const int zd = SV_ClampToByte(-gEnt->r.mins[2]);
    const int zu = SV_ClampToByte(gEnt->r.maxs[2] + 32);
    gEnt->s.solid = (zu << 16) | (zd << 8) | x;
  } else {
    gEnt->s.solid = 0;
  }

  const float *origin = gEnt->r.origin;
  const float *angles = gEnt->r.angles;
  // A turned brush model gets a cube that holds it at any angle: bounds of ±64, ±8, ±8 have a
  // radius of about 65, so each axis reaches 65 from the origin. Other entities ignore their
  // angles, as the traces do.
  if (gEnt->r.isBrushModel && (angles[0] || angles[1] || angles[2])) {
    const float max = RadiusFromBounds(gEnt->r.mins, gEnt->r.maxs);
    for (int i = 0; i < 3; i++) {
      gEnt->r.absMins[i] = origin[i] - max;
      gEnt->r.absMaxs[i] = origin[i] + max;
    }
  } else {
    VectorAdd(origin, gEnt->r.mins, gEnt->r.absMins);
    VectorAdd(origin, gEnt->r.maxs, gEnt->r.absMaxs);
  }
  for (int i = 0; i < 3; i++) {
    gEnt->r.absMins[i] -= 1;
    gEnt->r.absMaxs[i] += 1;
  }

  ent->numClusters = 0;
  ent->lastCluster = 0;
  ent->areanum = -1;
  ent->areanum2 = -1;

  int leafs[MAX_TOTAL_ENT_LEAFS];
  int lastLeaf = 0;
  const int num_leafs =
      CM_LeavesInBox(gEnt->r.absMins, gEnt->r.absMaxs, leafs, MAX_TOTAL_ENT_LEAFS, &lastLeaf);
  // A box that reaches no leaf leaves the entity in no sector, so box queries won't find it, and
  // linkCount stays as it was.
  if (!num_leafs) {
    return;
  }

  for (int i = 0; i < num_leafs; i++) {
    const int area = CM_LeafArea(leafs[i]);
    if (area == -1) {
      continue;
    }
    // Leaves in areas 4, 4 and 7 give areanum 4 and areanum2 7. A further area replaces areanum2,
    // with a debug message only while the level loads.
    if (ent->areanum != -1 && ent->areanum != area) {
      if (ent->areanum2 != -1 && ent->areanum2 != area && level.state == LEVEL_LOADING) {
        Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number,
                    (double)gEnt->r.absMins[0], (double)gEnt->r.absMins[1],
                    (double)gEnt->r.absMins[2]);
      }
      ent->areanum2 = area;
    } else {
      ent->areanum = area;
    }
  }

  for (int i = 0; i < num_leafs; i++) {
    const int cluster = CM_LeafCluster(leafs[i]);
    if (cluster == -1) {
      continue;
    }
    ent->clusternums[ent->numClusters++] = cluster;
    // Stops before the array overflows. lastCluster then holds the cluster of the last leaf in the
    // box; it stays 0 when the list did not fill.
    if (ent->numClusters == MAX_ENT_CLUSTERS) {
      ent->lastCluster = CM_LeafCluster(lastLeaf);
      break;
    }
  }

  gEnt->r.linkCount++;

  worldSector_t *node = &world.sectors[0];
  // Descends only while the box lies strictly on one side. With dist 0, a box from 10 to 20 goes
  // to child 0, while one from -5 to 5 stays here.
  while (node->axis != -1) {
    if (gEnt->r.absMins[node->axis] > node->dist) {
      node = node->children[0];
    } else if (gEnt->r.absMaxs[node->axis] < node->dist) {
      node = node->children[1];
    } else {
      break;
    }
  }
  ent->worldSector = node;
  ent->nextEntityInWorldSector = node->entities;
  node->entities = ent;
  gEnt->r.linked = qtrue;
}

// ---------------------------------------------------------------- box queries

typedef struct {
  const float *mins;
  const float *maxs;
  int *list;
  int count;
  int maxcount;
} areaParms_t;

static void SV_AreaEntities_r(const worldSector_t *node, areaParms_t *ap) {
  for (const serverEntity_t *check = node->entities; check;
       check = check->nextEntityInWorldSector) {
    // An entity's index in svEntities is its entity number.
    const int number = (int)(check - level.svEntities);
    // Links left from before the module located a smaller array are not read.
    if (number >= level.numEntities || !level.gentities) {
      continue;
    }
    const gameEntity_t *gcheck = SV_SvEntityToGentity(check);
    if (gcheck->r.absMins[0] > ap->maxs[0] || gcheck->r.absMins[1] > ap->maxs[1] ||
        gcheck->r.absMins[2] > ap->maxs[2] || gcheck->r.absMaxs[0] < ap->mins[0] ||
        gcheck->r.absMaxs[1] < ap->mins[1] || gcheck->r.absMaxs[2] < ap->mins[2]) {
      continue;
    }
    // The list never overflows: on a full one the remaining matches are dropped, in tree order
    // rather than by distance.
    if (ap->count == ap->maxcount) {
      Com_Printf("SV_AreaEntities: MAXCOUNT\n");
      return;
    }
    ap->list[ap->count++] = number;
  }
  if (node->axis == -1) {
    return;
  }
  // Strict tests are enough, because entities below child 0 lie wholly above the plane and those
  // below child 1 wholly under it. A query box spanning the plane visits both.
  if (ap->maxs[node->axis] > node->dist) {
    SV_AreaEntities_r(node->children[0], ap);
  }
  if (ap->mins[node->axis] < node->dist) {
    SV_AreaEntities_r(node->children[1], ap);
  }
}

int SV_EntitiesInBox(const vec3_t mins, const vec3_t maxs, int *list, int maxcount) {
  // Before the tree is built, sector 0 is zeroed: its axis is 0, not the leaf mark -1, and its
  // children are null, so walking it would follow a null pointer.
  if (!mins || !maxs || !list || maxcount <= 0 || !world.numSectors) {
    return 0;
  }
  areaParms_t ap = {mins, maxs, list, 0, maxcount};
  SV_AreaEntities_r(&world.sectors[0], &ap);
  return ap.count;
}

// ---------------------------------------------------------------- traces

clipModelHandle_t SV_EntityClipModel(const gameEntity_t *ent) {
  if (ent->r.isBrushModel) {
    return CM_InlineModel(ent->s.modelindex);
  }
  return CM_BoxModelForBounds(ent->r.mins, ent->r.maxs,
                              (ent->r.serverFlags & SVF_CAPSULEBOX) != 0);
}

// State of one move: boxmins and boxmaxs enclose the whole sweep, and trace holds the nearest hit
// so far, starting with the world's. The pointers borrow the caller's vectors and are valid only
// during the call.
typedef struct {
  vec3_t boxmins, boxmaxs;
  const float *mins;
  const float *maxs;
  const float *start;
  vec3_t end;
  traceResult_t trace;
  int passEntityNum;
  int contentmask;
  bool capsule;
} moveclip_t;

static const float vec3_zero[3] = {0, 0, 0};

static void SV_TraceEntities(moveclip_t *clip) {
  int touchlist[MAX_GENTITIES];
  const int num = SV_EntitiesInBox(clip->boxmins, clip->boxmaxs, touchlist, MAX_GENTITIES);
  int passOwnerNum = -1;
  if (clip->passEntityNum != ENTITYNUM_NONE) {
    if ((unsigned)clip->passEntityNum < (unsigned)level.numEntities) {
      passOwnerNum = SV_GentityForNumber(clip->passEntityNum)->r.ownerNum;
      if (passOwnerNum == ENTITYNUM_NONE) {
        passOwnerNum = -1;
      }
    }
  }
  for (int i = 0; i < num; i++) {
    if (clip->trace.allSolid) {
      return;
    }
    const gameEntity_t *touch = SV_GentityForNumber(touchlist[i]);
    if (clip->passEntityNum != ENTITYNUM_NONE) {
      if (touchlist[i] == clip->passEntityNum) {
        continue;
      }
      if (touch->r.ownerNum == clip->passEntityNum) {
        continue;
      }
      // Entities sharing an owner pass through each other. If entity 70 is passed and owned by 3,
      // then 70, anything owned by 70 and anything else owned by 3 are skipped, but 3 itself is
      // still tested.
      if (passOwnerNum != -1 && touch->r.ownerNum == passOwnerNum) {
        continue;
      }
    }
    if (!(clip->contentmask & touch->r.contents)) {
      continue;
    }
    const clipModelHandle_t h = SV_EntityClipModel(touch);
    const float *angles = touch->r.isBrushModel ? touch->r.angles : vec3_zero;
    traceResult_t trace;
    CM_TraceBoxTransformed(&trace, clip->start, clip->end, clip->mins, clip->maxs, h,
                           clip->contentmask, touch->r.origin, angles, clip->capsule);
    if (trace.allSolid) {
      clip->trace.allSolid = qtrue;
      trace.entityNum = touchlist[i];
    } else if (trace.startSolid) {
      clip->trace.startSolid = qtrue;
      trace.entityNum = touchlist[i];
    }
    // Only a strictly nearer hit replaces the result, so a tie keeps the earlier one. The whole
    // struct is overwritten, hence startSolid is saved and merged back.
    if (trace.fraction < clip->trace.fraction) {
      const qboolean oldStart = clip->trace.startSolid;
      trace.entityNum = touchlist[i];
      clip->trace = trace;
      clip->trace.startSolid |= oldStart;
    }
  }
}

void SV_TraceWorld(traceResult_t *results, const vec3_t start, const vec3_t mins,
                   const vec3_t maxs, const vec3_t end, int passEntityNum, int contentmask,
                   bool capsule) {
  if (!mins) {
    mins = vec3_zero;
  }
  if (!maxs) {
    maxs = vec3_zero;
  }
  moveclip_t clip;
  memset(&clip, 0, sizeof(clip));
  CM_TraceBox(&clip.trace, start, end, mins, maxs, 0, contentmask, capsule);
  clip.trace.entityNum = clip.trace.fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
  // Blocked at the very start by the world, so no entity could be nearer.
  if (clip.trace.fraction == 0.0f) {
    *results = clip.trace;
    return;
  }
  clip.contentmask = contentmask;
  clip.start = start;
  // Entities are traced along the full move, not just up to the world hit, so that all fractions
  // are on the same scale and can be compared.
  VectorCopy(end, clip.end);
  clip.mins = mins;
  clip.maxs = maxs;
  clip.passEntityNum = passEntityNum;
  clip.capsule = capsule;
  // Covers the moving box from start to end plus one unit. Going from x 0 to 100 with mins -15 and
  // maxs 15 gives -16 to 116, and so does the way back.
  for (int i = 0; i < 3; i++) {
    if (end[i] > start[i]) {
      clip.boxmins[i] = clip.start[i] + clip.mins[i] - 1;
      clip.boxmaxs[i] = clip.end[i] + clip.maxs[i] + 1;
    } else {
      clip.boxmins[i] = clip.end[i] + clip.mins[i] - 1;
      clip.boxmaxs[i] = clip.start[i] + clip.maxs[i] + 1;
    }
  }
  SV_TraceEntities(&clip);
  *results = clip.trace;
}

void SV_TraceAgainstEntity(traceResult_t *results, const vec3_t start, const vec3_t mins,
                           const vec3_t maxs, const vec3_t end, int entityNum, int contentmask,
                           bool capsule) {
  memset(results, 0, sizeof(*results));
  // The unsigned comparison also refuses negative numbers. A refused entity, or one whose contents
  // don't match the mask, reports fraction 1, meaning no hit.
  if ((unsigned)entityNum >= (unsigned)level.numEntities || !level.gentities) {
    results->fraction = 1.0f;
    return;
  }
  const gameEntity_t *touch = SV_GentityForNumber(entityNum);
  if (!(contentmask & touch->r.contents)) {
    results->fraction = 1.0f;
    return;
  }
  if (!mins) {
    mins = vec3_zero;
  }
  if (!maxs) {
    maxs = vec3_zero;
  }
  const clipModelHandle_t h = SV_EntityClipModel(touch);
  const float *angles = touch->r.isBrushModel ? touch->r.angles : vec3_zero;
  CM_TraceBoxTransformed(results, start, end, mins, maxs, h, contentmask, touch->r.origin, angles,
                         capsule);
  if (results->fraction < 1.0f) {
    results->entityNum = entityNum;
  }
}

int SV_ContentsAtPoint(const vec3_t p, int passEntityNum) {
  int contents = CM_ContentsAtPoint(p, 0);
  int touch[MAX_GENTITIES];
  // The point serves as a box of no size. Stored boxes are wider than the entities, so each
  // candidate's clip model decides whether the point is really inside. Only passEntityNum itself
  // is skipped; owners play no part here.
  const int num = SV_EntitiesInBox(p, p, touch, MAX_GENTITIES);
  for (int i = 0; i < num; i++) {
    if (touch[i] == passEntityNum) {
      continue;
    }
    const gameEntity_t *hit = SV_GentityForNumber(touch[i]);
    const clipModelHandle_t h = SV_EntityClipModel(hit);
    const float *angles = hit->r.isBrushModel ? hit->r.angles : vec3_zero;
    contents |= CM_TransformedContentsAtPoint(p, h, hit->r.origin, angles);
  }
  return contents;
}
