// Keys as a player presses them: the key names, the binding commands and the binding
// lines of the configuration, bindings run on press and release, the catcher that
// releases held keys, the Escape and console keys, and key numbers outside the table.
#include <cstring>
#include <fstream>

#include "common/core/keys.h"
#include "tests/client/client_env.h"

namespace {

using cltest::Console;
using cltest::TakeCommands;

// Runs the test body in a state where bindings run, and puts the client back after.
class KeyBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Changing the catcher can release held keys and so queue their commands, which is why the
    // queue is emptied after this and not before.
    Key_SetCatcher(0);
    TakeCommands();
    Console("unbindall");
  }
  void TearDown() override {
    cls.state = CONN_ACTIVE;  // releases below reach the bindings
    // Releasing what a test left held queues "-" commands, so the queue is emptied again at the
    // end, once the bindings are gone and the state is back to disconnected.
    Key_ClearStates();
    Key_SetCatcher(0);
    cls.state = CONN_DISCONNECTED;
    Console("unbindall");
    TakeCommands();
  }
};

void Press(int key, unsigned time) { CL_KeyEvent(key, true, time); }
void Release(int key, unsigned time) { CL_KeyEvent(key, false, time); }

TEST(KeyNames, ConvertBetweenNamesAndNumbers) {
  // A number without a name of its own comes back as hexadecimal, as 176 does: 11 x 16 + 0 =
  // "0xb0". The double quote, 34, is also given as "0x22", because the name has to stand in a bind
  // line of the configuration.
  const struct {
    int number;
    const char *name;
  } toName[] = {{97, "a"},          {59, "SEMICOLON"},       {34, "0x22"},
                {270, "<OUT OF RANGE>"}, {-1, "<KEY NOT FOUND>"}, {13, "ENTER"},
                {176, "0xb0"},       {184, "MWHEELUP"},        {268, "PAD0_RIGHTTRIGGER"},
                {126, "0x7e"},       {125, "}"}};
  for (const auto &c : toName) {
    EXPECT_STREQ(Key_KeyNumberToString(c.number), c.name) << c.number;
  }
  // Names of several letters match in either case, but a single character stands for its own code,
  // so "A" is 65 and not 97. The byte 0xe9 is read as a signed char: 233 - 256 = -23.
  const struct {
    const char *name;
    int number;
  } toNumber[] = {{"0xff", 255}, {"A", 65},       {"enter", 13},     {"kp_enter", 169},
                  {"", -1},      {"NOSUCHKEY", -1}, {"0xzz", -1},    {"F15", 159},
                  {"\xe9", -23}, {"POWER", 130},  {"MWHEELDOWN", 183}};
  for (const auto &c : toNumber) {
    EXPECT_EQ(Key_StringToKeyNumber(c.name), c.number) << c.name;
  }
  EXPECT_EQ(Key_StringToKeyNumber(nullptr), -1);
}

TEST(KeyNames, EveryNameConvertsToItsNumberAndBack) {
  // The callback is a lambda without captures, so it can reach the list only if the list is
  // static. It is cleared first because a static outlives a repeated run of the test.
  static std::vector<std::string> names;
  names.clear();
  Key_ForEachKeyName([](const char *name) { names.push_back(name); });
  // Adding or removing a named key changes this count, and the first and last names pin the order
  // in which the table is walked.
  ASSERT_EQ(names.size(), 183u);
  EXPECT_EQ(names.front(), "a");
  EXPECT_EQ(names.back(), "PAD0_RIGHTTRIGGER");
  for (const std::string &name : names) {
    const int n = Key_StringToKeyNumber(name.c_str());
    ASSERT_GE(n, 0) << name;
    // This holds only while no two listed names share a number, since a number converts back to a
    // single name.
    EXPECT_EQ(Key_KeyNumberToString(n), name) << n;
  }
}

