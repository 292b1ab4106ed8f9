// Archives sent to clients that lack them: blocks of 1024 bytes through the client's
// channel, up to 48 in flight, each acknowledged with "nextdl".
#include <cstdlib>
#include <cstring>

#include "server/sv_local.h"

#define DOWNLOAD_MSG_BYTES 2048
#define DOWNLOAD_REFUSAL_CHARS 1024
#define DOWNLOAD_RESEND_MSEC 1000
// "donedl" resends a whole gamestate; a client needs it once per set of downloads.
#define DONEDL_BURST 2
#define DONEDL_PERIOD 3000

static int SV_DownloadSlot(const serverClient_t *cl) { return (int)(cl - svs.clients); }

// The message every download packet starts with: the channel's command acknowledgement
// and the download opcode with the block number. The wire carries 16 bits of it.
static void SV_BeginDownloadMessage(msg_t *msg, byte *data, const serverClient_t *cl, int block) {
  MSG_Init(msg, data, DOWNLOAD_MSG_BYTES);
  MSG_WriteLong(msg, cl->lastClientCommand);
  MSG_WriteByte(msg, svc_download);
  MSG_WriteShort(msg, block);
}

static void SV_SendDownloadRefusal(serverClient_t *cl, const char *text) {
  byte data[DOWNLOAD_MSG_BYTES + MSG_SPARE_BYTES];
  msg_t msg;
  SV_BeginDownloadMessage(&msg, data, cl, 0);
  MSG_WriteLong(&msg, -1);
  MSG_WriteString(&msg, text);
  MSG_WriteByte(&msg, svc_EOF);
  SV_Netchan_Transmit(cl, &msg);
}

// True when the name, without its ".pk3", is one of the archives the level references.
static bool SV_IsReferencedPak(const char *name) {
  char base[sizeof(((serverClient_t *)nullptr)->downloadName)];
  Y_strncpyz(base, name, sizeof(base));
  char *dot = strrchr(base, '.');
  if (!dot || Y_stricmp(dot + 1, "pk3")) {
    return false;
  }
  *dot = '\0';
  Cmd_TokenizeStringIgnoreQuotes(Cvar_VariableString("sv_referencedPakNames"));
  for (int i = 0; i < Cmd_Argc(); i++) {
    if (!FS_FilenameCompare(Cmd_Argv(i), base)) {
      return true;
    }
  }
  return false;
}

// The file system opens '\\' and ':' like '/', so the name is split on all three: a
// spelling with another separator must not slip a base-game archive past the test.
static bool SV_IsStockDownload(const char *name) {
  char game[sizeof(((serverClient_t *)nullptr)->downloadName)];
  Y_strncpyz(game, name, sizeof(game));
  for (char *s = game; *s; s++) {
    if (*s == '\\' || *s == ':') {
      *s = '/';
    }
  }
  char *slash = strchr(game, '/');
  if (!slash) {
    return FS_IsStockPak("", game);
  }
  *slash = '\0';
  return FS_IsStockPak(game, slash + 1);
}

