// The game module's system calls: argument translation, results, and the checks that
// keep a bytecode module's buffers inside its data segment.
#include <cmath>
#include <cstring>

#include "tests/server/server_env.h"

namespace {

using svtest::Pointer;
using svtest::ScratchAddress;
using svtest::SpawnSample;
using svtest::Trap;
using svtest::TrapError;

// TrapError hands back the error's text, so comparing it with this string proves that the bounds
// check refused the call and not some other error. A call that returns normally gives an empty
// string instead.
const char kBypass[] = "program tried to bypass data segment bounds";

// Returns the module address it was given, so a call can write a buffer and use its address as a
// trap word in one expression. Nothing here checks the range: the caller picks an address with n
// free bytes behind it.
int32_t Put(int32_t address, const void *data, size_t n) {
  memcpy(Pointer(address), data, n);
  return address;
}
int32_t PutText(int32_t address, const char *text) {
  // The extra byte is the terminating zero, which the engine needs to find the end of the text.
  return Put(address, text, strlen(text) + 1);
}
int32_t PutVec(int32_t address, float x, float y, float z) {
  // Three packed floats take 12 bytes, so vectors placed 16 bytes apart do not overlap.
  const float v[3] = {x, y, z};
  return Put(address, v, sizeof(v));
}
std::string ToHex(int32_t v) {
  char b[16];
  // The scratch address is known only at run time, so expected messages that contain an address
  // are built with this.
  snprintf(b, sizeof(b), "%x", (unsigned)v);
  return b;
}
// Carries a float's bit pattern in an integer trap word. Copying the bytes avoids a numeric
// conversion, which would turn 1.5 into 1. Patterns with the sign bit set come out as negative
// words.
intptr_t Bits(float f) {
  int32_t b;
  memcpy(&b, &f, 4);
  return b;
}
float Float(intptr_t r) {
  // Narrowed to 32 bits first, so the upper half of a 64-bit result plays no part in the float.
  const int32_t b = (int32_t)r;
  float f;
  memcpy(&f, &b, 4);
  return f;
}

// Every call that takes a module buffer and a length, with buffers that end past the
// data segment, negative lengths and counts whose byte size wraps in 32 bits.
TEST(GameCalls, HostileBuffersAreDropErrorsNeverWrites) {
  SpawnSample(1);
  const intptr_t mask = gvm->dataMask;
  const intptr_t s = ScratchAddress();
  const intptr_t end = mask - 15;  // 16 bytes before the segment's end
  struct Case {
    const char *what;
    std::vector<intptr_t> words;
  };
  // With 16 bytes left at end, a length of 64 runs 48 bytes over. The wrapping count is 0x40000001
  // entries of 4 bytes, which is 0x100000004: cut to 32 bits that is 4 and would look harmless.
  // The formatters take no length at all, so they are aimed at the last few bytes: the smallest
  // integer needs 12 bytes with its zero, and only 4 remain at mask - 3.
  const Case cases[] = {
      {"cvar text", {G_CVAR_VARIABLE_STRING_BUFFER, s, end, 64}},
      {"cvar text, negative", {G_CVAR_VARIABLE_STRING_BUFFER, s, s, -1}},
      {"argument", {G_ARGV, 0, end, 64}},
      {"read file", {G_FS_READ, end, 64, 1}},
      {"write file", {G_FS_WRITE, s, -5, 1}},
      {"get configstring", {G_GET_CONFIGSTRING, 0, end, 64}},
      {"get userinfo", {G_GET_USERINFO, 0, end, 1024}},
      {"server info", {G_GET_SERVERINFO, end, 64}},
      {"entities in box, wrapping count", {G_ENTITIES_IN_BOX, s, s, s, 0x40000001}},
      {"entities in box, past the end", {G_ENTITIES_IN_BOX, s, s, end, 8}},
      {"entity token", {G_GET_ENTITY_TOKEN, end, 1024}},
      {"file list", {G_FS_GETFILELIST, s, s, end, 4096}},
      {"debug polygon", {G_DEBUG_POLYGON_CREATE, 1, 100, end}},
      {"memset", {G_MEMSET, end, 0, 64}},
      {"memset, negative", {G_MEMSET, s, 0, -1}},
      {"memcpy destination", {G_MEMCPY, end, s, 64}},
      {"memcpy source", {G_MEMCPY, s, end, 64}},
      {"strncpy", {G_STRNCPY, end, s, 0x7fffffff}},
      {"bot server command", {BOTLIB_GET_CONSOLE_MESSAGE, 0, end, 64}},
      {"send packet", {G_NET_SEND_PACKET, 1, 64, end, s}},
      {"extension", {G_EXTENSION_VALUE, end, 64, s}},
      {"library variable", {BOTLIB_LIBVAR_GET, s, end, 64}},
      {"entity string", {311, 0, s, end, 64}},
      {"characteristic string", {506, 1, 1, end, 64}},
      {"match variable", {519, s, 0, end, 64}},
      {"goal name", {532, 1, end, 64}},
      {"chat message", {570, 1, end, 64}},
      {"source token", {580, 1, mask - 1000}},
      {"format integer at the end", {G_TESTPRINTINT, mask - 3, -2147483647 - 1}},
      {"format float at the end", {G_TESTPRINTFLOAT, mask - 8, 0x7f7fffff}},
  };
  for (const Case &c : cases) {
    // A fresh level for each case, so none depends on what the previous error left behind. The
    // addresses in the table were taken from the first spawn and rely on the same module being
    // loaded again.
    SpawnSample(1);
    EXPECT_EQ(TrapError(c.words), kBypass) << c.what;
  }
}

TEST(GameCalls, LocateGameDataChecksBytecodeArraysAgainstTheExactDataLength) {
  struct Case {
    const char *what;
    intptr_t ents, count, size, clients, clientSize;
    // A null pointer marks a message that contains a number derived from the data length; the loop
    // below builds that one.
    const char *error;
  };
  SpawnSample(1);
  const intptr_t L = gvm->exactDataLength;
  // Each bad case misses by little. One entity of 516 bytes at L - 512 ends 4 bytes past L. Client
  // records are checked for 64 slots, so 100 bytes each need 6400, and starting at L - 6400 + 4
  // also ends 4 past. L / 1024 + 1 and L / 64 + 1 are the smallest sizes whose arrays of 1024 and
  // 64 records are larger than the whole segment.
  const Case cases[] = {
      {"count", 4, 1025, 4, 4, 4, "SV_LocateGameData: bad entity count 1025"},
      {"negative count", 4, -1, 4, 4, 4, "SV_LocateGameData: bad entity count -1"},
      {"size", 4, 1024, L / 1024 + 1, 4, 4, nullptr},
      {"entities", L - 512, 1, 516, 4, 4, "SV_LocateGameData: entities located out of data segment"},
      {"client size", 4, 1, 516, 4, L / 64 + 1, nullptr},
      {"clients", 4, 1, 516, L - 6400 + 4, 100,
       "SV_LocateGameData: clients located out of data segment"},
  };
  for (const Case &c : cases) {
    SpawnSample(1);
    std::string expect = c.error ? c.error : "";
    if (!c.error && !strcmp(c.what, "size")) {
      expect = "SV_LocateGameData: bad entity size " + std::to_string(c.size);
    } else if (!c.error) {
      expect = "SV_LocateGameData: bad game client size " + std::to_string(c.clientSize);
    }
    EXPECT_EQ(TrapError({G_LOCATE_GAME_DATA, c.ents, c.count, c.size, c.clients, c.clientSize}),
              expect)
        << c.what;
  }
  // Exactly at the end is allowed.
  SpawnSample(1);
  // 64 client records of 100 bytes from L - 6400 end exactly at L, so this pins the comparison to
  // "past the end" and not "at the end".
  EXPECT_EQ(TrapError({G_LOCATE_GAME_DATA, 4, 1, 516, L - 6400, 100}), "");
  EXPECT_EQ(level.gentities, Pointer(4));
  EXPECT_EQ(level.gameClientSize, 100);

  // A native module passes engine pointers; they are stored as given.
  SpawnSample(0);
  // The count is above 1024, the size is not a multiple of four and the addresses are made up; a
  // bytecode module would be refused for the first of these alone.
  EXPECT_EQ(TrapError({G_LOCATE_GAME_DATA, 0x1000, 2000, 7, 0x2000, 3}), "");
  EXPECT_EQ(level.gentities, (gameEntity_t *)0x1000);
  EXPECT_EQ(level.numEntities, 2000);
  EXPECT_EQ(level.gameClients, (playerState_t *)0x2000);
  // Spawns again so that later tests do not run with level.gentities and level.gameClients
  // pointing at the made-up addresses.
  SpawnSample(0);
}

TEST(GameCalls, PrivateAndProtectedCvarsStayOutOfBytecodeReach) {
  // A numeric password, so that the integer read further down would show 4711 if it leaked, and
  // not a zero that any word gives.
  Cvar_Set("rconPassword", "4711");
  Cvar_Set("sv_privatePassword", "secret");
  SpawnSample(1);
  const int32_t s = ScratchAddress();
  const int32_t name = PutText(s, "rconPassword");
  const int32_t value = PutText(s + 64, "stolen");
  // Filled beforehand, so the empty string found afterwards proves that the call cleared the
  // buffer and did not merely leave it alone.
  const int32_t buf = PutText(s + 128, "junk");
  EXPECT_EQ(Trap({G_CVAR_VARIABLE_STRING_BUFFER, name, buf, 64}), 0);
  EXPECT_STREQ((const char *)Pointer(buf), "");
  EXPECT_EQ(Trap({G_CVAR_VARIABLE_INTEGER_VALUE, name}), 0);
  // The result is not looked at; what counts is the engine's own value, read back on the next line
  // without going through the module.
  Trap({G_CVAR_SET, name, value});
  EXPECT_STREQ(Cvar_VariableString("rconPassword"), "4711");
  // Registering it hands the module nothing either.
  vmCvar_t *vc = (vmCvar_t *)Pointer(s + 256);
  // Starts from zero, so any text in vc->string after the call can only have come from the
  // registration.
  memset(vc, 0, sizeof(*vc));
  Trap({G_CVAR_REGISTER, s + 256, PutText(s + 600, "sv_privatePassword"), value, 0});
  EXPECT_STREQ(vc->string, "");
  EXPECT_STREQ(Cvar_VariableString("sv_privatePassword"), "secret");
  // A command the module queues cannot set it.
  Trap({G_SEND_CONSOLE_COMMAND, EXEC_NOW, PutText(s + 700, "set rconPassword x")});
  EXPECT_STREQ(Cvar_VariableString("rconPassword"), "4711");
  // Cvars outlive the test; cleared so that later tests do not run with passwords set.
  Cvar_Set("rconPassword", "");
  Cvar_Set("sv_privatePassword", "");
}

TEST(GameCalls, ResultsAndTranslation) {
  SpawnSample(1);
  const int32_t s = ScratchAddress();
  // memset returns the module's own address, not the engine pointer
  EXPECT_EQ(Trap({G_MEMSET, s, 0x41, 8}), s);
  EXPECT_EQ(memcmp(Pointer(s), "AAAAAAAA", 8), 0);
  EXPECT_EQ(Trap({G_MEMCPY, s + 16, s, 8}), s + 16);
  EXPECT_EQ(memcmp(Pointer(s + 16), "AAAAAAAA", 8), 0);

  struct FloatCase {
    int call;
    float in, out;
  };
  // 16777216 is 2 to the 24th, from where floats have no fractional part, so both calls must
  // return it unchanged. The -0.5 cases catch rounding by truncation, which would give 0 for the
  // floor.
  const FloatCase floats[] = {
      {G_FLOOR, -0.5f, -1.0f},         {G_CEIL, -0.5f, 0.0f},
      {G_FLOOR, 16777216.0f, 16777216.0f}, {G_CEIL, 16777216.0f, 16777216.0f},
      {G_FLOOR, 2.5f, 2.0f},           {G_CEIL, 2.5f, 3.0f},
      {G_SQRT, 9.0f, 3.0f},
  };
  for (const FloatCase &c : floats) {
    const float r = Float(Trap({c.call, Bits(c.in)}));
    // Compared as bits because 0.0f == -0.0f holds, and a plain comparison would accept either
    // zero.
    EXPECT_EQ(Bits(r), Bits(c.out)) << c.call << " " << c.in;  // +0.0, not -0.0
  }
  EXPECT_EQ(Float(Trap({G_ATAN2, Bits(1.0f), Bits(1.0f)})), (float)atan2(1.0, 1.0));

  EXPECT_EQ(Trap({G_TESTPRINTFLOAT, s, Bits(1.5f)}), 8);
  EXPECT_STREQ((const char *)Pointer(s), "1.500000");
  // The smallest integer has no positive counterpart in 32 bits, so a formatter that simply
  // negates it would overflow. The result is the text's length without the zero: ten digits and a
  // sign make 11.
  EXPECT_EQ(Trap({G_TESTPRINTINT, s, -2147483647 - 1}), 11);
  EXPECT_STREQ((const char *)Pointer(s), "-2147483648");

  // The extension name compares without case; other names leave the buffer alone.
  const int32_t buf = PutText(s, "untouched");
  EXPECT_EQ(Trap({G_EXTENSION_VALUE, buf, 32, PutText(s + 64, "svf_self_portal2_yxr")}), 1);
  EXPECT_STREQ((const char *)Pointer(buf), "131072");
  // The successful call above has overwritten the buffer, so it is filled again before the refused
  // name is tried.
  PutText(buf, "untouched");
  EXPECT_EQ(Trap({G_EXTENSION_VALUE, buf, 32, PutText(s + 64, "SVF_OTHER")}), 0);
  EXPECT_STREQ((const char *)Pointer(buf), "untouched");

  // Reading from handle 0 reads nothing and checks nothing.
  EXPECT_EQ(Trap({G_FS_READ, gvm->dataMask - 4, 4096, 0}), 0);

  EXPECT_EQ(TrapError({46}), "Bad game system trap: 46");
  SpawnSample(1);
  EXPECT_EQ(TrapError({602}), "Bad game system trap: 602");
  SpawnSample(1);
  EXPECT_EQ(TrapError({G_GET_USERCMD, 8, s}), "SV_GetUsercmd(): bad clientNum: 8");
  SpawnSample(1);
  EXPECT_EQ(TrapError({G_ERROR, PutText(s, "module says no")}), "module says no");
  // Records the engine reads field by field must be there and aligned.
  SpawnSample(1);
  EXPECT_EQ(TrapError({G_POINT_CONTENTS, 0, ENTITYNUM_NONE}),
            "SV_DispatchGameTrap: NULL address in call 25");
  SpawnSample(1);
  // s is aligned, so two bytes on is inside the segment but not on a four-byte boundary; only the
  // alignment check can refuse it.
  EXPECT_EQ(TrapError({G_LINKENTITY, s + 2}),
            "SV_DispatchGameTrap: misaligned address 0x" + ToHex(s + 2) + " in call 30");
  SpawnSample(1);
  // 516 is an accepted size in the tests above, so 518 is not refused for being small: it leaves a
  // remainder of 2 when divided by four.
  EXPECT_EQ(TrapError({G_LOCATE_GAME_DATA, 4, 2, 518, 4, 468}),
            "SV_LocateGameData: bad entity size 518");
}

TEST(GameCalls, EntityTokensWalkTheMapTextAndStayDoneAtTheEnd) {
  SpawnSample(1);
  const int32_t s = ScratchAddress();
  // Rewinds to the start of the map text, so the first token is the opening brace however far
  // spawning has read.
  level.entityParsePoint = CM_EntityText();
  EXPECT_EQ(Trap({G_GET_ENTITY_TOKEN, s, 64}), 1);
  EXPECT_STREQ((const char *)Pointer(s), "{");
  // One byte has room for the terminating zero only. The token is still consumed and reported with
  // 1, so an empty buffer does not mean the end of the text.
  EXPECT_EQ(Trap({G_GET_ENTITY_TOKEN, s, 1}), 1);
  EXPECT_STREQ((const char *)Pointer(s), "");
  std::vector<std::string> tokens;
  while (Trap({G_GET_ENTITY_TOKEN, s, 64})) {
    tokens.push_back((const char *)Pointer(s));
    // Stops the test if the call never reports the end, which would otherwise loop forever.
    ASSERT_LT(tokens.size(), 100u);
  }
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.back(), "}");
  // Asked twice, since a parser that went back to the start after reporting the end would return 1
  // the second time.
  EXPECT_EQ(Trap({G_GET_ENTITY_TOKEN, s, 64}), 0);
  EXPECT_EQ(Trap({G_GET_ENTITY_TOKEN, s, 64}), 0);
}

