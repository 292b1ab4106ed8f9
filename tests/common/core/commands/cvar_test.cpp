// Console variables: registration, rights, latching, validation, the cvar commands,
// module mirrors, info strings and the configuration writer.
#include <climits>
#include <cstring>
#include <string>

#include "tests/common/core/commands/fixture.h"

using cmdtest::Fresh;
using cmdtest::Exec;

namespace {

// Every test starts with cheats and developer mode off, since either switch lifts some of the
// rights under test, and TearDown leaves cheats on again. Fresh sets up a cvar with a given value
// and flags, Exec runs console text and returns what it printed, and the tests then look at the
// cvar itself. The cvar table is shared and outlives a test, so names carry a zz prefix and
// leftovers are unset where a test needs the cvar to be absent.
class Cvars : public ::testing::Test {
 protected:
  void SetUp() override {
    cmdtest::Reset();
    Cvar_Set("sv_cheats", "0");
    Cvar_Set("developer", "0");
  }
  void TearDown() override {
    Cvar_Set("sv_cheats", "1");
    Cvar_Set("developer", "0");
  }
};

// Registration takes over the existing cvar in place: the pointer stays the same, the user's "42"
// stays the value, "7" becomes the default, and the user-created flag is replaced by the
// registered ones. Names are found without regard to case.
TEST_F(Cvars, SetCreatesAUserCvarThatRegistrationAdopts) {
  // A leftover of this name would keep its own flags and default, and then set would only change
  // it and not create it.
  if (cvar_t *old = Cvar_FindVar("zz_adopt")) {
    Cvar_Unset(old);
  }
  Exec("set zz_adopt 42\n");
  cvar_t *v = Cvar_FindVar("ZZ_ADOPT");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->flags, (unsigned)CVAR_USER_CREATED);
  EXPECT_EQ(v->integer, 42);

  cvar_t *r = Cvar_Get("zz_adopt", "7", CVAR_ARCHIVE);
  EXPECT_EQ(r, v);
  EXPECT_EQ(r->flags, (unsigned)CVAR_ARCHIVE);
  EXPECT_STREQ(r->string, "42");
  EXPECT_STREQ(r->resetString, "7");

  // a read-only registration replaces the user's value by its default
  Cvar_Unset(v);
  Exec("set zz_adopt 42\n");
  r = Cvar_Get("zz_adopt", "7", CVAR_ROM);
  EXPECT_STREQ(r->string, "7");
  EXPECT_EQ(r->latchedString, nullptr);
}

// Other flags add up, but the flags telling who created a cvar survive only when the new
// registration comes from the same kind of owner. An engine registration clears them, and an
// engine cvar does not gain them when a module or a server registers it. The user's value normally
// survives, except under a flag such as CVAR_DEVELOPER, where the default replaces it.
TEST_F(Cvars, RegistrationMergesFlags) {
  struct MergeCase {
    unsigned existing, registered, result;
    const char *value;  // the value after the registration
  };
  const MergeCase cases[] = {
      {CVAR_VM_CREATED, CVAR_VM_CREATED | CVAR_ARCHIVE, CVAR_VM_CREATED | CVAR_ARCHIVE, "old"},
      {CVAR_VM_CREATED, CVAR_ARCHIVE, CVAR_ARCHIVE, "old"},
      {0, CVAR_VM_CREATED, 0, "old"},
      {CVAR_SERVER_CREATED | CVAR_ROM, CVAR_SERVER_CREATED, CVAR_SERVER_CREATED | CVAR_ROM, "old"},
      {CVAR_SERVER_CREATED | CVAR_ROM, CVAR_LATCH, CVAR_ROM | CVAR_LATCH, "old"},
      // a module takes over a cvar a server created: its default wins
      {CVAR_SERVER_CREATED | CVAR_ROM, CVAR_VM_CREATED, 0, "def"},
      {0, CVAR_SERVER_CREATED, 0, "old"},
      {CVAR_USER_CREATED, CVAR_CHEAT, CVAR_CHEAT, "old"},
      {CVAR_USER_CREATED, CVAR_DEVELOPER, CVAR_DEVELOPER, "def"},
  };
  for (const MergeCase &c : cases) {
    // The value and default start as "old" and the registration passes "def", so the final string
    // tells which side won.
    Fresh("zz_merge", "old", c.existing);
    cvar_t *v = Cvar_Get("zz_merge", "def", c.registered);
    EXPECT_EQ(v->flags, c.result) << c.existing << " " << c.registered;
    EXPECT_STREQ(v->string, c.value) << c.existing << " " << c.registered;
  }
  // two different defaults: the first stays, developers hear about it
  Fresh("zz_merge", "one", 0);
  // The warning is printed for developers only, so the switch has to be on before the second
  // registration.
  Cvar_Set("developer", "1");
  dvtest::PrintCapture p;
  cvar_t *v = Cvar_Get("zz_merge", "two", 0);
  EXPECT_STREQ(v->resetString, "one");
  EXPECT_EQ(p.text(), "^5Warning: cvar \"zz_merge\" given initial values: \"one\" and \"two\"\n");
  EXPECT_FATAL(Cvar_Get(nullptr, "1", 0), "Cvar_Get: NULL parameter");
}

