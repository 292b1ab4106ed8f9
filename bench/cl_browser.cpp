// The master list: 4096 addresses in 16 answers of 256 records, parsed and checked for
// duplicates from a fresh query. Goal: under 1 ms for all 16.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "client/cl_browser.h"
#include "client/cl_local.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"

namespace {

// Feeds the client sixteen prebuilt server-list answers and times how long it takes to absorb
// them. Setup runs once: it brings the client up, then writes the packets into static buffers that
// no iteration changes. Each iteration first issues a new query, then passes the packets in as if
// they came from the master's address, and stops the run unless exactly 4096 entries result.
constexpr int kPackets = 16;
constexpr int kPerPacket = 256;
byte packets[kPackets][MAX_MSGLEN];
int packetSizes[kPackets];
netadr_t master;

void Setup() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  Fuzz_QuietPlatform();
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath /tmp +set net_enabled 0 +set vm_ui 0 "
           "+set com_hunkMegs 64 +set com_zoneMegs 32 +set sv_master1 127.0.0.1:27950",
           DV_BINARY_DIR);
  Com_SetClient(CL_ClientTable());
  Com_Init(commandLine);
  NET_StringToAdr("127.0.0.1:27950", &master, ADR_IP);
  for (int p = 0; p < kPackets; p++) {
    int at = 0;
    // The 22 bytes are the four 0xff marks and the 18 letters, without the terminating zero.
    memcpy(packets[p], "\xff\xff\xff\xffgetserversResponse", 22);
    at = 22;
    for (int i = 0; i < kPerPacket; i++) {
      const int n = p * kPerPacket + i;
      // n differs for each record over all packets, so no address repeats: p = 3, i = 5 gives n =
      // 773 and last bytes 3 and 5. The final two bytes are port 27960, high byte first.
      const byte record[7] = {'\\', 10, 1, (byte)(n >> 8), (byte)n, 0x6d, 0x38};
      memcpy(packets[p] + at, record, 7);
      at += 7;
    }
    memcpy(packets[p] + at, "\\EOT", 4);
    packetSizes[p] = at + 4;
  }
}

void BM_MasterList4096(benchmark::State &state) {
  Setup();
  for (auto _ : state) {
    Cbuf_ExecuteText(EXEC_NOW, "globalservers 1 68\n");
    for (int p = 0; p < kPackets; p++) {
      msg_t msg;
      MSG_Init(&msg, packets[p], MAX_MSGLEN);
      msg.cursize = packetSizes[p];
      CL_PacketEvent(&master, &msg);
    }
    if (clb.numglobalservers != 4096) {
      state.SkipWithError("list not filled");
      return;
    }
  }
}
BENCHMARK(BM_MasterList4096)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