TEST(GameCalls, ServerCommandsReachEveryClientOrOne) {
  SpawnSample(1);
  const int32_t text = PutText(ScratchAddress(), "print \"hi\"");
  // The slots are only marked active, with no connection behind them, which is enough for commands
  // to be queued. They are freed again at the end.
  for (int i = 0; i < 3; i++) svs.clients[i].state = CS_ACTIVE;
  Trap({G_SEND_SERVER_COMMAND, -1, text});
  Trap({G_SEND_SERVER_COMMAND, 2, text});
  // This number is one past the last slot. It is ignored without an error, so the counts below
  // come from the two earlier calls: one command for clients 0 and 1, two for client 2.
  Trap({G_SEND_SERVER_COMMAND, sv_maxclients->integer, text});
  EXPECT_EQ(svs.clients[0].reliableSequence, 1);
  EXPECT_EQ(svs.clients[1].reliableSequence, 1);
  EXPECT_EQ(svs.clients[2].reliableSequence, 2);
  EXPECT_STREQ(svs.clients[2].reliableCommands[2], "print \"hi\"");
  for (int i = 0; i < 3; i++) svs.clients[i].state = CS_FREE;
}

TEST(GameCalls, ServerInfoIsTheCvarsBeforeTheLevelRunsAndTheConfigstringAfter) {
  SpawnSample(1);
  const int32_t s = ScratchAddress();
  SV_SetConfigstring(0, "\\from\\configstring");
  Trap({G_GET_SERVERINFO, s, 1024});
  EXPECT_STREQ((const char *)Pointer(s), "\\from\\configstring");
  // Only the state is changed by hand. The configstring set above stays in place, so the different
  // answer comes from the state alone.
  level.state = LEVEL_LOADING;
  Trap({G_GET_SERVERINFO, s, 1024});
  EXPECT_STREQ((const char *)Pointer(s), Cvar_InfoString(CVAR_SERVERINFO, nullptr));
  level.state = LEVEL_RUNNING;
  EXPECT_EQ(TrapError({G_GET_SERVERINFO, s, 0}), "SV_GetServerinfo: bufferSize == 0");
}

