// Clip map loading: reads a version-46 map file into `cm`, checking every count,
// offset and index the file brings, and hands out model handles.
#include <cstdio>

#include "common/collision/cm_local.h"
#include "common/files/files.h"

// Turns the bytes of a map file into the collision map the rest of the module reads. A load fills
// cml.building lump by lump, each loader checking its records against counts set by the loaders
// before it, so their order matters. Only a complete parse is copied into cm; then the temporary
// box model is wired into spare slots behind the map's arrays and the areas are flooded. A refused
// file leaves its message in cml.error and an empty cm, and the public entry points raise the
// error afterwards. The accessors at the end read cm and turn handles into models.
collisionMap_t cm;
cvar_t *cm_noAreas;
cvar_t *cm_noCurves;
cvar_t *cm_playerCurveClip;

// The order is the file's directory order, because CMod_Parse uses the value as an index: entry i
// has its offset at byte 8 + i * 8 and its length four bytes later. LUMP_MODELS is 7, so its
// offset is at byte 64 and its length at 68. The 17 entries end at byte 144, the size of the
// header.
enum {
  LUMP_ENTITIES,
  LUMP_SHADERS,
  LUMP_PLANES,
  LUMP_NODES,
  LUMP_LEAFS,
  LUMP_LEAFSURFACES,
  LUMP_LEAFBRUSHES,
  LUMP_MODELS,
  LUMP_BRUSHES,
  LUMP_BRUSHSIDES,
  LUMP_DRAWVERTS,
  LUMP_DRAWINDEXES,
  LUMP_FOGS,
  LUMP_SURFACES,
  LUMP_LIGHTMAPS,
  LUMP_LIGHTGRID,
  LUMP_VISIBILITY,
  HEADER_LUMPS
};

// Record sizes in the file, in bytes, independent of the structs in memory. The loaders address
// fields as 4-byte words inside a record, so a shader record of 72 bytes is 64 bytes of name
// followed by words 16 and 17.
#define SHADER_SIZE 72
#define PLANE_SIZE 16
#define NODE_SIZE 36
#define LEAF_SIZE 48
#define MODEL_SIZE 40
#define BRUSH_SIZE 12
#define BRUSHSIDE_SIZE 8
#define DRAWVERT_SIZE 44
#define SURFACE_SIZE 104
#define MST_PATCH 2
// Bounds on a face a brush with fewer than six sides does not have.
#define CM_UNBOUNDED 1.0e9f
// Far deeper than any compiled map, and shallow enough for the recursive walks.
#define CM_MAX_TREE_DEPTH 4096

// The module's state besides `cm`: the temporary box model, and what one load works on.
static struct {
  // Shared by the box and the capsule handle; CM_BoxModelForBounds overwrites its bounds on each
  // call.
  cmModel_t boxModel;
  // Points at the 12 spare planes behind the map's own, and is null while no map is loaded.
  plane_t *boxPlanes;
  cmBrush_t *boxBrush;
  collisionMap_t building;  // filled by a load, copied into cm only when it succeeds
  // Start of the file image being parsed. Lump offsets count from here, so it means something only
  // while that buffer lives.
  const byte *base;
  void *file;  // the buffer CM_LoadMap read, until it is freed
  int fileLength;
  int lumpOfs[HEADER_LUMPS];
  int lumpLen[HEADER_LUMPS];
  int numDrawVerts;
  // Holds the refusal until the file buffer has been released, since raising the error does not
  // come back.
  char error[MAXPRINTMSG];
  vec3_t patchPoints[MAX_PATCH_VERTS];  // control points of the patch being built
} cml;

// Declared separately because GCC does not take the attribute in this position on a definition.
// The constant false result lets a loader record its message and fail in a single return
// statement.
static bool CMod_Fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static bool CMod_Fail(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(cml.error, sizeof(cml.error), fmt, ap);
  va_end(ap);
  return false;
}

// Takes 64 bits so that a count times a record size cannot wrap before the limit is tested. An
// empty lump still gets one byte, so its array pointer can be used like any other.
static void *CMod_Alloc(int64_t bytes) {
  if (bytes < 1) {
    bytes = 1;
  }
  // counts come from lumps inside the file, but model lists multiply them; cm is
  // still empty here, so dropping the load leaves nothing half-built
  if (bytes > INT32_MAX - 64) {
    // The error leaves this call for good, so the file has to be released first. During a load
    // from a caller's buffer this does nothing.
    CMod_ReleaseFile();
    Com_Error(ERR_DROP, "CM_LoadMap: map needs %lld bytes of memory", (long long)bytes);
  }
  return Hunk_Alloc((int)bytes, h_high);
}

static const byte *CMod_Lump(int lump) { return cml.base + cml.lumpOfs[lump]; }

// The record count of a lump, or -1 after the "funny lump size" refusal.
static int CMod_Count(int lump, int recordSize, const char *loader) {
  // An empty lump passes with a count of 0; each loader decides whether it can do without records.
  // With 72-byte records, 144 bytes give 2, while 145 leave a remainder and give -1.
  if (cml.lumpLen[lump] % recordSize) {
    CMod_Fail("%s: funny lump size", loader);
    return -1;
  }
  return cml.lumpLen[lump] / recordSize;
}

// The field number counts 4-byte words, not bytes: RdI(in, 16) reads bytes 64 to 67 of the record.
static int32_t RdI(const byte *p, int field) { return (int32_t)Com_ReadLE32(p + field * 4); }
static float RdF(const byte *p, int field) { return Com_ReadLEFloat(p + field * 4); }

