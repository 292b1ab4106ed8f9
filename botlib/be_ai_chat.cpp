/*
 * Keeps incoming console messages per bot, matches text against templates and builds the lines
 * bots say from tables read out of script files. BotSetupChat fills the shared tables and the
 * message heap; a bot then allocates a chat state and loads a chat file into it. BotInitialChat or
 * BotReplyChat picks a stored message, BotExpandChatMessage puts in variables, random strings and
 * synonyms, and the result waits in the state until BotEnterChat or BotGetChatMessage takes and
 * empties it. Cached chats, reuse times included, are shared between states, and BotShutdownChat
 * releases states before the tables and the heap.
 */
#include "botlib/be_ai_chat.h"

#include <cmath>
#include <cstring>

#include "botlib/be_aas_main.h"
#include "botlib/be_ea.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "botlib/l_memory.h"
#include "botlib/l_precomp.h"
#include "botlib/l_random.h"
#include "common/core/shared.h"

// Handles run from 1 up to this value and then start again at 1, so 0 stays free to mean that
// there is no message.
#define MAX_CONSOLEMESSAGE_HANDLE 8192
#define MAX_CONTEXT_LEVELS 31  // open at once; the bits live in one 32-bit word
// Added to the clock when a message is used: an initial chat line used at 100 is free to be drawn
// again at 120.
#define MESSAGE_REUSE_TIME 20.0f

// ---------------------------------------------------------------- records

typedef struct consoleMessage_s {
  int32_t handle;
  float time;
  int32_t type;
  char message[MAX_MESSAGE_SIZE];
  // In a state's queue both links are kept, oldest message first; on the free list only next has a
  // meaning.
  struct consoleMessage_s *prev, *next;
} consoleMessage_t;

// The first synonym of a list is its main word. BotReplaceSynonyms and BotReplaceReplySynonyms
// turn the others into it, while BotVaryWeightedSynonyms chooses among all entries by weight.
typedef struct synonym_s {
  char *string;
  float weight;
  struct synonym_s *next;
} synonym_t;

typedef struct synonymList_s {
  // A set of bits: the list applies when it shares at least one bit with the caller's context, so
  // a context of 0 selects no list.
  uint32_t context;
  // The sum of the entries' weights, which scales the random draw in BotVaryWeightedSynonyms. It
  // has to follow any change to a weight.
  float totalweight;
  synonym_t *firstsynonym;
  struct synonymList_s *next;
} synonymList_t;

typedef struct randomString_s {
  char *string;
  struct randomString_s *next;
} randomString_t;

typedef struct randomList_s {
  char *name;
  // Scales the random draw in PickRandomString, so it has to grow with each string linked into the
  // list.
  int32_t numstrings;
  randomString_t *firstrandomstring;
  struct randomList_s *next;
} randomList_t;

// One alternative of a string piece. The alternatives stay in file order, and MatchPieces takes
// the first that fits.
typedef struct matchString_s {
  char *string;
  struct matchString_s *next;
} matchString_t;

#define MT_VARIABLE 1
#define MT_STRING 2

// One step of a template. A string piece needs one of its alternatives in the text; a variable
// piece takes the text up to wherever the next non-empty string is found, or up to the end.
typedef struct matchPiece_s {
  int32_t type;
  // Index into the match record's variables. MatchPieces uses it unchecked because ReadMatchPieces
  // refuses numbers from MAX_MATCHVARIABLES up.
  int32_t variable;
  matchString_t *firststring;
  struct matchPiece_s *next;
} matchPiece_t;

typedef struct matchTemplate_s {
  uint32_t context;
  int32_t type, subtype;
  matchPiece_t *first;
  struct matchTemplate_s *next;
} matchTemplate_t;

typedef struct chatMessage_s {
  // The encoded form that ReadChatMessage writes: plain text mixed with escaped variable numbers
  // and random list names.
  char *chatmessage;
  // The clock value from which the message counts as free again, not the moment it was last used.
  float time;
  struct chatMessage_s *next;
} chatMessage_t;

// AND and NOT are prefixes that go together with one of the kinds below. A key with neither prefix
// is the sort that can make its reply chat eligible; a prefixed one can only reject it.
#define RCKFL_AND 0x1
#define RCKFL_NOT 0x2
#define RCKFL_NAME 0x4
#define RCKFL_STRING 0x8
#define RCKFL_VARIABLES 0x10
#define RCKFL_BOTNAMES 0x20
#define RCKFL_GENDERFEMALE 0x40
#define RCKFL_GENDERMALE 0x80
#define RCKFL_GENDERLESS 0x100

typedef struct replyChatKey_s {
  int32_t flags;
  // The text to look for with RCKFL_STRING, or the names joined by backslashes with
  // RCKFL_BOTNAMES; it stays null for the other kinds.
  char *string;
  matchPiece_t *match;
  struct replyChatKey_s *next;
} replyChatKey_t;

typedef struct replyChat_s {
  replyChatKey_t *keys;
  float priority;
  int32_t numchatmessages;
  chatMessage_t *firstchatmessage;
  struct replyChat_s *next;
} replyChat_t;

typedef struct chatType_s {
  char name[32];
  int32_t numchatmessages;
  chatMessage_t *firstchatmessage;
  struct chatType_s *next;
} chatType_t;

// A pool of freeable blocks: a table is built into one and released whole, also when
// its file turns out broken part way through.
typedef struct poolBlock_s {
  struct poolBlock_s *next;
  // Both count the bytes behind the header, so the header's own size is in neither.
  uint32_t used, size;
} poolBlock_t;
typedef struct {
  poolBlock_t *first;
} chatPool_t;

// The types and their messages all lie in the pool, so freeing the pool and then this record
// releases the whole chat.
typedef struct {
  chatPool_t pool;
  chatType_t *types;
} botChat_t;

typedef struct {
  // 1 is female, 2 is male and 0 is neither; BotSetChatGender turns other values into 0.
  int32_t gender;
  // The client the bot itself speaks as, not the one it speaks to.
  int32_t client;
  char name[32];
  char chatmessage[MAX_MESSAGE_SIZE];
  // The handle last given to a message in this state. Each state counts for itself, so two states
  // can hold messages with equal handles.
  int32_t handle;
  consoleMessage_t *firstmessage, *lastmessage;
  int32_t numconsolemessages;
  botChat_t *chat;
  int32_t ownschat;  // loaded past the cache: the state frees it
} chatState_t;

// A null chat marks a free slot. The entry owns its chat and the states merely point to it, so the
// chat has to outlive them.
typedef struct {
  char filename[64];
  char chatname[64];
  botChat_t *chat;
} chatCacheEntry_t;

// A list of names already reported by the integrity check.
typedef struct nameList_s {
  struct nameList_s *next;
  // The name runs on past the struct: the allocation adds its length, and this one char makes the
  // room for the terminator.
  char name[1];
} nameList_t;

// ---------------------------------------------------------------- tables

static chatState_t *botchatstates[MAX_CHATSTATES + 1];
// Shared by all chat states, so a bot that does not remove its messages can use up the records for
// the others.
static consoleMessage_t *freeconsolemessages;
// Start of the block that the message records lie in. It comes from the hunk, and this code does
// not free it; shutdown just forgets the pointer.
static consoleMessage_t *consolemessageheap;
// The list heads below point into these pools, so a pool and its list head have to be dropped
// together.
static chatPool_t synonymPool, randomPool, matchPool, rchatPool;
static synonymList_t *synonyms;
static randomList_t *randomstrings;
static matchTemplate_t *matchtemplates;
static replyChat_t *replychats;
static chatCacheEntry_t ichatdata[MAX_CHATFILECACHE];

// While this is null the time comes from AAS_Time.
static float (*chatTimeSource)(void);

void BotChatSetTimeSource(float (*now)(void)) { chatTimeSource = now; }
// The clock for both queued messages and reuse times. Times already stored are not converted when
// the source changes; they are then compared with the new source's readings.
static float ChatTime(void) { return chatTimeSource ? chatTimeSource() : AAS_Time(); }

// A nonzero variable makes BotLoadChatFile go round the cache, so that each load reads the file
// again.
static bool ReloadCharacters(void) { return LibVarGetValue("bot_reloadcharacters") != 0; }

// Cuts zeroed memory from the newest block, so links, counts and flags in fresh records start out
// empty. Single records cannot be given back; they go when PoolFree releases the pool.
static void *PoolAlloc(chatPool_t *pool, uint32_t size) {
  // Rounding up to a multiple of 8 keeps later records aligned within the block: 13 becomes 16,
  // and 16 stays 16.
  size = (size + 7u) & ~7u;
  poolBlock_t *b = pool->first;
  if (!b || b->size - b->used < size) {
    // A request above 8192 bytes gets a block of exactly its own size. What is left in the
    // previous block is not used again, since only the first block is looked at.
    const uint32_t blockSize = size > 8192 ? size : 8192;
    b = (poolBlock_t *)BotMemoryAlloc((uint32_t)sizeof(poolBlock_t) + blockSize);
    b->used = 0;
    b->size = blockSize;
    b->next = pool->first;
    pool->first = b;
  }
  // b + 1 is the first byte behind the header.
  char *p = (char *)(b + 1) + b->used;
  b->used += size;
  memset(p, 0, size);
  return p;
}

// Copies the text with its terminator, so the caller's token or message buffer can be used again
// at once.
static char *PoolString(chatPool_t *pool, const char *text) {
  const size_t n = strlen(text);
  char *s = (char *)PoolAlloc(pool, (uint32_t)n + 1);
  memcpy(s, text, n + 1);
  return s;
}

static void PoolFree(chatPool_t *pool) {
  while (pool->first) {
    // The link lies inside the block, so it has to be read before the block is freed. The pool
    // ends with a null head and can be used or freed again.
    poolBlock_t *next = pool->first->next;
    BotMemoryFree(pool->first);
    pool->first = next;
  }
}