// Checks a new request and opens its file; false when it was refused (the refusal is
// then sent and the request forgotten).
static bool SV_OpenDownload(serverClient_t *cl) {
  const int slot = SV_DownloadSlot(cl);
  const char *name = cl->downloadName;
  char refusal[DOWNLOAD_REFUSAL_CHARS];
  refusal[0] = '\0';
  const int allow = Cvar_VariableIntegerValue("sv_allowDownload");
  if (!SV_IsReferencedPak(name)) {
    Com_Printf("clientDownload: %d : \"%s\" is not referenced and cannot be downloaded.\n", slot,
               name);
    Com_sprintf(refusal, sizeof(refusal), "File \"%s\" is not referenced and cannot be downloaded.",
                name);
  } else if (SV_IsStockDownload(name)) {
    Com_Printf("clientDownload: %d : \"%s\" cannot download game pk3 files\n", slot, name);
    Com_sprintf(refusal, sizeof(refusal), "Cannot autodownload game pk3 file \"%s\"", name);
  } else if ((allow & 5) != 1) {
    Com_Printf("clientDownload: %d : \"%s\" download disabled\n", slot, name);
    if (sv_pure && sv_pure->integer) {
      Com_sprintf(refusal, sizeof(refusal),
                  "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                  "You will need to get this file elsewhere before you can connect to this pure "
                  "server.\n",
                  name);
    } else {
      Com_sprintf(refusal, sizeof(refusal),
                  "Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                  "The server you are connecting to is not a pure server, set autodownload to No "
                  "in your settings and you might be able to join the game anyway.\n",
                  name);
    }
  } else {
    cl->downloadSize = FS_SV_FOpenFileRead(name, &cl->download);
    if (cl->downloadSize < 0) {
      cl->download = 0;
      Com_Printf("clientDownload: %d : \"%s\" file not found on server\n", slot, name);
      Com_sprintf(refusal, sizeof(refusal), "File \"%s\" not found on server for autodownloading.\n",
                  name);
    }
  }
  if (refusal[0]) {
    SV_SendDownloadRefusal(cl, refusal);
    SV_CloseDownload(cl);
    return false;
  }
  Com_Printf("clientDownload: %d : beginning \"%s\"\n", slot, name);
  cl->downloadCount = 0;
  cl->downloadClientBlock = 0;
  cl->downloadCurrentBlock = 0;
  cl->downloadXmitBlock = 0;
  cl->downloadEOF = 0;
  return true;
}

// Reads ahead until the window is full or the file is read, then queues the empty end
// block.
static void SV_FillDownloadWindow(serverClient_t *cl) {
  while (cl->downloadCurrentBlock - cl->downloadClientBlock < DOWNLOAD_WINDOW &&
         cl->downloadCount < cl->downloadSize) {
    const int slot = cl->downloadCurrentBlock % DOWNLOAD_WINDOW;
    if (!cl->downloadBlocks[slot]) {
      cl->downloadBlocks[slot] = (byte *)Z_Malloc(DOWNLOAD_BLOCK);
    }
    int want = cl->downloadSize - cl->downloadCount;
    if (want > DOWNLOAD_BLOCK) {
      want = DOWNLOAD_BLOCK;
    }
    const int got = FS_Read(cl->downloadBlocks[slot], want, cl->download);
    if (got <= 0) {
      // The file ends early: what was read is all there is.
      cl->downloadCount = cl->downloadSize;
      break;
    }
    cl->downloadBlockSize[slot] = got;
    cl->downloadCount += got;
    cl->downloadCurrentBlock++;
  }
  if (cl->downloadCount >= cl->downloadSize && !cl->downloadEOF &&
      cl->downloadCurrentBlock - cl->downloadClientBlock < DOWNLOAD_WINDOW) {
    cl->downloadBlockSize[cl->downloadCurrentBlock % DOWNLOAD_WINDOW] = 0;
    cl->downloadCurrentBlock++;
    cl->downloadEOF = 1;
  }
}

int SV_WriteDownloadBlock(serverClient_t *cl) {
  if (!cl->downloadName[0]) {
    return 0;
  }
  if (!cl->download && !SV_OpenDownload(cl)) {
    return 1;
  }
  SV_FillDownloadWindow(cl);
  if (cl->downloadClientBlock == cl->downloadCurrentBlock) {
    return 0;
  }
  if (cl->downloadXmitBlock == cl->downloadCurrentBlock) {
    // Everything queued is out; without progress for a second, start over from the
    // first block the client has not acknowledged.
    if (svs.time - cl->downloadSendTime > DOWNLOAD_RESEND_MSEC) {
      cl->downloadXmitBlock = cl->downloadClientBlock;
    } else {
      return 0;
    }
  }
  const int slot = cl->downloadXmitBlock % DOWNLOAD_WINDOW;
  const int size = cl->downloadBlockSize[slot];
  byte data[DOWNLOAD_MSG_BYTES + MSG_SPARE_BYTES];
  msg_t msg;
  SV_BeginDownloadMessage(&msg, data, cl, cl->downloadXmitBlock);
  if (cl->downloadXmitBlock == 0) {
    MSG_WriteLong(&msg, cl->downloadSize);
  }
  MSG_WriteShort(&msg, size);
  if (size > 0) {
    MSG_WriteData(&msg, cl->downloadBlocks[slot], size);
  }
  MSG_WriteByte(&msg, svc_EOF);
  SV_Netchan_Transmit(cl, &msg);
  Com_DPrintf("clientDownload: %d : writing block %d\n", SV_DownloadSlot(cl),
              cl->downloadXmitBlock);
  cl->downloadXmitBlock++;
  cl->downloadSendTime = svs.time;
  return 1;
}

