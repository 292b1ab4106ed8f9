// The command buffer's line splitting, the tokenizer, dispatch and the buffer commands.
#include <string>
#include <vector>

#include "tests/common/core/commands/fixture.h"

using cmdtest::Recorded;
using cmdtest::Exec;
using Lines = std::vector<std::string>;

namespace {

// Every test starts from the state cmdtest::Reset leaves and from an empty Recorded() list,
// because both are shared by the whole program. Script text goes in through Exec; lines that begin
// with L come back in Recorded(), and Exec returns what was printed. Commands a test registers are
// removed again by that test.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    cmdtest::Reset();
    Recorded().clear();
  }
};

// Copies each argument into a string of its own, so the result stays valid when the next
// tokenizing replaces the current arguments.
std::vector<std::string> Tokens() {
  std::vector<std::string> t;
  for (int i = 0; i < Cmd_Argc(); i++) {
    t.push_back(Cmd_Argv(i));
  }
  return t;
}

struct SplitCase {
  const char *text;
  Lines lines;
};

TEST_F(Commands, SplitsLinesAtSeparatorsOutsideQuotesAndComments) {
  const SplitCase cases[] = {
      {"L a;L b", {"L a", "L b"}},
      {"L \"a;b\"", {"L \"a;b\""}},
      {"L a // b;c\nL d", {"L a // b;c", "L d"}},
      {"L a /* x; y */ L b", {"L a /* x; y *", " L b"}},
      {"L /* a\nb */;L c", {"L /* a\nb *", "L c"}},
      {"L a\r\nL b\n", {"L a", "L b"}},
      {"L a;;;\n\n;L b", {"L a", "L b"}},
      {"L \"a\nb\"", {"L \"a"}},
      {"L \"x // y\";L z", {"L \"x // y\"", "L z"}},
      {"L a/", {"L a/"}},
      {"L a //", {"L a //"}},
      {"L a /* never closed; L b", {"L a /* never closed; L b"}},
  };
  for (const SplitCase &c : cases) {
    Recorded().clear();
    Exec(c.text);
    EXPECT_EQ(Recorded(), c.lines) << c.text;
  }
}

// The line is 2 + 1998 = 2000 characters long and only the first 1023 arrive. The cut must not
// disturb the line after it, which still starts at its own beginning.
TEST_F(Commands, CutsAnOverlongLineTo1023Characters) {
  std::string line = "L " + std::string(1998, 'x');
  Exec(line + "\nL next");
  ASSERT_EQ(Recorded().size(), 2u);
  EXPECT_EQ(Recorded()[0], line.substr(0, 1023));
  EXPECT_EQ(Recorded()[1], "L next");
}

struct TokenCase {
  const char *text;
  std::vector<std::string> tokens;
};

TEST_F(Commands, TokenizesWordsQuotesCommentsAndAddresses) {
  const TokenCase cases[] = {
      {"a b  c", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"a", "b c", "d"}},
      {"\"\" x", {"", "x"}},
      {"\"unterminated quote", {"unterminated quote"}},
      {"\"a // b /* c\"", {"a // b /* c"}},
      {"set a b//c", {"set", "a", "b"}},
      {"connect scheme://host/x y", {"connect", "scheme://host/x", "y"}},
      {"a HTTP://x", {"a", "HTTP:"}},
      {"a 1://x", {"a", "1:"}},
      {"a // rest", {"a"}},
      {"a /* c */ b", {"a", "b"}},
      {"a/*c*/b", {"a", "b"}},
      {"a /*/ b", {"a", "b"}},
      {"a /* never closed", {"a"}},
      {"a\tb\x01" "c", {"a", "b", "c"}},
      {"a\xff" "b\x80" "c", {"a", "b", "c"}},
      {"   ", {}},
      {"", {}},
  };
  for (const TokenCase &c : cases) {
    Cmd_TokenizeString(c.text);
    EXPECT_EQ(Tokens(), c.tokens) << c.text;
  }
  Cmd_TokenizeString(nullptr);
  EXPECT_EQ(Cmd_Argc(), 0);
}