// The common check for calls that take a handle. Valid handles run from 1 to MAX_CHATSTATES; one
// out of range or without a state is reported and gives null, on which the callers return without
// effect.
static chatState_t *BotChatStateFromHandle(int handle) {
  if (handle <= 0 || handle > MAX_CHATSTATES) {
    botimport.Print(PRT_FATAL, "chat state handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botchatstates[handle]) {
    botimport.Print(PRT_FATAL, "invalid chat state %d\n", handle);
    return nullptr;
  }
  return botchatstates[handle];
}

// ---------------------------------------------------------------- console messages

static void InitConsoleMessageHeap(void) {
  consolemessageheap = nullptr;
  freeconsolemessages = nullptr;
  const float wanted = LibVarGetOrCreateValue("max_messages", "1024");
  // A heap below one record holds nothing; one whose size the allocator's count
  // cannot hold is refused rather than wrapped.
  if (wanted < 1 || wanted > (float)(0x7fffffff / sizeof(consoleMessage_t))) {
    botimport.Print(PRT_ERROR, "max_messages %s out of range: no console message heap\n",
                    LibVarGetString("max_messages"));
    return;
  }
  // Drops the fraction, so 10.7 gives ten records. The range check has to come first, as it keeps
  // both this conversion and the size below within an int.
  const int n = (int)wanted;
  consolemessageheap =
      (consoleMessage_t *)BotHunkAllocCleared((uint32_t)(n * (int)sizeof(consoleMessage_t)));
  if (!consolemessageheap) {
    return;
  }
  // Chains the records in order, the last one ending the chain, which makes the whole heap the
  // free list.
  for (int i = 0; i < n; i++) {
    consolemessageheap[i].next = i + 1 < n ? &consolemessageheap[i + 1] : nullptr;
  }
  freeconsolemessages = consolemessageheap;
}

// Takes a record from the free list and appends it to the state's queue. With no record left the
// new message is dropped and the queued ones stay.
void BotQueueConsoleMessage(int handle, int type, const char *message) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs) {
    return;
  }
  consoleMessage_t *m = freeconsolemessages;
  if (!m) {
    botimport.Print(PRT_ERROR, "empty console message heap\n");
    return;
  }
  freeconsolemessages = m->next;
  // After 8192 the count goes back to 1. A cleared state starts at 0, so its first message gets
  // handle 1.
  cs->handle = cs->handle < MAX_CONSOLEMESSAGE_HANDLE ? cs->handle + 1 : 1;
  m->handle = cs->handle;
  m->time = ChatTime();
  m->type = type;
  Y_strncpyz(m->message, message ? message : "", MAX_MESSAGE_SIZE);
  m->next = nullptr;
  m->prev = cs->lastmessage;
  // An empty queue has no last message, and then the new one becomes the first as well.
  if (cs->lastmessage) {
    cs->lastmessage->next = m;
  } else {
    cs->firstmessage = m;
  }
  cs->lastmessage = m;
  cs->numconsolemessages++;
}

// Takes the message out of the queue and puts it at the head of the free list. Its next pointer
// leads into the free list afterwards, so a caller walking the queue must not go on from it.
static void UnlinkConsoleMessage(chatState_t *cs, consoleMessage_t *m) {
  if (m->prev) {
    m->prev->next = m->next;
  } else {
    cs->firstmessage = m->next;
  }
  if (m->next) {
    m->next->prev = m->prev;
  } else {
    cs->lastmessage = m->prev;
  }
  m->prev = nullptr;
  m->next = freeconsolemessages;
  freeconsolemessages = m;
  cs->numconsolemessages--;
}

void BotRemoveConsoleMessage(int handle, int msghandle) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs) {
    return;
  }
  // An unknown handle changes nothing. The return right after the unlink matters, because m->next
  // no longer belongs to this queue.
  for (consoleMessage_t *m = cs->firstmessage; m; m = m->next) {
    if (m->handle == msghandle) {
      UnlinkConsoleMessage(cs, m);
      return;
    }
  }
}

// Copies the oldest message without removing it, so the same one comes back until
// BotRemoveConsoleMessage is called with the handle returned here. 0 means that the queue is empty
// or an argument was bad.
int BotNextConsoleMessage(int handle, botConsoleMessage_t *cm) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs || !cm) {
    return 0;
  }
  const consoleMessage_t *m = cs->firstmessage;
  if (!m) {
    return 0;
  }
  cm->handle = m->handle;
  cm->time = m->time;
  cm->type = m->type;
  memcpy(cm->message, m->message, sizeof(cm->message));
  return m->handle;
}

int BotNumConsoleMessages(int handle) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  return cs ? cs->numconsolemessages : 0;
}

// ---------------------------------------------------------------- chat states

int BotAllocChatState(void) {
  // Slot 0 is left unused so that a return of 0 can mean that the table is full. A freed handle is
  // given out again, lowest first.
  for (int i = 1; i <= MAX_CHATSTATES; i++) {
    if (!botchatstates[i]) {
      botchatstates[i] = (chatState_t *)BotMemoryAllocCleared(sizeof(chatState_t));
      return i;
    }
  }
  return 0;
}

static void FreeChat(botChat_t *chat) {
  if (chat) {
    PoolFree(&chat->pool);
    BotMemoryFree(chat);
  }
}

// Gives the queued messages back to the shared free list before the state goes; otherwise those
// records would be lost to the other bots. A cached chat is left alone, since its cache entry owns
// it.
void BotFreeChatState(int handle) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs) {
    return;
  }
  if (cs->ownschat) {
    FreeChat(cs->chat);
  }
  while (cs->firstmessage) {
    UnlinkConsoleMessage(cs, cs->firstmessage);
  }
  BotMemoryFree(cs);
  botchatstates[handle] = nullptr;
}

void BotSetChatGender(int handle, int gender) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (cs) {
    cs->gender = gender == 1 || gender == 2 ? gender : 0;
  }
}

void BotSetChatName(int handle, const char *name, int client) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (cs) {
    cs->client = client;
    Y_strncpyz(cs->name, name ? name : "", sizeof(cs->name));
  }
}

// ---------------------------------------------------------------- text operations

static int LowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// What may follow a whole word. Other marks do not end one, so "rail." contains the word "rail"
// but "rail?" does not.
static bool IsWordEnd(char c) { return c == '\0' || c == ' ' || c == '!' || c == ',' || c == '.'; }

// Finds the word, ignoring ASCII case, where it starts at the beginning or behind a space or one
// of ! , . and ends as IsWordEnd says. Returns its position or -1: "quad" is at 4 in "the quad!"
// and is not found in "squad".
int FindWholeWord(const char *str, const char *word) {
  const int len = (int)strlen(str), wl = (int)strlen(word);
  // An empty word would match without taking up any text, and the replacing loop could then put
  // its replacement in again and again.
  if (wl == 0) {
    return -1;
  }
  for (int i = 0; i <= len - wl; i++) {
    if (i > 0 && !(str[i - 1] == ' ' || str[i - 1] == '!' || str[i - 1] == ',' ||
                   str[i - 1] == '.')) {
      continue;
    }
    int j = 0;
    while (j < wl && LowerAscii((unsigned char)str[i + j]) == LowerAscii((unsigned char)word[j])) {
      j++;
    }
    if (j == wl && IsWordEnd(str[i + wl])) {
      return i;
    }
  }
  return -1;
}

// Returns the position of the first occurrence or -1. An empty part is found at 0, and null
// arguments count as not found.
int BotFindSubstring(const char *str, const char *part, int casesensitive) {
  if (!str || !part) {
    return -1;
  }
  const int len = (int)strlen(str), pl = (int)strlen(part);
  for (int i = 0; i <= len - pl; i++) {
    int j = 0;
    if (casesensitive) {
      while (j < pl && str[i + j] == part[j]) {
        j++;
      }
    } else {
      while (j < pl && LowerAscii((unsigned char)str[i + j]) == LowerAscii((unsigned char)part[j])) {
        j++;
      }
    }
    if (j == pl) {
      return i;
    }
  }
  return -1;
}

// Letters, digits and the listed marks are kept; whatever else comes up, such as "!", ";" or a
// byte above 127, counts as white space.
static bool IsWhiteChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return false;
  }
  // The test for 0 is needed because strchr also finds the terminator of its string and would
  // report a zero byte as a kept mark.
  return c == 0 || !strchr("'()+,-./:=?[]_", c);
}

// Turns each run of white characters into one space, in place, and drops runs at either end: "  a
// \t b!" becomes "a b". Writing cannot overtake reading, because every space put out stands for at
// least one character skipped.
void BotUnifyWhiteSpace(char *string) {
  if (!string) {
    return;
  }
  char *out = string;
  bool pending = false;
  for (const char *in = string; *in; in++) {
    if (IsWhiteChar((unsigned char)*in)) {
      // Stays false until something has been written, which is what drops white characters at the
      // start.
      pending = out != string;
      continue;
    }
    if (pending) {
      *out++ = ' ';
      pending = false;
    }
    *out++ = *in;
  }
  *out = '\0';
}

// Whether [at, at + n) lies inside an occurrence of the replacement in the text.
static bool InsideReplacement(const char *text, const char *at, int n, const char *replacement) {
  const int rl = (int)strlen(replacement);
  // Goes on one character behind each occurrence found, so that overlapping occurrences are looked
  // at too.
  for (const char *s = text; *s;) {
    const int p = BotFindSubstring(s, replacement, 0);
    if (p < 0) {
      return false;
    }
    const char *occ = s + p;
    if (at >= occ && at + n <= occ + rl) {
      return true;
    }
    s = occ + 1;
  }
  return false;
}

// Replaces the whole-word occurrences in place, where size is the full buffer with the terminator.
// An occurrence already inside the replacement is left: with "quad" to "quad damage", the text
// "quad damage" stays as it is and does not become "quad damage damage".
void ReplaceWholeWords(char *str, int size, const char *word, const char *replacement) {
  const int wl = (int)strlen(word), rl = (int)strlen(replacement);
  char *s = str;
  for (int pos = FindWholeWord(s, word); pos >= 0; pos = FindWholeWord(s, word)) {
    char *at = s + pos;
    if (InsideReplacement(str, at, wl, replacement)) {
      // s now stands just behind a whole word. FindWholeWord takes the start of its text as a word
      // start, so s must not be set into the middle of a word.
      s = at + wl;
      continue;
    }
    // Stops before a replacement that would not fit: 14 characters with a word of 3 replaced by
    // one of 5 need 14 - 3 + 5 + 1 = 17 bytes, too many for a buffer of 16. Earlier replacements
    // stay.
    if ((int)strlen(str) - wl + rl + 1 > size) {
      return;
    }
    // The tail moves first, terminator included. memmove is needed because the old and new places
    // can overlap.
    memmove(at + rl, at + wl, strlen(at + wl) + 1);
    memcpy(at, replacement, (size_t)rl);
    s = at + rl;
  }
}