// Runs first, because brush sides, brushes and patches check their shader numbers against
// numShaders and copy flags or contents from here.
static bool CMod_LoadShaders(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_SHADERS, SHADER_SIZE, "CMod_LoadShaders");
  if (count < 0) return false;
  if (count < 1) return CMod_Fail("CMod_LoadShaders: map with no shaders");
  m->shaders = (cmShader_t *)CMod_Alloc((int64_t)count * sizeof(cmShader_t));
  m->numShaders = count;
  const byte *in = CMod_Lump(LUMP_SHADERS);
  for (int i = 0; i < count; i++, in += SHADER_SIZE) {
    memcpy(m->shaders[i].shader, in, 64);
    m->shaders[i].surfaceFlags = RdI(in, 16);
    m->shaders[i].contents = RdI(in, 17);
  }
  return true;
}

// Loads the leaves and derives the cluster and area counts from them. The brush and surface ranges
// are only stored here; CMod_CheckReferences tests them once those lumps are loaded.
static bool CMod_LoadLeafs(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_LEAFS, LEAF_SIZE, "CMod_LoadLeafs");
  if (count < 0) return false;
  if (count == 0) return CMod_Fail("CMod_LoadLeafs: map with no leafs");
  m->leafs = (cmLeaf_t *)CMod_Alloc((int64_t)(count + 2) * sizeof(cmLeaf_t));
  m->numLeafs = count;
  const byte *in = CMod_Lump(LUMP_LEAFS);
  for (int i = 0; i < count; i++, in += LEAF_SIZE) {
    cmLeaf_t *out = &m->leafs[i];
    out->cluster = RdI(in, 0);
    out->area = RdI(in, 1);
    out->firstLeafSurface = RdI(in, 8);
    out->numLeafSurfaces = RdI(in, 9);
    out->firstLeafBrush = RdI(in, 10);
    out->numLeafBrushes = RdI(in, 11);
    // a map cannot have more clusters than leaves; larger numbers would size the
    // visibility rows from the file's whim
    if (out->cluster < -1 || out->cluster >= count) {
      return CMod_Fail("CMod_LoadLeafs: leaf %i has bad cluster %i", i, out->cluster);
    }
    if (out->area < -1 || out->area >= CM_MAX_AREAS) {
      return CMod_Fail("CMod_LoadLeafs: leaf %i has bad area %i (at most %i areas)", i, out->area,
                       CM_MAX_AREAS);
    }
    // The counts are the highest index plus one, starting from the zeros CMod_Parse sets. Clusters
    // -1, 0 and 4 give 5; a leaf with -1 raises nothing.
    if (out->cluster >= m->numClusters) m->numClusters = out->cluster + 1;
    if (out->area >= m->numAreas) m->numAreas = out->area + 1;
  }
  m->areas = (cmArea_t *)CMod_Alloc((int64_t)m->numAreas * sizeof(cmArea_t));
  // A square table with one counter for each ordered pair of areas. The limit of 256 areas keeps
  // it to 65536 entries.
  m->areaPortals = (int32_t *)CMod_Alloc((int64_t)m->numAreas * m->numAreas * sizeof(int32_t));
  return true;
}

// Leaf brushes and leaf surfaces keep room behind the map's own entries for the box
// model's brush and for the lists of the inline models.
static int64_t CMod_ModelListRoom(int field, int most) {
  // This sums the lists before CMod_LoadSubmodels writes them, so both must count alike. Returning
  // 0 for a malformed lump does no harm, since that loader refuses the same lump before it writes
  // an entry.
  const int len = cml.lumpLen[LUMP_MODELS];
  if (len % MODEL_SIZE || len / MODEL_SIZE > CM_MAX_MAP_MODELS) return 0;  // refused later
  int64_t total = 0;
  const byte *in = CMod_Lump(LUMP_MODELS);
  for (int i = 0; i < len / MODEL_SIZE; i++, in += MODEL_SIZE) {
    const int32_t n = RdI(in, field);
    // a count beyond the lump is refused later; it must not size the room first
    if (i > 0 && n > 0) total += n < most ? n : most;
  }
  return total;
}

static bool CMod_LoadLeafBrushes(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_LEAFBRUSHES, 4, "CMod_LoadLeafBrushes");
  if (count < 0) return false;
  // The array holds the map's entries, then one slot for the box brush, then the inline models'
  // lists. With 100 entries and inline models of 5 and 3 brushes that is 109 slots: the box at
  // 100, the lists from 101 to 108.
  const int64_t room = count + 1 + CMod_ModelListRoom(9, cml.lumpLen[LUMP_BRUSHES] / BRUSH_SIZE);
  m->leafBrushes = (int32_t *)CMod_Alloc(room * 4);
  // Counts the map's own entries only. The tail stays outside, so a leaf whose range reaches into
  // it is refused.
  m->numLeafBrushes = count;
  const byte *in = CMod_Lump(LUMP_LEAFBRUSHES);
  // The numbers are stored unchecked because the brushes are not loaded yet; CMod_CheckReferences
  // goes over them at the end.
  for (int i = 0; i < count; i++) m->leafBrushes[i] = RdI(in, i);
  return true;
}

static bool CMod_LoadLeafSurfaces(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_LEAFSURFACES, 4, "CMod_LoadLeafSurfaces");
  if (count < 0) return false;
  // Unlike the leaf brushes there is no slot for the box model, so the inline lists start right at
  // the map's count.
  const int64_t room = count + CMod_ModelListRoom(7, cml.lumpLen[LUMP_SURFACES] / SURFACE_SIZE);
  m->leafSurfaces = (int32_t *)CMod_Alloc(room * 4);
  m->numLeafSurfaces = count;
  const byte *in = CMod_Lump(LUMP_LEAFSURFACES);
  for (int i = 0; i < count; i++) m->leafSurfaces[i] = RdI(in, i);
  return true;
}

