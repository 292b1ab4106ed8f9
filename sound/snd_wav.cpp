// RIFF WAV files: the header, whole-file loads into temporary memory and streams
// read in pieces. Every field and length comes from outside and is checked before use.
#include <cstring>

#include "common/files/files.h"
#include "sound/snd_local.h"

soundCodec_t wav_codec = {"wav", WAV_Load, WAV_OpenStream, WAV_ReadStream, WAV_CloseStream, nullptr};

// The length of the next chunk with that id, the file left at its data; -1 when the
// file ends first or a length is negative.
static int WAV_FindChunk(fileHandle_t f, const char *chunk) {
  for (;;) {
    byte header[8];
    if (FS_Read(header, 4, f) < 4 || FS_Read(header + 4, 4, f) < 4) {
      return -1;
    }
    const int32_t length = (int32_t)Com_ReadLE32(header + 4);
    if (length < 0) {
      Com_Printf("^3WARNING: Negative chunk length\n");
      return -1;
    }
    if (!memcmp(header, chunk, 4)) {
      return length;
    }
    // chunks are padded to even lengths; 64 bits so that the largest length skips too
    const int64_t skip = ((int64_t)length + 1) & ~(int64_t)1;
    FS_Seek(f, (long)skip, FS_SEEK_CUR);
  }
}

// Reads the header of a file of fileLength bytes. Only what the mixers play is taken:
// 1 or 2 channels of 8 or 16 bits at 1 to 192000 Hz; the data is what the file holds
// of the "data" chunk, in whole frames.
static bool WAV_ReadHeader(fileHandle_t f, int fileLength, soundInfo_t *info) {
  memset(info, 0, sizeof(*info));
  byte riff[12];
  FS_Read(riff, sizeof(riff), f);  // the RIFF tags are not checked

  const int fmtLength = WAV_FindChunk(f, "fmt ");
  if (fmtLength < 0) {
    Com_Printf("^1ERROR: Couldn't find \"fmt\" chunk\n");
    return false;
  }
  byte fmt[16];
  if (fmtLength < (int)sizeof(fmt) || FS_Read(fmt, sizeof(fmt), f) < (int)sizeof(fmt)) {
    return false;
  }
  const int channels = Com_ReadLE16(fmt + 2);
  const int32_t rate = (int32_t)Com_ReadLE32(fmt + 4);
  const int bits = Com_ReadLE16(fmt + 14);
  if (bits < 8) {
    Com_Printf("^1ERROR: Less than 8 bit sound is not supported\n");
    return false;
  }
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || rate < 1 || rate > 192000) {
    return false;
  }
  if (fmtLength > (int)sizeof(fmt)) {
    FS_Seek(f, fmtLength - (int)sizeof(fmt), FS_SEEK_CUR);
  }

  int size = WAV_FindChunk(f, "data");
  if (size < 0) {
    Com_Printf("^1ERROR: Couldn't find \"data\" chunk\n");
    return false;
  }
  const int pos = FS_FTell(f);
  const int held = pos < 0 || pos > fileLength ? 0 : fileLength - pos;
  if (size > held) {
    size = held;
  }
  const int frameBytes = bits / 8 * channels;
  size -= size % frameBytes;

  info->rate = rate;
  info->width = bits / 8;
  info->channels = channels;
  info->size = size;
  info->samples = size / frameBytes;
  info->dataofs = 0;
  return true;
}

// Temporary hunk memory, or null when the hunk cannot hold the size (the hunk would
// raise an error instead, leaving the file open).
static void *WAV_TempMemory(int size) {
  if ((int64_t)size + 64 > (int64_t)Hunk_MemoryRemaining()) {
    return nullptr;
  }
  return Hunk_AllocateTempMemory(size);
}

void *WAV_Load(const char *name, soundInfo_t *info) {
  fileHandle_t f = 0;
  const int length = FS_FOpenFileRead(name, &f, true);
  if (!f) {
    return nullptr;
  }
  if (!WAV_ReadHeader(f, length, info)) {
    FS_FCloseFile(f);
    Com_Printf("^1ERROR: Incorrect/unsupported format in \"%s\"\n", name);
    return nullptr;
  }
  void *buffer = WAV_TempMemory(info->size);
  if (!buffer) {
    FS_FCloseFile(f);
    Com_Printf("^1ERROR: Out of memory reading \"%s\"\n", name);
    return nullptr;
  }
  int got = FS_Read(buffer, info->size, f);
  FS_FCloseFile(f);
  if (got < info->size) {
    // the file gave less than it holds (a damaged archive member): keep what came
    const int frameBytes = info->width * info->channels;
    got = got < 0 ? 0 : got - got % frameBytes;
    info->size = got;
    info->samples = got / frameBytes;
  }
  return buffer;
}

soundStream_t *S_StreamOpenFile(const char *name, soundCodec_t *codec) {
  fileHandle_t f = 0;
  const int length = FS_FOpenFileRead(name, &f, true);
  if (!f) {
    Com_DPrintf("Can't read sound file %s\n", name);
    return nullptr;
  }
  soundStream_t *stream = (soundStream_t *)Z_Malloc(sizeof(*stream));
  stream->codec = codec;
  stream->file = f;
  stream->length = length;
  return stream;
}

void S_StreamCloseFile(soundStream_t *stream) {
  FS_FCloseFile(stream->file);
  Z_Free(stream);
}

soundStream_t *WAV_OpenStream(const char *name) {
  soundStream_t *stream = S_StreamOpenFile(name, &wav_codec);
  if (!stream) {
    return nullptr;
  }
  if (!WAV_ReadHeader(stream->file, stream->length, &stream->info)) {
    S_StreamCloseFile(stream);
    return nullptr;
  }
  return stream;
}

int WAV_ReadStream(soundStream_t *stream, int bytes, void *buffer) {
  const int remaining = stream->info.size - stream->pos;
  if (remaining <= 0 || bytes <= 0) {
    return 0;
  }
  const int wanted = bytes < remaining ? bytes : remaining;
  int got = FS_Read(buffer, wanted, stream->file);
  if (got < 0) {
    got = 0;
  }
  stream->pos += got;
  return got;
}

void WAV_CloseStream(soundStream_t *stream) { S_StreamCloseFile(stream); }
