// The precompiler source's reading and checking operations, the structure reader
// over them, and the 16-bit CRC (checked against Python's binascii).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "botlib/be_interface.h"
#include "botlib/l_crc.h"
#include "botlib/l_precomp.h"
#include "botlib/l_struct.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Owns the fake import table and the list of opened sources, so the tests below only call Open and
// compare. The order in SetUp and TearDown matters, because the library works through the global
// botimport.
class Source : public ::testing::Test {
 protected:
  void SetUp() override {
    // Filled before the first library call, since loading and printing in these tests go through
    // this table into the fake.
    botimport = *fake.table();
    PC_SetBaseFolder("botfiles");
  }
  void TearDown() override {
    // Sources are freed while botimport is still filled and before the zone count is taken; a
    // source still open at that point would count as outstanding memory.
    for (pcSource_t *s : sources_) {
      PC_FreeSource(s);
    }
    // The base folder is library state that outlives the fixture, so it is put back to the empty
    // string for the next test.
    PC_SetBaseFolder("");
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "a source was not freed";
    memset(&botimport, 0, sizeof(botimport));
  }
  // A source over the text, as the file "botfiles/<name>"; freed after the test.
  pcSource_t *Open(const std::string &text, const char *name = "t.c") {
    // The fake file is stored under the base folder from SetUp, while the loader gets the bare
    // name and must add the folder itself. Opening the same name again replaces the text.
    fake.files[std::string("botfiles/") + name] = text;
    pcSource_t *s = PC_LoadSourceFile(name);
    EXPECT_NE(s, nullptr);
    sources_.push_back(s);
    return s;
  }
  // Everything printed at the error and warning levels, without the file prefix.
  std::string Messages() const {
    std::string out;
    for (const auto &p : fake.prints) {
      out += std::to_string(p.type) + ":" + p.text;
    }
    return out;
  }

  dvtest::FakeBotImports fake;

 private:
  std::vector<pcSource_t *> sources_;
};

TEST_F(Source, ReadsTokensAndJoinsStrings) {
  pcSource_t *s = Open("a \"x\" 1.5");
  EXPECT_STREQ(s->fileName, "t.c");
  scriptToken_t t;
  ASSERT_EQ(PC_ReadToken(s, &t), 1);
  EXPECT_STREQ(t.text, "a");
  ASSERT_EQ(PC_ReadToken(s, &t), 1);
  // A string token keeps its quotes in the text, unlike the strings the structure reader stores
  // further down.
  EXPECT_STREQ(t.text, "\"x\"");
  ASSERT_EQ(PC_ReadToken(s, &t), 1);
  EXPECT_EQ(t.type, TT_NUMBER);
  EXPECT_STREQ(s->lastToken.text, "1.5");
  // Running out of tokens gives 0 without a message; only the Expect calls treat the end as an
  // error.
  EXPECT_EQ(PC_ReadToken(s, &t), 0);
  EXPECT_TRUE(fake.prints.empty());
  EXPECT_EQ(PC_LoadSourceFile("missing.c"), nullptr);
  EXPECT_TRUE(fake.prints.empty()) << "a missing file is not reported here";
}

TEST_F(Source, CheckPushesBackAndUnreadGivesTheLastTokenAgain) {
  pcSource_t *s = Open("{ key }");
  // A failed check must leave the token in place: "{" is refused as "}" here and is still there
  // for the next check, which consumes it.
  EXPECT_EQ(PC_CheckTokenString(s, "}"), 0);
  EXPECT_EQ(PC_CheckTokenString(s, "{"), 1);
  scriptToken_t t;
  ASSERT_EQ(PC_ReadToken(s, &t), 1);
  EXPECT_STREQ(t.text, "key");
  PC_UnreadLastToken(s);
  ASSERT_EQ(PC_ExpectAnyToken(s, &t), 1);
  EXPECT_STREQ(t.text, "key");
  EXPECT_EQ(PC_ExpectTokenString(s, "}"), 1);
  // At the end of the source a check just answers 0, so the log stays empty. PC_ExpectTokenString
  // would report the missing "}".
  EXPECT_EQ(PC_CheckTokenString(s, "}"), 0);
  EXPECT_TRUE(fake.prints.empty());
}