// Only a normal component of exactly 1 gives an axial type, 0 to 2 for x to z. A plane facing down
// an axis, such as (0, 0, -1), stays non-axial. The normal has to be filled in before the call.
static void CMod_SetPlaneType(plane_t *p) {
  p->type = PLANE_NON_AXIAL;
  for (int j = 0; j < 3; j++) {
    if (p->normal[j] == 1.0f) {
      p->type = (uint8_t)j;
      break;
    }
  }
  SetPlaneSignbits(p);
}

static bool CMod_LoadPlanes(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_PLANES, PLANE_SIZE, "CMod_LoadPlanes");
  if (count < 0) return false;
  if (count < 1) return CMod_Fail("CMod_LoadPlanes: map with no planes");
  // The 12 extra planes belong to the temporary box, two for each of its six sides;
  // CM_InitBoxModel fills them.
  m->planes = (plane_t *)CMod_Alloc((int64_t)(count + 12) * sizeof(plane_t));
  m->numPlanes = count;
  const byte *in = CMod_Lump(LUMP_PLANES);
  for (int i = 0; i < count; i++, in += PLANE_SIZE) {
    plane_t *out = &m->planes[i];
    for (int j = 0; j < 3; j++) out->normal[j] = RdF(in, j);
    out->dist = RdF(in, 3);
    CMod_SetPlaneType(out);
  }
  return true;
}

static bool CMod_LoadBrushSides(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_BRUSHSIDES, BRUSHSIDE_SIZE, "CMod_LoadBrushSides");
  if (count < 0) return false;
  // Six more sides than the map has, for the temporary box's brush.
  m->brushSides = (cmBrushSide_t *)CMod_Alloc((int64_t)(count + 6) * sizeof(cmBrushSide_t));
  m->numBrushSides = count;
  const byte *in = CMod_Lump(LUMP_BRUSHSIDES);
  for (int i = 0; i < count; i++, in += BRUSHSIDE_SIZE) {
    const int32_t planeNum = RdI(in, 0);
    const int32_t shaderNum = RdI(in, 1);
    // Tested before the number becomes a pointer, which is why the planes and shaders must already
    // be loaded. Later code follows the pointer without another check.
    if (planeNum < 0 || planeNum >= m->numPlanes) {
      return CMod_Fail("CMod_LoadBrushSides: brush side %i has bad plane %i", i, planeNum);
    }
    if (shaderNum < 0 || shaderNum >= m->numShaders) {
      return CMod_Fail("CMod_LoadBrushSides: bad shaderNum: %i", shaderNum);
    }
    m->brushSides[i].plane = &m->planes[planeNum];
    m->brushSides[i].shaderNum = shaderNum;
    m->brushSides[i].surfaceFlags = m->shaders[shaderNum].surfaceFlags;
  }
  return true;
}

static bool CMod_LoadBrushes(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_BRUSHES, BRUSH_SIZE, "CMod_LoadBrushes");
  if (count < 0) return false;
  // The extra brush is the temporary box, which sits at index numBrushes.
  m->brushes = (cmBrush_t *)CMod_Alloc((int64_t)(count + 1) * sizeof(cmBrush_t));
  m->numBrushes = count;
  const byte *in = CMod_Lump(LUMP_BRUSHES);
  for (int i = 0; i < count; i++, in += BRUSH_SIZE) {
    cmBrush_t *out = &m->brushes[i];
    const int32_t firstSide = RdI(in, 0);
    const int32_t numSides = RdI(in, 1);
    const int32_t shaderNum = RdI(in, 2);
    // The sum is formed in 64 bits, so a huge firstSide cannot wrap round to a small end and pass.
    if (firstSide < 0 || numSides < 0 || (int64_t)firstSide + numSides > m->numBrushSides) {
      return CMod_Fail("CMod_LoadBrushes: brush %i has bad sides %i+%i of %i", i, firstSide,
                       numSides, m->numBrushSides);
    }
    if (shaderNum < 0 || shaderNum >= m->numShaders) {
      return CMod_Fail("CMod_LoadBrushes: bad shaderNum: %i", shaderNum);
    }
    out->sides = &m->brushSides[firstSide];
    out->numSides = numSides;
    out->shaderNum = shaderNum;
    out->contents = m->shaders[shaderNum].contents;
    // the first six sides are the axial bounds; a face the brush lacks bounds nothing,
    // and a brush without sides gets empty bounds, so it holds no point
    for (int j = 0; j < 3; j++) {
      if (!numSides) {
        out->bounds[0][j] = CM_UNBOUNDED;
        out->bounds[1][j] = -CM_UNBOUNDED;
        continue;
      }
      // Sides come in pairs of low and high face per axis. The low face points down its axis, so
      // its distance is the negated minimum: 16 on side 0 means a minimum x of -16, and 48 on side
      // 1 a maximum x of 48. A brush of four sides has none for z, which then runs from -1.0e9 to
      // 1.0e9.
      out->bounds[0][j] = 2 * j < numSides ? -out->sides[2 * j].plane->dist : -CM_UNBOUNDED;
      out->bounds[1][j] = 2 * j + 1 < numSides ? out->sides[2 * j + 1].plane->dist : CM_UNBOUNDED;
    }
  }
  return true;
}

