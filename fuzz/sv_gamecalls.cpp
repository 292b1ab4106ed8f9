// Hostile module arguments: a bytecode game module's system calls with arbitrary
// numbers and words. Every call either works inside the module's memory or ends in a
// drop error; the address sanitizer sees any access outside.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "mapwriter.h"
#include "server/sv_local.h"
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

const char kModule[] =
    ".data\nreserved: .word 0\n.bss\nheap: .space 65536\n.code\n"
    ".proc vmMain 16\n  const 0\n  leave 16\n.endproc\n";

std::string g_dir;

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
}

void Cleanup() {
  if (!g_dir.empty()) {
    std::string cmd = "rm -rf '" + g_dir + "'";
    if (system(cmd.c_str()) != 0) {
      // nothing more to do at exit
    }
  }
}

void Init() {
  Fuzz_QuietPlatform();
  char tmpl[] = "/tmp/dv_fuzz_svXXXXXX";
  g_dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  atexit(Cleanup);
  mkdir((g_dir + "/yxdv4").c_str(), 0755);
  mkdir((g_dir + "/yxdv4/maps").c_str(), 0755);
  mkdir((g_dir + "/yxdv4/vm").c_str(), 0755);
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
  WriteFile(g_dir + "/yxdv4/maps/fuzz.bsp", mapwriter::Serialize(b.Build(2, true)));
  yvmasm::Output out;
  if (!yvmasm::Assemble(kModule, &out)) {
    abort();
  }
  WriteFile(g_dir + "/yxdv4/vm/ybgame.yvm", out.image);
  const char cfg[] = "// fuzz\n";
  WriteFile(g_dir + "/yxdv4/default.cfg", std::vector<uint8_t>(cfg, cfg + sizeof(cfg) - 1));
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set sv_pure 0 "
           "+set vm_game 1 +set com_hunkMegs 64 +set com_zoneMegs 32 +set dedicated 1",
           g_dir.c_str(), g_dir.c_str());
  Com_Init(commandLine);
}

void Spawn() { Cmd_ExecuteString("map fuzz"); }


// One call from one record of the input; a drop error returns here.
void RunOne(const uint8_t *rec) {
  if (sigsetjmp(errorRecoveryPoint, 1) != 0) {
    // The level is gone and the next record respawns it; quick successive drops must
    // not chain into a fatal error.
    Com_ResetErrorState();
    return;
  }
  errorRecoveryArmed = true;
  if (level.state != LEVEL_RUNNING || !gvm) {
    Spawn();
  }
  intptr_t args[16] = {0};
  const uint16_t pick = (uint16_t)(rec[0] | (rec[1] << 8));
  args[0] = kCalls[pick % (sizeof(kCalls) / sizeof(kCalls[0]))];
  for (int i = 0; i < 13; i++) {
    int32_t w;
    memcpy(&w, rec + 2 + i * 4, 4);
    args[i + 1] = w;
  }
  SV_DispatchGameTrap(args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  const size_t record = 2 + 13 * 4;
  for (size_t at = 0; at + record <= size && at < record * 16; at += record) {
    RunOne(data + at);
  }
  return 0;
}
