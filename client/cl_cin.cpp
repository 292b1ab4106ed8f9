// Cinematic handles and their play control: opening a RoQ file into one of 16
// handles, advancing it at 30 frames a second, drawing and uploading its frame, and
// the full-screen cinematic that holds the client in the cinematic state.
#include <cstdlib>
#include <cstring>

#include "client/cl_cin.h"
#include "common/core/neighbours.h"
#include "common/files/files.h"
#include "sound/sound.h"

cinematic_t cinTable[MAX_VIDEO_HANDLES];
int cinCurrent = -1;
int cinOwner = -1;

namespace {

// The full-screen cinematic's handle; -1 none.
int clientHandle = -1;

bool ValidHandle(int handle) {
  return handle >= 0 && handle < MAX_VIDEO_HANDLES && cinTable[handle].name[0];
}

int HandleForVideo(void) {
  for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
    if (!cinTable[i].name[0]) {
      return i;
    }
  }
  // the shared buffers were cleared for the new stream and belong to no one now
  cinOwner = -1;
  Com_Error(ERR_DROP, "CIN_HandleForVideo: none free");
  return -1;
}

void FreeHandle(cinematic_t &cin) {
  if (cin.file) {
    FS_FCloseFile(cin.file);
    cin.file = 0;
  }
  cin.name[0] = 0;
  cinCurrent = -1;
}

int DueFrame(const cinematic_t &cin) {
  return (int)(((int64_t)CL_TimescaledMilliseconds() - cin.startTime) * 3 / 100);
}

int Stop(int handle) {
  cinCurrent = handle;
  cinematic_t &cin = cinTable[handle];
  Com_DPrintf("trFMV::stop(), closing %s\n", cin.name);
  // a handle without a frame is closed too, or it would stay taken until exit
  if (cin.systemCinematic && cls.state != CONN_CINEMATIC) {
    return cin.status;
  }
  cin.status = CIN_ENDED;
  CIN_CloseFinished();
  return CIN_ENDED;
}

// The picture the renderer gets: the frame at its upload size, or, while a new frame of
// a stream larger than the renderer takes waits, a 256x256 copy in temporary memory.
struct picture_t {
  const byte *data;
  int cols, rows, dirty;
  byte *temp;
};

picture_t TakePicture(const cinematic_t &cin) {
  if (cin.dirty && (cin.streamWidth != cin.uploadWidth || cin.streamHeight != cin.uploadHeight)) {
    byte *temp = (byte *)Hunk_AllocateTempMemory(256 * 256 * 4);
    CIN_Downsample256(&cin, temp);
    return {temp, 256, 256, 1, temp};
  }
  return {cin.frame, cin.uploadWidth, cin.uploadHeight, cin.dirty, nullptr};
}

void ReleasePicture(const picture_t &picture) {
  if (picture.temp) {
    Hunk_FreeTempMemory(picture.temp);
  }
}

}  // namespace

void CIN_CloseFinished(void) {
  cinematic_t &cin = cinTable[cinCurrent];
  Com_DPrintf("finished cinematic\n");
  cin.status = CIN_IDLE;
  if (cin.file) {
    FS_FCloseFile(cin.file);
    cin.file = 0;
  }
  if (cin.systemCinematic) {
    cls.state = CONN_DISCONNECTED;
    const char *next = Cvar_VariableString("nextmap");
    if (next[0]) {
      char line[MAX_STRING_CHARS];
      Com_sprintf(line, sizeof(line), "%s\n", next);
      Cbuf_ExecuteText(EXEC_APPEND, line);
      Cvar_Set("nextmap", "");
    }
    clientHandle = -1;
  }
  cinCurrent = -1;
  cin.name[0] = 0;
}

