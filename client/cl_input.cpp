// User commands: the buttons bound keys press ("+forward" and the rest), mouse and
// joystick motion, one movement command per frame, and the client message that carries
// acknowledgements, reliable commands and the latest movement commands to the server.
#include <cmath>
#include <cstring>

#include "client/cl_local.h"

kbutton_t in_left, in_right, in_forward, in_back;
kbutton_t in_lookup, in_lookdown, in_moveleft, in_moveright;
kbutton_t in_strafe, in_speed, in_up, in_down;
// The index is also the bit number in the command's buttons field. "+attack" and "+button0" share
// entry 0.
kbutton_t in_buttons[16];
int in_mlooking;
// Length of the current command's frame in milliseconds, kept within 1..200 by CL_CreateCmd. Key
// fractions and mouse rates divide by it, so it must be set before they are computed.
unsigned frame_msec;
int oldFrameStartTime;

namespace {

struct inputCvars_t {
  cvar_t *nodelta;
  cvar_t *debugMove;
  cvar_t *showSend;
  cvar_t *yawspeed;
  cvar_t *pitchspeed;
  cvar_t *anglespeedkey;
  cvar_t *maxpackets;
  cvar_t *packetdup;
  cvar_t *run;
  cvar_t *sensitivity;
  cvar_t *mouseAccel;
  cvar_t *freelook;
  cvar_t *mouseAccelStyle;
  cvar_t *mouseAccelOffset;
  cvar_t *showMouseRate;
  cvar_t *m_pitch;
  cvar_t *m_yaw;
  cvar_t *m_forward;
  cvar_t *m_side;
  cvar_t *m_filter;
  cvar_t *lanForcePackets;
};

// CL_InitInput fills these pointers; the functions that read them must not run before it.
inputCvars_t iv;

bool CL_LocalServerRunning(void) { return com_sv_running && com_sv_running->integer; }

// Argument 1 is the key number and argument 2 the time of the press. Two slots in down let two
// keys hold one button, and 0 marks a free slot.
void IN_KeyDown(kbutton_t *b) {
  const char *c = Cmd_Argv(1);
  const int k = c[0] ? atoi(c) : -1;  // typed at the console: no key holds it
  // A repeated press of a key that already holds the button changes nothing.
  if (k == b->down[0] || k == b->down[1]) {
    return;
  }
  if (!b->down[0]) {
    b->down[0] = k;
  } else if (!b->down[1]) {
    b->down[1] = k;
  } else {
    Com_Printf("Three keys down for a button!\n");
    return;
  }
  // A second key joins the hold without restarting its timing.
  if (b->active) {
    return;
  }
  // A missing time reads as 0, which CL_KeyState takes to mean that the moment of the press is
  // unknown.
  b->downtime = (unsigned)atoi(Cmd_Argv(2));
  b->active = 1;
  // Stays set after a release, so that CL_CmdButtons still sees a press that began and ended
  // between two commands.
  b->wasPressed = 1;
}

void IN_KeyUp(kbutton_t *b) {
  const char *c = Cmd_Argv(1);
  if (!c[0]) {
    // typed at the console: the button comes up whatever holds it
    b->down[0] = b->down[1] = 0;
    b->active = 0;
    return;
  }
  const int k = atoi(c);
  if (b->down[0] == k) {
    b->down[0] = 0;
  } else if (b->down[1] == k) {
    b->down[1] = 0;
  } else {
    // A release from a key that holds neither slot is ignored, so it cannot lift a button held by
    // others.
    return;
  }
  if (b->down[0] || b->down[1]) {
    return;  // another key still holds it
  }
  b->active = 0;
  const unsigned uptime = (unsigned)atoi(Cmd_Argv(2));
  if (uptime) {
    // Banks the time held since the press or since the last CL_KeyState call: down at 1000 and up
    // at 1012 adds 12 ms, which the next call collects.
    b->msec += uptime - b->downtime;
  } else {
    // Without a release time, half a frame is credited.
    b->msec += frame_msec / 2;
  }
}

void IN_CenterView(void) {
  // The negated snapshot offset makes the sum of view pitch and delta angle zero.
  cl.viewangles[PITCH] = -SHORT2ANGLE(cl.snap.ps.delta_angles[PITCH]);
}

void IN_MLookDown(void) { in_mlooking = 1; }
void IN_MLookUp(void) {
  in_mlooking = 0;
  // With freelook on, the mouse goes on steering the pitch after the key is released, so the view
  // is not recentred.
  if (!iv.freelook->integer) {
    IN_CenterView();
  }
}

struct buttonCommand_t {
  const char *name;
  kbutton_t *button;
};

// Names are stored without their sign. Registration, removal and lookup share this table, so a
// button added here gets both its commands; the numbered buttons are handled apart.
const buttonCommand_t kButtonCommands[] = {
    {"moveup", &in_up},          {"movedown", &in_down},       {"left", &in_left},
    {"right", &in_right},        {"forward", &in_forward},     {"back", &in_back},
    {"lookup", &in_lookup},      {"lookdown", &in_lookdown},   {"strafe", &in_strafe},
    {"moveleft", &in_moveleft},  {"moveright", &in_moveright}, {"speed", &in_speed},
    {"attack", &in_buttons[0]}};

// One handler per command: the table entry is found by the command's own name.
kbutton_t *IN_ButtonOfCommand(void) {
  // Skips the leading '+' or '-', so the press and the release find the same button.
  const char *name = Cmd_Argv(0) + 1;
  for (const buttonCommand_t &b : kButtonCommands) {
    if (!Y_stricmp(name, b.name)) return b.button;
  }
  if (!Y_stricmpn(name, "button", 6)) {
    // "+button3" leaves "button3" here and gives entry 3. Numbers outside 0..15 fall through to
    // null, which the handlers ignore.
    const int n = atoi(name + 6);
    if (n >= 0 && n < 16) return &in_buttons[n];
  }
  return nullptr;
}

void IN_ButtonDown_f(void) {
  if (kbutton_t *b = IN_ButtonOfCommand()) IN_KeyDown(b);
}
void IN_ButtonUp_f(void) {
  if (kbutton_t *b = IN_ButtonOfCommand()) IN_KeyUp(b);
}

// Start-up and shutdown walk the same names through this function, so what was added is what gets
// removed. The name buffer is rewritten between calls and is valid only during the callback.
void CL_ForEachButtonCommand(void (*each)(const char *name, bool down)) {
  char name[32];
  for (const buttonCommand_t &b : kButtonCommands) {
    Com_sprintf(name, sizeof(name), "+%s", b.name);
    each(name, true);
    name[0] = '-';
    each(name, false);
  }
  for (int i = 0; i < 16; i++) {
    Com_sprintf(name, sizeof(name), "+button%i", i);
    each(name, true);
    name[0] = '-';
    each(name, false);
  }
}

void CL_AddButtonCommand(const char *name, bool down) {
  Cmd_AddCommand(name, down ? IN_ButtonDown_f : IN_ButtonUp_f);
}
void CL_RemoveButtonCommand(const char *name, bool down) {
  (void)down;
  Cmd_RemoveCommand(name);
}

// Keeps sums within a symmetric signed byte: two full-speed inputs of 127 give 254 and come out as
// 127.
signed char ClampMoveChar(int value) {
  if (value < -127) return -127;
  if (value > 127) return 127;
  return (signed char)value;
}

void CL_KeyMove(usercmd_t *cmd) {
  int movespeed;
  // The speed key inverts cl_run. With cl_run 1 and the key up, 0 differs from 1 and the player
  // runs at 127; holding it makes them equal and gives a walk at 64.
  if (in_speed.active != iv.run->integer) {
    movespeed = 127;
    cmd->buttons &= ~BUTTON_WALKING;
  } else {
    cmd->buttons |= BUTTON_WALKING;
    movespeed = 64;
  }
  int side = 0;
  // CL_KeyState uses up the time it reports, so a key may be read once per command. The turn keys
  // are read here while strafing and in CL_AdjustAngles otherwise, never in both.
  if (in_strafe.active) {
    side += (int)(movespeed * CL_KeyState(&in_right));
    side -= (int)(movespeed * CL_KeyState(&in_left));
  }
  side += (int)(movespeed * CL_KeyState(&in_moveright));
  side -= (int)(movespeed * CL_KeyState(&in_moveleft));
  int up = 0;
  up += (int)(movespeed * CL_KeyState(&in_up));
  up -= (int)(movespeed * CL_KeyState(&in_down));
  int forward = 0;
  forward += (int)(movespeed * CL_KeyState(&in_forward));
  forward -= (int)(movespeed * CL_KeyState(&in_back));
  cmd->forwardmove = ClampMoveChar(forward);
  cmd->rightmove = ClampMoveChar(side);
  cmd->upmove = ClampMoveChar(up);
}

void CL_AdjustAngles(void) {
  // Converts degrees per second to degrees per frame: a 16 ms frame at 140 gives 2.24 degrees for
  // a key held throughout.
  float speed = 0.001f * (float)cls.frametime;
  if (in_speed.active) {
    speed *= iv.anglespeedkey->value;
  }
  if (!in_strafe.active) {
    cl.viewangles[YAW] += speed * iv.yawspeed->value * CL_KeyState(&in_left);
    cl.viewangles[YAW] -= speed * iv.yawspeed->value * CL_KeyState(&in_right);
  }
  cl.viewangles[PITCH] += speed * iv.pitchspeed->value * CL_KeyState(&in_lookdown);
  cl.viewangles[PITCH] -= speed * iv.pitchspeed->value * CL_KeyState(&in_lookup);
}

void CL_MouseMove(usercmd_t *cmd) {
  float mx, my;
  // The filter averages this frame's movement with the previous one, which is still in the other
  // slot.
  if (iv.m_filter->integer) {
    mx = (float)(cl.mouseDx[0] + cl.mouseDx[1]) * 0.5f;
    my = (float)(cl.mouseDy[0] + cl.mouseDy[1]) * 0.5f;
  } else {
    mx = (float)cl.mouseDx[cl.mouseIndex];
    my = (float)cl.mouseDy[cl.mouseIndex];
  }
  // Switches slots and clears the one about to collect new events. This comes before the early
  // return, so that a frame without movement also advances the filter.
  cl.mouseIndex ^= 1;
  cl.mouseDx[cl.mouseIndex] = 0;
  cl.mouseDy[cl.mouseIndex] = 0;
  if (mx == 0.0f && my == 0.0f) {
    return;
  }
  if (iv.mouseAccel->value == 0.0f) {
    mx *= iv.sensitivity->value;
    my *= iv.sensitivity->value;
  } else if (iv.mouseAccelStyle->integer == 0) {
    // Speed in counts per millisecond raises the sensitivity. Counts of 3 and 4 in 10 ms give rate
    // 0.5; with sensitivity 5 and acceleration 1 the factor is 5.5.
    const float rate = sqrtf(mx * mx + my * my) / (float)frame_msec;
    const float accel = iv.sensitivity->value + rate * iv.mouseAccel->value;
    mx *= accel;
    my *= accel;
    if (iv.showMouseRate->integer) {
      Com_Printf("rate: %f, accelSensitivity: %f\n", rate, accel);
    }
  } else {
    float offset = iv.mouseAccelOffset->value;
    // The offset divides the rates below, so it must stay above zero.
    if (offset < 0.001f) offset = 0.001f;
    const float ratex = fabsf(mx) / (float)frame_msec;
    const float ratey = fabsf(my) / (float)frame_msec;
    const float powx = powf(ratex / offset, iv.mouseAccel->value);
    const float powy = powf(ratey / offset, iv.mouseAccel->value);
    // The power is taken of the absolute rate, so the sign is put back here. With 50 counts in 10
    // ms, offset 5, acceleration 1 and sensitivity 5, powx is 1 and the result is (50 + 5) * 5 =
    // 275.
    mx = (mx + (mx < 0 ? -powx : powx) * offset) * iv.sensitivity->value;
    my = (my + (my < 0 ? -powy : powy) * offset) * iv.sensitivity->value;
    if (iv.showMouseRate->integer) {
      Com_Printf("ratex: %f, ratey: %f, powx: %f, powy: %f\n", ratex, ratey, powx, powy);
    }
  }
  mx *= cl.cgameSensitivity;
  my *= cl.cgameSensitivity;
  if (in_strafe.active) {
    cmd->rightmove = ClampMoveChar(cmd->rightmove + (int)(iv.m_side->value * mx));
  } else {
    cl.viewangles[YAW] -= iv.m_yaw->value * mx;
  }
  // Strafing takes precedence over looking: while it is held, vertical motion moves the player
  // forward and back even with freelook on.
  if ((in_mlooking || iv.freelook->integer) && !in_strafe.active) {
    cl.viewangles[PITCH] += iv.m_pitch->value * my;
  } else {
    cmd->forwardmove = ClampMoveChar(cmd->forwardmove - (int)(iv.m_forward->value * my));
  }
}

void CL_JoystickMove(usercmd_t *cmd) {
  if (in_speed.active == iv.run->integer) {
    cmd->buttons |= BUTTON_WALKING;
  }
  float anglespeed = 0.001f * (float)cls.frametime;
  if (in_speed.active) {
    anglespeed *= iv.anglespeedkey->value;
  }
  // The axes are levels, not counts. They are not cleared after use, so a stick held still keeps
  // acting on every command until CL_JoystickEvent stores another value.
  if (in_strafe.active) {
    cmd->rightmove = ClampMoveChar(cmd->rightmove + cl.joystickAxis[0]);
  } else {
    cl.viewangles[YAW] += anglespeed * iv.yawspeed->value * (float)cl.joystickAxis[0];
  }
  if (in_mlooking) {
    cl.viewangles[PITCH] += anglespeed * iv.pitchspeed->value * (float)cl.joystickAxis[1];
  } else {
    cmd->forwardmove = ClampMoveChar(cmd->forwardmove + cl.joystickAxis[1]);
  }
  cmd->upmove = ClampMoveChar(cmd->upmove + cl.joystickAxis[2]);
}

void CL_CmdButtons(usercmd_t *cmd) {
  for (int i = 0; i < 16; i++) {
    // A tap shorter than a frame is inactive by now, but wasPressed still puts it into one
    // command. The flag is then cleared, so it does not reach the next.
    if (in_buttons[i].active || in_buttons[i].wasPressed) {
      cmd->buttons |= 1 << i;
    }
    in_buttons[i].wasPressed = 0;
  }
  if (Key_GetCatcher()) {
    cmd->buttons |= BUTTON_TALK;
  }
  if (anykeydown && !Key_GetCatcher()) {
    cmd->buttons |= BUTTON_ANY;
  }
}

void CL_FinishMove(usercmd_t *cmd) {
  cmd->weapon = (uint8_t)cl.cgameUserCmdValue;
  cmd->serverTime = cl.serverTime;
  for (int i = 0; i < 3; i++) {
    // Reads the view angles as they stand, so it must follow the input that turns the view and the
    // pitch limit in CL_CreateCmd.
    cmd->angles[i] = ANGLE2SHORT_CMD(cl.viewangles[i]);
  }
}

// Answers whether a packet may go out this frame. After a refusal the command stays in cl.cmds,
// and a later packet picks it up.
bool CL_ReadyToSendPacket(void) {
  if (clc.demoplaying || cls.state == CONN_CINEMATIC) {
    return false;
  }
  // A download in progress holds packets to one per 50 ms.
  if (clc.downloadTempName[0] &&
      cls.realtime - clc.lastPacketSentTime < 50) {
    return false;
  }
  // Before the game is primed and without a download, one packet a second is enough.
  if (cls.state != CONN_ACTIVE && cls.state != CONN_PRIMED &&
      !clc.downloadTempName[0] &&
      cls.realtime - clc.lastPacketSentTime < 1000) {
    return false;
  }
  if (clc.netchan.remoteAddress.type == ADR_LOOPBACK) {
    return true;
  }
  if (iv.lanForcePackets->integer && clc.netchan.isLANAddress) {
    return true;
  }
  // The slot of the packet sent last; the mask wraps the index and needs PACKET_BACKUP to be a
  // power of two.
  const int oldPacketNum = (clc.netchan.outgoingSequence - 1) & (PACKET_BACKUP - 1);
  const int delta = cls.realtime - cl.outPackets[oldPacketNum].p_realtime;
  // Integer division sets the gap: 60 packets a second gives 16 ms. The range check in
  // CL_InitInput keeps the divisor between 15 and 125.
  return delta >= 1000 / iv.maxpackets->integer;
}

}  // namespace

