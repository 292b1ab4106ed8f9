// Edit fields and tab completion: command names, cvar names and values, command
// arguments through each command's completion callback, file and key names.
#include <cstring>

#include "common/core/common.h"
#include "common/files/files.h"

namespace {

// Completes the last word of an input line in place. Field_CompleteCommand splits the text and
// records the word in the shared state; an enumerator then calls Field_FindMatch for its names,
// which counts the hits and cuts them to a common prefix, and Field_Complete writes that prefix
// over the word. When several names matched, the same enumerator runs again to print them. File
// and key completion rely on the word recorded earlier, and matchCount and shortestMatch have to
// be cleared before a new enumeration.
struct completionState_t {
  field_t *field;                 // the field being completed
  // Borrowed, not owned: either an empty literal or the pointer Cmd_Argv returned.
  const char *completionString;   // the token being completed
  // Counts from 1 with the command itself as 1, so the first argument is 2.
  int argNum;
  int matchCount;
  // Keeps the letter case of the first name that matched, cut to what the later ones share.
  char shortestMatch[MAX_TOKEN_CHARS];
  // Both key hooks stay null until Field_SetKeySource supplies them; the key functions then do
  // nothing.
  void (*forEachKeyName)(void (*callback)(const char *s));
  const char *(*keyBinding)(int key);
};

completionState_t fc;

// A field to complete into when completion runs without one (a command callback
// called outside Field_AutoComplete).
field_t scratchField;

field_t *Field_Target(void) { return fc.field ? fc.field : &scratchField; }

char Field_Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Runs once per candidate. With "co" typed, "connect" is stored first, then "Condump" agrees on
// three letters regardless of case and cuts it to "con".
void Field_FindMatch(const char *s) {
  const int len = (int)strlen(fc.completionString);
  if (Y_stricmpn(s, fc.completionString, len)) {
    return;
  }
  fc.matchCount++;
  if (fc.matchCount == 1) {
    Y_strncpyz(fc.shortestMatch, s, sizeof(fc.shortestMatch));
    return;
  }
  // cut the shortest match where it stops agreeing with this one
  for (int i = 0; fc.shortestMatch[i]; i++) {
    // The new name is a prefix of the stored one, so it becomes the common part.
    if (!s[i]) {
      fc.shortestMatch[i] = 0;
      break;
    }
    if (Field_Lower(fc.shortestMatch[i]) != Field_Lower(s[i])) {
      fc.shortestMatch[i] = 0;
      break;
    }
  }
}

void Field_PrintMatch(const char *s) {
  if (!Y_stricmpn(s, fc.completionString, (int)strlen(fc.completionString))) {
    Com_Printf("    %s\n", s);
  }
}

void Field_PrintCvarMatch(const char *s) {
  if (!Y_stricmpn(s, fc.completionString, (int)strlen(fc.completionString))) {
    char value[80];
    Com_TruncateLongString(value, Cvar_VariableString(s));
    Com_Printf("    %s = \"%s\"\n", s, value);
  }
}

void Field_AddSpace(void) {
  field_t *f = Field_Target();
  const int len = (int)strlen(f->buffer);
  // The upper bound leaves room for both the blank and the terminator; an existing trailing blank
  // is not doubled.
  if (len >= 1 && len <= MAX_EDIT_LINE - 2 && f->buffer[len - 1] != ' ') {
    f->buffer[len] = ' ';
    f->buffer[len + 1] = 0;
    f->cursor = len + 1;
  }
}

bool Field_Complete(void) {
  field_t *f = Field_Target();
  // The word is taken to be the tail of the buffer: "\conn" is 5 long and the word 4, so writing
  // starts at offset 1 and the backslash survives. A negative offset means the buffer cannot hold
  // the word, and it is left alone.
  const int completionOffset = (int)strlen(f->buffer) - (int)strlen(fc.completionString);
  if (completionOffset >= 0) {
    Y_strncpyz(f->buffer + completionOffset, fc.shortestMatch,
               (int)sizeof(f->buffer) - completionOffset);
  }
  f->cursor = (int)strlen(f->buffer);
  // True means a single match, finished with a blank. Otherwise the line is echoed and the caller
  // lists the candidates below it.
  if (fc.matchCount == 1) {
    Field_AddSpace();
    return true;
  }
  Com_Printf("]%s\n", f->buffer);
  return false;
}

// Appends text (in quotes when it holds a ';') unless the field would overflow.
void Field_AppendValue(const char *value) {
  field_t *f = Field_Target();
  int len = (int)strlen(f->buffer);
  // a blank and a quote left by an earlier completion make way for the value
  if (len >= 2 && f->buffer[len - 1] == '"' && f->buffer[len - 2] == ' ') {
    f->buffer[--len] = 0;
  }
  const bool quote = strchr(value, ';') != nullptr;
  const int need = (int)strlen(value) + (quote ? 2 : 0);
  // All or nothing: a cut value would look complete to the user.
  if (len + need > MAX_EDIT_LINE - 1) {
    return;
  }
  if (quote) {
    Y_strcat(f->buffer, sizeof(f->buffer), "\"");
    Y_strcat(f->buffer, sizeof(f->buffer), value);
    Y_strcat(f->buffer, sizeof(f->buffer), "\"");
  } else {
    Y_strcat(f->buffer, sizeof(f->buffer), value);
  }
  f->cursor = (int)strlen(f->buffer);
}

}  // namespace

