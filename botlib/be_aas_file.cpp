/*
 * Moves the area data between a file and the arrays of aasworld. The file is a header (identifier,
 * version, map checksum, then an offset and length for each lump) followed by the lumps, whose
 * bytes are the array elements just as they lie in memory. Reading drops the old data, checks the
 * header, loads each lump through a table of slots, and sets loaded only after every
 * cross-reference has been checked. Writing goes through the same table and puts the finished
 * header in place last. A failure after the first lump has been started releases whatever was
 * read, so a half-loaded world is never left behind.
 */
#include "botlib/be_aas_file.h"

#include <cstdlib>
#include <cstring>

#include "botlib/be_aas_main.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_memory.h"
#include "common/core/shared.h"

// The seek service's origin for a position counted from the start of the file.
enum { AAS_SEEK_FROM_START = 2 };

// Where each lump's count and array live in the world record.
struct aasLumpSlot_t {
  // Both point into aasworld itself, so storing through a slot changes the world record and one
  // loop can serve every lump.
  int32_t *count;
  void **array;
};

// The lump number is the index, and aasLumpNames and aasLumpElementSize are read with the same
// number. A new lump needs its entry in all three, or the loops would follow an unset pointer or
// use the wrong size.
static void AAS_LumpSlots(aasLumpSlot_t slots[AAS_LUMPS]) {
  aasWorld_t &w = aasworld;
  slots[AASLUMP_BBOXES] = {&w.numBBoxes, (void **)&w.bboxes};
  slots[AASLUMP_VERTEXES] = {&w.numVertexes, (void **)&w.vertexes};
  slots[AASLUMP_PLANES] = {&w.numPlanes, (void **)&w.planes};
  slots[AASLUMP_EDGES] = {&w.numEdges, (void **)&w.edges};
  slots[AASLUMP_EDGEINDEX] = {&w.edgeIndexSize, (void **)&w.edgeIndex};
  slots[AASLUMP_FACES] = {&w.numFaces, (void **)&w.faces};
  slots[AASLUMP_FACEINDEX] = {&w.faceIndexSize, (void **)&w.faceIndex};
  slots[AASLUMP_AREAS] = {&w.numAreas, (void **)&w.areas};
  slots[AASLUMP_AREASETTINGS] = {&w.numAreaSettings, (void **)&w.areaSettings};
  slots[AASLUMP_REACHABILITY] = {&w.reachabilitySize, (void **)&w.reachability};
  slots[AASLUMP_NODES] = {&w.numNodes, (void **)&w.nodes};
  slots[AASLUMP_PORTALS] = {&w.numPortals, (void **)&w.portals};
  slots[AASLUMP_PORTALINDEX] = {&w.portalIndexSize, (void **)&w.portalIndex};
  slots[AASLUMP_CLUSTERS] = {&w.numClusters, (void **)&w.clusters};
}

static const char *const aasLumpNames[AAS_LUMPS] = {
    "bounding boxes", "vertexes", "planes", "edges", "edge index", "faces", "face index",
    "areas", "area settings", "reachabilities", "nodes", "portals", "portal index", "clusters"};

void AAS_DumpAASData(void) {
  aasLumpSlot_t slots[AAS_LUMPS];
  AAS_LumpSlots(slots);
  for (int i = 0; i < AAS_LUMPS; i++) {
    // Lumps that were never read are null and are skipped, so this also works on an empty world
    // and halfway through a failed load.
    if (*slots[i].array) {
      BotMemoryFree(*slots[i].array);
    }
    *slots[i].array = nullptr;
    *slots[i].count = 0;
  }
  // The flags fall with the arrays: the frame step and the entity updates test loaded before they
  // touch area data.
  aasworld.loaded = 0;
  aasworld.initialized = 0;
  aasworld.saveFile = 0;
}

// XOR with the same mask twice gives the old byte back, so this one function both hides and
// restores the header. The first 8 bytes, identifier and version, stay plain because the reader
// needs the version to know whether to call it. The byte at offset 8 has i = 0 and so a mask of 0,
// which leaves it unchanged.
static void AAS_ScrambleHeader(uint8_t *header) {
  for (int i = 0; i < (int)sizeof(aasHeader_t) - 8; i++) {
    header[8 + i] ^= (uint8_t)(i * AAS_HEADER_SCRAMBLE);
  }
}

