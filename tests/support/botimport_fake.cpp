/*
 * Plays the engine's side of the bot library's import table for tests. The constructor makes the
 * instance active and fills its table with static functions that record calls on it and answer
 * from its data. Files live in a map from name to contents, memory blocks and open handles are
 * tracked so that misuse fails the running test, and traces are swept through boxes the test adds.
 * The functions share the one active pointer, so one instance may live at a time and the table
 * must not be used after it is gone.
 */
#include "tests/support/botimport_fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dvtest {

namespace {
FakeBotImports *active = nullptr;
}

struct FakeBotImportCalls {
  static void Print(int type, const char *fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf cuts a message at 4095 characters plus the terminator, so an overlong print is
    // shortened instead of overrunning buf.
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    active->prints.push_back({type, buf});
  }
  static void *GetMemory(int size) {
    // The size is rounded up because aligned_alloc expects a multiple of the alignment: a request
    // for 20 bytes takes 32. The map still records the 20 that were asked for.
    void *p = aligned_alloc(16, ((size_t)size + 15) & ~(size_t)15);
    active->zoneAllocs++;
    active->zoneBlocks_[p] = (size_t)size;
    return p;
  }
  static void FreeMemory(void *ptr) {
    active->zoneFrees++;
    auto it = active->zoneBlocks_.find(ptr);
    // An unknown pointer, or one already freed, fails the test and is not passed to free, which
    // could bring down the whole test run. It still counts in zoneFrees.
    if (it == active->zoneBlocks_.end()) {
      ADD_FAILURE() << "zone free of a block the zone did not give";
      return;
    }
    active->zoneBlocks_.erase(it);
    free(ptr);
  }
  // ---- Client commands and debug lines.
  static void ClientCommand(int client, const char *command) {
    active->clientCommands.push_back({client, command});
  }
  static int DebugLineCreate(void) {
    // Lines are numbered from 1, leaving 0 to mean refusal. A limit of 2 gives 1, 2 and then 0 for
    // each further call.
    if (active->debugLinesCreated >= active->debugLineLimit) {
      return 0;
    }
    return ++active->debugLinesCreated;
  }
  static void DebugLineShow(int line, const vec3_t start, const vec3_t end, int color) {
    active->debugLineShows++;
    FakeBotImports::DebugLine &l = active->lastDebugLine;
    l.line = line;
    // The endpoints are copied because the caller's vectors may not outlive the call. A later show
    // overwrites them, while debugLineShows keeps the count.
    memcpy(l.start, start, sizeof(l.start));
    memcpy(l.end, end, sizeof(l.end));
    l.color = color;
  }
  // The library calls neither polygon service nor line removal; they are filled so
  // that no slot is empty.
  static int DebugPolygonCreate(int, int, const vec3_t *) { return 0; }
  static void DebugDelete(int) {}
  // ---- end of client commands and debug lines
  static int AvailableMemory(void) { return 0x40000000; }
  static void *HunkAlloc(int size) {
    active->hunkAllocs++;
    // Lets a test see how the library copes when the hunk is full. A refused request is counted in
    // both hunkAllocs and hunkRefusals.
    if (active->refuseHunk) {
      active->hunkRefusals++;
      return nullptr;
    }
    // Each block is a zero-filled vector of its own, and the extra 16 bytes give even a request
    // for 0 real storage. There is no matching free; blocks last as long as the instance.
    active->hunk_.emplace_back((size_t)size + 16);
    unsigned char *p = active->hunk_.back().data();
    // vector storage comes from operator new, 16-byte aligned on this platform
    return p;
  }
  // Returns the file's length, or -1 with a handle of 0 when a file to read is missing or the mode
  // is neither read nor write. Failed attempts count in opens too.
  static int FS_FOpenFile(const char *qpath, fileHandle_t *file, fsMode_t mode) {
    active->opens++;
    FakeBotImports::Handle h;
    h.name = qpath;
    if (mode == FS_READ) {
      auto it = active->files.find(qpath);
      if (it == active->files.end()) {
        *file = 0;
        return -1;
      }
      // The handle gets its own copy of the contents, so a file rewritten while it is open does
      // not change what this reader sees.
      h.data = it->second;
    } else if (mode == FS_WRITE) {
      // A write handle starts empty, so closing it replaces any earlier file of that name.
      h.write = true;
    } else {
      *file = 0;
      return -1;
    }
    int n = active->nextHandle_++;
    int len = h.write ? 0 : (int)h.data.size();
    active->handles_[n] = h;
    *file = n;
    return len;
  }
  // Turns a handle that is not open into a test failure plus nullptr. Callers must check for it
  // and give up.
  static FakeBotImports::Handle *Find(fileHandle_t f) {
    auto it = active->handles_.find(f);
    if (it == active->handles_.end()) {
      ADD_FAILURE() << "bad file handle " << f;
      return nullptr;
    }
    return &it->second;
  }
  static int FS_Read(void *buffer, int len, fileHandle_t f) {
    FakeBotImports::Handle *h = Find(f);
    if (!h || len < 0) {
      return 0;
    }
    // Reading near the end gives fewer bytes: with 10 in the file and pos at 8, asking for 4
    // returns 2. The subtraction cannot wrap, because FS_Seek keeps pos within the data.
    size_t n = std::min((size_t)len, h->data.size() - h->pos);
    memcpy(buffer, h->data.data() + h->pos, n);
    h->pos += n;
    return (int)n;
  }
  static int FS_Write(const void *buffer, int len, fileHandle_t f) {
    FakeBotImports::Handle *h = Find(f);
    if (!h || len < 0) {
      return 0;
    }
    // Bytes are added at the end whatever pos is, so a seek does not move where the next write
    // lands.
    h->data.append((const char *)buffer, (size_t)len);
    return len;
  }
  static void FS_FCloseFile(fileHandle_t f) {
    FakeBotImports::Handle *h = Find(f);
    if (!h) {
      return;
    }
    // Written data reaches files at this point and not before, so a reader cannot open it until
    // the writer has closed. The erase comes last because h points into handles_.
    if (h->write) {
      active->files[h->name] = h->data;
    }
    active->handles_.erase(f);
  }
  static int FS_Seek(fileHandle_t f, long offset, int origin) {
    FakeBotImports::Handle *h = Find(f);
    if (!h) {
      return -1;
    }
    // The engine's origins differ in order from those of C: 0 is the current position, 1 the end
    // and 2 the start. In a file of 100 bytes, origin 1 with offset -10 leads to 90.
    long base = origin == 0 ? (long)h->pos : origin == 1 ? (long)h->data.size() : 0;
    if (origin > 2) {
      ADD_FAILURE() << "Bad origin in FS_Seek";
      return -1;
    }
    long to = base + offset;
    // The position just past the last byte is allowed. Anything outside the data fails and leaves
    // pos where it was.
    if (to < 0 || to > (long)h->data.size()) {
      return -1;
    }
    h->pos = (size_t)to;
    return 0;
  }
  static int Milliseconds(void) { return active->clockMs; }

