// Elementary actions: the bits each entry sets, the jump that cannot repeat in the
// next frame, the speed clamp, what a frame's reset keeps, and commands sent at once.
#include <cstring>

#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Runs a test against a four-entry client array, numbers 0 to 3, built on a fake import table. A
// test calls the EA_ entries and then reads the client's record back through Input.
class Actions : public ::testing::Test {
 protected:
  void SetUp() override {
    botimport = *fake.table();
    // EA_Setup sizes its array from maxclients, so this count must be in place before it is
    // called.
    botlibglobals.maxclients = 4;
    EA_Setup();
  }
  void TearDown() override {
    EA_Shutdown();
    botlibglobals.maxclients = 0;
    memset(&botimport, 0, sizeof(botimport));
  }
  botInput_t Input(int client, float thinktime = 0) {
    botInput_t in;
    // The fill makes an ignored call visible: when EA_GetInput writes nothing, actionFlags reads
    // 0x55555555 instead of a plausible 0.
    memset(&in, 0x55, sizeof(in));
    EA_GetInput(client, thinktime, &in);
    return in;
  }
  dvtest::FakeBotImports fake;
};

TEST_F(Actions, EachSingleBitEntrySetsItsBit) {
  const struct {
    void (*entry)(int);
    int bit;
  } cases[] = {
      {EA_Attack, 0x1},           {EA_ActionBit2, 0x2},        {EA_ActionBit8, 0x8},
      {EA_Jump, 0x10},            {EA_MoveUp, 0x20},           {EA_Crouch, 0x80},
      {EA_ActionBit100, 0x100},   {EA_MoveForward, 0x200},     {EA_ActionBit800, 0x800},
      {EA_ActionBit1000, 0x1000}, {EA_ActionBit2000, 0x2000},  {EA_DelayedJump, 0x8000},
      {EA_ActionBit10000, 0x10000}, {EA_ActionBit20000, 0x20000},
      {EA_ActionBit80000, 0x80000},
  };
  for (const auto &c : cases) {
    // It takes two resets to get from a jump to clean flags: the first turns 0x10 into the marker
    // 0x10000000, the second drops the marker. With one, the case after EA_Jump would not equal
    // its bare bit.
    EA_ResetInput(1);
    EA_ResetInput(1);  // no jump carried over
    c.entry(1);
    EXPECT_EQ(Input(1).actionFlags, c.bit) << std::hex << c.bit;
  }
  EA_ResetInput(1);
  // Bits accumulate within a frame: 0x4 | 0x40000 and then the attack's 0x1 read back as 0x40005.
  EA_Action(1, 0x4 | 0x40000);
  EA_Attack(1);
  EXPECT_EQ(Input(1).actionFlags, 0x40005);
  // Other clients are untouched.
  EXPECT_EQ(Input(0).actionFlags, 0);
}

TEST_F(Actions, AJumpCannotRepeatInTheNextFrame) {
  EA_Jump(0);
  EXPECT_EQ(Input(0).actionFlags, 0x10);
  EA_ResetInput(0);
  EXPECT_EQ(Input(0).actionFlags, 0x10000000);
  // The marker refuses this jump, so 0x10 stays clear and the next reset has nothing to carry
  // over. That is why the third frame may jump again.
  EA_Jump(0);
  EXPECT_EQ(Input(0).actionFlags & 0x10, 0);
  EA_ResetInput(0);
  EXPECT_EQ(Input(0).actionFlags, 0);
  EA_Jump(0);
  EXPECT_EQ(Input(0).actionFlags, 0x10);
  EA_ResetInput(0);
  // the delayed jump is held back the same way
  EA_DelayedJump(0);
  EXPECT_EQ(Input(0).actionFlags, 0x10000000);
  EA_ResetInput(0);
  // ...and alone does not count as having jumped
  EA_DelayedJump(0);
  EXPECT_EQ(Input(0).actionFlags, 0x8000);
  // Had 0x8000 counted as a jump, this reset would leave 0x10000000 and the EA_Jump below would be
  // refused.
  EA_ResetInput(0);
  EXPECT_EQ(Input(0).actionFlags, 0);
  EA_Jump(0);
  EXPECT_EQ(Input(0).actionFlags, 0x10);
}

