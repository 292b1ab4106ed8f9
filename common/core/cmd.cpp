// The command buffer, the tokenizer and the command table.
//
// Text waits in the buffer until the frame executes it; every line is tokenized and
// dispatched to a registered command, a cvar, the modules or the server. Each byte of
// waiting text carries a tag saying who queued it (a restricted source: a game module)
// and how deeply it is nested in text inserted by commands such as exec and vstr, so
// module text cannot reach protected cvars and self-inserting text cannot loop forever.
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/files/files.h"

// Entry points of the client and server that dispatch may hand a command to.
bool CL_CGameConsoleCommand(void);
bool SV_GameConsoleCommand(void);
void CL_ForwardCommandToServer(const char *string);
void Com_WriteConfiguration(void);

#define CBUF_SIZE 65536
// Includes the terminator, so at most 1023 characters of a line are run.
#define CMD_LINE_SIZE 1024
#define PVSTR_KEYS 512

// Per-byte tag of waiting text: the restricted bit and the nesting depth.
#define CBUF_RESTRICTED 0x80
// Seven bits hold depths up to 127; Cbuf_NewTag clamps to that so a depth cannot spill into the
// restricted bit.
#define CBUF_DEPTH_MASK 0x7f

// An entry with a null function is a name only: it can be listed and completed, but
// Cmd_ExecuteString passes the line on to the later handlers. The entry owns its name.
typedef struct cmdEntry_s {
  struct cmdEntry_s *next;
  char *name;
  xcommand_t function;
  completionFunc_t complete;
} cmdEntry_t;

typedef struct {
  // the command buffer
  char data[CBUF_SIZE];
  // tags[i] belongs to data[i], so each move of the text has to move the tags by the same amount.
  byte tags[CBUF_SIZE];
  int maxsize;
  // The waiting text has no terminator; cursize alone says where it ends.
  int cursize;
  int wait;
  // the line being executed: its nesting depth (-1 outside Cbuf_Execute) and whether a
  // restricted source queued it
  int execDepth;
  bool execRestricted;

  cmdEntry_t *commands;

  // the tokenized command
  char text[BIG_INFO_STRING];
  // argv points into tokens, where each token is stored with its own terminator; text keeps the
  // line as it was given. The next tokenize overwrites all three.
  int argc;
  char *argv[MAX_STRING_TOKENS];
  char tokens[BIG_INFO_STRING + MAX_STRING_TOKENS];
  bool ignoreQuotes;

  char args[BIG_INFO_STRING];
  char rawArgs[BIG_INFO_STRING];

  // Which keys have a "+vstr" outstanding, so that a "-vstr" without a press does nothing.
  bool pvstrDown[PVSTR_KEYS];
} cmdState_t;

// Depth 0 is a real depth, that of an outermost line, so "not executing" needs a value of its own.
static cmdState_t cmd = {.execDepth = -1};

// ---------------------------------------------------------------- command buffer

void Cbuf_Init(void) {
  cmd.maxsize = CBUF_SIZE;
  cmd.cursize = 0;
  cmd.wait = 0;
  // also called by Com_Error, which may have left a line half executed
  cmd.execDepth = -1;
  cmd.execRestricted = false;
}

// The pointer leads into the live buffer and the text is not terminated: use the returned length,
// and do not keep the pointer across calls that add or execute text.
int Cbuf_PendingText(const char **text) {
  *text = cmd.data;
  return cmd.cursize;
}

bool Cmd_RestrictedSource(void) { return cmd.execRestricted; }

// The tag new text gets: restricted when the caller is, or when the running line came
// from a restricted source; text inserted by a running line nests one level deeper.
static byte Cbuf_NewTag(bool restricted, bool nested) {
  // With a line of depth 2 running, inserted text gets 3 and appended text 2. Outside Cbuf_Execute
  // both get 0.
  int depth = cmd.execDepth < 0 ? 0 : cmd.execDepth + (nested ? 1 : 0);
  if (depth > CBUF_DEPTH_MASK) {
    depth = CBUF_DEPTH_MASK;
  }
  byte tag = (byte)depth;
  // The running line's restriction is inherited, so a restricted line cannot shed it by queuing
  // text through the plain Cbuf_AddText.
  if (restricted || cmd.execRestricted) {
    tag |= CBUF_RESTRICTED;
  }
  return tag;
}

