/*
 * Turns script text into a stream of tokens with macros expanded, conditional blocks dropped and
 * included files read in place. Raw tokens come from PC_ReadSourceToken, which drains a list of
 * waiting tokens before it touches the stack of scripts. PC_ReadExpandedToken sits on top: it runs
 * directives, skips inactive text, joins strings and pushes macro results back onto the waiting
 * list, so they are read again and may expand further. Tokens from an expansion carry a counted
 * record of the macros they passed through, which is how recursion is stopped. Game modules reach
 * sources through a table of small integer handles, and global defines are copied into a source
 * when its file is loaded.
 */
#include "botlib/l_precomp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_memory.h"
#include "common/core/common.h"

namespace {

// Every token the precompiler keeps in a list is one of these: the token and where it
// came from. Lists link through the token's own next, so a list of nodes reads as a
// list of tokens.
typedef struct {
  // Must stay the first member: the lists hand out pointers to this token, and PC_TokenExpansion
  // and PC_FreeToken cast them back to the node. A token on the stack is not a node and must never
  // be passed to those two.
  scriptToken_t token;
  // A counted reference owned by the node; null when the token did not come out of a macro.
  pcExpansion_t *expansion;
} pcTokenNode_t;

// Linked through next, while the copies inside a source are linked through hashNext. These defines
// belong to the list until PC_RemoveAllGlobalDefines frees them.
pcDefine_t *globalDefines;  // most recent first
pcSource_t *sourceFiles[MAX_SOURCEFILES];  // the game modules' handles; 0 unused

// ---------------------------------------------------------------- expansions

pcExpansion_t *PC_RetainExpansion(pcExpansion_t *e) {
  // Null is a valid origin, meaning plain script text, so callers need not test before they retain
  // or release.
  if (e) {
    e->refs++;
  }
  return e;
}

// Drops one reference. When a record dies, its hold on the outer record goes as well, so the loop
// walks outwards until it meets a record that someone else still holds. A loop rather than
// recursion keeps deep macro nesting off the stack.
void PC_ReleaseExpansion(pcExpansion_t *e) {
  while (e && --e->refs == 0) {
    pcExpansion_t *outer = e->outer;
    BotMemoryFree(e);
    e = outer;
  }
}

// Creates a record with one reference, owned by the caller, and takes a further reference on the
// outer record. The argument flag tells a token that was passed to the macro from one that stood
// in its body.
pcExpansion_t *PC_NewExpansion(const char *name, int argument, pcExpansion_t *outer) {
  const size_t len = strlen(name);
  // The name is stored in the same block behind the fixed fields, hence the extra len bytes, and a
  // single free releases both.
  pcExpansion_t *e = (pcExpansion_t *)BotMemoryAlloc((uint32_t)(sizeof(pcExpansion_t) + len));
  if (!e) {
    Com_Error(ERR_FATAL, "out of token space");
  }
  memcpy(e->name, name, len + 1);
  e->argument = argument;
  e->refs = 1;
  e->outer = PC_RetainExpansion(outer);
  return e;
}

// Whether the macro's name stands inside its own expansion: inside its body, or inside
// its arguments where the call's "(" came from its body.
int PC_InsideExpansion(const pcExpansion_t *name, const pcExpansion_t *paren,
                       const char *define) {
  // With "#define a b" and "#define b a", a yields b marked as a's body, and b yields a marked as
  // b's body inside a's body. Expanding that a finds its own name on the chain and is refused,
  // which ends the cycle.
  for (const pcExpansion_t *e = name; e; e = e->outer) {
    if (strcmp(e->name, define)) {
      continue;
    }
    if (!e->argument) {
      return 1;
    }
    // A name that was only passed through the macro's arguments may still be a legitimate call.
    // With "#define f(x) x", f(f(1)) gives 1, because the inner "(" is also an argument token.
    // With "#define f(x) x (1)", f(f) is refused, because the "(" comes from the body of f and
    // would start the macro again.
    for (const pcExpansion_t *p = paren; p; p = p->outer) {
      if (!p->argument && !strcmp(p->name, define)) {
        return 1;
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------- tokens

scriptToken_t *PC_CopyTokenFrom(const scriptToken_t *token, pcExpansion_t *expansion) {
  // Allocates a whole node even though callers see only the token. The copy starts unlinked, since
  // the next pointer copied from the original would tie it into a foreign list.
  pcTokenNode_t *n = (pcTokenNode_t *)BotMemoryAlloc(sizeof(pcTokenNode_t));
  if (!n) {
    Com_Error(ERR_FATAL, "out of token space");
  }
  memcpy(&n->token, token, sizeof(scriptToken_t));
  n->token.next = nullptr;
  n->expansion = PC_RetainExpansion(expansion);
  return &n->token;
}

// For tokens whose origin no longer matters, such as the parameters and body of a define or the
// parts of an expression.
scriptToken_t *PC_CopyToken(const scriptToken_t *token) {
  return PC_CopyTokenFrom(token, nullptr);
}

pcExpansion_t *PC_TokenExpansion(const scriptToken_t *token) {
  return ((const pcTokenNode_t *)token)->expansion;
}

// Releases the origin before the node. Freeing the token's address frees the node, because the
// token is its first member.
void PC_FreeToken(scriptToken_t *token) {
  PC_ReleaseExpansion(((pcTokenNode_t *)token)->expansion);
  BotMemoryFree(token);
}

void PC_FreeTokenList(scriptToken_t *token) {
  while (token) {
    // The link is read first, since the token is gone after the call.
    scriptToken_t *next = token->next;
    PC_FreeToken(token);
    token = next;
  }
}

// Appends through a tail pointer; returns the new tail.
scriptToken_t **PC_Append(scriptToken_t **tail, scriptToken_t *token) {
  *tail = token;
  // The tail is the address of the last next field, so an empty list needs no special case: the
  // first append writes the head itself.
  return &token->next;
}

// Puts a copy in front of the waiting tokens, so the token pushed last is read first. Two tokens
// that must come out in order are therefore pushed in reverse. The counter has to match the length
// of the list, because the limit on macro expansion relies on it.
void PC_PushToken(pcSource_t *source, const scriptToken_t *token, pcExpansion_t *expansion) {
  scriptToken_t *t = PC_CopyTokenFrom(token, expansion);
  t->next = source->tokens;
  source->tokens = t;
  source->numTokens++;
}

// Pushes back the token just read raw, keeping where it came from.
void PC_UnreadRaw(pcSource_t *source, const scriptToken_t *token) {
  // Valid only until the next raw read, which replaces the source's rawExpansion with the origin
  // of the newer token.
  PC_PushToken(source, token, source->rawExpansion);
}

// ---------------------------------------------------------------- defines

int PC_NameHash(const char *name) {
  // The sum is done unsigned so that it wraps instead of overflowing, and characters are read as
  // signed so the bucket is the same whatever the platform's plain char is. For "a" the sum is 97
  // * 119 = 11543, and the folding step gives 11543 ^ 11 ^ 0 = 11548 before the mask.
  int32_t h = 0;
  for (int i = 0; name[i]; i++) {
    h = (int32_t)((uint32_t)h + (uint32_t)((int32_t)(signed char)name[i] * (119 + i)));
  }
  h = h ^ (h >> 10) ^ (h >> 20);
  // The mask also makes a negative hash a valid index; it covers the whole table only if
  // DEFINEHASHSIZE is a power of two.
  return h & (DEFINEHASHSIZE - 1);
}

// Returns the first match in the bucket. As PC_AddDefineToHash inserts at the head, the define
// added last hides an older one of the same name.
pcDefine_t *PC_FindHashedDefine(pcDefine_t **hash, const char *name) {
  for (pcDefine_t *d = hash[PC_NameHash(name)]; d; d = d->hashNext) {
    if (!strcmp(d->name, name)) {
      return d;
    }
  }
  return nullptr;
}

void PC_AddDefineToHash(pcDefine_t *define, pcDefine_t **hash) {
  const int h = PC_NameHash(define->name);
  define->hashNext = hash[h];
  hash[h] = define;
}

// The define must already be unlinked from its hash bucket or from the global list, since nothing
// here repairs those links.
void PC_FreeDefine(pcDefine_t *define) {
  PC_FreeTokenList(define->parms);
  PC_FreeTokenList(define->tokens);
  BotMemoryFree(define->name);
  BotMemoryFree(define);
}

// The cleared block gives a define without parameters, body or links. It belongs to the caller
// until it is put into a hash or a list.
pcDefine_t *PC_NewDefine(const char *name) {
  pcDefine_t *d = (pcDefine_t *)BotMemoryAllocCleared(sizeof(pcDefine_t));
  const size_t len = strlen(name);
  char *copy = (char *)BotMemoryAlloc((uint32_t)len + 1);
  if (!d || !copy) {
    Com_Error(ERR_FATAL, "out of token space");
  }
  memcpy(copy, name, len + 1);
  d->name = copy;
  return d;
}

scriptToken_t *PC_CopyTokenList(const scriptToken_t *list) {
  scriptToken_t *head = nullptr, **tail = &head;
  for (const scriptToken_t *t = list; t; t = t->next) {
    tail = PC_Append(tail, PC_CopyToken(t));
  }
  return head;
}

// Makes a copy that shares nothing with the original, so a source can undefine and free its
// version of a global define while the global one lives on.
pcDefine_t *PC_CopyDefine(const pcDefine_t *define) {
  pcDefine_t *d = PC_NewDefine(define->name);
  d->numParms = define->numParms;
  d->parms = PC_CopyTokenList(define->parms);
  d->tokens = PC_CopyTokenList(define->tokens);
  return d;
}

// The result is the position in the parameter list, which is also the index of the matching
// argument list in PC_ExpandDefine; -1 means the name is no parameter.
int PC_FindParm(const pcDefine_t *define, const char *name) {
  int i = 0;
  for (const scriptToken_t *p = define->parms; p; p = p->next, i++) {
    if (!strcmp(p->text, name)) {
      return i;
    }
  }
  return -1;
}

// ---------------------------------------------------------------- blocks

void PC_PushIndent(pcSource_t *source, int type, int skip) {
  // Opens a conditional block. The source's skip is a count of open blocks that suppress text, and
  // text passes only while it is 0. With an active #ifdef inside an #if 0 the count stays 1 + 0 =
  // 1, so the inner text remains hidden. Reducing the flag to 0 or 1 is what keeps that count
  // true.
  pcIndent_t *indent = (pcIndent_t *)BotMemoryAllocCleared(sizeof(pcIndent_t));
  if (!indent) {
    Com_Error(ERR_FATAL, "out of token space");
  }
  indent->type = type;
  indent->skip = skip != 0;
  // Remembers the file that opened the block, so that only the same file can close it.
  indent->script = source->scriptStack;
  indent->next = source->indentStack;
  source->indentStack = indent;
  source->skip += indent->skip;
}

void PC_PopIndent(pcSource_t *source) {
  pcIndent_t *indent = source->indentStack;
  if (!indent) {
    return;
  }
  // Takes back exactly what PC_PushIndent added.
  source->skip -= indent->skip;
  source->indentStack = indent->next;
  BotMemoryFree(indent);
}

// Closes the innermost block when it was opened in the current script: its type and
// skip, or 0 when there was none to close.
int PC_PopIndentOfScript(pcSource_t *source, int *skip) {
  pcIndent_t *indent = source->indentStack;
  // An included file thus cannot end or switch a block of the file that includes it. The caller
  // then reports the directive as misplaced.
  if (!indent || indent->script != source->scriptStack) {
    return 0;
  }
  const int type = indent->type;
  *skip = indent->skip;
  PC_PopIndent(source);
  return type;
}

// Reports the file and line of the script on top of the stack, so a message raised inside an
// include names the included file. The name given at loading is used when no script is left.
void PrintSourceMessage(pcSource_t *source, int type, const char *format, va_list args) {
  const script_t *script = source->scriptStack;
  PS_PrintMessage(type, script ? script->fileName : source->fileName, script ? script->line : 0,
                  format, args);
}

// ---------------------------------------------------------------- reading lines

// A raw token on the current logical line; "\" lets the line run on.
int PC_ReadLine(pcSource_t *source, scriptToken_t *token) {
  int crossable = 0;
  for (;;) {
    if (!PC_ReadSourceToken(source, token)) {
      return 0;
    }
    // A token further down than allowed is put back with its linesCrossed intact, so a repeated
    // call ends at the same place. After a "\" one line may be crossed: a token directly below
    // still belongs to the line, while one behind an extra blank line has crossed two and ends it.
    if (token->linesCrossed > crossable) {
      PC_UnreadRaw(source, token);
      return 0;
    }
    if (strcmp(token->text, "\\")) {
      return 1;
    }
    crossable = 1;
  }
}

// The token of the next line that ended a logical line goes back into its script, so
// that it is read after a file included now rather than before it.
void PC_RewindReadAhead(pcSource_t *source) {
  script_t *script = source->scriptStack;
  scriptToken_t *t = source->tokens;
  // Only a token that lies in the current script's own buffer can be rewound. One from a macro, or
  // one whose white space pointer is null or points into another script, stays in the waiting
  // list.
  if (!t || PC_TokenExpansion(t) || t->whiteSpaceStart < script->buffer ||
      t->whiteSpaceStart > script->end) {
    return;
  }
  script->cursor = (char *)t->whiteSpaceStart;
  script->line = t->line - t->linesCrossed;
  source->tokens = t->next;
  source->numTokens--;
  PC_FreeToken(t);
}

// The first token of the following line is left waiting for the next read.
void PC_SkipRestOfLine(pcSource_t *source) {
  scriptToken_t token;
  while (PC_ReadLine(source, &token)) {
  }
}

// ---------------------------------------------------------------- macro expansion

// Reads the arguments of a call of the define, each a list of raw tokens with where they
// came from; the ")" that ends the list is stored where the call's parenthesis came from.
int PC_ReadDefineParms(pcSource_t *source, const pcDefine_t *define, scriptToken_t **parms,
                       pcExpansion_t **paren) {
  // Arguments are read raw and may run over several lines; macros inside them expand later, when
  // the finished expansion is read again. A comma separates only outside nested parentheses, so
  // f(a,(b,c)) with two parameters gives "a" and "(b,c)". On failure the lists gathered so far,
  // and the parenthesis' origin, are left for PC_ExpandDefine to release.
  scriptToken_t token;
  if (!PC_ReadSourceToken(source, &token)) {
    PC_SourceError(source, "define %s missing parms", define->name);
    return 0;
  }
  if (strcmp(token.text, "(")) {
    PC_UnreadRaw(source, &token);
    PC_SourceError(source, "define %s missing parms", define->name);
    return 0;
  }
  *paren = PC_RetainExpansion(source->rawExpansion);
  if (define->numParms > MAX_DEFINEPARMS) {
    PC_SourceError(source, "define with more than %d parameters", MAX_DEFINEPARMS);
    return 0;
  }
  for (int i = 0; i < define->numParms; i++) {
    scriptToken_t **tail = &parms[i];
    int depth = 0;
    for (;;) {
      if (!PC_ReadSourceToken(source, &token)) {
        PC_SourceError(source, "define %s incomplete", define->name);
        return 0;
      }
      if (!strcmp(token.text, ",") && depth == 0) {
        if (!parms[i]) {
          PC_SourceWarning(source, "too many comma's");
        }
        // A comma behind the last parameter makes the whole call fail. The call's remaining tokens
        // are not read away.
        if (i + 1 >= define->numParms) {
          if (define->numParms == MAX_DEFINEPARMS) {
            PC_SourceError(source, "define %s with too many parms", define->name);
          } else {
            PC_SourceWarning(source, "define %s has too many parms", define->name);
          }
          return 0;
        }
        break;
      }
      if (!strcmp(token.text, "(")) {
        depth++;
      } else if (!strcmp(token.text, ")")) {
        // This closes the call even when arguments are missing. Their lists stay null and simply
        // expand to nothing, which is why it only warns.
        if (depth == 0) {
          if (!parms[define->numParms - 1]) {
            PC_SourceWarning(source, "too few define parms");
          }
          return 1;
        }
        depth--;
      }
      // The origin has to be kept per token, since one argument can mix script text with tokens
      // from different macros.
      tail = PC_Append(tail, PC_CopyTokenFrom(&token, source->rawExpansion));
    }
  }
  return 1;
}

// One string of the argument's texts joined, between double quotes.
int PC_StringizeTokens(const scriptToken_t *tokens, scriptToken_t *out) {
  // The texts are joined without spaces, so the tokens a + b become "a+b", and an empty argument
  // becomes a pair of quotes. The subtype of a string holds its length with both quotes counted,
  // here 5.
  memset(out, 0, sizeof(*out));
  out->type = TT_STRING;
  size_t len = 1;
  out->text[0] = '"';
  for (const scriptToken_t *t = tokens; t; t = t->next) {
    const size_t n = strlen(t->text);
    // Leaves room for the closing quote and the terminator: the text may end at MAX_TOKEN - 2,
    // where the quote goes, and the terminator then takes the last byte.
    if (len + n > MAX_TOKEN - 2) {
      return 0;
    }
    memcpy(out->text + len, t->text, n);
    len += n;
  }
  out->text[len++] = '"';
  out->text[len] = '\0';
  out->subtype = (int)len;
  return 1;
}

// Joins t2 onto t1 in place. Accepted are a name followed by a name or number, and two strings;
// everything else returns 0 with t1 unchanged. For example foo and 1 become the name foo1, with
// subtype 4.
int PC_MergeTokens(scriptToken_t *t1, const scriptToken_t *t2) {
  const size_t l1 = strlen(t1->text), l2 = strlen(t2->text);
  if (t1->type == TT_NAME && (t2->type == TT_NAME || t2->type == TT_NUMBER)) {
    if (l1 + l2 >= MAX_TOKEN) {
      return 0;
    }
    memcpy(t1->text + l1, t2->text, l2 + 1);
    t1->subtype = (int)(l1 + l2);
    return 1;
  }
  if (t1->type == TT_STRING && t2->type == TT_STRING && l1 >= 1 && l2 >= 1) {
    // the first's closing quote and the second's opening quote go
    if (l1 - 1 + l2 - 1 > MAX_TOKEN - 1) {
      return 0;
    }
    // Copying l2 bytes from behind the opening quote includes the terminator. For "ab" and "cd",
    // both 4 long, the copy starts at index 3 and gives "abcd", which is 6 long.
    memcpy(t1->text + l1 - 1, t2->text + 1, l2);
    t1->subtype = (int)strlen(t1->text);
    return 1;
  }
  return 0;
}

// Expands a define into a list of tokens, its first token first. The name token came
// from where `name` says; the result is marked as coming from this define.
int PC_ExpandDefine(pcSource_t *source, const scriptToken_t *nameToken, const pcDefine_t *define,
                    pcExpansion_t *name, scriptToken_t **result) {
  *result = nullptr;
  // Works in passes: read the arguments, refuse recursion, build a new list from the body with the
  // arguments filled in, then merge around ##. The define itself is never altered. On success the
  // list belongs to the caller; on failure the result is null and the lists built so far are
  // freed.
  scriptToken_t *parms[MAX_DEFINEPARMS] = {};
  const int numParms = define->numParms < MAX_DEFINEPARMS ? define->numParms : MAX_DEFINEPARMS;
  pcExpansion_t *paren = nullptr;
  int ok = 1;
  if (define->numParms) {
    ok = PC_ReadDefineParms(source, define, parms, &paren);
  }
  // This has to wait until the arguments are read, because the decision also depends on where the
  // "(" came from.
  if (ok && PC_InsideExpansion(name, paren, define->name)) {
    PC_SourceError(source, "define %s expands inside its own expansion", define->name);
    ok = 0;
  }
  // The new record hangs on the origin of the name, so a nested expansion carries the whole chain
  // of macros it stands in. This function holds one reference until the end, besides those taken
  // by the copied tokens.
  pcExpansion_t *body = ok ? PC_NewExpansion(define->name, 0, name) : nullptr;
  pcExpansion_t *argument[MAX_DEFINEPARMS] = {};
  scriptToken_t *head = nullptr, **tail = &head;
  for (const scriptToken_t *t = ok ? define->tokens : nullptr; t && ok; t = t->next) {
    const int parm = t->type == TT_NAME ? PC_FindParm(define, t->text) : -1;
    if (parm >= 0) {
      for (const scriptToken_t *a = parms[parm]; a; a = a->next) {
        // an argument token is marked as having passed through this define's arguments
        pcExpansion_t *own = PC_TokenExpansion(a);
        // Neighbouring tokens of the same origin share one record instead of getting one each.
        // Comparing pointers is enough, since the record held here keeps its outer record alive
        // and the address cannot be reused meanwhile.
        if (!argument[parm] || argument[parm]->outer != own) {
          PC_ReleaseExpansion(argument[parm]);
          argument[parm] = PC_NewExpansion(define->name, 1, own);
        }
        tail = PC_Append(tail, PC_CopyTokenFrom(a, argument[parm]));
      }
      continue;
    }
    if (!strcmp(t->text, "#")) {
      const scriptToken_t *n = t->next;
      const int sparm = n && n->type == TT_NAME ? PC_FindParm(define, n->text) : -1;
      // Only the "#" is dropped; the token behind it is handled normally in the next round.
      if (sparm < 0) {
        PC_SourceWarning(source, "stringizing operator without define parameter");
        continue;
      }
      scriptToken_t str;
      if (!PC_StringizeTokens(parms[sparm], &str)) {
        PC_SourceError(source, "can't stringize tokens");
        ok = 0;
        break;
      }
      str.line = nameToken->line;
      tail = PC_Append(tail, PC_CopyTokenFrom(&str, body));
      // Steps onto the parameter's name, so that the loop's own advance moves past it and it is
      // not inserted a second time.
      t = n;
      continue;
    }
    tail = PC_Append(tail, PC_CopyTokenFrom(t, body));
  }
  // joins around ##
  for (scriptToken_t *t = head; ok && t;) {
    scriptToken_t *op = t->next;
    if (!op || strcmp(op->text, "##") || !op->next) {
      t = op;
      continue;
    }
    scriptToken_t *second = op->next;
    if (!PC_MergeTokens(t, second)) {
      PC_SourceError(source, "can't merge %s with %s", t->text, second->text);
      ok = 0;
      break;
    }
    t->next = second->next;
    PC_FreeToken(op);
    PC_FreeToken(second);
    // the merged token is tried again with what now follows it
  }
  // Reached on success and failure alike. Slots that were never filled are null, which both calls
  // accept, and the tokens in the result keep their own references.
  for (int i = 0; i < numParms; i++) {
    PC_FreeTokenList(parms[i]);
    PC_ReleaseExpansion(argument[i]);
  }
  PC_ReleaseExpansion(body);
  PC_ReleaseExpansion(paren);
  if (!ok) {
    PC_FreeTokenList(head);
    return 0;
  }
  *result = head;
  return 1;
}

// Expands the define and puts its tokens in front of the waiting ones; 0 when the
// expansion failed or is empty.
int PC_ExpandDefineIntoSource(pcSource_t *source, const scriptToken_t *nameToken,
                              const pcDefine_t *define) {
  // Held across the call, because reading the arguments replaces the source's rawExpansion.
  pcExpansion_t *name = PC_RetainExpansion(source->rawExpansion);
  scriptToken_t *expanded;
  const int ok = PC_ExpandDefine(source, nameToken, define, name, &expanded);
  PC_ReleaseExpansion(name);
  if (!ok || !expanded) {
    return 0;
  }
  int count = 1;
  scriptToken_t *last = expanded;
  for (; last->next; last = last->next) {
    count++;
  }
  // The limit covers the tokens already waiting as well as the new ones. It bounds macros that
  // multiply their tokens, each level of which is put back here before the next one is expanded.
  if (count > MAX_WAITINGTOKENS - source->numTokens) {
    PC_SourceError(source, "define %s expands beyond %d waiting tokens", define->name,
                   MAX_WAITINGTOKENS);
    PC_FreeTokenList(expanded);
    return 0;
  }
  // The result goes in front of the waiting tokens, so it is read next, and names in it that are
  // defines are expanded in turn.
  last->next = source->tokens;
  source->tokens = expanded;
  source->numTokens += count;
  return 1;
}

// ---------------------------------------------------------------- # directives

int PC_Directive_include(pcSource_t *source) {
  // The file name needs no reading here: the skipping loop in PC_ReadExpandedToken discards it
  // along with the other hidden text.
  if (source->skip > 0) {
    return 1;
  }
  scriptToken_t token;
  if (!PC_ReadSourceToken(source, &token)) {
    PC_SourceError(source, "#include without file name");
    return 0;
  }
  if (token.linesCrossed > 0) {
    PC_UnreadRaw(source, &token);
    PC_SourceError(source, "#include without file name");
    return 0;
  }
  char path[MAX_TOKEN];
  if (token.type == TT_STRING) {
    Y_strncpyz(path, token.text, sizeof(path));
    PS_StripDoubleQuotes(path);
  } else if (token.type == TT_PUNCTUATION && token.text[0] == '<') {
    // A name between < and > arrives as separate tokens, which are joined without white space. At
    // most 63 characters are kept and the rest is cut off.
    char name[64] = "";
    for (;;) {
      if (!PC_ReadLine(source, &token)) {
        PC_SourceWarning(source, "#include missing trailing >");
        PC_RewindReadAhead(source);
        break;
      }
      if (token.type == TT_PUNCTUATION && token.text[0] == '>') {
        break;
      }
      const size_t have = strlen(name), add = strlen(token.text);
      const size_t room = sizeof(name) - 1 - have;
      memcpy(name + have, token.text, add < room ? add : room);
      name[have + (add < room ? add : room)] = '\0';
    }
    if (!name[0]) {
      PC_SourceError(source, "#include without file name between < >");
      return 0;
    }
    Y_strncpyz(path, name, sizeof(path));
  } else {
    PC_SourceError(source, "#include without file name");
    return 0;
  }
  // Doubled separators become one; the library's paths use '/' on this platform.
  char *out = path;
  // Rewrites the path in place, which works because the output never gets ahead of the input. A
  // path of a\b//c becomes a/b/c.
  for (const char *in = path; *in; in++) {
    const char c = *in == '\\' ? '/' : *in;
    if (c == '/' && out > path && out[-1] == '/') {
      continue;
    }
    *out++ = c;
  }
  *out = '\0';
  script_t *script = LoadScriptFile(path);
  if (!script) {
    PC_SourceError(source, "file %s not found", path);
    return 0;
  }
  // Looks through the chain of files being read, ignoring case. A file already on it is reported
  // and dropped, yet the directive counts as handled, so reading goes on behind it. Including a
  // file again after it has ended is allowed.
  for (const script_t *s = source->scriptStack; s; s = s->next) {
    if (!Y_stricmp(s->fileName, script->fileName)) {
      PC_SourceError(source, "%s recursively included", script->fileName);
      FreeScript(script);
      return 1;
    }
  }
  // The new script is read from here on, and the includer resumes behind its directive once
  // PC_ReadSourceToken pops this one. Waiting tokens would still be read first.
  script->next = source->scriptStack;
  source->scriptStack = script;
  return 1;
}

int PC_Directive_undef(pcSource_t *source) {
  if (source->skip > 0) {
    return 1;
  }
  scriptToken_t token;
  if (!PC_ReadLine(source, &token)) {
    PC_SourceError(source, "undef without name");
    return 0;
  }
  if (token.type != TT_NAME) {
    PC_UnreadRaw(source, &token);
    PC_SourceError(source, "expected name, found %s", token.text);
    return 0;
  }
  // Walks with the address of the link, so unhooking works the same at the head of the bucket and
  // further in. A name that is not defined is no error.
  pcDefine_t **link = &source->defineHash[PC_NameHash(token.text)];
  for (; *link; link = &(*link)->hashNext) {
    if (!strcmp((*link)->name, token.text)) {
      pcDefine_t *d = *link;
      *link = d->hashNext;
      PC_FreeDefine(d);
      break;
    }
  }
  return 1;
}

// The rest of a #define line; the new define (also after a failure, as far as it was
// built) is put into the source's hash and given back.
int PC_ReadDefine(pcSource_t *source, pcDefine_t **created) {
  *created = nullptr;
  scriptToken_t token;
  if (!PC_ReadLine(source, &token)) {
    PC_SourceError(source, "#define without name");
    return 0;
  }
  if (token.type != TT_NAME) {
    PC_UnreadRaw(source, &token);
    PC_SourceError(source, "expected name after #define, found %s", token.text);
    return 0;
  }
  // An existing define is replaced: its name is put back so that PC_Directive_undef can read and
  // remove it. The local token still holds the name for the new define afterwards.
  if (PC_FindHashedDefine(source->defineHash, token.text)) {
    PC_SourceWarning(source, "redefinition of %s", token.text);
    PC_UnreadRaw(source, &token);
    if (!PC_Directive_undef(source)) {
      return 0;
    }
  }
  // Hashed before it is complete, so the source owns it from the start. If a later step fails,
  // PC_FreeSource still finds it and frees it.
  pcDefine_t *define = PC_NewDefine(token.text);
  PC_AddDefineToHash(define, source->defineHash);
  *created = define;
  if (!PC_ReadLine(source, &token)) {
    return 1;
  }
  // Only a "(" that touches the name opens a parameter list. "#define f(x) x" takes a parameter,
  // while "#define f (x)" has none and the body "(x)".
  if (!strcmp(token.text, "(") && token.whiteSpaceStart == token.whiteSpaceEnd) {
    scriptToken_t **parmTail = &define->parms;
    // The parameter list is read within the directive's line: the full reader would
    // run a directive of the next line, which may undefine the define being built.
    bool noParms = false;
    scriptToken_t close;
    // Looks one token ahead for an empty list. Any other token is put back and read again as the
    // first parameter.
    if (PC_ReadLine(source, &close)) {
      if (!strcmp(close.text, ")")) {
        noParms = true;
      } else {
        PC_UnreadRaw(source, &close);
      }
    }
    if (!noParms) {
      for (;;) {
        if (!PC_ReadLine(source, &token)) {
          PC_SourceError(source, "expected define parameter");
          return 0;
        }
        if (token.type != TT_NAME) {
          PC_SourceError(source, "invalid define parameter");
          return 0;
        }
        if (PC_FindParm(define, token.text) >= 0) {
          PC_SourceError(source, "two the same define parameters");
          return 0;
        }
        parmTail = PC_Append(parmTail, PC_CopyToken(&token));
        define->numParms++;
        if (!PC_ReadLine(source, &token)) {
          PC_SourceError(source, "define parameters not terminated");
          return 0;
        }
        if (!strcmp(token.text, ")")) {
          break;
        }
        if (strcmp(token.text, ",")) {
          PC_SourceError(source, "define not terminated");
          return 0;
        }
      }
    }
    // A line that ends after the parameters makes a valid define with an empty body.
    if (!PC_ReadLine(source, &token)) {
      return 1;
    }
  }
  scriptToken_t **tail = &define->tokens;
  scriptToken_t *last = nullptr;
  // The first body token has already been read, so the loop tests for more only at its end.
  do {
    if (token.type == TT_NAME && !strcmp(token.text, define->name)) {
      PC_SourceError(source, "recursive define (removed recursion)");
      // In a do loop this jumps to the condition, which reads the next token; the macro's own name
      // is thereby left out of the body and the rest is kept.
      continue;
    }
    // The define can outlive the script buffer these pointers refer to. Clearing linesCrossed lets
    // PC_ReadLine treat the expanded body as part of the line that uses the macro.
    token.whiteSpaceStart = nullptr;
    token.whiteSpaceEnd = nullptr;
    token.linesCrossed = 0;
    last = PC_CopyToken(&token);
    tail = PC_Append(tail, last);
  } while (PC_ReadLine(source, &token));
  // When the body has any token, last has been set, so the second test is reached only with a
  // valid pointer.
  if (define->tokens && (!strcmp(define->tokens->text, "##") || !strcmp(last->text, "##"))) {
    PC_SourceError(source, "define with misplaced ##");
    return 0;
  }
  return 1;
}

int PC_Directive_define(pcSource_t *source) {
  if (source->skip > 0) {
    return 1;
  }
  pcDefine_t *define;
  return PC_ReadDefine(source, &define);
}

// Runs inside skipped text too, because each nested block must be on the stack for its #endif to
// match. The skip test is reversed between the two kinds: a defined name gives 0 for #ifdef and 1
// for #ifndef.
int PC_Directive_ifdefOrIfndef(pcSource_t *source, int type) {
  scriptToken_t token;
  if (!PC_ReadLine(source, &token)) {
    PC_SourceError(source, "#ifdef without name");
    return 0;
  }
  if (token.type != TT_NAME) {
    PC_UnreadRaw(source, &token);
    PC_SourceError(source, "expected name after #ifdef, found %s", token.text);
    return 0;
  }
  const int defined = PC_FindHashedDefine(source->defineHash, token.text) != nullptr;
  PC_PushIndent(source, type, type == INDENT_IFDEF ? !defined : defined);
  return 1;
}

int PC_Directive_ifdef(pcSource_t *source) {
  return PC_Directive_ifdefOrIfndef(source, INDENT_IFDEF);
}

int PC_Directive_ifndef(pcSource_t *source) {
  return PC_Directive_ifdefOrIfndef(source, INDENT_IFNDEF);
}

int PC_Directive_else(pcSource_t *source) {
  int skip = 0;
  const int type = PC_PopIndentOfScript(source, &skip);
  if (!type) {
    PC_SourceError(source, "misplaced #else");
    return 0;
  }
  if (type == INDENT_ELSE) {
    PC_SourceError(source, "#else after #else");
    return 0;
  }
  // Reverses the branch just closed: after #if 1 the popped skip is 0, so the #else text is
  // hidden. Blocks further out still count through the source's total.
  PC_PushIndent(source, INDENT_ELSE, !skip);
  return 1;
}

int PC_Directive_endif(pcSource_t *source) {
  int skip;
  if (!PC_PopIndentOfScript(source, &skip)) {
    PC_SourceError(source, "misplaced #endif");
    return 0;
  }
  return 1;
}

int PC_Directive_line(pcSource_t *source) {
  PC_SourceError(source, "#line directive not supported");
  return 0;
}

int PC_Directive_error(pcSource_t *source) {
  scriptToken_t token;
  if (!PC_ReadSourceToken(source, &token)) {
    token.text[0] = '\0';
  }
  PC_SourceError(source, "#error directive: %s", token.text);
  return 0;
}

// Dropping the rest of the line keeps its words from being returned as script tokens, and the
// success result lets reading continue.
int PC_Directive_pragma(pcSource_t *source) {
  PC_SourceWarning(source, "#pragma directive not supported");
  PC_SkipRestOfLine(source);
  return 1;
}

// ---------------------------------------------------------------- expressions

typedef struct {
  // Both halves are carried through the evaluation side by side; the caller's integer flag tells
  // which one counts.
  int32_t intValue;
  float floatValue;
  int depth;
} pcValue_t;

typedef struct {
  int op;
  int priority;
  // The number of parentheses open around the operator. It outranks priority, so (1 + 2) * 3 adds
  // first.
  int depth;
} pcOperator_t;

#define MAX_VALUES 64
#define MAX_OPERATORS 64

// A larger number binds tighter, and equal ones are worked off from left to right. The result of
// -1 marks punctuation that the evaluator rejects as an operator.
int PC_OperatorPriority(int op) {
  switch (op) {
    case P_LOGIC_NOT:
    case P_BIN_NOT: return 16;
    case P_MUL:
    case P_DIV:
    case P_MOD: return 15;
    case P_ADD:
    case P_SUB: return 14;
    case P_LSHIFT:
    case P_RSHIFT: return 13;
    case P_LOGIC_LESS:
    case P_LOGIC_GREATER:
    case P_LOGIC_LEQ:
    case P_LOGIC_GEQ: return 12;
    case P_LOGIC_EQ:
    case P_LOGIC_UNEQ: return 11;
    case P_BIN_AND: return 10;
    case P_BIN_XOR: return 9;
    case P_BIN_OR: return 8;
    case P_LOGIC_AND: return 7;
    case P_LOGIC_OR: return 6;
    case P_QUESTIONMARK:
    case P_COLON: return 5;
    default: return -1;
  }
}

// Stores the result in l and leaves r alone. The unary operators come first because they are the
// ones called with a null r; the operators below need both values.
int PC_ApplyOperator(pcSource_t *source, int op, pcValue_t *l, const pcValue_t *r, int integer,
                     int *questionPending, int32_t *condInt, float *condFloat) {
  // wrapping 32-bit arithmetic, as the values are stored
  const uint32_t a = (uint32_t)l->intValue, b = r ? (uint32_t)r->intValue : 0;
  switch (op) {
    case P_INC:
    case P_DEC:
      return 1;
    case P_LOGIC_NOT:
      l->intValue = !l->intValue;
      l->floatValue = l->floatValue == 0.0f ? 1.0f : 0.0f;
      return 1;
    case P_BIN_NOT:
      l->intValue = (int32_t)~a;
      return 1;
    default:
      break;
  }
  if (!r) {
    PC_SourceError(source, "mising values in #if/#elif");
    return 0;
  }
  switch (op) {
    case P_MUL:
      l->intValue = (int32_t)(a * b);
      l->floatValue *= r->floatValue;
      break;
    case P_DIV:
      // Both halves are divided, so neither divisor may be zero.
      if (!r->intValue || r->floatValue == 0.0f) {
        PC_SourceError(source, "divide by zero in #if/#elif");
        return 0;
      }
      // The quotient would be one above the largest 32-bit value, which is undefined for a signed
      // division. The remainder below is guarded for the same reason.
      if (l->intValue == INT32_MIN && r->intValue == -1) {
        PC_SourceError(source, "integer overflow in #if/#elif");
        return 0;
      }
      l->intValue /= r->intValue;
      l->floatValue /= r->floatValue;
      break;
    case P_MOD:
      if (!r->intValue) {
        PC_SourceError(source, "divide by zero in #if/#elif");
        return 0;
      }
      if (l->intValue == INT32_MIN && r->intValue == -1) {
        PC_SourceError(source, "integer overflow in #if/#elif");
        return 0;
      }
      l->intValue %= r->intValue;
      break;
    case P_ADD:
      l->intValue = (int32_t)(a + b);
      l->floatValue += r->floatValue;
      break;
    case P_SUB:
      l->intValue = (int32_t)(a - b);
      l->floatValue -= r->floatValue;
      break;
    // Masking the count keeps it within 0 to 31, as a shift by 32 or more is undefined: 1 << 33 is
    // worked out as 1 << 1, giving 2.
    case P_LSHIFT: l->intValue = (int32_t)(a << (b & 31)); break;
    case P_RSHIFT: l->intValue = l->intValue >> (b & 31); break;
    case P_BIN_AND: l->intValue = (int32_t)(a & b); break;
    case P_BIN_OR: l->intValue = (int32_t)(a | b); break;
    case P_BIN_XOR: l->intValue = (int32_t)(a ^ b); break;
    case P_LOGIC_LESS:
      l->intValue = l->intValue < r->intValue;
      l->floatValue = l->floatValue < r->floatValue;
      break;
    case P_LOGIC_GREATER:
      l->intValue = l->intValue > r->intValue;
      l->floatValue = l->floatValue > r->floatValue;
      break;
    case P_LOGIC_LEQ:
      l->intValue = l->intValue <= r->intValue;
      l->floatValue = l->floatValue <= r->floatValue;
      break;
    case P_LOGIC_GEQ:
      l->intValue = l->intValue >= r->intValue;
      l->floatValue = l->floatValue >= r->floatValue;
      break;
    case P_LOGIC_EQ:
      l->intValue = l->intValue == r->intValue;
      l->floatValue = l->floatValue == r->floatValue;
      break;
    case P_LOGIC_UNEQ:
      l->intValue = l->intValue != r->intValue;
      l->floatValue = l->floatValue != r->floatValue;
      break;
    case P_LOGIC_AND:
      l->intValue = l->intValue && r->intValue;
      l->floatValue = l->floatValue != 0.0f && r->floatValue != 0.0f;
      break;
    case P_LOGIC_OR:
      l->intValue = l->intValue || r->intValue;
      l->floatValue = l->floatValue != 0.0f || r->floatValue != 0.0f;
      break;
    // The condition is set aside here and used when the matching ":" is applied. There is just one
    // slot for it, so a second "?" is refused until the first has been settled.
    case P_QUESTIONMARK:
      if (*questionPending) {
        PC_SourceError(source, "? after ? in #if/#elif");
        return 0;
      }
      *condInt = l->intValue;
      *condFloat = l->floatValue;
      *questionPending = 1;
      break;
    case P_COLON:
      if (!*questionPending) {
        PC_SourceError(source, ": without ? in #if/#elif");
        return 0;
      }
      // The left value already holds the answer for a true condition and is replaced only when the
      // condition is zero.
      if (integer) {
        if (!*condInt) {
          l->intValue = r->intValue;
        }
      } else if (*condFloat == 0.0f) {
        l->floatValue = r->floatValue;
      }
      *questionPending = 0;
      break;
    default:
      break;
  }
  return 1;
}

// These work on the integer half alone, so an expression evaluated as floating point has to refuse
// them.
int PC_IsFloatIllegal(int op) {
  return op == P_BIN_NOT || op == P_MOD || op == P_RSHIFT || op == P_LSHIFT || op == P_BIN_AND ||
         op == P_BIN_OR || op == P_BIN_XOR;
}

int PC_AddValue(pcSource_t *source, pcValue_t *values, int *numValues, int32_t i, float f,
                int depth) {
  if (*numValues >= MAX_VALUES) {
    PC_SourceError(source, "out of value space");
    return 0;
  }
  values[*numValues].intValue = i;
  values[*numValues].floatValue = f;
  values[*numValues].depth = depth;
  (*numValues)++;
  return 1;
}

// Works in two phases: the tokens are first checked and split into a row of values and a row of
// operators, then operators are applied one at a time until none is left. The list is only read
// and remains the caller's.
int PC_EvaluateTokenList(pcSource_t *source, const scriptToken_t *tokens, int32_t *intValue,
                         float *floatValue, int integer) {
  pcValue_t values[MAX_VALUES];
  pcOperator_t ops[MAX_OPERATORS];
  int numValues = 0, numOps = 0;
  int depth = 0, lastWasValue = 0, negative = 0;
  if (!tokens) {
    PC_SourceError(source, "trailing operator in #if/#elif");
    return 0;
  }
  for (const scriptToken_t *t = tokens; t; t = t->next) {
    // Names have normally been expanded while collecting, so the one name accepted here is
    // "defined", with or without parentheses around its operand. It contributes 1 or 0 at the
    // current depth.
    if (t->type == TT_NAME) {
      if (lastWasValue || negative) {
        PC_SourceError(source, "syntax error in #if/#elif");
        return 0;
      }
      if (strcmp(t->text, "defined")) {
        PC_SourceError(source, "undefined name %s in #if/#elif", t->text);
        return 0;
      }
      t = t->next;
      int brace = 0;
      if (t && !strcmp(t->text, "(")) {
        brace = 1;
        t = t->next;
      }
      if (!t || t->type != TT_NAME) {
        PC_SourceError(source, "defined without name in #if/#elif");
        return 0;
      }
      const int found = PC_FindHashedDefine(source->defineHash, t->text) != nullptr;
      if (brace) {
        t = t->next;
        if (!t || strcmp(t->text, ")")) {
          PC_SourceError(source, "defined without ) in #if/#elif");
          return 0;
        }
      }
      if (!PC_AddValue(source, values, &numValues, (int32_t)found, (float)found, depth)) {
        return 0;
      }
      lastWasValue = 1;
      continue;
    }
    if (t->type == TT_NUMBER) {
      if (lastWasValue) {
        PC_SourceError(source, "syntax error in #if/#elif");
        return 0;
      }
      // Unsigned negation wraps, so 2147483648 behind a minus sign becomes the most negative
      // 32-bit value without overflow.
      const uint32_t i = negative ? 0u - t->intValue : t->intValue;
      if (!PC_AddValue(source, values, &numValues, (int32_t)i,
                       negative ? -t->floatValue : t->floatValue, depth)) {
        return 0;
      }
      negative = 0;
      lastWasValue = 1;
      continue;
    }
    if (t->type != TT_PUNCTUATION) {
      PC_SourceError(source, "can't evaluate %s", t->text);
      return 0;
    }
    if (negative) {
      PC_SourceError(source, "misplaced minus sign in #if/#elif");
      return 0;
    }
    const int op = t->subtype;
    if (op == P_PARENTHESESOPEN) {
      depth++;
      continue;
    }
    if (op == P_PARENTHESESCLOSE) {
      if (--depth < 0) {
        PC_SourceError(source, "too many ) in #if/#elsif");
        return 0;
      }
      continue;
    }
    if (!integer && PC_IsFloatIllegal(op)) {
      PC_SourceError(source, "illigal operator %s on floating point operands", t->text);
      return 0;
    }
    int priority = PC_OperatorPriority(op);
    // A minus where a value is expected is a sign, not an operator, and it applies to the number
    // that follows directly. In 3 - -2 the first minus is stored as an operator and the second
    // only sets the flag, giving 5.
    if (op == P_SUB && !lastWasValue) {
      negative = 1;
      continue;
    }
    if (op == P_LOGIC_NOT || op == P_BIN_NOT) {
      if (lastWasValue) {
        PC_SourceError(source, "! or ~ after value in #if/#elif");
        return 0;
      }
    } else if (op == P_INC || op == P_DEC) {
      PC_SourceError(source, "++ or -- used in #if/#elif");
      priority = 0;
    } else if (priority >= 0) {
      if (!lastWasValue) {
        PC_SourceError(source, "operator %s after operator in #if/#elif", t->text);
        return 0;
      }
    } else {
      PC_SourceError(source, "invalid operator %s in #if/#elif", t->text);
      return 0;
    }
    if (numOps >= MAX_OPERATORS) {
      PC_SourceError(source, "out of operator space");
      return 0;
    }
    ops[numOps].op = op;
    ops[numOps].priority = priority;
    ops[numOps].depth = depth;
    numOps++;
    lastWasValue = 0;
  }
  if (!lastWasValue) {
    PC_SourceError(source, "trailing operator in #if/#elif");
    return 0;
  }
  if (depth) {
    PC_SourceError(source, "too many ( in #if/#elif");
    return 0;
  }
  int questionPending = 0;
  int32_t condInt = 0;
  float condFloat = 0.0f;
  while (numOps) {
    int o = 0, v = 0;
    // Moves right while the next operator binds tighter, with v following as the index of the left
    // operand; a unary operator has none, so v stays put. In 1 + 2 * 3 the search passes + and
    // stops at * with v = 1, which makes 6, and the next round makes 7. In 8 - 4 - 2 it stops at
    // once, which gives 2.
    while (o + 1 < numOps) {
      const pcOperator_t *cur = &ops[o], *next = &ops[o + 1];
      if (next->depth < cur->depth ||
          (next->depth == cur->depth && next->priority <= cur->priority)) {
        break;
      }
      if (cur->op != P_LOGIC_NOT && cur->op != P_BIN_NOT) {
        v++;
      }
      if (v >= numValues) {
        PC_SourceError(source, "mising values in #if/#elif");
        return 0;
      }
      o++;
    }
    if (v >= numValues) {
      PC_SourceError(source, "mising values in #if/#elif");
      return 0;
    }
    const int op = ops[o].op;
    const int unary = op == P_LOGIC_NOT || op == P_BIN_NOT;
    const pcValue_t *right = !unary && v + 1 < numValues ? &values[v + 1] : nullptr;
    if (!PC_ApplyOperator(source, op, &values[v], right, integer, &questionPending, &condInt,
                          &condFloat)) {
      return 0;
    }
    // Removes the condition so the two alternatives become neighbours. For 1 ? 2 : 3 the values 1,
    // 2, 3 shrink to 2, 3, and ":" then keeps the 2.
    if (op == P_QUESTIONMARK) {
      memmove(&values[v], &values[v + 1], (size_t)(numValues - v - 1) * sizeof(pcValue_t));
      numValues--;
    } else if (right) {
      // The result took the left operand's place, so the right one is closed up.
      memmove(&values[v + 1], &values[v + 2], (size_t)(numValues - v - 2) * sizeof(pcValue_t));
      numValues--;
    }
    memmove(&ops[o], &ops[o + 1], (size_t)(numOps - o - 1) * sizeof(pcOperator_t));
    numOps--;
  }
  if (numValues < 1) {
    PC_SourceError(source, "mising values in #if/#elif");
    return 0;
  }
  *intValue = values[0].intValue;
  *floatValue = values[0].floatValue;
  return 1;
}

// Collects one expression token: "defined" with its name, numbers and punctuation are
// copied, other names must be defines and are expanded in place. 0 after an error.
int PC_CollectExpressionToken(pcSource_t *source, scriptToken_t *token, scriptToken_t ***tail,
                              int (*next)(pcSource_t *, scriptToken_t *)) {
  if (token->type == TT_NAME) {
    if (!strcmp(token->text, "defined")) {
      *tail = PC_Append(*tail, PC_CopyToken(token));
      scriptToken_t name;
      // The name is taken over unexpanded, since the question is whether the define exists, not
      // what it stands for. If the tokens run out here the call still succeeds, and the evaluator
      // reports the incomplete form.
      if (next(source, &name)) {
        if (!strcmp(name.text, "(")) {
          *tail = PC_Append(*tail, PC_CopyToken(&name));
          if (!next(source, &name)) {
            return 1;
          }
        }
        *tail = PC_Append(*tail, PC_CopyToken(&name));
      }
      return 1;
    }
    const pcDefine_t *define = PC_FindHashedDefine(source->defineHash, token->text);
    if (!define) {
      PC_SourceError(source, "can't evaluate %s, not defined", token->text);
      return 0;
    }
    // Nothing is appended now: the expanded tokens wait in the source and come back through the
    // next read, where they are collected or expanded again.
    return PC_ExpandDefineIntoSource(source, token, define);
  }
  if (token->type == TT_NUMBER || token->type == TT_PUNCTUATION) {
    *tail = PC_Append(*tail, PC_CopyToken(token));
    return 1;
  }
  PC_SourceError(source, "can't evaluate %s", token->text);
  return 0;
}

// Evaluates the collected tokens when collecting went well, and frees them.
int PC_EvaluateCollected(pcSource_t *source, scriptToken_t *head, int ok, int32_t *intValue,
                         float *floatValue, int integer) {
  // Takes over the list in either case, so the callers have nothing to free. The short circuit
  // keeps a half collected expression from being evaluated.
  ok = ok && PC_EvaluateTokens(source, head, intValue, floatValue, integer);
  PC_FreeTokenList(head);
  return ok;
}

int PC_Evaluate(pcSource_t *source, int32_t *intValue, float *floatValue, int integer) {
  *intValue = 0;
  *floatValue = 0.0f;
  scriptToken_t token;
  if (!PC_ReadLine(source, &token)) {
    PC_SourceError(source, "no value after #if/#elif");
    return 0;
  }
  scriptToken_t *head = nullptr, **tail = &head;
  int ok = 1;
  do {
    // Reading by line keeps the expression within its directive; the next line's first token stays
    // waiting.
    ok = PC_CollectExpressionToken(source, &token, &tail, PC_ReadLine);
  } while (ok && PC_ReadLine(source, &token));
  return PC_EvaluateCollected(source, head, ok, intValue, floatValue, integer);
}

int PC_DollarEvaluate(pcSource_t *source, int32_t *intValue, float *floatValue, int integer) {
  *intValue = 0;
  *floatValue = 0.0f;
  scriptToken_t token;
  if (!PC_ReadSourceToken(source, &token)) {
    PC_SourceError(source, "no leading ( after $evalint/$evalfloat");
    return 0;
  }
  if (!PC_ReadSourceToken(source, &token)) {
    PC_SourceError(source, "nothing to evaluate");
    return 0;
  }
  scriptToken_t *head = nullptr, **tail = &head;
  // Starts at 1 for the parenthesis that opens the expression. In $evalint(2*(3+1)) the inner pair
  // raises it to 2 and back to 1, and the last ")" ends the loop without being collected, so
  // 2*(3+1) is evaluated and gives 8.
  int ok = 1, depth = 1;
  do {
    if (!strcmp(token.text, "(")) {
      depth++;
    } else if (!strcmp(token.text, ")") && --depth <= 0) {
      break;
    }
    ok = PC_CollectExpressionToken(source, &token, &tail, PC_ReadSourceToken);
  } while (ok && PC_ReadSourceToken(source, &token));
  return PC_EvaluateCollected(source, head, ok, intValue, floatValue, integer);
}

// Puts the result back as a number, with a "-" in front when it is negative.
void PC_UnreadResult(pcSource_t *source, int32_t intValue, float floatValue, int integer) {
  const script_t *script = source->scriptStack;
  scriptToken_t token;
  memset(&token, 0, sizeof(token));
  token.line = script->line;
  // Equal pointers say that no white space stands in front of the token.
  token.whiteSpaceStart = script->cursor;
  token.whiteSpaceEnd = script->cursor;
  token.type = TT_NUMBER;
  int negative;
  if (integer) {
    negative = intValue < 0;
    // the most negative value's magnitude fits only unsigned
    const uint32_t magnitude = negative ? 0u - (uint32_t)intValue : (uint32_t)intValue;
    snprintf(token.text, sizeof(token.text), "%u", magnitude);
    token.subtype = TT_DECIMAL | TT_INTEGER | TT_LONG;
    token.intValue = magnitude;
    token.floatValue = (float)magnitude;
  } else {
    negative = floatValue < 0;
    const float magnitude = negative ? -floatValue : floatValue;
    // The text is rounded to two decimals, whereas floatValue below keeps the full value.
    snprintf(token.text, sizeof(token.text), "%1.2f", magnitude);
    token.subtype = TT_DECIMAL | TT_FLOAT | TT_LONG;
    token.floatValue = magnitude;
    // Converting a float beyond the range of the unsigned type is undefined, so large results are
    // capped.
    token.intValue = magnitude < 4294967296.0f ? (uint32_t)magnitude : 0xffffffffu;
  }
  PC_PushToken(source, &token, nullptr);
  // Pushed after the number because the last token pushed is read first: -5 comes back as "-"
  // followed by 5.
  if (negative) {
    memset(token.text, 0, sizeof(token.text));
    strcpy(token.text, "-");
    token.type = TT_PUNCTUATION;
    token.subtype = P_SUB;
    token.intValue = 0;
    token.floatValue = 0.0f;
    PC_PushToken(source, &token, nullptr);
  }
}

int PC_Directive_if(pcSource_t *source) {
  int32_t value;
  float f;
  if (!PC_Evaluate(source, &value, &f, 1)) {
    return 0;
  }
  // A failed evaluation returns earlier and opens no block, so a block is on the stack only when
  // its condition had a value.
  PC_PushIndent(source, INDENT_IF, value == 0);
  return 1;
}

int PC_Directive_elif(pcSource_t *source) {
  int skip;
  const int type = PC_PopIndentOfScript(source, &skip);
  if (!type || type == INDENT_ELSE) {
    PC_SourceError(source, "misplaced #elif");
    return 0;
  }
  int32_t value;
  float f;
  if (!PC_Evaluate(source, &value, &f, 1)) {
    return 0;
  }
  PC_PushIndent(source, INDENT_ELIF, value == 0);
  return 1;
}

int PC_Directive_eval(pcSource_t *source) {
  int32_t value;
  float f;
  if (!PC_Evaluate(source, &value, &f, 1)) {
    return 0;
  }
  // The result waits in front of the following text and reaches the reader as if it had been
  // written there.
  PC_UnreadResult(source, value, f, 1);
  return 1;
}

int PC_Directive_evalfloat(pcSource_t *source) {
  int32_t value;
  float f;
  if (!PC_Evaluate(source, &value, &f, 0)) {
    return 0;
  }
  PC_UnreadResult(source, value, f, 0);
  return 1;
}

// ---------------------------------------------------------------- directive entry

typedef struct {
  const char *name;
  int (*run)(pcSource_t *source);
} pcDirective_t;

// Searched from the top by exact name. The null name ends the search and must stay last.
const pcDirective_t directives[] = {
    {"if", PC_Directive_if},           {"ifdef", PC_Directive_ifdef},
    {"ifndef", PC_Directive_ifndef},   {"elif", PC_Directive_elif},
    {"else", PC_Directive_else},       {"endif", PC_Directive_endif},
    {"include", PC_Directive_include}, {"define", PC_Directive_define},
    {"undef", PC_Directive_undef},     {"line", PC_Directive_line},
    {"error", PC_Directive_error},     {"pragma", PC_Directive_pragma},
    {"eval", PC_Directive_eval},       {"evalfloat", PC_Directive_evalfloat},
    {nullptr, nullptr},
};

// The name after a "#" or "$" on the same line.
int PC_ReadDirectiveName(pcSource_t *source, scriptToken_t *token, char mark) {
  if (!PC_ReadSourceToken(source, token)) {
    PC_SourceError(source, "found %c without name", mark);
    return 0;
  }
  // The mark stands alone on its line, so the token found belongs to later text and is put back.
  if (token->linesCrossed > 0) {
    PC_UnreadRaw(source, token);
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
        // The handler's result is passed on unchanged: a 0 makes the read in progress fail as a
        // whole.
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
  // Chooses both the set of operators allowed and the form in which the result is put back.
  const int integer = !strcmp(token.text, "evalint");
  if (token.type == TT_NAME && (integer || !strcmp(token.text, "evalfloat"))) {
    int32_t value;
    float f;
    if (!PC_DollarEvaluate(source, &value, &f, integer)) {
      return 0;
    }
    PC_UnreadResult(source, value, f, integer);
    return 1;
  }
  PC_UnreadRaw(source, &token);
  PC_SourceError(source, "unknown precompiler directive %s", token.text);
  return 0;
}

// PC_ReadToken without joining strings; `join` reads the strings that follow.
int PC_ReadExpandedToken(pcSource_t *source, scriptToken_t *token, int join) {
  // The order of the steps matters. Directives run before the test for skipped text, since an
  // #endif inside a hidden block must still be seen, and a macro is expanded only after that test.
  // Each completed directive or expansion starts the loop over, so the token handed out is
  // neither.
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
    // Skipped text is dropped before strings join: a string of a false block must not
    // come out joined with the first string after its #endif.
    if (source->skip > 0) {
      continue;
    }
    // Adjacent strings join; done in a loop so a long run of them costs no stack.
    while (join && token->type == TT_STRING) {
      scriptToken_t next;
      // Asking for no joining limits the recursion to one level. The call still expands macros and
      // runs directives, so a string out of a macro joins too.
      if (!PC_ReadExpandedToken(source, &next, 0)) {
        break;
      }
      if (next.type != TT_STRING) {
        // This token was read only to find the end of the run of strings, and it is the next one
        // to be delivered.
        PC_PushToken(source, &next, nullptr);
        break;
      }
      // the first's closing and the second's opening quote go
      const size_t first = strlen(token->text);
      const size_t second = strlen(next.text);
      // The sum is the joined length with the outer quotes: "ab" and "cd" give 3 + 3 = 6. The test
      // below refuses a result that would not leave room for the terminator.
      const size_t joined = (first ? first - 1 : 0) + (second ? second - 1 : 0);
      if (joined >= MAX_TOKEN - 1) {
        PC_SourceError(source, "string longer than MAX_TOKEN %d", MAX_TOKEN);
        return 0;
      }
      if (first) {
        token->text[first - 1] = '\0';
      }
      strcat(token->text, second ? next.text + 1 : "");
      token->subtype = (int)strlen(token->text);
    }
    if (token->type == TT_NAME) {
      const pcDefine_t *define = PC_FindHashedDefine(source->defineHash, token->text);
      if (define) {
        if (!PC_ExpandDefineIntoSource(source, token, define)) {
          return 0;
        }
        continue;
      }
    }
    // Kept for PC_UnreadLastToken. Reading ahead for strings also writes it, and this later write
    // leaves the token that is really returned.
    memcpy(&source->lastToken, token, sizeof(scriptToken_t));
    return 1;
  }
}

// Takes over the script in any case: on failure it is freed here, so a caller that gets null has
// nothing left to release.
pcSource_t *PC_NewSource(script_t *script, const char *fileName) {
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

int PC_ValidHandle(int handle) {
  // Handle 0 is the failure value and is refused, so the usable ones run from 1 to MAX_SOURCEFILES
  // - 1.
  return handle >= 1 && handle < MAX_SOURCEFILES && sourceFiles[handle];
}

}  // namespace

// ---------------------------------------------------------------- sources

void PC_SetBaseFolder(const char *folder) { PS_SetBaseFolder(folder); }

pcSource_t *PC_LoadSourceFile(const char *fileName) {
  script_t *script = LoadScriptFile(fileName);
  if (!script) {
    return nullptr;
  }
  pcSource_t *source = PC_NewSource(script, fileName);
  if (!source) {
    return nullptr;
  }
  // the most recent first, each put at the head of its bucket
  for (const pcDefine_t *d = globalDefines; d; d = d->next) {
    PC_AddDefineToHash(PC_CopyDefine(d), source->defineHash);
  }
  return source;
}

// Releases the scripts, the waiting tokens, the origin of the last token, the defines and the open
// blocks before the source itself. Null is accepted.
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
  PC_ReleaseExpansion(source->rawExpansion);
  source->rawExpansion = nullptr;
  for (int i = 0; i < DEFINEHASHSIZE; i++) {
    while (source->defineHash[i]) {
      pcDefine_t *define = source->defineHash[i];
      // The bucket moves on before the define is freed, since the link lies inside it.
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

// Waiting tokens first, then the script stack, leaving an included script when its end
// is reached.
int PC_ReadSourceToken(pcSource_t *source, scriptToken_t *token) {
  // The origin of a raw token is held only until the next raw read; code that needs it longer has
  // to retain it. It stays null for a token straight from a script.
  PC_ReleaseExpansion(source->rawExpansion);
  source->rawExpansion = nullptr;
  while (!source->tokens) {
    script_t *script = source->scriptStack;
    if (PS_ReadToken(script, token)) {
      return 1;
    }
    if (PS_EndOfScript(script)) {
      // Blocks a file leaves open are closed with a warning when it ends, so they cannot hide the
      // text of the file that included it.
      while (source->indentStack && source->indentStack->script == script) {
        PC_SourceWarning(source, "missing #endif");
        PC_PopIndent(source);
      }
    }
    // The outermost script is never popped here, so messages after the end can still name a file
    // and line.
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
  source->numTokens--;
  // where the token came from passes to the source
  pcTokenNode_t *node = (pcTokenNode_t *)t;
  // The node's reference is moved rather than counted again. Clearing the node's pointer is what
  // stops PC_FreeToken from releasing it.
  source->rawExpansion = node->expansion;
  node->expansion = nullptr;
  PC_FreeToken(t);
  return 1;
}

void PC_UnreadSourceToken(pcSource_t *source, const scriptToken_t *token) {
  PC_PushToken(source, token, nullptr);
}

void PC_UnreadLastToken(pcSource_t *source) { PC_UnreadSourceToken(source, &source->lastToken); }

int PC_ReadToken(pcSource_t *source, scriptToken_t *token) {
  return PC_ReadExpandedToken(source, token, 1);
}

// The token is consumed even when it does not match, unlike in PC_CheckTokenString, which puts it
// back. The comparison uses the raw text, so a string token would have to be given with its
// quotes.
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
  // The flags count for numbers only, and each requested one must be set; further flags do no
  // harm, and 0 accepts any number.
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

// An optional read: 1 means the token was there and is gone, while 0 means it was put back or the
// input has ended. Nothing is reported for a mismatch.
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

// Only prints. The caller must still return its own failure and release what it holds.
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

int PC_EvaluateTokens(pcSource_t *source, scriptToken_t *tokens, int32_t *intValue,
                      float *floatValue, int integer) {
  *intValue = 0;
  *floatValue = 0.0f;
  // A failed evaluation leaves both results at 0, so a caller never sees a value from a half
  // finished one. The tokens are not freed.
  const int ok = PC_EvaluateTokenList(source, tokens, intValue, floatValue, integer);
  if (!ok) {
    *intValue = 0;
    *floatValue = 0.0f;
  }
  return ok;
}

// ---------------------------------------------------------------- global defines

int PC_AddGlobalDefine(const char *text) {
  if (!text) {
    return 0;
  }
  // The text is what would follow "#define", for instance "NAME 1". A temporary source is built
  // around it so the ordinary define reader can be used.
  script_t *script = LoadScriptMemory(text, (int)strlen(text), "*extern");
  if (!script) {
    return 0;
  }
  pcSource_t *source = PC_NewSource(script, "*extern");
  if (!source) {
    return 0;
  }
  pcDefine_t *define;
  const int ok = PC_ReadDefine(source, &define);
  if (ok && define) {
    // out of the temporary source, into the global list
    pcDefine_t **link = &source->defineHash[PC_NameHash(define->name)];
    // The define was hashed under this very name, so the walk is certain to meet it. It has to be
    // unhooked before the temporary source is freed, or the global list would point at freed
    // memory.
    while (*link != define) {
      link = &(*link)->hashNext;
    }
    *link = define->hashNext;
    define->hashNext = nullptr;
    define->next = globalDefines;
    globalDefines = define;
  }
  PC_FreeSource(source);  // an unfinished define goes with it
  return ok && define;
}

void PC_RemoveAllGlobalDefines(void) {
  while (globalDefines) {
    pcDefine_t *d = globalDefines;
    globalDefines = d->next;
    PC_FreeDefine(d);
  }
}

// ---------------------------------------------------------------- source handles

int PC_LoadSourceHandle(const char *fileName) {
  int handle = 1;
  // Takes the lowest free slot, so a handle closed earlier is given out again. The result is 0
  // when the table is full, the name is null or the file does not load.
  while (handle < MAX_SOURCEFILES && sourceFiles[handle]) {
    handle++;
  }
  if (handle >= MAX_SOURCEFILES || !fileName) {
    return 0;
  }
  // The base folder is shared state, so a folder set earlier through PC_SetBaseFolder no longer
  // applies after this call.
  PS_SetBaseFolder("");
  pcSource_t *source = PC_LoadSourceFile(fileName);
  if (!source) {
    return 0;
  }
  sourceFiles[handle] = source;
  return handle;
}

int PC_FreeSourceHandle(int handle) {
  if (!PC_ValidHandle(handle)) {
    return 0;
  }
  PC_FreeSource(sourceFiles[handle]);
  // Clearing the slot makes the handle invalid, so freeing it a second time returns 0 instead of
  // touching freed memory.
  sourceFiles[handle] = nullptr;
  return 1;
}

int PC_ReadTokenHandle(int handle, pcToken_t *token) {
  if (!PC_ValidHandle(handle) || !token) {
    return 0;
  }
  scriptToken_t t;
  // Gives the fields copied below a defined start, since they are copied even when the read fails.
  memset(&t, 0, sizeof(t));
  const int ret = PC_ReadToken(sourceFiles[handle], &t);
  // Text longer than the module's buffer is cut off, and the line below ends it in that case.
  memcpy(token->text, t.text, sizeof(token->text));
  token->text[sizeof(token->text) - 1] = '\0';
  token->type = t.type;
  token->subtype = t.subtype;
  token->intValue = (int32_t)t.intValue;
  token->floatValue = t.floatValue;
  if (token->type == TT_STRING) {
    // Modules receive strings without quotes. The subtype was copied before this, so it still
    // holds the value that belongs to the quoted text.
    PS_StripDoubleQuotes(token->text);
  }
  return ret;
}

int PC_SourceFileAndLine(int handle, char *fileName, int32_t *line) {
  if (!PC_ValidHandle(handle)) {
    return 0;
  }
  const pcSource_t *source = sourceFiles[handle];
  if (fileName) {
    // The caller's buffer must hold at least MAX_YPATH bytes. Either output may be null when it is
    // not wanted.
    Y_strncpyz(fileName, source->fileName, MAX_YPATH);
  }
  if (line) {
    *line = source->scriptStack ? source->scriptStack->line : 0;
  }
  return 1;
}

// Reports the sources that are still open and closes none of them, so their handles remain usable.
void PC_CheckOpenSourceHandles(void) {
  for (int i = 1; i < MAX_SOURCEFILES; i++) {
    if (sourceFiles[i]) {
      const pcSource_t *s = sourceFiles[i];
      botimport.Print(PRT_ERROR, "file %s still open in precompiler\n",
                      s->scriptStack ? s->scriptStack->fileName : s->fileName);
    }
  }
}
