#include "botlib/l_precomp.h"

#include <cstdarg>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "common/core/common.h"

namespace {

typedef struct {
  const char *name;
  int (*run)(pcSource_t *source);
} pcDirective_t;

// The # directives by name; a name not in the table fails the read. None are carried
// out yet, so every directive is refused as unknown.
const pcDirective_t directives[] = {
    {nullptr, nullptr},
};

scriptToken_t *PC_CopyToken(const scriptToken_t *token) {
  scriptToken_t *t = (scriptToken_t *)BotMemoryAlloc(sizeof(scriptToken_t));
  if (!t) {
    Com_Error(ERR_FATAL, "out of token space");
  }
  memcpy(t, token, sizeof(scriptToken_t));
  t->next = nullptr;
  return t;
}

void PC_FreeToken(scriptToken_t *token) { BotMemoryFree(token); }

void PC_FreeTokenList(scriptToken_t *token) {
  while (token) {
    scriptToken_t *next = token->next;
    PC_FreeToken(token);
    token = next;
  }
}

void PC_FreeDefine(pcDefine_t *define) {
  PC_FreeTokenList(define->parms);
  PC_FreeTokenList(define->tokens);
  BotMemoryFree(define->name);
  BotMemoryFree(define);
}

void PC_PopIndent(pcSource_t *source) {
  pcIndent_t *indent = source->indentStack;
  if (!indent) {
    return;
  }
  source->skip -= indent->skip;
  source->indentStack = indent->next;
  BotMemoryFree(indent);
}

void PrintSourceMessage(pcSource_t *source, int type, const char *format, va_list args) {
  const script_t *script = source->scriptStack;
  PS_PrintMessage(type, script ? script->fileName : source->fileName, script ? script->line : 0,
                  format, args);
}

// The raw reader: waiting tokens first, then the script stack, leaving an included
// script when its end is reached.
int PC_ReadSourceToken(pcSource_t *source, scriptToken_t *token) {
  while (!source->tokens) {
    script_t *script = source->scriptStack;
    if (PS_ReadToken(script, token)) {
      return 1;
    }
    if (PS_EndOfScript(script)) {
      while (source->indentStack && source->indentStack->script == script) {
        PC_SourceWarning(source, "missing #endif");
        PC_PopIndent(source);
      }
    }
    if (!script->next) {
      return 0;
    }
    source->scriptStack = script->next;
    FreeScript(script);
  }
  scriptToken_t *t = source->tokens;
  memcpy(token, t, sizeof(scriptToken_t));
  token->next = nullptr;
  source->tokens = t->next;
  PC_FreeToken(t);
  return 1;
}

// The name after a "#" or "$" on the same line.
int PC_ReadDirectiveName(pcSource_t *source, scriptToken_t *token, char mark) {
  if (!PC_ReadSourceToken(source, token)) {
    PC_SourceError(source, "found %c without name", mark);
    return 0;
  }
  if (token->linesCrossed > 0) {
    PC_UnreadSourceToken(source, token);
    PC_SourceError(source, "found %c at end of line", mark);
    return 0;
  }
  return 1;
}

int PC_ReadDirective(pcSource_t *source) {
  scriptToken_t token;
  if (!PC_ReadDirectiveName(source, &token, '#')) {
    return 0;
  }
  if (token.type == TT_NAME) {
    for (const pcDirective_t *d = directives; d->name; d++) {
      if (!strcmp(d->name, token.text)) {
        return d->run(source);
      }
    }
  }
  PC_SourceError(source, "unknown precompiler directive %s", token.text);
  return 0;
}

int PC_ReadDollarDirective(pcSource_t *source) {
  scriptToken_t token;
  if (!PC_ReadDirectiveName(source, &token, '$')) {
    return 0;
  }
  // $evalint and $evalfloat are not carried out yet: refused as unknown
  PC_UnreadSourceToken(source, &token);
  PC_SourceError(source, "unknown precompiler directive %s", token.text);
  return 0;
}

}  // namespace

void PC_SetBaseFolder(const char *folder) { PS_SetBaseFolder(folder); }

pcSource_t *PC_LoadSourceFile(const char *fileName) {
  script_t *script = LoadScriptFile(fileName);
  if (!script) {
    return nullptr;
  }
  pcSource_t *source = (pcSource_t *)BotMemoryAllocCleared(sizeof(pcSource_t));
  pcDefine_t **hash =
      (pcDefine_t **)BotMemoryAllocCleared(DEFINEHASHSIZE * sizeof(pcDefine_t *));
  if (!source || !hash) {
    BotMemoryFree(source);
    BotMemoryFree(hash);
    FreeScript(script);
    return nullptr;
  }
  Y_strncpyz(source->fileName, fileName ? fileName : "", sizeof(source->fileName));
  script->next = nullptr;
  source->scriptStack = script;
  source->defineHash = hash;
  return source;
}