int32_t AAS_MapChecksumFromText(const char *text) {
  // the server prints the checksum with "%i": a signed 32-bit integer
  if (!text || !*text) {
    return 0;
  }
  char *end;
  // Both spellings of a 32-bit number are taken: "-1" and "4294967295" end up as -1. Text without
  // leading digits, or a number beyond 32 bits, gives 0; strtoll stops at its own limits on
  // overflow, which the range test then turns down too. Text after the digits is ignored.
  const long long v = strtoll(text, &end, 10);
  if (end == text || v < INT32_MIN || v > UINT32_MAX) {
    return 0;
  }
  return (int32_t)(uint32_t)(v & 0xFFFFFFFF);
}

// ---------------------------------------------------------------- load-time checks
// Every number that indexes another array is checked once here, so the queries can
// trust them; the placeholder records too, since an index of 0 reaches them. A
// failure names the lump and the record.

static bool AAS_Refuse(const char *filename, int lump, int record, const char *what) {
  AAS_ErrorPrint("aas file %s: %s %d: %s\n", filename, aasLumpNames[lump], record, what);
  return false;
}

// An index into an array of count elements; element 0 is always there, even for an
// empty lump.
static bool InRange(int64_t v, int32_t count) { return v >= 0 && (v < count || v == 0); }
// For indexes whose sign carries a meaning of its own, only the size is compared: with 10 elements
// -9 passes and -10 fails. INT32_MIN is refused because it has no positive counterpart in 32 bits,
// so later code could not negate it.
static bool SignedInRange(int32_t v, int32_t count) {
  return v != INT32_MIN && InRange(v < 0 ? -(int64_t)v : v, count);
}
// The sum is taken in 64 bits, so a huge first cannot wrap round to a small end. An empty run may
// start right at the end: first 10, num 0 passes for size 10.
static bool RunInRange(int32_t first, int32_t num, int32_t size) {
  return first >= 0 && num >= 0 && (int64_t)first + num <= size;
}
// With 5 planes, number 4 fails because its partner 5 is missing; with 6 it passes. Unlike InRange
// this makes no exception for 0, so an empty plane lump fails the first face checked.
static bool PlaneInRange(int32_t plane) {
  // planes come in pairs: the number with its lowest bit flipped must be there too
  return plane >= 0 && (plane | 1) < aasworld.numPlanes;
}

static bool AAS_NodeTreeIsSound(const char *filename) {
  const aasWorld_t &w = aasworld;
  // Node 0 is not a real node: a child of 0 leads nowhere, and the root is node 1.
  for (int i = 1; i < w.numNodes; i++) {
    const aasNode_t &n = w.nodes[i];
    if (!PlaneInRange(n.planeNum)) return AAS_Refuse(filename, AASLUMP_NODES, i, "plane out of range");
    for (int c = 0; c < 2; c++) {
      const int32_t child = n.children[c];
      // A positive child is another node, a negative one is an area number negated. All children
      // are checked before the walk below, which uses them as indexes into state without further
      // tests.
      if (child > 0 ? child >= w.numNodes : !SignedInRange(child, w.numAreas)) {
        return AAS_Refuse(filename, AASLUMP_NODES, i, "child out of range");
      }
    }
  }
  if (w.numNodes < 2) {
    return true;
  }
  // A walk from the root must reach each node once: no loops (a point lookup would
  // never end) and no shared subtrees (the traces' work would double at each).
  // Depth-first with an explicit stack; state 1 is on the current path, 2 is done.
  uint8_t *state = (uint8_t *)BotMemoryAllocCleared((uint32_t)w.numNodes);
  int32_t *stack = (int32_t *)BotMemoryAlloc((uint32_t)w.numNodes * sizeof(int32_t));
  // stack entries: node * 4 + the step next (0 front child, 1 back child, 2 done);
  // a node is on the stack only while it is on the current path, so numNodes do
  int depth = 0;
  bool sound = true;
  // The root starts as 4, that is node 1 at step 0. Taking its front child makes the entry 5, its
  // back child 6, and the next look at 6 finds step 2 and takes the node off.
  stack[depth++] = 1 * 4;
  state[1] = 1;
  while (depth > 0 && sound) {
    const int32_t node = stack[depth - 1] >> 2, step = stack[depth - 1] & 3;
    if (step == 2) {
      depth--;
      state[node] = 2;
      continue;
    }
    // The step is advanced before the child is pushed, so when the walk comes back to this entry
    // it goes on with the other side.
    stack[depth - 1] = node * 4 + step + 1;
    const int32_t child = w.nodes[node].children[step];
    if (child > 0) {
      // State 0 means not yet seen. Nodes the root cannot reach keep it; they are range-checked
      // above but are no reason to refuse the file.
      if (state[child] == 1) {
        sound = AAS_Refuse(filename, AASLUMP_NODES, node, "the tree loops back");
      } else if (state[child] == 2) {
        // a shared subtree: a trace through it would be split again for each way in,
        // twice as often with each level
        sound = AAS_Refuse(filename, AASLUMP_NODES, node, "the tree reaches a node twice");
      } else {
        state[child] = 1;
        stack[depth++] = child * 4;
      }
    }
  }
  // A refusal ends the loop instead of returning from inside it, so both buffers are released
  // either way.
  BotMemoryFree(stack);
  BotMemoryFree(state);
  return sound;
}

