// Queries that sweep nothing: point and box to leaves, point contents, visibility
// rows and the area-portal graph.
#include "common/collision/cm_local.h"

// Walks the BSP tree of the shared clip map cm to turn a point or a box into leaf numbers, and a
// point into brush contents. A descent starts at a node number and follows children until the
// number goes negative, which marks a leaf. The rest answers visibility and area questions: a
// portal change updates a matrix of counts and relabels the areas right away, so the area queries
// need only compare labels.
cmStats_t cm_stats;

// A final num of -1 returns leaf 0, and -6 returns leaf 5. A point exactly on a plane goes to the
// front child, since only d < 0 picks the back.
int CM_PointLeafFromNode(const vec3_t p, int num) {
  cm_stats.pointLeafLookups++;
  while (num >= 0) {
    const cmNode_t *node = &cm.nodes[num];
    const plane_t *plane = node->plane;
    float d;
    // For types 0 to 2 the type doubles as the index of the axis the plane crosses, so one
    // coordinate replaces the dot product.
    if (plane->type < 3) {
      d = p[plane->type] - plane->dist;
    } else {
      d = DotProduct(plane->normal, p) - plane->dist;
    }
    num = d < 0 ? node->children[1] : node->children[0];
  }
  return -1 - num;
}

int CM_LeafForPoint(const vec3_t p) {
  // Without nodes there is no node 0 to start the descent from.
  if (!cm.numNodes) return 0;
  return CM_PointLeafFromNode(p, 0);
}

// State of one box query, passed down the recursion. The count stays within maxCount, and lastLeaf
// stays 0 if no leaf with a cluster is met.
typedef struct {
  vec3_t bounds[2];
  int count;
  int maxCount;
  int *list;
  int lastLeaf;
  bool overflowed;
} boxLeafQuery_t;

static void CM_StoreBoxLeaf(boxLeafQuery_t *q, int leafNum) {
  // Set before the capacity check, so lastLeaf can name a leaf that did not fit in the list.
  if (cm.leafs[leafNum].cluster != -1) q->lastLeaf = leafNum;
  if (q->count >= q->maxCount) {
    q->overflowed = true;
    return;
  }
  q->list[q->count++] = leafNum;
}

static void CM_BoxLeafnums_r(boxLeafQuery_t *q, int nodenum) {
  while (nodenum >= 0) {
    const cmNode_t *node = &cm.nodes[nodenum];
    const int s = BoxOnPlaneSide(q->bounds[0], q->bounds[1], node->plane);
    if (s == 1) {
      nodenum = node->children[0];
    } else if (s == 2) {
      nodenum = node->children[1];
    } else {
      // A box across the plane needs both children. Only the front one recurses and the loop goes
      // on with the back one, so front leaves are stored first.
      CM_BoxLeafnums_r(q, node->children[0]);
      nodenum = node->children[1];
    }
  }
  CM_StoreBoxLeaf(q, -1 - nodenum);
}

void CM_CollectBoxLeaves(const vec3_t mins, const vec3_t maxs, int *list, int maxCount,
                         int *count, int *lastLeaf, bool *overflowed) {
  boxLeafQuery_t q;
  memset(&q, 0, sizeof(q));
  VectorCopy(mins, q.bounds[0]);
  VectorCopy(maxs, q.bounds[1]);
  q.list = list;
  // A negative capacity becomes zero, so the list is never written and any leaf found counts as
  // overflow.
  q.maxCount = maxCount < 0 ? 0 : maxCount;
  cm.checkCount++;
  if (cm.numNodes) CM_BoxLeafnums_r(&q, 0);
  *count = q.count;
  if (lastLeaf) *lastLeaf = q.lastLeaf;
  if (overflowed) *overflowed = q.overflowed;
}

// Drops the overflow flag: a result equal to maxCount may be a full list or a truncated one.
int CM_LeavesInBox(const vec3_t mins, const vec3_t maxs, int *list, int maxCount, int *lastLeaf) {
  int count = 0;
  CM_CollectBoxLeaves(mins, maxs, list, maxCount, &count, lastLeaf, nullptr);
  return count;
}

// The quarter unit of slack lets near misses count. If one box ends at 10, another starting at
// 10.25 touches it and one starting at 10.5 does not.
bool CM_BoundsTouch(const vec3_t mins1, const vec3_t maxs1, const vec3_t mins2,
                    const vec3_t maxs2) {
  for (int i = 0; i < 3; i++) {
    if (mins2[i] - 0.25f > maxs1[i] || maxs2[i] + 0.25f < mins1[i]) return false;
  }
  return true;
}

bool CM_PointTouchesBounds(const vec3_t mins, const vec3_t maxs, const vec3_t point) {
  for (int i = 0; i < 3; i++) {
    if (point[i] - 0.25f > maxs[i] || point[i] + 0.25f < mins[i]) return false;
  }
  return true;
}