  // ---- Map services
  static const char *BSPEntityData(void) {
    // nullptr says the map has no entity text at all, which differs from having an empty one. The
    // pointer goes stale when entityText is changed.
    return active->hasEntityText ? active->entityText.c_str() : nullptr;
  }
  // Sweeps the box from start to end through the boxes that pass the filter, filling
  // the fields the server fills (surface name and contents stay as they were).
  static void Sweep(botTrace_t *trace, const vec3_t start, const vec3_t mins,
                    const vec3_t maxs, const vec3_t end, int contentmask, int onlyEnt,
                    int passent) {
    // 1 means the whole move is free; a box has to be entered earlier than the best so far to
    // replace it.
    float best = 1.0f;
    const FakeBotImports::MapBox *hit = nullptr;
    float normal[3] = {0, 0, 0}, dist = 0;
    bool startSolid = false, allSolid = false;
    const float zero[3] = {0, 0, 0};
    // A missing corner becomes zero, so leaving out both traces a point.
    if (!mins) mins = zero;
    if (!maxs) maxs = zero;
    for (const auto &b : active->boxes) {
      if (!(b.contents & contentmask)) continue;
      // With onlyEnt at 0 or more just that entity's boxes are tested and passent has no say. With
      // -1 every entity but passent is tested.
      if (onlyEnt >= 0 ? b.entityNum != onlyEnt : b.entityNum == passent) continue;
      float emin[3], emax[3];
      for (int i = 0; i < 3; i++) {
        // The box is grown so that the sweep becomes a moving point. A wall from 100 to 200 on x
        // with a trace box from -16 to 16 starts at 84, so a move from 0 to 168 stops at fraction
        // 0.5. The plane is still that of the real wall: normal -1, distance -100.
        emin[i] = b.mins[i] - maxs[i];
        emax[i] = b.maxs[i] - mins[i];
      }
      // Points on a face count as outside, so a box resting against a wall or on a floor does not
      // start solid and can slide along it.
      auto inside = [&](const float *p) {
        for (int i = 0; i < 3; i++)
          if (p[i] <= emin[i] || p[i] >= emax[i]) return false;
        return true;
      };
      // A move that starts and ends in the same box is stuck: best drops to 0 and no later entry
      // can beat it. One that gets out marks startSolid and passes through that box freely.
      if (inside(start)) {
        startSolid = true;
        if (inside(end)) {
          allSolid = true;
          best = 0;
          hit = &b;
        }
        continue;
      }
      float enter = -1e30f, leave = 1e30f;
      int axis = -1;
      float sign = 0;
      bool miss = false;
      for (int i = 0; i < 3 && !miss; i++) {
        const float d = end[i] - start[i];
        // Without movement on this axis there is nothing to divide by. Merely touching a face is a
        // miss, in keeping with the inside test.
        if (d == 0) {
          if (start[i] <= emin[i] || start[i] >= emax[i]) miss = true;
          continue;
        }
        float t1 = (emin[i] - start[i]) / d, t2 = (emax[i] - start[i]) / d;
        float s = -1;  // entering through the low face means the normal points down
        if (t1 > t2) {
          std::swap(t1, t2);
          s = 1;
        }
        // The last face to be crossed on the way in is the one that is hit, so the largest entry
        // fraction also picks the axis and direction of the normal.
        if (t1 > enter) {
          enter = t1;
          axis = i;
          sign = s;
        }
        leave = std::min(leave, t2);
      }
      // A negative enter means the faces lie behind the start, as when moving away from a wall
      // being touched. Moving into that wall gives 0 and stops at once. On a tie the box added
      // first is kept.
      if (miss || axis < 0 || enter > leave || enter < 0 || enter >= best) continue;
      best = enter;
      hit = &b;
      normal[0] = normal[1] = normal[2] = 0;
      normal[axis] = sign;
      dist = sign > 0 ? b.maxs[axis] : -b.mins[axis];
    }
    trace->allSolid = allSolid;
    trace->startSolid = startSolid;
    trace->fraction = best;
    for (int i = 0; i < 3; i++) {
      trace->endPos[i] = start[i] + best * (end[i] - start[i]);
      trace->planeNormal[i] = normal[i];
    }
    trace->planeDist = dist;
    trace->planeType = 0;
    trace->planeSignBits = 0;
    trace->exp_dist = 0;
    trace->sidenum = 0;
    trace->surfaceFlags = hit ? hit->surfaceFlags : 0;
    trace->surfaceValue = 0;
    trace->entityNum = hit ? hit->entityNum : 1023;
  }
  static void Trace(botTrace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                    const vec3_t end, int passent, int contentmask) {
    active->traceCalls++;
    // The last filter values are kept so that a test can check what the library asked for.
    // EntityTrace records the mask but leaves lastPassEnt as it was.
    active->lastPassEnt = passent;
    active->lastContentMask = contentmask;
    Sweep(trace, start, mins, maxs, end, contentmask, -1, passent);
  }
  static void EntityTrace(botTrace_t *trace, const vec3_t start, const vec3_t mins,
                          const vec3_t maxs, const vec3_t end, int entnum, int contentmask) {
    active->entityTraceCalls++;
    active->lastContentMask = contentmask;
    Sweep(trace, start, mins, maxs, end, contentmask, entnum, -1);
  }
  static int PointContents(const vec3_t point) {
    active->contentsCalls++;
    int contents = 0;
    for (const auto &b : active->boxes) {
      bool in = true;
      for (int i = 0; i < 3; i++)
        if (point[i] < b.mins[i] || point[i] > b.maxs[i]) in = false;
      if (in) contents |= b.contents;
    }
    return contents;
  }
  static void InlineModelBounds(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs,
                                vec3_t origin) {
    auto it = active->inlineModels.find(modelnum);
    FakeBotImports::ModelBounds m{};
    // An unknown model number keeps the zeroed bounds and is not reported as a failure.
    if (it != active->inlineModels.end()) m = it->second;
    for (int i = 0; i < 3; i++) {
      mins[i] = m.mins[i];
      maxs[i] = m.maxs[i];
      if (origin) origin[i] = 0;
    }
    // turned models take the cube of their radius, as the server gives them
    if (angles && (angles[0] || angles[1] || angles[2])) {
      float r2 = 0;
      for (int i = 0; i < 3; i++) {
        // Taking the farther side on each axis gives a radius that covers the model however it is
        // turned. Reaches of 3, 4 and 0 give a radius of 5, so each axis runs from -5 to 5.
        const float a = std::max(std::fabs(m.mins[i]), std::fabs(m.maxs[i]));
        r2 += a * a;
      }
      const float r = std::sqrt(r2);
      for (int i = 0; i < 3; i++) {
        mins[i] = -r;
        maxs[i] = r;
      }
    }
  }
};

