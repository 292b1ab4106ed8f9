// A stand-in for the server's bot import table: the bot library's tests run on it
// without a server. Printing is recorded, memory calls are counted (the hunk can be
// made to refuse, as the server's does once temporary marks are set), script files
// live in memory, and the clock is set by the test.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/botlib_abi.h"

namespace dvtest {

struct BotPrint {
  int type;
  std::string text;
};

class FakeBotImports {
 public:
  // Becomes the one active fake; the table() it gives calls into it.
  FakeBotImports();
  ~FakeBotImports();
  FakeBotImports(const FakeBotImports &) = delete;
  FakeBotImports &operator=(const FakeBotImports &) = delete;

  const botImportTable_t *table() const { return &table_; }

  // Everything printed, in order, and the texts of one print type joined.
  std::vector<BotPrint> prints;
  std::string printed(int type) const;
  std::string allPrinted() const;

  // Memory: zone blocks outstanding and the counts of each service's calls.
  int zoneAllocs = 0, zoneFrees = 0, hunkAllocs = 0;
  bool refuseHunk = false;  // the hunk service answers with no block (and counts it)
  int hunkRefusals = 0;
  size_t zoneOutstanding() const { return zoneBlocks_.size(); }
  bool isZoneBlock(const void *p) const { return zoneBlocks_.count(p) != 0; }
  bool isHunkBlock(const void *p) const;

  // ---- Client commands and debug lines (elementary actions, debug drawing).
  struct ClientCommand {
    int client;
    std::string text;
  };
  std::vector<ClientCommand> clientCommands;
  // Line handles count up from 1; once debugLineLimit are handed out, creating one
  // answers 0, as the server's full list does.
  int debugLineLimit = 1 << 30;
  int debugLinesCreated = 0, debugLineShows = 0;
  struct DebugLine {
    int line;
    float start[3], end[3];
    int color;
  };
  DebugLine lastDebugLine{};
  // ---- end of client commands and debug lines

  // Files: what a read open finds, what a write open left behind at its close.
  std::map<std::string, std::string> files;
  int opens = 0;
  int openHandles() const { return (int)handles_.size(); }

  int clockMs = 0;

  // ---- Map services: entity text, a world of boxes, inline model bounds.
  // The text the entity-data service gives (null when hasEntityText is false).
  std::string entityText;
  bool hasEntityText = true;
  struct MapBox {
    float mins[3], maxs[3];
    int contents;
    int entityNum;     // 1022 for the world
    int surfaceFlags;
  };
  // Traces sweep the box against each of these, as the server's do against brushes.
  std::vector<MapBox> boxes;
  void addBox(const float mins[3], const float maxs[3], int contents, int entityNum = 1022,
              int surfaceFlags = 0);
  struct ModelBounds {
    float mins[3], maxs[3];
  };
  std::map<int, ModelBounds> inlineModels;
  int traceCalls = 0, entityTraceCalls = 0, contentsCalls = 0;
  // The last trace's arguments, as the service received them.
  int lastPassEnt = 0, lastContentMask = 0;

 private:
  friend struct FakeBotImportCalls;
  struct Handle {
    std::string name;
    std::string data;
    size_t pos = 0;
    bool write = false;
  };
  botImportTable_t table_{};
  std::map<const void *, size_t> zoneBlocks_;
  std::vector<std::vector<unsigned char>> hunk_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 1;
};

}  // namespace dvtest
