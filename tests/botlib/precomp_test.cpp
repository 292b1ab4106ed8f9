// The precompiler: directives with their errors and warnings, macro expansion,
// conditional blocks, includes, global defines and the expression evaluator (checked
// against the system's C preprocessor on random expressions).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "botlib/be_interface.h"
#include "botlib/l_precomp.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/child.h"
#include "tests/support/dvtest.h"

namespace {

// One row of a table: Check and CheckInChild read the text and compare both other fields exactly,
// so an unexpected warning fails a row as surely as a wrong token.
struct Case {
  const char *text;
  const char *tokens;    // the texts read, one blank between them
  const char *messages;  // "type:" and the printed line, for each print
};

// The fixture runs the precompiler against files held in memory: File stores a text, Read loads
// and drains it, and Messages turns the prints of the fake into one string. The precompiler
// reaches the fake through the global botimport, so a test must stay between SetUp and TearDown
// for its calls to work.
class Precomp : public ::testing::Test {
 protected:
  void SetUp() override {
    botimport = *fake.table();
    // This folder has to match the prefix File puts before a name, or sources and includes would
    // not be found.
    PC_SetBaseFolder("botfiles");
  }
  void TearDown() override {
    // Global defines outlive the sources they were used in, so they go before the count of
    // outstanding blocks, which has to be 0 whatever the test did.
    PC_RemoveAllGlobalDefines();
    PC_SetBaseFolder("");
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "a block was not freed";
    // The global would otherwise keep its copy of the table after the fake is destroyed with the
    // fixture.
    memset(&botimport, 0, sizeof(botimport));
  }
  // The name is given as an #include would spell it. A second call with the same name replaces the
  // text, which is how Read reuses "t.c" for case after case.
  void File(const std::string &name, const std::string &text) {
    fake.files["botfiles/" + name] = text;
  }
  // Reads the text as "t.c" until PC_ReadToken answers 0: the tokens and the messages.
  std::string Read(const std::string &text, std::string *messages, int limit = 100000) {
    // Prints pile up in the fake, so they are dropped here and the messages belong to this read
    // alone.
    fake.prints.clear();
    File("t.c", text);
    pcSource_t *s = PC_LoadSourceFile("t.c");
    // An EXPECT with a return of its own, since the ASSERT macros of GoogleTest work only in
    // functions that return void. On this path the caller's messages stay as they were.
    EXPECT_NE(s, nullptr);
    if (!s) {
      return "";
    }
    std::string out;
    scriptToken_t t;
    // The limit ends a read that keeps producing tokens. It cannot help when a single PC_ReadToken
    // call does not return; CheckInChild is there for that.
    for (int n = 0; n < limit && PC_ReadToken(s, &t); n++) {
      out += (out.empty() ? "" : " ") + std::string(t.text);
    }
    // Freed before the messages are collected, so a print made while freeing would show up in the
    // comparison too.
    PC_FreeSource(s);
    *messages = Messages();
    return out;
  }
  std::string Messages() const {
    std::string out;
    for (const auto &p : fake.prints) {
      out += std::to_string(p.type) + ":" + p.text;
    }
    return out;
  }
  void Check(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
      const Case &c = cases[i];
      // The trace names the source text in a failure, as the rows of a table share the same two
      // EXPECT lines.
      SCOPED_TRACE(c.text);
      std::string messages;
      EXPECT_EQ(Read(c.text, &messages), c.tokens);
      EXPECT_EQ(messages, c.messages);
    }
  }
  // Runs the case in a child process, so one that would hang or fault fails the test
  // instead of ending it; the child reports what Read gives.
  void CheckInChild(const Case &c) {
    SCOPED_TRACE(c.text);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child inherits a copy of the fixture and of botimport, so Read works there unchanged,
    // and what it does to the files, prints and zone leaves the parent's copies alone.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      std::string messages;
      const std::string tokens = Read(c.text, &messages);
      const std::string out = tokens + "|" + messages;
      // The parent reads only after the child has ended, so the output has to fit in the pipe's
      // buffer; a longer one would block this write and be taken for a hang.
      if (write(fds[1], out.data(), out.size()) < 0) {
        _exit(2);
      }
      // _exit skips the exit handlers and the flushing of buffers inherited from the parent, which
      // would otherwise print pending test output twice. A failed EXPECT in the child is lost
      // here; the parent judges by the text it receives.
      _exit(0);
    }
    // The parent's own write end must be closed, or the read loop below would never see the end of
    // the pipe.
    close(fds[1]);
    int status = 0;
    bool done = false;
    // a hang is what this catches: the wait is generous, not a measure of speed
    for (int i = 0; i < 600 && !done; i++) {
      done = waitpid(pid, &status, WNOHANG) == pid;
      if (!done) {
        // 600 rounds of 50 ms give the child about 30 seconds before it counts as hung.
        usleep(50 * 1000);
      }
    }
    if (!done) {
      // The second waitpid blocks until the killed child is gone, so no zombie is left behind and
      // the pipe has no writer any more.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) {
      got.append(buf, (size_t)n);
    }
    // Closed ahead of the ASSERTs, which return from the function when they fail and would leak
    // the descriptor.
    close(fds[0]);
    ASSERT_TRUE(done) << "the read did not end";
    // Death by a signal, as from a division fault, makes WIFEXITED false; a write that failed in
    // the child arrives as status 2.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the read faulted";
    EXPECT_EQ(got, std::string(c.tokens) + "|" + c.messages);
  }

  dvtest::FakeBotImports fake;
};

