// The sample server game module as a native library; ybgame.asm is the same logic in
// bytecode, step for step, so both builds move players to the same bits. It hands the
// engine its entities and clients, gives the map's inline models to entities, accepts
// every client, places it in the first room, walks it by its user commands, moves
// one box every frame, and runs bots: the bot library with the level's area file, the
// level's items as entities, "addbot NAME SKILL", and each bot frame a long-term item
// goal, the library's movement toward it turned into the bot's user command, items
// picked up on touch. A client's "say" goes to everyone as "chat".
#include <cstdint>
#include <cstring>

#include "api/botlib_abi.h"
#include "api/game_abi.h"
#include "api/vm_abi.h"
#include "tests/modules/game/ybgame.h"

// The library's calls the module makes, by number.
enum {
  YB_AAS_INITIALIZED = 304,
  YB_AAS_NEXT_BSP_ENTITY = 310,
  YB_AAS_BSP_ENTITY_STRING = 311,
  YB_AAS_BSP_ENTITY_VECTOR = 312,
  YB_EA_GET_INPUT = 422,
  YB_EA_RESET_INPUT = 423,
  YB_LOAD_CHARACTER = 500,
  YB_FREE_CHARACTER = 501,
  YB_CHARACTERISTIC_STRING = 506,
  YB_ALLOC_CHAT_STATE = 507,
  YB_FREE_CHAT_STATE = 508,
  YB_INITIAL_CHAT = 513,
  YB_ENTER_CHAT = 516,
  YB_LOAD_CHAT_FILE = 522,
  YB_SET_CHAT_NAME = 524,
  YB_EMPTY_GOAL_STACK = 529,
  YB_GOAL_NAME = 532,
  YB_GET_TOP_GOAL = 533,
  YB_CHOOSE_LONG_TERM_ITEM_GOAL = 535,
  YB_TOUCHING_GOAL = 537,
  YB_GET_LEVEL_ITEM_GOAL = 539,
  YB_UPDATE_ENTITY_ITEMS = 542,
  YB_LOAD_ITEM_WEIGHTS = 543,
  YB_ALLOC_GOAL_STATE = 546,
  YB_FREE_GOAL_STATE = 547,
  YB_MOVE_TO_GOAL = 549,
  YB_RESET_AVOID_REACH = 551,
  YB_ALLOC_MOVE_STATE = 555,
  YB_FREE_MOVE_STATE = 556,
  YB_INIT_MOVE_STATE = 557,
};

static vmDllSystemCall_t yb_syscall;
static gameEntity_t yb_entities[YB_MAX_ENTITIES];
static playerState_t yb_clients[MAX_GAME_CLIENTS];
static usercmd_t yb_cmd;
static char yb_token[YB_TOKEN_SIZE];
static const float yb_mins[3] = {-15.0f, -15.0f, -24.0f};
static const float yb_maxs[3] = {15.0f, 15.0f, 32.0f};
// Working records of one move.
static trace_t yb_tr, yb_up, yb_step;
static float yb_end[3];
// Where players begin: the first room, or the level's "info_player_start" once the
// library has read it.
static float yb_spawn[3] = {(float)YB_SPAWN_X, (float)YB_SPAWN_Y, (float)YB_SPAWN_Z};

// What the module keeps of each client; the library's handles are 0 for a player.
typedef struct {
  int32_t character, goalState, moveState, chatState;
  int32_t hasGoal, goalTime, yaw;
  botGoal_t goal;
  char name[YB_NAME_SIZE];
} ybBot_t;
static ybBot_t yb_bots[MAX_GAME_CLIENTS];
static int32_t yb_botlib;  // the library is set up with this level's area file
static int32_t yb_numItems;
static char yb_itemClass[YB_MAX_ITEMS][YB_NAME_SIZE];
static char yb_text[YB_TEXT_SIZE];
static char yb_name[YB_NAME_SIZE];
static char yb_skill[YB_NAME_SIZE];
static int32_t yb_inventory[YB_INVENTORY];
// Working records of the bot frame.
static botEntityState_t yb_state;
static botInitMove_t yb_init;
static botMoveResult_t yb_result;
static botInput_t yb_input;
static botGoal_t yb_touch;
static usercmd_t yb_botCmd;
static float yb_vec[3];

static void YB_Link(gameEntity_t *ent) { yb_syscall(G_LINKENTITY, (intptr_t)ent); }