// Gives each inline model a leaf of its own, whose brush and surface lists are written into the
// room behind the map's entries. Needs the brushes and both leaf lists loaded first.
static bool CMod_LoadSubmodels(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_MODELS, MODEL_SIZE, "CMod_LoadSubmodels");
  if (count < 0) return false;
  if (count == 0) return CMod_Fail("CMod_LoadSubmodels: map with no models");
  if (count > MAX_SUBMODELS) return CMod_Fail("CMod_LoadSubmodels: MAX_SUBMODELS exceeded");
  if (count > CM_MAX_MAP_MODELS) {
    return CMod_Fail("CMod_LoadSubmodels: %i models, but handles from %i on are the temporary "
                     "capsule and box (at most %i)",
                     count, CM_MAX_MAP_MODELS, CM_MAX_MAP_MODELS);
  }
  m->submodels = (cmModel_t *)CMod_Alloc((int64_t)count * sizeof(cmModel_t));
  m->numSubmodels = count;
  // Both cursors only move forward through the room CMod_ModelListRoom measured, so the models'
  // lists lie one after another without overlapping.
  int brushCursor = m->numLeafBrushes + 1;  // after the box model's entry
  int surfaceCursor = m->numLeafSurfaces;
  const byte *in = CMod_Lump(LUMP_MODELS);
  for (int i = 0; i < count; i++, in += MODEL_SIZE) {
    cmModel_t *out = &m->submodels[i];
    for (int j = 0; j < 3; j++) {
      // The bounds are widened by one unit on every side: a model from 0 to 64 is stored as -1 to
      // 65.
      out->mins[j] = RdF(in, j) - 1;
      out->maxs[j] = RdF(in, 3 + j) + 1;
    }
    const int32_t firstSurface = RdI(in, 6), numSurfaces = RdI(in, 7);
    const int32_t firstBrush = RdI(in, 8), numBrushes = RdI(in, 9);
    // Also keeps the list writes below inside their room. A count that passes is no larger than
    // the brush total, so CMod_ModelListRoom counted it in full and did not cut it down.
    if (firstBrush < 0 || numBrushes < 0 || (int64_t)firstBrush + numBrushes > m->numBrushes) {
      return CMod_Fail("CMod_LoadSubmodels: model %i has bad brushes %i+%i of %i", i, firstBrush,
                       numBrushes, m->numBrushes);
    }
    // a surface lump of broken records is refused by its own loader, after the nodes;
    // its lists are never used, since the load fails
    if (cml.lumpLen[LUMP_SURFACES] % SURFACE_SIZE) continue;
    const int numSurfacesInMap = cml.lumpLen[LUMP_SURFACES] / SURFACE_SIZE;
    if (firstSurface < 0 || numSurfaces < 0 ||
        (int64_t)firstSurface + numSurfaces > numSurfacesInMap) {
      return CMod_Fail("CMod_LoadSubmodels: model %i has bad surfaces %i+%i of %i", i,
                       firstSurface, numSurfaces, numSurfacesInMap);
    }
    if (i == 0) continue;  // the world is traced through the node tree
    out->leaf.numLeafBrushes = numBrushes;
    out->leaf.firstLeafBrush = brushCursor;
    // The file gives a run of brushes, while a leaf wants a list of numbers. First brush 40 with 3
    // brushes at cursor 101 writes 40, 41 and 42 into slots 101 to 103.
    for (int j = 0; j < numBrushes; j++) m->leafBrushes[brushCursor++] = firstBrush + j;
    out->leaf.numLeafSurfaces = numSurfaces;
    out->leaf.firstLeafSurface = surfaceCursor;
    for (int j = 0; j < numSurfaces; j++) m->leafSurfaces[surfaceCursor++] = firstSurface + j;
  }
  return true;
}

// The walks recurse down the tree: a node reached from two parents would make them
// exponential, and a very deep chain would exhaust the stack.
static bool CMod_CheckTree(const collisionMap_t *m) {
  // The depth doubles as the visited mark: 0 means no parent has been seen yet, and the root
  // starts at 1. One forward pass is enough because CMod_LoadNodes has already made sure that
  // children come after their parents.
  int32_t *depth = (int32_t *)Hunk_AllocateTempMemory(m->numNodes * (int)sizeof(int32_t));
  memset(depth, 0, (size_t)m->numNodes * sizeof(int32_t));
  depth[0] = 1;
  bool ok = true;
  for (int i = 0; i < m->numNodes && ok; i++) {
    for (int j = 0; j < 2 && ok; j++) {
      const int child = m->nodes[i].children[j];
      // A negative child is a leaf, which ends the path; leaves may be shared.
      if (child < 0) continue;
      if (depth[child]) {
        ok = CMod_Fail("CMod_LoadNodes: node %i is a child of two nodes", child);
      } else if (depth[i] >= CM_MAX_TREE_DEPTH) {
        ok = CMod_Fail("CMod_LoadNodes: node %i lies deeper than %i levels", child,
                       CM_MAX_TREE_DEPTH);
      } else {
        depth[child] = depth[i] + 1;
      }
    }
  }
  // Reached on failure too, since CMod_Fail only stores its message and the loops stop through ok.
  Hunk_FreeTempMemory(depth);
  return ok;
}

