// Arbitrary text as the weapon configuration read by the weapon set-up, then every
// weapon slot copied out through a weapon state.
#include <cstring>

#include "botlib/be_ai_weap.h"
#include "botlib/l_libvar.h"
#include "fuzz/botlib_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  if (size > (1 << 16)) {
    return 0;
  }
  botfuzz::State &s = botfuzz::S();
  s.fileName = "botfiles/weapons.c";
  s.fileData = data;
  s.fileSize = size;
  if (BotSetupWeapons() == BL_OK) {
    const int ws = BotAllocWeaponState();
    weaponInfo_t info;
    for (int i = 0; i <= 32; i++) {
      memset(&info, 0, sizeof(info));
      BotGetWeaponInfo(ws, i, &info);
      if (info.name[sizeof(info.name) - 1] || info.proj.name[sizeof(info.proj.name) - 1]) {
        abort();
      }
    }
    int inventory[MAX_WEIGHT_INVENTORY] = {};
    if (BotChooseBestFightWeapon(ws, inventory) != 0) {
      abort();  // no weights loaded
    }
  }
  BotShutdownWeapons();
  LibVarFreeAll();
  botfuzz::EndInput();
  return 0;
}
