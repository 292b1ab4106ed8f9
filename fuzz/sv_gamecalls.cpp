// Hostile module arguments: a bytecode game module's system calls with arbitrary
// numbers and words. Every call either works inside the module's memory or ends in a
// drop error; the address sanitizer sees any access outside.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/sv_fuzz.h"
#include "mapwriter.h"
#include "yvmasm.h"

namespace {

// Calls that reach outside the process (commands, files written, packets sent) are
// left out; everything else in the table is fair game.
const int kCalls[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   11,  13,  15,  16,
                      17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,
                      31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,
                      100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
                      200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 300, 301,
                      302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315,
                      316, 317, 318, 400, 403, 406, 416, 419, 420, 422, 423, 500, 502, 503,
                      506, 507, 511, 513, 514, 519, 521, 532, 560, 570, 580, 581, 600, 603,
                      700, 46,  602, 999};

// The module sets the bot library up with each level (command 0), so the library's
// entries meet hostile arguments in their set-up state too.
const char kModule[] =
    ".data\nreserved: .word 0\n.bss\nheap: .space 65536\n.code\n"
    ".proc vmMain 16\n  local 24\n  load4\n  const 0\n  ne not_init\n  syscall 200\n"
    "  pop\nnot_init:\n  const 0\n  leave 16\n.endproc\n";

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

void Init() {
  Fuzz_QuietPlatform();
  const std::string game = svfuzz::MakeHome("sv");
  mapwriter::Builder b;
  const int solid = b.AddShader("textures/base/solid", 0, CONTENTS_SOLID);
  const float f0[3] = {-256, -256, -16}, f1[3] = {256, 256, 0};
  b.AddBox(f0, f1, solid);
  const float w0[3] = {-8, -256, 0}, w1[3] = {8, -32, 128};
  b.AddBox(w0, w1, solid);
  b.BeginModel();
  const float d0[3] = {-8, -32, 0}, d1[3] = {8, 32, 96};
  b.AddBox(d0, d1, solid);
  b.SetAreaSplitsX({0});
  b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n");
  WriteFile(game + "/maps/fuzz.bsp", mapwriter::Serialize(b.Build(2, true)));
  yvmasm::Output out;
  if (!yvmasm::Assemble(kModule, &out)) {
    abort();
  }
  WriteFile(game + "/vm/ybgame.yvm", out.image);
  mkdir((game + "/botfiles").c_str(), 0755);
  const std::string none = "// nothing defined\n";
  WriteFile(game + "/botfiles/weapons.c", std::vector<uint8_t>(none.begin(), none.end()));
  WriteFile(game + "/botfiles/items.c", std::vector<uint8_t>(none.begin(), none.end()));
  svfuzz::StartEngine("0", 0, nullptr);
}

// One call from one record of the input. A drop error ends the level and the next
// record respawns it; quick successive drops must not chain into a fatal error.
void CallOne(const uint8_t *rec, size_t) {
  if (level.state != LEVEL_RUNNING || !gvm) {
    Cmd_ExecuteString("map fuzz");
  }
  intptr_t args[16] = {0};
  svfuzz::UnpackCall(rec, kCalls, sizeof(kCalls) / sizeof(kCalls[0]), 13, args);
  SV_DispatchGameTrap(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  svfuzz::FeedCallRecords(data, size, 13, CallOne);
  return 0;
}