// Text goes in whole or not at all. No newline is added, so a piece without one joins whatever is
// appended next; Cbuf_Execute then combines the tags of both.
static void Cbuf_Append(const char *text, bool restricted) {
  if (!text) {
    return;
  }
  size_t l = strlen(text);
  if ((size_t)cmd.cursize + l >= (size_t)cmd.maxsize) {
    Com_Printf("Cbuf_AddText: overflow\n");
    return;
  }
  byte tag = Cbuf_NewTag(restricted, false);
  memcpy(cmd.data + cmd.cursize, text, l);
  memset(cmd.tags + cmd.cursize, tag, l);
  cmd.cursize += (int)l;
}

// Puts text in front of everything waiting, so it runs next. Unlike Cbuf_Append it adds a newline,
// which keeps the inserted text from running into the line behind it.
static void Cbuf_Insert(const char *text, bool restricted) {
  if (!text) {
    return;
  }
  size_t l = strlen(text);
  if ((size_t)cmd.cursize + l + 1 > (size_t)cmd.maxsize) {
    Com_Printf("Cbuf_InsertText overflowed\n");
    return;
  }
  byte tag = Cbuf_NewTag(restricted, true);
  // Refusing here is what ends a script that keeps inserting itself: each round is tagged one
  // deeper until the limit is passed.
  if ((tag & CBUF_DEPTH_MASK) > CBUF_MAX_NESTING) {
    Com_Printf("^3WARNING: %s: commands nested more than %i levels deep, ignored\n",
               Cmd_Argv(0), CBUF_MAX_NESTING);
    return;
  }
  // Open a gap of l + 1 bytes first; source and destination overlap, hence memmove.
  memmove(cmd.data + l + 1, cmd.data, (size_t)cmd.cursize);
  memmove(cmd.tags + l + 1, cmd.tags, (size_t)cmd.cursize);
  memcpy(cmd.data, text, l);
  cmd.data[l] = '\n';
  memset(cmd.tags, tag, l + 1);
  cmd.cursize += (int)l + 1;
}

void Cbuf_AddText(const char *text) { Cbuf_Append(text, false); }
void Cbuf_InsertText(const char *text) { Cbuf_Insert(text, false); }

static void Cbuf_Execute2(cbufExec_t exec_when, const char *text, bool restricted) {
  switch (exec_when) {
    case EXEC_NOW:
      if (!text || !text[0]) {
        // With no text, EXEC_NOW runs the buffer itself. What the developer message then prints is
        // the text still held back, for example by a wait.
        Cbuf_Execute();
        if (Cvar_VariableIntegerValue("developer")) {
          Com_Printf("^3EXEC_NOW %.*s\n", cmd.cursize, cmd.data);
        }
      } else {
        bool saved = cmd.execRestricted;
        if (Cvar_VariableIntegerValue("developer")) {
          Com_Printf("^3EXEC_NOW %s\n", text);
        }
        // A restricted caller can only add the restriction, not lift one already in force. The old
        // value is put back afterwards so that it does not stick to later commands.
        cmd.execRestricted = saved || restricted;
        Cmd_ExecuteString(text);
        cmd.execRestricted = saved;
      }
      break;
    case EXEC_INSERT:
      Cbuf_Insert(text, restricted);
      break;
    case EXEC_APPEND:
      Cbuf_Append(text, restricted);
      break;
    default:
      Com_Error(ERR_FATAL, "Cbuf_ExecuteText: bad exec_when");
  }
}

void Cbuf_ExecuteText(cbufExec_t exec_when, const char *text) {
  Cbuf_Execute2(exec_when, text, false);
}

void Cbuf_ExecuteTextSafe(cbufExec_t exec_when, const char *text) {
  Cbuf_Execute2(exec_when, text, true);
}

void Cbuf_AddTextSafe(const char *text) { Cbuf_Append(text, true); }

