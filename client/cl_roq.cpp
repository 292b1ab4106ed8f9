// The RoQ stream reader and decoder shared by all cinematic handles: chunk headers,
// the colour codebooks, vector-quantised frames with motion copies into two
// alternating RGBA buffers, and DPCM sound for the raw-sample stream.
#include <cstring>

#include "client/cl_cin.h"
#include "common/files/files.h"
#include "sound/sound.h"

namespace {

enum {
  ROQ_INFO = 0x1001,
  ROQ_CODEBOOK = 0x1002,
  ROQ_VIDEO = 0x1011,
  ROQ_SKIP = 0x1012,
  ROQ_HANG = 0x1013,
  ROQ_SOUND_MONO = 0x1020,
  ROQ_SOUND_STEREO = 0x1021,
  ROQ_PACKET = 0x1030,
  ROQ_FILE_ID = 0x1084
};

constexpr int kFrameBytes = CIN_MAX_SIDE * CIN_MAX_SIDE * 4;
constexpr int kMaxCells = 32768;
constexpr int kSampleRate = 22050;

// Everything exists once; the handle in cinOwner owns the contents.
struct roqDecoder_t {
  // One chunk's data and the header after it (the tail keeps header reads inside).
  byte readBuf[CIN_MAX_CHUNK + 16];
  int readFilled;  // bytes the last file read put in readBuf
  byte frames[2 * kFrameBytes];
  // Byte offsets of the listed cells inside a frame buffer; -1 ends the list.
  int32_t cells[kMaxCells];
  int cellsWidth, cellsHeight;
  int32_t motion[256];
  uint32_t cb2[256][4];
  uint32_t cb4[256][16];
  uint32_t cb8[256][64];
  int32_t ubTab[256], vrTab[256], ugTab[256], vgTab[256], yyTab[256];
  int16_t dpcm[256];
  // A mono chunk of the largest size decodes to two values per byte.
  int16_t samples[2 * CIN_MAX_CHUNK];
};

roqDecoder_t rd;

cinematic_t &Current() { return cinTable[cinCurrent]; }

int Read16(const byte *p) { return p[0] | (p[1] << 8); }

void ParseHeader(cinematic_t &cin, const byte *h) {
  cin.chunkId = Read16(h);
  cin.chunkSize = h[2] | (h[3] << 8) | (h[4] << 16);
  cin.chunkArgument = Read16(h + 6);
  cin.argumentHigh = (int8_t)h[7];
  cin.argumentLow = (int8_t)h[6];
}

// A header no stream may hold: the file id again, or more data than the read buffer.
bool HeaderRefused(cinematic_t &cin) {
  if (cin.chunkId != ROQ_FILE_ID && cin.chunkSize <= CIN_MAX_CHUNK) {
    return false;
  }
  Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
  cin.status = CIN_ENDED;
  if (cin.looping) {
    CIN_RewindStream();
  }
  return true;
}

void EndOfStream(cinematic_t &cin) {
  if (cin.holdAtEnd) {
    cin.status = CIN_IDLE;
  } else if (cin.looping) {
    CIN_RewindStream();
  } else {
    cin.status = CIN_ENDED;
  }
}

void ListCells(cinematic_t &cin, int x, int y, int size) {
  if (size <= 8 && x + size <= cin.frameWidth && y + size <= cin.frameHeight) {
    rd.cells[cin.cellCount++] = y * cin.bytesPerRow + x * 4;
  }
  if (size > 4) {
    const int half = size / 2;
    ListCells(cin, x, y, half);
    ListCells(cin, x + half, y, half);
    ListCells(cin, x, y + half, half);
    ListCells(cin, x + half, y + half, half);
  }
}

void BuildCellLists(cinematic_t &cin) {
  cin.cellCount = 0;
  for (int y = 0; y < cin.frameHeight; y += 16) {
    for (int x = 0; x < cin.frameWidth; x += 16) {
      ListCells(cin, x, y, 16);
    }
  }
  // 512x512 lists 20480 cells, so the end marker always has room
  for (int i = cin.cellCount; i < kMaxCells; i++) {
    rd.cells[i] = -1;
  }
  rd.cellsWidth = cin.frameWidth;
  rd.cellsHeight = cin.frameHeight;
}

void FrameInfo(cinematic_t &cin, const byte *data) {
  if (cin.frameCount == -1) {
    const int width = cin.chunkSize >= 2 ? Read16(data) : 0;
    const int height = cin.chunkSize >= 4 ? Read16(data + 2) : 0;
    if (width < 1 || width > CIN_MAX_SIDE || height < 1 || height > CIN_MAX_SIDE) {
      // larger frames do not fit the buffers, and an empty one has nothing to show
      cin.status = CIN_ENDED;
      return;
    }
    cin.streamWidth = cin.frameWidth = cin.uploadWidth = width;
    cin.streamHeight = cin.frameHeight = cin.uploadHeight = height;
    cin.bytesPerRow = 4 * width;
    cin.frameDelta = cin.bytesPerRow * height;
    cin.bufferBase[0] = cin.frameDelta;
    cin.bufferBase[1] = -cin.frameDelta;
    if (cls.glconfig.hardwareClass == 3 || cls.glconfig.maxTextureSize <= 256) {
      if (cin.uploadWidth > 256) cin.uploadWidth = 256;
      if (cin.uploadHeight > 256) cin.uploadHeight = 256;
      if (width != 256 || height != 256) {
        Com_Printf("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
      }
    }
    if (rd.cellsWidth != width || rd.cellsHeight != height) {
      BuildCellLists(cin);
    }
    cin.startTime = cin.lastTime = CL_TimescaledMilliseconds();
  }
  if (cin.frameCount != 1) {
    cin.frameCount = 0;
  }
}

void Codebook(const cinematic_t &cin, const byte *data) {
  int n2 = (cin.chunkArgument >> 8) & 0xff;
  int n4 = cin.chunkArgument & 0xff;
  if (cin.chunkArgument == 0) {
    n2 = n4 = 256;
  } else if (n2 == 0) {
    n2 = 256;
  }
  const byte *end = data + cin.chunkSize;
  // entries whose bytes the chunk does not hold keep what they had
  for (int i = 0; i < n2 && end - data >= 6; i++, data += 6) {
    for (int p = 0; p < 4; p++) {
      rd.cb2[i][p] = CIN_ColorFromYuv(data[p], data[4], data[5]);
    }
  }
  for (int i = 0; i < n4 && end - data >= 4; i++, data += 4) {
    uint32_t *c4 = rd.cb4[i];
    for (int q = 0; q < 4; q++) {
      const uint32_t *c2 = rd.cb2[data[q]];
      uint32_t *dst = c4 + (q >> 1) * 8 + (q & 1) * 2;  // quarter's top-left in 4x4
      dst[0] = c2[0];
      dst[1] = c2[1];
      dst[4] = c2[2];
      dst[5] = c2[3];
    }
    uint32_t *c8 = rd.cb8[i];
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) {
        c8[y * 8 + x] = c4[(y >> 1) * 4 + (x >> 1)];
      }
    }
  }
}

