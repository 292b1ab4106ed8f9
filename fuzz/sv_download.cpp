// Hostile download commands: a client on the running sample level sends "download"
// with any name, "nextdl" with right and wrong block numbers, "stopdl" and "donedl" in
// any order, mixed with send passes, clock jumps and changes of "sv_allowDownload".
// The server offers a few files of its own (one of them a base-game name, one missing).
// Nothing leaves the process: the network is off and the client sits on the loopback
// queue. Without the sample content the slots are set up by hand.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/sv_fuzz.h"

namespace {

const char *const kReferenced = "yxdv4/sample dltest/small dltest/multi yxdv4/zDvk0 dltest/gone";
const char *const kNames[] = {"dltest/small.pk3", "dltest/multi.pk3", "yxdv4/zDvk0.pk3",
                              "dltest/gone.pk3",  "yxdv4/sample.pk3", "dltest\\multi.pk3",
                              "dltest/small",     "../etc/passwd",    ""};

void WriteFile(const std::string &path, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  for (size_t i = 0; i < size; i++) fputc((int)((i * 37) & 0xFF), f);
  fclose(f);
}

void Init() {
  Fuzz_QuietPlatform();
  const std::string game = svfuzz::MakeHome("dl");
  const std::string &home = svfuzz::g_home;
  mkdir((home + "/dltest").c_str(), 0755);
  svfuzz::CopySampleLevel(true);
  // Files the level claims to reference: under one block, a few windows' worth.
  WriteFile(home + "/dltest/small.pk3", 1000);
  WriteFile(home + "/dltest/multi.pk3", 130 * 1024 + 17);
  svfuzz::StartEngine("0", 4, "+set sv_reconnectlimit 0");
  // The stock name is written after the start so that no search path reads it.
  WriteFile(game + "/zDvk0.pk3", 50);
  if (!svfuzz::g_haveLevel) {
    svfuzz::FakeSlots(4, LEVEL_LOADING);
  }
}

serverClient_t *Client() {
  if (serverClient_t *cl = svfuzz::FindClient(1234)) {
    return cl;
  }
  if (svfuzz::g_haveLevel) {
    svfuzz::SendConnect(svfuzz::Loopback());
  } else {
    svfuzz::FakeConnect(1234);
  }
  return svfuzz::FindClient(1234);
}

void Run(serverClient_t *cl, const char *text) {
  Cmd_TokenizeString(text);
  const char *verb = Cmd_Argv(0);
  if (!strcmp(verb, "download")) {
    SV_Download_f(cl);
  } else if (!strcmp(verb, "nextdl")) {
    SV_NextDownload_f(cl);
  } else if (!strcmp(verb, "stopdl")) {
    SV_StopDownload_f(cl);
  } else {
    SV_DoneDownload_f(cl);
  }
}

void Feed(const uint8_t *data, size_t size) {
  svfuzz::EnsureLevel();
  // Every input starts from the same place: no download, the defaults.
  Cvar_Set("sv_referencedPakNames", kReferenced);
  Cvar_Set("sv_allowDownload", "1");
  Cvar_Set("sv_pure", "0");
  if (serverClient_t *cl = Client()) {
    SV_CloseDownload(cl);
    cl->downloadSize = cl->downloadCount = 0;
    cl->downloadClientBlock = cl->downloadCurrentBlock = cl->downloadXmitBlock = 0;
    cl->downloadEOF = cl->downloadSendTime = 0;
    memset(&cl->doneDownloadLimit, 0, sizeof(cl->doneDownloadLimit));
  }
  size_t at = 0;
  auto next = [&]() -> int { return at < size ? data[at++] : 0; };
  char text[MAX_STRING_CHARS];
  for (int steps = 0; at < size && steps < 256; steps++) {
    serverClient_t *cl = Client();
    if (!cl) return;
    const int op = next();
    switch (op % 9) {
      case 0:
        Com_sprintf(text, sizeof(text), "download \"%s\"",
                    kNames[next() % (sizeof(kNames) / sizeof(kNames[0]))]);
        Run(cl, text);
        break;
      case 1: {
        // A name of the input's own bytes, up to a terminating zero.
        int n = 0;
        while (at < size && data[at] && n < 200) text[n++] = (char)data[at++];
        text[n] = '\0';
        if (at < size) at++;
        char line[MAX_STRING_CHARS];
        Com_sprintf(line, sizeof(line), "download \"%s\"", text);
        Run(cl, line);
        break;
      }
      case 2: {
        // The block the server waits for, in one of the forms a client may send it.
        const int b = cl->downloadClientBlock;
        const int forms[3] = {b, b & 0xFFFF, (int16_t)(b & 0xFFFF)};
        Com_sprintf(text, sizeof(text), "nextdl %d", forms[next() % 3]);
        Run(cl, text);
        break;
      }
      case 3: {
        const int v = next() | next() << 8 | next() << 16 | next() << 24;
        Com_sprintf(text, sizeof(text), "nextdl %d", v);
        Run(cl, text);
        break;
      }
      case 4:
        Run(cl, "stopdl");
        break;
      case 5:
        cl->state = (next() & 1) ? CS_ACTIVE : CS_CONNECTED;
        Run(cl, "donedl");
        break;
      case 6:
        for (int n = next() % 64; n >= 0; n--) SV_SendDownloadBlocks();
        break;
      case 7:
        svs.time += next() * 16;
        break;
      default:
        Cvar_Set("sv_allowDownload", Com_TempFormat("%d", next() % 16));
        Cvar_Set("sv_pure", Com_TempFormat("%d", next() & 1));
        break;
    }
    NET_ResetQueues();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  svfuzz::StartOnce(Init);
  svfuzz::RunGuarded(Feed, data, size);
  return 0;
}
