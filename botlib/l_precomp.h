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
} pcSource_t;

void PC_SetBaseFolder(const char *folder);
pcSource_t *PC_LoadSourceFile(const char *fileName);
void PC_FreeSource(pcSource_t *source);

int PC_ReadToken(pcSource_t *source, scriptToken_t *token);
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