// The callback is offered the names of the whole table, so it keeps only those with this test's
// prefix.
TEST_F(Cvars, CompletionOffersNamesButNotHiddenOnes) {
  Fresh("zzcomp_shown", "1", 0);
  Fresh("zzcomp_hidden", "1", CVAR_NOTABCOMPLETE);
  static std::string names;
  // The string is static and would still hold the names of an earlier run if the test were
  // repeated in one process.
  names.clear();
  Cvar_CommandCompletion([](const char *s) {
    if (!strncmp(s, "zzcomp_", 7)) {
      names += s;
    }
  });
  EXPECT_EQ(names, "zzcomp_shown");
}

// Read-only is checked before cheat protection, so a cvar with both flags gives the read-only
// message. Protected and private do not restrict the user at the console; they matter for
// restricted sources.
TEST_F(Cvars, UserSetsFollowTheRights) {
  struct RightsCase {
    unsigned flags;
    const char *message;  // printed by a refused user set, "" when allowed
  };
  const RightsCase cases[] = {
      {0, ""},
      {CVAR_ROM, "zz_right is read only.\n"},
      {CVAR_INIT, "zz_right is write protected.\n"},
      {CVAR_CHEAT, "zz_right is cheat protected.\n"},
      {CVAR_DEVELOPER, "zz_right can be set only in developer mode.\n"},
      {CVAR_ROM | CVAR_CHEAT, "zz_right is read only.\n"},
      {CVAR_PROTECTED, ""},
      {CVAR_PRIVATE, ""},
  };
  for (const RightsCase &c : cases) {
    Fresh("zz_right", "old", c.flags);
    std::string out = Exec("set zz_right new\n");
    EXPECT_EQ(out, c.message) << c.flags;
    EXPECT_STREQ(Cvar_VariableString("zz_right"), c.message[0] ? "old" : "new") << c.flags;
    // engine code sets with force whatever the flags
    Cvar_Set("zz_right", "forced");
    EXPECT_STREQ(Cvar_VariableString("zz_right"), "forced") << c.flags;
  }
  // the cheat and developer rules lift with their switches
  Fresh("zz_right", "old", CVAR_CHEAT);
  Cvar_Set("sv_cheats", "1");
  EXPECT_EQ(Exec("set zz_right new\n"), "");
  Fresh("zz_right", "old", CVAR_DEVELOPER);
  Cvar_Set("developer", "1");
  EXPECT_EQ(Exec("set zz_right new\n"), "");
  EXPECT_STREQ(Cvar_VariableString("zz_right"), "new");
}

// This path looks only at the protected and private flags. Read-only and cheat cvars are changed,
// because apart from that check the set is forced. A null value is refused under the same rule but
// with its own message, as there is no new value to show.
TEST_F(Cvars, SafeSetsRefuseProtectedAndPrivateOnly) {
  struct SafeCase {
    unsigned flags;
    bool refused;
  };
  const SafeCase cases[] = {{0, false},
                            {CVAR_ROM, false},
                            {CVAR_CHEAT, false},
                            {CVAR_PROTECTED, true},
                            {CVAR_PRIVATE, true}};
  for (const SafeCase &c : cases) {
    Fresh("zz_safe", "old", c.flags);
    dvtest::PrintCapture p;
    Cvar_SetSafe("zz_safe", "new");
    EXPECT_EQ(p.text(), c.refused ? "^3Restricted source tried to set \"zz_safe\" to \"new\"\n" : "");
    EXPECT_STREQ(Cvar_VariableString("zz_safe"), c.refused ? "old" : "new");
    p.clear();
    Cvar_SetSafe("zz_safe", nullptr);
    EXPECT_EQ(p.text(), c.refused ? "^3Restricted source tried to modify \"zz_safe\"\n" : "");
  }
}

