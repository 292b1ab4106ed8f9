// The network subsystem's public face. The message half: the message buffer in byte
// and bit mode with its static Huffman code, the adaptive Huffman coder of connect
// requests, and the delta coders of user commands, entity states and player states.
#pragma once

#include "api/base.h"
#include "api/entity_state.h"
#include "common/core/common.h"

// ---------------------------------------------------------------- message buffer
#define MAX_MSGLEN 16384
// Every message buffer is allocated with this much room behind the size it declares:
// a bit-mode write that starts inside the buffer stores all its bits (up to 44 for a
// 32-bit value) before the overflow is noticed.
#define MSG_SPARE_BYTES 16

typedef struct {
  qboolean overflowed;  // a write went past maxbits; every later write does nothing
  qboolean oob;         // 1 = byte mode, 0 = bit mode
  byte *data;           // owned by the caller
  int32_t maxsize;      // usable bytes
  int32_t maxbits;      // 8 * maxsize
  int32_t cursize;      // bytes written, or received
  int32_t readcount;    // bytes consumed
  int32_t bit;          // absolute bit position in data
} msg_t;

void MSG_Init(msg_t *msg, byte *data, int length);
void MSG_InitOOB(msg_t *msg, byte *data, int length);
void MSG_Clear(msg_t *msg);
void MSG_Bitstream(msg_t *msg);
void MSG_BeginReadingOOB(msg_t *msg);
void MSG_Copy(msg_t *dst, byte *data, int length, const msg_t *src);

// bits: 1..32 unsigned, -1..-31 signed (the sign only matters when reading).
void MSG_WriteBits(msg_t *msg, int value, int bits);
void MSG_WriteByte(msg_t *msg, int c);
void MSG_WriteShort(msg_t *msg, int c);
void MSG_WriteLong(msg_t *msg, int c);
void MSG_WriteData(msg_t *msg, const void *data, int length);
void MSG_WriteString(msg_t *msg, const char *s);
void MSG_WriteBigString(msg_t *msg, const char *s);

int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadByte(msg_t *msg);   // -1 past the end
int MSG_ReadShort(msg_t *msg);  // -1 past the end (also a legal value)
int MSG_ReadLong(msg_t *msg);   // -1 past the end (also a legal value)
void MSG_ReadData(msg_t *msg, void *data, int length);
// The string readers return static buffers overwritten by the next call.
char *MSG_ReadString(msg_t *msg);
char *MSG_ReadBigString(msg_t *msg);
char *MSG_ReadStringLine(msg_t *msg);

// "changeVectors": prints the static code's use counters that are not zero.
void MSG_ChangeVectors_f(void);

// ---------------------------------------------------------------- adaptive Huffman
// Compresses bytes offset..cursize-1 in place. Returns false, leaving the message
// as it was, when the compressed region would not fit in maxsize; the caller then
// sends the bytes uncompressed or refuses.
bool Huff_Compress(msg_t *msg, int offset);
// Expands the compressed region from offset in place; never fails (a corrupt region
// becomes bytes the caller's parser rejects).
void Huff_Decompress(msg_t *msg, int offset);

// ---------------------------------------------------------------- delta coding
int MSG_HashKey(const char *string, int maxlen);

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);

// from and to may be null (to null: the entity was removed).
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to,
                          bool force);
// The caller has read the 10-bit entity number already.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number);

// A null from stands for a player state of all zeros.
void MSG_WriteDeltaPlayerState(msg_t *msg, const playerState_t *from, const playerState_t *to);
void MSG_ReadDeltaPlayerState(msg_t *msg, const playerState_t *from, playerState_t *to);