TEST(GameCalls, NoFallDamageMarksWorldHitsOfTheBoxTraceOnly) {
  Cvar_Set("sv_nofallDamage", "1");
  SpawnSample(1);
  const int32_t s = ScratchAddress();
  const int32_t start = PutVec(s + 64, -256, 0, 100);
  const int32_t end = PutVec(s + 80, -256, 0, -100);
  for (int call : {G_TRACE, G_TRACECAPSULE}) {
    traceResult_t *tr = (traceResult_t *)Pointer(s);
    // Cleared for each call, so the capsule trace cannot inherit the flag that the box trace
    // before it set.
    memset(tr, 0, sizeof(*tr));
    // The two zeros stand where the box corners go: null is accepted there and traces a bare line,
    // straight down from height 100 to -100.
    Trap({call, s, start, 0, 0, end, ENTITYNUM_NONE, CONTENTS_SOLID});
    EXPECT_EQ(tr->entityNum, ENTITYNUM_WORLD);
    EXPECT_LT(tr->fraction, 1.0f);
    EXPECT_EQ(tr->surfaceFlags & SURF_NODAMAGE, call == G_TRACE ? SURF_NODAMAGE : 0) << call;
  }
  Cvar_Set("sv_nofallDamage", "0");
}

}  // namespace