// The text handed in comes from the tokenizer's own accessors, so it may lie in the very storage
// the call is about to overwrite. It has to be read correctly all the same.
TEST_F(Commands, RetokenizesItsOwnText) {
  Cmd_TokenizeString("a \"b c\" d");
  Cmd_TokenizeString(Cmd_Argv(1));
  EXPECT_EQ(Tokens(), (std::vector<std::string>{"b", "c"}));
  Cmd_TokenizeString("x y");
  Cmd_TokenizeString(Cmd_CommandText());
  EXPECT_EQ(Tokens(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(Commands, IgnoringQuotesKeepsThemInTokens) {
  Cmd_TokenizeStringIgnoreQuotes("say \"a b\" c");
  EXPECT_EQ(Tokens(), (std::vector<std::string>{"say", "\"a", "b\"", "c"}));
}

// The run of z would be token 1025. It is dropped as a whole, the count stays at the maximum, and
// asking for the index after the last gives an empty string.
TEST_F(Commands, StopsAfter1024Tokens) {
  std::string text;
  for (int i = 0; i < MAX_STRING_TOKENS; i++) {
    text += "t ";
  }
  text += std::string(200, 'z');
  Cmd_TokenizeString(text.c_str());
  EXPECT_EQ(Cmd_Argc(), MAX_STRING_TOKENS);
  EXPECT_STREQ(Cmd_Argv(MAX_STRING_TOKENS - 1), "t");
  EXPECT_STREQ(Cmd_Argv(MAX_STRING_TOKENS), "");
}

// The joined forms put one space between tokens and lose the quotes, but keep the blanks inside a
// token. The raw forms return the typed text, quotes and trailing comment included. Indexes out of
// range give an empty string, and a negative start for Cmd_ArgsFrom counts as 0.
TEST_F(Commands, ArgumentAccessorsJoinAndKeepTheRawLine) {
  Cmd_TokenizeString("say  \"hi  there\"   you // note");
  EXPECT_EQ(Cmd_Argc(), 3);
  EXPECT_STREQ(Cmd_Argv(-1), "");
  EXPECT_STREQ(Cmd_Argv(3), "");
  EXPECT_STREQ(Cmd_ArgsFrom(1), "hi  there you");
  EXPECT_STREQ(Cmd_ArgsFrom(-4), "say hi  there you");
  EXPECT_STREQ(Cmd_ArgsFrom(3), "");
  EXPECT_STREQ(Cmd_RawArgsFrom(1), "\"hi  there\"   you // note");
  EXPECT_STREQ(Cmd_RawArgsFrom(2), "you // note");
  EXPECT_STREQ(Cmd_RawArgsFrom(3), "");
  EXPECT_STREQ(Cmd_CommandText(), "say  \"hi  there\"   you // note");
  // Six bytes hold five characters and the terminator, so both copies are cut to "hi  t".
  char buf[6];
  Cmd_ArgvBuffer(1, buf, sizeof(buf));
  EXPECT_STREQ(buf, "hi  t");
  Cmd_ArgsBuffer(buf, sizeof(buf));
  EXPECT_STREQ(buf, "hi  t");

  // the raw text counts every "//" as a comment, addresses included
  Cmd_TokenizeString("say http://x y");
  EXPECT_EQ(Cmd_Argc(), 3);
  EXPECT_STREQ(Cmd_RawArgsFrom(1), "http://x y");
  EXPECT_STREQ(Cmd_RawArgsFrom(2), "");

  Cmd_TokenizeString("tell 3 a;b\"c d");
  // Blanking changes characters inside the existing tokens and does not split them again: "a;b"
  // becomes "a b" and the count stays four. The quote was already consumed as a token boundary.
  Cmd_BlankArgChars(";\"");
  EXPECT_EQ(Tokens(), (std::vector<std::string>{"tell", "3", "a b", "c d"}));
  Cmd_Clear();
  EXPECT_EQ(Cmd_Argc(), 0);
  EXPECT_STREQ(Cmd_CommandText(), "");
}

// Inserted text goes in front of what waits and is closed with a line feed; without it "L a" and
// "L b" would run together as one line. Text given with EXEC_NOW runs at once and leaves the
// waiting text alone.
TEST_F(Commands, ExecuteTextHonoursNowInsertAndAppend) {
  Cbuf_ExecuteText(EXEC_APPEND, "L b\n");
  Cbuf_ExecuteText(EXEC_INSERT, "L a");
  Cbuf_ExecuteText(EXEC_NOW, "L now");
  EXPECT_EQ(Recorded(), (Lines{"L now"}));
  Cbuf_ExecuteText(EXEC_NOW, nullptr);  // runs what waits
  EXPECT_EQ(Recorded(), (Lines{"L now", "L a", "L b"}));

  // developers see what runs at once
  Cvar_Set("developer", "1");
  {
    dvtest::PrintCapture p;
    Cbuf_ExecuteText(EXEC_NOW, "L dev");
    // An empty text with EXEC_NOW runs the buffer, as null does. The second message shows what the
    // wait still holds back, which is why the word wait itself is not in it.
    Cbuf_AddText("wait;L later");
    Cbuf_ExecuteText(EXEC_NOW, "");
    EXPECT_EQ(p.text(), "^3EXEC_NOW L dev\n^3EXEC_NOW L later\n");
  }
  Cvar_Set("developer", "0");
  EXPECT_FATAL(Cbuf_ExecuteText((cbufExec_t)7, "L x"), "Cbuf_ExecuteText: bad exec_when");
}

// Inserted text runs before the rest of the buffer and appended text after it, so the expected
// order differs from the order of the two calls.
TEST_F(Commands, TextAddedWhileRunningRunsInTheSameCall) {
  Cmd_AddCommand("queue_more", [] { Cbuf_AddText("L appended\n"); Cbuf_InsertText("L inserted"); });
  Exec("queue_more\nL last\n");
  EXPECT_EQ(Recorded(), (Lines{"L inserted", "L last", "L appended"}));
  Cmd_RemoveCommand("queue_more");
}

// The buffer already holds 65528 bytes. Eight more would make exactly 65536 and are refused, seven
// make 65535 and fit. A refused text is dropped whole, so the second attempt still finds its seven
// bytes free.
TEST_F(Commands, OverflowDropsTheNewTextWithAMessage) {
  std::string big(65536 - 8, 'x');
  Cbuf_AddText(big.c_str());
  {
    dvtest::PrintCapture p;
    Cbuf_AddText("12345678");  // cursize + length reaches 65536
    EXPECT_EQ(p.text(), "Cbuf_AddText: overflow\n");
    p.clear();
    Cbuf_AddText("1234567");
    EXPECT_EQ(p.text(), "");
    Cbuf_InsertText("a");  // with its line feed one byte too many
    EXPECT_EQ(p.text(), "Cbuf_InsertText overflowed\n");
  }
  // Empties the buffer, or the long run of x would still be queued.
  Cbuf_Init();
}

// A negative count and a surplus argument both fall back to one call, while an explicit 0 does not
// hold anything back.
TEST_F(Commands, WaitHoldsTheRestForItsCount) {
  struct WaitCase {
    const char *wait;
    int callsAfter;  // further Cbuf_Execute calls until the rest runs
  };
  const WaitCase cases[] = {
      {"wait", 1}, {"wait 3", 3}, {"wait -5", 1}, {"wait 0", 0}, {"wait 1 2", 1}};
  for (const WaitCase &c : cases) {
    Cbuf_Init();
    Recorded().clear();
    Exec(std::string(c.wait) + ";L after");
    // the call that ran wait counts down first, so it is one of the idle calls
    int calls = 1;
    // For "wait 3" the loop runs three times and leaves calls at 4, so 4 - 1 = 3 is compared. The
    // bound of 10 ends the loop if the rest never runs.
    while (Recorded().empty() && calls < 10) {
      Cbuf_Execute();
      calls++;
    }
    EXPECT_EQ(calls - 1, c.callsAfter) << c.wait;
  }
}

TEST_F(Commands, EchoPrintsItsArguments) {
  EXPECT_EQ(Exec("echo a   \"b  c\"\n"), "a b  c\n");
  EXPECT_EQ(Exec("echo\n"), "\n");
}

// New commands go to the front of the list and so does a command that is run. After the three
// additions the order is three, two, one; running ZZQ_ONE makes it one, three, two, which is the
// order cmdlist prints.
TEST_F(Commands, CommandNamesMatchWithoutCaseAndMoveToTheFront) {
  Cmd_AddCommand("zzq_one", [] { Recorded().push_back("one"); });
  Cmd_AddCommand("zzq_two", [] { Recorded().push_back("two"); });
  Cmd_AddCommand("zzr_three", [] {});
  EXPECT_EQ(Exec("cmdlist zzq*"), "zzq_two\nzzq_one\n2 commands\n");
  Exec("ZZQ_ONE");
  EXPECT_EQ(Recorded(), (Lines{"one"}));
  EXPECT_EQ(Exec("cmdlist ZZ*"), "zzq_one\nzzr_three\nzzq_two\n3 commands\n");
  EXPECT_EQ(Exec("cmdlist zz[q-r]*e"), "zzq_one\nzzr_three\n2 commands\n");

  dvtest::PrintCapture p;
  Cmd_AddCommand("zzq_one", [] {});
  EXPECT_EQ(p.text(), "Cmd_AddCommand: zzq_one already defined\n");
  p.clear();
  // Registering a known name again is reported only when a handler is given; a null one is ignored
  // silently.
  Cmd_AddCommand("zzq_one", nullptr);
  EXPECT_EQ(p.text(), "");
  for (const char *n : {"zzq_one", "zzq_two", "zzr_three"}) {
    Cmd_RemoveCommand(n);
  }
  EXPECT_EQ(Exec("cmdlist zz*"), "0 commands\n");
}

// A null handler marks a command as forwarded, and only such commands may go through the safe
// removal. The echo command has a handler, so the attempt ends in a drop and the command must
// still be listed afterwards.
TEST_F(Commands, ModulesRemoveOnlyForwardedCommands) {
  Cmd_AddCommand("zzmod_cmd", nullptr);
  Cmd_RemoveCommandSafe("zzmod_cmd");
  EXPECT_EQ(Exec("cmdlist zzmod*"), "0 commands\n");

  std::string err = cmdtest::CatchDrop([] { Cmd_RemoveCommandSafe("echo"); });
  EXPECT_EQ(err, "Restricted source tried to remove system command \"echo\"");
  EXPECT_EQ(Exec("cmdlist echo"), "echo\n1 commands\n");

  Cmd_AddCommand("zzfwd_a", nullptr);
  Cmd_AddCommand("zzfwd_b", nullptr);
  Cmd_RemoveForwardedCommands();
  EXPECT_EQ(Exec("cmdlist zzfwd*"), "0 commands\n");
  EXPECT_EQ(Exec("cmdlist echo"), "echo\n1 commands\n");
}

TEST_F(Commands, CompletionReachesTheCommandsCallback) {
  // Static because the callback is passed as a plain function, which a lambda with captures cannot
  // become.
  static std::string seen;
  Cmd_AddCommand("zzcomplete", [] {});
  Cmd_SetCommandCompletionFunc("zzcomplete", [](const char *args, int argNum) {
    seen = std::string(args) + "|" + std::to_string(argNum);
  });
  EXPECT_TRUE(Cmd_CompleteArgument("ZZCOMPLETE", "zzcomplete fo", 2));
  EXPECT_EQ(seen, "zzcomplete fo|2");
  EXPECT_FALSE(Cmd_CompleteArgument("zznothing", "zznothing", 1));
  Cmd_RemoveCommand("zzcomplete");
}

// What nobody takes goes to the client's forwarding, which says so while it cannot send;
// the dedicated program has no client and drops it silently. The program decides, not
// the "dedicated" cvar: a client program running as a dedicated server still forwards.
TEST_F(Commands, UnknownCommandsFallThroughToCvarsThenTheServer) {
  static const comClient_t clientProgram = {};
  Com_SetClient(&clientProgram);
  EXPECT_EQ(Exec("zz_nobody_knows a b\n"), "Unknown command \"zz_nobody_knows^7\"\n");
  EXPECT_EQ(Exec("+zz_nobody\n"), "Unknown command \"+zz_nobody^7\"\n");
  // A release command that nobody takes stays silent, unlike the press command above, and so does
  // userinfo.
  EXPECT_EQ(Exec("-zz_nobody 3 100\nuserinfo\n"), "");
  cmdtest::Fresh("zz_known", "1", 0);
  EXPECT_EQ(Exec("zz_known 5\n"), "");
  EXPECT_STREQ(Cvar_VariableString("zz_known"), "5");
  // a command a module registered without a handler is not executed here
  Cmd_AddCommand("zz_forwarded", nullptr);
  EXPECT_EQ(Exec("zz_forwarded\n"), "Unknown command \"zz_forwarded^7\"\n");
  Cmd_RemoveCommand("zz_forwarded");

  Cvar_Set("dedicated", "1");
  EXPECT_EQ(Exec("zz_nobody_knows\n"), "Unknown command \"zz_nobody_knows^7\"\n");
  Cvar_Set("dedicated", "0");

  // Takes the client away again, which the silent cases below need and which keeps it from
  // reaching later tests.
  Com_SetClient(nullptr);
  EXPECT_EQ(Exec("zz_nobody_knows\n"), "");
  Cmd_AddCommand("zz_forwarded", nullptr);
  EXPECT_EQ(Exec("zz_forwarded\n"), "");
  Cmd_RemoveCommand("zz_forwarded");
}

// The value is inserted ahead of the waiting text, so both of its lines run before "L three". A
// missing cvar adds nothing and does not stop the line after it.
TEST_F(Commands, VstrInsertsTheValueOfACvar) {
  cmdtest::Fresh("zz_script", "L one;L two", 0);
  Exec("vstr zz_script;L three");
  EXPECT_EQ(Recorded(), (Lines{"L one", "L two", "L three"}));
  EXPECT_EQ(Exec("vstr\n"), "vstr <variablename> : execute a variable command\n");
  Recorded().clear();
  Exec("vstr zz_missing_cvar;L after");
  EXPECT_EQ(Recorded(), (Lines{"L after"}));
}

// The arguments are the two cvars, the key number and a time. Only the first release after a press
// runs the second cvar; the release at 130 finds the key already up and records nothing.
TEST_F(Commands, PlusVstrRunsPressAndReleaseValues) {
  cmdtest::Fresh("zz_down", "L down", 0);
  cmdtest::Fresh("zz_up", "L up", 0);
  Exec("+vstr zz_down zz_up 7 100\n-vstr zz_down zz_up 7 120\n-vstr zz_down zz_up 7 130\n");
  EXPECT_EQ(Recorded(), (Lines{"L down", "L up"}));
  Recorded().clear();
  // a key number out of range counts as key 0
  Exec("+vstr zz_down zz_up 9999 1\n-vstr zz_down zz_up 0 2\n");
  EXPECT_EQ(Recorded(), (Lines{"L down", "L up"}));
  EXPECT_EQ(Exec("+vstr zz_down zz_up\n"),
            "+vstr <variablename1> <variablename2>: execute a variable command on key press "
            "and release\n");
}

TEST_F(Commands, SelfVstrEndsWithAWarning) {
  cmdtest::Fresh("zz_loop", "L tick;vstr zz_loop", 0);
  std::string out = Exec("vstr zz_loop\nL after");
  // 64 ticks plus "L after" make 65 lines: only the vstr that goes too deep is ignored, and the
  // text behind it still runs.
  EXPECT_EQ(Recorded().size(), (size_t)CBUF_MAX_NESTING + 1) << out;
  EXPECT_EQ(Recorded().back(), "L after");
  EXPECT_EQ(out, "^3WARNING: vstr: commands nested more than 64 levels deep, ignored\n");

  // a looping script that waits between rounds is not nesting: it keeps going
  Recorded().clear();
  cmdtest::Fresh("zz_waitloop", "L tick;wait;vstr zz_waitloop", 0);
  out = Exec("vstr zz_waitloop");
  for (int i = 0; i < 3 * CBUF_MAX_NESTING; i++) {
    Cbuf_Execute();
  }
  EXPECT_GT(Recorded().size(), (size_t)CBUF_MAX_NESTING * 2);
  EXPECT_EQ(out, "");
  // The script queues itself anew on every round and would never run dry, so it is thrown away
  // here.
  Cbuf_Init();
}

}  // namespace