// Turns synonyms into their list's main word for the lists that share a context bit. A buffer
// without a terminator within size is left untouched.
void BotReplaceSynonyms(char *string, int size, int context) {
  if (!string || size < 1 || strnlen(string, (size_t)size) >= (size_t)size) {
    return;
  }
  for (synonymList_t *list = synonyms; list; list = list->next) {
    if (!(list->context & (uint32_t)context)) {
      continue;
    }
    // Starts at the second entry, as the first is the replacement. The first one exists, because
    // ReadSynonymList refuses lists with fewer than two entries.
    for (synonym_t *syn = list->firstsynonym->next; syn; syn = syn->next) {
      ReplaceWholeWords(string, size, syn->string, list->firstsynonym->string);
    }
  }
}

// A tilde does not count as a word separator, so a word written as "~quad" is not found by
// FindWholeWord and keeps its form through the synonym steps. That is why the tildes are taken out
// when the message leaves the state, not earlier.
void StripTildes(char *str) {
  char *out = str;
  for (const char *in = str; *in; in++) {
    if (*in != '~') {
      *out++ = *in;
    }
  }
  *out = '\0';
}

// Searches from the given list onwards, so a caller can continue behind a hit and reach further
// lists of the same name. Names are compared with case.
static randomList_t *FindRandomList(const char *name, randomList_t *from) {
  for (randomList_t *l = from; l; l = l->next) {
    if (!strcmp(l->name, name)) {
      return l;
    }
  }
  return nullptr;
}