// Returns the fraction of the frame the key was held, 0 to 1, and resets the count. A press at
// 1008 sampled at 1016 in a 16 ms frame gives 8 / 16 = 0.5.
float CL_KeyState(kbutton_t *key) {
  int msec = (int)key->msec;
  key->msec = 0;
  if (key->active) {
    if (!key->downtime) {
      // With no press time known, the clock itself stands in for the duration; once it exceeds the
      // frame length, the clamp below makes it a full hold.
      msec = com_frameStartTime;
    } else {
      msec += com_frameStartTime - (int)key->downtime;
    }
    // A key still held counts from this moment at the next call, so no time is counted twice.
    key->downtime = (unsigned)com_frameStartTime;
  }
  float val = (float)msec / (float)frame_msec;
  // A press stamped later than the frame start makes the difference negative.
  if (val < 0) val = 0;
  if (val > 1) val = 1;
  return val;
}

void CL_MouseEvent(int dx, int dy) {
  if (Key_GetCatcher() & CATCH_UI) {
    if (uivm) VM_Call(uivm, 2, UI_MOUSE_EVENT, dx, dy);
  } else if (Key_GetCatcher() & CATCH_CGAME) {
    if (cgvm) VM_Call(cgvm, 2, CG_MOUSE_EVENT, dx, dy);
  } else {
    // Adds rather than assigns, because several events may arrive before CL_MouseMove collects
    // them.
    cl.mouseDx[cl.mouseIndex] += dx;
    cl.mouseDy[cl.mouseIndex] += dy;
  }
}

