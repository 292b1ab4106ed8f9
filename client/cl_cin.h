// What the cinematic handles and the RoQ decoder share: the 16 handles, the module's
// current and owning handles, and the decoder's entry points.
#pragma once

#include "client/cl_local.h"

#define MAX_VIDEO_HANDLES 16
// Largest stream side the shared frame buffers hold.
#define CIN_MAX_SIDE 512
// A chunk's data at most; larger sizes end the stream.
#define CIN_MAX_CHUNK 65536

typedef enum { CIN_IDLE = 0, CIN_PLAYING = 1, CIN_ENDED = 2, CIN_LOOPED = 5 } cinStatus_t;

typedef struct {
  char name[260];
  int32_t streamWidth, streamHeight;
  int32_t x, y, w, h;
  int32_t looping;
  int32_t holdAtEnd;
  int32_t dirty;
  int32_t systemCinematic;
  int32_t silent;
  int32_t throughShader;
  fileHandle_t file;
  cinStatus_t status;
  int32_t startTime, lastTime;
  int32_t dueFrame;
  int32_t bytesRead;
  int32_t fileSize;
  int32_t chunkSize;
  int32_t cellCount;
  int32_t frameCount;
  int32_t bytesPerRow;
  int32_t chunkId;
  int32_t frameDelta;
  int32_t bytesPerPixel;
  int32_t frameWidth, frameHeight;
  int32_t chunksInMemory;
  int32_t motionBase;
  int32_t chunkArgument;
  int32_t argumentHigh, argumentLow;
  int32_t bufferBase[2];
  int32_t fps;
  int32_t inGameVideo;
  const byte *frame;
  int32_t uploadWidth, uploadHeight;
  int32_t restarts;  // times a looping stream started over
} cinematic_t;

extern cinematic_t cinTable[MAX_VIDEO_HANDLES];
// The handle the decoder works on (-1 none) and the one whose stream the shared
// decoder buffers hold.
extern int cinCurrent;
extern int cinOwner;

// ---- cl_roq.cpp
// Zeroes the shared buffers and tables, then builds the colour and DPCM tables.
void CIN_ResetDecoder(void);
void CIN_StartStream(const byte header[16]);
void CIN_DecodeChunks(void);
// Reopens the current handle's file and starts its stream again (status looped).
void CIN_RewindStream(void);
void CIN_Downsample256(const cinematic_t *cin, byte *out);
uint32_t CIN_ColorFromYuv(int luma, int b4, int b5);

// ---- cl_cin.cpp
// Frees the current handle once its stream is done (system cinematics end the
// cinematic state and run "nextmap").
void CIN_CloseFinished(void);