// Draws one string from the named list: with four strings and a draw of 0.6, k is 2 and the third
// is taken. If the list is empty or the draw runs past its end, the next list of that name is
// tried; null means that none gave a string.
const char *PickRandomString(const char *name) {
  for (randomList_t *l = FindRandomList(name, randomstrings); l;
       l = FindRandomList(name, l->next)) {
    const int k = (int)((float)l->numstrings * BotRandom());
    randomString_t *rs = l->firstrandomstring;
    for (int i = 0; rs && i < k; i++) {
      rs = rs->next;
    }
    if (rs) {
      return rs->string;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- chat messages

// One message of components "," ... ";" into out (MAX_MESSAGE_SIZE bytes).
static int ReadChatMessage(pcSource_t *source, char *out) {
  // Joins the components into one encoded text. A string is taken as it is, an integer becomes an
  // escaped v with the number, and a name becomes an escaped r with the list's name, so "hi ", 0;
  // gives "hi " followed by the escaped v0. Returns 0 after an error, when out may hold part of a
  // message.
  scriptToken_t token;
  out[0] = '\0';
  int len = 0;
  while (1) {
    if (!PC_ExpectAnyToken(source, &token)) {
      return 0;
    }
    // The spare bytes beyond MAX_TOKEN make room for the two escape characters, the mark and the
    // terminator.
    char piece[MAX_TOKEN + 16];
    if (token.type == TT_STRING) {
      PS_StripDoubleQuotes(token.text);
      Y_strncpyz(piece, token.text, sizeof(piece));
    } else if (token.type == TT_NUMBER && (token.subtype & TT_INTEGER)) {
      Com_sprintf(piece, sizeof(piece), "%cv%ld%c", ESCAPE_CHAR, (long)token.intValue, ESCAPE_CHAR);
    } else if (token.type == TT_NAME) {
      Com_sprintf(piece, sizeof(piece), "%cr%s%c", ESCAPE_CHAR, token.text, ESCAPE_CHAR);
    } else {
      PC_SourceError(source, "unknown message component %s", token.text);
      return 0;
    }
    const int pl = (int)strlen(piece);
    // One byte is kept for the terminator, which the copy below brings along with each piece.
    if (len + pl > MAX_MESSAGE_SIZE - 1) {
      PC_SourceError(source, "chat message too long");
      return 0;
    }
    memcpy(out + len, piece, (size_t)pl + 1);
    len += pl;
    if (!PC_ExpectAnyToken(source, &token)) {
      return 0;
    }
    if (!strcmp(token.text, ";")) {
      return 1;
    }
    if (strcmp(token.text, ",")) {
      PC_SourceError(source, "expected , or ; found %s", token.text);
      return 0;
    }
  }
}

static bool NameListed(const nameList_t *list, const char *name) {
  for (; list; list = list->next) {
    if (!strcmp(list->name, name)) {
      return true;
    }
  }
  return false;
}

// Logs random list names that the message uses and that no loaded list has. Each missing name goes
// onto the list that is passed in and returned, so it is logged once per run of checks. The random
// strings have to be loaded before this, and FreeNameList frees the result.
static nameList_t *BotCheckChatMessageIntegrety(const char *message, nameList_t *list) {
  for (const char *p = message; *p;) {
    if (*p != ESCAPE_CHAR) {
      p++;
      continue;
    }
    p++;
    if (*p == ESCAPE_RANDOM) {
      p++;
      char name[MAX_MESSAGE_SIZE];
      int n = 0;
      while (*p && *p != ESCAPE_CHAR && n < MAX_MESSAGE_SIZE - 1) {
        name[n++] = *p++;
      }
      name[n] = '\0';
      if (*p == ESCAPE_CHAR) {
        p++;
      }
      if (!FindRandomList(name, randomstrings) && !NameListed(list, name)) {
        // Written in the form of an entry for the random strings file, with the missing name as
        // its own text.
        Log_Write("%s = {\"%s\"} //MISSING RANDOM\r\n", name, name);
        nameList_t *e = (nameList_t *)BotMemoryAlloc((uint32_t)(sizeof(nameList_t) + n));
        memcpy(e->name, name, (size_t)n + 1);
        e->next = list;
        list = e;
      }
    } else if (*p == ESCAPE_VARIABLE) {
      while (*p && *p != ESCAPE_CHAR) {
        p++;
      }
      if (*p == ESCAPE_CHAR) {
        p++;
      }
    } else {
      // Only the two marks may follow an escape character. The check steps over the wrong one and
      // goes on with the rest of the message.
      botimport.Print(PRT_FATAL, "BotCheckChatMessageIntegrety: message \"%s\" invalid escape char\n",
                      message);
      if (*p) {
        p++;
      }
    }
  }
  return list;
}

static void FreeNameList(nameList_t *list) {
  while (list) {
    nameList_t *next = list->next;
    BotMemoryFree(list);
    list = next;
  }
}

// failure is a print format that takes the file name as its one argument. A null return has
// already been reported.
static pcSource_t *OpenBotFile(const char *filename, const char *failure) {
  PC_SetBaseFolder("botfiles");
  pcSource_t *source = PC_LoadSourceFile(filename);
  if (!source) {
    botimport.Print(PRT_ERROR, failure, filename);
  }
  return source;
}

// The end of every table loader: a broken file frees what was built, a whole one
// hands its pool to the table.
static bool FinishLoad(pcSource_t *source, bool ok, chatPool_t *pool, chatPool_t *table,
                       const char *filename) {
  PC_FreeSource(source);
  if (!ok) {
    PoolFree(pool);
    return false;
  }
  *table = *pool;
  botimport.Print(PRT_MESSAGE, "loaded %s\n", filename);
  return true;
}

// ---------------------------------------------------------------- synonyms

static synonymList_t *ReadSynonymList(pcSource_t *source, uint32_t context, chatPool_t *pool) {
  // Reads the entries behind an opening bracket that the caller has already taken, such as
  // ("rocket launcher", 1), ("rl", 0.5)]. Null means an error; what was built so far is left in
  // the pool for FinishLoad to free.
  synonymList_t *list = (synonymList_t *)PoolAlloc(pool, sizeof(synonymList_t));
  list->context = context;
  // tail points at the link to fill next, which keeps the entries in file order, so the first
  // entry in the file becomes the main word.
  synonym_t **tail = &list->firstsynonym;
  int num = 0;
  scriptToken_t token;
  while (1) {
    if (!PC_ExpectTokenString(source, "(") ||
        !PC_ExpectTokenType(source, TT_STRING, 0, &token)) {
      return nullptr;
    }
    PS_StripDoubleQuotes(token.text);
    if (!token.text[0]) {
      PC_SourceError(source, "empty string");
      return nullptr;
    }
    synonym_t *syn = (synonym_t *)PoolAlloc(pool, sizeof(synonym_t));
    syn->string = PoolString(pool, token.text);
    if (!PC_ExpectTokenString(source, ",") ||
        !PC_ExpectTokenType(source, TT_NUMBER, 0, &token) || !PC_ExpectTokenString(source, ")")) {
      return nullptr;
    }
    syn->weight = token.floatValue;
    list->totalweight += syn->weight;
    *tail = syn;
    tail = &syn->next;
    num++;
    if (PC_CheckTokenString(source, "]")) {
      break;
    }
    if (!PC_ExpectTokenString(source, ",")) {
      return nullptr;
    }
  }
  // A main word alone would leave nothing to replace, and the replacing loops rely on a first
  // entry being there.
  if (num < 2) {
    PC_SourceError(source, "synonym must have at least two entries");
    return nullptr;
  }
  return list;
}

static void LoadSynonyms(const char *filename) {
  pcSource_t *source = OpenBotFile(filename, "couldn't load %s\n");
  if (!source) {
    return;
  }
  // Everything is built in a local pool, and the shared table is touched only once the whole file
  // has been read.
  chatPool_t pool = {nullptr};
  synonymList_t *first = nullptr, **tail = &first;
  uint32_t stack[MAX_CONTEXT_LEVELS];
  int levels = 0;
  bool ok = true;
  scriptToken_t token;
  while (ok && PC_ReadToken(source, &token)) {
    if (token.type == TT_NUMBER) {
      if (levels >= MAX_CONTEXT_LEVELS) {
        PC_SourceError(source, "more than 32 context levels");
        ok = false;
      } else if (!PC_ExpectTokenString(source, "{")) {
        ok = false;
      } else {
        // Context numbers nest, and a list gets the bits of all the blocks open around it: in 1 {
        // 4 { [ ... ] } } its context is 1 | 4 = 5.
        stack[levels++] = token.intValue;
      }
    } else if (token.type == TT_PUNCTUATION) {
      if (!strcmp(token.text, "}")) {
        if (levels <= 0) {
          PC_SourceError(source, "too many }");
          ok = false;
        } else {
          levels--;
        }
      } else if (!strcmp(token.text, "[")) {
        uint32_t context = 0;
        for (int i = 0; i < levels; i++) {
          context |= stack[i];
        }
        synonymList_t *list = ReadSynonymList(source, context, &pool);
        if (!list) {
          ok = false;
        } else {
          *tail = list;
          tail = &list->next;
        }
      } else {
        PC_SourceError(source, "unexpected %s", token.text);
        ok = false;
      }
    }
  }
  // A block still open at the end of the file makes the load fail, although all lists in it could
  // be read.
  if (ok && levels > 0) {
    PC_SourceError(source, "missing }");
    ok = false;
  }
  if (FinishLoad(source, ok, &pool, &synonymPool, filename)) {
    synonyms = first;
  }
}

// ---------------------------------------------------------------- random strings

static void LoadRandomStrings(const char *filename) {
  pcSource_t *source = OpenBotFile(filename, "counldn't load %s\n");
  if (!source) {
    return;
  }
  chatPool_t pool = {nullptr};
  randomList_t *first = nullptr, **tail = &first;
  bool ok = true;
  scriptToken_t token;
  char message[MAX_MESSAGE_SIZE];
  while (ok && PC_ReadToken(source, &token)) {
    if (token.type != TT_NAME) {
      PC_SourceError(source, "unknown random %s", token.text);
      ok = false;
      break;
    }
    randomList_t *list = (randomList_t *)PoolAlloc(&pool, sizeof(randomList_t));
    list->name = PoolString(&pool, token.text);
    if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenString(source, "{")) {
      ok = false;
      break;
    }
    while (!PC_CheckTokenString(source, "}")) {
      if (!ReadChatMessage(source, message)) {
        ok = false;
        break;
      }
      randomString_t *rs = (randomString_t *)PoolAlloc(&pool, sizeof(randomString_t));
      rs->string = PoolString(&pool, message);
      // The message buffer is reused for the next string, which is why the node holds a pool copy.
      rs->next = list->firstrandomstring;
      list->firstrandomstring = rs;
      list->numstrings++;
    }
    *tail = list;
    tail = &list->next;
  }
  if (FinishLoad(source, ok, &pool, &randomPool, filename)) {
    randomstrings = first;
  }
}

// ---------------------------------------------------------------- match templates

// Pieces up to the end token; false after an error (an empty list is no error).
static bool ReadMatchPieces(pcSource_t *source, const char *endtoken, chatPool_t *pool,
                            matchPiece_t **pieces) {
  *pieces = nullptr;
  matchPiece_t **tail = pieces;
  // These two hold off a variable whose start could not be told. Behind another variable, or
  // behind a string piece with an empty alternative, nothing certain in the text would separate
  // the two.
  bool lastwasvariable = false, emptystring = false;
  scriptToken_t token;
  while (1) {
    if (!PC_ExpectAnyToken(source, &token)) {
      return false;
    }
    matchPiece_t *piece = (matchPiece_t *)PoolAlloc(pool, sizeof(matchPiece_t));
    if (token.type == TT_NUMBER && (token.subtype & TT_INTEGER)) {
      if (lastwasvariable || emptystring) {
        PC_SourceError(source, "not allowed to have adjacent variables");
        return false;
      }
      if (token.intValue >= MAX_MATCHVARIABLES) {
        PC_SourceError(source, "can't have more than %d match variables", MAX_MATCHVARIABLES);
        return false;
      }
      piece->type = MT_VARIABLE;
      piece->variable = (int32_t)token.intValue;
      lastwasvariable = true;
      emptystring = false;
    } else if (token.type == TT_STRING) {
      piece->type = MT_STRING;
      matchString_t **stail = &piece->firststring;
      emptystring = false;
      while (1) {
        PS_StripDoubleQuotes(token.text);
        if (!token.text[0]) {
          // One empty alternative is enough to set this for the whole piece, because the piece can
          // then match without taking any text.
          emptystring = true;
        }
        matchString_t *ms = (matchString_t *)PoolAlloc(pool, sizeof(matchString_t));
        ms->string = PoolString(pool, token.text);
        *stail = ms;
        stail = &ms->next;
        if (!PC_CheckTokenString(source, "|")) {
          break;
        }
        if (!PC_ExpectTokenType(source, TT_STRING, 0, &token)) {
          return false;
        }
      }
      lastwasvariable = false;
    } else {
      PC_SourceError(source, "invalid token %s", token.text);
      return false;
    }
    *tail = piece;
    tail = &piece->next;
    if (PC_CheckTokenString(source, endtoken)) {
      return true;
    }
    if (!PC_ExpectTokenString(source, ",")) {
      return false;
    }
  }
}

// Reads blocks of the form context { pieces = (type, subtype); }. Templates are appended and so
// stay in file order, which matters because BotFindMatch returns the first that fits.
static void LoadMatchTemplates(const char *filename) {
  pcSource_t *source = OpenBotFile(filename, "counldn't load %s\n");
  if (!source) {
    return;
  }
  chatPool_t pool = {nullptr};
  matchTemplate_t *first = nullptr, **tail = &first;
  bool ok = true;
  scriptToken_t token;
  while (ok && PC_ReadToken(source, &token)) {
    if (token.type != TT_NUMBER || !(token.subtype & TT_INTEGER)) {
      PC_SourceError(source, "expected integer, found %s", token.text);
      ok = false;
      break;
    }
    const uint32_t context = token.intValue;
    if (!PC_ExpectTokenString(source, "{")) {
      ok = false;
      break;
    }
    while (ok) {
      if (!PC_ExpectAnyToken(source, &token)) {
        ok = false;
        break;
      }
      if (!strcmp(token.text, "}")) {
        break;
      }
      // The token was read just to look for the closing brace. It is the template's first piece,
      // so it has to go back before ReadMatchPieces starts.
      PC_UnreadLastToken(source);
      matchTemplate_t *mt = (matchTemplate_t *)PoolAlloc(&pool, sizeof(matchTemplate_t));
      mt->context = context;
      scriptToken_t type, subtype;
      if (!ReadMatchPieces(source, "=", &pool, &mt->first) || !PC_ExpectTokenString(source, "(") ||
          !PC_ExpectTokenType(source, TT_NUMBER, TT_INTEGER, &type) ||
          !PC_ExpectTokenString(source, ",") ||
          !PC_ExpectTokenType(source, TT_NUMBER, TT_INTEGER, &subtype) ||
          !PC_ExpectTokenString(source, ")") || !PC_ExpectTokenString(source, ";")) {
        ok = false;
        break;
      }
      mt->type = (int32_t)type.intValue;
      mt->subtype = (int32_t)subtype.intValue;
      *tail = mt;
      // Linked in only after the whole template was read, and type and subtype are set by then.
      tail = &mt->next;
    }
  }
  if (FinishLoad(source, ok, &pool, &matchPool, filename)) {
    matchtemplates = first;
  }
}

// Real variable starts, so a pending variable's length is measured from where it began
// even when its stored (one-byte) offset wrapped.
static bool MatchPieces(botMatch_t *match, const matchPiece_t *pieces) {
  const char *str = match->string;
  const int len = (int)strnlen(str, sizeof(match->string));
  // For "bob entered the game" and the pieces 0, " entered", 1: variable 0 starts at 0, the string
  // is found at 3, so its length is 3 and pos becomes 11. Variable 1 starts at 11 and takes the
  // remaining 20 - 11 = 9 characters.
  int pos = 0, lastvariable = -1, varstart = 0;
  for (const matchPiece_t *mp = pieces; mp; mp = mp->next) {
    if (mp->type == MT_VARIABLE) {
      match->variables[mp->variable].offset = (int8_t)pos;
      lastvariable = mp->variable;
      varstart = pos;
      continue;
    }
    bool found = false;
    for (const matchString_t *ms = mp->firststring; ms; ms = ms->next) {
      const int sl = (int)strlen(ms->string);
      // An empty alternative fits without moving pos. A pending variable stays pending, and the
      // next string piece can still end it.
      if (sl == 0) {
        found = true;
        break;
      }
      // With a variable pending the string may stand anywhere ahead, and what lies before it
      // becomes the variable. The first alternative found is taken, even if a later one would
      // stand nearer.
      if (lastvariable >= 0) {
        const int idx = BotFindSubstring(str + pos, ms->string, 0);
        if (idx >= 0) {
          match->variables[lastvariable].length = pos + idx - varstart;
          lastvariable = -1;
          pos += idx + sl;
          found = true;
          break;
        }
      } else if (pos + sl <= len && !Y_stricmpn(str + pos, ms->string, sl)) {
        pos += sl;
        found = true;
        break;
      }
    }
    if (!found) {
      return false;
    }
  }
  // A variable at the end takes all that is left, which may be nothing.
  if (lastvariable >= 0) {
    match->variables[lastvariable].length = len - varstart;
    return true;
  }
  // A template that ends in a string must have used up the whole text; anything left over makes it
  // fail.
  return pos >= len;
}

// Tries the templates that share a context bit in file order and stops at the first fit. On 0 the
// match record is not left as it was: its string is already replaced, and its offsets come from
// the last template tried.
int BotFindMatch(const char *str, botMatch_t *match, unsigned long context) {
  if (!str || !match) {
    return 0;
  }
  Y_strncpyz(match->string, str, sizeof(match->string));
  // Trailing newlines would otherwise keep a template that ends in a string from reaching the end
  // of the text.
  for (int l = (int)strlen(match->string); l > 0 && match->string[l - 1] == '\n'; l--) {
    match->string[l - 1] = '\0';
  }
  for (const matchTemplate_t *mt = matchtemplates; mt; mt = mt->next) {
    if (!(mt->context & (uint32_t)context)) {
      continue;
    }
    // A template that failed may have set some variables, so the offsets are cleared before each
    // try; -1 marks a variable as unset.
    for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
      match->variables[i].offset = -1;
    }
    if (MatchPieces(match, mt->first)) {
      match->type = mt->type;
      match->subtype = mt->subtype;
      return 1;
    }
  }
  return 0;
}

// The variable's text within the match string: the module's record is not trusted, so
// the length is held to the string.
static int MatchVariableText(const botMatch_t *match, int variable, const char **text) {
  // Nothing here checks the index, so callers must pass one from 0 to MAX_MATCHVARIABLES - 1. For
  // an unset variable the result is 0 and *text is not written.
  const int offset = match->variables[variable].offset;
  if (offset < 0) {
    return 0;
  }
  const int avail = (int)strnlen(match->string + offset, sizeof(match->string) - (size_t)offset);
  int len = match->variables[variable].length;
  if (len < 0) {
    len = 0;
  }
  // With the string "hello", an offset of 2 and a stored length of 100, three characters are
  // available and the length becomes 3.
  if (len > avail) {
    len = avail;
  }
  *text = match->string + offset;
  return len;
}

void BotMatchVariable(const botMatch_t *match, int variable, char *buf, int size) {
  if (!buf || size < 1) {
    return;
  }
  // Done before the checks that can fail, so the caller gets an empty string on a bad variable or
  // a null match.
  buf[0] = '\0';
  if (variable < 0 || variable >= MAX_MATCHVARIABLES) {
    botimport.Print(PRT_FATAL, "BotMatchVariable: variable out of range\n");
    return;
  }
  if (!match) {
    return;
  }
  const char *text = nullptr;
  int len = MatchVariableText(match, variable, &text);
  // Leaves room for the terminator: "rocket" in a buffer of 4 gives "roc".
  if (len > size - 1) {
    len = size - 1;
  }
  // text is still null for an unset variable, and this test keeps it away from memcpy.
  if (len > 0) {
    memcpy(buf, text, (size_t)len);
  }
  buf[len] = '\0';
}

// ---------------------------------------------------------------- reply chats

static bool StringContains(const char *a, const char *b) { return BotFindSubstring(a, b, 0) >= 0; }

// Gives warnings about keys that work against each other; it changes nothing and does not stop the
// load. The rules follow the way BotReplyChat weighs the keys.
static void BotCheckReplyChatKeys(pcSource_t *source, const replyChatKey_t *keys) {
  bool allprefixed = true;
  for (const replyChatKey_t *k = keys; k; k = k->next) {
    if (!(k->flags & (RCKFL_AND | RCKFL_NOT))) {
      allprefixed = false;
    }
  }
  // BotReplyChat needs a key without a prefix to hold before it picks a chat, so a chat with
  // prefixed keys alone is not chosen.
  if (allprefixed) {
    PC_SourceWarning(source, "all keys have a & or ! prefix");
  }
  for (const replyChatKey_t *k = keys; k; k = k->next) {
    if (!(k->flags & RCKFL_STRING)) {
      continue;
    }
    for (const replyChatKey_t *t = keys; t; t = t->next) {
      if (t == k || (t->flags & RCKFL_NOT)) {
        continue;
      }
      // A required string needs a place in the template: a variable can hold it, or one of the
      // alternatives must contain it. With & "quad" the template ("hello") gives a warning, while
      // ("hello", 0) does not.
      if ((k->flags & RCKFL_AND) && (t->flags & RCKFL_VARIABLES)) {
        const matchPiece_t *mp = t->match;
        for (; mp; mp = mp->next) {
          if (mp->type == MT_VARIABLE) {
            break;
          }
          const matchString_t *ms = mp->firststring;
          for (; ms; ms = ms->next) {
            if (StringContains(ms->string, k->string)) {
              break;
            }
          }
          if (ms) {
            break;
          }
        }
        // The loop ran through all pieces without a break, so none of them leaves room for the
        // string.
        if (!mp) {
          PC_SourceWarning(source,
                           "one of the match templates does not leave space for the key %s "
                           "with the & prefix",
                           k->string);
        }
      }
      if (k->flags & RCKFL_NOT) {
        // A message that holds the key "quad damage" also holds the text of ! "quad", so the two
        // keys tend to cancel each other out.
        if ((t->flags & RCKFL_STRING) && StringContains(t->string, k->string)) {
          PC_SourceWarning(source, "the key %s with prefix ! is inside the key %s", k->string,
                           t->string);
        }
        if (t->flags & RCKFL_VARIABLES) {
          for (const matchPiece_t *mp = t->match; mp; mp = mp->next) {
            for (const matchString_t *ms = mp->type == MT_STRING ? mp->firststring : nullptr; ms;
                 ms = ms->next) {
              if (StringContains(ms->string, k->string)) {
                PC_SourceWarning(source,
                                 "the key %s with prefix ! is inside the match template string %s",
                                 k->string, ms->string);
              }
            }
          }
        }
      }
    }
  }
  // Looks at the keys without a prefix. If a plain string key alone makes the chat eligible, the
  // template may not have matched, and the variables its messages use would be unset.
  bool variables = false, strings = false;
  for (const replyChatKey_t *k = keys; k; k = k->next) {
    if (k->flags & (RCKFL_AND | RCKFL_NOT)) {
      continue;
    }
    if (k->flags & RCKFL_VARIABLES) {
      for (const matchPiece_t *mp = k->match; mp; mp = mp->next) {
        variables = variables || mp->type == MT_VARIABLE;
      }
    }
    strings = strings || (k->flags & RCKFL_STRING);
  }
  if (variables && strings) {
    PC_SourceWarning(source,
                     "variables from the match template(s) could be invalid when outputting one "
                     "of the chat messages");
  }
}

// Reads an optional prefix and then one kind of key. The key has to come in zeroed, since flags
// are added to it and the fields that do not apply are not written.
static bool ReadReplyChatKey(pcSource_t *source, chatPool_t *pool, replyChatKey_t *key) {
  scriptToken_t token;
  if (PC_CheckTokenString(source, "&")) {
    key->flags |= RCKFL_AND;
  } else if (PC_CheckTokenString(source, "!")) {
    key->flags |= RCKFL_NOT;
  }
  if (PC_CheckTokenString(source, "name")) {
    key->flags |= RCKFL_NAME;
  } else if (PC_CheckTokenString(source, "female")) {
    key->flags |= RCKFL_GENDERFEMALE;
  } else if (PC_CheckTokenString(source, "male")) {
    key->flags |= RCKFL_GENDERMALE;
  } else if (PC_CheckTokenString(source, "it")) {
    key->flags |= RCKFL_GENDERLESS;
  } else if (PC_CheckTokenString(source, "(")) {
    key->flags |= RCKFL_VARIABLES;
    // The piece reader takes the closing parenthesis itself.
    return ReadMatchPieces(source, ")", pool, &key->match);
  } else if (PC_CheckTokenString(source, "<")) {
    key->flags |= RCKFL_BOTNAMES;
    char names[MAX_MESSAGE_SIZE] = "";
    while (1) {
      if (!PC_ExpectTokenType(source, TT_STRING, 0, &token)) {
        return false;
      }
      PS_StripDoubleQuotes(token.text);
      // Counts the joining backslash and the terminator along with the name, so neither Y_strcat
      // call below has to cut anything off.
      if (strlen(names) + strlen(token.text) + 1 >= sizeof(names)) {
        PC_SourceError(source, "bot names longer than %d characters", MAX_MESSAGE_SIZE - 1);
        return false;
      }
      if (names[0]) {
        // Several names become one text, "a" and "b" giving a\b, in which KeyHolds then looks for
        // the bot's name.
        Y_strcat(names, sizeof(names), "\\");
      }
      Y_strcat(names, sizeof(names), token.text);
      if (PC_CheckTokenString(source, ">")) {
        break;
      }
      if (!PC_ExpectTokenString(source, ",")) {
        return false;
      }
    }
    key->string = PoolString(pool, names);
  } else {
    if (!PC_ExpectTokenType(source, TT_STRING, 0, &token)) {
      return false;
    }
    PS_StripDoubleQuotes(token.text);
    key->flags |= RCKFL_STRING;
    key->string = PoolString(pool, token.text);
  }
  return true;
}

// Reads entries of the form [keys] = priority { messages }. Chats, keys and messages are put in
// front of their lists, so BotReplyChat meets the file's last chat first.
static void LoadReplyChats(const char *filename) {
  pcSource_t *source = OpenBotFile(filename, "counldn't load %s\n");
  if (!source) {
    return;
  }
  chatPool_t pool = {nullptr};
  replyChat_t *first = nullptr;
  nameList_t *reported = nullptr;
  bool ok = true;
  scriptToken_t token;
  char message[MAX_MESSAGE_SIZE];
  while (ok && PC_ReadToken(source, &token)) {
    if (strcmp(token.text, "[")) {
      PC_SourceError(source, "expected [, found %s", token.text);
      ok = false;
      break;
    }
    replyChat_t *rc = (replyChat_t *)PoolAlloc(&pool, sizeof(replyChat_t));
    while (ok && !PC_CheckTokenString(source, "]")) {
      // The result is not used: a comma between keys is optional, and one before the closing
      // bracket is let through by the check that follows.
      PC_CheckTokenString(source, ",");
      if (PC_CheckTokenString(source, "]")) {
        break;
      }
      replyChatKey_t *key = (replyChatKey_t *)PoolAlloc(&pool, sizeof(replyChatKey_t));
      if (!ReadReplyChatKey(source, &pool, key)) {
        ok = false;
        break;
      }
      key->next = rc->keys;
      rc->keys = key;
    }
    if (!ok) {
      break;
    }
    BotCheckReplyChatKeys(source, rc->keys);
    if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenType(source, TT_NUMBER, 0, &token) ||
        !PC_ExpectTokenString(source, "{")) {
      ok = false;
      break;
    }
    rc->priority = token.floatValue;
    while (!PC_CheckTokenString(source, "}")) {
      if (!ReadChatMessage(source, message)) {
        ok = false;
        break;
      }
      chatMessage_t *cm = (chatMessage_t *)PoolAlloc(&pool, sizeof(chatMessage_t));
      cm->chatmessage = PoolString(&pool, message);
      // -2 * 20 is -40, below a clock that starts at 0, so a message counts as free from the
      // beginning.
      cm->time = -2 * MESSAGE_REUSE_TIME;
      cm->next = rc->firstchatmessage;
      rc->firstchatmessage = cm;
      rc->numchatmessages++;
      if (botDeveloper) {
        // The list is carried from message to message, so a missing random name is logged once for
        // the whole file.
        reported = BotCheckChatMessageIntegrety(message, reported);
      }
    }
    rc->next = first;
    first = rc;
  }
  // Comes before the result is looked at, so the list is freed after an error as well.
  FreeNameList(reported);
  if (!FinishLoad(source, ok, &pool, &rchatPool, filename)) {
    return;
  }
  replychats = first;
  if (!first) {
    botimport.Print(PRT_MESSAGE, "no rchats\n");
  }
}