static bool CMod_LoadNodes(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_NODES, NODE_SIZE, "CMod_LoadNodes");
  if (count < 0) return false;
  if (count == 0) return CMod_Fail("CMod_LoadNodes: map has no nodes");
  m->nodes = (cmNode_t *)CMod_Alloc((int64_t)count * sizeof(cmNode_t));
  m->numNodes = count;
  const byte *in = CMod_Lump(LUMP_NODES);
  for (int i = 0; i < count; i++, in += NODE_SIZE) {
    const int32_t planeNum = RdI(in, 0);
    if (planeNum < 0 || planeNum >= m->numPlanes) {
      return CMod_Fail("CMod_LoadNodes: node %i has bad plane %i", i, planeNum);
    }
    m->nodes[i].plane = &m->planes[planeNum];
    for (int j = 0; j < 2; j++) {
      // Values from 0 up name a node, negative ones the leaf -1 - child: -1 is leaf 0 and -5 is
      // leaf 4. As a child must come after its parent, 0 is refused everywhere and the root can
      // have no parent.
      const int32_t child = RdI(in, 1 + j);
      // nodes are stored parent first; a child at or before its parent would loop
      if (child >= 0 ? (child <= i || child >= count) : (-1 - (int64_t)child >= m->numLeafs)) {
        return CMod_Fail("CMod_LoadNodes: node %i has bad child %i", i, child);
      }
      m->nodes[i].children[j] = child;
    }
  }
  return CMod_CheckTree(m);
}

static bool CMod_LoadEntityString(collisionMap_t *m) {
  const int len = cml.lumpLen[LUMP_ENTITIES];
  // the text is read up to a zero; one is added when the lump brings none
  m->entityString = (char *)CMod_Alloc((int64_t)len + 1);
  memcpy(m->entityString, CMod_Lump(LUMP_ENTITIES), (size_t)len);
  m->entityString[len] = '\0';
  // The length of the lump, without the zero added above.
  m->numEntityChars = len;
  return true;
}

// Must follow the leaf loader, whose cluster numbers and cluster count it uses.
static bool CMod_LoadVisibility(collisionMap_t *m) {
  const int len = cml.lumpLen[LUMP_VISIBILITY];
  if (len == 0) {
    // The cluster count, rounded up to a multiple of 32, is taken as the row size in bytes: 40
    // clusters give 64, more than enough for 40 bits. With no clusters at all the row size is 0,
    // but 32 bytes are still allocated.
    m->clusterBytes = (m->numClusters + 31) & ~31;
    const int room = m->clusterBytes > 32 ? m->clusterBytes : 32;
    m->visibility = (byte *)CMod_Alloc(room);
    // All bits set means every cluster sees every other. There is only this one row, so while
    // vised is 0 it must not be indexed by cluster.
    memset(m->visibility, 0xff, (size_t)room);
    m->vised = 0;
    return true;
  }
  if (len < 8) return CMod_Fail("CMod_LoadVisibility: lump of %i bytes has no header", len);
  const byte *in = CMod_Lump(LUMP_VISIBILITY);
  // Two words, the number of rows and the bytes in each, come before the rows themselves.
  const int32_t numClusters = RdI(in, 0);
  const int32_t clusterBytes = RdI(in, 1);
  if (numClusters < 0 || clusterBytes < 0) {
    return CMod_Fail("CMod_LoadVisibility: bad counts (%i clusters, %i bytes a row)", numClusters,
                     clusterBytes);
  }
  // rows may be padded, but must hold every cluster's bit
  if ((int64_t)clusterBytes * 8 < numClusters) {
    return CMod_Fail("CMod_LoadVisibility: rows of %i bytes cannot hold %i clusters",
                     clusterBytes, numClusters);
  }
  if ((int64_t)numClusters * clusterBytes > len - 8) {
    return CMod_Fail("CMod_LoadVisibility: %i rows of %i bytes exceed the lump's %i bytes",
                     numClusters, clusterBytes, len - 8);
  }
  // The lump's cluster count replaces the one derived from the leaves, so no leaf may name a row
  // the lump does not have.
  for (int i = 0; i < m->numLeafs; i++) {
    if (m->leafs[i].cluster >= numClusters) {
      return CMod_Fail("CMod_LoadVisibility: leaf %i has cluster %i of %i", i,
                       m->leafs[i].cluster, numClusters);
    }
  }
  m->vised = 1;
  m->numClusters = numClusters;
  m->clusterBytes = clusterBytes;
  // at least one whole row, so cluster 0's row can always be read
  const int room = len - 8 > clusterBytes ? len - 8 : clusterBytes;
  m->visibility = (byte *)CMod_Alloc(room);
  memcpy(m->visibility, in + 8, (size_t)(len - 8));
  return true;
}