int32_t CIN_PlayCinematic(const char *name, int32_t x, int32_t y, int32_t w, int32_t h,
                          int32_t flags) {
  char path[260];
  Com_sprintf(path, sizeof(path), strchr(name, '/') || strchr(name, '\\') ? "%s" : "video/%s",
              name);
  if (!(flags & CIN_SYSTEM)) {
    for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
      if (cinTable[i].name[0] && !strcmp(cinTable[i].name, path)) {
        return i;
      }
    }
  }
  Com_DPrintf("CIN_PlayCinematic( %s )\n", path);
  CIN_ResetDecoder();
  const int handle = HandleForVideo();
  cinematic_t &cin = cinTable[handle];
  memset(&cin, 0, sizeof(cin));
  cinCurrent = cinOwner = handle;
  Y_strncpyz(cin.name, path, sizeof(cin.name));

  cin.fileSize = FS_FOpenFileRead(cin.name, &cin.file, true);
  if (cin.fileSize <= 0) {
    Com_DPrintf("play(%s), ROQSize<=0\n", name);
    FreeHandle(cin);
    return -1;
  }
  cin.x = x;
  cin.y = y;
  cin.w = w;
  cin.h = h;
  cin.dirty = 1;
  cin.looping = (flags & CIN_LOOP) != 0;
  cin.holdAtEnd = (flags & CIN_HOLD) != 0;
  cin.streamWidth = cin.streamHeight = CIN_MAX_SIDE;
  cin.systemCinematic = (flags & CIN_SYSTEM) != 0;
  cin.throughShader = (flags & CIN_SHADER) != 0;
  cin.silent = (flags & CIN_SILENT) != 0;
  cin.inGameVideo = 1;
  if (cin.systemCinematic) {
    if (uivm) {
      VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, 0);
    }
  } else {
    cin.inGameVideo = Cvar_VariableIntegerValue("r_inGameVideo");
  }
  cin.bytesPerPixel = 4;

  byte header[16];
  if (FS_Read(header, 16, cin.file) != 16 || (header[0] | (header[1] << 8)) != 0x1084) {
    Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
    FreeHandle(cin);
    return -1;
  }
  CIN_StartStream(header);
  cin.status = CIN_PLAYING;
  Com_DPrintf("trFMV::play(), playing %s\n", name);
  if (cin.systemCinematic) {
    cls.state = CONN_CINEMATIC;
  }
  Con_Close();
  if (!cin.silent) {
    rawSamplesWritePosition = mixerSampleTime;
  }
  return handle;
}

int32_t CIN_RunCinematic(int32_t handle) {
  if (!ValidHandle(handle) || cinTable[handle].status == CIN_ENDED) {
    return CIN_ENDED;
  }
  cinematic_t &cin = cinTable[handle];
  if (handle != cinOwner) {
    // the shared buffers hold another stream: start this one again from its beginning
    cin.status = CIN_ENDED;
    cinCurrent = cinOwner = handle;
    CIN_RewindStream();
  }
  if (cin.inGameVideo < -1) {
    return cin.status;
  }
  cinCurrent = handle;
  if (cin.systemCinematic && cls.state != CONN_CINEMATIC) {
    return cin.status;
  }
  if (cin.status == CIN_IDLE) {
    return CIN_IDLE;
  }
  const int now = CL_TimescaledMilliseconds();
  if (cin.throughShader && abs(now - cin.lastTime) > 100) {
    cin.startTime += now - cin.lastTime;
  }
  cin.dueFrame = DueFrame(cin);
  int start = cin.startTime;
  while (cin.frameCount != cin.dueFrame && cin.status == CIN_PLAYING) {
    CIN_DecodeChunks();
    if (start != cin.startTime) {
      start = cin.startTime;
      cin.dueFrame = DueFrame(cin);
    }
  }
  cin.lastTime = now;
  if (cin.status == CIN_LOOPED) {
    cin.status = CIN_PLAYING;
    return 1;
  }
  if (cin.status == CIN_ENDED) {
    if (cin.looping) {
      CIN_RewindStream();
      return cin.status;
    }
    // with or without a frame: a finished handle is free again
    CIN_CloseFinished();
    return CIN_ENDED;
  }
  return cin.status;
}

int32_t CIN_StopHandle(int32_t handle) {
  // ended handles are closed too, so none stays taken
  if (!ValidHandle(handle)) {
    return CIN_ENDED;
  }
  return Stop(handle);
}

