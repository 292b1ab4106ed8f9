// Precompiler sources: one configuration file with its include stack, its macros, its
// open conditional blocks and the tokens waiting to be read. Readers take tokens with
// PC_ReadToken and check what they expect with the operations below.
#pragma once

#include "botlib/l_script.h"

#define DEFINEHASHSIZE 1024

// Conditional block types.
#define INDENT_IF 0x0001
#define INDENT_ELSE 0x0002
#define INDENT_ELIF 0x0004
#define INDENT_IFDEF 0x0008
#define INDENT_IFNDEF 0x0010

#define MAX_DEFINEPARMS 128
#define MAX_SOURCEFILES 64  // source handles run from 1 to 63
// Macros may multiply their arguments: an expansion that would leave more tokens than
// this waiting is refused, so a short text cannot ask for all of memory.
#define MAX_WAITINGTOKENS 16384

// Where a waiting token came from: the chain of macros whose expansion produced it,
// innermost first. A macro is not expanded again inside its own expansion, which is
// what keeps macros that expand into each other from expanding for ever. Tokens that
// came in as a macro's arguments are marked as such: a call written entirely inside
// the arguments (F(F(1))) still expands.
typedef struct pcExpansion_s {
  struct pcExpansion_s *outer;
  int refs;
  int argument;  // reached through the macro's arguments, not its body
  char name[1];  // the macro's name (allocated to its length)
} pcExpansion_t;

typedef struct pcDefine_s {
  char *name;
  int numParms;
  scriptToken_t *parms;
  scriptToken_t *tokens;
  struct pcDefine_s *hashNext;
  struct pcDefine_s *next;  // the global define list
} pcDefine_t;

typedef struct pcIndent_s {
  int type;
  int skip;
  script_t *script;  // the script the block was opened in
  struct pcIndent_s *next;
} pcIndent_t;

typedef struct pcSource_s {
  char fileName[1024];
  script_t *scriptStack;  // the current script; the ones that include it below
  scriptToken_t *tokens;  // read before the current script; the last pushed comes first
  pcDefine_t **defineHash;
  pcIndent_t *indentStack;
  int skip;
  scriptToken_t lastToken;
  pcExpansion_t *rawExpansion;  // where the last raw token read came from
  int numTokens;  // the length of tokens
} pcSource_t;

// pcToken_t: a token as a game module receives it (in the module's memory).
typedef struct {
  int32_t type;
  int32_t subtype;
  int32_t intValue;
  float floatValue;
  char text[MAX_TOKEN];
} pcToken_t;
static_assert(sizeof(pcToken_t) == 1040, "the module's token record");

void PC_SetBaseFolder(const char *folder);
// Defines every source loaded later starts with; "*extern" names their errors.
int PC_AddGlobalDefine(const char *text);
void PC_RemoveAllGlobalDefines(void);
pcSource_t *PC_LoadSourceFile(const char *fileName);
void PC_FreeSource(pcSource_t *source);

int PC_ReadToken(pcSource_t *source, scriptToken_t *token);
// The raw reader: waiting tokens, then the include stack; no directives, no macros.
int PC_ReadSourceToken(pcSource_t *source, scriptToken_t *token);
int PC_ExpectTokenString(pcSource_t *source, const char *text);
int PC_ExpectTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token);
int PC_ExpectAnyToken(pcSource_t *source, scriptToken_t *token);
int PC_CheckTokenString(pcSource_t *source, const char *text);
void PC_UnreadLastToken(pcSource_t *source);
void PC_UnreadSourceToken(pcSource_t *source, const scriptToken_t *token);

// "file %s, line %d: %s\n" with the current script's name and line.
void PC_SourceError(pcSource_t *source, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void PC_SourceWarning(pcSource_t *source, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The evaluator of #if, #elif, #eval, #evalfloat, $evalint and $evalfloat over a list
// of tokens; 1 with both results, 0 after an error (both results 0).
int PC_EvaluateTokens(pcSource_t *source, scriptToken_t *tokens, int32_t *intValue,
                      float *floatValue, int integer);

// ---- the game modules' sources, numbered 1 to 63
int PC_LoadSourceHandle(const char *fileName);
int PC_FreeSourceHandle(int handle);
int PC_ReadTokenHandle(int handle, pcToken_t *token);
// The file name is cut to MAX_YPATH bytes: the size the module's buffer is checked for.
int PC_SourceFileAndLine(int handle, char *fileName, int32_t *line);
// Library shutdown: names every handle still open (and leaves it open).
void PC_CheckOpenSourceHandles(void);