// Builds collision for the curved surfaces only. It needs the shaders, and takes the vertices
// straight from the draw vertex lump without keeping them.
static bool CMod_LoadPatches(collisionMap_t *m) {
  const int count = CMod_Count(LUMP_SURFACES, SURFACE_SIZE, "CMod_LoadPatches");
  if (count < 0) return false;
  if (CMod_Count(LUMP_DRAWVERTS, DRAWVERT_SIZE, "CMod_LoadPatches") < 0) return false;
  const int numVerts = cml.lumpLen[LUMP_DRAWVERTS] / DRAWVERT_SIZE;
  // Indexed by the map's surface number, so the numbers in leafSurfaces can be used directly;
  // surfaces of other types keep their place in the array.
  m->surfaces = (cmPatchSurface_t **)CMod_Alloc((int64_t)count * sizeof(cmPatchSurface_t *));
  m->numSurfaces = count;
  const byte *in = CMod_Lump(LUMP_SURFACES);
  const byte *verts = CMod_Lump(LUMP_DRAWVERTS);
  // One buffer serves the patches in turn and is overwritten by the next, so nothing that outlives
  // the loop may point into it.
  vec3_t *points = cml.patchPoints;
  for (int i = 0; i < count; i++, in += SURFACE_SIZE) {
    if (RdI(in, 2) != MST_PATCH) continue;
    const int32_t shaderNum = RdI(in, 0);
    const int32_t firstVert = RdI(in, 3);
    const int32_t width = RdI(in, 24), height = RdI(in, 25);
    if (shaderNum < 0 || shaderNum >= m->numShaders) {
      return CMod_Fail("CMod_LoadPatches: surface %i has bad shaderNum: %i", i, shaderNum);
    }
    // sizes and the vertex range are checked before anything is multiplied or copied;
    // a mesh too small (or of negative size) gets the builder's own refusal
    const int64_t c = (int64_t)width * height;
    if (c > MAX_PATCH_VERTS) return CMod_Fail("%s: MAX_PATCH_VERTS", "CMod_LoadPatches");
    if (width < 3 || height < 3) CM_GeneratePatchFacets(width, height, points);
    if (firstVert < 0 || (int64_t)firstVert + c > numVerts) {
      return CMod_Fail("CMod_LoadPatches: surface %i has bad vertices %i+%ix%i of %i", i,
                       firstVert, width, height, numVerts);
    }
    for (int v = 0; v < (int)c; v++) {
      const byte *dv = verts + (int64_t)(firstVert + v) * DRAWVERT_SIZE;
      // The position is the first three floats of the 44-byte vertex; the rest does not matter for
      // collision.
      for (int k = 0; k < 3; k++) points[v][k] = RdF(dv, k);
    }
    cmPatchSurface_t *patch = (cmPatchSurface_t *)CMod_Alloc(sizeof(cmPatchSurface_t));
    patch->contents = m->shaders[shaderNum].contents;
    patch->surfaceFlags = m->shaders[shaderNum].surfaceFlags;
    patch->collision = CM_GeneratePatchFacets(width, height, points);
    m->surfaces[i] = patch;
  }
  return true;
}

// Checks the references between lumps once all counts are known, and repairs bad
// leaf-brush entries as real maps need.
static bool CMod_CheckReferences(collisionMap_t *m) {
  // These ranges could not be tested when the leaves were read, because the lists they point into
  // are loaded later.
  for (int i = 0; i < m->numLeafs; i++) {
    const cmLeaf_t *l = &m->leafs[i];
    if (l->firstLeafBrush < 0 || l->numLeafBrushes < 0 ||
        (int64_t)l->firstLeafBrush + l->numLeafBrushes > m->numLeafBrushes) {
      return CMod_Fail("CMod_LoadLeafs: leaf %i has bad leaf brushes %i+%i of %i", i,
                       l->firstLeafBrush, l->numLeafBrushes, m->numLeafBrushes);
    }
    if (l->firstLeafSurface < 0 || l->numLeafSurfaces < 0 ||
        (int64_t)l->firstLeafSurface + l->numLeafSurfaces > m->numLeafSurfaces) {
      return CMod_Fail("CMod_LoadLeafs: leaf %i has bad leaf surfaces %i+%i of %i", i,
                       l->firstLeafSurface, l->numLeafSurfaces, m->numLeafSurfaces);
    }
  }
  for (int i = 0; i < m->numLeafSurfaces; i++) {
    if (m->leafSurfaces[i] < 0 || m->leafSurfaces[i] >= m->numSurfaces) {
      return CMod_Fail("CMod_LoadLeafSurfaces: entry %i has bad surface %i of %i", i,
                       m->leafSurfaces[i], m->numSurfaces);
    }
  }
  for (int i = 0; i < m->numLeafBrushes; i++) {
    // The loop ends at the map's own count. The slot behind it is not written until
    // CM_InitBoxModel runs, and the inline lists were built from ranges already checked.
    if (m->leafBrushes[i] < 0 || m->leafBrushes[i] >= m->numBrushes) {
      Com_DPrintf(S_COLOR_YELLOW "[%i] invalid leaf brush %08x\n", i, (unsigned)m->leafBrushes[i]);
      m->leafBrushes[i] = 0;
    }
  }
  return true;
}

// Everything after the file is in memory. Returns false with cml.error set.
static bool CMod_Parse(const char *name, const byte *data, int length, int *checksum) {
  collisionMap_t *m = &cml.building;
  // The leaf loader raises numClusters and numAreas from their old values, so leftovers from an
  // earlier load would inflate them.
  memset(m, 0, sizeof(*m));
  cml.base = data;
  cml.fileLength = length;
  if (length < BSP_HEADER_SIZE) return CMod_Fail("CM_LoadMap: %s has truncated header", name);
  // Covers the whole file and is taken before the version test, so the caller gets it for a
  // refused file as well.
  m->checksum = (int)Com_BlockChecksum(data, length);
  *checksum = m->checksum;
  const int32_t version = (int32_t)Com_ReadLE32(data + 4);
  if (version != BSP_VERSION) {
    return CMod_Fail("CM_LoadMap: %s has wrong version number (%i should be %i)", name, version,
                     BSP_VERSION);
  }
  // Every lump is proved to lie inside the file here, so the loaders only need to check the
  // records within their lump.
  for (int i = 0; i < HEADER_LUMPS; i++) {
    const int32_t ofs = (int32_t)Com_ReadLE32(data + 8 + i * 8);
    const int32_t len = (int32_t)Com_ReadLE32(data + 12 + i * 8);
    if (ofs < 0 || len < 0 || (int64_t)ofs + len > length) {
      return CMod_Fail("CM_LoadMap: %s has wrong lump[%i] size/offset", name, i);
    }
    cml.lumpOfs[i] = ofs;
    cml.lumpLen[i] = len;
  }
  // The chain stops at the first failure, which keeps that loader's message. The order carries
  // dependencies: shaders and planes before brush sides, sides before brushes, brushes and both
  // leaf lists before submodels, leaves before nodes and visibility, and the references last.
  return CMod_LoadShaders(m) && CMod_LoadLeafs(m) && CMod_LoadLeafBrushes(m) &&
         CMod_LoadLeafSurfaces(m) && CMod_LoadPlanes(m) && CMod_LoadBrushSides(m) &&
         CMod_LoadBrushes(m) && CMod_LoadSubmodels(m) && CMod_LoadNodes(m) &&
         CMod_LoadEntityString(m) && CMod_LoadVisibility(m) && CMod_LoadPatches(m) &&
         CMod_CheckReferences(m);
}

