// Runs arbitrary text through the cvar commands, from the user and from a restricted
// source, and checks that protected and private cvars survive the restricted text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "fuzz/support/harness.h"

namespace {

cvar_t *prot;
cvar_t *priv;

bool Init() {
  Fuzz_QuietPlatform();
  Harness_InitCore(nullptr, nullptr);
  Cmd_RemoveCommand("exec");
  Cmd_RemoveCommand("execq");
  Cvar_Set("dedicated", "1");
  prot = Cvar_Get("fz_prot", "keep", CVAR_PROTECTED);
  priv = Cvar_Get("fz_priv", "secret", CVAR_PRIVATE | CVAR_LATCH);
  cvar_t *r = Cvar_Get("fz_range", "5", CVAR_ARCHIVE);
  Cvar_CheckRange(r, "-10", "10", CV_INTEGER);
  cvar_t *f = Cvar_Get("fz_float", "0.5", 0);
  Cvar_CheckRange(f, "0", "1", CV_FLOAT);
  Cvar_Get("fz_rom", "1", CVAR_ROM);
  Cvar_Get("fz_cheat", "1", CVAR_CHEAT);
  return true;
}

}  // namespace

// Inputs are kept short so one input cannot fill the 2048-entry cvar table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size < 1 || size > 4096) {
    return 0;
  }
  static char text[4097];
  memcpy(text, data + 1, size - 1);
  text[size - 1] = 0;

  Cbuf_Init();
  if (data[0] & 1) {
    Cbuf_AddTextSafe(text);
  } else {
    Cbuf_AddText(text);
  }
  Cbuf_AddText("\n");
  for (int i = 0; i < 8; i++) {
    Cbuf_Execute();
  }
  Cbuf_Init();
  if (data[0] & 1) {
    // the restricted text must not have reached the protected ones
    if (strcmp(prot->string, "keep") || strcmp(priv->string, "secret") || priv->latchedString ||
        (priv->flags & (CVAR_USERINFO | CVAR_SERVERINFO | CVAR_ARCHIVE))) {
      abort();
    }
  }
  Cvar_Set("fz_prot", "keep");
  Cvar_Set("fz_priv", "secret");
  priv->flags &= ~(unsigned)(CVAR_USERINFO | CVAR_SERVERINFO | CVAR_ARCHIVE);
  (void)Cvar_InfoString(CVAR_USERINFO | CVAR_SERVERINFO, nullptr);
  (void)Cvar_InfoString_Big(CVAR_USERINFO | CVAR_SERVERINFO, nullptr);
  // drop what the input created so the table never fills
  Cvar_Restart(true);
  return 0;
}
