/*
 * Exercises the two tokenizers and the helpers built around them. A session call names the text
 * and restarts the line count; after that each call reads one token and moves the caller's cursor.
 * The name and the current line are shared parser state, used again by error messages, so a test
 * begins a new session where it checks line numbers. A null cursor means the end of the text,
 * while an empty token with a live cursor means an empty string or a line break.
 */
#include <string>
#include <vector>

#include "tests/common/core/shared/shared_test.h"

namespace {

struct Tok {
  std::string text;
  int line;
};

// Every token of text with line breaks allowed, and the line each was read on.
std::vector<Tok> AllTokens(const char *text) {
  std::vector<Tok> out;
  Com_BeginParseSession("test");
  const char *p = text;
  for (;;) {
    const char *t = Com_Parse(&p);
    // The end is recognized by the cursor and not by the empty text, because a quoted "" is a real
    // token and must be kept.
    if (!p) {
      EXPECT_STREQ(t, "");
      break;
    }
    // The line belongs to the token just read, so it has to be fetched before the next parse call.
    out.push_back({t, Com_GetCurrentParseLine()});
  }
  return out;
}

}  // namespace

TEST(Parser, TokenTable) {
  // A token is listed with the line it began on: the quoted text that spans two lines reports 1,
  // and the word after it reports 2.
  struct Case {
    const char *text;
    std::vector<Tok> tokens;
  } cases[] = {
      {"a b\tc", {{"a", 1}, {"b", 1}, {"c", 1}}},
      {"a // note\nb", {{"a", 1}, {"b", 2}}},
      {"a /* x\ny\n */ b", {{"a", 1}, {"b", 3}}},
      {"\"two words\" next", {{"two words", 1}, {"next", 1}}},
      {"\"spans\nlines\" after", {{"spans\nlines", 1}, {"after", 2}}},
      {"\"unterminated", {{"unterminated", 1}}},
      {"\"\" x", {{"", 1}, {"x", 1}}},
      {"/* never closed\n a b", {}},
      {"// only a comment", {}},
      {"", {}},
      {"w\xc3\xa9z", {{"w", 1}, {"z", 1}}},  // bytes 128-255 are blanks
      {"a\r\nb", {{"a", 1}, {"b", 2}}},
      {"x/y a//b", {{"x/y", 1}, {"a//b", 1}}},
  };
  for (const Case &c : cases) {
    std::vector<Tok> got = AllTokens(c.text);
    // This stops the test on a wrong count, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(got.size(), c.tokens.size()) << c.text;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].text, c.tokens[i].text) << c.text;
      EXPECT_EQ(got[i].line, c.tokens[i].line) << c.text << " token " << i;
    }
  }
}

TEST(Parser, StopsAtLineBreaksWhenAsked) {
  Com_BeginParseSession("lines");
  const char *text = "a // comment\nb";
  const char *p = text;
  EXPECT_STREQ(Com_ParseExt(&p, false), "a");
  EXPECT_EQ(Com_GetCurrentParseLine(), 1);
  EXPECT_STREQ(Com_ParseExt(&p, false), "");
  // The cursor is still valid, so the empty token meant a line break and reading can go on with
  // the next line.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);  // the newline was counted
  EXPECT_STREQ(Com_ParseExt(&p, true), "b");
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);

  // A newline inside a block comment is no line break for this purpose.
  Com_BeginParseSession("block");
  const char *q = "a /* x\n */ b";
  EXPECT_STREQ(Com_ParseExt(&q, false), "a");
  EXPECT_STREQ(Com_ParseExt(&q, false), "b");
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);
}

TEST(Parser, LongTokensKeep1023Characters) {
  std::string word(2000, 'w');
  std::string text = word + " tail";
  Com_BeginParseSession("long");
  const char *p = text.c_str();
  std::string t = Com_Parse(&p);
  EXPECT_EQ(t, std::string(1023, 'w'));
  // The cursor passes the whole word although 1023 characters are kept. Otherwise the surplus
  // would come back as a second token.
  EXPECT_EQ(p, text.c_str() + 2000);
  EXPECT_STREQ(Com_Parse(&p), "tail");

  std::string quoted = "\"" + std::string(1500, 'q') + "\" z";
  p = quoted.c_str();
  EXPECT_EQ(std::string(Com_Parse(&p)), std::string(1023, 'q'));
  EXPECT_STREQ(Com_Parse(&p), "z");
}

TEST(Parser, NullCursorGivesEmptyToken) {
  const char *p = nullptr;
  EXPECT_STREQ(Com_Parse(&p), "");
  EXPECT_STREQ(Com_ParseExt(nullptr, true), "");
  Com_BeginParseSession("x");
  EXPECT_EQ(Com_GetCurrentParseLine(), 1);  // no token read yet: the current line
}