// ---------------------------------------------------------------- chat files

static bool SkipBracedBlock(pcSource_t *source) {
  if (!PC_ExpectTokenString(source, "{")) {
    return false;
  }
  scriptToken_t token;
  for (int depth = 1; depth > 0;) {
    if (!PC_ExpectAnyToken(source, &token)) {
      return false;
    }
    if (!strcmp(token.text, "{")) {
      depth++;
    } else if (!strcmp(token.text, "}")) {
      depth--;
    }
  }
  return true;
}

// Reads the types of one chat into its pool. After an error the chat is left partly filled, and
// the caller frees it whole.
static bool ReadChatTypes(pcSource_t *source, botChat_t *chat) {
  scriptToken_t token;
  char message[MAX_MESSAGE_SIZE];
  if (!PC_ExpectTokenString(source, "{")) {
    return false;
  }
  while (!PC_CheckTokenString(source, "}")) {
    if (!PC_ExpectAnyToken(source, &token)) {
      return false;
    }
    if (strcmp(token.text, "type")) {
      PC_SourceError(source, "expected type found %s", token.text);
      return false;
    }
    if (!PC_ExpectTokenType(source, TT_STRING, 0, &token) || !PC_ExpectTokenString(source, "{")) {
      return false;
    }
    PS_StripDoubleQuotes(token.text);
    chatType_t *type = (chatType_t *)PoolAlloc(&chat->pool, sizeof(chatType_t));
    Y_strncpyz(type->name, token.text, sizeof(type->name));
    while (!PC_CheckTokenString(source, "}")) {
      if (!ReadChatMessage(source, message)) {
        return false;
      }
      chatMessage_t *cm = (chatMessage_t *)PoolAlloc(&chat->pool, sizeof(chatMessage_t));
      cm->chatmessage = PoolString(&chat->pool, message);
      cm->time = -2 * MESSAGE_REUSE_TIME;
      cm->next = type->firstchatmessage;
      type->firstchatmessage = cm;
      type->numchatmessages++;
    }
    // Newer types go in front, so if a name occurs twice FindChatType returns the later one.
    type->next = chat->types;
    chat->types = type;
  }
  return true;
}