// Stops at the first fault, which AAS_Refuse reports, and changes nothing in the world. Where one
// array is used to judge another, the index into it is tested first, and that order must be kept.
static bool AAS_DataIsSound(const char *filename) {
  const aasWorld_t &w = aasworld;
  for (int i = 0; i < w.numEdges; i++) {
    if (!InRange(w.edges[i].v[0], w.numVertexes) || !InRange(w.edges[i].v[1], w.numVertexes)) {
      return AAS_Refuse(filename, AASLUMP_EDGES, i, "vertex out of range");
    }
  }
  for (int i = 0; i < w.edgeIndexSize; i++) {
    if (!SignedInRange(w.edgeIndex[i], w.numEdges)) {
      return AAS_Refuse(filename, AASLUMP_EDGEINDEX, i, "edge out of range");
    }
  }
  for (int i = 0; i < w.numFaces; i++) {
    const aasFace_t &f = w.faces[i];
    if (!PlaneInRange(f.planeNum)) return AAS_Refuse(filename, AASLUMP_FACES, i, "plane out of range");
    if (!RunInRange(f.firstEdge, f.numEdges, w.edgeIndexSize)) {
      return AAS_Refuse(filename, AASLUMP_FACES, i, "edges out of the edge index");
    }
    if (!InRange(f.frontArea, w.numAreas) || !InRange(f.backArea, w.numAreas)) {
      return AAS_Refuse(filename, AASLUMP_FACES, i, "area out of range");
    }
  }
  for (int i = 0; i < w.faceIndexSize; i++) {
    if (!SignedInRange(w.faceIndex[i], w.numFaces)) {
      return AAS_Refuse(filename, AASLUMP_FACEINDEX, i, "face out of range");
    }
  }
  // The counts must match before the next loop, which uses one index for both areas and
  // areaSettings.
  if (w.numAreaSettings != w.numAreas) {
    return AAS_Refuse(filename, AASLUMP_AREASETTINGS, w.numAreaSettings, "not one for each area");
  }
  for (int i = 0; i < w.numAreas; i++) {
    if (!RunInRange(w.areas[i].firstFace, w.areas[i].numFaces, w.faceIndexSize)) {
      return AAS_Refuse(filename, AASLUMP_AREAS, i, "faces out of the face index");
    }
    const aasAreaSettings_t &s = w.areaSettings[i];
    if (!RunInRange(s.firstReachableArea, s.numReachableAreas, w.reachabilitySize)) {
      return AAS_Refuse(filename, AASLUMP_AREASETTINGS, i, "reachabilities out of range");
    }
    // A positive value is a cluster number, a negative one a portal number negated, and 0 is
    // neither. So -3 needs at least 4 portals. The number within the cluster is only looked at for
    // a positive value, after the cluster itself has passed.
    if (s.cluster > 0) {
      if (s.cluster >= w.numClusters) return AAS_Refuse(filename, AASLUMP_AREASETTINGS, i, "cluster out of range");
      if (s.clusterAreaNum < 0 || s.clusterAreaNum >= w.clusters[s.cluster].numAreas) {
        return AAS_Refuse(filename, AASLUMP_AREASETTINGS, i, "cluster area number out of range");
      }
    } else if (s.cluster < 0 && (s.cluster == INT32_MIN || -s.cluster >= w.numPortals)) {
      return AAS_Refuse(filename, AASLUMP_AREASETTINGS, i, "portal out of range");
    }
  }
  for (int i = 0; i < w.reachabilitySize; i++) {
    const aasReachability_t &r = w.reachability[i];
    if (!InRange(r.areaNum, w.numAreas)) return AAS_Refuse(filename, AASLUMP_REACHABILITY, i, "area out of range");
    // The mask takes off the extra bits so that the bare travel type is compared. For the three
    // types named next, faceNum and edgeNum are not held to the face and edge counts, so code must
    // not use them as indexes there without a check of its own.
    const int type = r.travelType & TRAVELTYPE_MASK;
    if (type != TRAV_ELEVATOR && type != TRAV_FUNCBOB && type != TRAV_JUMPPAD &&
        (!SignedInRange(r.faceNum, w.numFaces) || !SignedInRange(r.edgeNum, w.numEdges))) {
      return AAS_Refuse(filename, AASLUMP_REACHABILITY, i, "face or edge out of range");
    }
  }
  if (!AAS_NodeTreeIsSound(filename)) {
    return false;
  }
  for (int i = 0; i < w.numClusters; i++) {
    const aasCluster_t &c = w.clusters[i];
    if (!RunInRange(c.firstPortal, c.numPortals, w.portalIndexSize)) {
      return AAS_Refuse(filename, AASLUMP_CLUSTERS, i, "portals out of the portal index");
    }
    if (c.numAreas < 0 || c.numReachabilityAreas < 0 || c.numReachabilityAreas > c.numAreas) {
      return AAS_Refuse(filename, AASLUMP_CLUSTERS, i, "bad area counts");
    }
  }
  for (int i = 0; i < w.numPortals; i++) {
    const aasPortal_t &p = w.portals[i];
    if (!InRange(p.areaNum, w.numAreas)) return AAS_Refuse(filename, AASLUMP_PORTALS, i, "area out of range");
    const int32_t clusters[2] = {p.frontCluster, p.backCluster};
    for (int k = 0; k < 2; k++) {
      if (!InRange(clusters[k], w.numClusters)) {
        return AAS_Refuse(filename, AASLUMP_PORTALS, i, "cluster out of range");
      }
      // A negative number is refused for either side, but the upper limit applies only when that
      // side names a cluster above 0.
      if (p.clusterAreaNum[k] < 0 ||
          (clusters[k] > 0 && p.clusterAreaNum[k] >= w.clusters[clusters[k]].numAreas)) {
        return AAS_Refuse(filename, AASLUMP_PORTALS, i, "cluster area number out of range");
      }
    }
  }
  for (int i = 0; i < w.portalIndexSize; i++) {
    if (!InRange(w.portalIndex[i], w.numPortals)) {
      return AAS_Refuse(filename, AASLUMP_PORTALINDEX, i, "portal out of range");
    }
  }
  return true;
}