void CL_JoystickEvent(int axis, int value, int time) {
  (void)time;
  if (axis < 0 || axis >= 6) {
    Com_Error(ERR_DROP, "CL_JoystickEvent: bad axis %i", axis);
  }
  cl.joystickAxis[axis] = value;
}

usercmd_t CL_CreateCmd(void) {
  // A frame of 0 ms counts as 1 so that divisions by frame_msec work. A gap of 350 ms, or a clock
  // that ran backwards, counts as 200.
  const int elapsed = com_frameStartTime - oldFrameStartTime;
  if (elapsed == 0) {
    frame_msec = 1;
  } else if (elapsed >= 1 && elapsed <= 200) {
    frame_msec = (unsigned)elapsed;
  } else {
    frame_msec = 200;
  }
  oldFrameStartTime = com_frameStartTime;

  vec3_t oldAngles;
  // Saved before any input turns the view, as the base for the pitch limit and the debug graph
  // below.
  VectorCopy(cl.viewangles, oldAngles);
  CL_AdjustAngles();

  usercmd_t cmd;
  memset(&cmd, 0, sizeof(cmd));
  // The order matters: CL_KeyMove assigns the movement fields and the walking bit, while the mouse
  // and joystick add to what they find.
  CL_CmdButtons(&cmd);
  CL_KeyMove(&cmd);
  CL_MouseMove(&cmd);
  CL_JoystickMove(&cmd);

  // One command may change the pitch by at most 90 degrees: a turn from 10 to 130 is cut to 100.
  if (cl.viewangles[PITCH] - oldAngles[PITCH] > 90) {
    cl.viewangles[PITCH] = oldAngles[PITCH] + 90;
  } else if (oldAngles[PITCH] - cl.viewangles[PITCH] > 90) {
    cl.viewangles[PITCH] = oldAngles[PITCH] - 90;
  }
  if (iv.debugMove->integer == 1) {
    SCR_DebugGraph(fabsf(cl.viewangles[YAW] - oldAngles[YAW]));
  } else if (iv.debugMove->integer == 2) {
    SCR_DebugGraph(fabsf(cl.viewangles[PITCH] - oldAngles[PITCH]));
  }
  CL_FinishMove(&cmd);
  return cmd;
}