// Reads the first chat of that name, ignoring case, and skips the others. The rest of the file is
// still read, so a mistake behind the wanted chat also makes the load fail. The caller owns the
// result; null means that an error was reported.
static botChat_t *LoadChatFile(const char *chatfile, const char *chatname) {
  pcSource_t *source = OpenBotFile(chatfile, "counldn't load %s\n");
  if (!source) {
    return nullptr;
  }
  botChat_t *chat = (botChat_t *)BotMemoryAllocCleared(sizeof(botChat_t));
  bool ok = true, found = false;
  scriptToken_t token;
  while (ok && PC_ReadToken(source, &token)) {
    if (strcmp(token.text, "chat")) {
      PC_SourceError(source, "unknown definition %s", token.text);
      ok = false;
      break;
    }
    if (!PC_ExpectTokenType(source, TT_STRING, 0, &token)) {
      ok = false;
      break;
    }
    PS_StripDoubleQuotes(token.text);
    if (!found && !Y_stricmp(token.text, chatname)) {
      found = true;
      ok = ReadChatTypes(source, chat);
    } else {
      ok = SkipBracedBlock(source);
    }
  }
  PC_FreeSource(source);
  if (ok && !found) {
    botimport.Print(PRT_ERROR, "couldn't find chat %s in %s\n", chatname, chatfile);
  }
  if (!ok || !found) {
    FreeChat(chat);
    return nullptr;
  }
  botimport.Print(PRT_MESSAGE, "loaded %s from %s\n", chatname, chatfile);
  if (botDeveloper) {
    nameList_t *reported = nullptr;
    for (const chatType_t *t = chat->types; t; t = t->next) {
      for (const chatMessage_t *m = t->firstchatmessage; m; m = m->next) {
        reported = BotCheckChatMessageIntegrety(m->chatmessage, reported);
      }
    }
    FreeNameList(reported);
  }
  return chat;
}

int BotLoadChatFile(int handle, const char *chatfile, const char *chatname) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs) {
    return BL_CHAT_FILE;
  }
  // The old chat goes first, so a load that fails leaves the state without a chat. A cached one is
  // not freed here, as other states may use it.
  if (cs->ownschat) {
    FreeChat(cs->chat);
  }
  cs->chat = nullptr;
  cs->ownschat = 0;
  if (!chatfile || !chatname) {
    return BL_CHAT_FILE;
  }
  // The cache compares whole names: one that does not fit its entry could stand for
  // another file.
  if (strlen(chatfile) >= sizeof(ichatdata[0].filename) ||
      strlen(chatname) >= sizeof(ichatdata[0].chatname)) {
    botimport.Print(PRT_FATAL, "couldn't load chat %s from %s\n", chatname, chatfile);
    return BL_CHAT_FILE;
  }
  const bool cached = !ReloadCharacters();
  // The first empty slot, found during the same pass that looks for the chat. The search has to go
  // on behind it, since a fitting entry may come later.
  int slot = -1;
  if (cached) {
    for (int i = 0; i < MAX_CHATFILECACHE; i++) {
      if (!ichatdata[i].chat) {
        if (slot < 0) {
          slot = i;
        }
        continue;
      }
      if (!strcmp(ichatdata[i].filename, chatfile) && !strcmp(ichatdata[i].chatname, chatname)) {
        // The state now shares the chat and its reuse times, so a line one bot has just said is
        // held back for the others using this entry as well.
        cs->chat = ichatdata[i].chat;
        return BL_OK;
      }
    }
    // Tested before the file is read, as a chat without a slot would have no owner.
    if (slot < 0) {
      botimport.Print(PRT_FATAL, "ichatdata table full; couldn't load chat %s from %s\n", chatname,
                      chatfile);
      return BL_CHAT_FILE;
    }
  }
  botChat_t *chat = LoadChatFile(chatfile, chatname);
  if (!chat) {
    botimport.Print(PRT_FATAL, "couldn't load chat %s from %s\n", chatname, chatfile);
    return BL_CHAT_FILE;
  }
  cs->chat = chat;
  // Exactly one side frees the chat: the state when the cache was passed by, the cache entry
  // otherwise.
  cs->ownschat = !cached;
  if (cached) {
    Y_strncpyz(ichatdata[slot].filename, chatfile, sizeof(ichatdata[slot].filename));
    Y_strncpyz(ichatdata[slot].chatname, chatname, sizeof(ichatdata[slot].chatname));
    ichatdata[slot].chat = chat;
  }
  return BL_OK;
}

// ---------------------------------------------------------------- expansion

static bool StandsAsWord(const char *at, const char *word) {
  const int wl = (int)strlen(word);
  if (Y_stricmpn(at, word, wl)) {
    return false;
  }
  const unsigned char c = (unsigned char)at[wl];
  return IsWordEnd((char)c) || c <= ' ' || c >= 128;
}

static bool IsWordSeparator(unsigned char c) { return c <= ' ' || c >= 128; }

// Goes through the text word by word and makes at most one replacement at each, from the first
// list that offers one. The buffer has to hold MAX_MESSAGE_SIZE bytes, since that is the limit
// tested here.
static void BotReplaceReplySynonyms(char *string, uint32_t vcontext) {
  char *str = string;
  while (*str) {
    while (*str && IsWordSeparator((unsigned char)*str)) {
      str++;
    }
    if (!*str) {
      break;
    }
    bool replaced = false;
    for (synonymList_t *list = synonyms; list && !replaced; list = list->next) {
      if (!(list->context & vcontext)) {
        continue;
      }
      const char *mainword = list->firstsynonym->string;
      for (synonym_t *syn = list->firstsynonym->next; syn; syn = syn->next) {
        // If the main word already stands here it is left alone: with the synonym "quad" and the
        // main word "quad damage", the text "quad damage" would otherwise get a second "damage".
        if (!StandsAsWord(str, syn->string) || StandsAsWord(str, mainword)) {
          continue;
        }
        const int sl = (int)strlen(syn->string), ml = (int)strlen(mainword);
        if ((int)strlen(string) - sl + ml < MAX_MESSAGE_SIZE) {
          memmove(str + ml, str + sl, strlen(str + sl) + 1);
          memcpy(str, mainword, (size_t)ml);
          // Moves behind the main word, so the text just put in is not examined again.
          str += ml;
        }
        replaced = true;
        break;
      }
    }
    // Passes over the rest of the word, whether or not something was replaced, and the next turn
    // starts at a new one.
    while (*str && !IsWordSeparator((unsigned char)*str)) {
      str++;
    }
  }
}