void BuildMotionTable(const cinematic_t &cin, int base, int mx, int my) {
  int xStep = 4;
  int yStep = cin.bytesPerRow;
  if (cin.frameWidth == 4 * cin.frameHeight) {
    xStep *= 2;
    yStep *= 2;
  }
  for (int x = 0; x < 16; x++) {
    for (int y = 0; y < 16; y++) {
      rd.motion[16 * x + y] = base - ((x + mx - 8) * xStep + (y + my - 8) * yStep);
    }
  }
}

void PutBlock(byte *dst, int bytesPerRow, const uint32_t *src, int side) {
  for (int y = 0; y < side; y++) {
    memcpy(dst + y * bytesPerRow, src + y * side, (size_t)side * 4);
  }
}

// The frame's codes and bytes; a code or byte the chunk does not hold stops decoding.
struct codeReader_t {
  const byte *data;
  const byte *end;
  unsigned word;
  int left;

  bool Code(int *code) {
    if (left == 0) {
      if (end - data < 2) return false;
      word = (unsigned)Read16(data);
      data += 2;
      left = 8;
    }
    *code = (int)((word >> 14) & 3);
    word <<= 2;
    left--;
    return true;
  }
  bool Bytes(int n) const { return end - data >= n; }
};

struct frameTarget_t {
  byte *target;        // the buffer being decoded into
  const byte *source;  // the other buffer, for motion
  int frameBytes;
  int bytesPerRow;
};

