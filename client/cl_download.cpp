// Archives the gamestate names but this client lacks: the list of missing ones, the
// choice between the server's HTTP host and blocks over the connection, and the blocks
// themselves, acknowledged one by one and checked against the server's references when
// the file is complete.
#include "client/cl_local.h"
#include "common/files/files.h"


#define DOWNLOAD_CHUNK_MAX 16384

bool CL_HasZipSignature(const void *data, int length) {
  const byte *b = (const byte *)data;
  return length >= 22 && b[0] == 'P' && b[1] == 'K' &&
         ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6));
}

void CL_CloseDownloadFile(void) {
  if (clc.download) {
    FS_FCloseFile(clc.download);
    clc.download = 0;
  }
}

// The map's name from the server info of the gamestate.
static const char *CL_ServerMapName(void) {
  return Info_ValueForKey(cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO],
                          "mapname");
}

void CL_DownloadFolder(const char *game, char *out, int outSize) {
  // The base game's downloads live in "download" directly under the home path: that is
  // the folder the file system searches while no other game directory is set.
  if (!game[0] || !Y_stricmp(game, FS_GetBaseGameDir())) {
    Y_strncpyz(out, "download", outSize);
  } else {
    Com_sprintf(out, outSize, "%s/download", game);
  }
}

void CL_HomeRootRemove(const char *name) {
  char ospath[1024];
  if (name[0] && FS_BuildOSPathChecked(ospath, sizeof(ospath), FS_GetHomePath(), name, nullptr)) {
    FS_Remove(ospath);
  }
}

void CL_DropDownload(void) {
  CL_cURL_Shutdown();
  CL_CloseDownloadFile();
  CL_HomeRootRemove(clc.downloadTempName);
  clc.downloadName[0] = 0;
  clc.downloadTempName[0] = 0;
  Cvar_Set("cl_downloadName", "");
}

static int CL_AllowDownload(void) { return Cvar_VariableIntegerValue("cl_allowDownload"); }

// Keeps only the pair whose remote base name is the map's archive: the map is what the
// client cannot play without, the rest the server may well serve from elsewhere.
static void CL_KeepMapArchiveOnly(void) {
  char wanted[MAX_YPATH];
  Com_sprintf(wanted, sizeof(wanted), "%s.pk3", CL_ServerMapName());
  char *list = clc.downloadList;
  char *p = list;
  while (*p == '@') {
    char *remote = p + 1;
    char *remoteEnd = strchr(remote, '@');
    if (!remoteEnd) break;
    char *next = strchr(remoteEnd + 1, '@');
    char *pairEnd = next ? next : remoteEnd + strlen(remoteEnd);
    const char *base = remote;
    for (const char *c = remote; c < remoteEnd; c++) {
      if (*c == '/') base = c + 1;
    }
    const size_t baseLength = (size_t)(remoteEnd - base);
    if (baseLength == strlen(wanted) && !Y_stricmpn(base, wanted, (int)baseLength)) {
      memmove(list, p, (size_t)(pairEnd - p));
      list[pairEnd - p] = 0;
      return;
    }
    p = pairEnd;
  }
  list[0] = 0;
}

void CL_InitDownloads(void) {
  const int allow = CL_AllowDownload();
  char missing[MAX_STRING_CHARS * 4];
  if (allow & DL_ENABLED) {
    if (FS_ListMissingPaks(clc.downloadList, sizeof(clc.downloadList), true)) {
      Com_Printf("Need paks: %s\n", clc.downloadList);
      if (clc.downloadList[0]) {
        cls.state = CONN_CONNECTED;
        clc.downloadName[0] = 0;
        clc.downloadTempName[0] = 0;
        Cvar_Set("cl_downloadName", "");
        CL_KeepMapArchiveOnly();
        Com_DPrintf("Rewritten download list: %s\n", clc.downloadList);
        if (clc.downloadList[0]) {
          CL_BeginDownload();
        } else {
          CL_DownloadsComplete();
        }
        return;
      }
    }
  } else if (FS_ListMissingPaks(missing, sizeof(missing), false)) {
    Com_Printf("\nWARNING: You are missing some files referenced by the server:\n%s"
               "You might not be able to join the game\n"
               "Go to the setting menu to turn on autodownload, or get the file elsewhere\n\n",
               missing);
  }

  if (Cvar_VariableIntegerValue("cl_mapAutoDownload") &&
      (!(clc.sv_allowDownload & DL_ENABLED) || clc.demoplaying)) {
    const char *map = CL_ServerMapName();
    char path[MAX_YPATH];
    Com_sprintf(path, sizeof(path), "maps/%s.bsp", map);
    fileHandle_t f = 0;
    FS_FOpenFileRead(path, &f, false);
    if (f) {
      FS_FCloseFile(f);
    } else if (!Cvar_VariableString("cl_dlURL")[0]) {
      Com_Printf("^3cl_dlURL cvar is not set\n");
    } else if (CL_DownloadByURL("dlmap", map, true)) {
      cls.state = CONN_CONNECTED;
      return;
    }
  }
  CL_DownloadsComplete();
}