TEST_F(Source, ExpectationsReportWhatTheyMissed) {
  // Each expectation consumes one token whether or not it is met, so the first seven calls walk
  // through a, b, "str", 5, 7, 0x10 and 2.5, and the last three run into the end.
  pcSource_t *s = Open("a\nb\n\"str\" 5 7 0x10 2.5");
  scriptToken_t t;
  EXPECT_EQ(PC_ExpectTokenString(s, "{"), 0);
  EXPECT_EQ(PC_ExpectTokenType(s, TT_NUMBER, 0, &t), 0);
  EXPECT_EQ(PC_ExpectTokenType(s, TT_STRING, 0, &t), 1);
  EXPECT_EQ(PC_ExpectTokenType(s, TT_NUMBER, TT_INTEGER, &t), 1);
  // The requested subtype bits must all be present: 7 is not hexadecimal, so it fails, while 0x10
  // on the next call has both requested bits.
  EXPECT_EQ(PC_ExpectTokenType(s, TT_NUMBER, TT_HEX | TT_DECIMAL | TT_LONG | TT_UNSIGNED, &t), 0);
  EXPECT_EQ(PC_ExpectTokenType(s, TT_NUMBER, TT_HEX | TT_INTEGER, &t), 1);
  EXPECT_EQ(PC_ExpectTokenType(s, TT_NUMBER, TT_INTEGER, &t), 0);
  // Past the end, the any-token and token-type calls print the same general message, while
  // PC_ExpectTokenString names the string it wanted. The line number stays at 3.
  EXPECT_EQ(PC_ExpectAnyToken(s, &t), 0);
  EXPECT_EQ(PC_ExpectTokenString(s, "}"), 0);
  EXPECT_EQ(PC_ExpectTokenType(s, TT_NAME, 0, &t), 0);
  EXPECT_EQ(Messages(),
            "3:file t.c, line 1: expected {, found a\n"
            "3:file t.c, line 2: expected a number, found b\n"
            // the last requested of decimal, hex, octal and binary names the base
            "3:file t.c, line 3: expected hex long unsigned, found 7\n"
            "3:file t.c, line 3: expected  integer, found 2.5\n"
            "3:file t.c, line 3: couldn't read expected token\n"
            "3:file t.c, line 3: couldn't find expected }\n"
            "3:file t.c, line 3: couldn't read expected token\n");
}

TEST_F(Source, DirectiveEntryRefusesWhatNamesNoDirective) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"#include \"x.c\"", "3:file t.c, line 1: file x.c not found\n"},
      {"a #", "3:file t.c, line 1: found # without name\n"},
      {"#\nx", "3:file t.c, line 2: found # at end of line\n"},
      {"## x", "3:file t.c, line 1: unknown precompiler directive x\n"},
      {"$evalnumber(1)", "3:file t.c, line 1: unknown precompiler directive evalnumber\n"},
      {"$\nx", "3:file t.c, line 2: found $ at end of line\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Messages() joins what the whole test has printed, so the log is emptied before each case.
    fake.prints.clear();
    pcSource_t *s = Open(c.text);
    scriptToken_t t;
    // Reads up to the first 0. A refused directive and a plain end of file both return 0, so only
    // the message compared below tells them apart.
    while (PC_ReadToken(s, &t)) {
    }
    EXPECT_EQ(Messages(), c.message);
  }
}