// A set on a latched cvar leaves the string alone and parks the new value in latchedString. The
// modification count still goes up, so a reader that compares counts sees a change although the
// value is the same.
TEST_F(Cvars, LatchedValuesWaitForTheNextRegistration) {
  cvar_t *v = Fresh("zz_latch", "1", CVAR_LATCH);
  int count = v->modificationCount;
  EXPECT_EQ(Exec("zz_latch 2\n"), "zz_latch will be changed upon restarting.\n");
  EXPECT_STREQ(v->string, "1");
  ASSERT_NE(v->latchedString, nullptr);
  EXPECT_STREQ(v->latchedString, "2");
  EXPECT_EQ(v->modificationCount, count + 1);
  EXPECT_EQ(Exec("zz_latch 2\n"), "");  // the same latched value changes nothing
  EXPECT_EQ(v->modificationCount, count + 1);

  // setting back to the current value cancels the latch
  EXPECT_EQ(Exec("zz_latch 1\n"), "");
  EXPECT_EQ(v->latchedString, nullptr);

  Exec("zz_latch 3\n");
  EXPECT_NE(Exec("print zz_latch\n").find("latched: \"3\"\n"), std::string::npos);
  // Registering again is the moment the parked "3" becomes the value. The default "1" passed here
  // does not override it.
  Cvar_Get("zz_latch", "1", CVAR_LATCH);
  EXPECT_STREQ(v->string, "3");
  EXPECT_EQ(v->latchedString, nullptr);

  // a forced set drops the latch
  Exec("zz_latch 4\n");
  Cvar_Set("zz_latch", "5");
  EXPECT_STREQ(v->string, "5");
  EXPECT_EQ(v->latchedString, nullptr);
}

// Input that is not a number falls back to the default, here 125, while a number is corrected. The
// fraction is cut before the limits are applied: 3.7 with a minimum of 5 becomes 3 and then 5, and
// the message names both reasons. Without limits a number too big for an int passes with its text
// unchanged. A refused path also goes back to the default.
TEST_F(Cvars, ValidatorsClampAndExplain) {
  struct ValidateCase {
    cvarValidator_t type;
    const char *mins, *maxs, *input, *result, *message;
  };
  const ValidateCase cases[] = {
      {CV_INTEGER, "0", "1000", "2000", "1000",
       "WARNING: cvar 'zz_v' is out of range (max '1000'), setting to '1000'\n"},
      {CV_INTEGER, "0", "1000", "abc", "125",
       "WARNING: cvar 'zz_v' must be numeric, setting to '125'\n"},
      {CV_INTEGER, "0", "1000", "3.7", "3",
       "WARNING: cvar 'zz_v' must be integral, setting to '3'\n"},
      {CV_INTEGER, "5", nullptr, "3.7", "5",
       "WARNING: cvar 'zz_v' must be integral and is out of range (min '5'), setting to '5'\n"},
      {CV_INTEGER, "0", "1000", "-1", "0",
       "WARNING: cvar 'zz_v' is out of range (min '0'), setting to '0'\n"},
      {CV_INTEGER, nullptr, nullptr, "99999999999", "99999999999", ""},
      {CV_INTEGER, "0", "1000", "500", "500", ""},
      {CV_FLOAT, "0.5", "2", "0.25", "0.5",
       "WARNING: cvar 'zz_v' is out of range (min '0.5'), setting to '0.5'\n"},
      {CV_FLOAT, "0.5", "2", "2.5", "2",
       "WARNING: cvar 'zz_v' is out of range (max '2'), setting to '2'\n"},
      {CV_FLOAT, "0.5", "2", "1.5", "1.5", ""},
      {CV_FLOAT, nullptr, nullptr, "1e", "125",
       "WARNING: cvar 'zz_v' must be numeric, setting to '125'\n"},
      {CV_FSPATH, nullptr, nullptr, "../up", "125",
       "WARNING: cvar 'zz_v' contains invalid patterns\n"},
      {CV_FSPATH, nullptr, nullptr, "mymod", "mymod", ""},
  };
  for (const ValidateCase &c : cases) {
    // Set up anew for each case, so that neither the validator nor the corrected value of the case
    // before carries over.
    cvar_t *v = Fresh("zz_v", "125", 0);
    Cvar_CheckRange(v, c.mins, c.maxs, c.type);
    EXPECT_EQ(Exec(std::string("zz_v ") + c.input + "\n"), c.message) << c.input;
    EXPECT_STREQ(v->string, c.result) << c.input;
  }
  cvar_t *v = Fresh("zz_v", "12", 0);
  dvtest::PrintCapture p;
  // An unknown type is reported and the call sets up no check, so the valid call below starts with
  // the value still at 12.
  Cvar_CheckRange(v, nullptr, nullptr, (cvarValidator_t)9);
  EXPECT_EQ(p.text(), "^3Invalid validation type 9 for zz_v\n");
  p.clear();
  // setting a range validates the current value at once
  Cvar_CheckRange(v, "0", "10", CV_INTEGER);
  EXPECT_EQ(p.text(), "WARNING: cvar 'zz_v' is out of range (max '10'), setting to '10'\n");
  EXPECT_EQ(v->integer, 10);
}

