// The bot library's lexer: splits the map's entity text and every configuration file
// into strings, literals, numbers, names and punctuation, skipping comments. The
// precompiler stacks scripts of this kind for its included files.
#pragma once

#include <cstdarg>
#include <cstdint>

// Longest token text, its terminating zero included.
#define MAX_TOKEN 1024

// Token types.
#define TT_STRING 1
#define TT_LITERAL 2
#define TT_NUMBER 3
#define TT_NAME 4
#define TT_PUNCTUATION 5

// Number flags: the subtype of a number token.
#define TT_DECIMAL 0x0008
#define TT_HEX 0x0100
#define TT_OCTAL 0x0200
#define TT_BINARY 0x0400
#define TT_FLOAT 0x0800
#define TT_INTEGER 0x1000
#define TT_LONG 0x2000
#define TT_UNSIGNED 0x4000

// Script flags.
#define SCFL_NOSTRINGWHITESPACES 0x0004  // adjacent strings stay separate tokens
#define SCFL_NOSTRINGESCAPECHARS 0x0008  // a backslash in a string is an ordinary character

// Punctuation ids: the subtype of a punctuation token.
enum {
  P_RSHIFT_ASSIGN = 1, P_LSHIFT_ASSIGN, P_PARMS, P_PRECOMPMERGE, P_LOGIC_AND, P_LOGIC_OR,
  P_LOGIC_GEQ, P_LOGIC_LEQ, P_LOGIC_EQ, P_LOGIC_UNEQ, P_MUL_ASSIGN, P_DIV_ASSIGN,
  P_MOD_ASSIGN, P_ADD_ASSIGN, P_SUB_ASSIGN, P_INC, P_DEC, P_BIN_AND_ASSIGN, P_BIN_OR_ASSIGN,
  P_BIN_XOR_ASSIGN, P_RSHIFT, P_LSHIFT, P_POINTERREF, P_SCOPE, P_MEMBERPTR, P_MUL, P_DIV,
  P_MOD, P_ADD, P_SUB, P_ASSIGN, P_BIN_AND, P_BIN_OR, P_BIN_XOR, P_BIN_NOT, P_LOGIC_NOT,
  P_LOGIC_GREATER, P_LOGIC_LESS, P_REF, P_COMMA, P_SEMICOLON, P_COLON, P_QUESTIONMARK,
  P_PARENTHESESOPEN, P_PARENTHESESCLOSE, P_BRACEOPEN, P_BRACECLOSE, P_SQBRACKETOPEN,
  P_SQBRACKETCLOSE, P_BACKSLASH, P_PRECOMP, P_DOLLAR
};

typedef struct scriptPunctuation_s {
  const char *text;
  int id;
  struct scriptPunctuation_s *next;  // the next one with the same first character
} scriptPunctuation_t;

typedef struct scriptToken_s {
  char text[MAX_TOKEN];
  int type;
  // strings and literals: the text's length with its quotes; names: the text's length;
  // punctuation: its id; numbers: the number flags
  int subtype;
  uint32_t intValue;
  float floatValue;
  // where the white space (and comments) before the token began and ended
  const char *whiteSpaceStart;
  const char *whiteSpaceEnd;
  int line;
  int linesCrossed;  // line ends between the previous token and this one
  struct scriptToken_s *next;  // for the precompiler's token lists
} scriptToken_t;

typedef struct script_s {
  char fileName[1024];
  char *buffer;
  char *end;  // the text's terminating zero
  int length;
  char *cursor;
  int line;
  int lastLine;  // the line where the last token read started
  int flags;
  scriptPunctuation_t *punctuations;
  scriptPunctuation_t **punctuationTable;  // 256 heads, one per first character
  struct script_s *next;  // the script below on a precompiler source's include stack
} script_t;

// The folder script file names are relative to (at most 63 characters).
void PS_SetBaseFolder(const char *folder);
script_t *LoadScriptFile(const char *fileName);
script_t *LoadScriptMemory(const char *text, int length, const char *name);
void FreeScript(script_t *script);
void SetScriptFlags(script_t *script, int flags);

// 1 with the next token, 0 at the end of the text or after an error (reported).
int PS_ReadToken(script_t *script, scriptToken_t *token);
int PS_ExpectTokenType(script_t *script, int type, int subtype, scriptToken_t *token);
int PS_EndOfScript(script_t *script);
void PS_StripDoubleQuotes(char *text);
void PS_StripSingleQuotes(char *text);
// "file %s, line %d: %s\n" through the import table, as an error or a warning.
void PS_ErrorMessage(script_t *script, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void PS_WarningMessage(script_t *script, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// The same for a message already split into its parts.
void PS_PrintMessage(int type, const char *fileName, int line, const char *format,
                     va_list args);
// The name of a token type ("string", "literal", "number", "name", "punctuation").
const char *PS_TokenTypeName(int type);