// Length of the first line of the buffer and of its separator (0 when the line runs
// to the end of the buffer).
static int Cbuf_FindLineEnd(int *separator) {
  // Has to agree with the tokenizer about quotes and comments, or a ';' inside one of them would
  // split a command in two.
  const char *t = cmd.data;
  int size = cmd.cursize;
  int quotes = 0;
  bool lineComment = false, blockComment = false;
  for (int i = 0; i < size; i++) {
    char c = t[i];
    if (c == '"') {
      quotes++;
    }
    // An odd count means an open quote, where ';' and comment marks are plain text. A newline
    // still ends the line, so a forgotten closing quote does not swallow the following lines.
    if (quotes & 1) {
      if ((c == '\n' || c == '\r') && !blockComment) {
        *separator = 1;
        return i;
      }
      continue;
    }
    if (blockComment) {
      if (c == '*' && i + 1 < size && t[i + 1] == '/') {
        *separator = 1;
        return i + 1;  // the line keeps the '*'
      }
      continue;
    }
    if (c == '/' && i + 1 < size && (t[i + 1] == '/' || t[i + 1] == '*')) {
      if (t[i + 1] == '/') {
        lineComment = true;
      } else if (!lineComment) {
        blockComment = true;
      }
      continue;
    }
    if (!lineComment && c == ';') {
      *separator = 1;
      return i;
    }
    if (c == '\n' || c == '\r') {
      *separator = 1;
      return i;
    }
  }
  *separator = 0;
  return size;
}

// Runs lines from the front until the buffer is empty or a wait is pending. A command may insert
// text, which the same loop picks up next, or call back in here through EXEC_NOW; the saved depth
// and restriction let the outer line continue as it was.
void Cbuf_Execute(void) {
  char line[CMD_LINE_SIZE];
  int savedDepth = cmd.execDepth;
  bool savedRestricted = cmd.execRestricted;

  while (cmd.cursize > 0) {
    // The call that ran the wait command uses up the first count: after "wait 1" the rest runs on
    // the next call, after "wait 3" on the third. If nothing is left in the buffer, the count
    // stays for text added later.
    if (cmd.wait > 0) {
      cmd.wait--;
      // waited text starts a new frame: a looping script that waits is not nesting
      for (int i = 0; i < cmd.cursize; i++) {
        cmd.tags[i] &= CBUF_RESTRICTED;
      }
      break;
    }
    int sep;
    int len = Cbuf_FindLineEnd(&sep);
    int consumed = len + sep;
    // Swallow the run of separators that follows, so empty lines are not dispatched.
    while (consumed < cmd.cursize &&
           (cmd.data[consumed] == '\n' || cmd.data[consumed] == '\r' || cmd.data[consumed] == ';')) {
      consumed++;
    }
    // a line mixing text of several sources runs as the most restricted, deepest one
    int depth = 0;
    bool restricted = false;
    // The separators are included, so their tags count as well.
    for (int i = 0; i < consumed; i++) {
      restricted |= (cmd.tags[i] & CBUF_RESTRICTED) != 0;
      if ((cmd.tags[i] & CBUF_DEPTH_MASK) > depth) {
        depth = cmd.tags[i] & CBUF_DEPTH_MASK;
      }
    }
    // An overlong line is cut, but all of it is consumed, so its tail is dropped rather than run
    // as a command of its own.
    int copy = len < CMD_LINE_SIZE - 1 ? len : CMD_LINE_SIZE - 1;
    memcpy(line, cmd.data, (size_t)copy);
    line[copy] = 0;

    // Take the line out before running it. The command may insert text at the front, and the line
    // must not still be there to run again.
    cmd.cursize -= consumed;
    memmove(cmd.data, cmd.data + consumed, (size_t)cmd.cursize);
    memmove(cmd.tags, cmd.tags + consumed, (size_t)cmd.cursize);

    // Set for the duration of the command: Cbuf_NewTag reads both to tag whatever the command
    // queues.
    cmd.execDepth = depth;
    cmd.execRestricted = restricted;
    Cmd_ExecuteString(line);
    cmd.execDepth = savedDepth;
    cmd.execRestricted = savedRestricted;
  }
}

void Cbuf_Wait(void) { cmd.wait = 1; }

// Tells whether text is pending; it does not look at the wait count.
bool Cbuf_Waiting(void) { return cmd.cursize > 0; }

// ---------------------------------------------------------------- tokenizer

static inline bool Cmd_IsBlank(char c) { return c != 0 && (signed char)c <= ' '; }

// "//" preceded by ':' and a lower-case letter is part of an address, not a comment.
static inline bool Cmd_IsAddressSlash(const char *base, const char *s) {
  // The distance test comes first so that s[-2] is not read before the start of the text.
  return s - base >= 2 && s[-1] == ':' && s[-2] >= 'a' && s[-2] <= 'z';
}