// Model 0 means the world, where the leaf is looked up by point; any other model has a single leaf
// of its own. The contents of all brushes holding the point are combined.
int CM_ContentsAtPoint(const vec3_t p, clipModelHandle_t model) {
  if (!cm.numNodes) return 0;
  const cmLeaf_t *leaf;
  if (model) {
    leaf = &CM_ClipHandleToModel(model)->leaf;
  } else {
    leaf = &cm.leafs[CM_PointLeafFromNode(p, 0)];
  }
  int contents = 0;
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    const cmBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
    if (!CM_PointTouchesBounds(b->bounds[0], b->bounds[1], p)) continue;
    int i;
    for (i = 0; i < b->numSides; i++) {
      const plane_t *pl = b->sides[i].plane;
      // A point exactly on a face is still inside; one face with the point in front of it rules
      // the brush out.
      if (DotProduct(p, pl->normal) > pl->dist) break;
    }
    if (i == b->numSides) contents |= b->contents;
  }
  return contents;
}

int CM_TransformedContentsAtPoint(const vec3_t p, clipModelHandle_t model, const vec3_t origin,
                                  const vec3_t angles) {
  vec3_t local;
  VectorSubtract(p, origin, local);
  if (model != CM_BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2])) {
    vec3_t forward, right, up, temp;
    AngleVectors(angles, forward, right, up);
    VectorCopy(local, temp);
    local[0] = DotProduct(temp, forward);
    // The model's y axis points left while AngleVectors gives right, hence the minus sign.
    local[1] = -DotProduct(temp, right);
    local[2] = DotProduct(temp, up);
  }
  return CM_ContentsAtPoint(local, model);
}

const byte *CM_PVSForCluster(int cluster) {
  if (!cm.visibility) {
    // nothing loaded: a row that says everything is visible
    static const byte allVisible[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    return allVisible;
  }
  // A cluster outside the table gets the start of the visibility data, the same address as row 0.
  if (cluster < 0 || cluster >= cm.numClusters || !cm.vised) return cm.visibility;
  return cm.visibility + (int64_t)cluster * cm.clusterBytes;
}

// Labels every area reachable through open portals. The floodValid stamp marks areas done in this
// pass, so old labels need no clearing and cycles end.
static void FloodArea_r(int areaNum, int floodNum) {
  cmArea_t *area = &cm.areas[areaNum];
  if (area->floodValid == cm.floodValid) {
    // Meeting another label in the same pass means the link matrix is not symmetric.
    if (area->floodNum == floodNum) return;
    Com_Error(ERR_DROP, "FloodArea_r: reflooded");
  }
  area->floodNum = floodNum;
  area->floodValid = cm.floodValid;
  const int32_t *con = cm.areaPortals + areaNum * cm.numAreas;
  for (int i = 0; i < cm.numAreas; i++) {
    if (con[i] > 0) FloodArea_r(i, floodNum);
  }
}

// With areas 0 and 1 linked and 2 alone, the labels become 1, 1 and 2.
void CM_FloodAreaGroups(void) {
  cm.floodValid++;
  int floodNum = 0;
  for (int i = 0; i < cm.numAreas; i++) {
    if (cm.areas[i].floodValid == cm.floodValid) continue;
    floodNum++;
    FloodArea_r(i, floodNum);
  }
}

void CM_AdjustAreaPortalState(int area1, int area2, bool open) {
  if (area1 < 0 || area2 < 0) return;
  if (area1 >= cm.numAreas || area2 >= cm.numAreas) {
    Com_Error(ERR_DROP, "CM_ChangeAreaPortalState: bad area number");
  }
  if (open) {
    // These are counts, not flags: with two open portals between the same areas, closing one
    // leaves 1 and the areas stay linked. Both cells change together to keep the matrix symmetric.
    cm.areaPortals[area1 * cm.numAreas + area2]++;
    cm.areaPortals[area2 * cm.numAreas + area1]++;
  } else {
    cm.areaPortals[area1 * cm.numAreas + area2]--;
    cm.areaPortals[area2 * cm.numAreas + area1]--;
    if (cm.areaPortals[area2 * cm.numAreas + area1] < 0) {
      Com_Error(ERR_DROP, "CM_AdjustAreaPortalState: negative reference count");
    }
  }
  CM_FloodAreaGroups();
}

bool CM_AreasLinked(int area1, int area2) {
  if (cm_noAreas && cm_noAreas->integer) return true;
  if (area1 < 0 || area2 < 0) return false;
  if (area1 >= cm.numAreas || area2 >= cm.numAreas) {
    Com_Error(ERR_DROP, "area >= cm.numAreas");
  }
  return cm.areas[area1].floodNum == cm.areas[area2].floodNum;
}

// Returns the bytes used, 2 for 9 areas. Bits are only ever added in the normal case, so the
// caller must clear the buffer first.
int CM_ConnectedAreaBits(byte *buffer, int area) {
  const int bytes = (cm.numAreas + 7) >> 3;
  if ((cm_noAreas && cm_noAreas->integer) || area == -1) {
    memset(buffer, 0xff, (size_t)bytes);
    return bytes;
  }
  if (area < 0 || area >= cm.numAreas) {
    Com_Error(ERR_DROP, "CM_ConnectedAreaBits: bad area number %i", area);
  }
  const int floodNum = cm.areas[area].floodNum;
  for (int i = 0; i < cm.numAreas; i++) {
    if (cm.areas[i].floodNum == floodNum) buffer[i >> 3] |= (byte)(1 << (i & 7));
  }
  return bytes;
}