// The base name of a local name from the server, '\\' and ':' counting as separators
// as well: a name such as "c:x.pk3" must not reach outside the download folder. Empty
// when what is left is no plain archive name.
static bool CL_LocalArchiveName(const char *local, char *out, int outSize) {
  const char *base = local;
  for (const char *c = local; *c; c++) {
    if (*c == '/' || *c == '\\' || *c == ':') base = c + 1;
  }
  const size_t length = strlen(base);
  if (length <= 4 || length >= (size_t)outSize || !Com_CompareExtension(base, ".pk3") ||
      !Com_DL_ValidFileName(base)) {
    return false;
  }
  Y_strncpyz(out, base, outSize);
  return true;
}

void CL_StartDownloadNames(const char *localName, const char *shownName) {
  Y_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
  Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s.tmp", localName);
  Cvar_Set("cl_downloadName", shownName);
  Cvar_Set("cl_downloadSize", "0");
  Cvar_Set("cl_downloadCount", "0");
  Cvar_SetIntegerValue("cl_downloadTime", cls.realtime);
  clc.downloadBlock = 0;
  clc.downloadCount = 0;
}

void CL_BeginDownload(void) {
  if (clc.downloadName[0]) {
    char ospath[1024];
    if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), FS_GetHomePath(), clc.downloadName,
                               nullptr) ||
        !FS_IsReferencedPakFile(ospath)) {
      // The file sits where the file system mounts archives at every start: left there,
      // any server could plant content for games that are not pure.
      CL_HomeRootRemove(clc.downloadName);
      Com_Error(ERR_DROP, "Incorrect checksum for file: %s", clc.downloadName);
    }
  }
  clc.downloadName[0] = 0;
  clc.downloadTempName[0] = 0;
  Cvar_Set("cl_downloadName", "");

  char remote[MAX_YPATH];
  char local[MAX_YPATH];
  for (;;) {
    char *s = clc.downloadList;
    if (!*s) {
      CL_DownloadsComplete();
      return;
    }
    if (*s == '@') s++;
    char *remoteEnd = strchr(s, '@');
    if (!remoteEnd) {
      clc.downloadList[0] = 0;
      CL_DownloadsComplete();
      return;
    }
    *remoteEnd = 0;
    Y_strncpyz(remote, s, sizeof(remote));
    char *localStart = remoteEnd + 1;
    char *next = strchr(localStart, '@');
    if (next) *next = 0;
    char base[MAX_YPATH];
    const bool usable = CL_LocalArchiveName(localStart, base, sizeof(base));
    if (!usable) {
      Com_Printf("WARNING: Invalid download name %s\n", localStart);
    } else {
      char folder[MAX_YPATH];
      CL_DownloadFolder(FS_GetCurrentGameDir(), folder, sizeof(folder));
      Com_sprintf(local, sizeof(local), "%s/%s", folder, base);
    }
    // the rest of the list stays for later
    if (next) {
      *next = '@';
      memmove(clc.downloadList, next, strlen(next) + 1);
    } else {
      clc.downloadList[0] = 0;
    }
    if (usable) break;
  }

  const int allow = CL_AllowDownload();
  if (allow & DL_NOREDIRECT) {
    if (!(clc.sv_allowDownload & DL_NOREDIRECT)) {
      Com_Printf("WARNING: server allows download redirection, but it disabled by client "
                 "configuration (cl_allowDownload is %d)\n",
                 allow);
    }
  } else if (clc.sv_allowDownload & DL_NOREDIRECT) {
    Com_Printf("WARNING: server does not allow download redirection (sv_allowDownload is %d)\n",
               clc.sv_allowDownload);
  } else if (!clc.sv_dlURL[0]) {
    Com_Printf("WARNING: server allows download redirection, but does not have sv_dlURL set\n");
  } else {
    clc.cURLEnabled = 1;
    char url[sizeof(clc.downloadURL)];
    Com_sprintf(url, sizeof(url), "%s/%s", clc.sv_dlURL, remote);
    CL_cURL_BeginDownload(local, url);
    clc.downloadRestart = 1;
    return;
  }

  if (allow & DL_NOUDP) {
    Com_Error(ERR_DROP, "UDP Downloads are disabled on your client. (cl_allowDownload is %d)",
              allow);
  }
  Com_DPrintf("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n"
              "****************************\n",
              local, remote);
  CL_StartDownloadNames(local, remote);
  char command[MAX_STRING_CHARS];
  Com_sprintf(command, sizeof(command), "download %s", remote);
  CL_AddReliableCommand(command, false);
  clc.downloadRestart = 1;
}