FakeBotImports::FakeBotImports() {
  if (active) {
    // ADD_FAILURE records the error without stopping, so the newer instance still takes over as
    // the active one.
    ADD_FAILURE() << "two fake bot import tables at once";
  }
  active = this;
  table_.Print = FakeBotImportCalls::Print;
  // ---- Client commands and debug lines.
  table_.BotClientCommand = FakeBotImportCalls::ClientCommand;
  table_.DebugLineCreate = FakeBotImportCalls::DebugLineCreate;
  table_.DebugLineDelete = FakeBotImportCalls::DebugDelete;
  table_.DebugLineShow = FakeBotImportCalls::DebugLineShow;
  table_.DebugPolygonCreate = FakeBotImportCalls::DebugPolygonCreate;
  table_.DebugPolygonDelete = FakeBotImportCalls::DebugDelete;
  // ---- end of client commands and debug lines
  table_.GetMemory = FakeBotImportCalls::GetMemory;
  table_.FreeMemory = FakeBotImportCalls::FreeMemory;
  table_.AvailableMemory = FakeBotImportCalls::AvailableMemory;
  table_.HunkAlloc = FakeBotImportCalls::HunkAlloc;
  table_.FS_FOpenFile = FakeBotImportCalls::FS_FOpenFile;
  table_.FS_Read = FakeBotImportCalls::FS_Read;
  table_.FS_Write = FakeBotImportCalls::FS_Write;
  table_.FS_FCloseFile = FakeBotImportCalls::FS_FCloseFile;
  table_.FS_Seek = FakeBotImportCalls::FS_Seek;
  table_.Sys_Milliseconds = FakeBotImportCalls::Milliseconds;
  // map services
  table_.BSPEntityData = FakeBotImportCalls::BSPEntityData;
  table_.Trace = FakeBotImportCalls::Trace;
  table_.EntityTrace = FakeBotImportCalls::EntityTrace;
  table_.PointContents = FakeBotImportCalls::PointContents;
  table_.BSPModelMinsMaxsOrigin = FakeBotImportCalls::InlineModelBounds;
}

