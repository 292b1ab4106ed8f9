// Bot chat: chat states and their console message queue on the shared heap, the text
// operations, synonyms and random strings, match templates, reply chats chosen by keys
// and priorities, chat files with their cache, initial chats with reuse times, the
// expansion of messages and how a bot's message is sent.
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "botlib/be_ai_chat.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_random.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Runs bot chat against a fake engine, from the loaded tables to the command a bot sends.
// BotSetupChat reads the synonym, random string, match and reply files; a chat state then gets a
// name and a chat file, and BotInitialChat or BotReplyChat builds one pending message in it.
// BotGetChatMessage takes that message and BotEnterChat sends it, and either leaves the state
// empty. Draws and time come from the globals here, because the library takes its sources as plain
// functions; the fixture resets them for each test.
std::deque<int> g_draws;  // 15-bit draws; 0 once they run out
// Running out gives 0, the lowest draw, so a test lists just the draws that matter to it.
int Scripted() {
  if (g_draws.empty()) {
    return 0;
  }
  const int d = g_draws.front();
  g_draws.pop_front();
  return d;
}
// A draw that BotRandom turns into about r.
int Draw(float r) { return (int)(r * 32767.0f); }

// The chat time in seconds, moved by the tests to pass or stay within the reuse times.
float g_now;
float Now() { return g_now; }

// Messages have variables 0 to 7; eight null pointers mean that none is set.
const char *const kNoVars[8] = {};

class Chat : public ::testing::Test {
 protected:
  // maxclients is set before EA_Setup and reset after EA_Shutdown, so both see the same number of
  // clients.
  void SetUp() override {
    botimport = *fake.table();
    botlibglobals.maxclients = 8;
    EA_Setup();
    g_draws.clear();
    g_now = 0;
    BotSetRandomSource(Scripted);
    BotChatSetTimeSource(Now);
  }
  // The random and time sources are global to the library and would outlast the test, so they are
  // taken out again. The zone count comes after all the shutdowns.
  void TearDown() override {
    BotShutdownChat();
    EA_Shutdown();
    LibVarFreeAll();
    BotSetRandomSource(nullptr);
    BotChatSetTimeSource(nullptr);
    botlibglobals.maxclients = 0;
    EXPECT_EQ(fake.zoneOutstanding(), 0u);
    memset(&botimport, 0, sizeof(botimport));
  }
  // The library-wide files (absent ones are left out) and the chat set-up.
  void Setup(const std::map<std::string, std::string> &files) {
    // Files are added to those already in the fake, so a later Setup in the same test keeps the
    // earlier ones unless it gives the same name.
    for (const auto &f : files) {
      fake.files["botfiles/" + f.first] = f.second;
    }
    BotSetupChat();
    // The load messages are dropped here. Tests that check them call BotSetupChat directly.
    fake.prints.clear();
  }
  // Takes the message, so a second call finds it gone. The handle must be valid: for a bad one the
  // library writes nothing and buf would be read uninitialised.
  std::string Pending(int cs) {
    char buf[256];
    BotGetChatMessage(cs, buf, sizeof(buf));
    return buf;
  }
  std::string Var(const botMatch_t &m, int n) {
    char buf[256];
    BotMatchVariable(&m, n, buf, sizeof(buf));
    return buf;
  }
  dvtest::FakeBotImports fake;
};

// ---------------------------------------------------------------- console messages

TEST_F(Chat, ConsoleMessagesQueueInOrderAndShareTheHeap) {
  // Set before the set-up, which is when the message heap gets its size. Two records are shared by
  // all chat states.
  LibVarSet("max_messages", "2");
  Setup({});
  const int cs = BotAllocChatState();
  ASSERT_EQ(cs, 1);
  BotQueueConsoleMessage(cs, 7, "first");
  BotQueueConsoleMessage(cs, 8, "second");
  // With both records in use the new message is lost; the queued ones are not pushed out.
  BotQueueConsoleMessage(cs, 9, "dropped");
  EXPECT_EQ(fake.allPrinted(), "3:empty console message heap\n");
  EXPECT_EQ(BotNumConsoleMessages(cs), 2);

  botConsoleMessage_t m;
  // The result is the message's handle, counted from 1 in each state, and 0 would mean an empty
  // queue.
  EXPECT_EQ(BotNextConsoleMessage(cs, &m), 1);
  EXPECT_EQ(m.type, 7);
  EXPECT_STREQ(m.message, "first");
  EXPECT_EQ(BotNextConsoleMessage(cs, &m), 1);  // it stays queued
  BotRemoveConsoleMessage(cs, 99);              // no such message: nothing changes
  EXPECT_EQ(BotNumConsoleMessages(cs), 2);
  BotRemoveConsoleMessage(cs, 1);
  // The second message keeps handle 2 after the first is gone, so handles do not shift.
  EXPECT_EQ(BotNextConsoleMessage(cs, &m), 2);
  EXPECT_STREQ(m.message, "second");

  // The removed record is free again; freeing the state returns the rest.
  BotQueueConsoleMessage(cs, 0, "third");
  EXPECT_EQ(BotNumConsoleMessages(cs), 2);
  BotFreeChatState(cs);
  const int other = BotAllocChatState();
  BotQueueConsoleMessage(other, 0, "a");
  BotQueueConsoleMessage(other, 0, "b");
  // The new state can hold two messages only if the freed state gave both of its records back.
  EXPECT_EQ(BotNumConsoleMessages(other), 2);
  // Still the one message from the start, so no later queueing ran out of records.
  EXPECT_EQ(fake.allPrinted(), "3:empty console message heap\n");
}

