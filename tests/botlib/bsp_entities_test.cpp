// The area system's map window: entities parsed from the entity text and their key
// queries, and the geometry services passed through to the import table.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "botlib/be_aas_bsp.h"
#include "botlib/be_interface.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Loads entity text and box geometry through a fake engine table and checks what the map queries
// give back. Load puts a text in the fake and has AAS_LoadBSPFile parse it into a shared store;
// the tests then read that store by entity number and key, and compare fake.prints to see which
// calls complained. The geometry fixture below reuses the same set-up and adds solid boxes, so
// that traces and contents come from the fake. A test must fill botimport before its first library
// call and clear the store before the zone memory is counted.
class BspEntities : public ::testing::Test {
 protected:
  // The import table is copied by value into the global, so this must run before a test calls the
  // library.
  void SetUp() override { botimport = *fake.table(); }
  // The order matters: the store is cleared first so that the count sees only what was left
  // behind, and botimport is wiped last because the clean-up before it still needs the table.
  void TearDown() override {
    AAS_ClearBSPData();
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "the parse left zone memory behind";
    memset(&botimport, 0, sizeof(botimport));
  }
  // Old messages are cleared before the load, so a later look at fake.prints covers this load and
  // what follows it. Both expectations hold for broken text too: a parse error empties the store
  // but does not fail the load.
  void Load(const std::string &text) {
    fake.entityText = text;
    fake.prints.clear();
    EXPECT_EQ(AAS_LoadBSPFile(), 0);
    EXPECT_EQ(AAS_BSPLoaded(), 1);
  }
  // 0 both starts the walk and ends it, which is why entity numbers begin at 1.
  int Count() const {
    int n = 0;
    for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
      n++;
    }
    return n;
  }
  // Returns "(none)" for a failed query, which keeps a missing key apart from a key whose value is
  // empty.
  std::string Value(int ent, const char *key) {
    char buf[256];
    // Filling with 'z' shows whether a failed query really wrote the terminator; a buffer that
    // happened to be zero would hide it.
    memset(buf, 'z', sizeof(buf));
    if (!AAS_BSPEntityString(ent, key, buf, sizeof(buf))) {
      EXPECT_EQ(buf[0], '\0') << "a failed query leaves the buffer empty";
      return "(none)";
    }
    return buf;
  }

  dvtest::FakeBotImports fake;
};

// Three entities in 13 lines. The second has "origin" twice, with two and four numbers, for the
// tests of repeated keys.
const char *kThree =
    "{\n\"classname\" \"worldspawn\"\n\"message\" \"three\"\n}\n"
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"16 -32\"\n\"origin\" \"1 2 3 4\"\n}\n"
    "{\n\"classname\" \"light\"\n\"light\" \"300\"\n}\n";

TEST_F(BspEntities, EntitiesAreWalkedInTheirOrder) {
  Load(kThree);
  EXPECT_EQ(AAS_NextBSPEntity(0), 1);
  EXPECT_EQ(AAS_NextBSPEntity(1), 2);
  EXPECT_EQ(AAS_NextBSPEntity(2), 3);
  EXPECT_EQ(AAS_NextBSPEntity(3), 0);
  // Numbers outside the list end the walk instead of starting it again; only 0 means "from the
  // start".
  EXPECT_EQ(AAS_NextBSPEntity(-1), 0);
  EXPECT_EQ(AAS_NextBSPEntity(-100), 0);
  // INT_MAX has no successor in an int, so ent + 1 cannot be worked out before the range check.
  EXPECT_EQ(AAS_NextBSPEntity(INT_MAX), 0);
  EXPECT_EQ(Value(1, "classname"), "worldspawn");
  EXPECT_EQ(Value(2, "classname"), "info_player_start");
  EXPECT_EQ(Value(3, "classname"), "light");
  EXPECT_TRUE(fake.prints.empty()) << fake.allPrinted();
}

TEST_F(BspEntities, TheLastOccurrenceOfAKeyWinsAndCaseCounts) {
  Load(kThree);
  // Entity 2 gives "16 -32" first and "1 2 3 4" second; the second is returned.
  EXPECT_EQ(Value(2, "origin"), "1 2 3 4");
  EXPECT_EQ(Value(2, "Origin"), "(none)");
  // Entity 3 does have a "light" key, so this also shows that a lookup stays inside its own
  // entity.
  EXPECT_EQ(Value(2, "light"), "(none)");
  EXPECT_TRUE(fake.prints.empty()) << "a missing key is no message";
}

