/*
 * Checks how an argument vector becomes one command line: the program name is dropped, and
 * arguments that need it are quoted. A table covers the quoting, and a second test the size limit,
 * where whole arguments are kept and the result turns false once one does not fit.
 */
#include <string>
#include <vector>

#include "common/core/sys.h"
#include "tests/support/dvtest.h"

namespace {

struct JoinCase {
  std::vector<std::string> args;  // argv[0] first
  std::string expected;
};

// Fills the buffer with X so that a missing terminator shows up in the text. The pointers in argv
// borrow from args, which must outlive the call.
bool Join(const std::vector<std::string> &args, std::string *out, int size = MAX_SYS_CMDLINE) {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char> buf((size_t)size, 'X');
  bool ok = Sys_JoinCommandLine((int)args.size(), argv.data(), buf.data(), size);
  *out = buf.data();
  return ok;
}

TEST(CommandLine, JoinsArgumentsAsOneStartupLine) {
  const JoinCase cases[] = {
      {{"dravik-ded"}, ""},
      {{"/opt/c++/dravik-ded", "+map", "abc"}, "+map abc"},  // the program name is left out
      {{"dravik-ded", "+set", "a", "x+y z"}, "+set a \"x+y z\""},
      {{"dravik-ded", "+set", "fs_game", "x", "+map", "abc"}, "+set fs_game x +map abc"},
      {{"dravik-ded", "+set", "name", ""}, "+set name \"\""},
      {{"dravik-ded", "+set", "t", "a\tb"}, "+set t \"a\tb\""},
      {{"dravik-ded", "+say", "he said \"hi\""}, "+say \"he said hi\""},
      {{"dravik-ded", "+exec server.cfg"}, "+exec server.cfg"},  // a quoted whole line
      {{"dravik-ded", "a+b"}, "\"a+b\""},
  };
  for (const auto &c : cases) {
    std::string out;
    EXPECT_TRUE(Join(c.args, &out));
    EXPECT_EQ(out, c.expected) << "argument count " << c.args.size();
  }
}

TEST(CommandLine, KeepsAtMost1023CharactersOfWholeArguments) {
  std::string out;
  EXPECT_TRUE(Join({"p", std::string(1023, 'a')}, &out));
  EXPECT_EQ(out.size(), 1023u);

  EXPECT_FALSE(Join({"p", std::string(1024, 'a')}, &out));
  EXPECT_EQ(out, "");

  const std::string part(500, 'b');
  // Two parts and a space take 1001 characters; a third with its space would make 1502, past 1023.
  EXPECT_FALSE(Join({"p", part, part, part}, &out));
  EXPECT_EQ(out, part + " " + part);  // the third argument is not cut in half

  // Adding abcdef would need 4 + 1 + 6 characters and a terminator, 12 bytes against 8.
  EXPECT_FALSE(Join({"p", "+map", "abcdef"}, &out, 8));
  EXPECT_EQ(out, "+map");
}

}  // namespace