TEST_F(Chat, ConsoleMessageHandlesStartAgainAfter8192) {
  LibVarSet("max_messages", "1");
  Setup({});
  const int cs = BotAllocChatState();
  botConsoleMessage_t m;
  // The heap has a single record, so each message must be removed before the next is queued.
  for (int i = 1; i <= 8192; i++) {
    BotQueueConsoleMessage(cs, 0, "x");
    ASSERT_EQ(BotNextConsoleMessage(cs, &m), i);
    BotRemoveConsoleMessage(cs, i);
  }
  // Handle 8192 was the last one; the count goes back to 1 and not to 0, which means "no message".
  BotQueueConsoleMessage(cs, 0, "x");
  EXPECT_EQ(BotNextConsoleMessage(cs, &m), 1);
}

TEST_F(Chat, AHeapBelowOneRecordIsRefusedAndQueuesNothing) {
  LibVarSet("max_messages", "0");
  // Called directly, because Setup would clear the message this test looks for.
  BotSetupChat();
  EXPECT_NE(fake.allPrinted().find("max_messages 0 out of range"), std::string::npos);
  fake.prints.clear();
  const int cs = BotAllocChatState();
  // A refused size leaves no records at all, so even the first message is dropped with the usual
  // warning.
  BotQueueConsoleMessage(cs, 0, "x");
  EXPECT_EQ(fake.allPrinted(), "3:empty console message heap\n");
  EXPECT_EQ(BotNumConsoleMessages(cs), 0);
}

TEST_F(Chat, BadChatStateHandlesPrintAndDoNothing) {
  Setup({});
  // Handles run from 1 to 64. 5 is inside that range but not allocated, so it gets a different
  // message.
  const struct {
    int handle;
    const char *printed;
  } cases[] = {
      {0, "4:chat state handle 0 out of range\n"},
      {65, "4:chat state handle 65 out of range\n"},
      {-3, "4:chat state handle -3 out of range\n"},
      {5, "4:invalid chat state 5\n"},
  };
  for (const auto &c : cases) {
    fake.prints.clear();
    EXPECT_EQ(BotNumConsoleMessages(c.handle), 0);
    EXPECT_EQ(fake.allPrinted(), c.printed) << c.handle;
    fake.prints.clear();
    BotQueueConsoleMessage(c.handle, 0, "x");
    BotSetChatName(c.handle, "x", 0);
    BotEnterChat(c.handle, 0, 0);
    EXPECT_EQ(BotChatLength(c.handle), 0);
    // 8 is the result of a chat file that could not be loaded; 0 means success.
    EXPECT_EQ(BotLoadChatFile(c.handle, "c.c", "x"), 8);
    EXPECT_EQ(BotReplyChat(c.handle, "x", 1, 1, kNoVars), 0);
    char buf[4] = "abc";
    BotGetChatMessage(c.handle, buf, sizeof(buf));
    // With a bad handle the caller's buffer is not even emptied.
    EXPECT_STREQ(buf, "abc");
  }
  EXPECT_TRUE(fake.clientCommands.empty());
  for (int i = 1; i <= 64; i++) {
    ASSERT_EQ(BotAllocChatState(), i);
  }
  // The 65th request fails with 0, which is why 0 is not a valid handle.
  EXPECT_EQ(BotAllocChatState(), 0);
}

TEST_F(Chat, GenderKeepsOnlyFemaleOrMale) {
  Setup({{"rchat.c",
          "[female] = 1 { \"f\"; }\n[male] = 1 { \"m\"; }\n[it] = 1 { \"n\"; }\n"}});
  // The three reply chats have one gender key each, so the reply shows which gender was stored.
  const int cs = BotAllocChatState();
  const struct {
    int gender;
    const char *reply;
  } cases[] = {{1, "f"}, {2, "m"}, {0, "n"}, {7, "n"}, {-1, "n"}};
  for (const auto &c : cases) {
    BotSetChatGender(cs, c.gender);
    ASSERT_EQ(BotReplyChat(cs, "anything", 0, 0, kNoVars), 1) << c.gender;
    EXPECT_EQ(Pending(cs), c.reply) << c.gender;
  }
}

// ---------------------------------------------------------------- text operations