// Whether a side x side block at cell stays inside the target buffer: streams whose
// size is not a multiple of 16 list cells that a block of the outer size overhangs.
bool Fits(const frameTarget_t &ft, int cell, int side) {
  return (long)cell + (long)(side - 1) * ft.bytesPerRow + side * 4 <= ft.frameBytes;
}

// Copies a side x side block from the other buffer; a source outside it leaves the
// cell as it is.
void MotionCopy(const frameTarget_t &ft, int cell, int byteValue, int side) {
  if (!Fits(ft, cell, side)) {
    return;
  }
  const long src = (long)(ft.target - rd.frames) + cell + rd.motion[byteValue];
  const long lo = (long)(ft.source - rd.frames);
  const long last = src + (long)(side - 1) * ft.bytesPerRow + side * 4;
  if (src < lo || last > lo + ft.frameBytes) {
    return;
  }
  byte *dst = ft.target + cell;
  for (int y = 0; y < side; y++) {
    memmove(dst + y * ft.bytesPerRow, rd.frames + src + (long)y * ft.bytesPerRow,
            (size_t)side * 4);
  }
}

bool DecodeQuarter(const frameTarget_t &ft, codeReader_t &cr, int cell) {
  int code;
  if (!cr.Code(&code)) return false;
  byte *dst = ft.target + cell;
  switch (code) {
    case 0:
      return true;
    case 1:
      if (!cr.Bytes(1)) return false;
      MotionCopy(ft, cell, *cr.data++, 4);
      return true;
    case 2:
      if (!cr.Bytes(1)) return false;
      if (Fits(ft, cell, 4)) PutBlock(dst, ft.bytesPerRow, rd.cb4[*cr.data], 4);
      cr.data++;
      return true;
    default:
      if (!cr.Bytes(4)) return false;
      if (!Fits(ft, cell, 4)) {
        cr.data += 4;
        return true;
      }
      for (int q = 0; q < 4; q++) {
        PutBlock(dst + (q >> 1) * 2 * ft.bytesPerRow + (q & 1) * 8, ft.bytesPerRow,
                 rd.cb2[*cr.data++], 2);
      }
      return true;
  }
}

void DecodeFrameCells(const frameTarget_t &ft, const byte *data, int size) {
  codeReader_t cr = {data, data + size, 0, 0};
  int i = 0;
  while (rd.cells[i] >= 0) {
    const int cell = rd.cells[i];
    int code;
    if (!cr.Code(&code)) return;
    switch (code) {
      case 0:
        break;
      case 1:
        if (!cr.Bytes(1)) return;
        MotionCopy(ft, cell, *cr.data++, 8);
        break;
      case 2:
        if (!cr.Bytes(1)) return;
        if (Fits(ft, cell, 8)) PutBlock(ft.target + cell, ft.bytesPerRow, rd.cb8[*cr.data], 8);
        cr.data++;
        break;
      default:
        i++;
        for (int q = 0; q < 4; q++, i++) {
          // lists of sizes that are not multiples of 16 can end inside a split
          if (rd.cells[i] < 0 || !DecodeQuarter(ft, cr, rd.cells[i])) return;
        }
        continue;
    }
    i += 5;
  }
}

void VideoFrame(cinematic_t &cin, const byte *data) {
  const int target = cin.frameCount & 1;
  BuildMotionTable(cin, cin.bufferBase[target], cin.argumentHigh, cin.argumentLow);
  frameTarget_t ft;
  ft.target = rd.frames + target * cin.frameDelta;
  ft.source = rd.frames + (1 - target) * cin.frameDelta;
  ft.frameBytes = cin.frameDelta;
  ft.bytesPerRow = cin.bytesPerRow;
  DecodeFrameCells(ft, data, cin.chunkSize);
  cin.frame = ft.target;
  if (cin.frameCount == 0) {
    memcpy(rd.frames + cin.frameDelta, rd.frames, (size_t)cin.frameDelta);
  }
  cin.frameCount++;
  cin.dirty = 1;
}

