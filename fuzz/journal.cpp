// Arbitrary bytes as "journal.dat" replayed: every event handed out has a known type
// and terminated console text; a bad file ends the replay through the fatal error,
// which this target catches instead of ending the process.
#include <csetjmp>
#include <cstring>

#include "common/core/sys.h"
#include "fuzz/fs_fuzz.h"

namespace {

sigjmp_buf g_exit;
[[noreturn]] void CatchExit(int, const char *) { siglongjmp(g_exit, 1); }

void StartReplay(const uint8_t *data, size_t size) {
  char p[512];
  fsfuzz::Path(p, sizeof(p), "home/yxdv4/journal.dat");
  fsfuzz::WriteFile(p, data, size);
  fsfuzz::Path(p, sizeof(p), "home/yxdv4/journaldata.dat");
  fsfuzz::WriteFile(p, "", 0);
  Cvar_SetEx("journal", "2", true);
  Com_InitJournaling();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    fsfuzz::Init();
    FS_InitFilesystem();
    com_journal = Cvar_Get("journal", "0", CVAR_PROTECTED | CVAR_INIT);
    char p[512];
    fsfuzz::Path(p, sizeof(p), "home/yxdv4");
    mkdir(p, 0700);
    ready = true;
  }
  if (size > 65536) {
    return 0;
  }
  StartReplay(data, size);
  Sys_SetExitHook(CatchExit);
  if (sigsetjmp(g_exit, 1) == 0) {
    for (int i = 0; i < 64; i++) {
      sysEvent_t ev = Com_GetRealEvent();
      if (ev.evType < SE_NONE || ev.evType > SE_CONSOLE || ev.evPtrLength < 0) abort();
      if (ev.evPtr) {
        if (ev.evPtrLength < 1) abort();
        if (ev.evType == SE_CONSOLE &&
            ((const char *)ev.evPtr)[ev.evPtrLength - 1] != '\0') {
          abort();
        }
        Z_Free(ev.evPtr);
      }
    }
  }
  // the fatal path closed the files already when it ran
  Com_ResetErrorState();
  Com_CloseJournal();
  Fuzz_QuietPlatform();
  return 0;
}