// Builds the temporary box in the spare slots behind the map's planes, sides, brushes and leaf
// brushes. The counts in cm are not raised, so the box is reached only through its model. Must run
// after the parsed map has been copied into cm; the distances come later from
// CM_BoxModelForBounds.
static void CM_InitBoxModel(void) {
  cml.boxPlanes = &cm.planes[cm.numPlanes];
  cml.boxBrush = &cm.brushes[cm.numBrushes];
  cml.boxBrush->numSides = 6;
  cml.boxBrush->sides = &cm.brushSides[cm.numBrushSides];
  cml.boxBrush->contents = CONTENTS_BODY;
  memset(&cml.boxModel, 0, sizeof(cml.boxModel));
  cml.boxModel.leaf.numLeafBrushes = 1;
  cml.boxModel.leaf.firstLeafBrush = cm.numLeafBrushes;
  cm.leafBrushes[cm.numLeafBrushes] = cm.numBrushes;
  for (int i = 0; i < 6; i++) {
    const int side = i & 1;
    cmBrushSide_t *s = &cm.brushSides[cm.numBrushSides + i];
    // Planes come in pairs, 2i facing up the axis and 2i + 1 facing down it. Even sides take the
    // first of their pair and odd sides the second, so the six sides use planes 0, 3, 4, 7, 8 and
    // 11: the maximum face, then the minimum face, of each axis.
    s->plane = &cm.planes[cm.numPlanes + i * 2 + side];
    s->surfaceFlags = 0;
    plane_t *p = &cml.boxPlanes[i * 2];
    memset(p, 0, sizeof(*p));
    p->type = (uint8_t)(i >> 1);
    p->normal[i >> 1] = 1;
    p->signbits = 0;
    p = &cml.boxPlanes[i * 2 + 1];
    memset(p, 0, sizeof(*p));
    // Types 3 to 5 mark planes facing down x, y or z, which CMod_SetPlaneType does not give to map
    // planes.
    p->type = (uint8_t)(3 + (i >> 1));
    p->normal[i >> 1] = -1;
    SetPlaneSignbits(p);
  }
}

static void CM_RegisterCvars(void) {
  cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT);
  cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT);
  cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT | CVAR_NODEFAULT);
}

// Steps 1 to 3: the name, the cvars and the client's shortcut. True when done.
static bool CM_BeginLoad(const char *name, bool clientLoad, int *checksum) {
  if (!name || !name[0]) {
    Com_Error(ERR_DROP, "%s: NULL name", "CM_LoadMap");
  }
  CM_RegisterCvars();
  Com_DPrintf("%s( '%s', %i )\n", "CM_LoadMap", name, clientLoad ? 1 : 0);
  // The name is recorded only by loads that are not the client's, so this matches when the server
  // side of the same process already has the map. The client then shares it and just gets the
  // checksum.
  if (clientLoad && !strcmp(cm.name, name)) {
    *checksum = cm.checksum;
    return true;
  }
  // The old map goes before the new file is even read, so a failed load leaves no map rather than
  // the previous one.
  CM_UnloadMap();
  return false;
}

// Parses the bytes; on success installs the clip map, else leaves cm empty and
// returns false with the message in cml.error.
static bool CM_FinishLoad(const char *name, const void *data, int length, bool clientLoad,
                          int *checksum) {
  int sum = 0;
  if (!CMod_Parse(name, (const byte *)data, length, &sum)) {
    memset(&cml.building, 0, sizeof(cml.building));
    memset(&cm, 0, sizeof(cm));
    // With a shorter file the parse stops before it computes a checksum, so the caller's value is
    // left alone.
    if (length >= BSP_HEADER_SIZE) *checksum = sum;
    return false;
  }
  // Copies the struct but not the arrays, so pointers between them, such as from a brush to its
  // sides, stay valid.
  cm = cml.building;
  memset(&cml.building, 0, sizeof(cml.building));
  *checksum = cm.checksum;
  CM_InitBoxModel();
  CM_FloodAreaGroups();
  if (!clientLoad) Y_strncpyz(cm.name, name, sizeof(cm.name));
  return true;
}