TEST(Parser, ScriptErrorNamesTextAndLine) {
  dvtest::PrintCapture cap;
  Com_BeginParseSession("scripts/a.shader");
  const char *p = "\n\nbad";
  Com_Parse(&p);
  Com_ScriptError("unexpected %s", "bad");
  EXPECT_EQ(cap.text(), "ERROR: scripts/a.shader, line 3: unexpected bad\n");
}

TEST(Parser, ComplexTokenKinds) {
  // Each symbol has a double form or a near relative to be told apart: && is its own kind while a
  // lone & is generic, and a lone = or ! is generic too.
  const char *text =
      "a==b != c<=d >= < > && || & | ! = ( ) * { } , ; \"s t\" word_1 #x @y %\n"
      "/* c */ last // tail";
  struct {
    const char *text;
    tokenType_t kind;
  } expect[] = {
      {"a", TK_WORD},         {"==", TK_EQ},          {"b", TK_WORD},      {"!=", TK_NEQ},
      {"c", TK_WORD},         {"<=", TK_LTE},         {"d", TK_WORD},      {">=", TK_GTE},
      {"<", TK_LT},           {">", TK_GT},           {"&&", TK_AND},      {"||", TK_OR},
      {"&", TK_GENERIC},      {"|", TK_GENERIC},      {"!", TK_GENERIC},   {"=", TK_GENERIC},
      {"(", TK_SCOPE_OPEN},   {")", TK_SCOPE_CLOSE},  {"*", TK_MATCH},     {"{", TK_GENERIC},
      {"}", TK_GENERIC},      {",", TK_GENERIC},      {";", TK_GENERIC},   {"s t", TK_STRING},
      {"word_1", TK_WORD},    {"#x", TK_WORD},        {"@y", TK_WORD},     {"%", TK_GENERIC},
      {"", TK_NEWLINE},       {"last", TK_WORD},      {"", TK_EOF},
  };
  Com_BeginParseSession("complex");
  const char *p = text;
  // The kind describes the latest token, so it is checked before the next one is read. With line
  // breaks not skipped, the newline comes back as an empty token of its own kind, distinct from
  // the end of the text.
  for (const auto &e : expect) {
    const char *t = Com_ParseComplex(&p, false);
    EXPECT_STREQ(t, e.text);
    EXPECT_EQ(Com_TokenType(), e.kind) << e.text;
  }
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);
}

TEST(Parser, ComplexCountsLinesInStringsAndSkipsBreaks) {
  Com_BeginParseSession("c");
  const char *p = "x\r\n\"a\rb\nc\" y";
  EXPECT_STREQ(Com_ParseComplex(&p, true), "x");
  EXPECT_STREQ(Com_ParseComplex(&p, true), "a\rb\nc");
  EXPECT_EQ(Com_TokenType(), TK_STRING);
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);  // the line the string began on
  EXPECT_STREQ(Com_ParseComplex(&p, true), "y");
  EXPECT_EQ(Com_GetCurrentParseLine(), 4);
}

TEST(Parser, CompressDropsCommentsAndFoldsBlanks) {
  // The text is shortened in place, so it must be a writable array. Runs of breaks fold into one,
  // trailing ones are dropped, and blanks inside quotes stay.
  char text[] = "a  b // c\n\n  d /* e */ \"x  y\"\r\n";
  int len = Com_Compress(text);
  EXPECT_STREQ(text, "a b\nd \"x  y\"");
  EXPECT_EQ(len, (int)strlen(text));
}

TEST(Parser, SkipSectionsAndLines) {
  Com_BeginParseSession("s");
  // A depth of 0 means the opening brace is still to be read. The inner pair is counted, so the
  // section ends at the outer closing brace.
  const char *p = "{ a { b } c } after";
  EXPECT_TRUE(Com_SkipBracedSection(&p, 0));
  EXPECT_STREQ(Com_Parse(&p), "after");
  const char *q = "{ a { b }";
  // The text runs out with one brace still open, which is reported as false.
  EXPECT_FALSE(Com_SkipBracedSection(&q, 0));

  Com_BeginParseSession("r");
  const char *r = "one two\nthree";
  Com_SkipRestOfLine(&r);
  EXPECT_STREQ(r, "three");
  EXPECT_STREQ(Com_Parse(&r), "three");
  EXPECT_EQ(Com_GetCurrentParseLine(), 2);
}

TEST(Parser, OneDimensionalMatrix) {
  float m[3];
  const char *p = "( 1 2.5 -3 ) rest";
  Com_Parse1DMatrix(&p, 3, m);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[1], 2.5f);
  EXPECT_EQ(m[2], -3.0f);
  EXPECT_STREQ(Com_Parse(&p), "rest");
  // The first token is 1 where an opening bracket is required, and the mismatch raises a drop
  // error, as this function has no result to report it with.
  const char *bad = "1 2 3 )";
  EXPECT_COM_ERROR(Com_Parse1DMatrix(&bad, 3, m), "MatchToken: 1 != \\(");
}