// ---------------------------------------------------------------- reading

int AAS_ReadFile(const char *filename) {
  botimport.Print(PRT_MESSAGE, "trying to load %s\n", filename);
  // The old data goes before the file is even opened, so a load that fails for whatever reason
  // leaves no map loaded.
  AAS_DumpAASData();
  fileHandle_t fp;
  const int fileLength = botimport.FS_FOpenFile(filename, &fp, FS_READ);
  if (!fp) {
    AAS_ErrorPrint("can't open %s\n", filename);
    return BL_AAS_OPEN;
  }
  uint8_t header[sizeof(aasHeader_t)];
  memset(header, 0, sizeof(header));
  const int got = botimport.FS_Read(header, (int)sizeof(header), fp);
  if (got != (int)sizeof(header) || (int32_t)Com_ReadLE32(header) != AASID) {
    AAS_ErrorPrint("%s is not an AAS file\n", filename);
    botimport.FS_FCloseFile(fp);
    return BL_AAS_IDENT;
  }
  const int32_t version = (int32_t)Com_ReadLE32(header + 4);
  if (version != AASVERSION_OLD && version != AASVERSION) {
    AAS_ErrorPrint("aas file %s is version %i, not %i\n", filename, version, AASVERSION);
    botimport.FS_FCloseFile(fp);
    return BL_AAS_VERSION;
  }
  // The older version keeps its header plain; running the XOR over it would spoil the checksum and
  // the lump table.
  if (version == AASVERSION) {
    AAS_ScrambleHeader(header);
  }
  // The checksum is kept in the world because AAS_WriteFile puts it into the header of a file
  // written later.
  aasworld.bspChecksum = AAS_MapChecksumFromText(LibVarGetString("sv_mapChecksum"));
  if ((int32_t)Com_ReadLE32(header + 8) != aasworld.bspChecksum) {
    AAS_ErrorPrint("aas file %s is out of date\n", filename);
    botimport.FS_FCloseFile(fp);
    return BL_AAS_VERSION;
  }
  aasLumpSlot_t slots[AAS_LUMPS];
  AAS_LumpSlots(slots);
  int64_t position = sizeof(aasHeader_t);
  for (int i = 0; i < AAS_LUMPS; i++) {
    // The pairs start at byte 12: lump 0 has its offset at 12 and its length at 16, lump 1 at 20
    // and 24.
    const int32_t offset = (int32_t)Com_ReadLE32(header + 12 + 8 * i);
    const int32_t length = (int32_t)Com_ReadLE32(header + 16 + 8 * i);
    const int size = aasLumpElementSize[i];
    // An empty lump may carry any offset, since nothing is read from it. The end is computed in 64
    // bits so that a large offset plus length cannot wrap and slip under the file length.
    if (length < 0 || (length > 0 && (offset < (int32_t)sizeof(aasHeader_t) ||
                                      (int64_t)offset + length > (int64_t)fileLength))) {
      AAS_ErrorPrint("aas file %s: the %s lump lies outside the file\n", filename, aasLumpNames[i]);
      AAS_DumpAASData();
      botimport.FS_FCloseFile(fp);
      return BL_AAS_LUMP;
    }
    // Position follows the bytes read so far. Lumps stored in order without gaps, as AAS_WriteFile
    // lays them out, are read straight through and need no seek.
    if (length > 0 && offset != position) {
      botimport.Print(PRT_WARNING, "AAS file not sequentially read\n");
      // a plain file answers 0, an archive member the offset it reached
      const int r = botimport.FS_Seek(fp, offset, AAS_SEEK_FROM_START);
      if (r != 0 && r != offset) {
        AAS_ErrorPrint("can't seek to aas lump\n");
        AAS_DumpAASData();
        botimport.FS_FCloseFile(fp);
        return BL_AAS_LUMP;
      }
      position = offset;
    }
    // one more element than asked for, so element 0 is there for an empty lump
    const uint32_t bytes = length > 0 ? (uint32_t)length + 1 : (uint32_t)size + 1;
    // The memory is cleared, so element 0 of an empty lump reads as zeros although its count is 0.
    // The count is rounded down: 30 bytes of 12-byte elements give 2, and the last 6 bytes are
    // read but not counted.
    void *array = BotHunkAllocCleared(bytes);
    *slots[i].array = array;
    *slots[i].count = length / size;
    if (length > 0) {
      // The array is already in its slot at this point, so AAS_DumpAASData finds and releases it
      // when the read comes up short.
      if (botimport.FS_Read(array, length, fp) != length) {
        AAS_ErrorPrint("aas file %s: the %s lump is cut short\n", filename, aasLumpNames[i]);
        AAS_DumpAASData();
        botimport.FS_FCloseFile(fp);
        return BL_AAS_LUMP;
      }
      position += length;
    }
  }
  botimport.FS_FCloseFile(fp);
  if (!AAS_DataIsSound(filename)) {
    AAS_DumpAASData();
    return BL_AAS_LUMP;
  }
  // Set last, because it tells the rest of the library that the arrays are there and their indexes
  // have been checked.
  aasworld.loaded = 1;
  return BL_OK;
}

