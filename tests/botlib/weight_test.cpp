// Fuzzy weights: the file grammar, the shared cache, both evaluations, evolution of
// balance weights, and the choice of parents and child among ranked bots.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_ai_gen.h"
#include "botlib/be_ai_weight.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_random.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Scripted 15-bit draws: each value r in 0..1 is handed out as r * 32767.
std::vector<int> g_draws;
// Position of the next scripted draw. Once the script runs out, draws are 0, so trailing zeros
// need not be listed.
size_t g_drawPos;
int ScriptedDraw() { return g_drawPos < g_draws.size() ? g_draws[g_drawPos++] : 0; }
// Replaces the script, rewinds it and installs it as the random source. Rounding makes 0.5 into
// 16384, a hair above half, which is why tests of drawn values compare with a tolerance.
void ScriptRandom(std::initializer_list<float> rs) {
  g_draws.clear();
  for (float r : rs) {
    g_draws.push_back((int)lroundf(r * 32767));
  }
  g_drawPos = 0;
  BotSetRandomSource(ScriptedDraw);
}

// Shares the fake import table with the library and checks after each test that no zone memory is
// left, so tests may leave cached configurations behind for tear-down.
class Weights : public ::testing::Test {
 protected:
  void SetUp() override { botimport = *fake.table(); }
  void TearDown() override {
    BotShutdownWeightFiles();
    LibVarFreeAll();
    // The source is a global setting, so the script has to be withdrawn or later tests would draw
    // from it.
    BotSetRandomSource(nullptr);
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "a configuration was not freed";
    memset(&botimport, 0, sizeof(botimport));
  }
  // Loaded files are cached by name, so a test that needs several configurations at once must give
  // each its own name. A refused file is not cached, so its name can be used again with new text.
  weightConfig_t *Load(const std::string &text, const char *name = "w.c") {
    fake.files[std::string("botfiles/") + name] = text;
    return LoadWeightFile(name);
  }
  dvtest::FakeBotImports fake;
};

// The "gun" entry looks at inventory slot 3 and writes its cases both with and without braces;
// "flat" has no switch at all.
const char *kShape =
    "weight \"gun\" { switch(3) { case 10: return 1; case 20: { return 3; } default: return 5; } }\n"
    "weight \"flat\" return 7;\n";

TEST_F(Weights, EvaluatesCasesWithInterpolationBetweenNeighbours) {
  weightConfig_t *c = Load(kShape);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->numWeights, 2);
  EXPECT_EQ(WeightIndexByName(c, "gun"), 0);
  EXPECT_EQ(WeightIndexByName(c, "flat"), 1);
  EXPECT_EQ(WeightIndexByName(c, "Gun"), -1);
  // Between two cases the weight is interpolated: 15 is halfway from 10 to 20, giving 1 + 0.5 * (3
  // - 1) = 2, and 19 gives 1 + 0.9 * 2 = 2.8. Values below the first case take its weight. From 20
  // on the default's 5 applies at once, so the 3 of case 20 serves only as the end point of the
  // interpolation.
  const struct {
    int value;
    float weight;
  } cases[] = {{-5, 1}, {5, 1}, {10, 1}, {15, 2}, {19, 2.8f}, {20, 5}, {100000, 5}};
  int inv[MAX_WEIGHT_INVENTORY] = {};
  for (const auto &k : cases) {
    inv[3] = k.value;
    EXPECT_FLOAT_EQ(EvaluateWeight(inv, c, 0), k.weight) << k.value;
  }
  EXPECT_FLOAT_EQ(EvaluateWeight(inv, c, 1), 7);
  EXPECT_EQ(EvaluateWeight(inv, c, 2), 0) << "an entry past the last";
  EXPECT_EQ(EvaluateWeight(inv, c, -1), 0);
}

TEST_F(Weights, NestedSwitchesAndMissingDefaultAndNegativeValues) {
  // The outer switch has no default and its second case returns a negative number. Both are
  // repaired with a message, not refused: a default of 0 is appended and -3 becomes 0.
  weightConfig_t *c = Load(
      "weight \"a\" switch(1) { case 5: switch(2) { case 1: return 4; default: return 8; }"
      " case 9: return - 3; }\n");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(fake.allPrinted().find("switch without default"), std::string::npos);
  EXPECT_NE(fake.allPrinted().find("negative value set to zero"), std::string::npos);
  int inv[MAX_WEIGHT_INVENTORY] = {};
  inv[1] = 0;
  inv[2] = 0;
  EXPECT_FLOAT_EQ(EvaluateWeight(inv, c, 0), 4) << "below the first case: its child";
  // Slot 1 still leads to the nested switch, where 3 is past case 1 and selects the inner default.
  inv[2] = 3;
  EXPECT_FLOAT_EQ(EvaluateWeight(inv, c, 0), 8);
  inv[1] = 9;
  EXPECT_FLOAT_EQ(EvaluateWeight(inv, c, 0), 0) << "the appended default";
}

