// Shared by the client fuzz targets: a client engine in a home of its own with a
// bytecode user-interface module that answers 6 (its interface version) to every entry,
// so that the flush after a drop error brings the client's parts back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/cl_local.h"
#include "fuzz/sv_fuzz.h"
#include "yvmasm.h"

namespace clfuzz {

inline void StartClient(const char *tag, const char *settings) {
  static const char kModule[] =
      ".data\nreserved: .word 0\n.bss\nheap: .space 65536\n.code\n"
      ".proc vmMain 16\n  const 6\n  leave 16\n.endproc\n";
  Fuzz_QuietPlatform();
  const std::string game = svfuzz::MakeHome(tag);
  yvmasm::Output out;
  if (!yvmasm::Assemble(kModule, &out)) {
    abort();
  }
  FILE *f = fopen((game + "/vm/ui.yvm").c_str(), "wb");
  if (!f) abort();
  fwrite(out.image.data(), 1, out.image.size(), f);
  fclose(f);
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set vm_ui 1 "
           "+set com_hunkMegs 64 +set com_zoneMegs 32 %s",
           svfuzz::g_home.c_str(), svfuzz::g_home.c_str(), settings);
  Com_SetClient(CL_ClientTable());
  Com_Init(commandLine);
}

}  // namespace clfuzz
