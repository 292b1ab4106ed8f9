// The key table, the key names, the binding commands and the binding lines of the
// configuration file.
#include "common/core/keys.h"

#include <cstring>

#include "common/files/files.h"

// Translates key names into table indexes and back, and keeps one command string per key in
// keys[]. The typed commands resolve their key through Key_ArgumentKey and Key_StringToKeyNumber,
// then read the table or change it through Key_SetBinding, which replaces the owned string and
// refuses text that would break a saved line. Key_WriteBindings prints the table as command lines
// for the same bind command to read back. Key_RegisterCommands has to run before the commands can
// be used.
keyState_t keys[MAX_KEYS];
int32_t anykeydown;

namespace {

typedef struct {
  const char *name;
  int keynum;
} keyname_t;

// Looked up in this order and offered in this order to name completion.
const keyname_t keynames[] = {
    {"a", 97}, {"b", 98}, {"c", 99}, {"d", 100}, {"e", 101}, {"f", 102}, {"g", 103}, {"h", 104},
    {"i", 105}, {"j", 106}, {"k", 107}, {"l", 108}, {"m", 109}, {"n", 110}, {"o", 111},
    {"p", 112}, {"q", 113}, {"r", 114}, {"s", 115}, {"t", 116}, {"u", 117}, {"v", 118},
    {"w", 119}, {"x", 120}, {"y", 121}, {"z", 122}, {"TAB", 9}, {"ENTER", 13}, {"ESCAPE", 27},
    {"SPACE", 32}, {"'", 39}, {"+", 43}, {",", 44}, {"-", 45}, {".", 46}, {"/", 47},
    {"SEMICOLON", 59}, {"=", 61}, {"\\", 92}, {"_", 95}, {"[", 91}, {"]", 93}, {"BACKSPACE", 127},
    {"UPARROW", 132}, {"DOWNARROW", 133}, {"LEFTARROW", 134}, {"RIGHTARROW", 135}, {"ALT", 136},
    {"CTRL", 137}, {"SHIFT", 138}, {"COMMAND", 128}, {"CAPSLOCK", 129}, {"F1", 145}, {"F2", 146},
    {"F3", 147}, {"F4", 148}, {"F5", 149}, {"F6", 150}, {"F7", 151}, {"F8", 152}, {"F9", 153},
    {"F10", 154}, {"F11", 155}, {"F12", 156}, {"F13", 157}, {"F14", 158}, {"F15", 159},
    {"INS", 139}, {"DEL", 140}, {"PGDN", 141}, {"PGUP", 142}, {"HOME", 143}, {"END", 144},
    {"MOUSE1", 178}, {"MOUSE2", 179}, {"MOUSE3", 180}, {"MOUSE4", 181}, {"MOUSE5", 182},
    {"MWHEELUP", 184}, {"MWHEELDOWN", 183}, {"JOY1", 185}, {"JOY2", 186}, {"JOY3", 187},
    {"JOY4", 188}, {"JOY5", 189}, {"JOY6", 190}, {"JOY7", 191}, {"JOY8", 192}, {"JOY9", 193},
    {"JOY10", 194}, {"JOY11", 195}, {"JOY12", 196}, {"JOY13", 197}, {"JOY14", 198},
    {"JOY15", 199}, {"JOY16", 200}, {"JOY17", 201}, {"JOY18", 202}, {"JOY19", 203},
    {"JOY20", 204}, {"JOY21", 205}, {"JOY22", 206}, {"JOY23", 207}, {"JOY24", 208},
    {"JOY25", 209}, {"JOY26", 210}, {"JOY27", 211}, {"JOY28", 212}, {"JOY29", 213},
    {"JOY30", 214}, {"JOY31", 215}, {"JOY32", 216}, {"AUX1", 217}, {"AUX2", 218}, {"AUX3", 219},
    {"AUX4", 220}, {"AUX5", 221}, {"AUX6", 222}, {"AUX7", 223}, {"AUX8", 224}, {"AUX9", 225},
    {"AUX10", 226}, {"AUX11", 227}, {"AUX12", 228}, {"AUX13", 229}, {"AUX14", 230},
    {"AUX15", 231}, {"AUX16", 232}, {"KP_HOME", 160}, {"KP_UPARROW", 161}, {"KP_PGUP", 162},
    {"KP_LEFTARROW", 163}, {"KP_5", 164}, {"KP_RIGHTARROW", 165}, {"KP_END", 166},
    {"KP_DOWNARROW", 167}, {"KP_PGDN", 168}, {"KP_ENTER", 169}, {"KP_INS", 170}, {"KP_DEL", 171},
    {"KP_SLASH", 172}, {"KP_MINUS", 173}, {"KP_PLUS", 174}, {"KP_NUMLOCK", 175},
    {"KP_EQUALS", 177}, {"PAUSE", 131}, {"WINDOWS", 233}, {"COMPOSE", 234}, {"MODE", 235},
    {"HELP", 236}, {"PRINT", 237}, {"SYSREQ", 238}, {"SCROLLOCK", 239}, {"BREAK", 240},
    {"MENU", 241}, {"POWER", 130}, {"EURO", 242}, {"UNDO", 243}, {"PAD0_A", 244}, {"PAD0_B", 245},
    {"PAD0_X", 246}, {"PAD0_Y", 247}, {"PAD0_BACK", 248}, {"PAD0_GUIDE", 249},
    {"PAD0_START", 250}, {"PAD0_LEFTSTICK_CLICK", 251}, {"PAD0_RIGHTSTICK_CLICK", 252},
    {"PAD0_LEFTSHOULDER", 253}, {"PAD0_RIGHTSHOULDER", 254}, {"PAD0_DPAD_UP", 255},
    {"PAD0_DPAD_DOWN", 256}, {"PAD0_DPAD_LEFT", 257}, {"PAD0_DPAD_RIGHT", 258},
    {"PAD0_LEFTSTICK_LEFT", 259}, {"PAD0_LEFTSTICK_RIGHT", 260}, {"PAD0_LEFTSTICK_UP", 261},
    {"PAD0_LEFTSTICK_DOWN", 262}, {"PAD0_RIGHTSTICK_LEFT", 263}, {"PAD0_RIGHTSTICK_RIGHT", 264},
    {"PAD0_RIGHTSTICK_UP", 265}, {"PAD0_RIGHTSTICK_DOWN", 266}, {"PAD0_LEFTTRIGGER", 267},
    {"PAD0_RIGHTTRIGGER", 268},
};

static_assert(sizeof(keynames) / sizeof(keynames[0]) == 183, "the key-name table has 183 rows");

bool keyOverstrike;

bool Key_InRange(int keynum) { return keynum >= 0 && keynum < MAX_KEYS; }

// The key named by a command's argument 1: -1 after the invalid-key message, -2 for
// a number outside the table (a single character above 127), which is ignored silently.
int Key_ArgumentKey(void) {
  // A single byte 228 arrives here as -28, fails the range test below and becomes -2, so callers
  // need only test for a negative result.
  const int b = Key_StringToKeyNumber(Cmd_Argv(1));
  if (b == -1) {
    Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
    return -1;
  }
  return Key_InRange(b) ? b : -2;
}

// With two words the current binding is printed; with more, everything from argument 2 on becomes
// the new binding: "bind F1 say hi" has four words and stores the last two.
void Key_Bind_f(void) {
  const int c = Cmd_Argc();
  if (c < 2) {
    Com_Printf("bind <key> [command] : attach a command to a key\n");
    return;
  }
  const int b = Key_ArgumentKey();
  if (b < 0) {
    return;
  }
  if (c == 2) {
    if (keys[b].binding && keys[b].binding[0]) {
      Com_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), keys[b].binding);
    } else {
      Com_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
    }
    return;
  }
  Key_SetBinding(b, Cmd_ArgsFrom(2));
}