TEST_F(BspEntities, VectorsTakeAtMostThreeNumbers) {
  Load("{ \"a\" \"16 -32\" \"b\" \"1 2 3 4\" \"c\" \"  5   6  \" \"d\" \"nan inf 7\" "
       "\"e\" \"1e39 2 x\" }");
  // Missing, unreadable and non-finite parts become 0 and keep their place: "nan inf 7" gives 0 0
  // 7. 1e39 is above the largest float, about 3.4e38, so it counts as non-finite here, although
  // AAS_BSPEntityFloat hands it on as infinity.
  struct Case {
    const char *key;
    float x, y, z;
  } cases[] = {{"a", 16, -32, 0}, {"b", 1, 2, 3}, {"c", 5, 6, 0}, {"d", 0, 0, 7}, {"e", 0, 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    // Starting from 9 proves that all three parts are written, even when the text has just two
    // numbers.
    vec3_t v = {9, 9, 9};
    EXPECT_EQ(AAS_BSPEntityVector(1, c.key, v), 1);
    EXPECT_FLOAT_EQ(v[0], c.x);
    EXPECT_FLOAT_EQ(v[1], c.y);
    EXPECT_FLOAT_EQ(v[2], c.z);
  }
  vec3_t v = {9, 9, 9};
  EXPECT_EQ(AAS_BSPEntityVector(1, "missing", v), 0);
  // The vector is cleared when the key is missing; left alone, it would add up to 27.
  EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);
}

TEST_F(BspEntities, NumbersReadAt127CharactersAndKeepTheirRange) {
  // the first 127 characters end in 7; the whole value would be a huge number
  const std::string longValue = std::string(126, '0') + "7" + std::string(73, '8');
  // The long value has 126 + 1 + 73 = 200 characters, more than the numeric queries read but less
  // than the 256 bytes that Value offers.
  Load("{ \"long\" \"" + longValue + "\" \"big\" \"99999999999\" \"neg\" \"-99999999999\" "
       "\"huge\" \"1e999\" \"wide\" \"1e39\" \"text\" \"abc\" \"f\" \"2.75\" }");
  EXPECT_EQ(Value(1, "long"), longValue) << "the string form has the caller's room";
  int i = -1;
  float f = -1;
  // Cut at 127 characters, the text is 126 zeros and a 7, so both numeric forms give 7. Reading on
  // into the eights would overflow the int.
  EXPECT_EQ(AAS_BSPEntityInt(1, "long", &i), 1);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(AAS_BSPEntityFloat(1, "long", &f), 1);
  EXPECT_FLOAT_EQ(f, 7.0f);
  // Values beyond the int range stop at its ends instead of wrapping.
  EXPECT_EQ(AAS_BSPEntityInt(1, "big", &i), 1);
  EXPECT_EQ(i, INT_MAX);
  EXPECT_EQ(AAS_BSPEntityInt(1, "neg", &i), 1);
  EXPECT_EQ(i, INT_MIN);
  EXPECT_EQ(AAS_BSPEntityFloat(1, "huge", &f), 1);
  EXPECT_TRUE(std::isinf(f));
  // 1e39 fits a double but not a float, whereas 1e999 fits neither; both must come out as
  // infinity.
  EXPECT_EQ(AAS_BSPEntityFloat(1, "wide", &f), 1);
  EXPECT_TRUE(std::isinf(f));
  // Text that is no number still counts as found: the return value says the key exists, and the
  // number is 0.
  EXPECT_EQ(AAS_BSPEntityInt(1, "text", &i), 1);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(AAS_BSPEntityFloat(1, "f", &f), 1);
  EXPECT_FLOAT_EQ(f, 2.75f);
  // The fraction is dropped, so 2.75 gives 2.
  EXPECT_EQ(AAS_BSPEntityInt(1, "f", &i), 1);
  EXPECT_EQ(i, 2);
  // Set back to -1 so that the zeros checked below can come only from the failed queries.
  i = -1;
  f = -1;
  EXPECT_EQ(AAS_BSPEntityInt(1, "missing", &i), 0);
  EXPECT_EQ(AAS_BSPEntityFloat(1, "missing", &f), 0);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(f, 0.0f);
}