// Splits the line into cmd.argv, writing the tokens one after another into cmd.tokens. Null text
// gives zero tokens, and text too long for cmd.text is cut to fit.
static void Cmd_TokenizeText(const char *text_in, bool ignoreQuotes) {
  cmd.argc = 0;
  cmd.ignoreQuotes = ignoreQuotes;
  if (!text_in) {
    cmd.text[0] = 0;
    return;
  }
  size_t l = strlen(text_in);
  if (l > sizeof(cmd.text) - 1) {
    l = sizeof(cmd.text) - 1;
  }
  // the text may be the line last tokenized itself (Cmd_CommandText)
  memmove(cmd.text, text_in, l);
  cmd.text[l] = 0;

  const char *base = cmd.text;
  const char *s = base;
  char *out = cmd.tokens;

  for (;;) {
    // Further tokens are not stored, though cmd.text still holds them.
    if (cmd.argc >= MAX_STRING_TOKENS) {
      return;
    }
    for (;;) {
      while (Cmd_IsBlank(*s)) {
        s++;
      }
      if (!*s) {
        return;
      }
      if (s[0] == '/' && s[1] == '/') {
        if (!Cmd_IsAddressSlash(base, s)) {
          return;
        }
        break;
      }
      if (s[0] == '/' && s[1] == '*') {
        const char *end = strstr(s + 1, "*/");
        if (!end) {
          return;
        }
        s = end + 2;
        continue;
      }
      break;
    }

    // A quoted token may hold blanks and comment marks, and "" gives an empty token. Without a
    // closing quote it runs to the end of the text.
    if (!ignoreQuotes && *s == '"') {
      cmd.argv[cmd.argc++] = out;
      s++;
      while (*s && *s != '"') {
        *out++ = *s++;
      }
      *out++ = 0;
      if (!*s) {
        return;
      }
      s++;
      continue;
    }

    cmd.argv[cmd.argc++] = out;
    while (*s && !Cmd_IsBlank(*s)) {
      // A quote ends a bare token and starts the next one: a"b c" gives the two tokens a and b c.
      if (!ignoreQuotes && *s == '"') {
        break;
      }
      if (s[0] == '/' && s[1] == '/' && !Cmd_IsAddressSlash(base, s)) {
        break;
      }
      if (s[0] == '/' && s[1] == '*') {
        break;
      }
      *out++ = *s++;
    }
    *out++ = 0;
    if (!*s) {
      return;
    }
  }
}

void Cmd_TokenizeString(const char *text) { Cmd_TokenizeText(text, false); }
void Cmd_TokenizeStringIgnoreQuotes(const char *text) { Cmd_TokenizeText(text, true); }

int Cmd_Argc(void) { return cmd.argc; }

// An index out of range gives an empty string, not null, so commands can read optional arguments
// without checking the count.
const char *Cmd_Argv(int arg) {
  if (arg < 0 || arg >= cmd.argc) {
    return "";
  }
  return cmd.argv[arg];
}

void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength) {
  Y_strncpyz(buffer, Cmd_Argv(arg), bufferLength);
}

// Joins the tokens with single spaces. Quotes and the original spacing between tokens are gone:
// say "a b"   c gives a b c from token 1. The result lives in a shared buffer that the next call
// overwrites.
const char *Cmd_ArgsFrom(int arg) {
  cmd.args[0] = 0;
  if (arg < 0) {
    arg = 0;
  }
  size_t used = 0;
  for (int i = arg; i < cmd.argc; i++) {
    if (i > arg && used < sizeof(cmd.args) - 1) {
      cmd.args[used++] = ' ';
    }
    for (const char *p = cmd.argv[i]; *p && used < sizeof(cmd.args) - 1; p++) {
      cmd.args[used++] = *p;
    }
  }
  cmd.args[used] = 0;
  return cmd.args;
}

const char *Cmd_Args(void) { return Cmd_ArgsFrom(1); }

void Cmd_ArgsBuffer(char *buffer, int bufferLength) {
  Y_strncpyz(buffer, Cmd_ArgsFrom(1), bufferLength);
}

