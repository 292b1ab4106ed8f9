// Video capture into AVI files (RIFF "AVI " with a legacy "idx1" index) or into the
// ffmpeg encoder through a pipe. Index entries collect in a side file while the capture
// runs and are appended at close, so memory does not grow with the length of a capture.
#include "client/cl_avi.h"

#include <math.h>
#include <string.h>

#include "client/cl_local.h"
#include "common/files/files.h"
#include "sound/sound.h"

namespace {

constexpr int kAudioBufferSize = 44100;
constexpr int kWorkSize = 2048;
constexpr int kMaxPipeArgs = 64;

struct aviCapture_t {
  int32_t fileOpen;
  int32_t pipe;
  fileHandle_t file;
  char fileName[64];
  uint32_t fileSize;
  int32_t moviOffset;
  uint32_t moviSize;
  fileHandle_t idxFile;
  int32_t numIndices;
  int32_t frameRate;
  int32_t framePeriod;
  int32_t width, height;
  int32_t numVideoFrames;
  int32_t maxRecordSize;
  int32_t motionJpeg;
  int32_t audio;
  int32_t audioRate;
  int32_t audioFormat;
  int32_t audioChannels, audioBits;
  int32_t sampleSize;
  uint32_t audioBytes;
  int32_t numAudioFrames;
  int32_t audioChunkBytes;
  byte *captureBuffer;
  byte *encodeBuffer;
};

aviCapture_t afd;
byte work[kWorkSize];
int workLength;
byte audioBuffer[kAudioBufferSize];
int audioBuffered;

struct {
  bool capturing;
  void (*take)(const byte *data, int bytes);
} testCapture;

cvar_t *frameRateCvar;

void Put32(uint32_t v) {
  Com_WriteLE32(work + workLength, v);
  workLength += 4;
}
void Put16(uint16_t v) {
  Com_WriteLE16(work + workLength, v);
  workLength += 2;
}
void PutTag(const char *tag) {
  memcpy(work + workLength, tag, 4);
  workLength += 4;
}

void CL_AbandonAvi(void);

// A failed write ends the capture before the drop error, so that the disconnect that
// follows finds nothing left to write.
void SafeWrite(const void *data, int length, fileHandle_t f) {
  if (length > 0 && FS_Write(data, length, f) < length) {
    CL_AbandonAvi();
    Com_Error(ERR_DROP, "Failed to write avi file");
  }
}

// The file header from the current state, into the work buffer.
void CL_WriteAviHeader(void) {
  const bool mjpg = afd.motionJpeg && !afd.pipe;
  workLength = 0;
  PutTag("RIFF");
  Put32(0);
  PutTag("AVI ");
  PutTag("LIST");
  Put32((uint32_t)afd.moviOffset - 20);
  PutTag("hdrl");
  PutTag("avih");
  Put32(56);
  Put32((uint32_t)afd.framePeriod);
  Put32((uint32_t)afd.maxRecordSize * (uint32_t)afd.frameRate);
  Put32(0);
  Put32(afd.pipe ? 0x100 : 0x110);
  Put32((uint32_t)afd.numVideoFrames);
  Put32(0);
  Put32(afd.audio ? 2 : 1);
  Put32((uint32_t)afd.maxRecordSize);
  Put32((uint32_t)afd.width);
  Put32((uint32_t)afd.height);
  for (int i = 0; i < 4; i++) Put32(0);

  PutTag("LIST");
  Put32(116);
  PutTag("strl");
  PutTag("strh");
  Put32(56);
  PutTag("vids");
  if (mjpg) {
    PutTag("MJPG");
  } else {
    Put32(0);
  }
  Put32(0);
  Put32(0);
  Put32(0);
  Put32(1);
  Put32((uint32_t)afd.frameRate);
  Put32(0);
  Put32((uint32_t)afd.numVideoFrames);
  Put32((uint32_t)afd.maxRecordSize);
  Put32(0xFFFFFFFFu);
  Put32(0);
  Put16(0);
  Put16(0);
  Put16((uint16_t)afd.width);
  Put16((uint16_t)afd.height);
  PutTag("strf");
  Put32(40);
  Put32(40);
  Put32((uint32_t)afd.width);
  Put32((uint32_t)afd.height);
  Put16(1);
  Put16(24);
  if (mjpg) {
    PutTag("MJPG");
    Put32((uint32_t)(afd.width * afd.height));
  } else {
    Put32(0);
    Put32((uint32_t)(afd.width * afd.height * 3));
  }
  for (int i = 0; i < 4; i++) Put32(0);

  if (afd.audio) {
    PutTag("LIST");
    Put32(94);
    PutTag("strl");
    PutTag("strh");
    Put32(56);
    PutTag("auds");
    Put32(0);
    Put32(0);
    Put32(0);
    Put32(0);
    Put32((uint32_t)afd.sampleSize);
    Put32((uint32_t)(afd.audioRate * afd.sampleSize));
    Put32(0);
    Put32(afd.sampleSize ? afd.audioBytes / (uint32_t)afd.sampleSize : 0);
    Put32(0);
    Put32(0xFFFFFFFFu);
    Put32((uint32_t)afd.sampleSize);
    Put32(0);
    Put32(0);
    PutTag("strf");
    Put32(18);
    Put16((uint16_t)afd.audioFormat);
    Put16((uint16_t)afd.audioChannels);
    Put32((uint32_t)afd.audioRate);
    Put32((uint32_t)(afd.audioRate * afd.sampleSize));
    Put16((uint16_t)afd.sampleSize);
    Put16((uint16_t)afd.audioBits);
    Put16(0);
  }

  PutTag("LIST");
  Put32(0);
  PutTag("movi");
}

// One chunk: tag, length, payload and the pad byte of an odd payload; a file capture
// counts it and notes its index entry.
void CL_WriteAviChunk(const char *tag, const byte *data, int32_t length, uint32_t flags) {
  static const byte pad = 0;
  const uint32_t at = afd.fileSize;
  byte head[8];
  memcpy(head, tag, 4);
  Com_WriteLE32(head + 4, (uint32_t)length);
  SafeWrite(head, 8, afd.file);
  SafeWrite(data, length, afd.file);
  if (length & 1) SafeWrite(&pad, 1, afd.file);
  if (afd.pipe) return;
  const uint32_t padded = ((uint32_t)length + 1) & ~1u;
  afd.fileSize += padded + 8;
  afd.moviSize += padded + 8;
  byte entry[16];
  memcpy(entry, tag, 4);
  Com_WriteLE32(entry + 4, flags);
  Com_WriteLE32(entry + 8, at - (uint32_t)afd.moviOffset - 8);
  Com_WriteLE32(entry + 12, (uint32_t)length);
  SafeWrite(entry, 16, afd.idxFile);
  afd.numIndices++;
}

void CL_FlushAviAudio(void) {
  if (audioBuffered <= 0) return;
  const int count = audioBuffered;
  afd.numAudioFrames++;
  // emptied first: a failed write must not leave the bytes for the next file
  audioBuffered = 0;
  CL_WriteAviChunk("01wb", audioBuffer, count, 0);
  if (!afd.pipe) afd.audioBytes += (uint32_t)count;
}

bool CL_OpenAvi(const char *name, bool pipe);
bool CL_CloseAvi(void);

// Starts the next numbered file when k more bytes would take the current one, with its
// index and the index's new entry, past 4 GiB.
bool CL_SplitAviIfFull(int k) {
  if (afd.pipe) return false;
  // Besides the bytes to add: the index with its closing "idx1" head and the entries of
  // the two chunks this write may make, and the sound still buffered, which the close
  // flushes as one more chunk.
  uint32_t pending = 0;
  if (audioBuffered > 0) pending = (((uint32_t)audioBuffered + 1u) & ~1u) + 8u;
  const uint32_t room =
      afd.fileSize + 16u * (uint32_t)afd.numIndices + 8u + 32u + pending + (uint32_t)k;
  if (room >= afd.fileSize) return false;
  CL_CloseAvi();
  clc.videoIndex++;
  if (!afd.fileOpen) {
    char next[MAX_OSPATH];
    Com_sprintf(next, sizeof(next), "%s-%02d.avi", clc.videoName, clc.videoIndex);
    CL_OpenAvi(next, false);
  }
  return true;
}

// Option text that would let the encoder read or write outside the capture's file.
bool CL_ValidPipeFormat(const char *s) {
  for (; *s; s++) {
    if (*s == '&' || *s == '>' || *s == '|') return false;
    if (s[0] == ':' && s[1] == ':') return false;
    if (s[0] == '.' && s[1] == '.' && (s[2] == '/' || s[2] == '\\')) return false;
  }
  return true;
}

// The encoder started without a shell: its fixed words, the option text split at
// blanks and the output path, standard error into "<path>-log.txt".
fileHandle_t CL_OpenEncoder(const char *name) {
  char options[1024];
  Cvar_VariableStringBuffer("cl_aviPipeFormat", options, sizeof(options));
  if (!CL_ValidPipeFormat(options)) {
    Com_Printf("^3Invalid pipe format: %s\n", options);
    return 0;
  }
  char ospath[MAX_OSPATH + 1];
  if (!FS_BuildOSPathChecked(ospath, sizeof(ospath), Cvar_VariableString("fs_homepath"),
                             FS_GetCurrentGameDir(), name)) {
    return 0;
  }
  char logPath[MAX_OSPATH + 16];
  Com_sprintf(logPath, sizeof(logPath), "%s-log.txt", ospath);
  const char *argv[kMaxPipeArgs + 2];
  static const char *const fixed[] = {"ffmpeg", "-f", "avi", "-i", "-", "-threads", "0", "-y"};
  int argc = 0;
  for (const char *word : fixed) argv[argc++] = word;
  for (char *s = options; *s;) {
    while (*s == ' ' || *s == '\t') *s++ = 0;
    if (!*s) break;
    if (argc >= kMaxPipeArgs) {
      Com_Printf("^3Invalid pipe format: %s\n", Cvar_VariableString("cl_aviPipeFormat"));
      return 0;
    }
    argv[argc++] = s;
    while (*s && *s != ' ' && *s != '\t') s++;
  }
  argv[argc++] = ospath;
  argv[argc] = nullptr;
  return FS_PipeOpenWrite(argv, logPath, name);
}

bool CL_OpenAvi(const char *name, bool pipe) {
  memset(&afd, 0, sizeof(afd));
  if (cls.captureWidth <= 0 || cls.captureHeight <= 0) {
    // a renderer that never said its size would capture nothing at 0x0
    Com_Printf("^3Video capture needs the renderer's capture size, and none is set\n");
    return false;
  }
  if (pipe) {
    afd.file = CL_OpenEncoder(name);
    if (!afd.file) return false;
    afd.pipe = 1;
    afd.motionJpeg = 0;
  } else {
    afd.file = FS_FOpenFileWrite(name);
    if (!afd.file) return false;
    char indexName[MAX_OSPATH];
    Com_sprintf(indexName, sizeof(indexName), "%s.index.dat", name);
    afd.idxFile = FS_FOpenFileWrite(indexName);
    if (!afd.idxFile) {
      FS_FCloseFile(afd.file);
      afd.file = 0;
      return false;
    }
    afd.motionJpeg = Cvar_VariableIntegerValue("cl_aviMotionJpeg") != 0;
  }
  Y_strncpyz(afd.fileName, name, sizeof(afd.fileName));

  afd.frameRate = (int32_t)CL_AviFrameRate();
  if (afd.frameRate < 1) afd.frameRate = 1;
  afd.framePeriod = (int32_t)(1000000.0 / afd.frameRate);
  afd.width = cls.captureWidth;
  afd.height = cls.captureHeight;
  afd.captureBuffer = (byte *)Z_Malloc(afd.width * afd.height * 4 + 15);
  afd.encodeBuffer = (byte *)Z_Malloc(((afd.width * 3 + 3) & ~3) * afd.height);

  afd.audioRate = dma.speed;
  afd.audioFormat = dma.isfloat ? 3 : 1;
  afd.audioChannels = dma.channels;
  afd.audioBits = dma.samplebits;
  afd.sampleSize = afd.audioBits * afd.audioChannels / 8;
  afd.audioChunkBytes =
      (int32_t)ceilf((float)afd.audioRate * (float)afd.sampleSize / (float)afd.frameRate);
  afd.audio = Cvar_VariableIntegerValue("s_initsound") != 0 && afd.sampleSize > 0;
  afd.moviOffset = afd.audio ? 314 : 212;
  audioBuffered = 0;

  // open from here on, so that a failed write's disconnect closes what is open
  afd.fileOpen = 1;
  CL_WriteAviHeader();
  SafeWrite(work, workLength, afd.file);
  if (afd.pipe) return true;
  afd.fileSize = (uint32_t)workLength;
  static const byte indexHead[8] = {'i', 'd', 'x', '1', 0, 0, 0, 0};
  SafeWrite(indexHead, 8, afd.idxFile);
  afd.moviSize = 4;
  return true;
}

void CL_FreeAviBuffers(void) {
  if (afd.captureBuffer) Z_Free(afd.captureBuffer);
  if (afd.encodeBuffer) Z_Free(afd.encodeBuffer);
  afd.captureBuffer = afd.encodeBuffer = nullptr;
}

// Closes the handles still open and forgets the capture; a failed write during the
// close leaves nothing open behind it.
void CL_AbandonAvi(void) {
  if (afd.file) FS_FCloseFile(afd.file);
  if (afd.idxFile) FS_FCloseFile(afd.idxFile);
  afd.file = afd.idxFile = 0;
  afd.fileOpen = 0;
  afd.pipe = 0;
  CL_FreeAviBuffers();
}

bool CL_CloseAvi(void) {
  if (!afd.fileOpen) return false;
  CL_FlushAviAudio();
  CL_FreeAviBuffers();
  if (afd.pipe) {
    Com_Printf("Wrote %d:%d frames to pipe:%s\n", afd.numVideoFrames, afd.numAudioFrames,
               afd.fileName);
    CL_AbandonAvi();
    return true;
  }
  afd.fileOpen = 0;
  char indexName[MAX_OSPATH];
  Com_sprintf(indexName, sizeof(indexName), "%s.index.dat", afd.fileName);
  FS_Seek(afd.idxFile, 4, FS_SEEK_SET);
  byte size[4];
  Com_WriteLE32(size, 16u * (uint32_t)afd.numIndices);
  SafeWrite(size, 4, afd.idxFile);
  FS_FCloseFile(afd.idxFile);
  afd.idxFile = 0;

  fileHandle_t index = 0;
  int remaining = FS_Home_FOpenFileRead(indexName, &index);
  if (remaining <= 0) {
    if (index) FS_FCloseFile(index);
    CL_AbandonAvi();
    return false;
  }
  while (remaining > 0) {
    const int piece = remaining < kWorkSize ? remaining : kWorkSize;
    if (FS_Read(work, piece, index) != piece || FS_Write(work, piece, afd.file) < piece) {
      FS_FCloseFile(index);
      CL_AbandonAvi();
      Com_Error(ERR_DROP, "Failed to write avi file");
    }
    afd.fileSize += (uint32_t)piece;
    remaining -= piece;
  }
  FS_FCloseFile(index);
  FS_HomeRemove(indexName);

  FS_Seek(afd.file, 0, FS_SEEK_SET);
  CL_WriteAviHeader();
  Com_WriteLE32(work + 4, afd.fileSize - 8);
  Com_WriteLE32(work + afd.moviOffset + 4, afd.moviSize);
  SafeWrite(work, afd.moviOffset + 8, afd.file);
  Com_DPrintf("Wrote %d:%d frames to %s\n", afd.numVideoFrames, afd.numAudioFrames,
              afd.fileName);
  CL_AbandonAvi();
  return true;
}

}  // namespace