TEST(ChatText, UnifyWhiteSpaceKeepsWordCharactersAndOneBlankBetween) {
  // Any run of other characters, tabs and bytes above 127 included, becomes one blank, and at
  // either end it disappears. The accented letter is two bytes but leaves one blank.
  const struct {
    const char *in, *out;
  } cases[] = {
      {"  hello   world\t", "hello world"},
      {"it's?", "it's?"},
      {"a;;b", "a b"},
      {"x\xc3\xa9y", "x y"},
      {"(a+b)=[c_d]/e:f-g.h,i", "(a+b)=[c_d]/e:f-g.h,i"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto &c : cases) {
    char buf[64];
    // The text is changed in place, so the literal must be copied first.
    strcpy(buf, c.in);
    BotUnifyWhiteSpace(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(ChatText, FindSubstringWithAndWithoutCase) {
  // The third number is 1 to respect case. "LO W" is found at 3 in "hello world" without case and
  // not at all with it.
  const struct {
    const char *str, *part;
    int cs, pos;
  } cases[] = {
      {"hello world", "LO W", 0, 3}, {"hello world", "LO W", 1, -1}, {"hello world", "lo w", 1, 3},
      {"hello", "hello", 1, 0},      {"hello", "hellos", 0, -1},     {"abab", "ab", 1, 0},
      {"xxab", "ab", 1, 2},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(BotFindSubstring(c.str, c.part, c.cs), c.pos) << c.str << " / " << c.part;
  }
  // Null arguments count as not found.
  EXPECT_EQ(BotFindSubstring(nullptr, "a", 0), -1);
  EXPECT_EQ(BotFindSubstring("a", nullptr, 0), -1);
}

TEST(ChatText, WholeWordsAndTildes) {
  // Blanks and punctuation end a word and case is ignored. In "chi hi" the match at 1 is inside a
  // word, so the search goes on and finds 4.
  const struct {
    const char *str, *word;
    int pos;
  } cases[] = {
      {"hi there", "hi", 0},   {"oh,HI!", "hi", 3},   {"history", "hi", -1},
      {"chi hi", "hi", 4},     {"hi", "hi", 0},        {"h", "hi", -1},
      {"say.hi.", "hi", 4},    {"hi", "", -1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FindWholeWord(c.str, c.word), c.pos) << c.str << " / " << c.word;
  }
  char buf[32] = "~a~~b~";
  StripTildes(buf);
  EXPECT_STREQ(buf, "ab");
}

TEST(ChatText, ReplaceWholeWordsStaysInsideItsBuffer) {
  // The size includes the terminator. "hello hi" fills 9 bytes exactly, while replacing the second
  // word too would need 12. A word that does not fit stays as it was; it is not cut.
  const struct {
    const char *in;
    int size;
    const char *word, *repl, *out;
  } cases[] = {
      {"hi there, hi", 64, "hi", "hello", "hello there, hello"},
      {"hi hi", 9, "hi", "hello", "hello hi"},  // the second would not fit
      {"hi", 5, "hi", "hello", "hi"},
      {"hi", 6, "hi", "hello", "hello"},
      // Words already inside the replacement are left alone.
      {"hi hi there", 64, "hi", "hi there", "hi there hi there"},
      {"hey", 64, "hey", "hey hey", "hey hey"},
  };
  for (const auto &c : cases) {
    char buf[64];
    strcpy(buf, c.in);
    // The search goes on behind the inserted text; starting over would make "hey" to "hey hey"
    // grow without end.
    ReplaceWholeWords(buf, c.size, c.word, c.repl);
    EXPECT_STREQ(buf, c.out) << c.in << " size " << c.size;
  }
}

// ---------------------------------------------------------------- synonyms

TEST_F(Chat, SynonymsReplaceWholeWordsInTheirContexts) {
  // The first word of a list replaces the others. The second list lies in context 4 with 8 nested
  // inside.
  Setup({{"syn.c",
          "1 { [(\"hello\", 1), (\"hi\", 1), (\"hey\", 1)] }\n"
          "4 { 8 { [(\"yes\", 1), (\"yep\", 1)] } }\n"}});
  // Contexts are bits, and one shared bit is enough: the nested list answers to 4, to 8 and to 12,
  // which is 4 | 8. "hi" stays under 12 because its list needs bit 1.
  const struct {
    const char *in;
    int context;
    const char *out;
  } cases[] = {
      {"hi there, hey", 1, "hello there, hello"},
      {"history", 1, "history"},
      {"hi there, hey", 2, "hi there, hey"},
      {"yep", 4, "yes"},
      {"yep", 8, "yes"},
      {"yep hi", 12, "yes hi"},
  };
  for (const auto &c : cases) {
    char buf[64];
    strcpy(buf, c.in);
    BotReplaceSynonyms(buf, sizeof(buf), c.context);
    EXPECT_STREQ(buf, c.out) << c.in << " context " << c.context;
  }
  // "hello" needs 6 bytes with its terminator and there are 4, so the word is kept.
  char small[4] = "hi";
  BotReplaceSynonyms(small, sizeof(small), 1);  // "hello" would not fit
  EXPECT_STREQ(small, "hi");
  // An array without a terminator must be left alone; looking for its end would read past it.
  char unterminated[2] = {'h', 'i'};
  BotReplaceSynonyms(unterminated, sizeof(unterminated), 1);  // no end inside the size
  EXPECT_EQ(memcmp(unterminated, "hi", 2), 0);
}

TEST_F(Chat, BrokenSynonymFilesLoadNoSynonyms) {
  // Opens 32 contexts without closing one, which is already enough to meet the nesting limit.
  std::string deep;
  for (int i = 0; i < 32; i++) {
    deep += "1 { ";
  }
  const struct {
    std::string text, error;
  } cases[] = {
      {"1 { [(\"hello\", 1)] }", "synonym must have at least two entries"},
      {"1 { [(\"\", 1), (\"hi\", 1)] }", "empty string"},
      {"1 { } }", "too many }"},
      {"1 { [(\"a\", 1), (\"b\", 1)]", "missing }"},
      {"1 { ; }", "unexpected ;"},
      {deep, "more than 32 context levels"},
  };
  for (const auto &c : cases) {
    fake.files["botfiles/syn.c"] = "[(\"hello\", 1), (\"hi\", 1)]\n" + c.text;
    fake.prints.clear();
    // Setup would clear the error messages, so the set-up is called directly.
    BotSetupChat();
    EXPECT_NE(fake.printed(PRT_ERROR).find(c.error), std::string::npos)
        << c.text << "\n" << fake.allPrinted();
    EXPECT_EQ(fake.allPrinted().find("loaded syn.c"), std::string::npos) << c.text;
    char buf[16] = "hi";
    BotReplaceSynonyms(buf, sizeof(buf), -1);
    EXPECT_STREQ(buf, "hi") << c.text;
    // Shut down in every pass, so that the next case starts without loaded tables.
    BotShutdownChat();
  }
  fake.files.erase("botfiles/syn.c");
  fake.prints.clear();
  BotSetupChat();
  EXPECT_NE(fake.allPrinted().find("3:couldn't load syn.c\n"), std::string::npos);
}

// ---------------------------------------------------------------- random strings

TEST_F(Chat, RandomStringsPickByTheDrawInReverseFileOrder) {
  // Two lists share one name and both stay usable. In the first, "hello" comes before "hi" because
  // entries stand in reverse.
  Setup({{"rnd.c",
          "greeting = { \"hi\"; \"hello\"; }\n"
          "greeting = { \"second list\"; }\n"
          "mixed = { \"a \", 1, \" \", other; }\n"}});
  // The draw is scaled by the two strings of the first list: 0.49 gives place 0 and 0.51 place 1.
  // A draw of 1.0 gives place 2, past the end, so the next list of that name is tried; it draws 0
  // and gives its only string.
  const struct {
    float r;
    const char *picked;
  } cases[] = {{0.0f, "hello"}, {0.49f, "hello"}, {0.51f, "hi"}, {1.0f, "second list"}};
  for (const auto &c : cases) {
    g_draws = {Draw(c.r)};
    const char *s = PickRandomString("greeting");
    ASSERT_NE(s, nullptr) << c.r;
    EXPECT_STREQ(s, c.picked) << c.r;
  }
  // Both lists draw 1.0 and run past their ends, so callers must expect null even for a name that
  // exists.
  g_draws = {Draw(1.0f), Draw(1.0f)};
  EXPECT_EQ(PickRandomString("greeting"), nullptr);  // past the end of every list
  EXPECT_EQ(PickRandomString("Greeting"), nullptr);  // names match exactly
  // Parts are joined into one coded string: variable 1 becomes v1 and the name becomes rother,
  // each between two \x01 bytes. They are filled in only when a message is expanded.
  EXPECT_STREQ(PickRandomString("mixed"), "a \x01v1\x01 \x01rother\x01");
}

TEST_F(Chat, BrokenRandomStringFilesLoadNone) {
  // The long case has 252 letters plus the 4 bytes of a coded variable. That makes 256 and is
  // refused.
  const struct {
    std::string text, error;
  } cases[] = {
      {"\"x\" = { \"a\"; }", "unknown random \"x\""},
      {"x = { 1.5; }", "unknown message component 1.5"},
      {"x = { \"" + std::string(252, 'a') + "\", 1; }", "chat message too long"},
      {"x = { \"a\" }", "expected , or ; found }"},
  };
  for (const auto &c : cases) {
    fake.files["botfiles/rnd.c"] = "ok = { \"fine\"; }\n" + c.text;
    fake.prints.clear();
    BotSetupChat();
    EXPECT_NE(fake.printed(PRT_ERROR).find(c.error), std::string::npos)
        << c.text << "\n" << fake.allPrinted();
    // "ok" was read without error before the fault, but one fault discards the whole file.
    EXPECT_EQ(PickRandomString("ok"), nullptr) << c.text;
    BotShutdownChat();
  }
  fake.files.erase("botfiles/rnd.c");
  fake.prints.clear();
  BotSetupChat();
  EXPECT_NE(fake.allPrinted().find("3:counldn't load rnd.c\n"), std::string::npos);
}

// ---------------------------------------------------------------- match templates

TEST_F(Chat, MatchTemplatesCutOutVariables) {
  // A template lists texts and variable numbers, and the pair after = is its type and subtype. A
  // bar separates texts of which either may match.
  Setup({{"match.c",
          "1 {\n"
          "  0, \" says \", 1 = (1, 2);\n"
          "  \"hello\" = (3, 0);\n"
          "  \"hi \", 0 = (4, 0);\n"
          "}\n"
          "2 { 0, \" joined\"|\" left\" = (5, 1); }\n"}});
  botMatch_t m;
  // The line break at the end of the message is not part of variable 1, as the check below shows.
  ASSERT_EQ(BotFindMatch("player1 says hi there\n", &m, 1), 1);
  EXPECT_EQ(m.type, 1);
  EXPECT_EQ(m.subtype, 2);
  EXPECT_EQ(Var(m, 0), "player1");
  EXPECT_EQ(Var(m, 1), "hi there");
  EXPECT_EQ(Var(m, 2), "");  // unset

  // The context is a set of bits: 3 includes 2, so the second group is tried. "bob says" fails
  // because the template's text also has a blank after the word.
  const struct {
    const char *message;
    unsigned long context;
    int matched, type;
    const char *var0;
  } cases[] = {
      {"hello", 1, 1, 3, ""},
      {"HELLO", 1, 1, 3, ""},
      {"oh hello", 1, 0, 0, ""},     // a leading text must start the message
      {"hello there", 1, 0, 0, ""},  // and the whole message must be used
      {"hi bob", 1, 1, 4, "bob"},
      {"bob left", 2, 1, 5, "bob"},
      {"bob joined", 3, 1, 5, "bob"},
      {"bob joined", 1, 0, 0, ""},   // not in that context
      {"bob says", 1, 0, 0, ""},
  };
  for (const auto &c : cases) {
    memset(&m, 0, sizeof(m));
    EXPECT_EQ(BotFindMatch(c.message, &m, c.context), c.matched) << c.message;
    if (c.matched) {
      EXPECT_EQ(m.type, c.type) << c.message;
      EXPECT_EQ(Var(m, 0), c.var0) << c.message;
    }
  }
}

TEST_F(Chat, MatchVariablesAreReadWithinTheStringAndTheBuffer) {
  Setup({});
  // Built by hand and not by BotFindMatch, to see how a record with odd values is read.
  botMatch_t m;
  memset(&m, 0, sizeof(m));
  strcpy(m.string, "abcdef");
  // An offset of -1 marks a variable as unset; the zeros from the memset would mean the start of
  // the string.
  for (auto &v : m.variables) {
    v.offset = -1;
  }
  m.variables[0] = {2, {}, 3};
  // From offset 4 only "ef" is left, so reading stops at the end of the string.
  m.variables[1] = {4, {}, 1000};  // a module's record: its length is not trusted
  // 130 does not fit in a signed byte and becomes -126; negative offsets count as unset.
  m.variables[2] = {(int8_t)130, {}, 3};
  EXPECT_EQ(Var(m, 0), "cde");
  EXPECT_EQ(Var(m, 1), "ef");
  EXPECT_EQ(Var(m, 2), "");  // positions from 128 wrap and read as unset
  char small[3];
  BotMatchVariable(&m, 0, small, sizeof(small));
  // The copy is cut to the buffer, two characters and the terminator.
  EXPECT_STREQ(small, "cd");
  char untouched[2] = "x";
  BotMatchVariable(&m, 0, untouched, 0);
  EXPECT_STREQ(untouched, "x");
  // Variables are 0 to 7, so 8 gives an empty string and a message.
  EXPECT_EQ(Var(m, 8), "");
  EXPECT_EQ(fake.allPrinted(), "4:BotMatchVariable: variable out of range\n");
}

TEST_F(Chat, BrokenMatchFilesLoadNoTemplates) {
  // Two variables side by side are refused because no text between them would show where the first
  // one ends.
  const struct {
    const char *text, *error;
  } cases[] = {
      {"1 { 8 = (1, 1); }", "can't have more than 8 match variables"},
      {"1 { 0, 1 = (1, 1); }", "not allowed to have adjacent variables"},
      {"1 { \"a\"|\"\", 1 = (1, 1); }", "not allowed to have adjacent variables"},
      {"\"x\" { }", "expected integer, found \"x\""},
      {"1 { ; }", "invalid token ;"},
      {"1 { \"a\" = (1, 1) }", "expected ;"},
  };
  for (const auto &c : cases) {
    // A good template comes first, so the check after it shows that one error drops the templates
    // already read.
    fake.files["botfiles/match.c"] = std::string("1 { \"ok\" = (1, 1); }\n") + c.text;
    fake.prints.clear();
    BotSetupChat();
    EXPECT_NE(fake.printed(PRT_ERROR).find(c.error), std::string::npos)
        << c.text << "\n" << fake.allPrinted();
    botMatch_t m;
    EXPECT_EQ(BotFindMatch("ok", &m, 1), 0) << c.text;
    BotShutdownChat();
  }
}

// ---------------------------------------------------------------- reply chats

TEST_F(Chat, ReplyChatsAreChosenByKeysAndPriorities) {
  // Square brackets hold the keys, the number is the priority and the braces hold the replies. &
  // makes a key required and ! forbids it. &name and the <...> list refer to the bot's own name.
  Setup({{"rchat.c",
          // Reply chats stand in reverse file order: the last one here is tried first.
          "[&name, \"hello\"] = 5 { \"hello to me\"; }\n"
          "[\"hello\"] = 5 { \"plain hello\"; }\n"
          "[\"bye\", !\"never\"] = 1 { \"bye then\"; }\n"
          "[&<\"ann\", \"bob\">, \"who\"] = 1 { \"me, \", 0; }\n"
          "[(\"my name is \", 0)] = 1 { \"nice to meet you \", 0; }\n"
          "[\"rank\"] = 2.5 { \"low\"; }\n"
          "[\"rank\"] = 2.7 { \"high\"; }\n"}});
  const int cs = BotAllocChatState();
  // The file writes "ann", so the "who" case also shows that bot names are compared without case.
  BotSetChatName(cs, "Ann", 0);
  const char *const who[8] = {"Ann"};
  // "hello Ann" fits two chats of priority 5, and an equal priority does not replace the one found
  // first. In the "my name is" case variable 0 comes from the message itself, not from the caller.
  const struct {
    const char *message;
    const char *const *vars;
    const char *reply;  // null: no reply
  } cases[] = {
      {"hello Ann", kNoVars, "plain hello"},  // equal priorities: the earlier in the list
      {"hello", kNoVars, "plain hello"},
      {"say bye", kNoVars, "bye then"},
      {"bye never", kNoVars, nullptr},
      {"history", kNoVars, nullptr},
      {"who is there", who, "me, Ann"},
      {"my name is Bob", kNoVars, "nice to meet you Bob"},
      // 2.7 is tried first and sets the best to 2; 2.5 is above 2 and replaces it.
      {"rank", kNoVars, "low"},
  };
  for (const auto &c : cases) {
    g_now += 100;  // every message is free to use again
    EXPECT_EQ(BotReplyChat(cs, c.message, 0, 0, c.vars), c.reply ? 1 : 0) << c.message;
    if (c.reply) {
      EXPECT_EQ(Pending(cs), c.reply) << c.message;
    }
  }
  // "Carl" is not in the required list of names, so the same message now gets no reply.
  BotSetChatName(cs, "Carl", 0);
  EXPECT_EQ(BotReplyChat(cs, "who is there", 0, 0, kNoVars), 0);
}

TEST_F(Chat, ReplyChatKeyWarningsAndErrors) {
  Setup({{"rchat.c", "[&\"a\", !\"b\"] = 1 { \"x\"; }\n"}});
  fake.prints.clear();
  fake.files["botfiles/rchat.c"] = "[&\"a\", !\"b\"] = 1 { \"x\"; }\n";
  // The first set-up had its messages cleared by Setup. Shutting down and setting up again prints
  // the warning once more, this time where it can be checked.
  BotShutdownChat();
  BotSetupChat();
  EXPECT_NE(fake.printed(PRT_WARNING).find("all keys have a & or ! prefix"), std::string::npos)
      << fake.allPrinted();
  BotShutdownChat();
  fake.files["botfiles/rchat.c"] = "\"a\" = 1 { \"x\"; }\n";
  fake.prints.clear();
  BotSetupChat();
  EXPECT_NE(fake.printed(PRT_ERROR).find("expected [, found \"a\""), std::string::npos);
  const int cs = BotAllocChatState();
  // After the file error no reply chats are left, and asking for a reply is still allowed.
  EXPECT_EQ(BotReplyChat(cs, "a", 0, 0, kNoVars), 0);
  BotShutdownChat();
  fake.files["botfiles/rchat.c"] = "";
  fake.prints.clear();
  BotSetupChat();
  EXPECT_NE(fake.allPrinted().find("1:no rchats\n"), std::string::npos);
}

// ---------------------------------------------------------------- chat files

const char *const kChatFile =
    "chat \"other\" { type \"hello\" { \"not this one\"; } }\n"
    "chat \"ann\" {\n"
    "  type \"hello\" { \"one\"; \"two\"; }\n"
    "  type \"kill\" { \"got you \", 0, \"!\"; }\n"
    "  type \"deep\" { loop; }\n"
    "  type \"rand\" { \"say \", greeting; }\n"
    "  type \"quoted\" { \"hi~~ \", 0; }\n"
    "}\n";

TEST_F(Chat, ChatFilesAreReadOnceAndSharedThroughTheCache) {
  Setup({{"chars.c", kChatFile}});
  const int a = BotAllocChatState(), b = BotAllocChatState();
  // The set-up itself may open files, so the opens are counted from here.
  const int opens = fake.opens;
  EXPECT_EQ(BotLoadChatFile(a, "chars.c", "ann"), 0);
  EXPECT_EQ(fake.allPrinted(), "1:loaded ann from chars.c\n");
  EXPECT_EQ(BotLoadChatFile(b, "chars.c", "ann"), 0);
  // The second state's load is answered from the cache, so one open serves both states.
  EXPECT_EQ(fake.opens, opens + 1);
  // Type names are compared without case.
  EXPECT_EQ(BotNumInitialChats(a, "HELLO"), 2);
  EXPECT_EQ(BotNumInitialChats(b, "kill"), 1);
  EXPECT_EQ(BotNumInitialChats(b, "missing"), 0);
  BotFreeChatState(a);  // the cache still holds the chat
  EXPECT_EQ(BotNumInitialChats(b, "hello"), 2);

  // While characters reload, every load reads the file and the state owns the chat.
  LibVarSet("bot_reloadcharacters", "1");
  const int c = BotAllocChatState();
  EXPECT_EQ(BotLoadChatFile(c, "chars.c", "ann"), 0);
  // The second load replaces a chat that this state owns. If the first copy were not freed then,
  // the zone count at the end would show it.
  EXPECT_EQ(BotLoadChatFile(c, "chars.c", "ann"), 0);
  // One open for the cached chat and two for the loads while reloading.
  EXPECT_EQ(fake.opens, opens + 3);
  BotFreeChatState(c);
  // A chat the cache owns is not freed by a state freed while reloading.
  BotFreeChatState(b);
}

TEST_F(Chat, BrokenChatFilesAreRefused) {
  const struct {
    const char *file, *chat, *printed;
  } cases[] = {
      {nullptr, "ann", "3:counldn't load chars.c\n"},
      {"chat \"bob\" { }", "ann", "3:couldn't find chat ann in chars.c\n"},
      {"stuff", "ann", "unknown definition stuff"},
      {"chat \"ann\" { kind \"x\" { } }", "ann", "expected type found kind"},
      {"chat \"ann\" { type \"x\" { 1.5; } }", "ann", "unknown message component 1.5"},
      {"chat \"bob\" { { }", "ann", "file chars.c"},
  };
  for (const auto &c : cases) {
    // Every pass ends with a shutdown, so the tables are set up again here.
    Setup({});
    if (c.file) {
      fake.files["botfiles/chars.c"] = c.file;
    } else {
      fake.files.erase("botfiles/chars.c");
    }
    const int cs = BotAllocChatState();
    EXPECT_EQ(BotLoadChatFile(cs, "chars.c", c.chat), 8) << c.file;
    EXPECT_NE(fake.allPrinted().find(c.printed), std::string::npos) << fake.allPrinted();
    // Whatever the cause, this message follows the detailed one, and the load returns 8.
    EXPECT_NE(fake.allPrinted().find("4:couldn't load chat ann from chars.c\n"), std::string::npos);
    EXPECT_EQ(BotNumInitialChats(cs, "x"), 0);
    BotShutdownChat();
  }
}

TEST_F(Chat, TheChatCacheHoldsSixtyFourChats) {
  Setup({{"chars.c", kChatFile}});
  const int cs = BotAllocChatState();
  for (int i = 0; i < 64; i++) {
    fake.files["botfiles/c" + std::to_string(i) + ".c"] = kChatFile;
    // One state loads them all. Moving on to the next file leaves the earlier chats in the cache,
    // so the table fills up without 64 states.
    ASSERT_EQ(BotLoadChatFile(cs, ("c" + std::to_string(i) + ".c").c_str(), "ann"), 0);
  }
  fake.prints.clear();
  // The text is the same as in the other files, but the name is new, so it needs a 65th place.
  // Nothing is evicted for it.
  EXPECT_EQ(BotLoadChatFile(cs, "chars.c", "ann"), 8);
  EXPECT_EQ(fake.allPrinted(), "4:ichatdata table full; couldn't load chat ann from chars.c\n");
  EXPECT_EQ(BotLoadChatFile(cs, "c3.c", "ann"), 0);  // cached ones still load
}

TEST_F(Chat, InitialChatsWaitTwentySecondsBeforeReuse) {
  Setup({{"chars.c", kChatFile}});
  const int cs = BotAllocChatState();
  ASSERT_EQ(BotLoadChatFile(cs, "chars.c", "ann"), 0);
  // Messages stand in reverse file order: "two" comes first.
  const struct {
    float now;
    float r;
    const char *said;
  } cases[] = {
      {0, 0.0f, "two"},   // both free: the first
      {1, 0.0f, "one"},   // only "one" is free
      {2, 0.0f, "two"},   // none free: the earliest time, unchanged
      {2, 0.0f, "two"},
      {20, 0.9f, "two"},  // "two" free again at 20, "one" only at 21
      {21, 0.0f, "one"},
  };
  // Saying "two" at 0 blocks it until 20, and "one" at 1 until 21. At 2 neither is free, so the
  // one due first is said and its time stays 20. That is why "two" counts as free at 20 again.
  for (const auto &c : cases) {
    g_now = c.now;
    g_draws = {Draw(c.r)};
    BotInitialChat(cs, "hello", 0, kNoVars);
    EXPECT_EQ(Pending(cs), c.said) << c.now;
  }
  g_now = 100;
  // Both messages are free at 100, and 1.0 * 2 gives place 2, one past the last, so the state
  // stays empty.
  g_draws = {Draw(1.0f)};  // past the free messages: nothing is said
  BotInitialChat(cs, "hello", 0, kNoVars);
  EXPECT_EQ(BotChatLength(cs), 0);
}

TEST_F(Chat, ExpansionFillsVariablesRandomStringsAndSynonyms) {
  // "loop" names itself as its only string, which the "deep" chat uses further down.
  Setup({{"chars.c", kChatFile},
         {"rnd.c", "greeting = { \"hi\"; }\nloop = { loop; }\n"},
         {"syn.c", "1 { [(\"hello\", 1), (\"hi\", 1)] }\n"}});
  const int cs = BotAllocChatState();
  ASSERT_EQ(BotLoadChatFile(cs, "chars.c", "ann"), 0);
  const char *const bob[8] = {"bob"};
  BotInitialChat(cs, "kill", 0, bob);
  EXPECT_EQ(Pending(cs), "got you bob!");

  // Weighted synonyms: the draw picks a word and the others become it.
  const struct {
    float r;
    const char *said;
  } cases[] = {{0.25f, "say hello"}, {0.75f, "say hi"}, {0.0f, "say hi"}};
  for (const auto &c : cases) {
    g_draws = {0, 0, Draw(c.r)};  // the message, the random string, the synonym list
    // Context 1 switches the synonym list on; the "kill" chat above used 0 and was not touched by
    // it.
    BotInitialChat(cs, "rand", 1, kNoVars);
    EXPECT_EQ(Pending(cs), c.said) << c.r;
    // Past the twenty seconds the message is free again, the case for which the three draws are
    // written.
    g_now += 100;
  }

  // A random string that expands itself stops after ten rounds.
  fake.prints.clear();
  BotInitialChat(cs, "deep", 0, kNoVars);
  EXPECT_NE(fake.printed(PRT_WARNING).find("too many expansions in chat message\n"),
            std::string::npos);

  // Tildes go when the message is taken; the buffer's size is kept.
  const char *const x[8] = {"x"};
  BotInitialChat(cs, "quoted", 0, x);
  // The pending text is "hi~~ x", six characters, so the length still counts the tildes.
  EXPECT_EQ(BotChatLength(cs), 6);
  char small[4];
  BotGetChatMessage(cs, small, sizeof(small));
  // Without tildes the text is "hi x"; four bytes hold three of its characters and the terminator.
  EXPECT_STREQ(small, "hi ");
  EXPECT_EQ(BotChatLength(cs), 0);
}

TEST_F(Chat, ExpansionNeverOverflowsThePendingMessage) {
  const std::string longText(200, 'a');
  Setup({{"chars.c", "chat \"ann\" { type \"t\" { \"" + longText +
                         "\", 0; } type \"r\" { nosuch; } type \"v\" { 9; } }\n"}});
  const int cs = BotAllocChatState();
  ASSERT_EQ(BotLoadChatFile(cs, "chars.c", "ann"), 0);
  // 200 letters and 100 more do not fit in a pending message, so it is dropped whole and not cut.
  // With two letters, 202 fit.
  const std::string var(100, 'b');
  const char *const vars[8] = {var.c_str()};
  fake.prints.clear();
  BotInitialChat(cs, "t", 0, vars);
  EXPECT_NE(fake.printed(PRT_ERROR).find("BotExpandChatMessage(): message"), std::string::npos);
  EXPECT_NE(fake.printed(PRT_ERROR).find("too long"), std::string::npos);
  EXPECT_EQ(BotChatLength(cs), 0);
  const char *const shortVar[8] = {"bb"};
  BotInitialChat(cs, "t", 0, shortVar);
  EXPECT_EQ(Pending(cs), longText + "bb");

  fake.prints.clear();
  BotInitialChat(cs, "r", 0, kNoVars);
  EXPECT_EQ(fake.allPrinted(), "3:BotExpandChatMessage(): unknown random string \"nosuch\"\n");
  EXPECT_EQ(BotChatLength(cs), 0);
  fake.prints.clear();
  // The file with variable 9 loaded without an error; the number is checked when the message is
  // expanded, and the message is then dropped.
  BotInitialChat(cs, "v", 0, kNoVars);
  EXPECT_NE(fake.allPrinted().find("variable 9 out of range"), std::string::npos);
  EXPECT_EQ(BotChatLength(cs), 0);
}

TEST_F(Chat, EnterChatSendsEachFormAsTheBotsCommand) {
  Setup({{"chars.c", kChatFile}});
  const int cs = BotAllocChatState();
  // The last argument is the client number in whose name the commands are sent.
  BotSetChatName(cs, "Ann", 2);
  ASSERT_EQ(BotLoadChatFile(cs, "chars.c", "ann"), 0);
  const char *const x[8] = {"x"};
  // Mode 1 speaks to the team and mode 2 to the client given as the second argument. An unknown
  // mode such as 9 falls back to plain say.
  const struct {
    int mode;
    const char *command;
  } cases[] = {{0, "say hi x"}, {1, "say_team hi x"}, {2, "tell 3 hi x"}, {9, "say hi x"}};
  for (const auto &c : cases) {
    fake.clientCommands.clear();
    // Sending empties the state, so the message has to be built again for each mode.
    BotInitialChat(cs, "quoted", 0, x);
    BotEnterChat(cs, 3, c.mode);
    ASSERT_EQ(fake.clientCommands.size(), 1u) << c.mode;
    EXPECT_EQ(fake.clientCommands[0].client, 2);
    EXPECT_EQ(fake.clientCommands[0].text, c.command);
    EXPECT_EQ(BotChatLength(cs), 0);
  }
  fake.clientCommands.clear();
  BotEnterChat(cs, 3, 0);  // nothing pending: nothing sent
  // With this variable set the message is printed instead of sent.
  LibVarSet("bot_testichat", "1");
  BotInitialChat(cs, "quoted", 0, x);
  fake.prints.clear();
  BotEnterChat(cs, 3, 0);
  EXPECT_EQ(fake.allPrinted(), "1:hi x\n");
  // Covers both calls since the clear: the one with nothing pending and the one in test mode.
  EXPECT_TRUE(fake.clientCommands.empty());
}

TEST_F(Chat, TestingReplyChatsPrintsEveryMessage) {
  Setup({{"rchat.c", "[\"hi\"] = 1 { \"one~\"; \"two \", 0; }\n"}});
  const int cs = BotAllocChatState();
  LibVarSet("bot_testrchat", "1");
  const char *const x[8] = {"x"};
  EXPECT_EQ(BotReplyChat(cs, "hi", 0, 0, x), 1);
  // All messages of the matching chat are printed, expanded and without tildes. "two" comes first
  // because messages stand in reverse file order.
  EXPECT_EQ(fake.allPrinted(), "1:two x\n1:one\n");
}

// Through the library: set-up loads the tables, the slots reach the chat, shutdown
// frees every state and cached chat.
TEST(ChatLibrary, TheExportSlotsReachTheChatAndShutdownFreesIt) {
  // There is no fixture here; BotLibGetAPI gets the fake's table directly, and the test clears the
  // global itself at the end.
  dvtest::FakeBotImports fake;
  botExportTable_t *be = BotLibGetAPI(BOTLIB_API_VERSION, fake.table());
  fake.files["botfiles/weapons.c"] = "";
  fake.files["botfiles/items.c"] = "";
  fake.files["botfiles/match.c"] = "1 { 0, \" says \", 1 = (1, 2); }";
  fake.files["botfiles/chars.c"] = "chat \"ann\" { type \"t\" { \"hi \", 0; } }";
  // The files must be in place by now, because the set-up loads the library-wide tables at once.
  ASSERT_EQ(be->BotLibSetup(), 0);
  EXPECT_NE(fake.allPrinted().find("1:loaded match.c\n"), std::string::npos);
  const int cs = be->BotAllocChatState();
  ASSERT_EQ(cs, 1);
  be->BotSetChatName(cs, (void *)"Ann", 0);
  EXPECT_EQ(be->BotLoadChatFile(cs, (void *)"chars.c", (void *)"ann"), 0);
  // The export slot takes the eight variables as separate pointers, not as the array that the
  // inner function expects.
  be->BotInitialChat(cs, (void *)"t", 0, (void *)"bob", nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  // "hi " and "bob" make six characters.
  EXPECT_EQ(be->BotChatLength(cs), 6);
  be->BotEnterChat(cs, 0, 0);
  ASSERT_EQ(fake.clientCommands.size(), 1u);
  EXPECT_EQ(fake.clientCommands[0].text, "say hi bob");
  botMatch_t m;
  EXPECT_EQ(be->BotFindMatch((void *)"a says b", &m, 1), 1);
  char var[8];
  be->BotMatchVariable(&m, 1, var, sizeof(var));
  EXPECT_STREQ(var, "b");
  // A last argument of 0 ignores case, so "C" is found at 2.
  EXPECT_EQ(be->BotFindSubstring((void *)"abc", (void *)"C", 0), 2);
  be->BotQueueConsoleMessage(cs, 1, (void *)"m");
  botConsoleMessage_t cm;
  EXPECT_EQ(be->BotNextConsoleMessage(cs, &cm), 1);
  // The state, its queued message and the cached chat are all still alive here; the zone count
  // below shows that the shutdown frees them without BotFreeChatState.
  EXPECT_EQ(be->BotLibShutdown(), 0);
  EXPECT_EQ(fake.zoneOutstanding(), 0u);
  memset(&botimport, 0, sizeof(botimport));
}

}  // namespace