TEST_F(KeyBindings, CommandsPrintTheirTexts) {
  // The rows run in order and build on each other: ENTER is bound in the third, shown by the next
  // ones and unbound near the end. "bind enter" repeats the name as it was typed, while "bindlist"
  // prints the table's own spelling.
  const struct {
    const char *line;
    const char *printed;
  } cases[] = {
      {"bind", "bind <key> [command] : attach a command to a key\n"},
      {"bind nosuchkey echo", "\"nosuchkey\" isn't a valid key\n"},
      {"bind ENTER say hi", ""},
      {"bind enter", "\"enter\" = \"say hi\"\n"},
      {"bind f1", "\"f1\" is not bound\n"},
      {"bindlist", "ENTER \"say hi\"\n"},
      {"unbind", "unbind <key> : remove commands from a key\n"},
      {"unbind a b", "unbind <key> : remove commands from a key\n"},
      {"unbind nosuchkey", "\"nosuchkey\" isn't a valid key\n"},
      {"unbind enter", ""},
      {"bind enter", "\"enter\" is not bound\n"},
      {"bindlist", ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Console(c.line), c.printed) << c.line;
  }
}

TEST_F(KeyBindings, TheConfigurationRestoresExactlyTheSameBindings) {
  Console("bind ENTER say hi");
  Console("bind MOUSE1 +attack;wait;-attack");
  Key_SetBinding(34, "echo quote key");
  Key_SetBinding(59, "echo semicolon key");
  Key_SetBinding(K_CONSOLE, "echo never runs");  // toggles the console instead
  Key_SetBinding(176, "echo nameless");
  // A key without a binding is stored as an empty string, so unbound and empty compare as equal
  // here and in the loop after the reload.
  std::string before[MAX_KEYS];
  for (int i = 0; i < MAX_KEYS; i++) before[i] = Key_GetBinding(i) ? Key_GetBinding(i) : "";

  Com_WriteConfigToFile("keys_test.cfg");
  const std::string config = dvtest::ClientHome().read("yxdv4/keys_test.cfg");
  // The lines follow the key numbers upwards: 13, 34, 59, 176, 178. They are searched for as one
  // block, so an extra line between them, such as one for the console key, would fail the test
  // too.
  const std::string bindings =
      "unbindall\r\n"
      "bind ENTER \"say hi\"\r\n"
      "bind 0x22 \"echo quote key\"\r\n"
      "bind SEMICOLON \"echo semicolon key\"\r\n"
      "bind 0xb0 \"echo nameless\"\r\n"
      "bind MOUSE1 \"+attack;wait;-attack\"\r\n";
  EXPECT_NE(config.find(bindings), std::string::npos) << config;
  EXPECT_EQ(config.find("0xgd"), std::string::npos);

  Console("unbindall");
  EXPECT_EQ(Console("bindlist"), "");
  Console("exec keys_test.cfg");
  // "exec" puts the file's lines into the command buffer, and the buffer has to run before the
  // bindings can be compared.
  Cbuf_Execute();
  for (int i = 0; i < MAX_KEYS; i++) {
    if (i == K_CONSOLE) continue;
    EXPECT_EQ(Key_GetBinding(i) ? Key_GetBinding(i) : "", before[i]) << i;
  }
}

TEST_F(KeyBindings, ABindingThatWouldBreakTheConfigurationIsRefused) {
  Console("bind x echo kept");
  // Bindings are written between double quotes on one line. A quote inside would end the text
  // early, and a line break would turn the rest, here "quit", into a command of its own when the
  // file is run.
  for (const char *text : {"echo \"a\"", "echo a\r\nquit", "echo a\nquit"}) {
    const std::string printed = [&] {
      dvtest::PrintCapture cap;
      Key_SetBinding('x', text);
      return cap.text();
    }();
    EXPECT_EQ(printed, "^3WARNING: binding of x refused: it holds a double quote or a line break\n");
    EXPECT_STREQ(Key_GetBinding('x'), "echo kept");
  }
}

