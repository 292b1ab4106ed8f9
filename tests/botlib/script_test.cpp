// The bot library's lexer: token kinds, numbers and their flags, escapes, punctuation,
// comments, length limits, lines, and loading through the import table's files.
#include <cstring>
#include <string>
#include <vector>

#include "botlib/be_interface.h"
#include "botlib/l_script.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Lex frees the script before it returns, so the white-space pointers inside the tokens must not
// be followed afterwards. The offsets are worked out while the buffer still exists and are what
// the tests compare.
struct Lexed {
  std::vector<scriptToken_t> tokens;
  // white-space positions as offsets into the text
  std::vector<long> wsStart, wsEnd;
  int lastResult = 0;  // what the read that ended the walk returned (0)
};

class Script : public ::testing::Test {
 protected:
  // The import table and the base folder are globals that outlast a test. The folder is cleared
  // here as well, because a failed ASSERT leaves a test before it reaches its own reset.
  void SetUp() override {
    botimport = *fake.table();
    PS_SetBaseFolder("");
  }
  void TearDown() override {
    // Any script a test loads must be freed by that test, or the fake's count of outstanding zone
    // memory fails it here.
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "a script was not freed";
    // Leaves no entry of this test's fake behind in the global table once the fixture is gone.
    memset(&botimport, 0, sizeof(botimport));
  }

  // Loads the text from memory, sets the flags before the first read and collects tokens until a
  // read returns 0. The end of the text and a failed read both stop the loop, so tests tell them
  // apart by what the fake printed.
  Lexed Lex(const std::string &text, int flags = 0) {
    Lexed out;
    script_t *script = LoadScriptMemory(text.data(), (int)text.size(), "test.txt");
    // EXPECT and an early return, since gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_NE(script, nullptr);
    if (!script) {
      return out;
    }
    SetScriptFlags(script, flags);
    scriptToken_t token;
    while (PS_ReadToken(script, &token)) {
      out.tokens.push_back(token);
      // Must be taken before FreeScript, while script->buffer can still be read.
      out.wsStart.push_back(token.whiteSpaceStart - script->buffer);
      out.wsEnd.push_back(token.whiteSpaceEnd - script->buffer);
    }
    FreeScript(script);
    return out;
  }
  // Runs Lex and keeps just the texts, quotes included, for tests that care about where tokens
  // split and not about their kind.
  std::vector<std::string> Texts(const std::string &text, int flags = 0) {
    std::vector<std::string> texts;
    for (const scriptToken_t &t : Lex(text, flags).tokens) {
      texts.push_back(t.text);
    }
    return texts;
  }

  dvtest::FakeBotImports fake;
};

using ::testing::ElementsAre;

// What subtype means depends on the type. For strings, literals and names it is the length with
// any quotes counted, so "ab" gives 4, 'x' gives 3 and name_1 gives 6; for punctuation it is the
// id.
TEST_F(Script, TokenKindsAndSubtypes) {
  Lexed l = Lex("\"ab\" 'x' 12 name_1 >>=");
  ASSERT_EQ(l.tokens.size(), 5u);
  EXPECT_EQ(l.tokens[0].type, TT_STRING);
  EXPECT_STREQ(l.tokens[0].text, "\"ab\"");
  EXPECT_EQ(l.tokens[0].subtype, 4);
  EXPECT_EQ(l.tokens[1].type, TT_LITERAL);
  EXPECT_STREQ(l.tokens[1].text, "'x'");
  EXPECT_EQ(l.tokens[1].subtype, 3);
  EXPECT_EQ(l.tokens[2].type, TT_NUMBER);
  EXPECT_EQ(l.tokens[3].type, TT_NAME);
  EXPECT_STREQ(l.tokens[3].text, "name_1");
  EXPECT_EQ(l.tokens[3].subtype, 6);
  EXPECT_EQ(l.tokens[4].type, TT_PUNCTUATION);
  EXPECT_EQ(l.tokens[4].subtype, P_RSHIFT_ASSIGN);
  // Lex reads into the same token struct again and again without clearing it. The name and the
  // punctuation come after the number 12, so a reader that did not reset the values would show 12
  // here.
  for (const scriptToken_t &t : l.tokens) {
    EXPECT_EQ(t.next, nullptr);
    if (t.type != TT_NUMBER) {
      EXPECT_EQ(t.intValue, 0u);
      EXPECT_EQ(t.floatValue, 0.0f);
    }
  }
  EXPECT_TRUE(fake.prints.empty());
}