// The line as given from token arg on. Counts tokens the way the tokenizer does, but
// any "//" outside quotes is a comment here.
const char *Cmd_RawArgsFrom(int arg) {
  // Stays empty when there is no token arg. Otherwise the text is copied from that token to the
  // end, quotes and any trailing comment included: say "a b" c gives "a b" c from token 1.
  cmd.rawArgs[0] = 0;
  if (arg < 0) {
    arg = 0;
  }
  const char *s = cmd.text;
  int count = 0;
  for (;;) {
    if (count >= MAX_STRING_TOKENS) {
      return cmd.rawArgs;
    }
    for (;;) {
      while (Cmd_IsBlank(*s)) {
        s++;
      }
      if (!*s || (s[0] == '/' && s[1] == '/')) {
        return cmd.rawArgs;
      }
      if (s[0] == '/' && s[1] == '*') {
        const char *end = strstr(s + 1, "*/");
        if (!end) {
          return cmd.rawArgs;
        }
        s = end + 2;
        continue;
      }
      break;
    }
    if (count == arg) {
      Y_strncpyz(cmd.rawArgs, s, sizeof(cmd.rawArgs));
      return cmd.rawArgs;
    }
    count++;
    // Follow the quote mode the line was tokenized with, or the count would drift away from argv.
    if (!cmd.ignoreQuotes && *s == '"') {
      s++;
      while (*s && *s != '"') {
        s++;
      }
      if (!*s) {
        return cmd.rawArgs;
      }
      s++;
      continue;
    }
    while (*s && !Cmd_IsBlank(*s)) {
      if (!cmd.ignoreQuotes && *s == '"') {
        break;
      }
      if (s[0] == '/' && (s[1] == '/' || s[1] == '*')) {
        break;
      }
      s++;
    }
  }
}

const char *Cmd_CommandText(void) { return cmd.text; }

void Cmd_Clear(void) {
  cmd.argc = 0;
  cmd.text[0] = 0;
}

// Changes the tokens in place from the first argument on; the command name stays. Cmd_Args shows
// the change, while Cmd_RawArgsFrom and Cmd_CommandText still see the original line.
void Cmd_BlankArgChars(const char *chars) {
  if (!chars) {
    return;
  }
  for (int i = 1; i < cmd.argc; i++) {
    for (char *p = cmd.argv[i]; *p; p++) {
      if (strchr(chars, *p)) {
        *p = ' ';
      }
    }
  }
}

// ---------------------------------------------------------------- command table

static cmdEntry_t *Cmd_FindCommand(const char *name, cmdEntry_t ***link) {
  // prev is the address of the pointer that leads to c, either the list head or the previous
  // entry's next. Callers can unlink through it with no special case for the head. On failure
  // *link is left unset.
  cmdEntry_t **prev = &cmd.commands;
  for (cmdEntry_t *c = cmd.commands; c; prev = &c->next, c = c->next) {
    if (!Y_stricmp(name, c->name)) {
      if (link) {
        *link = prev;
      }
      return c;
    }
  }
  return nullptr;
}

void Cmd_AddCommand(const char *cmd_name, xcommand_t function) {
  if (!cmd_name) {
    return;
  }
  // The first registration stays. A repeated name without a function is ignored silently, one with
  // a function is reported.
  if (Cmd_FindCommand(cmd_name, nullptr)) {
    if (function) {
      Com_Printf("Cmd_AddCommand: %s already defined\n", cmd_name);
    }
    return;
  }
  cmdEntry_t *c = (cmdEntry_t *)Z_SmallMalloc(sizeof(cmdEntry_t));
  // The table keeps its own copy of the name, which Cmd_Unlink frees.
  c->name = Z_CopyString(cmd_name);
  c->function = function;
  c->complete = nullptr;
  c->next = cmd.commands;
  cmd.commands = c;
}

void Cmd_SetCommandCompletionFunc(const char *command, completionFunc_t complete) {
  cmdEntry_t *c = command ? Cmd_FindCommand(command, nullptr) : nullptr;
  if (c) {
    c->complete = complete;
  }
}

static void Cmd_Unlink(cmdEntry_t **link, cmdEntry_t *c) {
  *link = c->next;
  Z_Free(c->name);
  Z_Free(c);
}

void Cmd_RemoveCommand(const char *cmd_name) {
  cmdEntry_t **link;
  cmdEntry_t *c = cmd_name ? Cmd_FindCommand(cmd_name, &link) : nullptr;
  if (c) {
    Cmd_Unlink(link, c);
  }
}

