// The script text parser: whitespace-separated tokens with quotes and comments,
// the expression tokenizer, and line counting for error messages.
#include <cstdio>

#include "common/core/common.h"

// Reads tokens by advancing the caller's cursor through the text. Everything else lives in this
// one static record, so a returned token is overwritten by the next call and nested parsing shares
// the line count. Com_BeginParseSession comes first, to set the name and line that Com_ScriptError
// prints. The two tokenizers report the end differently: Com_ParseExt sets the cursor to null,
// while Com_ParseComplex leaves it on the terminator and sets TK_EOF.
static struct {
  int currentLine;
  int tokenLine;
  char parseName[MAX_TOKEN_CHARS];
  char token[MAX_TOKEN_CHARS];
  tokenType_t tokenType;
  char message[4096];
} parse;

void Com_BeginParseSession(const char *name) {
  parse.currentLine = 1;
  parse.tokenLine = 0;
  Y_strncpyz(parse.parseName, name ? name : "", sizeof(parse.parseName));
}

// Prefers the line on which the last token began, so an error about a string spanning several
// lines names its first one; 0 means no token was read.
int Com_GetCurrentParseLine(void) { return parse.tokenLine ? parse.tokenLine : parse.currentLine; }

tokenType_t Com_TokenType(void) { return parse.tokenType; }

void Com_ScriptError(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Y_vsnprintf(parse.message, sizeof(parse.message), format, args);
  va_end(args);
  Com_Printf("ERROR: %s, line %d: %s\n", parse.parseName, Com_GetCurrentParseLine(), parse.message);
}

// Bytes are signed here on purpose: 128-255 count as blanks like the controls.
static inline bool IsBlank(char c) { return (signed char)c <= ' '; }

// Skips blanks, counting newlines; returns null at the end of the text.
static const char *SkipWhitespace(const char *data, bool *hasNewLines) {
  // The terminator counts as blank too, so the loop always gets to see it and can return null.
  while (IsBlank(*data)) {
    if (!*data) return nullptr;
    if (*data == '\n') {
      parse.currentLine++;
      *hasNewLines = true;
    }
    data++;
  }
  return data;
}

// An empty result can mean the end of the text, an empty quoted string or a refused line break. In
// the last case the cursor already stands on the next token: reading "a", newline, "b" without
// line breaks gives "a", then an empty token, then "b".
char *Com_ParseExt(const char **cursor, bool allowLineBreaks) {
  parse.token[0] = '\0';
  parse.tokenLine = 0;
  if (!cursor || !*cursor) return parse.token;

  const char *data = *cursor;
  bool hasNewLines = false;
  for (;;) {
    data = SkipWhitespace(data, &hasNewLines);
    if (!data) {
      *cursor = nullptr;
      return parse.token;
    }
    if (hasNewLines && !allowLineBreaks) {
      *cursor = data;
      return parse.token;
    }
    if (data[0] == '/' && data[1] == '/') {
      data += 2;
      while (*data && *data != '\n') data++;
    } else if (data[0] == '/' && data[1] == '*') {
      data += 2;
      while (*data && !(data[0] == '*' && data[1] == '/')) {
        // Breaks inside a block comment count for the line number but do not set hasNewLines, so a
        // token after the comment still belongs to the same line.
        if (*data == '\n') parse.currentLine++;
        data++;
      }
      if (*data) data += 2;
    } else {
      break;
    }
  }

  parse.tokenLine = parse.currentLine;
  int len = 0;
  if (*data == '"') {
    data++;
    for (;;) {
      char c = *data;
      if (!c) break;
      data++;
      if (c == '"') break;
      if (c == '\n') parse.currentLine++;
      // An overlong token is cut to fit the buffer but consumed whole, so the next call does not
      // start in its middle.
      if (len < MAX_TOKEN_CHARS - 1) parse.token[len++] = c;
    }
  } else {
    // Only a blank ends an unquoted word, so "{a" is a single token and braces need space around
    // them.
    while (!IsBlank(*data)) {
      if (len < MAX_TOKEN_CHARS - 1) parse.token[len++] = *data;
      data++;
    }
  }
  parse.token[len] = '\0';
  *cursor = data;
  return parse.token;
}

char *Com_Parse(const char **cursor) { return Com_ParseExt(cursor, true); }

// Characters that end a word of the expression tokenizer.
static bool IsComplexDelimiter(unsigned char c) {
  // The dot, slash, minus and backslash are not in the set, so paths and numbers such as -1.5 stay
  // whole. Bytes above 127 belong to words here, unlike in Com_ParseExt.
  if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 64 || c == 96 || c == 127)
    return true;
  return c && strchr("!\"#$%&'()*+,:;<=>?[]^{|}~", (int)c) != nullptr;
}