// One number and what it must turn into. The text can be shorter than the input, because a suffix
// that is accepted sets a flag and is left out of the text: 10uL reads as "10".
struct NumberCase {
  const char *input;
  const char *text;
  int subtype;
  uint32_t intValue;
  float floatValue;
  const char *rest;  // the token after the number, when there is one
};

TEST_F(Script, NumbersCarryTheirFlagsAndValues) {
  const int D = TT_DECIMAL, H = TT_HEX, O = TT_OCTAL, B = TT_BINARY, F = TT_FLOAT,
            I = TT_INTEGER, L = TT_LONG, U = TT_UNSIGNED;
  // A leading zero means octal unless an 8 or 9 follows: 017 is 15, but 019 is 19. 0.25 keeps the
  // octal flag although its value is decimal. A suffix letter counts once, so 10LL leaves an "L",
  // and a float takes L but not u. Too large an integer wraps, 4294967296 to 0, while the integer
  // value of 5000000000.0 stops at 0xFFFFFFFF. The float beside 0xFFFFFFFF is 4294967296 because a
  // float cannot hold 4294967295 exactly.
  const NumberCase cases[] = {
      {"0x1F", "0x1F", H | I, 31, 31.0f, nullptr},
      {"0X1f", "0X1f", H | I, 31, 31.0f, nullptr},
      {"0x", "0x", H | I, 0, 0.0f, nullptr},
      {"0xFFFFFFFF", "0xFFFFFFFF", H | I, 0xFFFFFFFFu, 4294967296.0f, nullptr},
      {"017", "017", O | I, 15, 15.0f, nullptr},
      {"0777", "0777", O | I, 511, 511.0f, nullptr},
      {"019", "019", D | I, 19, 19.0f, nullptr},
      {"0", "0", O | I, 0, 0.0f, nullptr},
      {"0b101", "0b101", B | I, 5, 5.0f, nullptr},
      {"0B", "0B", B | I, 0, 0.0f, nullptr},
      {"0b12", "0b1", B | I, 1, 1.0f, "2"},
      {"10L", "10", D | L | I, 10, 10.0f, nullptr},
      {"10uL", "10", D | U | L | I, 10, 10.0f, nullptr},
      {"10Lu", "10", D | U | L | I, 10, 10.0f, nullptr},
      {"10LL", "10", D | L | I, 10, 10.0f, "L"},
      {"0x10u", "0x10", H | U | I, 16, 16.0f, nullptr},
      {"2.5u", "2.5", D | F, 2, 2.5f, "u"},
      {"2.5L", "2.5", D | F | L, 2, 2.5f, nullptr},
      {"1.5", "1.5", D | F, 1, 1.5f, nullptr},
      {"3.", "3.", D | F, 3, 3.0f, nullptr},
      {"1.2.3", "1.2.3", D | F, 0, 1.2f, nullptr},
      {".5", ".5", D | F, 0, 0.5f, nullptr},
      {"0.25", "0.25", O | F, 0, 0.25f, nullptr},
      {"4294967295", "4294967295", D | I, 4294967295u, 4294967296.0f, nullptr},
      {"4294967296", "4294967296", D | I, 0, 0.0f, nullptr},  // 32 bits
      {"5000000000.0", "5000000000.0", D | F, 0xFFFFFFFFu, 5e9f, nullptr},
      {"1e5", "1", D | I, 1, 1.0f, "e5"},
  };
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(c.input);
    Lexed l = Lex(c.input);
    ASSERT_GE(l.tokens.size(), 1u);
    const scriptToken_t &t = l.tokens[0];
    EXPECT_EQ(t.type, TT_NUMBER);
    EXPECT_STREQ(t.text, c.text);
    EXPECT_EQ(t.subtype, c.subtype);
    EXPECT_EQ(t.intValue, c.intValue);
    EXPECT_FLOAT_EQ(t.floatValue, c.floatValue);
    // Characters the number did not take must come back as the next token. Without a rest, the
    // number has to use up the whole input.
    if (c.rest) {
      ASSERT_EQ(l.tokens.size(), 2u);
      EXPECT_STREQ(l.tokens[1].text, c.rest);
    } else {
      EXPECT_EQ(l.tokens.size(), 1u);
    }
  }
  EXPECT_TRUE(fake.prints.empty()) << fake.allPrinted();
}