// The text is kept as given while the numbers derived from it are bounded: 99999999999 is above
// 2147483647 and gives INT_MAX. A float that overflows, as 1e999 does, gives 0 and not infinity.
// Leading blanks and trailing letters are tolerated, so " 12abc" reads as 12.
TEST_F(Cvars, DerivedNumbersSaturateOnOverflow) {
  cvar_t *v = Fresh("zz_num", "99999999999", 0);
  EXPECT_EQ(v->integer, INT_MAX);
  Cvar_Set("zz_num", "-99999999999");
  EXPECT_EQ(v->integer, INT_MIN);
  Cvar_Set("zz_num", "1e999");
  EXPECT_EQ(v->value, 0.0f);
  Cvar_Set("zz_num", " 12abc");
  EXPECT_EQ(v->integer, 12);

  // Whole numbers are written without decimals and others with six. 1e20 is whole but does not fit
  // an int, so it takes the decimal form and shows the nearest float, 100000002004087734272.
  Cvar_SetValue("zz_num", 3.0f);
  EXPECT_STREQ(v->string, "3");
  Cvar_SetValue("zz_num", 2.5f);
  EXPECT_STREQ(v->string, "2.500000");
  Cvar_SetValue("zz_num", 1e20f);
  EXPECT_STREQ(v->string, "100000002004087734272.000000");
  Cvar_SetIntegerValue("zz_num", -7);
  EXPECT_STREQ(v->string, "-7");
}

// The command is found without regard to case, but the letter that selects the flag is compared
// exactly, so "SETA" sets the value and adds no flag. The arguments are joined with single spaces,
// which turns "a b  c" into "a b c".
TEST_F(Cvars, SetCommandsAddTheirFlag) {
  struct SetCase {
    const char *command;
    unsigned added;
  };
  const SetCase cases[] = {{"set", 0},
                           {"seta", CVAR_ARCHIVE},
                           {"setu", CVAR_USERINFO},
                           {"sets", CVAR_SERVERINFO},
                           {"SETA", 0}};
  for (const SetCase &c : cases) {
    cvar_t *v = Fresh("zz_flag", "0", 0);
    // Cleared first, so that the bits checked below can only come from this one command.
    cvarModifiedFlags = 0;
    Exec(std::string(c.command) + " zz_flag a b  c\n");
    EXPECT_STREQ(v->string, "a b c") << c.command;
    EXPECT_EQ(v->flags, c.added) << c.command;
    EXPECT_EQ(cvarModifiedFlags & c.added, c.added) << c.command;
  }
  EXPECT_EQ(Exec("set\n"), "usage: set <variable> <value>\n");
  // With a name but no value the command prints the cvar instead of setting it to an empty string.
  EXPECT_EQ(Exec("seta zz_flag\n"), "\"zz_flag\" is:\"a b c^7\" default:\"0^7\"\n");
  EXPECT_EQ(Exec("print zz_nothing_here\n"), "Cvar zz_nothing_here does not exist.\n");
  EXPECT_EQ(Exec("print\n"), "usage: print <variable>\n");

  // a refused seta still archives; a refused setu on a private cvar publishes nothing
  cvar_t *v = Fresh("zz_flag", "0", CVAR_ROM);
  EXPECT_EQ(Exec("seta zz_flag 1\n"), "zz_flag is read only.\n");
  EXPECT_EQ(v->flags, (unsigned)(CVAR_ROM | CVAR_ARCHIVE));
  v = Fresh("zz_secret", "hunter2", CVAR_ROM | CVAR_PRIVATE);
  EXPECT_EQ(Exec("setu zz_secret x\nsets zz_secret x\n"),
            "zz_secret is read only.\nzz_secret is read only.\n");
  EXPECT_EQ(v->flags, (unsigned)(CVAR_ROM | CVAR_PRIVATE));
  Cvar_Unset(v);
}

// The name alone prints the cvar. The latch and the description appear only when there is one, and
// a read-only cvar is shown without its default.
TEST_F(Cvars, PrintShowsValueDefaultLatchAndDescription) {
  cvar_t *v = Fresh("zz_print", "1", CVAR_LATCH);
  Cvar_SetDescription(v, "how many");
  Exec("zz_print 2\n");
  EXPECT_EQ(Exec("zz_print\n"),
            "\"zz_print\" is:\"1^7\" default:\"1^7\"\nlatched: \"2\"\nhow many\n");
  v = Fresh("zz_print", "1", CVAR_ROM);
  EXPECT_EQ(Exec("zz_print\n"), "\"zz_print\" is:\"1^7\"\n");
}

// Only a cvar the user created can be unset; others are refused and stay. A name that is gone
// reports CVAR_NONEXISTENT, which keeps it apart from a cvar with no flags.
TEST_F(Cvars, ResetAndUnset) {
  cvar_t *v = Fresh("zz_reset", "def", 0);
  Cvar_Set("zz_reset", "changed");
  Exec("reset zz_reset\n");
  EXPECT_STREQ(v->string, "def");
  EXPECT_EQ(Exec("reset\n"), "usage: reset <variable>\n");

  EXPECT_EQ(Exec("unset zz_reset\n"), "Error: unset: Variable zz_reset is not user created.\n");
  Exec("set zz_user 1\n");
  EXPECT_EQ(Exec("unset zz_user\n"), "");
  EXPECT_EQ(Cvar_FindVar("zz_user"), nullptr);
  EXPECT_EQ(Exec("unset\n"), "Usage: unset <varname>\n");
  EXPECT_EQ(Cvar_Flags("zz_user"), CVAR_NONEXISTENT);
  // The modified mark is a field of its own and not one of the stored flags. The cvar has no
  // flags, so the result is the one bit that Cvar_Flags adds for it.
  v->modified = true;
  EXPECT_EQ(Cvar_Flags("zz_reset"), (unsigned)CVAR_MODIFIED);
}

