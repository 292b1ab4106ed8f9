// User commands: buttons held by keys, the fractions of a frame they were held, the
// movement and angle encoding, and how often the client message goes out.
#include <cstring>
#include <string>
#include <vector>

#include "tests/client/client_env.h"
#include "tests/support/svpeer.h"

using cltest::Console;

namespace {

// A frame of the input clock: the previous command was at from, this one at to.
void InputFrame(int from, int to) {
  oldFrameStartTime = from;
  com_frameStartTime = to;
}

void ResetInput() {
  Console("-forward");
  Console("-back");
  Console("-attack");
  Console("-speed");
  Console("-lookup");
  memset(&cl, 0, sizeof(cl));
  cl.cgameSensitivity = 1.0f;
  Cvar_Set("cl_run", "1");
  Cvar_Set("m_filter", "0");
  Cvar_Set("cl_freelook", "1");
  oldFrameStartTime = com_frameStartTime = 1000;
  frame_msec = 16;
}

TEST(Buttons, TwoKeysHoldAButtonUntilBothAreUp) {
  ResetInput();
  Console("+forward 10 1000");
  Console("+forward 11 1002");
  EXPECT_EQ(Console("+forward 12 1003"), "Three keys down for a button!\n");
  EXPECT_EQ(in_forward.downtime, 1000u);  // the second key kept the first time
  Console("-forward 10 1004");
  EXPECT_TRUE(in_forward.active);
  Console("-forward 11 1008");
  EXPECT_FALSE(in_forward.active);
  EXPECT_EQ(in_forward.msec, 8u);
  // typed at the console: down until an "-attack" without a key, whatever holds it
  Console("+attack");
  Console("+attack 20 1000");
  Console("-attack 20 1001");
  EXPECT_TRUE(in_buttons[0].active);
  Console("-attack");
  EXPECT_FALSE(in_buttons[0].active);
  EXPECT_EQ(in_buttons[0].down[0], 0);
  EXPECT_EQ(in_buttons[0].down[1], 0);
}

TEST(Buttons, HeldFractionsOfTheFrameMakeTheMovement) {
  struct Case {
    const char *name;
    const char *down;
    const char *up;  // "" stays down
    int forward;
  };
  const Case cases[] = {
      {"held the whole frame", "+forward 10 1000", "", 127},
      {"released after half the frame", "+forward 10 1000", "-forward 10 1008", 63},
      {"released without a time: half a frame", "+forward 10 1000", "-forward 10 0", 63},
      {"back for a quarter", "+back 10 1012", "", -31},
  };
  for (const Case &c : cases) {
    ResetInput();
    Console(c.down);
    if (c.up[0]) Console(c.up);
    InputFrame(1000, 1016);
    const usercmd_t cmd = CL_CreateCmd();
    EXPECT_EQ(frame_msec, 16u) << c.name;
    EXPECT_EQ(cmd.forwardmove, c.forward) << c.name;
    EXPECT_EQ(cmd.buttons & 0x10, 0) << c.name;  // running
  }
  // walking: the speed key against "cl_run" halves the step and sets the walk bit
  ResetInput();
  Console("+speed 5 1000");
  Console("+forward 10 1000");
  InputFrame(1000, 1016);
  usercmd_t cmd = CL_CreateCmd();
  EXPECT_EQ(cmd.forwardmove, 64);
  EXPECT_EQ(cmd.buttons & 0x10, 0x10);
  // a button pressed and released between commands still reaches one command
  ResetInput();
  Console("+button3 7 1001");
  Console("-button3 7 1002");
  InputFrame(1000, 1016);
  EXPECT_EQ(CL_CreateCmd().buttons & 0x8, 0x8);
  EXPECT_EQ(CL_CreateCmd().buttons & 0x8, 0);
  Console("+attack");
  EXPECT_EQ(CL_CreateCmd().buttons & 1, 1);
  Console("-attack");
}

TEST(UserCommand, FrameLengthAnglesAndClamps) {
  ResetInput();
  const struct {
    int from, to;
    unsigned msec;
  } frames[] = {{1000, 1000, 1}, {1000, 1001, 1}, {1000, 1200, 200}, {1000, 4000, 200},
                {1000, 900, 200}};
  for (const auto &f : frames) {
    InputFrame(f.from, f.to);
    CL_CreateCmd();
    EXPECT_EQ(frame_msec, f.msec) << f.from << " " << f.to;
  }
  ResetInput();
  cl.viewangles[YAW] = 90.0f;
  cl.viewangles[ROLL] = -0.01f;
  cl.cgameUserCmdValue = 7;
  cl.serverTime = 4321;
  InputFrame(1000, 1016);
  usercmd_t cmd = CL_CreateCmd();
  EXPECT_EQ(cmd.angles[YAW], 16384);
  EXPECT_EQ(cmd.angles[ROLL], 65535);
  EXPECT_EQ(cmd.weapon, 7);
  EXPECT_EQ(cmd.serverTime, 4321);

  // a pitch jump of 120 degrees in one command is held to 90
  ResetInput();
  cl.mouseDy[0] = 1091;  // 1091 x 5 x 0.022 = 120.02 degrees
  InputFrame(1000, 1016);
  CL_CreateCmd();
  EXPECT_FLOAT_EQ(cl.viewangles[PITCH], 90.0f);

  // the joystick's -128 is clamped to -127; a seventh axis is a drop error
  ResetInput();
  CL_JoystickEvent(1, -128, 0);
  InputFrame(1000, 1016);
  EXPECT_EQ(CL_CreateCmd().forwardmove, -127);
  cl.joystickAxis[1] = 0;
  auto bad = []() { CL_JoystickEvent(6, 1, 0); };
  dvtest::clockNow += 200;
  dvtest::PrintCapture quiet;
  EXPECT_EQ(dvtest::CatchDropMessage(bad), "CL_JoystickEvent: bad axis 6");
}

// Client messages sent while the clock moves 4 ms a frame for the given time.
int PacketsSent(dvtest::Peer &peer, int msec) {
  int packets = 0;
  for (int t = 0; t < msec; t += 4) {
    cls.realtime += 4;
    com_frameStartTime += 4;
    CL_SendCmd();
    packets += (int)peer.ReceiveRaw(0).size();
  }
  return packets;
}

TEST(Sending, MaxPacketsSpacesMessagesUnlessTheServerIsLocal) {
  dvtest::Peer peer;
  ASSERT_TRUE(peer.ok());
  dvtest::PrintCapture quiet;
  ResetInput();
  memset(&clc, 0, sizeof(clc));
  clc.serverAddress = peer.adr();
  Netchan_Setup(NETSRC_CLIENT, &clc.netchan, &peer.adr(), 1, 0, false);
  cls.state = CONN_ACTIVE;
  cls.realtime = 100000;
  Cvar_Set("cl_lanForcePackets", "0");
  Cvar_Set("cl_maxpackets", "60");
  peer.ReceiveRaw(0);
  // 1000 / 60 = 16 ms: one message every fourth frame
  EXPECT_EQ(PacketsSent(peer, 160), 10);
  // a local-network server with "cl_lanForcePackets" gets one every frame
  Cvar_Set("cl_lanForcePackets", "1");
  clc.netchan.isLANAddress = qtrue;
  EXPECT_EQ(PacketsSent(peer, 160), 40);
  Cvar_Set("cl_lanForcePackets", "0");
  // below primed only one a second keeps the connection
  cls.state = CONN_CONNECTED;
  EXPECT_EQ(PacketsSent(peer, 2000), 2);
  memset(&clc, 0, sizeof(clc));
  cls.state = CONN_DISCONNECTED;
  Cvar_Set("cl_lanForcePackets", "1");
}

// The move command the client writes: delta-coded while its snapshot is the newest
// message, uncompressed once a snapshot was dropped (or none was ever valid).
TEST(Sending, ADroppedSnapshotAsksForAnUncompressedOne) {
  dvtest::Peer peer;
  ASSERT_TRUE(peer.ok());
  ResetInput();
  memset(&clc, 0, sizeof(clc));
  clc.serverAddress = peer.adr();
  Netchan_Setup(NETSRC_CLIENT, &clc.netchan, &peer.adr(), 1, 0, false);
  static netchan_t serverSide;
  Netchan_Setup(NETSRC_SERVER, &serverSide, &peer.adr(), 1, 0, false);
  cls.state = CONN_ACTIVE;
  peer.ReceiveRaw(0);
  const auto moveKind = [&peer]() {
    cl.cmdNumber++;
    CL_WritePacket();
    const std::vector<std::string> got = peer.ReceiveRaw(200);
    if (got.size() != 1) return -1;
    static byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
    msg_t msg;
    MSG_Init(&msg, data, MAX_MSGLEN);
    memcpy(data, got[0].data(), got[0].size());
    msg.cursize = (int)got[0].size();
    if (!Netchan_Process(&serverSide, &msg)) return -2;
    MSG_Bitstream(&msg);
    MSG_ReadLong(&msg);
    MSG_ReadLong(&msg);
    MSG_ReadLong(&msg);
    return MSG_ReadByte(&msg);
  };
  EXPECT_EQ(moveKind(), clc_moveNoDelta);  // no snapshot yet
  cl.snap.valid = 1;
  cl.snap.messageNum = 12;
  clc.serverMessageSequence = 12;
  EXPECT_EQ(moveKind(), clc_move);
  clc.serverMessageSequence = 13;  // message 13's snapshot was refused
  EXPECT_EQ(moveKind(), clc_moveNoDelta);
  memset(&clc, 0, sizeof(clc));
  cls.state = CONN_DISCONNECTED;
}

}  // namespace