// This file is given up; the next pair of the list follows. The names go first so that
// the checksum test of a finished file does not run on one that never arrived.
static void CL_AbandonDownload(void) {
  CL_AddReliableCommand("stopdl", false);
  CL_DropDownload();
  CL_BeginDownload();
}

void CL_ParseDownload(msg_t *msg) {
  if (!clc.downloadTempName[0]) {
    Com_Printf("Server sending download, but no download was requested\n");
    CL_AddReliableCommand("stopdl", false);
  }
  if (clc.demorecording) {
    CL_StopRecord();
  }

  // The whole block is read before anything is decided, so that what follows it in the
  // message is parsed as the commands it is. A block numbered 0 carries the size unless
  // the 16-bit count has wrapped.
  const int block = MSG_ReadShort(msg) & 0xFFFF;
  bool sizeRead = false;
  int size = 0;
  if (block == 0 && clc.downloadBlock < 0x10000) {
    size = MSG_ReadLong(msg);
    sizeRead = true;
    if (size < 0) {
      // a refusal's text follows instead of the data
      const char *text = MSG_ReadString(msg);
      if (clc.downloadBlock == 0 && clc.downloadTempName[0]) {
        Com_Error(ERR_DROP, "%s", text);
      }
      return;
    }
  }
  const int length = MSG_ReadShort(msg);
  if (length < 0 || length > DOWNLOAD_CHUNK_MAX) {
    Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk", length);
  }
  byte data[DOWNLOAD_CHUNK_MAX];
  MSG_ReadData(msg, data, length);

  if (!clc.downloadTempName[0]) {
    return;
  }
  if (block != (clc.downloadBlock & 0xFFFF)) {
    Com_DPrintf("CL_ParseDownload: Expected block %d, got %d\n", clc.downloadBlock & 0xFFFF,
                block);
    return;
  }
  if (sizeRead) {
    clc.downloadSize = size;
    Cvar_SetIntegerValue("cl_downloadSize", size);
  }

  if (!clc.download) {
    if (!CL_HasZipSignature(data, length)) {
      Com_Printf("^3Invalid pak signature for %s\n", clc.downloadName);
      CL_AbandonDownload();
      return;
    }
    clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
    if (!clc.download) {
      Com_Printf("Could not create %s\n", clc.downloadTempName);
      CL_AbandonDownload();
      return;
    }
  }

  char command[64];
  if (length > 0) {
    // A server that sends more than it announced is not trusted with the rest.
    if ((int64_t)clc.downloadCount + length > (int64_t)clc.downloadSize) {
      Com_Printf("^3Download of %s runs past its size of %d bytes\n", clc.downloadName,
                 clc.downloadSize);
      CL_AbandonDownload();
      return;
    }
    FS_Write(data, length, clc.download);
    Com_sprintf(command, sizeof(command), "nextdl %d", block);
    CL_AddReliableCommand(command, false);
    clc.downloadBlock++;
    clc.downloadCount += length;
    Cvar_SetIntegerValue("cl_downloadCount", clc.downloadCount);
    return;
  }

  Com_sprintf(command, sizeof(command), "nextdl %d", block);
  CL_AddReliableCommand(command, false);
  clc.downloadBlock++;
  Cvar_SetIntegerValue("cl_downloadCount", clc.downloadCount);
  CL_CloseDownloadFile();
  FS_SV_Rename(clc.downloadTempName, clc.downloadName);
  // the acknowledgement must go out before the next request
  CL_WritePacket();
  CL_WritePacket();
  CL_BeginDownload();
}

bool CL_FinishDownloads(void) {
  if (clc.cURLUsed) {
    clc.cURLUsed = 0;
    CL_cURL_Shutdown();
    if (clc.cURLDisconnected) {
      if (clc.downloadRestart) {
        FS_Restart(clc.checksumFeed);
        clc.downloadRestart = 0;
      }
      clc.cURLDisconnected = 0;
      Cbuf_ExecuteText(EXEC_NOW, "reconnect\n");
      return true;
    }
  }
  if (clc.downloadRestart) {
    clc.downloadRestart = 0;
    FS_Restart(clc.checksumFeed);
    CL_AddReliableCommand("donedl", false);
    return true;
  }
  return false;
}