TEST_F(Weights, FileErrorsRefuseTheWholeFile) {
  // Each text breaks one rule of the grammar. In the last one a complete case precedes the bad
  // name, so a partly built configuration has to be thrown away.
  const struct {
    const char *text, *message;
  } cases[] = {
      {"weight \"a\" switch(1) { default: return 1; default: return 2; }",
       "switch already has a default"},
      {"weight \"a\" fetch 3;", "invalid name fetch"},
      {"something", "invalid name something"},
      {"weight \"a\" return x;", "invalid return value x"},
      {"weight \"a\" return -", "Missing return value"},
      {"weight \"a\" switch(-1) { default: return 1; }", ""},
      {"weight \"a\" switch(256) { default: return 1; }", "inventory index 256 out of range"},
      {"weight \"a\" switch(1) { case 2: return 1; bogus }", "invalid name bogus"},
  };
  for (const auto &k : cases) {
    fake.prints.clear();
    EXPECT_EQ(Load(k.text), nullptr) << k.text;
    EXPECT_NE(fake.printed(PRT_ERROR).find(k.message), std::string::npos)
        << k.text << " printed " << fake.allPrinted();
  }
  // Checked here, before tear-down could free anything: refused files must release what they had
  // built and leave nothing in the cache.
  EXPECT_EQ(fake.zoneOutstanding(), 0u);
}

TEST_F(Weights, KeepsTheFirst128Entries) {
  std::string text;
  // Two entries more than fit. The surplus is dropped with a message, but the file still loads.
  for (int i = 0; i < 130; i++) {
    text += "weight \"w" + std::to_string(i) + "\" return " + std::to_string(i) + ";\n";
  }
  weightConfig_t *c = Load(text);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->numWeights, 128);
  EXPECT_NE(fake.allPrinted().find("too many fuzzy weights"), std::string::npos);
}

TEST_F(Weights, CacheSharesAConfigurationUntilShutdown) {
  weightConfig_t *a = Load(kShape);
  weightConfig_t *b = LoadWeightFile("w.c");
  EXPECT_EQ(a, b) << "a second state shares the first one's configuration";
  // Releasing does not free while bot_reloadcharacters is unset; the cache keeps the
  // configuration, so the next load returns the same pointer.
  ReleaseWeightConfig(a);
  EXPECT_EQ(LoadWeightFile("w.c"), a) << "released configurations stay cached";
  EXPECT_GT(fake.zoneOutstanding(), 0u);
  LibVarSet("bot_reloadcharacters", "1");
  // Counted after the variable has been set, since variables take zone memory too and would upset
  // the comparison further down.
  const size_t withCache = fake.zoneOutstanding();
  ReleaseWeightConfig(a);
  EXPECT_EQ(a->numWeights, 2) << "a shared cached configuration outlives a release while reloading";
  LibVarSet("bot_reloadcharacters", "0");
  EXPECT_EQ(LoadWeightFile("w.c"), a);
  EXPECT_EQ(fake.zoneOutstanding(), withCache);
  BotShutdownWeightFiles();
  // The baseline for the second half: the cache is gone and only the variables remain.
  const size_t varsOnly = fake.zoneOutstanding();
  EXPECT_LT(varsOnly, withCache) << "shutdown frees the cache";

  // While reloading, the cache is bypassed: each load builds a separate configuration, which its
  // caller must release.
  LibVarSet("bot_reloadcharacters", "1");
  weightConfig_t *c = LoadWeightFile("w.c");
  weightConfig_t *d = LoadWeightFile("w.c");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, d);
  ReleaseWeightConfig(c);
  ReleaseWeightConfig(d);
  EXPECT_EQ(fake.zoneOutstanding(), varsOnly) << "released while reloading: freed";
  EXPECT_EQ(LoadWeightFile("missing.c"), nullptr);
  EXPECT_NE(fake.printed(PRT_ERROR).find("couldn't load missing.c"), std::string::npos);
}

TEST_F(Weights, FullCacheRefusesNewFiles) {
  // Names must differ, as a repeated name would share a slot. The text stays the same, so the last
  // refusal can only come from the full list.
  for (int i = 0; i < MAX_WEIGHT_FILES; i++) {
    ASSERT_NE(Load("weight \"a\" return 1;", ("f" + std::to_string(i) + ".c").c_str()), nullptr);
  }
  EXPECT_EQ(Load("weight \"a\" return 1;", "last.c"), nullptr);
  EXPECT_NE(fake.printed(PRT_ERROR).find("weightFileList was full trying to load last.c"),
            std::string::npos);
}

