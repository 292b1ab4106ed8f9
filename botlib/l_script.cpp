/*
 * Turns script text into tokens. A loader copies a file or a memory buffer into one
 * zero-terminated block, and PS_ReadToken then moves the script's cursor through it: it skips
 * white space and comments, looks at the next character and hands over to the string, number, name
 * or punctuation reader. The cursor and the line counter in the script are the whole reading
 * state, so tokens come strictly in text order. The punctuation lookup is shared by all scripts
 * and must exist before the first read, which is why allocating a script builds it. Errors are
 * printed with file and line, and the reader returns 0.
 */
#include "botlib/l_script.h"

#include <cstdarg>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "common/core/shared.h"

namespace {

// In table order: among punctuations of equal length the earlier one is tried first.
scriptPunctuation_t punctuationDefs[] = {
    {">>=", P_RSHIFT_ASSIGN, nullptr}, {"<<=", P_LSHIFT_ASSIGN, nullptr},
    {"...", P_PARMS, nullptr},         {"##", P_PRECOMPMERGE, nullptr},
    {"&&", P_LOGIC_AND, nullptr},      {"||", P_LOGIC_OR, nullptr},
    {">=", P_LOGIC_GEQ, nullptr},      {"<=", P_LOGIC_LEQ, nullptr},
    {"==", P_LOGIC_EQ, nullptr},       {"!=", P_LOGIC_UNEQ, nullptr},
    {"*=", P_MUL_ASSIGN, nullptr},     {"/=", P_DIV_ASSIGN, nullptr},
    {"%=", P_MOD_ASSIGN, nullptr},     {"+=", P_ADD_ASSIGN, nullptr},
    {"-=", P_SUB_ASSIGN, nullptr},     {"++", P_INC, nullptr},
    {"--", P_DEC, nullptr},            {"&=", P_BIN_AND_ASSIGN, nullptr},
    {"|=", P_BIN_OR_ASSIGN, nullptr},  {"^=", P_BIN_XOR_ASSIGN, nullptr},
    {">>", P_RSHIFT, nullptr},         {"<<", P_LSHIFT, nullptr},
    {"->", P_POINTERREF, nullptr},     {"::", P_SCOPE, nullptr},
    {".*", P_MEMBERPTR, nullptr},      {"*", P_MUL, nullptr},
    {"/", P_DIV, nullptr},             {"%", P_MOD, nullptr},
    {"+", P_ADD, nullptr},             {"-", P_SUB, nullptr},
    {"=", P_ASSIGN, nullptr},          {"&", P_BIN_AND, nullptr},
    {"|", P_BIN_OR, nullptr},          {"^", P_BIN_XOR, nullptr},
    {"~", P_BIN_NOT, nullptr},         {"!", P_LOGIC_NOT, nullptr},
    {">", P_LOGIC_GREATER, nullptr},   {"<", P_LOGIC_LESS, nullptr},
    {".", P_REF, nullptr},             {",", P_COMMA, nullptr},
    {";", P_SEMICOLON, nullptr},       {":", P_COLON, nullptr},
    {"?", P_QUESTIONMARK, nullptr},    {"(", P_PARENTHESESOPEN, nullptr},
    {")", P_PARENTHESESCLOSE, nullptr}, {"{", P_BRACEOPEN, nullptr},
    {"}", P_BRACECLOSE, nullptr},      {"[", P_SQBRACKETOPEN, nullptr},
    {"]", P_SQBRACKETCLOSE, nullptr},  {"\\", P_BACKSLASH, nullptr},
    {"#", P_PRECOMP, nullptr},         {"$", P_DOLLAR, nullptr},
};
static_assert(sizeof(punctuationDefs) / sizeof(punctuationDefs[0]) == 52, "52 punctuations");

// The lists depend on the table alone, so every script shares one lookup.
scriptPunctuation_t *punctuationLookup[256];
// Guards the shared lists: linking the same entries a second time would overwrite their next
// pointers and could close a list into a loop.
bool punctuationLookupBuilt = false;

char baseFolder[64];

// Sorts the punctuations into one list per first character, longest first, so that the first match
// found is the longest one. The list for '>' becomes ">>=", ">=", ">>", ">".
void PS_BuildPunctuationLookup(void) {
  if (punctuationLookupBuilt) {
    return;
  }
  for (scriptPunctuation_t &p : punctuationDefs) {
    const size_t len = strlen(p.text);
    scriptPunctuation_t **link = &punctuationLookup[(unsigned char)p.text[0]];
    // Passing entries of equal length as well puts the new one behind them, which keeps table
    // order among equals.
    while (*link && strlen((*link)->text) >= len) {
      link = &(*link)->next;
    }
    p.next = *link;
    *link = &p;
  }
  punctuationLookupBuilt = true;
}

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Skips white space and comments; 0 when the text ends first.
int PS_ReadWhiteSpace(script_t *script) {
  // Goes round again after each comment, since more white space or another comment may follow it.
  for (;;) {
    // control characters, the blank and every byte from 0x80 up (signed below the blank)
    while ((signed char)*script->cursor <= ' ') {
      // The terminating zero also counts as below the blank, so it is tested here. The cursor
      // stays on it, and later calls return 0 again.
      if (!*script->cursor) {
        return 0;
      }
      if (*script->cursor == '\n') {
        script->line++;
      }
      script->cursor++;
    }
    if (script->cursor[0] != '/') {
      return 1;
    }
    if (script->cursor[1] == '/') {
      script->cursor += 2;
      // The newline that ends the comment is counted and passed below. A comment on the last line
      // without a newline ends the text, hence the 0.
      while (*script->cursor != '\n') {
        if (!*script->cursor) {
          return 0;
        }
        script->cursor++;
      }
      script->line++;
      script->cursor++;
    } else if (script->cursor[1] == '*') {
      script->cursor += 2;
      while (!(script->cursor[0] == '*' && script->cursor[1] == '/')) {
        if (!*script->cursor) {
          return 0;
        }
        if (*script->cursor == '\n') {
          script->line++;
        }
        script->cursor++;
      }
      script->cursor += 2;
    } else {
      // A lone '/' is not a comment but the start of a token, so the cursor is left on it.
      return 1;
    }
  }
}

// Reads the sequence after a backslash (the cursor on the backslash) into *ch.
void PS_ReadEscapeCharacter(script_t *script, char *ch) {
  // Each successful case leaves the cursor on the last character of the sequence, and the single
  // step at the end moves past it. The two digit loops stop one character too far and therefore
  // step back first.
  script->cursor++;
  uint32_t value = 0;
  const char c = *script->cursor;
  switch (c) {
    case '\\': value = '\\'; break;
    case 'n': value = '\n'; break;
    case 'r': value = '\r'; break;
    case 't': value = '\t'; break;
    case 'v': value = '\v'; break;
    case 'b': value = '\b'; break;
    case 'f': value = '\f'; break;
    case 'a': value = '\a'; break;
    case '\'': value = '\''; break;
    case '"': value = '"'; break;
    case '?': value = '?'; break;
    // There is no limit on the number of digits: \x41 gives 4 * 16 + 1 = 65, and \x with no digit
    // after it gives 0.
    case 'x':
      // every letter counts as a digit, by its place in the alphabet plus 10
      for (script->cursor++;; script->cursor++) {
        const char d = *script->cursor;
        uint32_t digit;
        if (IsDigit(d)) {
          digit = (uint32_t)(d - '0');
        } else if (d >= 'A' && d <= 'Z') {
          digit = (uint32_t)(d - 'A' + 10);
        } else if (d >= 'a' && d <= 'z') {
          digit = (uint32_t)(d - 'a' + 10);
        } else {
          break;
        }
        // held just above 255 so a long run of digits cannot wrap back into range
        value = value * 16 + digit;
        if (value > 0x100) {
          value = 0x100;
        }
      }
      script->cursor--;
      break;
    default:
      if (!IsDigit(c)) {
        // the character after the backslash is read on as an ordinary one
        PS_ErrorMessage(script, "unknown escape char");
        *ch = 0;
        return;
      }
      // Digits without an x are read as decimal, not octal as in C: \65 is 65, the letter 'A'.
      for (;; script->cursor++) {
        const char d = *script->cursor;
        if (!IsDigit(d)) {
          break;
        }
        value = value * 10 + (uint32_t)(d - '0');
        if (value > 0x100) {
          value = 0x100;
        }
      }
      script->cursor--;
      break;
  }
  // The held value of 0x100 ends up here too, so every number too large for one byte becomes 255
  // with a warning.
  if (value > 0xFF) {
    PS_WarningMessage(script, "too large value in escape character");
    value = 0xFF;
  }
  script->cursor++;
  *ch = (char)value;
}

// Reads a string or literal with its quotes kept in the text. The subtype is the length including
// both quotes, so "abc" gives 5. The caller has checked that the cursor is on the opening quote.
int PS_ReadString(script_t *script, scriptToken_t *token, char quote) {
  int len = 0;
  token->text[len++] = *script->cursor++;
  for (;;) {
    // Leaves room for the closing quote and the terminating zero, which are added after the loop
    // without another check. Joined strings share this one limit.
    if (len >= MAX_TOKEN - 2) {
      token->text[len] = '\0';
      PS_ErrorMessage(script, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
      return 0;
    }
    const char c = *script->cursor;
    // Tested before the closing quote, so an escaped quote becomes part of the text instead of
    // ending it. With the flag set, a backslash is an ordinary character.
    if (c == '\\' && !(script->flags & SCFL_NOSTRINGESCAPECHARS)) {
      PS_ReadEscapeCharacter(script, &token->text[len]);
      len++;
    } else if (c == quote) {
      script->cursor++;
      if (script->flags & SCFL_NOSTRINGWHITESPACES) {
        break;
      }
      // a string that follows after only white space and comments continues this one
      char *afterQuote = script->cursor;
      const int line = script->line;
      // Text such as "ab" "cd" becomes the single token "abcd" with subtype 6: the inner quotes
      // are dropped and the loop reads on.
      if (PS_ReadWhiteSpace(script) && *script->cursor == quote) {
        script->cursor++;
        continue;
      }
      // Nothing to join, so the white space is given back. The next read skips it again and can
      // then count the lines it crossed.
      script->cursor = afterQuote;
      script->line = line;
      break;
    } else if (c == '\0') {
      token->text[len] = '\0';
      PS_ErrorMessage(script, "missing trailing quote");
      return 0;
    } else if (c == '\n') {
      token->text[len] = '\0';
      PS_ErrorMessage(script, "newline inside string %s", token->text);
      return 0;
    } else {
      token->text[len++] = c;
      script->cursor++;
    }
  }
  token->text[len++] = quote;
  token->text[len] = '\0';
  token->subtype = len;
  return 1;
}

// The first character is taken unchecked because the caller has already tested it; digits are
// allowed only from the second on. The subtype holds the length of the name.
int PS_ReadName(script_t *script, scriptToken_t *token) {
  int len = 0;
  do {
    if (len >= MAX_TOKEN - 1) {
      token->text[len] = '\0';
      PS_ErrorMessage(script, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
      return 0;
    }
    token->text[len++] = *script->cursor++;
  } while (IsNameChar(*script->cursor));
  token->text[len] = '\0';
  token->type = TT_NAME;
  token->subtype = len;
  return 1;
}

// Works out both values from the digits alone; prefixes are skipped and suffixes were never
// stored. There is no sign to handle, because '-' is a punctuation token of its own. Integers too
// large for 32 bits wrap: 4294967296 gives 0.
void PS_NumberValue(const char *text, int subtype, uint32_t *intValue, float *floatValue) {
  *intValue = 0;
  *floatValue = 0;
  // Must come before the base tests, since a float also carries a base flag: 0.5 is marked octal
  // as well because it starts with 0.
  if (subtype & TT_FLOAT) {
    float value = 0;
    while (*text && *text != '.') {
      value = (float)(value * 10.0 + (double)(*text - '0'));
      text++;
    }
    if (*text == '.') {
      text++;
      double scale = 1.0;
      for (; *text; text++) {
        if (*text == '.') {
          *floatValue = value;  // a second point ends the conversion
          return;
        }
        // The scale grows tenfold with each digit after the point: 1.25 is 1, then 1 + 2/10, then
        // 1.2 + 5/100. The integer value becomes 1.
        scale *= 10.0;
        value = (float)(value + (double)(*text - '0') / scale);
      }
    }
    *floatValue = value;
    // cut toward zero; a value past the 32 bits saturates
    *intValue = value >= 4294967295.0f ? 0xFFFFFFFFu : (uint32_t)value;
    return;
  }
  uint32_t value = 0;
  if (subtype & TT_DECIMAL) {
    for (; *text; text++) {
      value = value * 10 + (uint32_t)(*text - '0');
    }
  } else if (subtype & TT_HEX) {
    // Skips the "0x". The last choice can only be 'A' to 'F', because the reader accepted nothing
    // but hexadecimal digits.
    for (text += 2; *text; text++) {
      const char c = *text;
      const uint32_t digit = IsDigit(c) ? (uint32_t)(c - '0')
                             : (c >= 'a' && c <= 'f') ? (uint32_t)(c - 'a' + 10)
                                                      : (uint32_t)(c - 'A' + 10);
      value = value * 16 + digit;
    }
  } else if (subtype & TT_OCTAL) {
    // Skips the leading 0: 017 gives 1 * 8 + 7 = 15. A plain 0 has no digits left and stays 0.
    for (text += 1; *text; text++) {
      value = value * 8 + (uint32_t)(*text - '0');
    }
  } else if (subtype & TT_BINARY) {
    for (text += 2; *text; text++) {
      value = value * 2 + (uint32_t)(*text - '0');
    }
  }
  *intValue = value;
  *floatValue = (float)value;
}

bool IsBinaryDigit(char c) { return c == '0' || c == '1'; }

// A prefix of two characters and the digits after it, at most 1023 characters in all.
int PS_ReadPrefixedDigits(script_t *script, scriptToken_t *token, bool (*isDigit)(char),
                          const char *kind) {
  int len = 0;
  token->text[len++] = *script->cursor++;
  token->text[len++] = *script->cursor++;
  while (isDigit(*script->cursor)) {
    if (len >= MAX_TOKEN - 1) {
      token->text[len] = '\0';
      PS_ErrorMessage(script, "%s number longer than MAX_TOKEN = %d", kind, MAX_TOKEN);
      return -1;
    }
    token->text[len++] = *script->cursor++;
  }
  // The count includes the prefix, so a bare "0x" returns 2 and has the value 0. An error is -1,
  // which no length can be.
  return len;
}

// Collects the digits, sets the base and suffix flags in the subtype, then converts. It only adds
// flags, so it relies on PS_ReadToken having cleared the token.
int PS_ReadNumber(script_t *script, scriptToken_t *token) {
  int len = 0;
  const char c = script->cursor[0];
  const char c2 = script->cursor[1];
  token->type = TT_NUMBER;
  if (c == '0' && (c2 == 'x' || c2 == 'X')) {
    len = PS_ReadPrefixedDigits(script, token, IsHexDigit, "hexadecimal");
    if (len < 0) {
      return 0;
    }
    token->subtype |= TT_HEX;
  } else if (c == '0' && (c2 == 'b' || c2 == 'B')) {
    len = PS_ReadPrefixedDigits(script, token, IsBinaryDigit, "binary");
    if (len < 0) {
      return 0;
    }
    token->subtype |= TT_BINARY;
  } else {
    // A leading 0 means octal until an 8 or 9 turns up: 017 is octal 15, but 018 is decimal 18.
    bool octal = c == '0';
    bool point = false;
    while (IsDigit(*script->cursor) || *script->cursor == '.') {
      if (len >= MAX_TOKEN - 2) {
        token->text[len] = '\0';
        PS_ErrorMessage(script, "number longer than MAX_TOKEN = %d", MAX_TOKEN);
        return 0;
      }
      const char d = *script->cursor;
      if (d == '.') {
        point = true;
      } else if (d == '8' || d == '9') {
        octal = false;
      }
      token->text[len++] = *script->cursor++;
    }
    token->subtype |= octal ? TT_OCTAL : TT_DECIMAL;
    if (point) {
      token->subtype |= TT_FLOAT;
    }
  }
  // suffix letters are flags, not text
  for (int i = 0; i < 2; i++) {
    // Two rounds accept one L and one U in either order, as in 10UL or 10LU. A repeated letter is
    // left for the next token, and so is a U after a float.
    const char s = *script->cursor;
    if ((s == 'l' || s == 'L') && !(token->subtype & TT_LONG)) {
      script->cursor++;
      token->subtype |= TT_LONG;
    } else if ((s == 'u' || s == 'U') && !(token->subtype & (TT_UNSIGNED | TT_FLOAT))) {
      script->cursor++;
      token->subtype |= TT_UNSIGNED;
    }
  }
  token->text[len] = '\0';
  PS_NumberValue(token->text, token->subtype, &token->intValue, &token->floatValue);
  if (!(token->subtype & TT_FLOAT)) {
    token->subtype |= TT_INTEGER;
  }
  return 1;
}

// Takes the first entry that matches, which the ordering of the lists makes the longest: ">>=" is
// never read as ">>" and "=". A character that starts no punctuation has an empty list and gives 0
// without moving the cursor.
int PS_ReadPunctuation(script_t *script, scriptToken_t *token) {
  for (const scriptPunctuation_t *p = script->punctuationTable[(unsigned char)*script->cursor];
       p; p = p->next) {
    const size_t len = strlen(p->text);
    // The test against the end keeps a match from reaching past the script's text.
    if (script->cursor + len <= script->end && !strncmp(script->cursor, p->text, len)) {
      memcpy(token->text, p->text, len + 1);
      script->cursor += len;
      token->type = TT_PUNCTUATION;
      token->subtype = p->id;
      return 1;
    }
  }
  return 0;
}

// Puts the record and its text into one block, so one free releases both. The extra cleared byte
// is the terminating zero that the readers stop at. The length must not be negative; both loaders
// check that, and then fill in the text themselves.
script_t *PS_AllocScript(int length, const char *name) {
  script_t *script = (script_t *)BotMemoryAllocCleared((uint32_t)sizeof(script_t) + (uint32_t)length + 1);
  if (!script) {
    return nullptr;
  }
  PS_BuildPunctuationLookup();
  Y_strncpyz(script->fileName, name, sizeof(script->fileName));
  script->buffer = (char *)(script + 1);
  script->length = length;
  script->end = script->buffer + length;
  script->cursor = script->buffer;
  script->line = 1;
  script->lastLine = 1;
  script->punctuations = punctuationDefs;
  script->punctuationTable = punctuationLookup;
  return script;
}

}  // namespace

// Scripts loaded from files after this call are looked up below the folder; null or an empty name
// turns the prefix off.
void PS_SetBaseFolder(const char *folder) {
  Y_strncpyz(baseFolder, folder ? folder : "", sizeof(baseFolder));
}

// Returns null when the file can't be opened, has a negative length or finds no memory. The script
// keeps the name without the base folder, and that is the name its messages show.
script_t *LoadScriptFile(const char *fileName) {
  // the name is held to what fileName keeps, which also keeps the formatting bounded
  char name[1024];
  Y_strncpyz(name, fileName ? fileName : "", sizeof(name));
  char path[128];
  if (baseFolder[0]) {
    Com_sprintf(path, sizeof(path), "%s/%s", baseFolder, name);
  } else {
    Com_sprintf(path, sizeof(path), "%s", name);
  }
  fileHandle_t fp = 0;
  const int length = botimport.FS_FOpenFile(path, &fp, FS_READ);
  if (!fp) {
    return nullptr;
  }
  // From here the file is open, so the failure path below has to close it as well.
  script_t *script = length >= 0 ? PS_AllocScript(length, name) : nullptr;
  if (!script) {
    botimport.FS_FCloseFile(fp);
    return nullptr;
  }
  botimport.FS_Read(script->buffer, length, fp);
  botimport.FS_FCloseFile(fp);
  return script;
}

// Copies the text, so the caller may release its own afterwards. The text needs no terminating
// zero, as the length decides.
script_t *LoadScriptMemory(const char *text, int length, const char *name) {
  if (!text || length < 0) {
    return nullptr;
  }
  script_t *script = PS_AllocScript(length, name ? name : "");
  if (!script) {
    return nullptr;
  }
  memcpy(script->buffer, text, (size_t)length);
  return script;
}

void FreeScript(script_t *script) {
  // the punctuation lookup is shared: only the script's own block goes
  BotMemoryFree(script);
}

void SetScriptFlags(script_t *script, int flags) { script->flags = flags; }

// Returns 0 both at the end of the text and after an error; only an error prints a message. The
// white space pointers stored in the token point into the script's block and are valid only until
// FreeScript.
int PS_ReadToken(script_t *script, scriptToken_t *token) {
  memset(token, 0, sizeof(*token));
  // Taken before white space is skipped, so the difference below is the number of lines between
  // the previous token and this one: 0 means both are on the same line.
  script->lastLine = script->line;
  token->whiteSpaceStart = script->cursor;
  if (!PS_ReadWhiteSpace(script)) {
    return 0;
  }
  token->whiteSpaceEnd = script->cursor;
  token->line = script->line;
  token->linesCrossed = script->line - script->lastLine;

  const char c = *script->cursor;
  if (c == '"') {
    token->type = TT_STRING;
    return PS_ReadString(script, token, '"');
  }
  if (c == '\'') {
    token->type = TT_LITERAL;
    return PS_ReadString(script, token, '\'');
  }
  // The second test must come before punctuation, or .5 would be read as "." and 5.
  if (IsDigit(c) || (c == '.' && IsDigit(script->cursor[1]))) {
    return PS_ReadNumber(script, token);
  }
  if (IsNameStart(c)) {
    return PS_ReadName(script, token);
  }
  if (PS_ReadPunctuation(script, token)) {
    return 1;
  }
  PS_ErrorMessage(script, "can't read token");
  return 0;
}

const char *PS_TokenTypeName(int type) {
  switch (type) {
    case TT_STRING: return "string";
    case TT_LITERAL: return "literal";
    case TT_NUMBER: return "number";
    case TT_NAME: return "name";
    case TT_PUNCTUATION: return "punctuation";
    default: return "unknown";
  }
}

// A token of the wrong type has already been consumed: the cursor stays behind it, and the token
// is still filled in for the caller.
int PS_ExpectTokenType(script_t *script, int type, int subtype, scriptToken_t *token) {
  (void)subtype;  // the library asks only for strings
  if (!PS_ReadToken(script, token)) {
    PS_ErrorMessage(script, "couldn't read expected token");
    return 0;
  }
  if (token->type != type) {
    PS_ErrorMessage(script, "expected a %s, found %s", PS_TokenTypeName(type), token->text);
    return 0;
  }
  return 1;
}

// Compares positions only, without skipping anything, so trailing white space or a comment still
// counts as text to read.
int PS_EndOfScript(script_t *script) { return script->cursor >= script->end; }

namespace {
// Handles each end by itself, so a quote on just one side is removed too. The text is changed in
// place.
void StripQuotes(char *text, char quote) {
  if (*text == quote) {
    // The old length is exactly the remaining characters plus the terminating zero: for "ab" with
    // its quotes, 4 bytes move.
    memmove(text, text + 1, strlen(text));
  }
  const size_t len = strlen(text);
  // The length is taken again after the move. A text of one single quote is empty by now, and the
  // test keeps the index from going below 0.
  if (len && text[len - 1] == quote) {
    text[len - 1] = '\0';
  }
}
}  // namespace

void PS_StripDoubleQuotes(char *text) { StripQuotes(text, '"'); }
void PS_StripSingleQuotes(char *text) { StripQuotes(text, '\''); }

// Formats the message first and adds file and line afterwards, so a long message is cut at 1023
// characters but never loses its position.
void PS_PrintMessage(int type, const char *fileName, int line, const char *format,
                     va_list args) {
  char text[1024];
  Y_vsnprintf(text, sizeof(text), format, args);
  botimport.Print(type, "file %s, line %d: %s\n", fileName, line, text);
}

// The line is where the cursor stands now, which may lie after the line the token started on.
// Printing doesn't stop the reading; callers return their own failure.
void PS_ErrorMessage(script_t *script, const char *format, ...) {
  va_list args;
  va_start(args, format);
  PS_PrintMessage(PRT_ERROR, script->fileName, script->line, format, args);
  va_end(args);
}

void PS_WarningMessage(script_t *script, const char *format, ...) {
  va_list args;
  va_start(args, format);
  PS_PrintMessage(PRT_WARNING, script->fileName, script->line, format, args);
  va_end(args);
}