void CIN_StopAll(void) {
  for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
    if (cinTable[i].name[0]) {
      Stop(i);
    }
  }
}

void CIN_SetPlacement(int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!ValidHandle(handle) || cinTable[handle].status == CIN_ENDED) {
    return;
  }
  cinematic_t &cin = cinTable[handle];
  cin.x = x;
  cin.y = y;
  cin.w = w;
  cin.h = h;
  cin.dirty = 1;
}

void CIN_DrawFrame(int32_t handle) {
  if (!ValidHandle(handle) || cinTable[handle].status == CIN_ENDED || !cinTable[handle].frame) {
    return;
  }
  cinematic_t &cin = cinTable[handle];
  float x = (float)cin.x, y = (float)cin.y, w = (float)cin.w, h = (float)cin.h;
  SCR_AdjustFrom640(&x, &y, &w, &h);
  const picture_t picture = TakePicture(cin);
  re.StretchRaw((int)x, (int)y, (int)w, (int)h, picture.cols, picture.rows, picture.data, handle,
                picture.dirty);
  ReleasePicture(picture);
  cin.dirty = 0;
}

void CIN_UploadCinematic(int32_t handle) {
  if (!ValidHandle(handle) || !cinTable[handle].frame) {
    return;
  }
  cinematic_t &cin = cinTable[handle];
  if (cin.inGameVideo <= 0 && cin.dirty) {
    // a picture that does not follow the video takes two frames, then stays
    if (cin.inGameVideo == 0) {
      cin.inGameVideo = -1;
    } else if (cin.inGameVideo == -1) {
      cin.inGameVideo = -2;
    } else {
      cin.dirty = 0;
    }
  }
  const picture_t picture = TakePicture(cin);
  re.UploadCinematic(cin.streamWidth, cin.streamHeight, picture.cols, picture.rows, picture.data,
                     handle, picture.dirty);
  ReleasePicture(picture);
  cin.dirty = 0;
  if (Cvar_VariableIntegerValue("r_inGameVideo")) {
    cin.inGameVideo = 1;
  } else if (cin.inGameVideo == 1) {
    cin.inGameVideo = 0;
  }
}

void SCR_AdvanceClientCinematic(void) {
  if (clientHandle >= 0 && clientHandle < MAX_VIDEO_HANDLES) {
    CIN_RunCinematic(clientHandle);
  }
}

void SCR_DrawClientCinematic(void) {
  if (clientHandle >= 0 && clientHandle < MAX_VIDEO_HANDLES) {
    CIN_DrawFrame(clientHandle);
  }
}

void SCR_EndClientCinematic(void) {
  if (clientHandle >= 0 && clientHandle < MAX_VIDEO_HANDLES) {
    CIN_StopHandle(clientHandle);
    S_StopAllSounds();
    clientHandle = -1;
  }
}

void CL_PlayCinematic_f(void) {
  Com_DPrintf("CL_PlayCinematic_f\n");
  if (cls.state == CONN_CINEMATIC) {
    SCR_EndClientCinematic();
  }
  const char *name = Cmd_Argv(1);
  const char *mode = Cmd_Argv(2);
  int flags = CIN_SYSTEM;
  if (mode[0] == '1' || !Y_stricmp(name, "demoend.roq") || !Y_stricmp(name, "end.roq")) {
    flags |= CIN_HOLD;
  }
  if (mode[0] == '2') {
    flags |= CIN_LOOP;
  }
  S_StopAllSounds();
  const int handle = CIN_PlayCinematic(name, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, flags);
  clientHandle = handle;
  if (handle < 0) {
    return;
  }
  // Wait for the first frame, which is at most 33 ms away; a clock that does not move
  // (timescale 0) must not hang the client, so the wait is bounded and the client
  // frames pick the frame up later. A looping stream that starts over before it showed
  // a frame would only start over again on every try, reopening its file each time.
  for (int tries = 0; tries < (1 << 20); tries++) {
    SCR_AdvanceClientCinematic();
    if (clientHandle != handle || cinTable[handle].frame ||
        cinTable[handle].status != CIN_PLAYING || cinTable[handle].restarts) {
      break;
    }
  }
}