void CM_LoadMap(const char *name, bool clientLoad, int *checksum) {
  if (CM_BeginLoad(name, clientLoad, checksum)) return;
  void *buf = nullptr;
  const int length = FS_ReadFile(name, &buf);
  if (!buf) {
    Com_Error(ERR_DROP, "%s: couldn't load %s", "CM_LoadMap", name);
  }
  // Remembered so that CMod_Alloc can release the file if the map needs too much memory halfway
  // through.
  cml.file = buf;
  const bool ok = CM_FinishLoad(name, buf, length, clientLoad, checksum);
  // Comes before the error, which would skip it. The clip map keeps its own copies of the lump
  // data, and the message is held in cml.error.
  CMod_ReleaseFile();
  if (!ok) Com_Error(ERR_DROP, "%s", cml.error);
}

void CMod_ReleaseFile(void) {
  if (cml.file) {
    // The pointer is cleared before the file is freed, so a second call finds nothing to do.
    void *file = cml.file;
    cml.file = nullptr;
    FS_FreeFile(file);
  }
}

void CM_LoadMapFromBuffer(const char *name, const void *data, int length, bool clientLoad,
                          int *checksum) {
  if (CM_BeginLoad(name, clientLoad, checksum)) return;
  // Missing data becomes a length of 0, which the header check refuses before it reads a byte. The
  // buffer stays the caller's and is not freed here.
  if (!data || length < 0) length = 0;
  if (!CM_FinishLoad(name, data, length, clientLoad, checksum)) {
    Com_Error(ERR_DROP, "%s", cml.error);
  }
}

// Forgets the map without freeing its arrays one by one. The null box pointers make
// CM_BoxModelForBounds keep to the bounds until the next load.
void CM_UnloadMap(void) {
  memset(&cm, 0, sizeof(cm));
  CM_ClearPatchDebug();
  memset(&cml.boxModel, 0, sizeof(cml.boxModel));
  cml.boxPlanes = nullptr;
  cml.boxBrush = nullptr;
}

clipModelHandle_t CM_InlineModel(int index) {
  if (index < 0 || index >= cm.numSubmodels) {
    Com_Error(ERR_DROP, "CM_InlineModel: bad number");
  }
  // The handle is the model's index itself, with 0 for the world.
  return index;
}

int CM_InlineModelCount(void) { return cm.numSubmodels; }
// Gives an empty text instead of null when no map is loaded.
const char *CM_EntityText(void) { return cm.entityString ? cm.entityString : ""; }
int CM_NumClusters(void) { return cm.numClusters; }
int CM_NumAreas(void) { return cm.numAreas; }
int CM_ClusterBytes(void) { return cm.clusterBytes; }
int CM_MapChecksum(void) { return cm.checksum; }

int CM_LeafCluster(int leafnum) {
  if (leafnum < 0 || leafnum >= cm.numLeafs) {
    Com_Error(ERR_DROP, "CM_LeafCluster: bad number");
  }
  // Can be -1 for a leaf outside every cluster, so callers must test it before using it as an
  // index.
  return cm.leafs[leafnum].cluster;
}

int CM_LeafArea(int leafnum) {
  if (leafnum < 0 || leafnum >= cm.numLeafs) {
    Com_Error(ERR_DROP, "CM_LeafArea: bad number");
  }
  return cm.leafs[leafnum].area;
}

// The map's models are tried first. They cannot hide the two temporary handles, because a map
// brings at most 254 models, numbered 0 to 253.
cmModel_t *CM_ClipHandleToModel(clipModelHandle_t handle) {
  if (handle < 0) {
    Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle);
  }
  if (handle < cm.numSubmodels) return &cm.submodels[handle];
  if (handle == CM_BOX_MODEL_HANDLE || handle == CM_CAPSULE_MODEL_HANDLE) {
    return &cml.boxModel;
  }
  if (handle < MAX_SUBMODELS) {
    Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubmodels, handle,
              MAX_SUBMODELS);
  }
  Com_Error(ERR_DROP, "CM_ClipHandleToModel: bad handle %i", handle + MAX_SUBMODELS);
}

void CM_GetModelBounds(clipModelHandle_t model, vec3_t mins, vec3_t maxs) {
  const cmModel_t *cmod = CM_ClipHandleToModel(model);
  VectorCopy(cmod->mins, mins);
  VectorCopy(cmod->maxs, maxs);
}

// There is a single temporary model, so each call replaces the bounds of the last one, whichever
// handle was returned; use the result before asking for another. A capsule needs only the bounds,
// so the brush is left as it was.
clipModelHandle_t CM_BoxModelForBounds(const vec3_t mins, const vec3_t maxs, bool capsule) {
  VectorCopy(mins, cml.boxModel.mins);
  VectorCopy(maxs, cml.boxModel.maxs);
  if (capsule) return CM_CAPSULE_MODEL_HANDLE;
  // without a loaded map there is no room for the box brush; the bounds still serve
  if (!cml.boxPlanes || !cm.planes || cml.boxPlanes != &cm.planes[cm.numPlanes]) {
    return CM_BOX_MODEL_HANDLE;
  }
  for (int a = 0; a < 3; a++) {
    // Each axis has four planes: maximum facing up and down, then minimum facing up and down. For
    // x from -8 to 24 the distances are 24, -24, -8 and 8, each negated where the normal is.
    cml.boxPlanes[a * 4 + 0].dist = maxs[a];
    cml.boxPlanes[a * 4 + 1].dist = -maxs[a];
    cml.boxPlanes[a * 4 + 2].dist = mins[a];
    cml.boxPlanes[a * 4 + 3].dist = -mins[a];
  }
  // The brush's own bounds must follow its planes, or the two would describe different boxes.
  VectorCopy(mins, cml.boxBrush->bounds[0]);
  VectorCopy(maxs, cml.boxBrush->bounds[1]);
  return CM_BOX_MODEL_HANDLE;
}