// A point starts a number when a digit follows, as in .5 above; before a letter it is read as
// P_REF and the letter starts a name.
TEST_F(Script, PointBeforeALetterIsPunctuation) {
  Lexed l = Lex(".x");
  ASSERT_EQ(l.tokens.size(), 2u);
  EXPECT_EQ(l.tokens[0].type, TT_PUNCTUATION);
  EXPECT_EQ(l.tokens[0].subtype, P_REF);
  EXPECT_STREQ(l.tokens[1].text, "x");
}

TEST_F(Script, EveryPunctuationReadsWithItsId) {
  // The order is part of the test: the id must be the position plus one, so ">>=" is 1 and "$" is
  // 52. A new entry has to go where its id puts it.
  const char *table[] = {">>=", "<<=", "...", "##", "&&", "||", ">=", "<=", "==", "!=", "*=",
                         "/=",  "%=",  "+=",  "-=", "++", "--", "&=", "|=", "^=", ">>", "<<",
                         "->",  "::",  ".*",  "*",  "/",  "%",  "+",  "-",  "=",  "&",  "|",
                         "^",   "~",   "!",   ">",  "<",  ".",  ",",  ";",  ":",  "?",  "(",
                         ")",   "{",   "}",   "[",  "]",  "\\", "#",  "$"};
  // Ties the table to the 52 in the loop, so that an added entry cannot go untested.
  static_assert(sizeof(table) / sizeof(table[0]) == 52);
  for (int i = 0; i < 52; i++) {
    SCOPED_TRACE(table[i]);
    // a blank after it: "/" alone must not start a comment with what follows
    Lexed l = Lex(std::string(table[i]) + " ");
    ASSERT_EQ(l.tokens.size(), 1u);
    EXPECT_EQ(l.tokens[0].type, TT_PUNCTUATION);
    EXPECT_EQ(l.tokens[0].subtype, i + 1);
    EXPECT_STREQ(l.tokens[0].text, table[i]);
  }
}

// Matching runs from left to right and never gives characters back. In ">>>=" the longest match at
// the start is ">>", which leaves ">="; it does not become ">" and ">>=". Two points stay two
// tokens because "..." needs three.
TEST_F(Script, PunctuationTakesTheLongestMatch) {
  EXPECT_THAT(Texts("a>>=b"), ElementsAre("a", ">>=", "b"));
  EXPECT_THAT(Texts(">>>="), ElementsAre(">>", ">="));
  EXPECT_THAT(Texts("<<<="), ElementsAre("<<", "<="));
  EXPECT_THAT(Texts("...."), ElementsAre("...", "."));
  EXPECT_THAT(Texts(".."), ElementsAre(".", "."));
  EXPECT_THAT(Texts("->*"), ElementsAre("->", "*"));
  EXPECT_THAT(Texts("-->"), ElementsAre("--", ">"));
  EXPECT_THAT(Texts("##="), ElementsAre("##", "="));
  EXPECT_THAT(Texts("&&&"), ElementsAre("&&", "&"));
  EXPECT_THAT(Texts("!=="), ElementsAre("!=", "="));
  EXPECT_THAT(Texts(".*."), ElementsAre(".*", "."));
  EXPECT_THAT(Texts(":::"), ElementsAre("::", ":"));
  EXPECT_THAT(Texts("a-b"), ElementsAre("a", "-", "b"));
}