void Field_Clear(field_t *edit) {
  memset(edit->buffer, 0, sizeof(edit->buffer));
  edit->cursor = 0;
  edit->scroll = 0;
}

void Field_SetKeySource(void (*forEachKeyName)(void (*callback)(const char *s)),
                        const char *(*keyBinding)(int key)) {
  fc.forEachKeyName = forEachKeyName;
  fc.keyBinding = keyBinding;
}

// Works on cmd for parsing and on the target field for the result, so cmd must not be the field's
// own buffer, which is shifted below.
void Field_CompleteCommand(char *cmd, bool doCommands, bool doCvars) {
  field_t *f = Field_Target();
  // leading blanks and quotes are not part of the command
  while (*cmd == ' ' || *cmd == '"') {
    cmd++;
  }
  Cmd_TokenizeStringIgnoreQuotes(cmd);
  const int len = (int)strlen(cmd);
  const bool endsWithBlank = len > 0 && cmd[len - 1] == ' ';
  if (endsWithBlank) {
    // A trailing blank starts a new, still empty argument: "exec " has one token but completes
    // argument 2.
    fc.completionString = "";
    fc.argNum = Cmd_Argc() + 1;
  } else {
    fc.argNum = Cmd_Argc();
    fc.completionString = fc.argNum > 0 ? Cmd_Argv(fc.argNum - 1) : "";
  }
  // Blank input has no tokens and counts as an empty command name.
  if (fc.argNum == 0) {
    fc.argNum = 1;
  }

  // the console line reads as a command: a backslash in front
  if (f->buffer[0] == '/') {
    f->buffer[0] = '\\';
  } else if (f->buffer[0] && f->buffer[0] != '\\') {
    const int flen = (int)strlen(f->buffer);
    if (flen >= MAX_EDIT_LINE - 1) {
      return;
    }
    // Shifts the text together with its terminator; the regions overlap, hence memmove.
    memmove(f->buffer + 1, f->buffer, (size_t)flen + 1);
    f->buffer[0] = '\\';
    f->cursor++;
  }
  // Also catches a line that was already full or has just been filled by the backslash.
  if ((int)strlen(f->buffer) >= MAX_EDIT_LINE - 1) {
    return;
  }

  if (fc.argNum > 1) {
    const char *semi = strchr(cmd, ';');
    if (semi) {
      // Only the command behind the ';' is completed. The recursion repeats for further ones, and
      // the backslash now in front keeps it from inserting another.
      Field_CompleteCommand((char *)semi + 1, true, true);
      return;
    }
    const char *baseCmd = Cmd_Argv(0);
    if (*baseCmd == '\\' || *baseCmd == '/') {
      baseCmd++;
    }
    char name[MAX_TOKEN_CHARS];
    Y_strncpyz(name, baseCmd, sizeof(name));
    // the callback may tokenize again; the command line is re-read below
    const bool known = Cmd_CompleteArgument(name, cmd, fc.argNum);
    // matchCount is not cleared on this path: a 1 can come from the callback's own completion or
    // from the previous one that completed the cvar's name.
    if (doCvars && (known || fc.matchCount == 1)) {
      const char *text = cmd;
      if (*text == '\\' || *text == '/') {
        text++;
      }
      Cmd_TokenizeString(text);
      const cvar_t *var = Cvar_FindVar(Cmd_Argv(0));
      // The current value is offered only behind a bare name and a blank; once a value has been
      // typed it is left alone.
      if (var && var->string[0] && Cmd_Argc() < 2 && fc.argNum == 2) {
        Field_AppendValue(var->string);
        Field_AddSpace();
      }
    }
    return;
  }

  // Names are listed without the prefix, so it is skipped here and stays in the field.
  if (fc.completionString[0] == '\\' || fc.completionString[0] == '/') {
    fc.completionString++;
  }
  fc.matchCount = 0;
  fc.shortestMatch[0] = 0;
  // A lone backslash would otherwise have nothing to narrow the list by.
  if (!fc.completionString[0]) {
    return;
  }
  // Commands and cvars feed one count and one prefix, so a name is finished only if it is unique
  // among both.
  if (doCommands) {
    Cmd_CommandCompletion(Field_FindMatch);
  }
  if (doCvars) {
    Cvar_CommandCompletion(Field_FindMatch);
  }
  if (!fc.matchCount) {
    return;
  }
  if (!Field_Complete()) {
    if (doCommands) {
      Cmd_CommandCompletion(Field_PrintMatch);
    }
    if (doCvars) {
      Cvar_CommandCompletion(Field_PrintCvarMatch);
    }
  }
}