// With a list, the value after the current one is taken, wrapping from 3 to 1, and a value not in
// the list goes to the first. Without a list, zero becomes 1 and anything else 0. The test for
// zero uses the float: 0.5 counts as set, though its integer part is 0. A list of one value is
// refused, and a missing cvar is created as 1.
TEST_F(Cvars, ToggleCyclesThroughValues) {
  struct ToggleCase {
    const char *start, *args, *result;
  };
  const ToggleCase cases[] = {
      {"3", " 1 2 3", "1"}, {"7", " 1 2 3", "1"}, {"2", " 1 2 3", "3"},
      {"0", "", "1"},       {"5", "", "0"},       {"0.5", "", "0"},
  };
  for (const ToggleCase &c : cases) {
    cvar_t *v = Fresh("zz_tog", c.start, 0);
    Exec(std::string("toggle zz_tog") + c.args + "\n");
    EXPECT_STREQ(v->string, c.result) << c.start << c.args;
  }
  EXPECT_EQ(Exec("toggle zz_tog 1\n"), "toggle: nothing to toggle to\n");
  EXPECT_EQ(Exec("toggle\n"), "usage: toggle <variable> [value1, value2, ...]\n");
  if (cvar_t *old = Cvar_FindVar("zz_tog_new")) {
    Cvar_Unset(old);
  }
  Exec("toggle zz_tog_new\n");
  EXPECT_STREQ(Cvar_VariableString("zz_tog_new"), "1");
}

// Dividing by zero, or taking a remainder by zero, leaves the value as it was. The optional caps
// limit the result: 5 + 10 = 15 is cut to 12, and 5 - 10 = -5 is raised to 0. The operand may be
// the name of a cvar, so zz_operand stands for 4. Adding 2147483647 twice prints 4294967296
// because each operand rounds to 2147483648 as a float.
TEST_F(Cvars, VarfuncComputesWithoutFaulting) {
  struct FuncCase {
    const char *start, *args, *result;
  };
  const FuncCase cases[] = {
      {"5", "add zz_f 3", "8"},
      {"5", "sub zz_f 7", "-2"},
      {"5", "mul zz_f 2.5", "12.500000"},
      {"7", "div zz_f 2", "3.500000"},
      {"7", "div zz_f 0", "7"},
      {"7", "mod zz_f 4", "3"},
      {"7", "mod zz_f 0", "7"},
      {"5", "add zz_f 10 0 12", "12"},
      {"5", "sub zz_f 10 0 12", "0"},
      {"5", "add zz_f zz_operand", "9"},
      {"0", "cos zz_f 0", "1"},
      {"0", "sin zz_f 0", "0"},
      {"-2147483648", "div zz_f -1", "2147483648.000000"},
      {"-2147483648", "mod zz_f -1", "0"},
      {"2147483647", "add zz_f 2147483647", "4294967296.000000"},
  };
  Fresh("zz_operand", "4", 0);
  for (const FuncCase &c : cases) {
    cvar_t *v = Fresh("zz_f", c.start, 0);
    Exec(std::string("varfunc ") + c.args + "\n");
    EXPECT_STREQ(v->string, c.result) << c.args;
  }
  // with an integer validator the integer side is used, saturated
  cvar_t *v = Fresh("zz_f", "-2147483648", 0);
  // The smallest int divided by -1 is 2147483648, one more than an int can hold. Both that
  // division and its remainder are undefined for plain ints in C++, so the integer side must catch
  // the divisor -1 before it calculates.
  Cvar_CheckRange(v, nullptr, nullptr, CV_INTEGER);
  Exec("varfunc div zz_f -1\n");
  EXPECT_EQ(v->integer, INT_MAX);
  Cvar_Set("zz_f", "-2147483648");
  Exec("varfunc mod zz_f -1\n");
  EXPECT_EQ(v->integer, 0);

  // With modulus 6 the accepted results run from 0 to 5 although the base is 1, so the base does
  // not raise the lower bound. One draw could be in range by luck, hence fifty.
  for (int i = 0; i < 50; i++) {
    Exec("varfunc rand zz_rand 1 6\n");
    int r = Cvar_VariableIntegerValue("zz_rand");
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 5);
  }
  Exec("varfunc rand zz_rand 2147483647 -1\n");  // base overflow and a modulus of -1
  EXPECT_STREQ(Cvar_VariableString("zz_rand"), "0");

  EXPECT_EQ(Exec("varfunc add zz_f_missing 1\n"), "Cvar 'zz_f_missing' does not exist.\n");
  // Arithmetic follows the read-only rule too, but with its own wording, and the cvar must exist
  // beforehand, unlike for toggle or rand.
  Fresh("zz_f", "1", CVAR_ROM);
  EXPECT_EQ(Exec("varfunc add zz_f 1\n"), "Cvar 'zz_f' is write-protected.\n");
  EXPECT_EQ(Exec("varfunc pow zz_f 1\n"), "varfunc: unknown function pow\n");
  EXPECT_EQ(Exec("varfunc add\n"),
            "usage: \n  \\varfunc <add|sub|mul|div|mod|sin|cos> <cvar> <value> [lo.cap] "
            "[hi.cap]\n  \\varfunc rand <cvar> [base] [modulus]\n");
}

