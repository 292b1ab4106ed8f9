// Shared by the sound fuzz targets and benchmarks: the core and file system started
// once over a temporary base folder with a sound folder, sound files written into the
// game folder, and sound started on the memory device as the client starts it.
#pragma once

#include <string>

#include "client/client.h"
#include "fuzz/fs_fuzz.h"
#include "sound/snd_local.h"
#include "tests/support/snd_memdevice.h"

namespace sndfuzz {

inline void Init(const char *soundMegs) {
  fsfuzz::Init();
  Cvar_Get("com_hunkMegs", "64", CVAR_ARCHIVE | CVAR_LATCH);
  Com_InitHunkMemory();
  fsfuzz::FreshStart();
  for (const char *dir : {"base/yxdv4/sound", "base/yxdv4/sound/feedback"}) {
    char p[512];
    fsfuzz::Path(p, sizeof(p), dir);
    mkdir(p, 0700);
  }
  Cvar_Get("com_soundMegs", soundMegs, CVAR_ARCHIVE | CVAR_LATCH);
}

// Writes a file below the game folder; its folder below "sound/" is made as needed.
inline void WriteGameFile(const std::string &relative, const std::string &bytes) {
  char path[512];
  const size_t slash = relative.rfind('/');
  if (slash != std::string::npos) {
    fsfuzz::Path(path, sizeof(path), ("base/yxdv4/" + relative.substr(0, slash)).c_str());
    mkdir(path, 0700);
  }
  fsfuzz::Path(path, sizeof(path), ("base/yxdv4/" + relative).c_str());
  fsfuzz::WriteFile(path, bytes.data(), bytes.size());
}

// Stops sound and starts it again on the memory device in that format; false when it
// did not start.
inline bool Start(const memDeviceFormat_t &format) {
  S_Shutdown();
  MemDevice_Install(&format);
  CL_SetSoundStarted(true);
  S_Init();
  CL_SetSoundRegistered(true);
  S_BeginRegistration();
  return s_soundStarted;
}

}  // namespace sndfuzz