TEST_F(Script, UnknownCharactersCannotBeRead) {
  for (const char *text : {"x\n\n@", "x\n\n`"}) {
    fake.prints.clear();
    EXPECT_THAT(Texts(text), ElementsAre("x"));
    ASSERT_EQ(fake.prints.size(), 1u);
    EXPECT_EQ(fake.prints[0].type, PRT_ERROR);
    EXPECT_EQ(fake.prints[0].text, "file test.txt, line 3: can't read token\n");
  }
}

// The expected text is a std::string because some escapes produce a zero byte, which would cut a C
// string short.
struct EscapeCase {
  const char *input;     // the string as written in the script
  std::string text;      // the token's text, every byte up to its length
  const char *message;   // what was printed, or ""
};

TEST_F(Script, EscapeSequences) {
  using namespace std::string_literals;
  // Hex digits are summed in base 16 even past f: \x4g is 4 * 16 + 16 = 80, 'P', and \x4Z is 64 +
  // 35 = 99, 'c'. Values above 255 become 0xff with a message, and \x with no digits gives a zero
  // byte silently. After an unknown escape a zero byte takes the place of the backslash and the
  // letter stays in the text.
  const EscapeCase cases[] = {
      {R"("a\\b")", "\"a\\b\"", ""},
      {R"("\n\r\t\v\b\f\a")", "\"\n\r\t\v\b\f\a\"", ""},
      {R"("\'\"\?")", "\"'\"?\"", ""},
      {R"("\x41")", "\"A\"", ""},
      {R"("\x4g!")", "\"P!\"", ""},  // letters count on past f: g is 16
      {R"("\x4Z")", "\"c\"", ""},  // Z is 35
      {R"("\x")", "\"\0\""s, ""},
      {R"("\65x")", "\"Ax\"", ""},    // decimal, not octal
      {R"("\300")", "\"\xff\"", "2:file test.txt, line 1: too large value in escape character\n"},
      {R"("\x100")", "\"\xff\"", "2:file test.txt, line 1: too large value in escape character\n"},
      // values that would wrap round to 'A' in 32 bits
      {R"("\x100000041")", "\"\xff\"",
       "2:file test.txt, line 1: too large value in escape character\n"},
      {R"("\4294967361")", "\"\xff\"",
       "2:file test.txt, line 1: too large value in escape character\n"},
      {R"("\zq")", "\"\0zq\""s, "3:file test.txt, line 1: unknown escape char\n"},
  };
  for (const EscapeCase &c : cases) {
    SCOPED_TRACE(c.input);
    fake.prints.clear();
    Lexed l = Lex(c.input);
    ASSERT_EQ(l.tokens.size(), 1u);
    // Built from the length in subtype, since a plain string comparison would stop at the first
    // zero byte.
    EXPECT_EQ(std::string(l.tokens[0].text, (size_t)l.tokens[0].subtype), c.text);
    EXPECT_EQ(fake.allPrinted(), c.message);
  }
}

TEST_F(Script, EntityFlagsKeepBackslashesAndSeparateStrings) {
  const int flags = SCFL_NOSTRINGWHITESPACES | SCFL_NOSTRINGESCAPECHARS;
  EXPECT_THAT(Texts(R"("maps\q.bsp" "\n")", flags), ElementsAre(R"("maps\q.bsp")", R"("\n")"));
  // With escapes off, the backslash does not protect the quote, so the first string is "a\".
  // Joining is still on, and "b" is added to it.
  EXPECT_THAT(Texts(R"("a\" "b")", SCFL_NOSTRINGESCAPECHARS), ElementsAre(R"("a\b")"));
  EXPECT_THAT(Texts(R"("a" "b")", SCFL_NOSTRINGWHITESPACES), ElementsAre("\"a\"", "\"b\""));
  EXPECT_TRUE(fake.prints.empty());
}