bool CL_StartAvi(const char *name, bool pipe) {
  if (afd.fileOpen) return false;
  return CL_OpenAvi(name, pipe);
}

bool CL_StopAvi(void) {
  if (!afd.fileOpen) return false;
  return CL_CloseAvi();
}

bool CL_AviCapturing(void) { return afd.fileOpen || testCapture.capturing; }

void CL_TakeVideoFrame(void) {
  if (!afd.fileOpen || !re.CaptureVideoFrame) return;
  re.CaptureVideoFrame(afd.width, afd.height, afd.captureBuffer, afd.encodeBuffer,
                       afd.motionJpeg ? qtrue : qfalse);
}

void CL_WriteAviVideoFrame(const byte *data, int32_t bytes) {
  if (!afd.fileOpen || !data || bytes < 0) return;
  if (CL_SplitAviIfFull(bytes + 10)) return;
  afd.numVideoFrames++;
  CL_WriteAviChunk("00dc", data, bytes, 0x10);
  if (!afd.pipe && bytes > afd.maxRecordSize) afd.maxRecordSize = bytes;
}

void CL_WriteAviAudio(const byte *data, int bytes) {
  if (testCapture.capturing) {
    if (testCapture.take && data && bytes > 0) testCapture.take(data, bytes);
    return;
  }
  if (!afd.audio || !afd.fileOpen || bytes <= 0) return;
  if (CL_SplitAviIfFull(bytes + audioBuffered + 10)) return;
  // Each chunk holds what was buffered before the block that passes the per-frame
  // amount; a block larger than the buffer (below 4 frames a second) goes in pieces.
  while (bytes > 0) {
    if (audioBuffered > 0 && audioBuffered + bytes > afd.audioChunkBytes) {
      CL_FlushAviAudio();
    }
    const int piece = bytes < kAudioBufferSize - audioBuffered ? bytes
                                                                 : kAudioBufferSize - audioBuffered;
    if (data) memcpy(audioBuffer + audioBuffered, data, (size_t)piece);
    audioBuffered += piece;
    if (data) data += piece;
    bytes -= piece;
    if (bytes > 0) CL_FlushAviAudio();
  }
}

