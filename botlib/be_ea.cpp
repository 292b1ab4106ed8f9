/*
 * Gathers each bot's actions for a frame in one record per client and copies that record out on
 * request. The action calls add flags or overwrite weapon, direction, speed and view in any order;
 * EA_GetInput then reads the result and EA_ResetInput prepares the next frame. EA_Setup must run
 * first, because until then EA_Input finds no record and the calls that use one do nothing.
 * Console commands bypass the records.
 */
#include "botlib/be_ea.h"

#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "common/core/shared.h"

// Both change together in EA_Setup and EA_Shutdown, so a null array goes with a count of 0.
static botInput_t *botinputs;
static int numbotinputs;

#define MAX_BOT_SPEED 400.0f

// The client number is the game module's: only a slot of the array gets a record.
static botInput_t *EA_Input(int client) {
  if (!botinputs || client < 0 || client >= numbotinputs) {
    return nullptr;
  }
  return &botinputs[client];
}

// Bits only accumulate here, so several actions can be asked for in one frame.
static void EA_SetBits(int client, int bits) {
  if (botInput_t *bi = EA_Input(client)) {
    bi->actionFlags |= bits;
  }
}

// Sent through the import at once, so EA_ResetInput cannot take it back.
void EA_Command(int client, const char *command) {
  if (command) {
    botimport.BotClientCommand(client, command);
  }
}

void EA_Say(int client, const char *text) {
  if (text) {
    // The text is an argument and not the format, so a percent sign in it is kept as it is.
    botimport.BotClientCommand(client, Com_TempFormat("say %s", text));
  }
}

void EA_SayTeam(int client, const char *text) {
  if (text) {
    botimport.BotClientCommand(client, Com_TempFormat("say_team %s", text));
  }
}

void EA_Action(int client, int action) { EA_SetBits(client, action); }
void EA_Attack(int client) { EA_SetBits(client, ACT_ATTACK); }
void EA_ActionBit2(int client) { EA_SetBits(client, ACT_BIT2); }
void EA_ActionBit8(int client) { EA_SetBits(client, ACT_BIT8); }
void EA_MoveUp(int client) { EA_SetBits(client, ACT_MOVE_UP); }
void EA_Crouch(int client) { EA_SetBits(client, ACT_CROUCH); }
void EA_ActionBit100(int client) { EA_SetBits(client, ACT_BIT100); }
void EA_MoveForward(int client) { EA_SetBits(client, ACT_MOVE_FORWARD); }
void EA_ActionBit800(int client) { EA_SetBits(client, ACT_BIT800); }
void EA_ActionBit1000(int client) { EA_SetBits(client, ACT_BIT1000); }
void EA_ActionBit2000(int client) { EA_SetBits(client, ACT_BIT2000); }
void EA_ActionBit10000(int client) { EA_SetBits(client, ACT_BIT10000); }
void EA_ActionBit20000(int client) { EA_SetBits(client, ACT_BIT20000); }
void EA_ActionBit80000(int client) { EA_SetBits(client, ACT_BIT80000); }

void EA_SelectWeapon(int client, int weapon) {
  if (botInput_t *bi = EA_Input(client)) {
    bi->weapon = weapon;
  }
}

// A bot that jumped last frame lets go of the button for one frame, so the next
// request jumps again.
static void EA_JumpBit(int client, int bit) {
  botInput_t *bi = EA_Input(client);
  if (!bi) {
    return;
  }
  // EA_ResetInput leaves this mark after a frame with ACT_JUMP. Asked to jump every frame, a bot
  // gets the bit in frame 1, loses it in frame 2 and gets it again in frame 3.
  if (bi->actionFlags & ACT_JUMPED_LAST_FRAME) {
    bi->actionFlags &= ~bit;
  } else {
    bi->actionFlags |= bit;
  }
}

void EA_Jump(int client) { EA_JumpBit(client, ACT_JUMP); }
void EA_DelayedJump(int client) { EA_JumpBit(client, ACT_DELAYED_JUMP); }

void EA_Move(int client, const vec3_t dir, float speed) {
  botInput_t *bi = EA_Input(client);
  if (!bi || !dir) {
    return;
  }
  // The size comes from the record's field, because the array parameter is really a pointer.
  memcpy(bi->dir, dir, sizeof(bi->dir));
  // The sign is kept: 500 becomes 400 and -500 becomes -400.
  if (speed > MAX_BOT_SPEED) {
    speed = MAX_BOT_SPEED;
  } else if (speed < -MAX_BOT_SPEED) {
    speed = -MAX_BOT_SPEED;
  }
  bi->speed = speed;
}

void EA_View(int client, const vec3_t viewangles) {
  botInput_t *bi = EA_Input(client);
  if (bi && viewangles) {
    memcpy(bi->viewAngles, viewangles, sizeof(bi->viewAngles));
  }
}

void EA_Nop(int client) { (void)client; }

// The record is copied, not cleared: without EA_ResetInput the same flags come out again next
// frame.
void EA_GetInput(int client, float thinktime, botInput_t *input) {
  botInput_t *bi = EA_Input(client);
  if (!bi || !input) {
    return;
  }
  bi->thinkTime = thinktime;
  memcpy(input, bi, sizeof(botInput_t));
}

// View angles and weapon stay: a bot keeps looking where it looked and holds its
// weapon until told otherwise.
void EA_ResetInput(int client) {
  botInput_t *bi = EA_Input(client);
  if (!bi) {
    return;
  }
  bi->thinkTime = 0;
  bi->dir[0] = bi->dir[1] = bi->dir[2] = 0;
  bi->speed = 0;
  // Only ACT_JUMP leaves the mark; a delayed jump on its own does not. The mark lasts one frame,
  // since the next reset finds no ACT_JUMP and writes 0.
  bi->actionFlags = (bi->actionFlags & ACT_JUMP) ? ACT_JUMPED_LAST_FRAME : 0;
}

int EA_Setup(void) {
  // Needs botlibglobals.maxclients, which BotLibSetup fills before it runs the module setups.
  const int count = botlibglobals.maxclients > 0 ? botlibglobals.maxclients : 0;
  // A size past 32 bits is one the allocator refuses, not one that wraps to a small block.
  const uint64_t bytes = (uint64_t)count * sizeof(botInput_t);
  botinputs = (botInput_t *)BotHunkAllocCleared(bytes > 0xffffffffu ? 0xffffffffu : (uint32_t)bytes);
  // If the allocation fails, setup still reports success, and the count of 0 turns the calls that
  // need a record into no-ops.
  numbotinputs = botinputs ? count : 0;
  return BL_OK;
}

void EA_Shutdown(void) {
  BotMemoryFree(botinputs);
  botinputs = nullptr;
  numbotinputs = 0;
}