static intptr_t YB_Float(float f) {
  int32_t bits;
  memcpy(&bits, &f, sizeof(bits));
  return (intptr_t)bits;
}

static float YB_FloatResult(intptr_t word) {
  const int32_t bits = (int32_t)word;
  float f;
  memcpy(&f, &bits, sizeof(f));
  return f;
}

static int32_t YB_NextToken(void) {
  return (int32_t)yb_syscall(G_GET_ENTITY_TOKEN, (intptr_t)yb_token, (intptr_t)YB_TOKEN_SIZE);
}

static int32_t YB_TokenIs(const char *text) {
  for (int32_t i = 0;; i++) {
    if (yb_token[i] != text[i]) return 0;
    if (!text[i]) return 1;
  }
}

// Every "model" "*N" of the map's entities goes to the next model entity up to the
// items, so a map without inline models asks for none.
static void YB_SpawnModels(void) {
  int32_t next = YB_FIRST_MODEL;
  while (YB_NextToken()) {
    if (!YB_TokenIs("model")) continue;
    if (!YB_NextToken()) return;
    if (yb_token[0] != '*' || next >= YB_FIRST_ITEM) continue;
    gameEntity_t *ent = &yb_entities[next];
    ent->s.number = next;
    yb_syscall(G_SET_BRUSH_MODEL, (intptr_t)ent, (intptr_t)yb_token);
    next++;
  }
}

// Appends src to the text in dst (size bytes with its end) up to src's end or the
// stop character. (No double quote reaches here from outside: the engine's tokenizer
// keeps them out of arguments and userinfo.)
static void YB_Append(char *dst, int32_t size, const char *src, int32_t stop) {
  int32_t at = 0;
  while (dst[at]) at++;
  for (int32_t i = 0; src[i] && src[i] != stop && at < size - 1; i++) {
    dst[at] = src[i];
    at++;
  }
  dst[at] = 0;
}

static int32_t YB_Prefix(const char *text, const char *prefix) {
  for (int32_t i = 0;; i++) {
    if (!prefix[i]) return 1;
    if (text[i] != prefix[i]) return 0;
  }
}

static void YB_Print3(const char *a, const char *b, const char *c) {
  yb_syscall(G_PRINT, (intptr_t)a);
  yb_syscall(G_PRINT, (intptr_t)b);
  yb_syscall(G_PRINT, (intptr_t)c);
}

// One entity per item of the level's entities, at its origin. Its model index is the
// kind's place in the library's item list from 1, found through the level item of the
// same number, so the library ties its goal to the entity.
static void YB_SpawnItems(void) {
  int32_t ent = (int32_t)yb_syscall(YB_AAS_NEXT_BSP_ENTITY, (intptr_t)0);
  while (ent && yb_numItems < YB_MAX_ITEMS) {
    char *cls = yb_itemClass[yb_numItems];
    if (yb_syscall(YB_AAS_BSP_ENTITY_STRING, (intptr_t)ent, (intptr_t) "classname", (intptr_t)cls,
                   (intptr_t)YB_NAME_SIZE) &&
        (YB_Prefix(cls, "item_") || YB_Prefix(cls, "weapon_")) &&
        yb_syscall(YB_AAS_BSP_ENTITY_VECTOR, (intptr_t)ent, (intptr_t) "origin",
                   (intptr_t)yb_vec)) {
      const int32_t e = YB_FIRST_ITEM + yb_numItems;
      gameEntity_t *item = &yb_entities[e];
      yb_numItems++;
      yb_name[0] = 0;
      yb_syscall(YB_GOAL_NAME, (intptr_t)yb_numItems, (intptr_t)yb_name,
                 (intptr_t)YB_NAME_SIZE);
      item->s.number = e;
      item->s.eType = YB_ET_ITEM;
      if (yb_syscall(YB_GET_LEVEL_ITEM_GOAL, (intptr_t)-1, (intptr_t)yb_name,
                     (intptr_t)&yb_touch) >= 0)
        item->s.modelindex = yb_touch.iteminfo + 1;
      for (int i = 0; i < 3; i++) {
        item->r.mins[i] = -(float)YB_ITEM_HALF;
        item->r.maxs[i] = (float)YB_ITEM_HALF;
        item->r.origin[i] = yb_vec[i];
        item->s.pos.trBase[i] = yb_vec[i];
      }
      YB_Link(item);
    }
    ent = (int32_t)yb_syscall(YB_AAS_NEXT_BSP_ENTITY, (intptr_t)ent);
  }
}