void PC_FreeSource(pcSource_t *source) {
  if (!source) {
    return;
  }
  while (source->scriptStack) {
    script_t *script = source->scriptStack;
    source->scriptStack = script->next;
    FreeScript(script);
  }
  PC_FreeTokenList(source->tokens);
  source->tokens = nullptr;
  for (int i = 0; i < DEFINEHASHSIZE; i++) {
    while (source->defineHash[i]) {
      pcDefine_t *define = source->defineHash[i];
      source->defineHash[i] = define->hashNext;
      PC_FreeDefine(define);
    }
  }
  while (source->indentStack) {
    PC_PopIndent(source);
  }
  BotMemoryFree(source->defineHash);
  BotMemoryFree(source);
}

void PC_UnreadSourceToken(pcSource_t *source, const scriptToken_t *token) {
  scriptToken_t *t = PC_CopyToken(token);
  t->next = source->tokens;
  source->tokens = t;
}

void PC_UnreadLastToken(pcSource_t *source) { PC_UnreadSourceToken(source, &source->lastToken); }

int PC_ReadToken(pcSource_t *source, scriptToken_t *token) {
  for (;;) {
    if (!PC_ReadSourceToken(source, token)) {
      return 0;
    }
    if (token->type == TT_PUNCTUATION && token->text[0] == '#') {
      if (!PC_ReadDirective(source)) {
        return 0;
      }
      continue;
    }
    if (token->type == TT_PUNCTUATION && token->text[0] == '$') {
      if (!PC_ReadDollarDirective(source)) {
        return 0;
      }
      continue;
    }
    if (token->type == TT_STRING) {
      scriptToken_t next;
      if (PC_ReadToken(source, &next)) {
        if (next.type == TT_STRING) {
          // the first's closing and the second's opening quote go
          const size_t first = strlen(token->text);
          const size_t second = strlen(next.text);
          const size_t joined = (first ? first - 1 : 0) + (second ? second - 1 : 0);
          if (joined >= MAX_TOKEN - 1) {
            PC_SourceError(source, "string longer than MAX_TOKEN %d", MAX_TOKEN);
            return 0;
          }
          if (first) {
            token->text[first - 1] = '\0';
          }
          strcat(token->text, second ? next.text + 1 : "");
        } else {
          PC_UnreadSourceToken(source, &next);
        }
      }
    }
    if (source->skip > 0) {
      continue;
    }
    memcpy(&source->lastToken, token, sizeof(scriptToken_t));
    return 1;
  }
}

int PC_ExpectTokenString(pcSource_t *source, const char *text) {
  scriptToken_t token;
  if (!PC_ReadToken(source, &token)) {
    PC_SourceError(source, "couldn't find expected %s", text);
    return 0;
  }
  if (strcmp(token.text, text)) {
    PC_SourceError(source, "expected %s, found %s", text, token.text);
    return 0;
  }
  return 1;
}

int PC_ExpectTokenType(pcSource_t *source, int type, int subtype, scriptToken_t *token) {
  if (!PC_ReadToken(source, token)) {
    PC_SourceError(source, "couldn't read expected token");
    return 0;
  }
  if (token->type != type) {
    PC_SourceError(source, "expected a %s, found %s", PS_TokenTypeName(type), token->text);
    return 0;
  }
  if (token->type == TT_NUMBER && (token->subtype & subtype) != subtype) {
    // names the requested flags: the last base requested, then the others in order
    char wanted[MAX_TOKEN] = "";
    if (subtype & TT_DECIMAL) strcpy(wanted, "decimal");
    if (subtype & TT_HEX) strcpy(wanted, "hex");
    if (subtype & TT_OCTAL) strcpy(wanted, "octal");
    if (subtype & TT_BINARY) strcpy(wanted, "binary");
    if (subtype & TT_LONG) strcat(wanted, " long");
    if (subtype & TT_UNSIGNED) strcat(wanted, " unsigned");
    if (subtype & TT_FLOAT) strcat(wanted, " float");
    if (subtype & TT_INTEGER) strcat(wanted, " integer");
    PC_SourceError(source, "expected %s, found %s", wanted, token->text);
    return 0;
  }
  return 1;
}

int PC_ExpectAnyToken(pcSource_t *source, scriptToken_t *token) {
  if (!PC_ReadToken(source, token)) {
    PC_SourceError(source, "couldn't read expected token");
    return 0;
  }
  return 1;
}

int PC_CheckTokenString(pcSource_t *source, const char *text) {
  scriptToken_t token;
  if (!PC_ReadToken(source, &token)) {
    return 0;
  }
  if (!strcmp(token.text, text)) {
    return 1;
  }
  PC_UnreadSourceToken(source, &token);
  return 0;
}

void PC_SourceError(pcSource_t *source, const char *format, ...) {
  va_list args;
  va_start(args, format);
  PrintSourceMessage(source, PRT_ERROR, format, args);
  va_end(args);
}

void PC_SourceWarning(pcSource_t *source, const char *format, ...) {
  va_list args;
  va_start(args, format);
  PrintSourceMessage(source, PRT_WARNING, format, args);
  va_end(args);
}