// For each list that applies, draws one entry by weight and turns all its other entries into that
// one. Weights of 1 and 0.5 with a draw of 0.8 give w = 1.2; the sums are 1 and 1.5, so the second
// entry is chosen.
static void BotVaryWeightedSynonyms(char *message, uint32_t mcontext) {
  for (synonymList_t *list = synonyms; list; list = list->next) {
    if (!(list->context & mcontext)) {
      continue;
    }
    const float w = BotRandom() * list->totalweight;
    // A draw of 0 or a list whose weights sum to 0 leaves the message as it is.
    if (w <= 0) {
      continue;
    }
    float sum = 0;
    const synonym_t *chosen = nullptr;
    for (const synonym_t *syn = list->firstsynonym; syn; syn = syn->next) {
      sum += syn->weight;
      if (sum > w) {
        chosen = syn;
        break;
      }
    }
    if (!chosen) {
      continue;
    }
    for (const synonym_t *syn = list->firstsynonym; syn; syn = syn->next) {
      if (syn != chosen) {
        ReplaceWholeWords(message, MAX_MESSAGE_SIZE, syn->string, chosen->string);
      }
    }
  }
}

static const char *const expandName = "BotExpandChatMessage";

// One round: the source into out; 1 done, 0 abandoned; *expanded tells whether a
// random string was put in.
static int ExpandRound(const char *source, const botMatch_t *match, uint32_t vcontext, int reply,
                       char *out, bool *expanded) {
  int len = 0;
  *expanded = false;
  out[0] = '\0';
  for (const char *p = source; *p;) {
    if (*p != ESCAPE_CHAR) {
      // Plain text that is too long is cut here and the message is still used; an inserted text
      // that does not fit abandons the message below.
      if (len >= MAX_MESSAGE_SIZE - 1) {
        botimport.Print(PRT_ERROR, "%s(): message \"%s\" too long\n", expandName, source);
        break;
      }
      out[len++] = *p++;
      continue;
    }
    p++;
    char text[MAX_MESSAGE_SIZE];
    if (*p == ESCAPE_RANDOM) {
      p++;
      int n = 0;
      while (*p && *p != ESCAPE_CHAR && n < MAX_MESSAGE_SIZE - 1) {
        text[n++] = *p++;
      }
      text[n] = '\0';
      if (*p == ESCAPE_CHAR) {
        p++;
      }
      // text held the list's name up to here and takes the chosen string next. That string may
      // contain escapes of its own, which is why the round reports it and the caller runs another.
      const char *rs = PickRandomString(text);
      if (!rs) {
        botimport.Print(PRT_ERROR, "%s(): unknown random string \"%s\"\n", expandName, text);
        return 0;
      }
      Y_strncpyz(text, rs, sizeof(text));
      *expanded = true;
    } else if (*p == ESCAPE_VARIABLE) {
      p++;
      long num = 0;
      while (*p >= '0' && *p <= '9') {
        // Stops adding digits once the number reaches 1000, so a long run cannot overflow: 12345
        // ends as 1234, which the range check still refuses if MAX_MATCHVARIABLES is below that.
        num = num < 1000 ? num * 10 + (*p - '0') : num;
        p++;
      }
      if (*p == ESCAPE_CHAR) {
        p++;
      }
      if (num >= MAX_MATCHVARIABLES) {
        botimport.Print(PRT_ERROR, "%s(): message \"%s\" variable %d out of range\n", expandName,
                        source, (int)num);
        return 0;
      }
      const char *vt = nullptr;
      const int vl = match ? MatchVariableText(match, (int)num, &vt) : 0;
      // An unset or empty variable adds nothing, and the message goes on without it.
      if (vl <= 0) {
        continue;
      }
      memcpy(text, vt, (size_t)vl);
      text[vl] = '\0';
      // Replies use the word-by-word replacement, and other messages the one that searches the
      // whole text once per synonym.
      if (reply) {
        BotReplaceReplySynonyms(text, vcontext);
      } else {
        BotReplaceSynonyms(text, MAX_MESSAGE_SIZE, (int)vcontext);
      }
    } else {
      botimport.Print(PRT_FATAL, "%s(): message \"%s\" invalid escape char\n", expandName, source);
      // p already stands behind the escape character, so the next turn takes the character after
      // it as plain text.
      continue;
    }
    const int tl = (int)strlen(text);
    if (len + tl > MAX_MESSAGE_SIZE - 1) {
      botimport.Print(PRT_ERROR, "%s(): message \"%s\" too long\n", expandName, source);
      return 0;
    }
    memcpy(out + len, text, (size_t)tl);
    len += tl;
  }
  out[len] = '\0';
  return 1;
}

// Repeats rounds until one puts in no random string. If a message names a list whose string names
// another, the first two rounds expand them and the third finds nothing left. On 0 the state's
// message is empty, which BotEnterChat takes as nothing to say.
static int BotExpandChatMessage(chatState_t *cs, const char *message, const botMatch_t *match,
                                uint32_t mcontext, uint32_t vcontext, int reply) {
  char source[MAX_MESSAGE_SIZE];
  char out[MAX_MESSAGE_SIZE];
  Y_strncpyz(source, message, sizeof(source));
  // The limit ends strings that lead back to themselves. After ten rounds the message is kept as
  // far as it got, and the call still counts as done.
  for (int round = 0; round < 10; round++) {
    bool expanded = false;
    if (!ExpandRound(source, match, vcontext, reply, out, &expanded)) {
      cs->chatmessage[0] = '\0';
      return 0;
    }
    BotVaryWeightedSynonyms(out, mcontext);
    memcpy(cs->chatmessage, out, sizeof(out));
    if (!expanded) {
      return 1;
    }
    memcpy(source, out, sizeof(out));
  }
  botimport.Print(PRT_WARNING, "too many expansions in chat message\n");
  botimport.Print(PRT_WARNING, "%s\n", cs->chatmessage);
  return 1;
}

// ---------------------------------------------------------------- initial and reply chats

static void AppendVariables(botMatch_t *match, const char *const vars[8]) {
  // vars is read up to this limit, so MAX_MATCHVARIABLES must not exceed the eight entries of the
  // array.
  for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
    if (!vars || !vars[i]) {
      continue;
    }
    const int len = (int)strlen(match->string), vl = (int)strlen(vars[i]);
    if (len + vl < (int)sizeof(match->string)) {
      match->variables[i].offset = (int8_t)len;
      match->variables[i].length = vl;
      memcpy(match->string + len, vars[i], (size_t)vl + 1);
    }
  }
}

static void ClearVariables(botMatch_t *match) {
  for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
    match->variables[i].offset = -1;
    match->variables[i].length = 0;
  }
}

static chatType_t *FindChatType(chatState_t *cs, const char *type) {
  if (!cs->chat || !type) {
    return nullptr;
  }
  for (chatType_t *t = cs->chat->types; t; t = t->next) {
    if (!Y_stricmp(t->name, type)) {
      return t;
    }
  }
  return nullptr;
}

// Draws at random among the messages whose time has come and stamps the one it takes. Null means
// that the type is unknown or empty, or that the draw fell past the last free message.
static chatMessage_t *BotChooseInitialChatMessage(chatState_t *cs, const char *type) {
  chatType_t *t = FindChatType(cs, type);
  if (!t) {
    return nullptr;
  }
  const float now = ChatTime();
  int n = 0;
  for (chatMessage_t *m = t->firstchatmessage; m; m = m->next) {
    n += m->time <= now;
  }
  if (n > 0) {
    // With three free messages and a draw of 0.5, k is 1, and the second free one is taken. The
    // loop must pass over the same messages that the count left out.
    int k = (int)(BotRandom() * (float)n);
    for (chatMessage_t *m = t->firstchatmessage; m; m = m->next) {
      if (m->time > now) {
        continue;
      }
      if (k-- == 0) {
        m->time = now + MESSAGE_REUSE_TIME;
        return m;
      }
    }
    return nullptr;
  }
  // No message is free, so the one that would be free soonest is used and the bot still has
  // something to say. With an empty list this stays null.
  chatMessage_t *best = t->firstchatmessage;
  for (chatMessage_t *m = t->firstchatmessage; m; m = m->next) {
    if (m->time < best->time) {
      best = m;
    }
  }
  return best;
}

void BotInitialChat(int handle, const char *type, int mcontext, const char *const vars[8]) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs || !cs->chat) {
    return;
  }
  chatMessage_t *m = BotChooseInitialChatMessage(cs, type);
  if (!m) {
    return;
  }
  botMatch_t match;
  // The string starts out empty, so the given variables are laid one behind another from offset 0.
  memset(&match, 0, sizeof(match));
  ClearVariables(&match);
  AppendVariables(&match, vars);
  // The variable context is 0, which shares no bit with any synonym list, so the variables go in
  // just as the caller gave them.
  BotExpandChatMessage(cs, m->chatmessage, &match, (uint32_t)mcontext, 0, 0);
}

int BotNumInitialChats(int handle, const char *type) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs) {
    return 0;
  }
  const chatType_t *t = FindChatType(cs, type);
  if (!t) {
    return 0;
  }
  if (LibVarGetValue("bot_testichat")) {
    botimport.Print(PRT_MESSAGE, "%s has %d chat lines\n", type, t->numchatmessages);
    botimport.Print(PRT_MESSAGE, "-------------------\n");
  }
  return t->numchatmessages;
}

// Tests one key without regard to its prefix, which BotReplyChat applies afterwards. A template
// key clears and refills the variables in match, so these belong to the last template key tested,
// even if it failed.
static bool KeyHolds(const chatState_t *cs, const replyChatKey_t *key, botMatch_t *match) {
  if (key->flags & RCKFL_NAME) {
    return StringContains(match->string, cs->name);
  }
  if (key->flags & RCKFL_BOTNAMES) {
    // The joined names are the text and the bot's name is the part looked for, the other way round
    // from the test above.
    return StringContains(key->string, cs->name);
  }
  if (key->flags & RCKFL_GENDERFEMALE) {
    return cs->gender == 1;
  }
  if (key->flags & RCKFL_GENDERMALE) {
    return cs->gender == 2;
  }
  if (key->flags & RCKFL_GENDERLESS) {
    return cs->gender == 0;
  }
  if (key->flags & RCKFL_VARIABLES) {
    ClearVariables(match);
    return MatchPieces(match, key->match);
  }
  if (key->flags & RCKFL_STRING) {
    return FindWholeWord(match->string, key->string) >= 0;
  }
  return false;
}