// Sets the library up with the level's area file, when it has one: 1 when loaded.
static int32_t YB_BotLibLoad(void) {
  if (!yb_syscall(G_CVAR_VARIABLE_INTEGER_VALUE, (intptr_t) "bot_enable")) return 0;
  yb_syscall(G_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "mapname", (intptr_t)yb_token,
             (intptr_t)YB_TOKEN_SIZE);
  yb_text[0] = 0;
  YB_Append(yb_text, YB_TEXT_SIZE, "maps/", 0);
  YB_Append(yb_text, YB_TEXT_SIZE, yb_token, 0);
  YB_Append(yb_text, YB_TEXT_SIZE, ".aas", 0);
  if (yb_syscall(G_FS_FOPEN_FILE, (intptr_t)yb_text, (intptr_t)0, (intptr_t)0) < 0) return 0;
  yb_syscall(G_CVAR_VARIABLE_STRING_BUFFER, (intptr_t) "sv_mapChecksum", (intptr_t)yb_text,
             (intptr_t)YB_TEXT_SIZE);
  yb_syscall(BOTLIB_LIBVAR_SET, (intptr_t) "sv_mapChecksum", (intptr_t)yb_text);
  return !yb_syscall(BOTLIB_SETUP) && !yb_syscall(BOTLIB_LOAD_MAP, (intptr_t)yb_token);
}

// The bot library is set up with the level and kept over a restart, as the engine's
// hunk takes blocks only while a level loads; "bot_enable" 0 leaves it alone, and so
// does a level without an area file, quietly: "addbot" says there are no bots. After a
// restart the spawn point and the items come back; the bots do not (see connect).
static void YB_BotLibSetup(int32_t restart) {
  yb_botlib = 0;
  yb_numItems = 0;
  if (restart) {
    if (!yb_syscall(YB_AAS_INITIALIZED)) return;
  } else if (!YB_BotLibLoad()) {
    return;
  }
  yb_botlib = 1;
  int32_t ent = (int32_t)yb_syscall(YB_AAS_NEXT_BSP_ENTITY, (intptr_t)0);
  while (ent) {
    if (yb_syscall(YB_AAS_BSP_ENTITY_STRING, (intptr_t)ent, (intptr_t) "classname",
                   (intptr_t)yb_name, (intptr_t)YB_NAME_SIZE) &&
        YB_Prefix(yb_name, "info_player_start") &&
        yb_syscall(YB_AAS_BSP_ENTITY_VECTOR, (intptr_t)ent, (intptr_t) "origin",
                   (intptr_t)yb_spawn))
      ent = 0;
    else
      ent = (int32_t)yb_syscall(YB_AAS_NEXT_BSP_ENTITY, (intptr_t)ent);
  }
  YB_SpawnItems();
}

static void YB_BotLibShutdown(int32_t restart) {
  if (restart) return;
  yb_syscall(BOTLIB_SHUTDOWN);
}

// The library's states of a bot go, and its record with them.
static void YB_FreeBot(int32_t n) {
  ybBot_t *b = &yb_bots[n];
  if (b->chatState) yb_syscall(YB_FREE_CHAT_STATE, (intptr_t)b->chatState);
  if (b->moveState) yb_syscall(YB_FREE_MOVE_STATE, (intptr_t)b->moveState);
  if (b->goalState) yb_syscall(YB_FREE_GOAL_STATE, (intptr_t)b->goalState);
  if (b->character) yb_syscall(YB_FREE_CHARACTER, (intptr_t)b->character);
  memset(b, 0, sizeof(*b));
}

static void YB_ClientBegin(int32_t n);

