// Bot chat: per-bot chat states with their queue of received console messages, the
// library-wide synonyms, random strings, match templates and reply chats, the bots'
// chat files, and the building of the message a bot is about to say.
#pragma once

#include "api/botlib_abi.h"

#define MAX_CHATSTATES 64  // chat state handles run from 1 to 64
#define MAX_MESSAGE_SIZE 256
#define MAX_MATCHVARIABLES 8
#define MAX_CHATFILECACHE 64

// Chat message escapes: byte 1, a kind letter, a number or name, byte 1.
#define ESCAPE_CHAR 0x01
#define ESCAPE_VARIABLE 'v'
#define ESCAPE_RANDOM 'r'

int BotSetupChat(void);
void BotShutdownChat(void);

int BotAllocChatState(void);
void BotFreeChatState(int handle);
void BotQueueConsoleMessage(int handle, int type, const char *message);
void BotRemoveConsoleMessage(int handle, int msghandle);
int BotNextConsoleMessage(int handle, botConsoleMessage_t *cm);
int BotNumConsoleMessages(int handle);
void BotSetChatGender(int handle, int gender);
void BotSetChatName(int handle, const char *name, int client);

int BotFindSubstring(const char *str, const char *part, int casesensitive);
void BotUnifyWhiteSpace(char *string);
void BotReplaceSynonyms(char *string, int size, int context);

// Text helpers shared with the matching and expansion code.
int FindWholeWord(const char *str, const char *word);  // position, or -1
void ReplaceWholeWords(char *str, int size, const char *word, const char *replacement);
void StripTildes(char *str);
// Null when no list has the name, or the draw found no string.
const char *PickRandomString(const char *name);

int BotLoadChatFile(int handle, const char *chatfile, const char *chatname);
void BotInitialChat(int handle, const char *type, int mcontext, const char *const vars[8]);
int BotNumInitialChats(int handle, const char *type);
int BotReplyChat(int handle, const char *message, int mcontext, int vcontext,
                 const char *const vars[8]);
int BotChatLength(int handle);
void BotEnterChat(int handle, int client, int sendto);
void BotGetChatMessage(int handle, char *buf, int size);
int BotFindMatch(const char *str, botMatch_t *match, unsigned long context);
void BotMatchVariable(const botMatch_t *match, int variable, char *buf, int size);

// The library time the chat code reads (the area system's clock); tests hand in their
// own (null restores it).
void BotChatSetTimeSource(float (*now)(void));

// The export slots, in the argument forms of the table.
int Export_BotAllocChatState(void);
void Export_BotFreeChatState(int handle);
void Export_BotQueueConsoleMessage(int handle, int type, void *message);
void Export_BotRemoveConsoleMessage(int handle, int msghandle);
int Export_BotNextConsoleMessage(int handle, void *cm);
int Export_BotNumConsoleMessages(int handle);
void Export_BotInitialChat(int handle, void *type, int mcontext, void *v0, void *v1, void *v2,
                           void *v3, void *v4, void *v5, void *v6, void *v7);
int Export_BotNumInitialChats(int handle, void *type);
int Export_BotReplyChat(int handle, void *message, int mcontext, int vcontext, void *v0, void *v1,
                        void *v2, void *v3, void *v4, void *v5, void *v6, void *v7);
int Export_BotChatLength(int handle);
void Export_BotEnterChat(int handle, int client, int sendto);
void Export_BotGetChatMessage(int handle, void *buf, int size);
int Export_BotFindSubstring(void *str, void *part, int casesensitive);
int Export_BotFindMatch(void *str, void *match, int context);
void Export_BotMatchVariable(void *match, int variable, void *buf, int size);
void Export_BotUnifyWhiteSpace(void *string);
void Export_BotReplaceSynonyms(void *string, int size, int context);
int Export_BotLoadChatFile(int handle, void *chatfile, void *chatname);
void Export_BotSetChatGender(int handle, int gender);
void Export_BotSetChatName(int handle, void *name, int client);