void CL_InitInput(void) {
  Cmd_AddCommand("centerview", IN_CenterView);
  CL_ForEachButtonCommand(CL_AddButtonCommand);
  Cmd_AddCommand("+mlook", IN_MLookDown);
  Cmd_AddCommand("-mlook", IN_MLookUp);

  iv.nodelta = Cvar_Get("cl_nodelta", "0", CVAR_DEVELOPER);
  iv.debugMove = Cvar_Get("cl_debugMove", "0", 0);
  Cvar_CheckRange(iv.debugMove, "0", "2", CV_INTEGER);
  iv.showSend = Cvar_Get("cl_showSend", "0", CVAR_TEMP);
  iv.yawspeed = Cvar_Get("cl_yawspeed", "140", CVAR_ARCHIVE_ND);
  iv.pitchspeed = Cvar_Get("cl_pitchspeed", "140", CVAR_ARCHIVE_ND);
  iv.anglespeedkey = Cvar_Get("cl_anglespeedkey", "1.5", 0);
  iv.maxpackets = Cvar_Get("cl_maxpackets", "60", CVAR_ARCHIVE);
  Cvar_CheckRange(iv.maxpackets, "15", "125", CV_INTEGER);
  iv.packetdup = Cvar_Get("cl_packetdup", "1", CVAR_ARCHIVE_ND);
  // CL_WritePacket steps back by this many packets, so the range also bounds how far into the
  // packet history it looks.
  Cvar_CheckRange(iv.packetdup, "0", "5", CV_INTEGER);
  iv.run = Cvar_Get("cl_run", "1", CVAR_ARCHIVE_ND);
  iv.sensitivity = Cvar_Get("sensitivity", "5", CVAR_ARCHIVE);
  iv.mouseAccel = Cvar_Get("cl_mouseAccel", "0", CVAR_ARCHIVE_ND);
  iv.freelook = Cvar_Get("cl_freelook", "1", CVAR_ARCHIVE_ND);
  iv.mouseAccelStyle = Cvar_Get("cl_mouseAccelStyle", "0", CVAR_ARCHIVE_ND);
  iv.mouseAccelOffset = Cvar_Get("cl_mouseAccelOffset", "5", CVAR_ARCHIVE_ND);
  Cvar_CheckRange(iv.mouseAccelOffset, "0.001", "50000", CV_FLOAT);
  iv.showMouseRate = Cvar_Get("cl_showmouserate", "0", 0);
  iv.m_pitch = Cvar_Get("m_pitch", "0.022", CVAR_ARCHIVE_ND);
  iv.m_yaw = Cvar_Get("m_yaw", "0.022", CVAR_ARCHIVE_ND);
  iv.m_forward = Cvar_Get("m_forward", "0.25", CVAR_ARCHIVE_ND);
  iv.m_side = Cvar_Get("m_side", "0.25", CVAR_ARCHIVE_ND);
  iv.m_filter = Cvar_Get("m_filter", "0", CVAR_ARCHIVE_ND);
  iv.lanForcePackets = Cvar_Get("cl_lanForcePackets", "1", CVAR_ARCHIVE_ND);
  CL_InitNet();
}