TEST_F(Source, JoinedStringsStopBelowTheTokenLimit) {
  // the lexer joins adjacent strings itself; strings pushed back in a row meet here
  pcSource_t *s = Open("\"" + std::string(300, 'a') + "\"");
  scriptToken_t str;
  // Takes the only token out of the file. It then serves as a template with the string type
  // already set, and the source behind the pushed tokens is empty.
  ASSERT_EQ(PC_ReadToken(s, &str), 1);
  // Pushed tokens come back last in, first out, so the second string is pushed before the first.
  // The push has to copy the token, as t is overwritten for the next push and gone when the lambda
  // returns.
  auto pushStrings = [&](size_t first, size_t second) {
    scriptToken_t t = str;
    strcpy(t.text, ("\"" + std::string(second, 'c') + "\"").c_str());
    PC_UnreadSourceToken(s, &t);
    strcpy(t.text, ("\"" + std::string(first, 'b') + "\"").c_str());
    PC_UnreadSourceToken(s, &t);
  };
  scriptToken_t t;
  pushStrings(300, 300);
  ASSERT_EQ(PC_ReadToken(s, &t), 1);
  EXPECT_EQ(std::string(t.text), "\"" + std::string(300, 'b') + std::string(300, 'c') + "\"");
  // 510 + 510 letters and one pair of quotes make 1022 characters, since the inner quotes are
  // dropped on joining. One letter more, 1023 characters, is refused below.
  pushStrings(510, 510);
  ASSERT_EQ(PC_ReadToken(s, &t), 1);
  EXPECT_EQ(strlen(t.text), 1022u);
  EXPECT_TRUE(fake.prints.empty());
  pushStrings(510, 511);
  EXPECT_EQ(PC_ReadToken(s, &t), 0);
  EXPECT_EQ(Messages(), "3:file t.c, line 1: string longer than MAX_TOKEN 1024\n");
}

// ---------------------------------------------------------------- structures

struct Sample {
  // The members cover each kind the field table can describe: int, float and string, alone and as
  // arrays. The reader reaches them only through the offsets in sampleFields.
  int32_t count;
  float speed;
  float mins[3];
  int32_t flags[2];
  char name[MAX_STRINGFIELD];
  char names[2][MAX_STRINGFIELD];
};

// Each entry holds a name, a byte offset, a type with an optional array bit, and the largest
// element count, which is 0 for single values. The entry with a null name ends the table, so new
// fields go before it.
const structField_t sampleFields[] = {
    {"count", (int)offsetof(Sample, count), FT_INT, 0},
    {"speed", (int)offsetof(Sample, speed), FT_FLOAT, 0},
    {"mins", (int)offsetof(Sample, mins), FT_FLOAT | FT_ARRAY, 3},
    {"flags", (int)offsetof(Sample, flags), FT_INT | FT_ARRAY, 2},
    {"name", (int)offsetof(Sample, name), FT_STRING, 0},
    {"names", (int)offsetof(Sample, names), FT_STRING | FT_ARRAY, 2},
    {nullptr, 0, 0, 0},
};
const structDef_t sampleDef = {(int)sizeof(Sample), sampleFields};

class Structure : public Source {
 protected:
  // Reads one structure over a record of marker values; the result of the read.
  int Read(const std::string &text) {
    // The marker bytes show which fields the reader left alone. They are written again for each
    // read, so nothing from an earlier text can pass for a new result.
    memset(&rec, 0x7f, sizeof(rec));
    fake.prints.clear();
    pcSource_t *s = Open(text);
    return PC_ReadStructure(s, &sampleDef, &rec);
  }
  // What the reader printed, without the file prefix.
  std::string Error() const {
    std::string out;
    for (const auto &p : fake.prints) {
      const std::string prefix = "file t.c, line ";
      std::string text = p.text;
      if (text.rfind(prefix, 0) == 0) {
        text = text.substr(text.find(": ") + 2);
      }
      out += text;
    }
    return out;
  }
  // Compares byte by byte, so it works for any field type, and one written byte other than 0x7f is
  // enough to fail.
  bool Untouched(const void *field, size_t size) const {
    for (size_t i = 0; i < size; i++) {
      if (((const unsigned char *)field)[i] != 0x7f) return false;
    }
    return true;
  }
  Sample rec;
};