void Key_Unbind_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("unbind <key> : remove commands from a key\n");
    return;
  }
  const int b = Key_ArgumentKey();
  if (b >= 0) {
    // The slot then holds an empty string instead of null, which is why readers of the table test
    // both the pointer and the first character.
    Key_SetBinding(b, "");
  }
}

void Key_Unbindall_f(void) {
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].binding) {
      Key_SetBinding(i, "");
    }
  }
}

void Key_Bindlist_f(void) {
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].binding && keys[i].binding[0]) {
      Com_Printf("%s \"%s\"\n", Key_KeyNumberToString(i), keys[i].binding);
    }
  }
}

void Key_CompleteUnbind(const char *args, int argNum) {
  (void)args;
  if (argNum == 2) {
    Field_CompleteKeyname();
  }
}

// Argument 2 completes as a key name. Past it, a line of only two words offers the key's present
// binding; otherwise the text after those two words is completed as a command of its own, "sa" in
// "bind x sa".
void Key_CompleteBind(const char *args, int argNum) {
  if (argNum == 2) {
    Field_CompleteKeyname();
    return;
  }
  if (argNum < 3) {
    return;
  }
  // completion tokenized the line: nothing typed after the key name leaves two words
  if (Cmd_Argc() == 2) {
    const int key = Key_StringToKeyNumber(Cmd_Argv(1));
    if (Key_InRange(key)) {
      Field_CompleteKeyBind(key);
      return;
    }
  }
  const char *p = Com_SkipTokens(args, 2, " ");
  if (p > args) {
    Field_CompleteCommand((char *)p, true, true);
  }
}

}  // namespace

bool Key_IsDown(int keynum) { return Key_InRange(keynum) && keys[keynum].down; }

// Returns an empty string for a number outside the table but null for a key never bound, so
// callers must handle both. The pointer is the table's own string and dies with the next accepted
// Key_SetBinding on that key.
const char *Key_GetBinding(int keynum) {
  if (!Key_InRange(keynum)) {
    return "";
  }
  return keys[keynum].binding;
}