// Joining drops the inner quotes: "a" "b" becomes "ab" with length 4, the two letters and the
// outer pair. A comment between two parts does not stop the join.
TEST_F(Script, AdjacentStringsAndLiteralsJoin) {
  Lexed l = Lex("\"a\" \"b\" 'x' /* c */ 'y' \"c\" 'd'");
  ASSERT_EQ(l.tokens.size(), 4u);
  EXPECT_STREQ(l.tokens[0].text, "\"ab\"");
  EXPECT_EQ(l.tokens[0].subtype, 4);
  EXPECT_STREQ(l.tokens[1].text, "'xy'");
  EXPECT_EQ(l.tokens[1].type, TT_LITERAL);
  // a literal does not continue a string, nor the other way round
  EXPECT_STREQ(l.tokens[2].text, "\"c\"");
  EXPECT_STREQ(l.tokens[3].text, "'d'");
}

TEST_F(Script, LinesAreCountedAcrossJoinedStringsAndComments) {
  const std::string text = "\"a\"\n\n\"b\"\nx\n\"c\"\n  \ny // one\n/* two\nthree */ z";
  Lexed l = Lex(text);
  ASSERT_EQ(l.tokens.size(), 5u);
  EXPECT_STREQ(l.tokens[0].text, "\"ab\"");
  EXPECT_EQ(l.tokens[0].line, 1);
  EXPECT_EQ(l.tokens[1].line, 4);  // x: the join consumed the lines up to "b"
  EXPECT_EQ(l.tokens[1].linesCrossed, 1);
  // The white space before x starts right after the closing quote of "b", at the newline.
  EXPECT_EQ(l.wsStart[1], (long)text.find("\nx"));
  EXPECT_EQ(l.wsEnd[1], (long)text.find('x'));
  EXPECT_EQ(l.tokens[2].line, 5);  // "c": its failed look for a join gave the lines back
  EXPECT_EQ(l.tokens[3].line, 7);
  // The look for a join after "c" already ran over these two newlines. Had it not restored its
  // position, y would report none crossed.
  EXPECT_EQ(l.tokens[3].linesCrossed, 2);
  EXPECT_EQ(l.tokens[4].line, 9);
  // One newline ends the // comment and the other lies inside the block comment; both count.
  EXPECT_EQ(l.tokens[4].linesCrossed, 2);
  Lexed tight = Lex("a+b");
  EXPECT_EQ(tight.wsStart[1], tight.wsEnd[1]);
}

// 0xE9 splits x and y into two names, and 0xA0 before x is skipped, but inside quotes both bytes
// are kept. In the C++ literal, a \x escape must not be followed by a hex digit, or it would
// swallow it.
TEST_F(Script, HighBytesAreBlanksOutsideStrings) {
  Lexed l = Lex("\xA0x\xE9y \"\xA0\xE9\"");
  ASSERT_EQ(l.tokens.size(), 3u);
  EXPECT_STREQ(l.tokens[0].text, "x");
  EXPECT_STREQ(l.tokens[1].text, "y");
  EXPECT_STREQ(l.tokens[2].text, "\"\xA0\xE9\"");
}

// An unfinished string is reported and yields no token, while an open comment ends the text
// silently. A backslash as the last character gives two messages, first for the escape and then
// for the missing quote.
TEST_F(Script, UnfinishedStringsAndCommentsEndTheText) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"x \"abc", "3:file test.txt, line 1: missing trailing quote\n"},
      {"x \"ab\ncd\"", "3:file test.txt, line 1: newline inside string \"ab\n"},
      {"x \"ab\\", "3:file test.txt, line 1: unknown escape char\n"
                   "3:file test.txt, line 1: missing trailing quote\n"},
      {"x /* never closed\n", ""},
      {"x // to the end", ""},
      {"x \"a\" /* open", ""},  // the look for a join meets the open comment
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    fake.prints.clear();
    std::vector<std::string> texts = Texts(c.text);
    // At least one and not exactly one: the last case also yields "a", which is checked in full
    // after the loop.
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], "x");
    EXPECT_EQ(fake.allPrinted(), c.message);
  }
  EXPECT_THAT(Texts("x \"a\" /* open"), ElementsAre("x", "\"a\""));
}