// The arguments of balance are the weight, its minimum and its maximum. There are three such
// leaves: two under "a", chosen by slot 1, and one directly under "b".
const char *kBalance =
    "weight \"a\" switch(1) { case 4: return balance(2, 1, 3); default: return balance(6, 5, 9); }\n"
    "weight \"b\" return balance(10, 0, 20);\n";

TEST_F(Weights, RandomisedEvaluationDrawsBalanceLeaves) {
  weightConfig_t *c = Load(kBalance);
  ASSERT_NE(c, nullptr);
  int inv[MAX_WEIGHT_INVENTORY] = {};
  // Slot 1 is 0, below case 4, so the first leaf is drawn: 1 + 0.5 * (3 - 1) = 2.
  ScriptRandom({0.5f});
  EXPECT_NEAR(EvaluateWeightRandomised(inv, c, 0), 2, 1e-4) << "min + r * (max - min)";
  ScriptRandom({1.0f});
  EXPECT_NEAR(EvaluateWeightRandomised(inv, c, 0), 3, 1e-4);
  inv[1] = 4;
  // At case 4 two draws are taken, and the second decides: 5 + 0.25 * (9 - 5) = 6. Had the first
  // draw of 0 been used for the default, the result would be 5.
  ScriptRandom({0.0f, 0.25f});
  EXPECT_NEAR(EvaluateWeightRandomised(inv, c, 0), 6, 1e-4) << "the default's draw, not interpolated";
  ScriptRandom({0.25f});
  EXPECT_NEAR(EvaluateWeightRandomised(inv, c, 1), 5, 1e-3) << "a top-level return is drawn too";
  // The plain evaluation still returns the stored weight, so drawing has not altered the
  // configuration.
  EXPECT_FLOAT_EQ(EvaluateWeight(inv, c, 0), 6);
}

TEST_F(Weights, MutationMovesBalanceWeightsAndWidensTheirBounds) {
  weightConfig_t *c = Load(kBalance);
  ASSERT_NE(c, nullptr);
  // Mutation works in place, so this pointer to the leaf of "b" stays good across the calls below.
  weightSeparator_t *leaf = c->weights[1].firstSeparator;
  // Rare step (r below 0.01), c = +1: the whole range upward, past the maximum.
  ScriptRandom({0.5f, 0.5f, 0.5f, 0.5f, 0.005f, 1.0f});
  // Each of the three leaves takes two draws, one for the kind of step and one for c = 2r - 1. The
  // last pair belongs to "b": 10 + 1 * (20 - 0) = 30, and the maximum follows.
  MutateWeightConfig(c);
  EXPECT_FLOAT_EQ(leaf->weight, 30);
  EXPECT_FLOAT_EQ(leaf->maxWeight, 30);
  EXPECT_FLOAT_EQ(leaf->minWeight, 0);
  // Common step, c = -1: half the range downward, past the minimum.
  ScriptRandom({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f});
  // The range is now 0 to 30, so half of it is 15 and the weight falls from 30 to 15. Each further
  // step subtracts 15 again until the minimum is passed.
  MutateWeightConfig(c);
  EXPECT_FLOAT_EQ(leaf->weight, 15);
  ScriptRandom({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f});
  MutateWeightConfig(c);
  EXPECT_FLOAT_EQ(leaf->weight, 0);
  ScriptRandom({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f});
  MutateWeightConfig(c);
  EXPECT_FLOAT_EQ(leaf->weight, -15);
  // The bound moves only when the weight passes it: 0 was still inside, -15 is not.
  EXPECT_FLOAT_EQ(leaf->minWeight, -15);
  EXPECT_FLOAT_EQ(leaf->maxWeight, 30);
  // The case drawn with c near 0 barely moves.
  EXPECT_NEAR(c->weights[0].firstSeparator->weight, 2, 0.01);
}