int BotReplyChat(int handle, const char *message, int mcontext, int vcontext,
                 const char *const vars[8]) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs || !message) {
    return 0;
  }
  botMatch_t match, bestmatch;
  memset(&match, 0, sizeof(match));
  memset(&bestmatch, 0, sizeof(bestmatch));
  Y_strncpyz(match.string, message, sizeof(match.string));
  ClearVariables(&match);
  const float now = ChatTime();
  float bestpriority = -1;
  replyChat_t *bestchat = nullptr;
  chatMessage_t *bestmessage = nullptr;
  for (replyChat_t *rc = replychats; rc; rc = rc->next) {
    bool found = false, rejected = false;
    // A chat needs every & key to hold, no ! key to hold and at least one key without a prefix
    // that does. One rejection ends the search through its keys.
    for (const replyChatKey_t *key = rc->keys; key && !rejected; key = key->next) {
      const bool holds = KeyHolds(cs, key, &match);
      if (((key->flags & RCKFL_AND) && !holds) || ((key->flags & RCKFL_NOT) && holds)) {
        rejected = true;
      } else if (!(key->flags & (RCKFL_AND | RCKFL_NOT)) && holds) {
        found = true;
      }
    }
    // An equal priority does not replace the chat found earlier. The comparison is with the whole
    // part kept below: after a chat of 5.5 the stored value is 5, so a later 5.2 still takes over.
    if (rejected || !found || rc->priority <= bestpriority || !rc->firstchatmessage) {
      continue;
    }
    int n = 0;
    for (chatMessage_t *m = rc->firstchatmessage; m; m = m->next) {
      n += m->time <= now;
    }
    int k = (int)(BotRandom() * (float)n);
    chatMessage_t *m = rc->firstchatmessage;
    for (; m && k > 0; k--) {
      m = m->next;
    }
    if (!m) {
      continue;
    }
    bestchat = rc;
    bestmessage = m;
    // A copy is needed, because the keys of the chats tried later write into match.
    bestmatch = match;
    // whole priorities only; a file can give one past any integer, so no int in between
    bestpriority = std::trunc(rc->priority);
  }
  if (!bestchat) {
    return 0;
  }
  AppendVariables(&bestmatch, vars);
  // The test mode prints all messages of the chosen chat in place of using one. It sets no reuse
  // time, and the last message stays in the state.
  if (LibVarGetValue("bot_testrchat")) {
    for (chatMessage_t *m = bestchat->firstchatmessage; m; m = m->next) {
      BotExpandChatMessage(cs, m->chatmessage, &bestmatch, (uint32_t)mcontext,
                           (uint32_t)vcontext, 1);
      StripTildes(cs->chatmessage);
      botimport.Print(PRT_MESSAGE, "%s\n", cs->chatmessage);
    }
  } else {
    bestmessage->time = now + MESSAGE_REUSE_TIME;
    BotExpandChatMessage(cs, bestmessage->chatmessage, &bestmatch, (uint32_t)mcontext,
                         (uint32_t)vcontext, 1);
  }
  return 1;
}

// Counts the waiting message as it is stored, so tildes that are stripped on the way out are
// included.
int BotChatLength(int handle) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  return cs ? (int)strlen(cs->chatmessage) : 0;
}

// Sends the waiting message and empties it, so a second call does nothing. 1 speaks to the team, 2
// to the given client alone, and other values to everyone; client is used only for 2.
void BotEnterChat(int handle, int client, int sendto) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs || !cs->chatmessage[0]) {
    return;
  }
  StripTildes(cs->chatmessage);
  if (LibVarGetValue("bot_testichat")) {
    botimport.Print(PRT_MESSAGE, "%s\n", cs->chatmessage);
  } else if (sendto == 1) {
    EA_Command(cs->client, Com_TempFormat("say_team %s", cs->chatmessage));
  } else if (sendto == 2) {
    EA_Command(cs->client, Com_TempFormat("tell %d %s", client, cs->chatmessage));
  } else {
    EA_Command(cs->client, Com_TempFormat("say %s", cs->chatmessage));
  }
  cs->chatmessage[0] = '\0';
}

// Hands over the waiting message in place of sending it; the state is empty afterwards, even if
// size cut the text short.
void BotGetChatMessage(int handle, char *buf, int size) {
  chatState_t *cs = BotChatStateFromHandle(handle);
  if (!cs) {
    return;
  }
  StripTildes(cs->chatmessage);
  BotCopyText(buf, cs->chatmessage, size);
  cs->chatmessage[0] = '\0';
}

// ---------------------------------------------------------------- set-up and shutdown

int BotSetupChat(void) {
  // A table whose file does not load stays empty, and set-up goes on and still returns BL_OK. The
  // random strings have to come before the reply chats, whose messages are checked against them in
  // developer mode.
  LoadSynonyms(LibVarGetOrCreateString("synfile", "syn.c"));
  LoadRandomStrings(LibVarGetOrCreateString("rndfile", "rnd.c"));
  LoadMatchTemplates(LibVarGetOrCreateString("matchfile", "match.c"));
  if (!LibVarGetOrCreateValue("nochat", "0")) {
    LoadReplyChats(LibVarGetOrCreateString("rchatfile", "rchat.c"));
  }
  InitConsoleMessageHeap();
  return BL_OK;
}

void BotShutdownChat(void) {
  // The states go first: freeing one puts its messages back on the free list, whose records must
  // still be there, and drops its pointer to a cached chat before the cache frees it.
  for (int i = 1; i <= MAX_CHATSTATES; i++) {
    if (botchatstates[i]) {
      BotFreeChatState(i);
    }
  }
  for (chatCacheEntry_t &e : ichatdata) {
    FreeChat(e.chat);
    // Clears the chat pointer too, which makes the slot free for the next set-up.
    memset(&e, 0, sizeof(e));
  }
  consolemessageheap = nullptr;
  freeconsolemessages = nullptr;
  PoolFree(&matchPool);
  PoolFree(&randomPool);
  PoolFree(&synonymPool);
  PoolFree(&rchatPool);
  // The lists lay in the pools just freed, so their heads are cleared; the searches then find
  // empty tables.
  matchtemplates = nullptr;
  randomstrings = nullptr;
  synonyms = nullptr;
  replychats = nullptr;
}

// ---------------------------------------------------------------- export slots

int Export_BotAllocChatState(void) { return BotAllocChatState(); }
void Export_BotFreeChatState(int handle) { BotFreeChatState(handle); }
void Export_BotQueueConsoleMessage(int handle, int type, void *message) {
  BotQueueConsoleMessage(handle, type, (const char *)message);
}
void Export_BotRemoveConsoleMessage(int handle, int msghandle) {
  BotRemoveConsoleMessage(handle, msghandle);
}
int Export_BotNextConsoleMessage(int handle, void *cm) {
  return BotNextConsoleMessage(handle, (botConsoleMessage_t *)cm);
}
int Export_BotNumConsoleMessages(int handle) { return BotNumConsoleMessages(handle); }
void Export_BotInitialChat(int handle, void *type, int mcontext, void *v0, void *v1, void *v2,
                           void *v3, void *v4, void *v5, void *v6, void *v7) {
  // Gathers the eight separate pointers into the array that AppendVariables reads. A null one
  // leaves its variable unset.
  const char *const vars[8] = {(const char *)v0, (const char *)v1, (const char *)v2,
                               (const char *)v3, (const char *)v4, (const char *)v5,
                               (const char *)v6, (const char *)v7};
  BotInitialChat(handle, (const char *)type, mcontext, vars);
}
int Export_BotNumInitialChats(int handle, void *type) {
  return BotNumInitialChats(handle, (const char *)type);
}
int Export_BotReplyChat(int handle, void *message, int mcontext, int vcontext, void *v0, void *v1,
                        void *v2, void *v3, void *v4, void *v5, void *v6, void *v7) {
  // The order counts: v0 becomes variable 0 in the reply's messages, and a null leaves whatever
  // the matching template found for that number.
  const char *const vars[8] = {(const char *)v0, (const char *)v1, (const char *)v2,
                               (const char *)v3, (const char *)v4, (const char *)v5,
                               (const char *)v6, (const char *)v7};
  return BotReplyChat(handle, (const char *)message, mcontext, vcontext, vars);
}
int Export_BotChatLength(int handle) { return BotChatLength(handle); }
void Export_BotEnterChat(int handle, int client, int sendto) { BotEnterChat(handle, client, sendto); }
void Export_BotGetChatMessage(int handle, void *buf, int size) {
  BotGetChatMessage(handle, (char *)buf, size);
}
int Export_BotFindSubstring(void *str, void *part, int casesensitive) {
  return BotFindSubstring((const char *)str, (const char *)part, casesensitive);
}
int Export_BotFindMatch(void *str, void *match, int context) {
  // The step through uint32_t keeps a context with its top bit set from being sign-extended where
  // unsigned long has 64 bits.
  return BotFindMatch((const char *)str, (botMatch_t *)match, (unsigned long)(uint32_t)context);
}
void Export_BotMatchVariable(void *match, int variable, void *buf, int size) {
  BotMatchVariable((const botMatch_t *)match, variable, (char *)buf, size);
}
void Export_BotUnifyWhiteSpace(void *string) { BotUnifyWhiteSpace((char *)string); }
void Export_BotReplaceSynonyms(void *string, int size, int context) {
  BotReplaceSynonyms((char *)string, size, context);
}
int Export_BotLoadChatFile(int handle, void *chatfile, void *chatname) {
  return BotLoadChatFile(handle, (const char *)chatfile, (const char *)chatname);
}
void Export_BotSetChatGender(int handle, int gender) { BotSetChatGender(handle, gender); }
void Export_BotSetChatName(int handle, void *name, int client) {
  BotSetChatName(handle, (const char *)name, client);
}