int SV_SendDownloadBlocks(void) {
  if (!svs.clients) {
    return 0;
  }
  int sent = 0;
  const int count = SV_ClientCount();
  for (int i = 0; i < count; i++) {
    serverClient_t *cl = &svs.clients[i];
    if (cl->state >= CS_CONNECTED && cl->downloadName[0]) {
      sent += SV_WriteDownloadBlock(cl);
    }
  }
  return sent;
}

void SV_Download_f(serverClient_t *cl) {
  // Arguments first: closing must not be what clears the command's tokens.
  char name[sizeof(cl->downloadName)];
  Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
  SV_CloseDownload(cl);
  Y_strncpyz(cl->downloadName, name, sizeof(cl->downloadName));
}

// The client acknowledges the 16 bits of the block number the wire carried, read
// signed or unsigned; a client that counts on in full is understood as well, so that
// archives of more than 65535 blocks arrive.
static bool SV_AckMatches(int ack, int expected) {
  return ack == expected || ack == (expected & 0xFFFF) || ack == (int16_t)(expected & 0xFFFF);
}

void SV_NextDownload_f(serverClient_t *cl) {
  const int ack = atoi(Cmd_Argv(1));
  const int block = cl->downloadClientBlock;
  // An acknowledgement of a block never queued is as broken as one out of order: it
  // would move the window past what was read and send stale slots.
  if (!SV_AckMatches(ack, block) || (cl->download && block >= cl->downloadCurrentBlock)) {
    SV_DisconnectClient(cl, "broken download");
    return;
  }
  const int slot = SV_DownloadSlot(cl);
  Com_DPrintf("clientDownload: %d : client acknowledge of block %d\n", slot, block);
  if (cl->downloadBlockSize[block % DOWNLOAD_WINDOW] == 0) {
    Com_Printf("clientDownload: %d : file \"%s\" completed\n", slot, cl->downloadName);
    SV_CloseDownload(cl);
    return;
  }
  cl->downloadSendTime = svs.time;
  cl->downloadClientBlock++;
}

void SV_StopDownload_f(serverClient_t *cl) {
  if (cl->downloadName[0]) {
    Com_DPrintf("clientDownload: %d : file \"%s\" aborted\n", SV_DownloadSlot(cl),
                cl->downloadName);
  }
  SV_CloseDownload(cl);
}

void SV_DoneDownload_f(serverClient_t *cl) {
  if (cl->state == CS_ACTIVE) {
    return;
  }
  // Each one costs a whole gamestate: a client that repeats it is not served again.
  if (SV_LeakyBucketLimit(&cl->doneDownloadLimit, DONEDL_BURST, DONEDL_PERIOD)) {
    Com_DPrintf("clientDownload: %s : donedl refused, sent too often\n", cl->name);
    return;
  }
  Com_DPrintf("clientDownload: %s Done\n", cl->name);
  SV_SendClientGameState(cl);
}

void SV_CloseDownload(serverClient_t *cl) {
  if (cl->download) {
    FS_FCloseFile(cl->download);
    cl->download = 0;
  }
  cl->downloadName[0] = '\0';
  for (int i = 0; i < DOWNLOAD_WINDOW; i++) {
    if (cl->downloadBlocks[i]) {
      Z_Free(cl->downloadBlocks[i]);
      cl->downloadBlocks[i] = nullptr;
    }
    cl->downloadBlockSize[i] = 0;
  }
}