TEST_F(BspEntities, EntityNumbersOutOfRangeAreReported) {
  Load(kThree);
  // The store holds entities 1 to 3, so 0 and 4 are the nearest numbers outside it.
  for (int ent : {0, -1, 4, 5000, INT_MIN}) {
    SCOPED_TRACE(ent);
    fake.prints.clear();
    EXPECT_EQ(Value(ent, "classname"), "(none)");
    int i = -1;
    float f = -1;
    vec3_t v = {1, 1, 1};
    EXPECT_EQ(AAS_BSPEntityInt(ent, "classname", &i), 0);
    EXPECT_EQ(AAS_BSPEntityFloat(ent, "classname", &f), 0);
    EXPECT_EQ(AAS_BSPEntityVector(ent, "classname", v), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(v[0], 0.0f);
    // Value and the three typed queries print one line each, and allPrinted joins them, so four
    // equal lines are expected.
    std::string fourTimes;
    for (int n = 0; n < 4; n++) {
      fourTimes += "1:bsp entity out of range\n";
    }
    EXPECT_EQ(fake.allPrinted(), fourTimes);
  }
}

// A size below one leaves no room even for the terminator, so the query must fail without writing.
// This differs from a missing key, where the buffer is emptied.
TEST_F(BspEntities, CallerBuffersBelowOneByteAreLeftAlone) {
  Load(kThree);
  char buf[8];
  for (int size : {0, -1, INT_MIN}) {
    memset(buf, 'z', sizeof(buf));
    EXPECT_EQ(AAS_BSPEntityString(1, "classname", buf, size), 0);
    EXPECT_EQ(buf[0], 'z');
  }
  // With one byte there is room for the terminator alone, yet the key was found, so the result is
  // still 1.
  EXPECT_EQ(AAS_BSPEntityString(1, "classname", buf, 1), 1);
  EXPECT_STREQ(buf, "");
  // Four bytes hold three characters and the terminator: "worldspawn" becomes "wor".
  EXPECT_EQ(AAS_BSPEntityString(1, "classname", buf, 4), 1);
  EXPECT_STREQ(buf, "wor");
  EXPECT_TRUE(fake.prints.empty());
}

// One bad entity costs the whole text: the first case has three good entities before the broken
// one, and none of them remain.
TEST_F(BspEntities, ParseErrorsDropEveryEntity) {
  struct Case {
    std::string text;
    const char *message;
  } cases[] = {
      {std::string(kThree) + "{\n\"classname\" \"late\"\n", "file entdata, line 16: missing }\n"},
      {"{ }\n{ } x { }", "file entdata, line 2: invalid x\n"},
      {"{ 5 \"v\" }", "file entdata, line 1: invalid 5\n"},
      {"{ \"k\" }", "file entdata, line 1: expected a string, found }\n"},
      {"{ \"k\"", "file entdata, line 1: couldn't read expected token\n"},
      {"{ \"k\" \"v\" } {\n\"a\" \"b", "file entdata, line 2: missing trailing quote\n"
                                     "file entdata, line 2: couldn't read expected token\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Load(c.text);
    // The whole error output is compared, so a second, unexpected message fails the case. An
    // unclosed quote is expected to print two.
    EXPECT_EQ(fake.printed(PRT_ERROR), c.message);
    EXPECT_EQ(AAS_NextBSPEntity(0), 0);
    fake.prints.clear();
    // Entity 1 is out of range now, which shows that the entities are gone and not merely hidden
    // from the walk.
    EXPECT_EQ(Value(1, "classname"), "(none)");
    EXPECT_EQ(fake.allPrinted(), "1:bsp entity out of range\n");
  }
}

TEST_F(BspEntities, AtMost2047EntitiesAreKept) {
  std::string text;
  for (int i = 1; i <= 3000; i++) {
    // The value of "n" equals the entity's place in the text, so a query can tell which entities
    // were kept.
    text += "{ \"n\" \"" + std::to_string(i) + "\" }\n";
  }
  Load(text);
  EXPECT_EQ(Count(), 2047);
  // Although 953 entities are left over, the message is printed once.
  EXPECT_EQ(fake.allPrinted(), "1:too many entities in BSP file\n");
  int n = 0;
  // Entity 2047 still has the value 2047, so the first entities are kept and the later ones
  // dropped.
  EXPECT_EQ(AAS_BSPEntityInt(2047, "n", &n), 1);
  EXPECT_EQ(n, 2047);
  EXPECT_EQ(AAS_NextBSPEntity(2047), 0);
}

TEST_F(BspEntities, StringsAreTakenAsWritten) {
  // A backslash is an ordinary character here. In the last pair the quote right after the
  // backslash still ends the string; treated as an escape, it would leave the string open.
  Load("{ \"noise\" \"sound\\world\\x.wav\" \"a\" \"b\" \"empty\" \"\" \"quote\" \"x\\\" }");
  EXPECT_EQ(Value(1, "noise"), "sound\\world\\x.wav");
  EXPECT_EQ(Value(1, "a"), "b");
  EXPECT_EQ(Value(1, "empty"), "");
  EXPECT_EQ(Value(1, "quote"), "x\\");
  EXPECT_TRUE(fake.prints.empty()) << fake.allPrinted();
}

TEST_F(BspEntities, ALoadReplacesTheStoreAndClearEmptiesIt) {
  Load(kThree);
  // There is no clear between the two loads, so the second must drop the first one's three
  // entities itself.
  Load("{ \"classname\" \"only\" }");
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Value(1, "classname"), "only");
  AAS_ClearBSPData();
  EXPECT_EQ(AAS_BSPLoaded(), 0);
  EXPECT_EQ(AAS_NextBSPEntity(0), 0);
  // A map without entity text still loads and counts as loaded; it just has no entities.
  fake.hasEntityText = false;
  EXPECT_EQ(AAS_LoadBSPFile(), 0);
  EXPECT_EQ(AAS_BSPLoaded(), 1);
  EXPECT_EQ(Count(), 0);
  Load("");
  EXPECT_EQ(Count(), 0);
  EXPECT_TRUE(fake.prints.empty()) << fake.allPrinted();
}

// ---------------------------------------------------------------- geometry

class BspGeometry : public BspEntities {
 protected:
  // This hides the base version, so it must call it to get botimport filled. The boxes are a floor
  // with its top at z = 0, water standing on it, and two doors belonging to entities 5 and 6, the
  // nearer at y = 40 and the farther at y = 80.
  void SetUp() override {
    BspEntities::SetUp();
    const float floorMins[3] = {-512, -512, -16}, floorMaxs[3] = {512, 512, 0};
    fake.addBox(floorMins, floorMaxs, 1, 1022, 0x4);
    const float waterMins[3] = {100, 100, 0}, waterMaxs[3] = {200, 200, 50};
    fake.addBox(waterMins, waterMaxs, 32, 1022);
    const float doorMins[3] = {-8, 40, 0}, doorMaxs[3] = {8, 48, 100};
    fake.addBox(doorMins, doorMaxs, 1, 5);
    const float farMins[3] = {-8, 80, 0}, farMaxs[3] = {8, 88, 100};
    fake.addBox(farMins, farMaxs, 1, 6);
  }
};

TEST_F(BspGeometry, TracesPassThroughWithTheUnwrittenFieldsCleared) {
  const vec3_t start = {0, 0, 64}, end = {0, 0, -64};
  // Null mins and maxs trace a point. It falls from z = 64 to -64 and meets the floor's top at 0,
  // so the fraction is 64 / 128 = 0.5.
  botTrace_t t = AAS_Trace(start, nullptr, nullptr, end, 3, 0x10001);
  EXPECT_EQ(fake.traceCalls, 1);
  EXPECT_EQ(fake.lastPassEnt, 3);
  EXPECT_EQ(fake.lastContentMask, 0x10001);
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
  EXPECT_FLOAT_EQ(t.endPos[2], 0);
  EXPECT_FLOAT_EQ(t.planeNormal[2], 1);
  EXPECT_EQ(t.entityNum, 1022);
  EXPECT_EQ(t.surfaceFlags, 0x4);
  // These fields are not filled by the fake trace, so they must arrive as zeros and not as
  // leftover stack contents.
  EXPECT_EQ(t.contents, 0);
  for (unsigned char c : t.surface) {
    EXPECT_EQ(c, 0);
  }
  const vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32};
  // The box reaches 24 below its origin, so it lands with the origin at z = 24, after 64 - 24 = 40
  // of the 128 units.
  t = AAS_Trace(start, mins, maxs, end, 3, 1);
  EXPECT_FLOAT_EQ(t.fraction, 40.0f / 128.0f);
  t = AAS_Trace(start, mins, maxs, end, 3, 32);  // the floor is not water
  EXPECT_FLOAT_EQ(t.fraction, 1.0f);
  // A trace that hits nothing reports entity 1023.
  EXPECT_EQ(t.entityNum, 1023);
}