void QueueSamples(int frames, const int16_t *samples, int channels) {
  S_QueueRawSamples(frames, kSampleRate, 2, channels, (const byte *)samples,
                    Cvar_VariableValue("s_volume"));
}

void MonoSound(const cinematic_t &cin, const byte *data) {
  int16_t value = (int16_t)cin.chunkArgument;
  for (int i = 0; i < cin.chunkSize; i++) {
    value = (int16_t)(value + rd.dpcm[data[i]]);
    rd.samples[2 * i] = rd.samples[2 * i + 1] = value;
  }
  QueueSamples(cin.chunkSize, rd.samples, 2);
}

void StereoSound(const cinematic_t &cin, const byte *data) {
  if (cin.frameCount == -1) {
    // the stream's sound starts now, not after what the mixer already holds
    S_Update(333);
    rawSamplesWritePosition = mixerSampleTime;
  }
  int16_t left = (int16_t)(cin.chunkArgument & 0xff00);
  int16_t right = (int16_t)((cin.chunkArgument & 0x00ff) << 8);
  const int frames = cin.chunkSize / 2;
  for (int i = 0; i < frames; i++) {
    left = (int16_t)(left + rd.dpcm[data[2 * i]]);
    right = (int16_t)(right + rd.dpcm[data[2 * i + 1]]);
    rd.samples[2 * i] = left;
    rd.samples[2 * i + 1] = right;
  }
  QueueSamples(frames, rd.samples, 2);
}

void HandleChunk(cinematic_t &cin, const byte *data) {
  switch (cin.chunkId) {
    case ROQ_INFO:
      FrameInfo(cin, data);
      break;
    case ROQ_CODEBOOK:
      Codebook(cin, data);
      break;
    case ROQ_VIDEO:
      VideoFrame(cin, data);
      break;
    case ROQ_SKIP:
      break;
    case ROQ_HANG:
      cin.chunkSize = 0;
      break;
    case ROQ_SOUND_MONO:
      if (!cin.silent) MonoSound(cin, data);
      break;
    case ROQ_SOUND_STEREO:
      if (!cin.silent) StereoSound(cin, data);
      break;
    case ROQ_PACKET:
      cin.chunksInMemory = cin.chunkArgument;
      cin.chunkSize = 0;
      break;
    default:
      cin.status = CIN_ENDED;
      break;
  }
}

}  // namespace

uint32_t CIN_ColorFromYuv(int luma, int b4, int b5) {
  const int l = rd.yyTab[luma];
  int r = (l + rd.vrTab[b5]) >> 6;
  int g = (l + rd.ugTab[b4] + rd.vgTab[b5]) >> 6;
  int b = (l + rd.ubTab[b4]) >> 6;
  r = r < 0 ? 0 : (r > 255 ? 255 : r);
  g = g < 0 ? 0 : (g > 255 ? 255 : g);
  b = b < 0 ? 0 : (b > 255 ? 255 : b);
  const byte px[4] = {(byte)r, (byte)g, (byte)b, 255};
  uint32_t out;
  memcpy(&out, px, 4);
  return out;
}

void CIN_ResetDecoder(void) {
  memset(rd.frames, 0, sizeof(rd.frames));
  memset(rd.readBuf, 0, sizeof(rd.readBuf));
  rd.readFilled = 0;
  memset(rd.motion, 0, sizeof(rd.motion));
  for (int i = 0; i < kMaxCells; i++) {
    rd.cells[i] = -1;
  }
  rd.cellsWidth = rd.cellsHeight = 0;
  for (int j = 0; j < 256; j++) {
    const float x = (float)(2 * j - 255);
    rd.ubTab[j] = (int32_t)(57.204f * x + 32.0f);
    rd.vrTab[j] = (int32_t)(45.364f * x + 32.0f);
    rd.ugTab[j] = (int32_t)(-11.51248f * x);
    rd.vgTab[j] = (int32_t)(-23.35248f * x + 32.0f);
    rd.yyTab[j] = 64 * j + j / 4;
    rd.dpcm[j] = (int16_t)(j < 128 ? j * j : -((j - 128) * (j - 128)));
  }
}

