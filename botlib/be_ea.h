// Elementary actions: what a bot does in one frame, gathered call by call and handed
// to the game module whole. Console commands go to the server at once. A client
// number outside 0 to maxclients - 1 is ignored.
#pragma once

#include "api/botlib_abi.h"

void EA_Command(int client, const char *command);
void EA_Say(int client, const char *text);
void EA_SayTeam(int client, const char *text);
void EA_Action(int client, int action);
void EA_Attack(int client);
void EA_ActionBit2(int client);
void EA_ActionBit8(int client);
void EA_MoveUp(int client);
void EA_Crouch(int client);
void EA_ActionBit100(int client);
void EA_MoveForward(int client);
void EA_ActionBit800(int client);
void EA_ActionBit1000(int client);
void EA_ActionBit2000(int client);
void EA_ActionBit10000(int client);
void EA_ActionBit20000(int client);
void EA_ActionBit80000(int client);
void EA_SelectWeapon(int client, int weapon);
void EA_Jump(int client);
void EA_DelayedJump(int client);
void EA_Move(int client, const vec3_t dir, float speed);
void EA_View(int client, const vec3_t viewangles);
void EA_Nop(int client);
void EA_GetInput(int client, float thinktime, botInput_t *input);
void EA_ResetInput(int client);

int EA_Setup(void);
void EA_Shutdown(void);