TEST_F(Structure, FillsEveryFieldKind) {
  ASSERT_EQ(Read("{ count 12 speed -2.5 mins { -16, -16, 0 } flags { 3, -4 }\n"
                 "  name \"the \" \"name\" names { \"a\", \"b\" } }"),
            1)
      << Error();
  EXPECT_EQ(rec.count, 12);
  EXPECT_FLOAT_EQ(rec.speed, -2.5f);
  EXPECT_FLOAT_EQ(rec.mins[0], -16);
  EXPECT_FLOAT_EQ(rec.mins[1], -16);
  EXPECT_FLOAT_EQ(rec.mins[2], 0);
  EXPECT_EQ(rec.flags[0], 3);
  EXPECT_EQ(rec.flags[1], -4);
  EXPECT_STREQ(rec.name, "the name");
  EXPECT_STREQ(rec.names[0], "a");
  EXPECT_STREQ(rec.names[1], "b");
  EXPECT_EQ(Error(), "");
}

TEST_F(Structure, NumbersConvertToTheFieldsKind) {
  // Entries are found by name, so their order in the text need not follow the table: speed comes
  // before count here.
  ASSERT_EQ(Read("{ speed 3 count -32768 }"), 1) << Error();
  EXPECT_FLOAT_EQ(rec.speed, 3.0f);
  EXPECT_EQ(rec.count, -32768);
  ASSERT_EQ(Read("{ count 32767 speed 0x10 }"), 1) << Error();
  EXPECT_EQ(rec.count, 32767);
  EXPECT_FLOAT_EQ(rec.speed, 16.0f);
  // 4294967295 is 2^32 - 1, which a float cannot hold, so it rounds to 4294967296. The 16-bit
  // range that stops this number for an int field does not apply to a float field.
  ASSERT_EQ(Read("{ speed 4294967295 }"), 1) << Error();
  EXPECT_FLOAT_EQ(rec.speed, 4294967296.0f);
}

TEST_F(Structure, ShortAndEmptyArraysKeepTheRest) {
  // A "}" may end an array before its full count, and the elements not given keep their marker
  // bytes.
  ASSERT_EQ(Read("{ mins { 1 } }"), 1) << Error();
  EXPECT_FLOAT_EQ(rec.mins[0], 1);
  EXPECT_TRUE(Untouched(&rec.mins[1], 2 * sizeof(float)));
  ASSERT_EQ(Read("{ mins { } count 1 }"), 1) << Error();
  EXPECT_TRUE(Untouched(rec.mins, sizeof(rec.mins)));
  EXPECT_EQ(rec.count, 1);
  ASSERT_EQ(Read("{ mins { 1, } }"), 1) << Error();
  EXPECT_FLOAT_EQ(rec.mins[0], 1);
  EXPECT_TRUE(Untouched(&rec.mins[1], 2 * sizeof(float)));
  // the third value and its comma complete the array: its "}" ends the structure
  ASSERT_EQ(Read("{ mins { 1, 2, 3, } count 5 }"), 1) << Error();
  EXPECT_FLOAT_EQ(rec.mins[2], 3);
  // The read still returns 1, but "count 5" lies behind the brace taken as the structure's end and
  // is never reached.
  EXPECT_TRUE(Untouched(&rec.count, sizeof(rec.count)));
}

TEST_F(Structure, RefusesBadEntries) {
  // Two cases follow from how entries are read: "Count" fails because names are case sensitive,
  // and the 4 after a full array of three is taken for the next field name. A minus sign is a
  // token of its own, so a second one is reported as the missing number.
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"count 1 }", "expected {, found count\n"},
      {"", "couldn't find expected {\n"},
      {"{ count 1", "couldn't read expected token\n"},
      {"{ Count 1 }", "unknown structure field Count\n"},
      {"{ mins { 1, 2, 3, 4 } }", "unknown structure field 4\n"},
      {"{ mins { 1 2 } }", "expected a comma, found 2\n"},
      {"{ mins 1 }", "expected {, found 1\n"},
      {"{ mins { 1, ", "couldn't read expected token\n"},
      {"{ count 32768 }", "value 32768 out of range [-32768, 32767]\n"},
      {"{ count 40000 }", "value 40000 out of range [-32768, 32767]\n"},
      {"{ count -32769 }", "value -32769 out of range [-32768, 32767]\n"},
      {"{ count 4294967295 }", "value 4294967295 out of range [-32768, 32767]\n"},
      {"{ count 2.5 }", "unexpected float\n"},
      {"{ count + 1 }", "unexpected punctuation +\n"},
      {"{ count - - 1 }", "expected number, found -\n"},
      {"{ count x }", "expected number, found x\n"},
      {"{ count \"1\" }", "expected number, found \"1\"\n"},
      {"{ count -", "couldn't read expected token\n"},
      {"{ name 5 }", "expected a string, found 5\n"},
      {"{ names { \"a\", 5 } }", "expected a string, found 5\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read(c.text), 0);
    // An exact comparison of the joined log also proves that one bad entry gives a single message,
    // not a chain of them.
    EXPECT_EQ(Error(), c.error);
  }
}