#define E(line, text) "3:file t.c, line " #line ": " text "\n"
#define W(line, text) "2:file t.c, line " #line ": " text "\n"

TEST_F(Precomp, DefinesAndUndefines) {
  const Case cases[] = {
      {"#define A 1\nA", "1", ""},
      {"#define A\nA b", "", ""},  // an empty body ends the read
      {"#define A 1 \\\n 2\nA", "1 2", ""},
      {"#define A 1\n#define A 2\nA", "2", W(2, "redefinition of A")},
      {"#define A 1\n#undef A\nA", "A", ""},
      {"#undef A\nx", "x", ""},
      {"#undef\nx", "", E(2, "undef without name")},
      {"#undef 1", "", E(1, "expected name, found 1")},
      {"#define\nx", "", E(2, "#define without name")},
      {"#define 1 2", "", E(1, "expected name after #define, found 1")},
      {"#define A x A y\nA", "x y", E(1, "recursive define (removed recursion)")},
      {"#define F(x,x) x", "", E(1, "two the same define parameters")},
      {"#define F(1) x", "", E(1, "invalid define parameter")},
      {"#define F(x\ny", "", E(2, "define parameters not terminated")},
      {"#define F(x;) x", "", E(1, "define not terminated")},
      {"#define F(x,\n) x", "", E(2, "expected define parameter")},
      {"#define F(x) ## x", "", E(1, "define with misplaced ##")},
      {"#define F(x) x ##", "", E(1, "define with misplaced ##")},
      {"a\nb\n#undef 1", "a b", E(3, "expected name, found 1")},
      // a string made of defines joins with the next one
      {"#define S \"a\"\nS S \"b\"", "\"aab\"", ""},
  };
  Check(cases, sizeof(cases) / sizeof(cases[0]));
}

// Replacement works on tokens and adds no brackets: with G(x) as x+1 and F(x) as G(x)*2, F(3)
// reads 3 + 1 * 2. Commas inside nested parentheses do not split an argument, so F((1,2)) passes
// one. A missing argument is a warning and expands to nothing.
TEST_F(Precomp, MacroExpansion) {
  const Case cases[] = {
      {"#define F(x) (x*2)\nF(3)", "( 3 * 2 )", ""},
      {"#define F (x)\nF", "( x )", ""},
      {"#define F() 7\nF()", "7 ( )", ""},  // an empty list is no parameters
      {"#define F(x) x\nF((1,2))", "( 1 , 2 )", ""},
      {"#define F(x,y) y x\nF(a b,\n(c))", "( c ) a b", ""},
      {"#define F(x) (x)\nF(F(1))", "( ( 1 ) )", ""},
      {"#define G(x) x+1\n#define F(x) G(x)*2\nF(3)", "3 + 1 * 2", ""},
      {"#define G(x) [x]\n#define F(x) x(1)\nF(G)", "[ 1 ]", ""},
      {"#define S(x) # x\nS(a b)", "\"ab\"", ""},
      {"#define S(x) #x\nS()", "\"\"", W(2, "too few define parms")},
      {"#define S(x) # y\nS(1)", "y", W(2, "stringizing operator without define parameter")},
      {"#define S(x) x #\nS(1)", "1", W(2, "stringizing operator without define parameter")},
      {"#define C(a,b) a ## b\nC(foo,1)", "foo1", ""},
      {"#define C(a,b) a ## b\nC(\"x\",\"y\")", "\"xy\"", ""},
      {"#define C(a,b,c) a ## b ## c\nC(x,y,z)", "xyz", ""},
      {"#define C(a,b) a ## b\nC(1,foo)", "", E(2, "can't merge 1 with foo")},
      {"#define F(x) x\nF", "", E(2, "define F missing parms")},
      {"#define F(x) x\nF 1", "", E(2, "define F missing parms")},
      {"#define F(x) x\nF(1", "", E(2, "define F incomplete")},
      {"#define F(x,y) x y\nF(1)", "1", W(2, "too few define parms")},
      {"#define F(x,y) x y\nF(,2)", "2", W(2, "too many comma's")},
      {"#define F(x,y) x y\nF(1,2,3)", "", W(2, "define F has too many parms")},
      {"## x", "", E(1, "unknown precompiler directive x")},
  };
  Check(cases, sizeof(cases) / sizeof(cases[0]));
}