float CL_AviFrameRate(void) {
  if (!frameRateCvar) {
    frameRateCvar = Cvar_Get("cl_aviFrameRate", "25", CVAR_ARCHIVE);
    Cvar_CheckRange(frameRateCvar, "1", "1000", CV_INTEGER);
  }
  return frameRateCvar->value;
}

float CL_AviSoundFrameRemainder(void) { return clc.aviSoundFrameRemainder; }
void CL_SetAviSoundFrameRemainder(float remainder) { clc.aviSoundFrameRemainder = remainder; }
int CL_AviSoundCaptureEnd(void) { return cls.aviSoundCaptureEnd; }
void CL_SetAviSoundCaptureEnd(int end) { cls.aviSoundCaptureEnd = end; }

void CL_AviSetTestCapture(bool capturing, void (*take)(const byte *data, int bytes)) {
  testCapture.capturing = capturing;
  testCapture.take = take;
  clc.aviSoundFrameRemainder = 0;
  cls.aviSoundCaptureEnd = 0;
}

void CL_AviSetTestFileSize(uint32_t size) {
  if (afd.fileOpen && !afd.pipe) afd.fileSize = size;
}

// ---------------------------------------------------------------- the commands

namespace {

// The first "videos/videoNNNN" whose file with that extension does not exist.
bool CL_FreeVideoName(char *name, int size, const char *ext) {
  for (int i = 0; i <= 9999; i++) {
    char path[MAX_OSPATH];
    Com_sprintf(path, sizeof(path), "videos/video%04d.%s", i, ext);
    if (!FS_FileExists(path)) {
      Com_sprintf(name, size, "videos/video%04d", i);
      return true;
    }
  }
  Com_Printf("^1ERROR: no free file names to create video\n");
  return false;
}

void CL_Video_f(void) {
  const bool pipe = !Y_stricmp(Cmd_Argv(0), "video-pipe");
  if (!clc.demoplaying) {
    Com_Printf("The %s command can only be used when playing back demos\n", Cmd_Argv(0));
    return;
  }
  char name[MAX_OSPATH];
  char ext[16];
  Y_strncpyz(ext, pipe ? "mp4" : "avi", sizeof(ext));
  if (Cmd_Argc() == 2) {
    Com_sprintf(name, sizeof(name), "videos/%s", Cmd_Argv(1));
    if (pipe) {
      char *dot = strrchr(name, '.');
      char *slash = strrchr(name, '/');
      if (dot && dot > slash && dot[1]) {
        Y_strncpyz(ext, dot + 1, sizeof(ext));
        *dot = 0;
      }
    }
  } else if (!CL_FreeVideoName(name, sizeof(name), ext)) {
    return;
  }
  clc.aviVideoFrameRemainder = 0;
  clc.aviSoundFrameRemainder = 0;
  Y_strncpyz(clc.videoName, name, sizeof(clc.videoName));
  clc.videoIndex = 0;
  char path[MAX_OSPATH];
  Com_sprintf(path, sizeof(path), "%s.%s", clc.videoName, ext);
  CL_StartAvi(path, pipe);
}

void CL_StopVideo_f(void) { CL_StopAvi(); }

void CL_VideoCompletion(const char *args, int argNum) {
  (void)args;
  if (argNum == 2) {
    Field_CompleteFilename("videos", ".avi", true,
                           FS_LIST_DIRS | FS_LIST_PURE_PAKS | FS_LIST_OTHER_PAKS |
                               FS_LIST_IGNORE_PURE);
  }
}

}  // namespace

void CL_InitVideoCommands(void) {
  Cmd_AddCommand("video", CL_Video_f);
  Cmd_SetCommandCompletionFunc("video", CL_VideoCompletion);
  Cmd_AddCommand("video-pipe", CL_Video_f);
  Cmd_SetCommandCompletionFunc("video-pipe", CL_VideoCompletion);
  Cmd_AddCommand("stopvideo", CL_StopVideo_f);
}