TEST_F(KeyBindings, HeldCommandsGetTheKeyAndTimeOnPressAndRelease) {
  cls.state = CONN_ACTIVE;
  Console("bind MOUSE1 +attack;wait;-attack");
  Press(K_MOUSE1, 5000);
  // The binding is split at the semicolons, and the part beginning with "+" gets the key number,
  // 178 for MOUSE1, and the time. Those arguments let a button tell which of its keys was released
  // and for how long it was held.
  EXPECT_EQ(TakeCommands(), "+attack 178 5000\nwait\n-attack\n");
  Release(K_MOUSE1, 5250);
  // Release runs the "+" part alone, turned into "-"; "wait" and the plain "-attack" are not
  // queued a second time.
  EXPECT_EQ(TakeCommands(), "-attack 178 5250\n");
  // while disconnected a release runs no binding
  cls.state = CONN_DISCONNECTED;
  // The key is marked as held by hand, so the release below has something to release without a
  // press having gone before it.
  keys[K_MOUSE1].down = 1;
  Release(K_MOUSE1, 6000);
  EXPECT_EQ(TakeCommands(), "");
}

TEST_F(KeyBindings, ChangingTheCatcherReleasesHeldKeysAtOnce) {
  cls.state = CONN_ACTIVE;
  Console("bind w +forward");
  Press('w', 100);
  EXPECT_EQ(TakeCommands(), "+forward 119 100\n");
  EXPECT_EQ(anykeydown, 1);
  Key_SetCatcher(CATCH_MESSAGE);
  // The forced release carries time 0, since no key event caused it; the button code counts such a
  // release as half a frame.
  EXPECT_EQ(TakeCommands(), "-forward 119 0\n");
  EXPECT_FALSE(Key_IsDown('w'));
  EXPECT_EQ(anykeydown, 0);
  // the same catcher again releases nothing
  Press('w', 200);
  TakeCommands();
  Key_SetCatcher(CATCH_MESSAGE);
  EXPECT_EQ(TakeCommands(), "");
  EXPECT_TRUE(Key_IsDown('w'));
}

TEST_F(KeyBindings, ThePrintKeyTakesAScreenshot) {
  cls.state = CONN_ACTIVE;
  Press(K_PRINT, 10);
  // SetUp removed the bindings, so this command comes from the key itself. With Shift held the
  // "clipboard" argument is left out.
  EXPECT_EQ(TakeCommands(), "screenshotBMP clipboard\n");
  Release(K_PRINT, 20);
  Press(K_SHIFT, 30);
  Press(K_PRINT, 40);
  EXPECT_EQ(TakeCommands(), "screenshotBMP\n");
}

TEST_F(KeyBindings, ShiftEscapeTogglesTheConsoleAndItsReleaseDoesNothing) {
  cls.state = CONN_ACTIVE;
  // If the release of Escape reached this binding, "-escaped" would be queued and the check for an
  // empty queue would fail.
  Console("bind ESCAPE +escaped");
  Press(K_SHIFT, 10);
  Press(K_ESCAPE, 20);
  EXPECT_EQ(Key_GetCatcher(), CATCH_CONSOLE);
  Press(K_SHIFT, 30);  // all keys were released with the toggle
  Release(K_ESCAPE, 40);
  EXPECT_EQ(Key_GetCatcher(), CATCH_CONSOLE);
  EXPECT_EQ(TakeCommands(), "");
  // Shift is still held from time 30, so this is Shift+Escape again and closes the console.
  Press(K_ESCAPE, 50);
  EXPECT_EQ(Key_GetCatcher(), 0);
}

TEST_F(KeyBindings, TheConsoleCannotBeClosedWithNothingBehindIt) {
  // The client is disconnected and no menu is open, so closing the console would leave nothing to
  // take the keys.
  Key_SetCatcher(CATCH_CONSOLE);
  Console("toggleconsole");
  EXPECT_EQ(Key_GetCatcher(), CATCH_CONSOLE);
  Press(K_CONSOLE, 10);
  EXPECT_EQ(Key_GetCatcher(), CATCH_CONSOLE);
  Press(K_ESCAPE, 20);
  EXPECT_EQ(Key_GetCatcher(), CATCH_CONSOLE);
  // with a menu behind it, it closes
  Key_SetCatcher(CATCH_CONSOLE | CATCH_UI);
  Press(K_CONSOLE, 30);
  EXPECT_EQ(Key_GetCatcher(), CATCH_UI);
  Press(K_CONSOLE, 40);
  // The console key changes just the console's bit; the menu's bit stays set through both presses.
  EXPECT_EQ(Key_GetCatcher(), CATCH_UI | CATCH_CONSOLE);
}