// ParmList(3) is "p0,p1,p2". The same list serves as parameters and as arguments, so parameter
// p127 expands to the token p127.
std::string ParmList(int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    s += (i ? ",p" : "p") + std::to_string(i);
  }
  return s;
}

TEST_F(Precomp, AtMost128ParametersAreExpanded) {
  std::string messages;
  // 128 parameters: the last argument lands in the body
  EXPECT_EQ(Read("#define F(" + ParmList(128) + ") p127\nF(" + ParmList(128) + ")", &messages),
            "p127");
  EXPECT_EQ(messages, "");
  EXPECT_EQ(Read("#define F(" + ParmList(128) + ") p0\nF(" + ParmList(129) + ")", &messages),
            "");
  EXPECT_EQ(messages, E(2, "define F with too many parms"));
  EXPECT_EQ(Read("#define F(" + ParmList(129) + ") p0\nF(" + ParmList(129) + ")", &messages),
            "");
  EXPECT_EQ(messages, E(2, "define with more than 128 parameters"));
}

TEST_F(Precomp, AnExpansionLeavesAtMostTheWaitingLimit) {
  // 128 copies of an argument of 128 tokens: 16384 tokens fit, one more does not
  std::string body, arg;
  for (int i = 0; i < 128; i++) {
    body += " x";
    arg += " a";
  }
  std::string messages;
  const std::string text = "#define F(x)" + body + "\nF(" + arg + ")";
  const std::string out = Read(text, &messages);
  // 16384 tokens of one letter with 16383 blanks between them make 32767 characters.
  EXPECT_EQ(out.size(), 16384u * 2 - 1);
  EXPECT_EQ(messages, "");
  // The second call passes 129 tokens, which would make 128 * 129 = 16512. The first expansion
  // still comes out whole, so the size is the same as before and the error belongs to the second
  // call alone.
  EXPECT_EQ(Read(text + " F(" + arg + " a)", &messages).size(), 16384u * 2 - 1);
  EXPECT_EQ(messages, E(2, "define F expands beyond 16384 waiting tokens"));
}