TEST_F(Structure, LongTextsAreCutTo79Characters) {
  ASSERT_EQ(Read("{ name \"" + std::string(100, 'x') + "\" }"), 1) << Error();
  // 79 letters and the terminating zero are stored; the overlong text is shortened and the read
  // still succeeds.
  EXPECT_EQ(std::string(rec.name), std::string(79, 'x'));
}

TEST_F(Structure, ErrorsCarryTheLineOfTheSource) {
  EXPECT_EQ(Read("{\n count 1\n\n bogus 2 }"), 0);
  // Uses Messages() because Error() cuts off the line number, which is the point here: the empty
  // third line has to be counted too.
  EXPECT_EQ(Messages(), "3:file t.c, line 4: unknown structure field bogus\n");
}

// ---------------------------------------------------------------- CRC

TEST(Crc16, PublishedCheckValueAndEmptyInput) {
  EXPECT_EQ(CRC_ProcessString((const unsigned char *)"123456789", 9), 0x29B1);
  // With no bytes to process the start value 0xFFFF comes back unchanged, and a negative length is
  // treated the same way.
  EXPECT_EQ(CRC_ProcessString((const unsigned char *)"x", 0), 0xFFFF);
  EXPECT_EQ(CRC_ProcessString((const unsigned char *)"x", -5), 0xFFFF);
}

TEST(Crc16, AgreesWithPythonOnRandomInputs) {
  dvtest::TempDir dir;
  // A fixed seed gives the same inputs on each run, so a reported input number can be reproduced.
  std::mt19937 rng(1234);
  std::vector<std::vector<unsigned char>> inputs;
  {
    // The stream lives in its own block so that it is flushed and closed before Python opens the
    // file.
    std::ofstream in(dir.path() / "inputs.txt");
    for (int i = 0; i < 1000; i++) {
      // Lengths run from 0 to 299. An empty input becomes an empty line, for which Python still
      // prints a value, so both files stay in step.
      std::vector<unsigned char> data(rng() % 300);
      for (unsigned char &b : data) {
        b = (unsigned char)rng();
      }
      char hex[3];
      for (unsigned char b : data) {
        snprintf(hex, sizeof(hex), "%02x", b);
        in << hex;
      }
      in << "\n";
      inputs.push_back(data);
    }
  }
  // The script stands in single quotes so that its newlines and double quotes reach Python
  // unchanged. crc_hqx is started at 0xffff to match the start value of CRC_ProcessString.
  const std::string cmd = "python3 -c 'import sys, binascii\n"
                          "for line in sys.stdin:\n"
                          "    print(binascii.crc_hqx(bytes.fromhex(line.strip()), 0xffff))' < " +
                          (dir.path() / "inputs.txt").string() + " > " +
                          (dir.path() / "crcs.txt").string();
  ASSERT_EQ(system(cmd.c_str()), 0) << "python3 is needed for the independent values";
  std::ifstream out(dir.path() / "crcs.txt");
  for (size_t i = 0; i < inputs.size(); i++) {
    unsigned expected = 0;
    // Stops at the first unreadable value, because later values could no longer be matched to
    // their inputs.
    ASSERT_TRUE(out >> expected) << "line " << i;
    EXPECT_EQ(CRC_ProcessString(inputs[i].data(), (int)inputs[i].size()), expected)
        << "input " << i << " of " << inputs[i].size() << " bytes";
  }
}

}  // namespace