// Removes only entries without a function, so a restricted caller cannot take away a command
// implemented here.
void Cmd_RemoveCommandSafe(const char *cmd_name) {
  cmdEntry_t **link;
  cmdEntry_t *c = cmd_name ? Cmd_FindCommand(cmd_name, &link) : nullptr;
  if (!c) {
    return;
  }
  if (c->function) {
    Com_Error(ERR_DROP, "Restricted source tried to remove system command \"%s\"", cmd_name);
  }
  Cmd_Unlink(link, c);
}

void Cmd_RemoveForwardedCommands(void) {
  cmdEntry_t **link = &cmd.commands;
  while (*link) {
    cmdEntry_t *c = *link;
    if (!c->function) {
      // *link already leads to the next entry after this, so link must not advance.
      Cmd_Unlink(link, c);
    } else {
      link = &c->next;
    }
  }
}

void Cmd_CommandCompletion(void (*callback)(const char *s)) {
  for (cmdEntry_t *c = cmd.commands; c; c = c->next) {
    // The next pointer is read after the callback returns, so the callback must not remove this
    // entry.
    callback(c->name);
  }
}

// The result says whether the command exists, even if it has no completion function.
bool Cmd_CompleteArgument(const char *command, const char *args, int argNum) {
  cmdEntry_t *c = command ? Cmd_FindCommand(command, nullptr) : nullptr;
  if (!c) {
    return false;
  }
  if (c->complete) {
    c->complete(args, argNum);
  }
  return true;
}

// Offers the line to one handler after another until one takes it: command table, cvars, client
// game module, server game module, UI, and last the remote server. The modules are asked only
// while their side is running.
void Cmd_ExecuteString(const char *text) {
  Cmd_TokenizeString(text);
  if (!Cmd_Argc()) {
    return;
  }
  cmdEntry_t **link;
  cmdEntry_t *c = Cmd_FindCommand(cmd.argv[0], &link);
  if (c) {
    // frequent commands move to the front
    *link = c->next;
    // The list is settled before the function runs, and c is not touched after it, so a command
    // may change the table or even remove itself.
    c->next = cmd.commands;
    cmd.commands = c;
    if (c->function) {
      c->function();
      return;
    }
  }
  if (Cvar_Command()) {
    return;
  }
  bool clRunning = Cvar_VariableIntegerValue("cl_running") != 0;
  if (clRunning && CL_CGameConsoleCommand()) {
    return;
  }
  if (Cvar_VariableIntegerValue("sv_running") && SV_GameConsoleCommand()) {
    return;
  }
  if (Com_IsDedicatedProgram()) {
    return;  // no client: an unknown command is ignored
  }
  const comClient_t *client = Com_Client();
  if (clRunning && client && client->UIConsoleCommand && client->UIConsoleCommand()) {
    return;
  }
  // Forwards the text as given, with its quotes, rather than the joined tokens.
  CL_ForwardCommandToServer(text);
}

// ---------------------------------------------------------------- commands

static void Cmd_List_f(void) {
  const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  int count = 0;
  for (cmdEntry_t *c = cmd.commands; c; c = c->next) {
    if (match && !Com_Filter(match, c->name)) {
      continue;
    }
    Com_Printf("%s\n", c->name);
    count++;
  }
  Com_Printf("%i commands\n", count);
}

static void Cmd_Exec_f(void) {
  bool quiet = !Y_stricmp(Cmd_Argv(0), "execq");
  if (Cmd_Argc() != 2) {
    Com_Printf("exec%s <filename> : execute a script file%s\n", quiet ? "q" : "",
               quiet ? " without notification" : "");
    return;
  }
  char filename[MAX_YPATH];
  // A copy is needed because the extension is added in place.
  Y_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
  Com_AddDefaultExtension(filename, sizeof(filename), ".cfg");
  void *f = nullptr;
  // Resume directly after the read, ahead of the error return, so that no path leaves the pure
  // check suspended.
  FS_SuspendPure();
  int len = FS_ReadFile(filename, &f);
  FS_ResumePure();
  if (len < 0 || !f) {
    Com_Printf("couldn't exec %s\n", filename);
    return;
  }
  if (!quiet) {
    Com_Printf("execing %s\n", filename);
  }
  // The text is copied into the buffer, so the file can be freed below. Its lines run after this
  // command returns, ahead of what was already waiting.
  Cbuf_InsertText((const char *)f);
  if (!Y_stricmp(filename, Com_ConfigName())) {
    Com_WriteConfiguration();
  }
  FS_FreeFile(f);
}