void Field_AutoComplete(field_t *edit) {
  // The pointer stays set after the return, so the field must outlive later completions.
  fc.field = edit;
  // completion tokenizes the text; it works on a copy so the field can change
  char text[MAX_EDIT_LINE];
  Y_strncpyz(text, edit->buffer, sizeof(text));
  Field_CompleteCommand(text, true, true);
}

// Meant to run inside an argument callback, where completionString already holds the partial name.
void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, int flags) {
  fc.matchCount = 0;
  fc.shortestMatch[0] = 0;
  FS_CompleteFilename(dir, ext, stripExt, Field_FindMatch, flags);
  if (fc.matchCount && !Field_Complete()) {
    FS_CompleteFilename(dir, ext, stripExt, Field_PrintMatch, flags);
  }
}

void Field_CompleteKeyname(void) {
  if (!fc.forEachKeyName) {
    return;
  }
  fc.matchCount = 0;
  fc.shortestMatch[0] = 0;
  fc.forEachKeyName(Field_FindMatch);
  if (fc.matchCount && !Field_Complete()) {
    fc.forEachKeyName(Field_PrintMatch);
  }
}

void Field_CompleteKeyBind(int key) {
  if (!fc.keyBinding) {
    return;
  }
  const char *binding = fc.keyBinding(key);
  if (!binding || !binding[0]) {
    return;
  }
  Field_AppendValue(binding);
  Field_AddSpace();
}

void Com_CompleteCfgName(const char *args, int argNum) {
  (void)args;
  if (argNum == 2) {
    Field_CompleteFilename("", "cfg", false, FS_LIST_DIRS | FS_LIST_IGNORE_PURE);
  }
}