// Key numbers outside the table, as a crafted journal or a faulty platform sends them.
const int kBadKeys[] = {270, 300, -1, 0x7fffffff};

// Shared by the queue and the journal test, which both turn "developer" on while the events are
// handled and pass the text printed meanwhile.
void ExpectKeysUntouched(const std::string &printed) {
  for (int i = 0; i < MAX_KEYS; i++) EXPECT_FALSE(Key_IsDown(i)) << i;
  EXPECT_EQ(anykeydown, 0);
  EXPECT_EQ(Key_GetCatcher(), 0);
  EXPECT_EQ(TakeCommands(), "");
  for (int key : kBadKeys) {
    EXPECT_NE(printed.find("CL_KeyEvent: key " + std::to_string(key) + " out of range\n"),
              std::string::npos)
        << printed;
  }
}

TEST_F(KeyBindings, KeyNumbersOutsideTheTableFromTheQueueChangeNothing) {
  cls.state = CONN_ACTIVE;
  Cvar_Set("developer", "1");
  dvtest::PrintCapture cap;
  for (int key : kBadKeys) {
    // A release follows each press, so both directions are tried with a number that has no entry
    // in the table.
    Sys_QueEvent(0, SE_KEY, key, 1, 0, nullptr);
    Sys_QueEvent(0, SE_KEY, key, 0, 0, nullptr);
  }
  Com_EventLoop();
  Cvar_Set("developer", "0");
  ExpectKeysUntouched(cap.text());
}

void PutLE32(std::string &out, int32_t v) {
  // Writes the low byte first whatever the machine's own order: 300 = 0x12c becomes 2c 01 00 00.
  // The cast to unsigned makes the shifts of -1 plain, giving four ff bytes.
  for (int i = 0; i < 4; i++) out.push_back((char)((uint32_t)v >> (8 * i)));
}

// A record is 32 bytes: four numbers of 4 bytes and 16 zero bytes.
std::string JournalRecord(int time, int type, int value, int value2) {
  std::string r;
  PutLE32(r, time);
  PutLE32(r, type);
  PutLE32(r, value);
  PutLE32(r, value2);
  r.append(16, '\0');  // no data, reserved
  return r;
}

TEST_F(KeyBindings, KeyNumbersOutsideTheTableFromAJournalChangeNothing) {
  cls.state = CONN_ACTIVE;
  std::string journal;
  for (int key : kBadKeys) {
    journal += JournalRecord(100, SE_KEY, key, 1);
    journal += JournalRecord(110, SE_KEY, key, 0);
  }
  // The empty event ends the replay, and its time is the 120 that Com_EventLoop returns below.
  journal += JournalRecord(120, SE_NONE, 0, 0);
  dvtest::ClientHome().write("yxdv4/journal.dat", journal);
  dvtest::ClientHome().write("yxdv4/journaldata.dat", "");
  Cvar_Set("developer", "1");
  dvtest::PrintCapture cap;
  // The journal is closed before the cvar changes, so that Com_InitJournaling opens the files
  // written above. Afterwards it is closed and set to 0 again, or later tests would go on reading
  // events from the file.
  Com_CloseJournal();
  Cvar_SetEx("journal", "2", true);
  Com_InitJournaling();
  EXPECT_EQ(Com_EventLoop(), 120);
  Com_CloseJournal();
  Cvar_SetEx("journal", "0", true);
  Cvar_Set("developer", "0");
  ExpectKeysUntouched(cap.text());
}

}  // namespace