// AAS_EntityTrace both reads and writes the trace: it compares its hit with the fraction already
// there and returns 1 only when it replaced it.
TEST_F(BspGeometry, EntityTracesKeepTheNearerHit) {
  const vec3_t start = {0, 0, 50}, end = {0, 100, 50};
  botTrace_t t;
  memset(&t, 0, sizeof(t));
  // The caller must start at 1, the full distance; a fraction of 0 from the memset would beat any
  // hit.
  t.fraction = 1;
  EXPECT_EQ(AAS_EntityTrace(6, start, nullptr, nullptr, end, 1, &t), 1);
  // The far door begins at y = 80 of 100, the near one at 40, hence 0.8 and then 0.4.
  EXPECT_FLOAT_EQ(t.fraction, 0.8f);
  EXPECT_EQ(t.entityNum, 6);
  EXPECT_EQ(AAS_EntityTrace(5, start, nullptr, nullptr, end, 1, &t), 1);
  EXPECT_FLOAT_EQ(t.fraction, 0.4f);
  EXPECT_EQ(t.entityNum, 5);
  // 0.8 is farther than the 0.4 already stored, so nothing in the trace may change.
  EXPECT_EQ(AAS_EntityTrace(6, start, nullptr, nullptr, end, 1, &t), 0);
  EXPECT_FLOAT_EQ(t.fraction, 0.4f);
  EXPECT_EQ(t.entityNum, 5);
  t.entityNum = 99;  // an equally near hit leaves the trace as it is
  EXPECT_EQ(AAS_EntityTrace(5, start, nullptr, nullptr, end, 1, &t), 0);
  EXPECT_EQ(t.entityNum, 99);
  // The two losing calls were traced as well; the comparison comes after the engine's answer.
  EXPECT_EQ(fake.entityTraceCalls, 4);
}