// The cvars are made in the order b, a, C and listed as C, a, b: the sort goes by character code,
// where capitals come before small letters. Each flag has a fixed column and a missing one leaves
// a blank, so the names line up after ten characters.
TEST_F(Cvars, CvarlistShowsFlagColumnsSorted) {
  Fresh("zzl_b", "2", CVAR_SERVERINFO | CVAR_SYSTEMINFO | CVAR_USERINFO | CVAR_ROM);
  Fresh("zzl_a", "1", CVAR_INIT | CVAR_ARCHIVE | CVAR_LATCH | CVAR_CHEAT | CVAR_USER_CREATED);
  Fresh("zzl_C", "3", 0);
  std::string out = Exec("cvarlist zzl_*\n");
  std::string expected =
      "          zzl_C \"3\"\n"
      "    IALC? zzl_a \"1\"\n"
      "SsUR      zzl_b \"2\"\n";
  // Only the start is compared exactly, since the totals that follow depend on how many cvars the
  // rest of the program and the other tests have created.
  ASSERT_EQ(out.substr(0, expected.size()), expected) << out;
  EXPECT_NE(out.find("\n\n"), std::string::npos);
  EXPECT_NE(out.find(" total cvars\n"), std::string::npos);
  EXPECT_NE(out.find(" cvar indexes\n"), std::string::npos);
}

