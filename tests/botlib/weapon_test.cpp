// Weapons: the weapon configuration read at setup, its load errors, weapon states and
// the choice of the best fight weapon by the bot's weapon weights.
#include <cstring>
#include <string>

#include "botlib/be_ai_weap.h"
#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Each weapon names a projectile that is defined further down, so a successful load shows that
// names are resolved only after the whole text has been read.
const char *kWeapons =
    "weaponinfo { name \"gun\" number 1 projectile \"bullet\" speed 10 recoil { 1, 2, 3 } }\n"
    "weaponinfo { name \"cannon\" number 2 projectile \"ball\" ammoamount 5 }\n"
    "weaponinfo { name \"spare\" number 3 projectile \"ball\" }\n"
    "projectileinfo { name \"bullet\" damage 7 radius 1.5 }\n"
    "projectileinfo { name \"ball\" damage 100 }\n";

// Every test runs against a fake import table: setup copies it into the global botimport, and the
// library then reads its files from, and prints into, the fake.
class Weapons : public ::testing::Test {
 protected:
  void SetUp() override { botimport = *fake.table(); }
  void TearDown() override {
    // All three cleanups must run before the zone count is checked, and the table is cleared last
    // because the frees still go through it.
    BotShutdownWeapons();
    BotShutdownWeightFiles();
    LibVarFreeAll();
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "a weapon state was not freed";
    memset(&botimport, 0, sizeof(botimport));
  }
  // Can be called repeatedly within one test; each call replaces the text of weapons.c and runs
  // setup again without a shutdown in between.
  int Setup(const std::string &text) {
    fake.files["botfiles/weapons.c"] = text;
    return BotSetupWeapons();
  }
  dvtest::FakeBotImports fake;
};

TEST_F(Weapons, LoadsWeaponsWithProjectilesDefinedAfterThem) {
  ASSERT_EQ(Setup(kWeapons), BL_OK);
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("loaded weapons.c"), std::string::npos);
  int ws = BotAllocWeaponState();
  ASSERT_EQ(ws, 1);
  weaponInfo_t wi;
  // The fill pattern makes sure that the values checked below were written by the call and are not
  // leftovers.
  memset(&wi, 0x55, sizeof(wi));
  BotGetWeaponInfo(ws, 1, &wi);
  EXPECT_EQ(wi.valid, 1);
  EXPECT_STREQ(wi.name, "gun");
  EXPECT_EQ(wi.speed, 10);
  EXPECT_EQ(wi.recoil[2], 3);
  EXPECT_STREQ(wi.proj.name, "bullet");
  EXPECT_EQ(wi.proj.damage, 7);
  EXPECT_EQ(wi.proj.radius, 1.5f);
  BotGetWeaponInfo(ws, 31, &wi);
  EXPECT_EQ(wi.valid, 0) << "slot 31 is copied, empty";
  EXPECT_EQ(wi.name[0], 0);

  // The pattern is restored before four calls that must fail, so an untouched valid field reads as
  // four bytes of 0x55.
  memset(&wi, 0x55, sizeof(wi));
  fake.prints.clear();
  // Both ends of the range are probed: 0 and 32 are refused, while 1 and 31 were accepted above.
  BotGetWeaponInfo(ws, 0, &wi);
  BotGetWeaponInfo(ws, 32, &wi);
  EXPECT_EQ(fake.printed(PRT_ERROR), "weapon number out of range\nweapon number out of range\n");
  // Handle 2 lies within the range but was never allocated, whereas 65 is past the last possible
  // handle, hence the two different messages.
  BotGetWeaponInfo(2, 1, &wi);
  BotGetWeaponInfo(65, 1, &wi);
  EXPECT_EQ(fake.printed(PRT_FATAL),
            "invalid weapon state 2\nweapon state handle 65 out of range\n");
  EXPECT_EQ(wi.valid, 0x55555555) << "nothing copied";
}