TEST_F(Weights, CrossingAveragesParentsIntoTheChild) {
  weightConfig_t *p1 = Load(kBalance, "p1.c");
  weightConfig_t *p2 = Load(
      "weight \"a\" switch(1) { case 4: return balance(4, 1, 3); default: return balance(8, 5, 9); }\n"
      "weight \"b\" return balance(0, 0, 20);\n",
      "p2.c");
  // The child's case 4 is a plain return where both parents have a balance, so the shapes disagree
  // at the very first leaf of "a".
  weightConfig_t *ch = Load(
      "weight \"a\" switch(1) { case 4: return 1; default: return balance(0, 0, 1); }\n"
      "weight \"b\" return balance(0, 0, 1);\n",
      "ch.c");
  ASSERT_TRUE(p1 && p2 && ch);
  CrossWeightConfigs(p1, p2, ch);
  EXPECT_NE(fake.printed(PRT_ERROR).find("cannot interbreed weight configs, unequal balance"),
            std::string::npos);
  // Without the stop, this leaf would have become (6 + 8) / 2 = 7.
  EXPECT_FLOAT_EQ(ch->weights[0].firstSeparator->next->weight, 0) << "the entry's walk stopped";
  // The average of 10 and 0 is 5, which lies above the child's maximum of 1, so the maximum is
  // raised with it.
  EXPECT_FLOAT_EQ(ch->weights[1].firstSeparator->weight, 5) << "the next entry is interbred";
  EXPECT_FLOAT_EQ(ch->weights[1].firstSeparator->maxWeight, 5);

  // A child shaped like its parents gets every average without complaint: (2 + 4) / 2 = 3 and (6 +
  // 8) / 2 = 7.
  weightConfig_t *ch2 = Load(kBalance, "ch2.c");
  fake.prints.clear();
  CrossWeightConfigs(p1, p2, ch2);
  EXPECT_EQ(fake.printed(PRT_ERROR), "");
  EXPECT_FLOAT_EQ(ch2->weights[0].firstSeparator->weight, 3);
  EXPECT_FLOAT_EQ(ch2->weights[0].firstSeparator->next->weight, 7);

  weightConfig_t *one = Load("weight \"a\" return 1;", "one.c");
  CrossWeightConfigs(p1, one, ch2);
  EXPECT_NE(fake.printed(PRT_ERROR).find("unequal numweights"), std::string::npos);
  // The entry count matches here, but "a" is a single leaf while the parents have a default after
  // their case, so the walk finds no partner for it.
  weightConfig_t *shallow = Load("weight \"a\" return balance(1, 0, 2);\n"
                                 "weight \"b\" return balance(0, 0, 20);\n", "sh.c");
  CrossWeightConfigs(p1, p2, shallow);
  EXPECT_NE(fake.printed(PRT_ERROR).find("unequal next"), std::string::npos);
}

TEST(GeneticSelection, RefusesTooManyOrTooFewBots) {
  dvtest::FakeBotImports fake;
  botimport = *fake.table();
  // A negative ranking marks a bot that cannot be chosen, which leaves two valid ones where two
  // parents and a child need three. The array is long enough for the count of 257 tried below.
  float ranks[300] = {1, 2, -1};
  // Non-zero starting values show that a refusal also resets the outputs to 0.
  int p1 = 9, p2 = 9, c = 9;
  EXPECT_EQ(GeneticParentsAndChildSelection(3, ranks, &p1, &p2, &c), 0);
  EXPECT_EQ(p1 + p2 + c, 0);
  EXPECT_NE(fake.printed(PRT_WARNING).find("too few valid bots"), std::string::npos);
  EXPECT_EQ(GeneticParentsAndChildSelection(0, ranks, &p1, &p2, &c), 0);
  EXPECT_EQ(GeneticParentsAndChildSelection(257, ranks, &p1, &p2, &c), 0);
  EXPECT_NE(fake.printed(PRT_WARNING).find("too many bots"), std::string::npos);
  memset(&botimport, 0, sizeof(botimport));
}

TEST(GeneticSelection, ParentsByRankingChildFromTheInvertedRest) {
  dvtest::FakeBotImports fake;
  botimport = *fake.table();
  float ranks[] = {3, -1, 5, 1, 2};
  int p1, p2, c;
  ScriptRandom({});
  // Rankings are subtracted in index order from their total, 3 + 5 + 1 + 2 = 11, which reaches
  // zero at index 4. With that bot taken the total is 9 and runs out at index 3. Index 1 is
  // skipped as invalid.
  ASSERT_EQ(GeneticParentsAndChildSelection(5, ranks, &p1, &p2, &c), 1);
  EXPECT_EQ(p1, 4) << "the walk ends at the last positive ranking";
  EXPECT_EQ(p2, 3);
  // Left: 3 and 5; inverted: 2 and 0, so the walk ends at the first.
  EXPECT_EQ(c, 0);
  // The choice removes and inverts entries as it goes, so it must work on a copy.
  EXPECT_EQ(ranks[4], 2) << "the caller's rankings are untouched";

  // All zero: every choice is a random start; a draw of 1 stays inside the list.
  float zeros[] = {0, 0, -1, 0};
  // A draw of 1 would give index 4 of 4 and is held at 3, the first parent. The second starts
  // there too, finds it taken and wraps to 0. The child starts at 0, also taken, and moves on to
  // 1.
  ScriptRandom({1.0f, 1.0f, 0.0f});
  ASSERT_EQ(GeneticParentsAndChildSelection(4, zeros, &p1, &p2, &c), 1);
  EXPECT_EQ(p1, 3);
  EXPECT_EQ(p2, 0) << "from the last index on, cyclically";
  EXPECT_EQ(c, 1);
  // There is no fixture here to do it, so the test itself withdraws the script and clears the
  // table.
  BotSetRandomSource(nullptr);
  memset(&botimport, 0, sizeof(botimport));
}

}  // namespace