void CL_ShutdownInput(void) {
  Cmd_RemoveCommand("centerview");
  CL_ForEachButtonCommand(CL_RemoveButtonCommand);
  Cmd_RemoveCommand("+mlook");
  Cmd_RemoveCommand("-mlook");
  CL_ShutdownNet();
}

void CL_WritePacket(void) {
  if (clc.demoplaying || cls.state == CONN_CINEMATIC) {
    return;
  }
  byte data[MAX_MSGLEN + MSG_SPARE_BYTES];
  msg_t buf;
  MSG_Init(&buf, data, MAX_MSGLEN);
  MSG_Bitstream(&buf);
  MSG_WriteLong(&buf, cl.serverId);
  MSG_WriteLong(&buf, clc.serverMessageSequence);
  MSG_WriteLong(&buf, clc.serverCommandSequence);
  // Reliable commands are repeated in every packet until acknowledged. With sequence 12 and
  // acknowledge 10, numbers 11 and 12 are written, oldest first.
  const int unacknowledged = CL_Diff(clc.reliableSequence, clc.reliableAcknowledge);
  for (int k = 1; k <= unacknowledged && k <= MAX_RELIABLE_COMMANDS; k++) {
    const int i = CL_Diff(clc.reliableAcknowledge, -k);
    MSG_WriteByte(&buf, clc_clientCommand);
    MSG_WriteLong(&buf, i);
    MSG_WriteString(&buf, clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
  }

  // Steps back past the last packetdup packets, so their commands are sent again and survive a
  // loss. With outgoing sequence 100 and packetdup 1, counting starts after what packet 98 had
  // covered.
  const int oldPacketNum =
      (clc.netchan.outgoingSequence - 1 - iv.packetdup->integer) & (PACKET_BACKUP - 1);
  int count = CL_Diff(cl.cmdNumber, cl.outPackets[oldPacketNum].p_cmdNumber);
  // Commands are taken counting back from the newest, so the cap drops the oldest ones.
  if (count > MAX_PACKET_USERCMDS) {
    count = MAX_PACKET_USERCMDS;
    Com_Printf("MAX_PACKET_USERCMDS\n");
  }
  int lastServerTime = 0;
  if (count >= 1) {
    if (iv.showSend->integer) {
      Com_Printf("(%i)", count);
    }
    // A delta needs the latest server message to have produced a valid snapshot to build on.
    // Otherwise, or when a demo is waiting or cl_nodelta is set, the no-delta form is sent.
    if (!cl.snap.valid || CL_DemoWaiting() || iv.nodelta->integer ||
        cl.snap.messageNum != clc.serverMessageSequence) {
      MSG_WriteByte(&buf, clc_moveNoDelta);
    } else {
      MSG_WriteByte(&buf, clc_move);
    }
    MSG_WriteByte(&buf, count);
    // The key mixes values the server knows as well, since it must form the same key to read the
    // commands.
    int key = clc.checksumFeed ^ clc.serverMessageSequence ^
              MSG_HashKey(clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)],
                          32);
    // The first command is coded against zeros and the later ones against the command before them,
    // so they must be written in order.
    usercmd_t nullcmd;
    memset(&nullcmd, 0, sizeof(nullcmd));
    const usercmd_t *oldcmd = &nullcmd;
    for (int i = 0; i < count; i++) {
      // Runs from oldest to newest: with cmdNumber 250 and count 4, the numbers are 247 to 250.
      // The mask turns a number into its slot in the ring.
      const int j = (cl.cmdNumber - count + i + 1) & (CMD_BACKUP - 1);
      const usercmd_t *cmd = &cl.cmds[j];
      MSG_WriteDeltaUsercmdKey(&buf, key, oldcmd, cmd);
      oldcmd = cmd;
    }
    lastServerTime = oldcmd->serverTime;
  }

  // Recorded under the number this packet is about to use, hence before the transmit call.
  // CL_ReadyToSendPacket later reads the time, and this function the command number.
  const int packetNum = clc.netchan.outgoingSequence & (PACKET_BACKUP - 1);
  cl.outPackets[packetNum].p_realtime = cls.realtime;
  cl.outPackets[packetNum].p_serverTime = lastServerTime;
  cl.outPackets[packetNum].p_cmdNumber = cl.cmdNumber;
  clc.lastPacketSentTime = cls.realtime;
  if (iv.showSend->integer) {
    Com_Printf("%i ", buf.cursize);
  }
  CL_Netchan_Transmit(&clc.netchan, &buf);
}

void CL_SendCmd(void) {
  if (cls.state < CONN_CONNECTED) {
    return;
  }
  // While a local server is paused, neither a command nor a packet is made.
  if (CL_LocalServerRunning() && Cvar_VariableIntegerValue("sv_paused") && CL_CheckPaused()) {
    return;
  }
  if (cls.state >= CONN_PRIMED) {
    // Advanced before storing, so cmdNumber always names the newest command. One is made per frame
    // from the primed state on, even when the packet has to wait.
    cl.cmdNumber++;
    cl.cmds[cl.cmdNumber & (CMD_BACKUP - 1)] = CL_CreateCmd();
  }
  if (!CL_ReadyToSendPacket()) {
    if (iv.showSend->integer) {
      Com_Printf(". ");
    }
    return;
  }
  // Before the primed state this still runs, and the packet carries acknowledgements and reliable
  // commands.
  CL_WritePacket();
}