TEST_F(Actions, SpeedIsClampedAndTheDirectionKeptAsGiven) {
  const vec3_t dir = {3, 4, 0};
  // The vector has length 5, so reading back 3 and 4 shows that it is stored without being
  // normalised. The speed is limited on both sides: -400.5 becomes -400.
  const struct {
    float speed, stored;
  } cases[] = {{1000, 400}, {-1000, -400}, {250, 250}, {400, 400}, {-400.5f, -400}};
  for (const auto &c : cases) {
    EA_Move(2, dir, c.speed);
    const botInput_t in = Input(2);
    EXPECT_EQ(in.speed, c.stored) << c.speed;
    EXPECT_EQ(in.dir[0], 3);
    EXPECT_EQ(in.dir[1], 4);
  }
}

TEST_F(Actions, GetInputCopiesTheWholeRecordAndResetKeepsViewAndWeapon) {
  const vec3_t view = {5, 90, 0}, dir = {1, 0, 0};
  EA_View(3, view);
  EA_SelectWeapon(3, 7);
  EA_Move(3, dir, 320);
  EA_Crouch(3);
  botInput_t in = Input(3, 0.1f);
  EXPECT_EQ(in.thinkTime, 0.1f);
  EXPECT_EQ(in.dir[0], 1);
  EXPECT_EQ(in.speed, 320);
  EXPECT_EQ(in.viewAngles[1], 90);
  EXPECT_EQ(in.actionFlags, 0x80);
  EXPECT_EQ(in.weapon, 7);
  EA_ResetInput(3);
  EA_ResetInput(3);
  EA_Nop(3);
  in = Input(3);
  EXPECT_EQ(in.thinkTime, 0);
  EXPECT_EQ(in.dir[0], 0);
  EXPECT_EQ(in.speed, 0);
  EXPECT_EQ(in.actionFlags, 0);
  EXPECT_EQ(in.viewAngles[0], 5);
  EXPECT_EQ(in.viewAngles[1], 90);
  EXPECT_EQ(in.weapon, 7);
}

TEST_F(Actions, ClientNumbersOutsideTheArrayAndMissingVectorsAreIgnored) {
  const vec3_t v = {1, 2, 3};
  // One below the first client, one past the last, and an index far outside the array.
  for (int client : {-1, 4, 1 << 30}) {
    EA_Attack(client);
    EA_Jump(client);
    EA_Action(client, -1);
    EA_SelectWeapon(client, 3);
    EA_Move(client, v, 100);
    EA_View(client, v);
    EA_ResetInput(client);
    const botInput_t in = Input(client);
    EXPECT_EQ(in.actionFlags, 0x55555555) << client;
  }
  for (int client = 0; client < 4; client++) {
    const botInput_t in = Input(client);
    EXPECT_EQ(in.actionFlags, 0);
    EXPECT_EQ(in.weapon, 0);
  }
  // A module's null address arrives as no vector.
  EA_Move(0, v, 100);
  EA_View(0, v);
  // Real values were stored just before, so a null vector that got through would show as speed 300
  // instead of 100.
  EA_Move(0, nullptr, 300);
  EA_View(0, nullptr);
  const botInput_t in = Input(0);
  EXPECT_EQ(in.speed, 100);
  EXPECT_EQ(in.viewAngles[2], 3);
}

TEST_F(Actions, CommandsGoToTheServerAtOnce) {
  EA_Say(2, "hello");
  EA_SayTeam(2, "on my way");
  EA_Command(1, "grappleon");
  ASSERT_EQ(fake.clientCommands.size(), 3u);
  EXPECT_EQ(fake.clientCommands[0].client, 2);
  EXPECT_EQ(fake.clientCommands[0].text, "say hello");
  EXPECT_EQ(fake.clientCommands[1].text, "say_team on my way");
  EXPECT_EQ(fake.clientCommands[2].client, 1);
  EXPECT_EQ(fake.clientCommands[2].text, "grappleon");
}

TEST_F(Actions, TheArrayIsAHunkBlockThatShutdownLeavesToTheEngine) {
  EA_Shutdown();
  const int zoneFrees = fake.zoneFrees, hunk = fake.hunkAllocs;
  botlibglobals.maxclients = 64;
  EA_Setup();
  EXPECT_EQ(fake.hunkAllocs, hunk + 1);
  EA_Attack(63);
  EXPECT_EQ(Input(63).actionFlags, 1);
  // The zone free count must not move across this shutdown, since the array came from the hunk.
  EA_Shutdown();
  EXPECT_EQ(fake.zoneFrees, zoneFrees);
  EXPECT_EQ(fake.zoneOutstanding(), 0u);
  EA_Attack(0);
  EXPECT_EQ(Input(0).actionFlags, 0x55555555);
  // A refused block leaves the actions without an array, ignoring every client.
  fake.refuseHunk = true;
  EA_Setup();
  EA_Attack(0);
  EXPECT_EQ(Input(0).actionFlags, 0x55555555);
}

}  // namespace