// The value of a cvar as command text. A restricted source may not run a private
// value: as an unknown command it would be forwarded to the server in the clear.
static const char *Cmd_VstrValue(const char *name) {
  // The second flag test keeps an unknown name from being reported as private. The null returned
  // for a refused value is ignored by Cbuf_Insert.
  if (Cmd_RestrictedSource() && (Cvar_Flags(name) & CVAR_PRIVATE) &&
      !(Cvar_Flags(name) & CVAR_NONEXISTENT)) {
    Com_Printf("^3Restricted source tried to execute \"%s\"\n", name);
    return nullptr;
  }
  return Cvar_VariableString(name);
}

static void Cmd_Vstr_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("vstr <variablename> : execute a variable command\n");
    return;
  }
  Cbuf_InsertText(Cmd_VstrValue(Cmd_Argv(1)));
}

static void Cmd_PVstr_f(void) {
  // Expects the command, two cvar names, the key number and one more argument, which is not read
  // here.
  if (Cmd_Argc() != 5) {
    Com_Printf(
        "+vstr <variablename1> <variablename2>: execute a variable command on key press and "
        "release\n");
    return;
  }
  // Text that is not a number gives 0, and numbers outside 0 to 511 are mapped to 0 too, so key is
  // a valid index into pvstrDown.
  long key = strtol(Cmd_Argv(3), nullptr, 10);
  if (key < 0 || key >= PVSTR_KEYS) {
    key = 0;
  }
  char lead = Cmd_Argv(0)[0];
  if (lead == '+') {
    cmd.pvstrDown[key] = true;
    Cbuf_InsertText(Cmd_VstrValue(Cmd_Argv(1)));
  } else if (lead == '-') {
    // Clearing the flag makes each press good for one release; a second "-vstr" for the same key
    // does nothing.
    if (cmd.pvstrDown[key]) {
      cmd.pvstrDown[key] = false;
      Cbuf_InsertText(Cmd_VstrValue(Cmd_Argv(2)));
    }
  } else {
    Com_Printf("Cmd_PVstr_f: unexpected leading character '%c'\n", lead);
  }
}

static void Cmd_Echo_f(void) { Com_Printf("%s\n", Cmd_ArgsFrom(1)); }

static void Cmd_Wait_f(void) {
  if (Cmd_Argc() == 2) {
    int n = atoi(Cmd_Argv(1));
    // A negative count becomes 1. Zero, which atoi also returns for text that is not a number,
    // means no wait at all.
    cmd.wait = n < 0 ? 1 : n;
  } else {
    cmd.wait = 1;
  }
}

// exec and execq complete configuration file names, wherever they are.
static void Cmd_CompleteCfgName(const char *args, int argNum) {
  (void)args;
  if (argNum == 2) {
    Field_CompleteFilename("", "cfg", false,
                           FS_LIST_DIRS | FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS |
                               FS_LIST_IGNORE_PURE);
  }
}

void Cmd_Init(void) {
  // A command has to be added before its completion function is set, since
  // Cmd_SetCommandCompletionFunc ignores unknown names. Handlers shared by two names tell them
  // apart by Cmd_Argv(0).
  Cmd_AddCommand("cmdlist", Cmd_List_f);
  Cmd_AddCommand("exec", Cmd_Exec_f);
  Cmd_AddCommand("execq", Cmd_Exec_f);
  Cmd_SetCommandCompletionFunc("exec", Cmd_CompleteCfgName);
  Cmd_SetCommandCompletionFunc("execq", Cmd_CompleteCfgName);
  Cmd_AddCommand("vstr", Cmd_Vstr_f);
  Cmd_SetCommandCompletionFunc("vstr", Cvar_CompleteCvarName);
  Cmd_AddCommand("+vstr", Cmd_PVstr_f);
  Cmd_AddCommand("-vstr", Cmd_PVstr_f);
  Cmd_AddCommand("echo", Cmd_Echo_f);
  Cmd_AddCommand("wait", Cmd_Wait_f);
}