// In a skipped block #define, #undef and #include have no effect, while nested conditionals are
// still counted so that the right #endif closes the block. Blocks still open at the end of the
// file give one warning apiece, on the last line.
TEST_F(Precomp, ConditionalBlocks) {
  const Case cases[] = {
      {"#ifdef X\na\n#else\nb\n#endif\nc", "b c", ""},
      {"#define X\n#ifdef X\na\n#else\nb\n#endif", "a", ""},
      {"#ifndef X\na\n#endif", "a", ""},
      {"#define X\n#ifndef X\na\n#endif\nb", "b", ""},
      {"#if 1\n#if 0\na\n#else\nb\n#endif\n#else\nc\n#endif", "b", ""},
      {"#if 0\n#if 1\na\n#endif\nb\n#endif\nc", "c", ""},
      {"#if 0\n#define A 1\n#undef B\n#include \"none\"\n#endif\nA", "A", ""},
      {"#if 0\n\"a\"\n#endif\n\"b\"", "\"b\"", ""},
      {"#if 0\n#else\n#else\n#endif", "", E(3, "#else after #else")},
      {"#endif", "", E(1, "misplaced #endif")},
      {"#else", "", E(1, "misplaced #else")},
      {"#elif 1", "", E(1, "misplaced #elif")},
      {"#if 1\n#else\n#elif 1\n#endif", "", E(3, "misplaced #elif")},
      {"#if 1\na\n#elif 1\nb\n#endif", "a b", ""},
      {"#if 0\na\n#elif 0\nb\n#else\nc\n#endif", "c", ""},
      {"#ifdef A\n#ifdef B\nx", "", W(3, "missing #endif") W(3, "missing #endif")},
      {"#ifdef\nx", "", E(2, "#ifdef without name")},
      {"#ifdef 1", "", E(1, "expected name after #ifdef, found 1")},
      {"#ifndef 1", "", E(1, "expected name after #ifdef, found 1")},
      {"#if 0\n#error stop here\n#endif", "", E(2, "#error directive: stop")},
      {"#error", "", E(1, "#error directive: ")},
      {"#if 0\n#line 5\n#endif", "", E(2, "#line directive not supported")},
      {"#pragma once x\na", "a", W(1, "#pragma directive not supported")},
      {"#foo", "", E(1, "unknown precompiler directive foo")},
  };
  Check(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Precomp, IncludesReadFromTheBaseFolder) {
  File("inc.h", "b c");
  // This file exists so that including "T.C" from "t.c" tests the comparison of names without
  // regard to case; without it the row could end in a file not found.
  File("T.C", "never read");
  File("sub/x.h", "#include \"inc.h\"\ny");  // relative to the base folder
  const Case cases[] = {
      {"a\n#include \"inc.h\"\nd", "a b c d", ""},
      {"#include <inc.h>\nd", "b c d", ""},
      {"#include <sub/x.h>", "b c y", ""},
      {"#include \"sub//x.h\"", "b c y", ""},
      {"#include \"sub\\\\x.h\"", "b c y", ""},
      {"#include <inc.h", "b c", W(1, "#include missing trailing >")},
      // the next line, read to find the end of this one, still comes after the file
      {"#include <inc.h\nd\n\ne", "b c d e", W(2, "#include missing trailing >")},
      {"#include <>", "", E(1, "#include without file name between < >")},
      {"#include\nx", "", E(2, "#include without file name")},
      {"#include 5", "", E(1, "#include without file name")},
      {"#include \"none.h\"", "", E(1, "file none.h not found")},
      {"#include \"t.c\"\na", "a", E(1, "t.c recursively included")},
      {"#include \"T.C\"\na", "a", E(1, "T.C recursively included")},
  };
  Check(cases, sizeof(cases) / sizeof(cases[0]));
  // an open block of the included file is closed at its end
  File("open.h", "#ifdef X\nz");
  std::string messages;
  // The block skipped in open.h ends with that file, so q, which belongs to the including file, is
  // read. The message is spelled out below because E and W name "t.c".
  EXPECT_EQ(Read("#include \"open.h\"\nq", &messages), "q");
  EXPECT_EQ(messages, "2:file open.h, line 2: missing #endif\n");
}

TEST_F(Precomp, GlobalDefinesReachSourcesLoadedAfterThem) {
  EXPECT_EQ(PC_AddGlobalDefine("G 5"), 1);
  EXPECT_EQ(PC_AddGlobalDefine("F(x) x+1"), 1);
  File("t.c", "G F(2) H");
  pcSource_t *s = PC_LoadSourceFile("t.c");
  EXPECT_EQ(PC_AddGlobalDefine("H 9"), 1);  // too late for s
  std::string out;
  scriptToken_t t;
  while (PC_ReadToken(s, &t)) {
    out += std::string(t.text) + " ";
  }
  PC_FreeSource(s);
  // A blank follows each token here, the last one included, unlike in Read.
  EXPECT_EQ(out, "5 2 + 1 H ");
  std::string messages;
  // A source loaded after the call does see H. This Read also clears the prints, so the Messages
  // check below holds just the two failed defines.
  EXPECT_EQ(Read("H", &messages), "9");
  EXPECT_EQ(PC_AddGlobalDefine("1"), 0);
  EXPECT_EQ(PC_AddGlobalDefine("F(x"), 0);
  EXPECT_EQ(Messages(),
            "3:file *extern, line 1: expected name after #define, found 1\n"
            "3:file *extern, line 1: define parameters not terminated\n");
  PC_RemoveAllGlobalDefines();
  EXPECT_EQ(Read("G", &messages), "G");
}

// A negative result comes back as two tokens, the sign and the number, and a float with two
// decimals: 1.5*-2 reads "- 3.00". Integers are 32 bits wide, so 2147483647 + 1 wraps to the
// smallest one, and a shift by 33 acts as a shift by 1. In the priority rows the wrong grouping
// would show: 0 == 1 < 2 is 0 == 1, so 0, where (0 == 1) < 2 would be 1.
TEST_F(Precomp, ExpressionDirectives) {
  const Case cases[] = {
      {"#if 2+3*4 == 14\ny\n#endif", "y", ""},
      {"#if (2+3)*4 == 20\ny\n#endif", "y", ""},
      {"#if 1 - -1 == 2\ny\n#endif", "y", ""},
      {"#if -(1)", "", E(1, "misplaced minus sign in #if/#elif")},
      {"#define X\n#if defined X && !defined(Y)\ny\n#endif", "y", ""},
      {"#define X\n#if defined(X) && !defined Y\ny\n#endif", "y", ""},
      {"#define N 3\n#if N*2 == 6\ny\n#endif", "y", ""},
      {"#if X\n#endif", "", E(1, "can't evaluate X, not defined")},
      {"#define E\n#if E\n#endif", "", ""},
      {"#if 1 ? 0 : 1\ny\n#else\nn\n#endif", "n", ""},
      {"#if 0 ? 0 : 1\ny\n#else\nn\n#endif", "y", ""},
      {"#if 7 / 0", "", E(1, "divide by zero in #if/#elif")},
      {"#if 7 % 0", "", E(1, "divide by zero in #if/#elif")},
      {"#if 1 ++ 2\ny\n#endif", "y", E(2, "++ or -- used in #if/#elif")},  // read up to y
      {"#if\nx", "", E(2, "no value after #if/#elif")},
      {"#if 1 +", "", E(1, "trailing operator in #if/#elif")},
      {"#if (1", "", E(1, "too many ( in #if/#elif")},
      {"#if 1)", "", E(1, "too many ) in #if/#elsif")},
      {"#if 1 2", "", E(1, "syntax error in #if/#elif")},
      {"#define X\n#if 1 defined X", "", E(2, "syntax error in #if/#elif")},
      {"#if defined", "", E(1, "defined without name in #if/#elif")},
      {"#if defined(X", "", E(1, "defined without ) in #if/#elif")},
      {"#if 1 !", "", E(1, "! or ~ after value in #if/#elif")},
      {"#if * 1", "", E(1, "operator * after operator in #if/#elif")},
      {"#if 1 = 1", "", E(1, "invalid operator = in #if/#elif")},
      {"#if \"s\"", "", E(1, "can't evaluate \"s\"")},
      {"#if 1 ? 1 ? 1 : 1 : 1", "", E(1, "? after ? in #if/#elif")},
      {"#if 1 : 1", "", E(1, ": without ? in #if/#elif")},
      {"#eval 2-5", "- 3", ""},
      {"#eval 6*7", "42", ""},
      {"#evalfloat 1.5*-2", "- 3.00", ""},
      {"a $evalint(1 << 33) b", "a 2 b", ""},
      {"$evalint(-8 >> 1)", "- 4", ""},
      {"$evalint((1+2)*3)", "9", ""},
      {"$evalint(2147483647 + 1)", "- 2147483648", ""},
      // each neighbouring pair of priorities, where the other order gives another value
      {"$evalint(!0 * 3)", "3", ""},
      {"$evalint(~0 * 2)", "- 2", ""},
      {"$evalint(2 + 3 * 4)", "14", ""},
      {"$evalint(1 << 2 + 1)", "8", ""},
      {"$evalint(1 < 2 << 1)", "1", ""},
      {"$evalint(0 == 1 < 2)", "0", ""},
      {"$evalint(1 & 2 == 2)", "1", ""},
      {"$evalint(6 ^ 3 & 5)", "7", ""},
      {"$evalint(1 | 6 ^ 3)", "5", ""},
      {"$evalint(0 && 1 | 1)", "0", ""},
      {"$evalint(1 || 0 && 0)", "1", ""},
      {"$evalint(0 || 1 ? 2 : 3)", "2", ""},
      {"$evalint(7 - 2 - 1)", "4", ""},
      {"$evalint(8 / 4 / 2)", "1", ""},
      {"$evalfloat(1/4)", "0.25", ""},
      {"$evalfloat(1.5 * 2 + 0.25)", "3.25", ""},
      {"$evalfloat(1 / 0.5)", "", E(1, "divide by zero in #if/#elif")},
      {"$evalfloat(1 % 2)", "", E(1, "illigal operator % on floating point operands")},
      {"$evalfloat(1 << 2)", "", E(1, "illigal operator << on floating point operands")},
      {"$", "", E(1, "found $ without name")},
      {"$\nx", "", E(2, "found $ at end of line")},
      {"$evalint", "", E(1, "no leading ( after $evalint/$evalfloat")},
      {"$evalint(", "", E(1, "nothing to evaluate")},
      {"$evalint(1", "1", ""},
      {"$evalnum(1)", "", E(1, "unknown precompiler directive evalnum")},
  };
  Check(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Precomp, ExpressionSpaceIsLimited) {
  // After the loop ones holds 64 values and 63 operators, and nots holds 63 operators and no
  // value, so each string brings one limit within reach without touching the other.
  std::string ones = "1", nots;
  for (int i = 0; i < 63; i++) {
    ones += "+1";
    nots += "!";
  }
  std::string messages;
  EXPECT_EQ(Read("$evalint(" + ones + ")", &messages), "64");  // 64 values
  EXPECT_EQ(messages, "");
  // One more term makes 65 values but only 64 operators, so it is the value space that runs out.
  EXPECT_EQ(Read("$evalint(" + ones + "+1)", &messages), "");
  EXPECT_EQ(messages, E(1, "out of value space"));
  // An even number of negations, 64, gives back the 1.
  EXPECT_EQ(Read("$evalint(" + nots + "!1)", &messages), "1");  // 64 operators
  EXPECT_EQ(Read("$evalint(" + nots + "!!1)", &messages), "");
  EXPECT_EQ(messages, E(1, "out of operator space"));
}

// These hung or ended the process before: macros that expand into each other, and the
// quotients the processor faults on.
TEST_F(Precomp, RunawayExpansionsAndFaultingQuotientsAreErrors) {
  // The smallest integer divided by -1 would be 2147483648, one more than 32 bits can hold, and
  // the remainder is refused along with it. The #eval row shows that the smallest integer itself
  // is still a valid result.
  const Case cases[] = {
      {"#define A B\n#define B A\nA", "", E(3, "define A expands inside its own expansion")},
      {"#define A x B\n#define B y A\nA", "x y", E(3, "define A expands inside its own expansion")},
      {"#define F(x) G(x)\n#define G(x) F(x)\nF(1)", "",
       E(3, "define F expands inside its own expansion")},
      {"#define F(x) x(x)\nF(F)", "", E(2, "define F expands inside its own expansion")},
      {"#define A B\n#define B A\n#if A\n#endif", "", E(3, "define A expands inside its own expansion")},
      {"$evalint(-2147483648 / -1)", "", E(1, "integer overflow in #if/#elif")},
      {"$evalint(-2147483648 % -1)", "", E(1, "integer overflow in #if/#elif")},
      {"#eval -2147483647 - 1", "- 2147483648", ""},
      {"$evalint(1 / 0)", "", E(1, "divide by zero in #if/#elif")},
      {"$evalint(1 % 0)", "", E(1, "divide by zero in #if/#elif")},
      // 2^32 reads as the integer 0 and a float that is not
      {"$evalint(1 / 4294967296)", "", E(1, "divide by zero in #if/#elif")},
  };
  for (const Case &c : cases) {
    // A failing ASSERT leaves only CheckInChild, so the remaining cases still run.
    CheckInChild(c);
  }
}

// ---------------------------------------------------------------- against cpp

struct Expr {
  std::string text;
  // Kept in 64 bits so that a result too large for the evaluator can be noticed and dropped. The
  // value steers the generator; the test itself compares with what cpp printed.
  int64_t value;
  int prec;  // C precedence of the outermost operator; 20 for a primary
};

// Builds random expressions from the leaves up, the text and its value side by side. The value
// lets Gen turn down what the evaluator refuses or what 32-bit and 64-bit arithmetic would decide
// differently, so that a mismatch in the test points at the evaluator.
class ExprGen {
 public:
  explicit ExprGen(uint32_t seed) : rng_(seed) {}
  // A draw from 0 to n - 1; n must be above 0.
  int R(int n) { return (int)(rng_() % (uint32_t)n); }

  std::string Literal(int64_t v) {
    // v >= 0; hexadecimal and octal spellings too
    switch (R(4)) {
      case 0: {
        char b[32];
        snprintf(b, sizeof(b), "0x%llx", (long long)v);
        return b;
      }
      case 1:
        // 8 is spelled 010. Zero has its own return so that it is not written 00.
        if (v) {
          char b[32];
          snprintf(b, sizeof(b), "0%llo", (long long)v);
          return b;
        }
        return "0";
      default: return std::to_string(v);
    }
  }
  Expr Number() {
    // One number in six is large, at most 2147483646, so that it and its negation both fit in 32
    // bits; the others lie between 0 and 39.
    const int64_t v = R(6) == 0 ? (int64_t)(rng_() % 2147483647u) : R(40);
    // A minus sign is put only before a literal, because the evaluator refuses one before a
    // parenthesis, as in "-(1)".
    if (R(4) == 0 && v) {
      return {"-" + Literal(v), -v, 20};
    }
    return {Literal(v), v, 20};
  }
  static bool Fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
  static std::string Wrap(const Expr &e, bool paren) {
    return paren ? "(" + e.text + ")" : e.text;
  }

  // Answers false when the draw cannot be used, and then out is not filled in. The failure passes
  // up through the callers, and the test simply draws again.
  bool Gen(int depth, Expr *out) {
    if (depth <= 0 || R(5) == 0) {
      *out = Number();
      return true;
    }
    // Of the 22 kinds two are the unary operators, one is defined and one is the conditional; the
    // other 18 go on to the binary operators.
    const int kind = R(22);
    if (kind == 0 || kind == 1) {  // ! and ~
      Expr a;
      if (!Gen(depth - 1, &a)) return false;
      // An operand starting with a sign, ! or ~ counts as a primary but is bracketed all the same:
      // -5 under ! is written !(-5).
      const bool paren = a.prec < 20 || a.text[0] == '-' || a.text[0] == '!' || a.text[0] == '~';
      if (kind == 0) {
        *out = {"!" + Wrap(a, paren), !a.value, 20};
      } else {
        *out = {"~" + Wrap(a, paren), ~a.value, 20};
      }
      return true;
    }
    if (kind == 2) {  // defined
      // The first two names are the ones the test defines at the head of its text, the last two
      // must stay undefined there; n < 2 is the value that follows from it.
      static const char *names[] = {"DA", "DB", "NA", "NB"};
      const int n = R(4);
      const std::string name = names[n];
      *out = {R(2) ? "defined " + name : "defined(" + name + ")", n < 2, 20};
      return true;
    }
    if (kind == 3) {  // ?:
      Expr c, a, b;
      // The branch that is not chosen has to be usable as well: a zero divisor there makes the
      // whole conditional fail.
      if (!Gen(depth - 1, &c) || !Gen(depth - 1, &a) || !Gen(depth - 1, &b)) return false;
      // A conditional inside the false branch of another is refused ("? after ?"):
      // the evaluator keeps one pending condition.
      if (b.text.find('?') != std::string::npos) return false;
      *out = {Wrap(c, c.prec <= 3) + " ? " + Wrap(a, a.prec <= 3) + " : " + Wrap(b, b.prec <= 3),
              c.value ? a.value : b.value, 3};
      return true;
    }
    // The position in this table is the case number in the switch below, so a new operator needs
    // its place in both and a larger R(18). A higher number binds tighter.
    static const struct {
      const char *op;
      int prec;
    } ops[] = {{"*", 13},  {"/", 13},  {"%", 13},  {"+", 12}, {"-", 12}, {"<<", 11},
               {">>", 11}, {"<", 10},  {">", 10},  {"<=", 10}, {">=", 10}, {"==", 9},
               {"!=", 9},  {"&", 8},   {"^", 7},   {"|", 6},  {"&&", 5}, {"||", 4}};
    const int o = R(18);
    Expr a, b;
    if (!Gen(depth - 1, &a)) return false;
    if (o == 1 || o == 2) {
      b = Number();  // a divisor is a literal: its float is then never 0 with the integer
      if (b.value == 0) return false;
    } else if (o == 5 || o == 6) {
      // The count stays below 32, since the evaluator works on 32 bits and takes 1 << 33 as 2,
      // where cpp shifts a wider integer.
      const int64_t n = R(32);
      b = {std::to_string(n), n, 20};
    } else if (!Gen(depth - 1, &b)) {
      return false;
    }
    // Both operands fit in 32 bits, so no product or shift here can overflow the 64 bits it is
    // computed in.
    const int64_t x = a.value, y = b.value;
    int64_t v = 0;
    switch (o) {
      case 0: v = x * y; break;
      case 1: v = x / y; break;
      case 2: v = x % y; break;
      case 3: v = x + y; break;
      case 4: v = x - y; break;
      case 5:
        // Shifting a negative value left is undefined in C, so there is no result to compare.
        if (x < 0) return false;
        v = x << y;
        break;
      case 6: v = x >> y; break;
      case 7: v = x < y; break;
      case 8: v = x > y; break;
      case 9: v = x <= y; break;
      case 10: v = x >= y; break;
      case 11: v = x == y; break;
      case 12: v = x != y; break;
      case 13: v = x & y; break;
      case 14: v = x ^ y; break;
      case 15: v = x | y; break;
      case 16: v = x && y; break;
      case 17: v = x || y; break;
    }
    // cpp computes in at least 64 bits and would give 2147483648 for 2147483647 + 1, where the
    // evaluator wraps, so results outside 32 bits are dropped.
    if (!Fits(v) || (o == 1 && x == INT32_MIN && y == -1)) return false;
    // The left operand needs brackets when it binds looser, the right one also when it binds
    // equally, because the operators group to the left: 7 - (2 - 1) is 6 but 7 - 2 - 1 is 4. One
    // time in six brackets are added that are not needed, to exercise them too.
    const int p = ops[o].prec;
    *out = {Wrap(a, a.prec < p || R(6) == 0) + " " + ops[o].op + " " +
                Wrap(b, b.prec <= p || R(6) == 0),
            v, p};
    return true;
  }

 private:
  std::mt19937 rng_;
};

// The same text goes through cpp and through the precompiler. It holds 500 blocks that leave a
// single 1 or 0, so the token at place i is the verdict on expression i in both outputs.
TEST_F(Precomp, IntegerExpressionsAgreeWithTheCPreprocessor) {
  ExprGen gen(20261228);
  std::string text = "#define DA 1\n#define DB\n";
  std::vector<std::string> exprs;
  while (exprs.size() < 500) {
    Expr e;
    if (gen.Gen(1 + gen.R(5), &e)) {
      exprs.push_back(e.text);
      text += "#if " + e.text + "\n1\n#else\n0\n#endif\n";
    }
  }
  dvtest::TempDir dir;
  dir.write("exprs.c", text);
  // -P leaves out the line markers, so the output splits into just the verdicts. Errors are not
  // shown here, but a missing cpp or a refused line makes the count below come out wrong.
  const std::string cpp =
      dvtest::CommandOutput("cpp -P " + (dir.path() / "exprs.c").string() + " 2>/dev/null");
  std::vector<std::string> want;
  std::istringstream in(cpp);
  for (std::string w; in >> w;) {
    want.push_back(w);
  }
  ASSERT_EQ(want.size(), exprs.size()) << "cpp did not decide every line";
  File("t.c", text);
  pcSource_t *s = PC_LoadSourceFile("t.c");
  ASSERT_NE(s, nullptr);
  scriptToken_t t;
  for (size_t i = 0; i < exprs.size(); i++) {
    // Once the read has ended, the later expressions have no tokens to compare, so the loop stops
    // at the expression that broke it; the source is still freed below.
    if (!PC_ReadToken(s, &t)) {
      ADD_FAILURE() << exprs[i] << "\n" << Messages();
      break;
    }
    EXPECT_EQ(t.text, want[i]) << exprs[i];
  }
  EXPECT_EQ(PC_ReadToken(s, &t), 0);
  PC_FreeSource(s);
  EXPECT_EQ(Messages(), "");
}

// Checks 200 random two-operator expressions against the same sums done in float, as printed with
// two decimals.
TEST_F(Precomp, FloatExpressionsComputeInFloat) {
  std::mt19937 rng(7);
  static const float literals[] = {1.5f, 2.0f, 3.75f, 10.0f, 0.5f, 0.25f, 0.125f};
  for (int n = 0; n < 200; n++) {
    // ((a op b) op c): the same order the test computes in
    const char *o1 = "+-*/" + rng() % 4;
    // The sum is a pointer into the operator string, so only its first character counts: it is
    // read as *o2 and printed with %c.
    const char *o2 = "+-*/" + rng() % 4;
    // a divisor whose integer part is 0 is refused like 0: they come from the first four
    const float a = literals[rng() % 7];
    const float b = literals[*o1 == '/' ? rng() % 4 : rng() % 7];
    const float c = literals[*o2 == '/' ? rng() % 4 : rng() % 7];
    auto apply = [](float x, char op, float y) {
      switch (op) {
        case '+': return x + y;
        case '-': return x - y;
        case '*': return x * y;
        default: return x / y;
      }
    };
    const float v = apply(apply(a, *o1, b), *o2, c);
    char expr[128], want[64];
    snprintf(expr, sizeof(expr), "$evalfloat((%g %c %g) %c %g)", a, *o1, b, *o2, c);
    // Written the way the tokens come back, with the sign standing apart: (1.5 - 10) * 0.5 is
    // -4.25 and is expected as "- 4.25".
    snprintf(want, sizeof(want), "%s%1.2f", v < 0 ? "- " : "", fabsf(v));
    std::string messages;
    EXPECT_EQ(Read(expr, &messages), want) << expr;
    EXPECT_EQ(messages, "");
  }
}

}  // namespace