FakeBotImports::~FakeBotImports() {
  // Frees zone blocks the library kept, without failing the test. A test that cares about leaks
  // can compare zoneAllocs with zoneFrees.
  for (auto &b : zoneBlocks_) {
    free(const_cast<void *>(b.first));
  }
  active = nullptr;
}

// True for a pointer anywhere inside a block, not just at its start. The 16 spare bytes count as
// well, so a request for 32 covers 48.
bool FakeBotImports::isHunkBlock(const void *p) const {
  for (const auto &b : hunk_) {
    if (p >= (const void *)b.data() && p < (const void *)(b.data() + b.size())) {
      return true;
    }
  }
  return false;
}

void FakeBotImports::addBox(const float mins[3], const float maxs[3], int contents, int entityNum,
                            int surfaceFlags) {
  MapBox b{};
  for (int i = 0; i < 3; i++) {
    b.mins[i] = mins[i];
    b.maxs[i] = maxs[i];
  }
  b.contents = contents;
  b.entityNum = entityNum;
  b.surfaceFlags = surfaceFlags;
  boxes.push_back(b);
}

// Joins the messages of one type in the order they were printed, with nothing put between them.
std::string FakeBotImports::printed(int type) const {
  std::string s;
  for (const auto &p : prints) {
    if (p.type == type) {
      s += p.text;
    }
  }
  return s;
}

// Puts the type before each message, so "a" of type 1 followed by "b" of type 3 gives "1:a3:b".
// This shows the order across types, which printed cannot.
std::string FakeBotImports::allPrinted() const {
  std::string s;
  for (const auto &p : prints) {
    s += std::to_string(p.type) + ":" + p.text;
  }
  return s;
}

}  // namespace dvtest