// ---------------------------------------------------------------- writing

int AAS_WriteFile(const char *filename) {
  botimport.Print(PRT_MESSAGE, "writing %s\n", filename);
  uint8_t header[sizeof(aasHeader_t)];
  memset(header, 0, sizeof(header));
  Com_WriteLE32(header, (uint32_t)AASID);
  Com_WriteLE32(header + 4, AASVERSION);
  Com_WriteLE32(header + 8, (uint32_t)aasworld.bspChecksum);
  fileHandle_t fp;
  botimport.FS_FOpenFile(filename, &fp, FS_WRITE);
  if (!fp) {
    botimport.Print(PRT_ERROR, "error opening %s\n", filename);
    return 0;
  }
  // This first write only holds the header's place, since the lump table is not filled in yet. It
  // makes the lumps start right behind the header.
  botimport.FS_Write(header, (int)sizeof(header), fp);
  aasLumpSlot_t slots[AAS_LUMPS];
  AAS_LumpSlots(slots);
  int32_t position = sizeof(aasHeader_t);
  for (int i = 0; i < AAS_LUMPS; i++) {
    const int32_t length = *slots[i].count * aasLumpElementSize[i];
    // An empty lump still gets the current position, with length 0, and the next lump starts at
    // the same place.
    Com_WriteLE32(header + 12 + 8 * i, (uint32_t)position);
    Com_WriteLE32(header + 16 + 8 * i, (uint32_t)length);
    if (length > 0) {
      botimport.FS_Write(*slots[i].array, length, fp);
    }
    position += length;
  }
  botimport.FS_Seek(fp, 0, AAS_SEEK_FROM_START);
  // Scrambling must wait until the last lump entry has been stored, as those are written in plain
  // form.
  AAS_ScrambleHeader(header);
  botimport.FS_Write(header, (int)sizeof(header), fp);
  botimport.FS_FCloseFile(fp);
  return 1;
}