// "addbot NAME SKILL": a bot client with the character "bots/NAME_c.c" at a skill of 1
// to 5, its item weights and chat. The name goes into a path and the userinfo, so it
// is letters, digits and underscores only. Whatever fails is said and leaves no slot.
static void YB_AddBot(void) {
  yb_syscall(G_ARGV, (intptr_t)1, (intptr_t)yb_name, (intptr_t)YB_NAME_SIZE);
  yb_syscall(G_ARGV, (intptr_t)2, (intptr_t)yb_skill, (intptr_t)YB_NAME_SIZE);
  if (!yb_botlib) {
    yb_syscall(G_PRINT, (intptr_t) "addbot: no bots on this level (no bot library or area file)\n");
    return;
  }
  int32_t i = 0;
  while ((yb_name[i] >= 'a' && yb_name[i] <= 'z') || (yb_name[i] >= 'A' && yb_name[i] <= 'Z') ||
         (yb_name[i] >= '0' && yb_name[i] <= '9') || yb_name[i] == '_')
    i++;
  if (!i || yb_name[i]) {
    yb_syscall(G_PRINT, (intptr_t) "usage: addbot NAME SKILL (NAME of letters, digits and _)\n");
    return;
  }
  const int32_t skill = yb_skill[0] - '0';
  if (skill < 1 || skill > 5 || yb_skill[1]) {
    yb_syscall(G_PRINT, (intptr_t) "addbot: SKILL is 1 to 5\n");
    return;
  }
  const int32_t n = (int32_t)yb_syscall(G_BOT_ALLOCATE_CLIENT);
  if (n < 0 || n >= MAX_GAME_CLIENTS) {
    yb_syscall(G_PRINT, (intptr_t) "addbot: no free client slot\n");
    return;
  }
  ybBot_t *b = &yb_bots[n];
  memset(b, 0, sizeof(*b));
  yb_text[0] = 0;
  YB_Append(yb_text, YB_TEXT_SIZE, "botfiles/bots/", 0);
  YB_Append(yb_text, YB_TEXT_SIZE, yb_name, 0);
  YB_Append(yb_text, YB_TEXT_SIZE, "_c.c", 0);
  // The library stands its default character in for a missing file: that is no bot.
  if (yb_syscall(G_FS_FOPEN_FILE, (intptr_t)yb_text, (intptr_t)0, (intptr_t)0) >= 0)
    b->character = (int32_t)yb_syscall(YB_LOAD_CHARACTER, (intptr_t)(yb_text + 9),
                                       YB_Float((float)skill));
  if (!b->character) {
    YB_Print3("addbot: no bot character ", yb_text + 9, "\n");
    yb_syscall(G_BOT_FREE_CLIENT, (intptr_t)n);
    return;
  }
  b->goalState = (int32_t)yb_syscall(YB_ALLOC_GOAL_STATE, (intptr_t)n);
  b->moveState = (int32_t)yb_syscall(YB_ALLOC_MOVE_STATE);
  b->chatState = (int32_t)yb_syscall(YB_ALLOC_CHAT_STATE);
  yb_syscall(YB_CHARACTERISTIC_STRING, (intptr_t)b->character, (intptr_t)YB_CHAR_ITEMWEIGHTS,
             (intptr_t)yb_text, (intptr_t)YB_TEXT_SIZE);
  int32_t failed = !b->goalState || !b->moveState || !b->chatState ||
                   yb_syscall(YB_LOAD_ITEM_WEIGHTS, (intptr_t)b->goalState, (intptr_t)yb_text);
  if (!failed) {
    yb_syscall(YB_CHARACTERISTIC_STRING, (intptr_t)b->character, (intptr_t)YB_CHAR_CHAT_FILE,
               (intptr_t)yb_text, (intptr_t)YB_TEXT_SIZE);
    yb_syscall(YB_CHARACTERISTIC_STRING, (intptr_t)b->character, (intptr_t)YB_CHAR_CHAT_NAME,
               (intptr_t)yb_token, (intptr_t)YB_TOKEN_SIZE);
    failed = (int32_t)yb_syscall(YB_LOAD_CHAT_FILE, (intptr_t)b->chatState, (intptr_t)yb_text,
                                 (intptr_t)yb_token);
  }
  if (failed) {
    YB_Print3("addbot: ", yb_name, " has no item weights or chat\n");
    YB_FreeBot(n);
    yb_syscall(G_BOT_FREE_CLIENT, (intptr_t)n);
    return;
  }
  yb_syscall(YB_SET_CHAT_NAME, (intptr_t)b->chatState, (intptr_t)yb_name, (intptr_t)n);
  YB_Append(b->name, YB_NAME_SIZE, yb_name, 0);
  yb_text[0] = 0;
  YB_Append(yb_text, YB_TEXT_SIZE, "\\name\\", 0);
  YB_Append(yb_text, YB_TEXT_SIZE, yb_name, 0);
  YB_Append(yb_text, YB_TEXT_SIZE, "\\skill\\", 0);
  YB_Append(yb_text, YB_TEXT_SIZE, yb_skill, 0);
  yb_syscall(G_SET_USERINFO, (intptr_t)n, (intptr_t)yb_text);
  YB_ClientBegin(n);
  YB_Print3("addbot: ", yb_name, " entered the game\n");
  yb_syscall(YB_INITIAL_CHAT, (intptr_t)b->chatState, (intptr_t) "game_enter", (intptr_t)0,
             (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0, (intptr_t)0,
             (intptr_t)0, (intptr_t)0);
  yb_syscall(YB_ENTER_CHAT, (intptr_t)b->chatState, (intptr_t)n, (intptr_t)0);
}

static int32_t YB_ConsoleCommand(void) {
  yb_syscall(G_ARGV, (intptr_t)0, (intptr_t)yb_token, (intptr_t)YB_TOKEN_SIZE);
  if (!YB_TokenIs("addbot")) return 0;
  YB_AddBot();
  return 1;
}

// A player's name from its userinfo, for its chat. A bot the module does not know (one
// kept by the server over a restart or a level change, whose library states are gone)
// is refused, and the server drops it.
static intptr_t YB_ClientConnect(int32_t n, int32_t isBot) {
  if (isBot) return yb_bots[n].character ? 0 : (intptr_t) "bots do not stay over a new level";
  ybBot_t *b = &yb_bots[n];
  memset(b, 0, sizeof(*b));
  yb_syscall(G_GET_USERINFO, (intptr_t)n, (intptr_t)yb_text, (intptr_t)YB_TEXT_SIZE);
  for (int32_t i = 0; yb_text[i]; i++) {
    if (YB_Prefix(yb_text + i, "\\name\\")) {
      YB_Append(b->name, YB_NAME_SIZE, yb_text + i + 6, '\\');
      return 0;
    }
  }
  return 0;
}

// "say TEXT" goes to every client as `chat "NAME: TEXT"`.
static void YB_ClientCommand(int32_t n) {
  yb_syscall(G_ARGV, (intptr_t)0, (intptr_t)yb_token, (intptr_t)YB_TOKEN_SIZE);
  if (!YB_TokenIs("say")) return;
  const int32_t argc = (int32_t)yb_syscall(G_ARGC);
  yb_text[0] = 0;
  YB_Append(yb_text, YB_TEXT_SIZE, "chat \"", 0);
  YB_Append(yb_text, YB_TEXT_SIZE, yb_bots[n].name, 0);
  YB_Append(yb_text, YB_TEXT_SIZE, ":", 0);
  for (int32_t i = 1; i < argc; i++) {
    yb_syscall(G_ARGV, (intptr_t)i, (intptr_t)yb_token, (intptr_t)YB_TOKEN_SIZE);
    YB_Append(yb_text, YB_TEXT_SIZE - 1, " ", 0);
    YB_Append(yb_text, YB_TEXT_SIZE - 1, yb_token, 0);
  }
  YB_Append(yb_text, YB_TEXT_SIZE, "\"", 0);
  yb_syscall(G_SEND_SERVER_COMMAND, (intptr_t)-1, (intptr_t)yb_text);
}

static void YB_Init(int32_t restart) {
  yb_syscall(G_PRINT, (intptr_t) "ybgame: started\n");
  yb_syscall(G_LOCATE_GAME_DATA, (intptr_t)yb_entities, (intptr_t)YB_MAX_ENTITIES,
             (intptr_t)sizeof(gameEntity_t), (intptr_t)yb_clients, (intptr_t)sizeof(playerState_t));
  gameEntity_t *mover = &yb_entities[YB_MOVER];
  mover->s.number = YB_MOVER;
  for (int i = 0; i < 3; i++) {
    mover->r.mins[i] = -(float)YB_MOVER_HALF;
    mover->r.maxs[i] = (float)YB_MOVER_HALF;
  }
  mover->r.contents = CONTENTS_SOLID;
  mover->r.origin[2] = 64.0f;
  YB_Link(mover);
  YB_SpawnModels();
  YB_BotLibSetup(restart);
  // The box an item is touched in (the set-up's look-ups use the record before).
  for (int i = 0; i < 3; i++) {
    yb_touch.mins[i] = -(float)YB_ITEM_HALF;
    yb_touch.maxs[i] = (float)YB_ITEM_HALF;
  }
}

// The entity follows the player state's origin.
static void YB_PlacePlayer(int32_t n) {
  gameEntity_t *ent = &yb_entities[n];
  const float *org = yb_clients[n].origin;
  for (int i = 0; i < 3; i++) {
    ent->r.origin[i] = org[i];
    ent->s.pos.trBase[i] = org[i];
  }
  YB_Link(ent);
}

// Players start in a grid from the spawn point, in the first room 40 units above the
// floor.
static void YB_ClientBegin(int32_t n) {
  gameEntity_t *ent = &yb_entities[n];
  playerState_t *ps = &yb_clients[n];
  memset(ps, 0, sizeof(*ps));
  ent->s.number = n;
  ent->r.mins[0] = yb_mins[0];
  ent->r.mins[1] = yb_mins[1];
  ent->r.mins[2] = yb_mins[2];
  ent->r.maxs[0] = yb_maxs[0];
  ent->r.maxs[1] = yb_maxs[1];
  ent->r.maxs[2] = yb_maxs[2];
  ent->r.contents = CONTENTS_BODY;
  ent->s.eType = YB_ET_PLAYER;
  ps->clientNum = n;
  ps->groundEntityNum = ENTITYNUM_NONE;
  ps->origin[0] = yb_spawn[0] + (float)((n & 7) * YB_SPAWN_GAP);
  ps->origin[1] = yb_spawn[1] + (float)((n >> 3) * YB_SPAWN_GAP);
  ps->origin[2] = yb_spawn[2];
  YB_PlacePlayer(n);
}

static void YB_Trace(trace_t *tr, const float *start, const float *end, int32_t n) {
  yb_syscall(G_TRACE, (intptr_t)tr, (intptr_t)start, (intptr_t)yb_mins, (intptr_t)yb_maxs,
             (intptr_t)end, (intptr_t)n, (intptr_t)YB_MASK);
}

// Moves along one axis as far as the world allows. On the ground a blocked move is
// tried again raised by a step, and kept (set down again) when it got further: that
// climbs ledges up to the step's height and slides along walls axis by axis.
static void YB_MoveAxis(int32_t n, int32_t axis, float d, int32_t onGround) {
  float *org = yb_clients[n].origin;
  if (d == 0.0f) return;
  memcpy(yb_end, org, sizeof(yb_end));
  yb_end[axis] = yb_end[axis] + d;
  YB_Trace(&yb_tr, org, yb_end, n);
  if (yb_tr.fraction < 1.0f && onGround) {
    memcpy(yb_end, org, sizeof(yb_end));
    yb_end[2] = yb_end[2] + (float)YB_STEP;
    YB_Trace(&yb_up, org, yb_end, n);
    memcpy(yb_end, yb_up.endPos, sizeof(yb_end));
    yb_end[axis] = yb_end[axis] + d;
    YB_Trace(&yb_step, yb_up.endPos, yb_end, n);
    if (yb_step.fraction > yb_tr.fraction) {
      memcpy(yb_end, yb_step.endPos, sizeof(yb_end));
      yb_end[2] = yb_end[2] - (float)YB_STEP;
      YB_Trace(&yb_tr, yb_step.endPos, yb_end, n);
    }
  }
  memcpy(org, yb_tr.endPos, sizeof(yb_end));
}

// Walking: on the ground the sticks set the speed along the view's yaw and the up
// stick jumps; gravity always pulls, and a downward move that is stopped stands the
// player on what stopped it.
static void YB_ClientThink(int32_t n) {
  yb_syscall(G_GET_USERCMD, (intptr_t)n, (intptr_t)&yb_cmd);
  playerState_t *ps = &yb_clients[n];
  int32_t msec = yb_cmd.serverTime - ps->commandTime;
  ps->commandTime = yb_cmd.serverTime;
  if (msec < 1) return;
  if (msec > YB_MAX_MSEC) msec = YB_MAX_MSEC;
  const float dt = (float)msec * 0.001f;
  const int32_t yaw = (yb_cmd.angles[1] + ps->delta_angles[1]) & 65535;
  ps->viewangles[1] = (float)yaw * 0.0054931640625f;  // 360 / 65536
  const float radians = (float)yaw * 9.5873799e-05f;  // 2 pi / 65536
  const float c = YB_FloatResult(yb_syscall(G_COS, YB_Float(radians)));
  const float s = YB_FloatResult(yb_syscall(G_SIN, YB_Float(radians)));
  const float fwd = (float)yb_cmd.forwardmove;
  const float right = (float)yb_cmd.rightmove;
  const int32_t onGround = ps->groundEntityNum != ENTITYNUM_NONE;
  if (onGround) {
    ps->velocity[0] = (fwd * c + right * s) * YB_SPEED_SCALE;
    ps->velocity[1] = (fwd * s - right * c) * YB_SPEED_SCALE;
    if (yb_cmd.upmove > 0) ps->velocity[2] = (float)YB_JUMP_SPEED;
  }
  ps->velocity[2] = ps->velocity[2] - (float)YB_GRAVITY * dt;
  YB_MoveAxis(n, 0, ps->velocity[0] * dt, onGround);
  YB_MoveAxis(n, 1, ps->velocity[1] * dt, onGround);
  float *org = ps->origin;
  memcpy(yb_end, org, sizeof(yb_end));
  yb_end[2] = yb_end[2] + ps->velocity[2] * dt;
  YB_Trace(&yb_tr, org, yb_end, n);
  memcpy(org, yb_tr.endPos, sizeof(yb_end));
  ps->groundEntityNum = ENTITYNUM_NONE;
  if (yb_tr.fraction < 1.0f) {
    if (ps->velocity[2] < 0.0f) ps->groundEntityNum = yb_tr.entityNum;
    ps->velocity[2] = 0.0f;
  }
  YB_PlacePlayer(n);
}

static void YB_RunFrame(int32_t time) {
  gameEntity_t *mover = &yb_entities[YB_MOVER];
  const float x = (float)((time >> 3) & 127);
  mover->r.origin[0] = x;
  mover->s.pos.trBase[0] = x;
  YB_Link(mover);
}

// Tells the library where a linked player or item is.
static void YB_UpdateEntity(int32_t e) {
  const gameEntity_t *ent = &yb_entities[e];
  if (!ent->r.linked || !ent->s.eType) return;
  memset(&yb_state, 0, sizeof(yb_state));
  yb_state.type = ent->s.eType;
  memcpy(yb_state.origin, ent->r.origin, sizeof(yb_vec));
  memcpy(yb_state.oldOrigin, ent->r.origin, sizeof(yb_vec));
  memcpy(yb_state.mins, ent->r.mins, sizeof(yb_vec));
  memcpy(yb_state.maxs, ent->r.maxs, sizeof(yb_vec));
  yb_state.groundEnt = ENTITYNUM_NONE;
  yb_state.solid = 2;
  yb_state.modelIndex = ent->s.modelindex;
  yb_syscall(BOTLIB_UPDATENTITY, (intptr_t)e, (intptr_t)&yb_state);
}

// One bot's think: a new long-term item goal when it has none, reached it, or gave it
// time enough; the library's move toward it; its input as the bot's user command,
// which the player movement runs; the items it touches picked up.
static void YB_BotThink(int32_t n, int32_t time) {
  ybBot_t *b = &yb_bots[n];
  playerState_t *ps = &yb_clients[n];
  memset(&yb_init, 0, sizeof(yb_init));
  memcpy(yb_init.origin, ps->origin, sizeof(yb_vec));
  memcpy(yb_init.velocity, ps->velocity, sizeof(yb_vec));
  yb_init.entityNum = n;
  yb_init.client = n;
  yb_init.presenceType = PRES_NORMAL;
  memcpy(yb_init.viewAngles, ps->viewangles, sizeof(yb_vec));
  if (ps->groundEntityNum != ENTITYNUM_NONE) yb_init.orMoveFlags = MFL_ONGROUND;
  yb_syscall(YB_INIT_MOVE_STATE, (intptr_t)b->moveState, (intptr_t)&yb_init);
  if (b->hasGoal && (time - b->goalTime > YB_GOAL_MSEC ||
                     yb_syscall(YB_TOUCHING_GOAL, (intptr_t)ps->origin, (intptr_t)&b->goal)))
    b->hasGoal = 0;
  if (!b->hasGoal) {
    yb_syscall(YB_EMPTY_GOAL_STACK, (intptr_t)b->goalState);
    if (yb_syscall(YB_CHOOSE_LONG_TERM_ITEM_GOAL, (intptr_t)b->goalState, (intptr_t)ps->origin,
                   (intptr_t)yb_inventory, (intptr_t)YB_TRAVEL_FLAGS)) {
      yb_syscall(YB_GET_TOP_GOAL, (intptr_t)b->goalState, (intptr_t)&b->goal);
      b->hasGoal = 1;
      b->goalTime = time;
    }
  }
  if (b->hasGoal) {
    yb_syscall(YB_MOVE_TO_GOAL, (intptr_t)&yb_result, (intptr_t)b->moveState,
               (intptr_t)&b->goal, (intptr_t)YB_TRAVEL_FLAGS);
    if (yb_result.failure) {
      yb_syscall(YB_RESET_AVOID_REACH, (intptr_t)b->moveState);
      b->hasGoal = 0;
    }
  }
  yb_syscall(YB_EA_GET_INPUT, (intptr_t)n, YB_Float(0.0f), (intptr_t)&yb_input);
  yb_syscall(YB_EA_RESET_INPUT, (intptr_t)n);
  // The bot looks along its move and runs forward at the library's speed (400 is the
  // full stick).
  memset(&yb_botCmd, 0, sizeof(yb_botCmd));
  yb_botCmd.serverTime = time;
  if (yb_input.speed > 0.0f) {
    const float yaw = YB_FloatResult(yb_syscall(G_ATAN2, YB_Float(yb_input.dir[1]),
                                                YB_Float(yb_input.dir[0])));
    b->yaw = (int32_t)(yaw * 10430.378f) & 65535;  // 65536 / 2 pi
    float fwd = yb_input.speed * 0.3175f;
    if (fwd > 127.0f) fwd = 127.0f;
    yb_botCmd.forwardmove = (int8_t)(int32_t)fwd;
  }
  yb_botCmd.angles[1] = b->yaw;
  if (yb_input.actionFlags & (ACT_JUMP | ACT_MOVE_UP)) yb_botCmd.upmove = 127;
  yb_botCmd.buttons = yb_input.actionFlags & ACT_ATTACK;
  yb_syscall(BOTLIB_USER_COMMAND, (intptr_t)n, (intptr_t)&yb_botCmd);
  for (int32_t i = 0; i < yb_numItems; i++) {
    gameEntity_t *item = &yb_entities[YB_FIRST_ITEM + i];
    if (!item->r.linked) continue;
    memcpy(yb_touch.origin, item->r.origin, sizeof(yb_vec));
    if (yb_syscall(YB_TOUCHING_GOAL, (intptr_t)ps->origin, (intptr_t)&yb_touch)) {
      yb_syscall(G_UNLINKENTITY, (intptr_t)item);
      YB_Print3(b->name, " picked up ", yb_itemClass[i]);
      yb_syscall(G_PRINT, (intptr_t) "\n");
    }
  }
}

static void YB_BotFrame(int32_t time) {
  if (!yb_botlib) return;
  yb_syscall(BOTLIB_START_FRAME, YB_Float((float)time * 0.001f));
  // While the library computes the area file's reachabilities, over frames, it takes
  // no entities and bots wait.
  if (!yb_syscall(YB_AAS_INITIALIZED)) return;
  for (int32_t e = 0; e < YB_MAX_ENTITIES; e++) YB_UpdateEntity(e);
  yb_syscall(YB_UPDATE_ENTITY_ITEMS);
  for (int32_t n = 0; n < MAX_GAME_CLIENTS; n++) {
    if (yb_bots[n].character) YB_BotThink(n, time);
  }
}

DV_MODULE_EXPORT void dllEntry(vmDllSystemCall_t syscalls) { yb_syscall = syscalls; }

DV_MODULE_EXPORT intptr_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2) {
  (void)a1;
  switch (command) {
    case GE_INIT: YB_Init(a2); return 0;
    case GE_SHUTDOWN: YB_BotLibShutdown(a0); return 0;
    case GE_CONSOLE_COMMAND: return YB_ConsoleCommand();
    case GE_CLIENT_CONNECT: return YB_ClientConnect(a0, a2);
    case GE_CLIENT_BEGIN: YB_ClientBegin(a0); return 0;
    case GE_CLIENT_COMMAND: YB_ClientCommand(a0); return 0;
    case GE_CLIENT_THINK: YB_ClientThink(a0); return 0;
    case GE_CLIENT_DISCONNECT:
      yb_syscall(G_UNLINKENTITY, (intptr_t)&yb_entities[a0]);
      YB_FreeBot(a0);
      return 0;
    case GE_RUN_FRAME: YB_RunFrame(a0); return 0;
    case GE_BOT_START_FRAME: YB_BotFrame(a0); return 0;
    default: return 0;
  }
}