// The longest accepted token depends on its kind. Strings reach 1022 characters with their quotes,
// names, hex and binary numbers 1023, and decimal numbers 1022. Joined strings are measured
// together: 600 + 420 letters and two quotes make 1022, and one letter more fails.
TEST_F(Script, TokensStopAtTheTokenLimit) {
  struct Case {
    std::string text;
    size_t length;  // of the token read, 0 when the read fails
    const char *message;
  };
  const std::string a1020(1020, 'a');
  const Case cases[] = {
      {"\"" + a1020 + "\"", 1022, ""},
      {"\"" + a1020 + "a\"", 0, "string longer than MAX_TOKEN = 1024"},
      {"\"" + std::string(600, 'a') + "\" \"" + std::string(420, 'b') + "\"", 1022, ""},
      {"\"" + std::string(600, 'a') + "\" \"" + std::string(421, 'b') + "\"", 0,
       "string longer than MAX_TOKEN = 1024"},
      {std::string(1023, 'n'), 1023, ""},
      {std::string(1024, 'n'), 0, "name longer than MAX_TOKEN = 1024"},
      {"0x" + std::string(1021, 'f'), 1023, ""},
      {"0x" + std::string(1022, 'f'), 0, "hexadecimal number longer than MAX_TOKEN = 1024"},
      {"0b" + std::string(1021, '1'), 1023, ""},
      {"0b" + std::string(1022, '1'), 0, "binary number longer than MAX_TOKEN = 1024"},
      {std::string(1022, '7'), 1022, ""},
      {std::string(1023, '7'), 0, "number longer than MAX_TOKEN = 1024"},
      {"1." + std::string(1020, '5'), 1022, ""},
  };
  for (const Case &c : cases) {
    // Traces the size, as the texts themselves run to a thousand characters or more.
    SCOPED_TRACE(c.text.size());
    fake.prints.clear();
    Lexed l = Lex(c.text);
    if (c.length) {
      ASSERT_EQ(l.tokens.size(), 1u);
      EXPECT_EQ(strlen(l.tokens[0].text), c.length);
      EXPECT_TRUE(fake.prints.empty()) << fake.allPrinted();
    } else {
      EXPECT_TRUE(l.tokens.empty());
      EXPECT_EQ(fake.allPrinted(), std::string("3:file test.txt, line 1: ") + c.message + "\n");
    }
  }
}

TEST_F(Script, ExpectTokenTypeNamesWhatWasWanted) {
  // The length 10 covers the whole text: four letters, a blank, three characters for "s", a blank
  // and the 5.
  script_t *script = LoadScriptMemory("name \"s\" 5", 10, "exp.txt");
  ASSERT_NE(script, nullptr);
  scriptToken_t token;
  // A token of the wrong type is still consumed. That is why the same call succeeds next time, on
  // "s", and why the 5 is gone when a number is asked for at the end.
  EXPECT_EQ(PS_ExpectTokenType(script, TT_STRING, 0, &token), 0);
  EXPECT_EQ(PS_ExpectTokenType(script, TT_STRING, 0, &token), 1);
  EXPECT_STREQ(token.text, "\"s\"");
  EXPECT_EQ(PS_ExpectTokenType(script, TT_PUNCTUATION, 0, &token), 0);
  EXPECT_EQ(PS_ExpectTokenType(script, TT_NUMBER, 0, &token), 0);
  EXPECT_TRUE(PS_EndOfScript(script));
  EXPECT_EQ(fake.allPrinted(),
            "3:file exp.txt, line 1: expected a string, found name\n"
            "3:file exp.txt, line 1: expected a punctuation, found 5\n"
            "3:file exp.txt, line 1: couldn't read expected token\n");
  FreeScript(script);
}

