// Arbitrary text as the item configuration read by the goal set-up, then the kinds'
// texts and a goal state's item weights over them.
#include <cstring>

#include "botlib/be_ai_goal.h"
#include "botlib/be_ai_weight.h"
#include "botlib/l_libvar.h"
#include "fuzz/botlib_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  botfuzz::Init();
  if (size > (1 << 16)) {
    return 0;
  }
  botfuzz::State &s = botfuzz::S();
  s.fileName = "botfiles/items.c";
  static const uint8_t none = 0;
  s.fileData = size ? data : &none;  // the reads copy from it even when empty
  s.fileSize = size;
  if (BotSetupGoals() == BL_OK) {
    const itemConfig_t *ic = BotItemConfig();
    if (!ic || ic->numiteminfo < 0 || ic->numiteminfo > 256) {
      abort();
    }
    for (int i = 0; i < ic->numiteminfo; i++) {
      const itemInfo_t &ii = ic->iteminfo[i];
      if (ii.number != i || ii.classname[sizeof(ii.classname) - 1] ||
          ii.name[sizeof(ii.name) - 1] || ii.model[sizeof(ii.model) - 1]) {
        abort();
      }
    }
    // No weight file opens here: the state keeps no weights and chooses nothing.
    const int gs = BotAllocGoalState(0);
    if (BotLoadItemWeights(gs, "w.c") != BL_ITEM_WEIGHTS) {
      abort();
    }
    const vec3_t origin = {0, 0, 0};
    int inventory[MAX_WEIGHT_INVENTORY] = {};
    if (BotChooseLongTermItemGoal(gs, origin, inventory, 0)) {
      abort();
    }
    char name[8];
    BotGoalName(1, name, sizeof(name));
  }
  BotShutdownGoals();
  BotShutdownWeightFiles();
  LibVarFreeAll();
  s.fileName = "";
  botfuzz::EndInput();
  return 0;
}