// Null or an empty string clears the key, and a refused text leaves the old binding in place. The
// old string is freed before the new one is copied, so binding must not point into it.
void Key_SetBinding(int keynum, const char *binding) {
  if (!Key_InRange(keynum)) {
    return;
  }
  if (!binding) {
    binding = "";
  }
  // The configuration writes each binding inside double quotes on one line: a quote
  // or a line break would let the file run whatever follows as commands.
  if (strpbrk(binding, "\"\r\n")) {
    Com_Printf("^3WARNING: binding of %s refused: it holds a double quote or a line break\n",
               Key_KeyNumberToString(keynum));
    return;
  }
  if (keys[keynum].binding) {
    Z_Free(keys[keynum].binding);
  }
  keys[keynum].binding = Z_CopyString(binding);
  // Bindings are no cvars but raise the same flag that marks archived settings as modified, even
  // when the text is unchanged.
  cvarModifiedFlags |= CVAR_ARCHIVE;
}

// The lowest key number wins when several keys share a binding; case is ignored. An empty argument
// finds the first key that was unbound, because its slot holds an empty string, while null slots
// are passed over.
int Key_GetKey(const char *binding) {
  if (!binding) {
    return -1;
  }
  for (int i = 0; i < MAX_KEYS; i++) {
    if (keys[i].binding && !Y_stricmp(binding, keys[i].binding)) {
      return i;
    }
  }
  return -1;
}

// A single character is its own code, with no change of case; four characters are tried as
// hexadecimal first; the rest is searched in the name table, ignoring case. The one-character rows
// of that table are therefore never reached from here.
int Key_StringToKeyNumber(const char *str) {
  if (!str || !str[0]) {
    return -1;
  }
  if (!str[1]) {
    return (signed char)str[0];
  }
  if (strlen(str) == 4) {
    const int n = Com_HexStrToInt(str);
    if (n >= 0) {
      return n;
    }
  }
  for (const keyname_t &kn : keynames) {
    if (!Y_stricmp(str, kn.name)) {
      return kn.keynum;
    }
  }
  return -1;
}

// Printable codes and hexadecimal forms share one static buffer, so print or copy the result
// before the next call.
const char *Key_KeyNumberToString(int keynum) {
  static char tinystr[5];
  if (keynum == -1) {
    return "<KEY NOT FOUND>";
  }
  if (!Key_InRange(keynum)) {
    return "<OUT OF RANGE>";
  }
  // The quote and the semicolon have a meaning in command text and are not returned bare: 59
  // becomes SEMICOLON from the table, and 34, which has no row, becomes 0x22.
  if (keynum > 32 && keynum < 126 && keynum != '"' && keynum != ';') {
    tinystr[0] = (char)keynum;
    tinystr[1] = 0;
    return tinystr;
  }
  for (const keyname_t &kn : keynames) {
    if (kn.keynum == keynum) {
      return kn.name;
    }
  }
  // the console key's high digit is 16: it comes out as 'g' and never reads back
  static const char digits[] = "0123456789abcdefg";
  tinystr[0] = '0';
  tinystr[1] = 'x';
  // Two hexadecimal digits serve a code without a name: 176 splits into 11 and 0 and gives "0xb0".
  tinystr[2] = digits[keynum >> 4];
  tinystr[3] = digits[keynum & 15];
  tinystr[4] = 0;
  return tinystr;
}

// The leading unbindall makes sure no key keeps an older binding when the lines are run, so empty
// slots need no line. The quoting relies on Key_SetBinding having kept quotes and line breaks out.
void Key_WriteBindings(fileHandle_t f) {
  FS_Printf(f, "unbindall\r\n");
  for (int i = 0; i < MAX_KEYS; i++) {
    // the console key toggles the console before bindings are consulted, and its
    // name would not read back: its binding is never written
    if (i == K_CONSOLE) {
      continue;
    }
    if (keys[i].binding && keys[i].binding[0]) {
      FS_Printf(f, "bind %s \"%s\"\r\n", Key_KeyNumberToString(i), keys[i].binding);
    }
  }
}

void Key_ForEachKeyName(void (*callback)(const char *name)) {
  for (const keyname_t &kn : keynames) {
    callback(kn.name);
  }
}

bool Key_GetOverstrikeMode(void) { return keyOverstrike; }
void Key_SetOverstrikeMode(bool state) { keyOverstrike = state; }

void Key_RegisterCommands(void) {
  Cmd_AddCommand("bind", Key_Bind_f);
  Cmd_SetCommandCompletionFunc("bind", Key_CompleteBind);
  Cmd_AddCommand("unbind", Key_Unbind_f);
  Cmd_SetCommandCompletionFunc("unbind", Key_CompleteUnbind);
  Cmd_AddCommand("unbindall", Key_Unbindall_f);
  Cmd_AddCommand("bindlist", Key_Bindlist_f);
  Field_SetKeySource(Key_ForEachKeyName, Key_GetBinding);
}