// A cvar counts as modified when its value differs from its default, so the one still at "1" must
// not be listed.
TEST_F(Cvars, CvarModifiedListsChangedValues) {
  Fresh("zzm_same", "1", 0);
  cvar_t *changed = Fresh("zzm_changed", "1", 0);
  Cvar_Set("zzm_changed", "2");
  std::string out = Exec("cvar_modified zzm_*\n");
  EXPECT_NE(out.find("          zzm_changed \"2\", default \"1\"\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("zzm_same"), std::string::npos);
  Cvar_Unset(changed);
}

// The three engine cvars get values other than their defaults, so a reset would show. Only the
// plain one goes back; read-only and no-restart cvars keep "x". User-created cvars are removed,
// but those of modules survive the console command and go only when Cvar_Restart is called with
// true.
TEST_F(Cvars, RestartResetsKeepsAndRemoves) {
  cvar_t *plain = Fresh("zzr_plain", "def", 0);
  cvar_t *rom = Fresh("zzr_rom", "def", CVAR_ROM);
  cvar_t *norestart = Fresh("zzr_keep", "def", CVAR_NORESTART);
  Cvar_Set("zzr_plain", "x");
  Cvar_Set("zzr_rom", "x");
  Cvar_Set("zzr_keep", "x");
  Exec("set zzr_user 1\n");
  Fresh("zzr_module", "1", CVAR_VM_CREATED);
  Exec("cvar_restart\n");
  EXPECT_STREQ(plain->string, "def");
  EXPECT_STREQ(rom->string, "x");
  EXPECT_STREQ(norestart->string, "x");
  EXPECT_EQ(Cvar_FindVar("zzr_user"), nullptr);
  EXPECT_NE(Cvar_FindVar("zzr_module"), nullptr);
  Cvar_Restart(true);
  EXPECT_EQ(Cvar_FindVar("zzr_module"), nullptr);
}

// No listen server runs in the test, so the plain command must only warn and leave the cvar in
// place. With -f the removal happens and each cvar is named; the output is searched and not
// compared whole, because other user cvars may be trimmed as well.
TEST_F(Cvars, TrimNeedsAListenServerOrForce) {
  Exec("set zzt_user 1\n");
  std::string out = Exec("cvar_trim\n");
  EXPECT_EQ(out,
            "^3 You're not running a listen server, so not all subsystems/VMs are loaded.\n"
            "^3 This means you'd remove cvars that are probably best kept around.\n"
            "^3 If you don't care, you can force the call by running '\\cvar_trim -f'.\n"
            "^3 You've been warned.\n");
  EXPECT_NE(Cvar_FindVar("zzt_user"), nullptr);
  out = Exec("cvar_trim -f\n");
  EXPECT_NE(out.find("unset cvar^3 zzt_user\n"), std::string::npos);
  EXPECT_EQ(Cvar_FindVar("zzt_user"), nullptr);
}

// The three cvars are created in a different order from the one expected, so the positions show
// that the order comes from the owner: engine, then module, then user.
TEST_F(Cvars, InfoStringPutsEngineCvarsFirst) {
  Fresh("zzi_user", "u", CVAR_USERINFO | CVAR_USER_CREATED);
  Fresh("zzi_engine", "e", CVAR_USERINFO);
  Fresh("zzi_module", "m", CVAR_USERINFO | CVAR_VM_CREATED);
  // Starts as true so that the check below proves the call writes false and does not merely leave
  // the flag alone.
  bool truncated = true;
  std::string info = Cvar_InfoString(CVAR_USERINFO, &truncated);
  EXPECT_FALSE(truncated);
  size_t e = info.find("\\zzi_engine\\e"), m = info.find("\\zzi_module\\m"),
         u = info.find("\\zzi_user\\u");
  ASSERT_NE(e, std::string::npos) << info;
  ASSERT_NE(m, std::string::npos) << info;
  ASSERT_NE(u, std::string::npos) << info;
  EXPECT_LT(e, m);
  EXPECT_LT(m, u);

  // when space runs out the user's cvar is dropped first: this one leaves room for the
  // engine's and the module's but not for the user's
  cvar_t *big = Fresh("zzi_big", std::string(1020 - info.size(), 'x').c_str(), CVAR_USERINFO);
  info = Cvar_InfoString(CVAR_USERINFO, &truncated);
  EXPECT_TRUE(truncated);
  EXPECT_NE(info.find("\\zzi_big\\"), std::string::npos);
  EXPECT_EQ(info.find("zzi_user"), std::string::npos);
  EXPECT_NE(info.find("zzi_module"), std::string::npos);
  char buf[16];
  // The buffer of 16 takes 15 characters and the terminator, so a long string is cut at the end
  // and must not run past it.
  Cvar_InfoStringBuffer(CVAR_USERINFO, buf, sizeof(buf));
  EXPECT_EQ(strlen(buf), 15u);
  // The big variant has room for all entries, so the user's cvar is back and nothing is reported
  // as truncated.
  std::string bigInfo = Cvar_InfoString_Big(CVAR_USERINFO, &truncated);
  EXPECT_FALSE(truncated);
  EXPECT_NE(bigInfo.find("zzi_user"), std::string::npos);
  for (const char *n : {"zzi_user", "zzi_engine", "zzi_module"}) {
    Cvar_Unset(Cvar_FindVar(n));
  }
  Cvar_Unset(big);
}

// A mirror is the module's own copy of a cvar, filled at registration and refreshed by
// Cvar_Update. A module cannot protect a cvar: the flag it passes is dropped, and CVAR_VM_CREATED
// is added.
TEST_F(Cvars, ModuleRegistrationMirrorsAndRespectsProtection) {
  vmCvar_t mirror;
  // Filled with a pattern, so the checks below can pass only if registration really writes the
  // fields.
  memset(&mirror, 0x55, sizeof(mirror));
  if (cvar_t *old = Cvar_FindVar("zzvm_a")) {
    Cvar_Unset(old);
  }
  Cvar_Register(&mirror, "zzvm_a", "17", CVAR_ARCHIVE | CVAR_PROTECTED, 1);
  cvar_t *v = Cvar_FindVar("zzvm_a");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->flags, (unsigned)(CVAR_ARCHIVE | CVAR_VM_CREATED));
  EXPECT_EQ(mirror.integer, 17);
  EXPECT_STREQ(mirror.string, "17");
  EXPECT_EQ(mirror.modificationCount, v->modificationCount);

  // Changing the cvar does not touch the mirror; its value follows only when Cvar_Update is
  // called.
  Cvar_Set("zzvm_a", "18");
  Cvar_Update(&mirror, 1);
  EXPECT_EQ(mirror.integer, 18);

  // a protected cvar: the module gets a mirror but changes neither default nor flags
  Fresh("zzvm_prot", "secret", CVAR_PROTECTED);
  Cvar_Register(&mirror, "zzvm_prot", "other", CVAR_ARCHIVE, 1);
  cvar_t *p = Cvar_FindVar("zzvm_prot");
  EXPECT_STREQ(mirror.string, "secret");
  EXPECT_EQ(p->flags, (unsigned)CVAR_PROTECTED);
  EXPECT_STREQ(p->resetString, "secret");

  // a private cvar is invisible to a restricted module
  Fresh("zzvm_priv", "secret", CVAR_PRIVATE);
  memset(&mirror, 0, sizeof(mirror));
  Cvar_Register(&mirror, "zzvm_priv", "x", 0, 1);
  EXPECT_STREQ(mirror.string, "");
  char buf[32];
  // The last argument names the flags that hide a value from this caller. The cvar exists and
  // still reads as an empty string, whereas the plain call below returns the value.
  Cvar_VariableStringBufferSafe("zzvm_priv", buf, sizeof(buf), CVAR_PRIVATE);
  EXPECT_STREQ(buf, "");
  Cvar_VariableStringBuffer("zzvm_priv", buf, sizeof(buf));
  EXPECT_STREQ(buf, "secret");
}

// The handle is a plain field of the mirror, which the module can write, so it must be checked
// before it is used as an index. MAX_CVARS is the first index past the end, and the negative
// values would pass a check that looked at the upper bound alone.
TEST_F(Cvars, UpdateRefusesHandlesOutsideTheTable) {
  vmCvar_t mirror;
  memset(&mirror, 0, sizeof(mirror));
  for (int32_t handle : {-1, INT_MIN, MAX_CVARS, INT_MAX}) {
    mirror.handle = handle;
    EXPECT_EQ(cmdtest::CatchDrop([&] { Cvar_Update(&mirror, 0); }),
              "Cvar_Update: handle out of range")
        << handle;
  }
  // a long value is cut to fit the mirror
  Fresh("zzvm_long", std::string(300, 'y').c_str(), 0);
  dvtest::PrintCapture p;
  // The value has 300 characters and the mirror keeps 255 plus the terminator. The cut is
  // reported, and the cvar itself is not what gets shortened.
  Cvar_Register(&mirror, "zzvm_long", "", 0, 0);
  EXPECT_EQ(strlen(mirror.string), 255u);
  EXPECT_NE(p.text().find("exceeds MAX_CVAR_VALUE_STRING - truncate\n"), std::string::npos);
}

// A name with one of these characters is reported, and the call goes on with a cvar named BADNAME,
// so the caller still gets a usable pointer and not null.
TEST_F(Cvars, InvalidNamesBecomeBadname) {
  dvtest::PrintCapture p;
  cvar_t *v = Cvar_Get("bad;name", "1", 0);
  EXPECT_EQ(p.text(), "invalid cvar name string: bad;name\n");
  EXPECT_STREQ(v->name, "BADNAME");
  for (const char *bad : {"a\"b", "a%b", "a\\b", "a b", "a~b"}) {
    p.clear();
    Cvar_Set(bad, "2");
    EXPECT_EQ(p.text(), std::string("invalid cvar name string: ") + bad + "\n");
  }
  // A long name made of valid characters is taken as it is: all 1022 come back uncut and the name
  // is not replaced.
  EXPECT_EQ(Cvar_Get(std::string(1022, 'n').c_str(), "1", 0)->name, std::string(1022, 'n'));
}

// The group mark tells in one call whether any cvar of the group changed, and the modified field
// tells it for the single cvar. One set raises both.
TEST_F(Cvars, ChangesRaiseGroupAndModifiedFlags) {
  cvar_t *v = Fresh("zzg_r", "1", 0);
  Cvar_SetGroup(v, CVG_RENDERER);
  // Setting up the cvar may already have raised the marks. Passing true clears the modified field
  // of the members along with the group mark, so the set below starts from a known state.
  Cvar_ResetGroup(CVG_RENDERER, true);
  EXPECT_EQ(Cvar_CheckGroup(CVG_RENDERER), 0);
  EXPECT_FALSE(v->modified);
  Cvar_Set("zzg_r", "2");
  EXPECT_EQ(Cvar_CheckGroup(CVG_RENDERER), 1);
  EXPECT_TRUE(v->modified);
  // Asking about a group that does not exist gives 0, while putting a cvar into one is an error
  // that drops.
  EXPECT_EQ(Cvar_CheckGroup(7), 0);
  EXPECT_EQ(cmdtest::CatchDrop([&] { Cvar_SetGroup(v, 3); }), "Bad group index 3 for zzg_r");

  // Creating a cvar counts as a change as well: its flags are added to the shared mask although no
  // later set follows.
  cvarModifiedFlags = 0;
  Fresh("zzg_s", "1", CVAR_SERVERINFO);
  EXPECT_EQ(cvarModifiedFlags & CVAR_SERVERINFO, (unsigned)CVAR_SERVERINFO);
}

// The forced set gets past the cheat protection, which leaves the cvar at "1" with cheats off.
// Cvar_SetCheatState then puts it back to its default "0".
TEST_F(Cvars, CheatStateRestoresDefaults) {
  cvar_t *v = Fresh("zzc_cheat", "0", CVAR_CHEAT);
  Cvar_Set("zzc_cheat", "1");
  Cvar_SetCheatState();
  EXPECT_STREQ(v->string, "0");
}

}  // namespace