TEST_F(BspGeometry, ContentsAndInlineModelBounds) {
  const vec3_t inWater = {150, 150, 0}, inAir = {0, 0, 10};
  // The point lies on the water's bottom face and the floor's top face, so the contents are
  // joined: 32 | 1 = 33.
  EXPECT_EQ(AAS_PointContents(inWater), 33);  // on the floor's top face too
  EXPECT_EQ(AAS_PointContents(inAir), 0);
  fake.inlineModels[3] = {{-8, -8, 0}, {8, 8, 64}};
  vec3_t mins, maxs, origin = {5, 5, 5};
  const vec3_t still = {0, 0, 0}, turned = {0, 90, 0};
  AAS_BSPModelBounds(3, still, mins, maxs, origin);
  EXPECT_FLOAT_EQ(mins[0], -8);
  EXPECT_FLOAT_EQ(maxs[2], 64);
  // The origin went in as 5 5 5, so a sum of 0 shows that it was written.
  EXPECT_FLOAT_EQ(origin[0] + origin[1] + origin[2], 0);
  AAS_BSPModelBounds(3, turned, mins, maxs, origin);
  // A turned model gets a cube around its farthest corner, which encloses it at any angle. Here r
  // is the root of 64 + 64 + 4096 = 4224, about 65.
  const float r = std::sqrt(8.0f * 8 + 8 * 8 + 64 * 64);
  EXPECT_FLOAT_EQ(mins[2], -r);
  EXPECT_FLOAT_EQ(maxs[0], r);
  // Linking gives no leaves, and unlinking must accept that null.
  EXPECT_EQ(AAS_BSPLinkEntity(mins, maxs, 5, 3), nullptr);
  AAS_UnlinkFromBSPLeaves(nullptr);
}

}  // namespace