char *Com_ParseComplex(const char **cursor, bool allowLineBreaks) {
  parse.token[0] = '\0';
  parse.tokenLine = 0;
  parse.tokenType = TK_GENERIC;
  if (!cursor || !*cursor) {
    parse.tokenType = TK_EOF;
    return parse.token;
  }
  const char *data = *cursor;
  for (;;) {
    while (*data == ' ' || *data == '\t') data++;
    if (*data == '\n' || *data == '\r') {
      if (data[0] == '\r' && data[1] == '\n') data++;
      data++;
      parse.currentLine++;
      if (!allowLineBreaks) {
        // The break itself is consumed and reported with an empty token, so callers that read line
        // by line must check the type.
        parse.tokenType = TK_NEWLINE;
        *cursor = data;
        return parse.token;
      }
      continue;
    }
    if (!*data) {
      parse.tokenType = TK_EOF;
      *cursor = data;
      return parse.token;
    }
    if (data[0] == '/' && data[1] == '/') {
      data += 2;
      while (*data && *data != '\n' && *data != '\r') data++;
      continue;
    }
    if (data[0] == '/' && data[1] == '*') {
      data += 2;
      while (*data && !(data[0] == '*' && data[1] == '/')) {
        if (*data == '\n') parse.currentLine++;
        data++;
      }
      if (*data) data += 2;
      continue;
    }
    break;
  }

  parse.tokenLine = parse.currentLine;
  int len = 0;
  char c = *data;
  if (c == '"') {
    data++;
    parse.tokenType = TK_STRING;
    for (;;) {
      char ch = *data;
      if (!ch) break;
      data++;
      if (ch == '"') break;
      if (ch == '\n' || ch == '\r') parse.currentLine++;
      if (len < MAX_TOKEN_CHARS - 1) parse.token[len++] = ch;
    }
    parse.token[len] = '\0';
    *cursor = data;
    return parse.token;
  }

  // Two-character operators, then their one-character forms.
  static const struct {
    char first, second;
    tokenType_t pair, single;
  } ops[] = {
      {'!', '=', TK_NEQ, TK_GENERIC}, {'=', '=', TK_EQ, TK_GENERIC}, {'<', '=', TK_LTE, TK_LT},
      {'>', '=', TK_GTE, TK_GT},      {'&', '&', TK_AND, TK_GENERIC}, {'|', '|', TK_OR, TK_GENERIC},
  };
  // "<=" yields TK_LTE with both characters, while "<5" yields "<" as TK_LT and leaves the cursor
  // on the 5.
  for (const auto &op : ops) {
    if (c != op.first) continue;
    parse.token[len++] = c;
    data++;
    if (*data == op.second) {
      parse.token[len++] = *data++;
      parse.tokenType = op.pair;
    } else {
      parse.tokenType = op.single;
    }
    parse.token[len] = '\0';
    *cursor = data;
    return parse.token;
  }
  if (c == '(' || c == ')' || c == '*') {
    parse.tokenType = c == '(' ? TK_SCOPE_OPEN : c == ')' ? TK_SCOPE_CLOSE : TK_MATCH;
    parse.token[0] = c;
    parse.token[1] = '\0';
    *cursor = data + 1;
    return parse.token;
  }
  if (strchr("%+,:;?/[]^{}~`", c)) {
    parse.tokenType = TK_GENERIC;
    parse.token[0] = c;
    parse.token[1] = '\0';
    *cursor = data + 1;
    return parse.token;
  }

  parse.tokenType = TK_WORD;
  // The first character is taken without a test, so a delimiter not handled above, such as '#',
  // still moves the cursor forward and starts a word.
  do {
    if (len < MAX_TOKEN_CHARS - 1) parse.token[len++] = *data;
    data++;
  } while (!IsComplexDelimiter((unsigned char)*data));
  parse.token[len] = '\0';
  *cursor = data;
  return parse.token;
}

// Works in place, since the output never overtakes the input, and returns the new length.
// Separators are held back until another character follows: a run with a line break shrinks to one
// newline, other blanks to one space, and trailing ones vanish. Quoted text is copied unchanged.
int Com_Compress(char *text) {
  if (!text) return 0;
  char *in = text, *out = text;
  bool newline = false, whitespace = false;
  while (*in) {
    char c = *in;
    if (c == '/' && in[1] == '/') {
      while (*in && *in != '\n') in++;
    } else if (c == '/' && in[1] == '*') {
      in += 2;
      while (*in && !(in[0] == '*' && in[1] == '/')) in++;
      if (*in) in += 2;
    } else if (c == '\n' || c == '\r') {
      newline = true;
      in++;
    } else if (c == ' ' || c == '\t') {
      whitespace = true;
      in++;
    } else {
      if (newline) {
        *out++ = '\n';
        newline = false;
        whitespace = false;
      } else if (whitespace) {
        *out++ = ' ';
        whitespace = false;
      }
      if (c == '"') {
        *out++ = *in++;
        while (*in && *in != '"') *out++ = *in++;
        if (*in == '"') *out++ = *in++;
      } else {
        *out++ = *in++;
      }
    }
  }
  *out = '\0';
  return (int)(out - text);
}

// Pass depth 0 when the opening brace is still to be read and 1 when it has been consumed. Only a
// brace that forms a whole token counts. Returns false when the text ends before the section
// closes.
bool Com_SkipBracedSection(const char **cursor, int depth) {
  do {
    const char *token = Com_ParseExt(cursor, true);
    if (token[1] == '\0') {
      if (token[0] == '{')
        depth++;
      else if (token[0] == '}')
        depth--;
    }
  } while (depth && *cursor);
  return depth == 0;
}

void Com_SkipRestOfLine(const char **cursor) {
  const char *p = *cursor;
  if (!p) return;
  while (*p) {
    if (*p++ == '\n') {
      parse.currentLine++;
      break;
    }
  }
  *cursor = p;
}

static void MatchToken(const char **cursor, const char *match) {
  const char *token = Com_ParseExt(cursor, true);
  if (strcmp(token, match)) Com_Error(ERR_DROP, "MatchToken: %s != %s", token, match);
}

// Expects blanks around the parentheses, as in "( 1 0 0 )", because "(1" would be read as one
// token and fail the match. Text that is no number is stored as 0.
void Com_Parse1DMatrix(const char **cursor, int n, float *out) {
  MatchToken(cursor, "(");
  for (int i = 0; i < n; i++) out[i] = Y_atof(Com_ParseExt(cursor, true));
  MatchToken(cursor, ")");
}