TEST_F(Weapons, LoadErrorsFailSetupWithTheirText) {
  // The first two texts also lack their projectile, yet the number is what gets reported. The pair
  // "P" and "p" shows that projectile names are matched with case.
  const struct {
    const char *text, *message;
  } cases[] = {
      {"weaponinfo { name \"a\" number 32 projectile \"p\" }",
       "weapon info number 32 out of range in weapons.c\n"},
      {"weaponinfo { name \"a\" number -1 projectile \"p\" }",
       "weapon info number -1 out of range in weapons.c\n"},
      {"armorinfo { }", "unknown definition armorinfo in weapons.c\n"},
      {"weaponinfo { number 4 projectile \"p\" } projectileinfo { name \"p\" }",
       "weapon 4 has no name in weapons.c\n"},
      {"weaponinfo { number 4 name \"a\" } projectileinfo { name \"p\" }",
       "weapon a has no projectile in weapons.c\n"},
      {"weaponinfo { number 4 name \"a\" projectile \"P\" } projectileinfo { name \"p\" }",
       "weapon a uses undefined projectile in weapons.c\n"},
      {"weaponinfo { number 4 bogus 1 }", "unknown structure field bogus"},
  };
  for (const auto &c : cases) {
    // Prints are cleared for each case, otherwise a message from an earlier text could satisfy the
    // search.
    fake.prints.clear();
    EXPECT_EQ(Setup(c.text), BL_WEAPON_CONFIG) << c.text;
    EXPECT_NE(fake.printed(PRT_ERROR).find(c.message), std::string::npos)
        << c.text << " printed " << fake.allPrinted();
    EXPECT_EQ(fake.printed(PRT_FATAL), "couldn't load the weapon config\n");
  }
  fake.prints.clear();
  // With room for one projectile, "q" is the one too many. The variable keeps its value for the
  // later setups in this test, until tear-down frees it.
  LibVarSet("max_projectileinfo", "1");
  EXPECT_EQ(Setup("projectileinfo { name \"p\" } projectileinfo { name \"q\" }"), BL_WEAPON_CONFIG);
  EXPECT_NE(fake.printed(PRT_ERROR).find("more than 1 projectiles defined in weapons.c"),
            std::string::npos);
  LibVarSet("max_weaponinfo", "0");
  fake.prints.clear();
  // An empty file is no failure and only earns a warning, unlike the absent file tried below.
  EXPECT_EQ(Setup(""), BL_OK);
  EXPECT_EQ(fake.printed(PRT_WARNING), "no weapon info loaded\n");
  fake.files.erase("botfiles/weapons.c");
  EXPECT_EQ(BotSetupWeapons(), BL_WEAPON_CONFIG);
}

TEST_F(Weapons, BestFightWeaponByWeights) {
  ASSERT_EQ(Setup(kWeapons), BL_OK);
  // The entries are matched to weapons by name. The cannon's rating depends on inventory slot 5:
  // below 1 it is 0.5, from 1 on it is 0.9.
  fake.files["botfiles/ww.c"] =
      "weight \"gun\" return 0.5;\n"
      "weight \"cannon\" switch(5) { case 1: return 0.5; default: return 0.9; }\n";
  int ws = BotAllocWeaponState();
  int inv[MAX_WEIGHT_INVENTORY] = {};
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inv), 0) << "no weights yet";
  ASSERT_EQ(BotLoadWeaponWeights(ws, "ww.c"), BL_OK);
  // Slot 5 is still 0, so the cannon rates 0.5 just like the gun; a later weapon has to rate
  // strictly higher to win.
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inv), 1) << "a tie keeps the lower number";
  // A count of 3 is past case 1, so the cannon gets its default of 0.9 and beats the gun's 0.5.
  inv[5] = 3;
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inv), 2);
  // "spare" has no weight entry: never chosen, even when nothing else rates.
  fake.files["botfiles/zero.c"] = "weight \"gun\" return 0;\nweight \"cannon\" return 0;\n";
  ASSERT_EQ(BotLoadWeaponWeights(ws, "zero.c"), BL_OK);
  // A rating of 0 does not win either, so the result is 0, which stands for no weapon.
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inv), 0);

  fake.prints.clear();
  EXPECT_EQ(BotLoadWeaponWeights(ws, "missing.c"), BL_WEAPON_WEIGHTS);
  EXPECT_NE(fake.printed(PRT_FATAL).find("couldn't load weapon config missing.c"),
            std::string::npos);
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inv), 0) << "left without weights";
  // Neither handle has a state behind it: 9 was never allocated and 0 is below the first handle.
  EXPECT_EQ(BotLoadWeaponWeights(9, "ww.c"), BL_WEAPON_WEIGHTS);
  EXPECT_EQ(BotChooseBestFightWeapon(0, inv), 0);
  ASSERT_EQ(BotLoadWeaponWeights(ws, "ww.c"), BL_OK);
  // Shutdown frees the state that is still allocated (checked at tear-down).
}

TEST_F(Weapons, SixtyFourStates) {
  ASSERT_EQ(Setup(kWeapons), BL_OK);
  // Handles are given out in order from 1, so the loop counter is also the expected handle. Once
  // all are taken, the call returns 0.
  for (int i = 1; i <= MAX_WEAPONSTATES; i++) {
    ASSERT_EQ(BotAllocWeaponState(), i);
  }
  EXPECT_EQ(BotAllocWeaponState(), 0);
  // Freeing one state in the middle of a full table leaves a single gap, which the next allocation
  // must fill.
  BotFreeWeaponState(7);
  EXPECT_EQ(BotAllocWeaponState(), 7) << "the first empty handle";
  fake.prints.clear();
  BotFreeWeaponState(0);
  EXPECT_EQ(fake.printed(PRT_FATAL), "weapon state handle 0 out of range\n");
}

}  // namespace