void CIN_StartStream(const byte header[16]) {
  cinematic_t &cin = Current();
  cin.startTime = cin.lastTime = CL_TimescaledMilliseconds();
  cin.bytesRead = 24;
  cin.fps = Read16(header + 6);
  if (cin.fps == 0) cin.fps = 30;
  cin.frameCount = -1;
  cin.chunksInMemory = 0;
  ParseHeader(cin, header + 8);
}

void CIN_RewindStream(void) {
  cinematic_t &cin = Current();
  if (cin.file) {
    FS_FCloseFile(cin.file);
    cin.file = 0;
  }
  byte header[16];
  if (FS_FOpenFileRead(cin.name, &cin.file, true) <= 0 ||
      FS_Read(header, 16, cin.file) != 16) {
    // gone or cut since it was opened: nothing left to play
    cin.status = CIN_ENDED;
    return;
  }
  CIN_StartStream(header);
  cin.restarts++;
  cin.status = CIN_LOOPED;
}

void CIN_DecodeChunks(void) {
  if (cinCurrent < 0) {
    return;
  }
  cinematic_t &cin = Current();
  // the first header of a stream comes from its start, not from a chunk before it
  if (HeaderRefused(cin)) {
    return;
  }
  const int want = cin.chunkSize + 8;
  const int got = FS_Read(rd.readBuf, want, cin.file);
  rd.readFilled = got > 0 ? got : 0;
  if (cin.bytesRead >= cin.fileSize || got < want) {
    // a short read leaves no header to go on with
    EndOfStream(cin);
    return;
  }
  int pos = 0;  // the current chunk's data in readBuf
  for (;;) {
    HandleChunk(cin, rd.readBuf + pos);
    if (cin.bytesRead >= cin.fileSize) {
      EndOfStream(cin);
      return;
    }
    const int header = pos + cin.chunkSize;
    ParseHeader(cin, rd.readBuf + header);
    if (HeaderRefused(cin)) {
      return;
    }
    if (cin.chunksInMemory != 0 && cin.status != CIN_ENDED) {
      cin.chunksInMemory--;
      const int next = header + 8;
      if (next + cin.chunkSize + 8 <= rd.readFilled) {
        pos = next;
        continue;
      }
      if (next != rd.readFilled) {
        // a chunk said to be in memory runs past what was read
        cin.status = CIN_ENDED;
        return;
      }
      // the packet counted more chunks than it held: the file has the next one
      cin.chunksInMemory = 0;
    }
    cin.bytesRead += cin.chunkSize + 8;
    return;
  }
}

void CIN_Downsample256(const cinematic_t *cin, byte *out) {
  const int w = cin->streamWidth;
  const int h = cin->streamHeight;
  const byte *src = cin->frame;
  const int row = w * 4;  // the stream's own row length
  if (w / 256 == 2 && h / 256 == 2) {
    for (int y = 0; y < 256; y++) {
      const byte *s0 = src + 2 * y * row;
      const byte *s1 = s0 + row;
      for (int x = 0; x < 256 * 4; x++) {
        const int p = (x & ~3) * 2 + (x & 3);
        *out++ = (byte)((s0[p] + s0[p + 4] + s1[p] + s1[p + 4]) >> 2);
      }
    }
  } else if (w / 256 == 2 && h / 256 == 1) {
    for (int y = 0; y < 256; y++) {
      const byte *s0 = src + y * row;
      for (int x = 0; x < 256 * 4; x++) {
        const int p = (x & ~3) * 2 + (x & 3);
        *out++ = (byte)((s0[p] + s0[p + 4]) >> 1);
      }
    }
  } else {
    const int xs = w / 256;
    const int ys = h / 256;
    for (int y = 0; y < 256; y++) {
      const byte *s0 = src + y * ys * row;
      for (int x = 0; x < 256; x++) {
        memcpy(out, s0 + x * xs * 4, 4);
        out += 4;
      }
    }
  }
}