TEST_F(Script, StripQuotes) {
  // At most one quote goes from each end, and the two ends are handled separately: "abc without
  // its closing quote still loses the first, and "a"" keeps one of its two last quotes.
  struct Case {
    const char *in, *out;
  } cases[] = {{"\"abc\"", "abc"}, {"\"abc", "abc"}, {"abc\"", "abc"}, {"\"", ""},
               {"\"\"", ""},       {"abc", "abc"},   {"", ""},          {"\"a\"\"", "a\""}};
  for (const Case &c : cases) {
    // The functions edit the string in place, so they need a writable copy. The longest case has 5
    // characters; one over 15 would overrun the buffer.
    char buf[16];
    strcpy(buf, c.in);
    PS_StripDoubleQuotes(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
    // Turns double quotes into single ones in both input and expectation, so one table serves both
    // functions.
    auto single = [](std::string t) {
      for (char &ch : t) {
        if (ch == '"') ch = '\'';
      }
      return t;
    };
    strcpy(buf, single(c.in).c_str());
    PS_StripSingleQuotes(buf);
    EXPECT_EQ(buf, single(c.out)) << single(c.in);
  }
}

TEST_F(Script, MemoryTextStopsAtItsLength) {
  const char text[] = "abc def";
  // The array goes on after "abc", so reading past the given length would show up as a second
  // token.
  script_t *script = LoadScriptMemory(text, 3, "mem");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->length, 3);
  scriptToken_t token;
  ASSERT_EQ(PS_ReadToken(script, &token), 1);
  EXPECT_STREQ(token.text, "abc");
  EXPECT_EQ(PS_ReadToken(script, &token), 0);
  EXPECT_TRUE(PS_EndOfScript(script));
  FreeScript(script);
  // A negative length is refused with a null script, which leaves nothing to free.
  EXPECT_EQ(LoadScriptMemory(text, -1, "mem"), nullptr);
}

TEST_F(Script, FilesLoadThroughTheImportTableBelowTheBaseFolder) {
  // The fake finds files by their full path, so this key has to equal the base folder, a slash and
  // the name passed to LoadScriptFile.
  fake.files["botfiles/chars/a.c"] = "one two";
  fake.files["b.c"] = "three";
  PS_SetBaseFolder("botfiles");
  script_t *script = LoadScriptFile("chars/a.c");
  ASSERT_NE(script, nullptr);
  // The script keeps the name as it was passed, without the base folder.
  EXPECT_STREQ(script->fileName, "chars/a.c");
  EXPECT_EQ(script->line, 1);
  // The handle is closed before loading returns; the reads below work from memory.
  EXPECT_EQ(fake.openHandles(), 0);
  scriptToken_t token;
  ASSERT_EQ(PS_ReadToken(script, &token), 1);
  EXPECT_STREQ(token.text, "one");
  ASSERT_EQ(PS_ReadToken(script, &token), 1);
  EXPECT_STREQ(token.text, "two");
  FreeScript(script);

  EXPECT_EQ(LoadScriptFile("b.c"), nullptr);  // not below the base folder
  EXPECT_TRUE(fake.prints.empty()) << "a missing file is not reported here";
  PS_SetBaseFolder("");
  script = LoadScriptFile("b.c");
  ASSERT_NE(script, nullptr);
  FreeScript(script);
  EXPECT_EQ(fake.openHandles(), 0);
}

TEST_F(Script, LongFolderAndPathAreCut) {
  const std::string folder(70, 'f');
  const std::string name(200, 'n');
  // the folder keeps 63 characters and the path 127
  const std::string path = (folder.substr(0, 63) + "/" + name).substr(0, 127);
  fake.files[path] = "cut";
  PS_SetBaseFolder(folder.c_str());
  script_t *script = LoadScriptFile(name.c_str());
  ASSERT_NE(script, nullptr);
  // The cut applies to the path that is opened; the script's own name keeps all 200 characters.
  EXPECT_EQ(std::string(script->fileName), name);
  FreeScript(script);
  PS_SetBaseFolder("");
}

}  // namespace
