// Screenshots, level shots and video frames: the commands record requests, the
// present command reads the finished picture back and runs the writers.
#include <cstring>

#include "renderer/rf_local.h"

namespace {

// Both tables are indexed by shot kind and must stay in the same order as the SHOT_ values.
const char *const shotExtensions[SHOT_KINDS] = {"tga", "jpg", "bmp"};
const int32_t shotBits[SHOT_KINDS] = {CAPTURE_TGA, CAPTURE_JPEG, CAPTURE_BMP};

// Pixels of the capture, or 0 when the size cannot be held in one block.
int32_t R_CaptureBytes(int32_t width, int32_t height) {
  // Widened before multiplying: 40000 x 40000 x 3 is 4.8 billion, beyond 32 bits. The result
  // counts bytes, three per pixel, and the limit leaves headroom for the headers and alignment
  // bytes that callers add in 32-bit arithmetic.
  const int64_t bytes = (int64_t)width * height * 3;
  if (width <= 0 || height <= 0 || bytes > 0x7fffff00 - 64) {
    return 0;
  }
  return (int32_t)bytes;
}

// TGA and BMP store blue first, while the pixels read back have red first. The JPEG writer takes
// them unswapped.
void R_SwapRedBlue(byte *p, int32_t pixels) {
  for (int32_t i = 0; i < pixels; i++, p += 3) {
    const byte t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

bool RB_WriteScreenshotTGA(int32_t width, int32_t height, const char *name) {
  const int32_t bytes = R_CaptureBytes(width, height);
  if (!bytes) {
    return false;
  }
  byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(bytes + 18);
  // The fields not set below stay zero. A zero descriptor byte tells TGA readers that the bottom
  // row comes first.
  memset(buffer, 0, 18);
  buffer[2] = 2;  // uncompressed true colour
  Com_WriteLE16(buffer + 12, (uint16_t)width);
  Com_WriteLE16(buffer + 14, (uint16_t)height);
  buffer[16] = 24;
  be.ReadPixels(buffer + 18, width, height);
  R_SwapRedBlue(buffer + 18, width * height);
  R_ApplyGammaToBuffer(buffer + 18, bytes);
  const bool written = ri.FS_WriteFile(name, buffer, bytes + 18);
  ri.Hunk_FreeTempMemory(buffer);
  return written;
}

bool RB_WriteScreenshotJPEG(int32_t width, int32_t height, const char *name) {
  const int32_t bytes = R_CaptureBytes(width, height);
  if (!bytes) {
    return false;
  }
  byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(bytes);
  be.ReadPixels(buffer, width, height);
  R_ApplyGammaToBuffer(buffer, bytes);
  const bool written =
      ri.JPG_SaveFile(name, r_screenshotJpegQuality->integer, width, height, buffer, 0);
  ri.Hunk_FreeTempMemory(buffer);
  return written;
}

// Builds a 54-byte header followed by rows padded to four bytes, then writes a file or fills the
// clipboard. The clipboard path reports success without a result to check.
bool RB_WriteScreenshotBMP(int32_t width, int32_t height, const char *name, bool clipboard) {
  const int32_t bytes = R_CaptureBytes(width, height);
  const int32_t row = width * 3;
  // Rounds up to a multiple of four: 5 pixels take 15 bytes and are padded to 16, while 4 pixels
  // take 12 and need no padding.
  const int32_t paddedRow = (row + 3) & ~3;
  const int64_t imageSize64 = (int64_t)height * paddedRow;
  // Padding can push the image past the limit even when the packed size fits, so the padded size
  // is tested separately.
  if (!bytes || imageSize64 > 0x7fffff00 - 64) {
    return false;
  }
  const int32_t imageSize = (int32_t)imageSize64;
  byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(imageSize + 54);
  byte *pixels = buffer + 54;
  // The packed rows are read into a block already sized for padded ones, which lets them be spread
  // out in place.
  be.ReadPixels(pixels, width, height);
  if (paddedRow == row) {
    R_SwapRedBlue(pixels, width * height);
  } else {
    // Rows move to their padded places from the last one back, so no row is
    // overwritten before it moved; the padding is zero.
    for (int32_t y = height - 1; y >= 0; y--) {
      const byte *src = pixels + (size_t)y * row;
      byte *dst = pixels + (size_t)y * paddedRow;
      // Right to left for the same reason: in a 5-pixel row 1 the source starts at byte 15 and the
      // target at 16, so writing the first pixel early would destroy the start of the second. Row
      // 0 does not move, hence the three locals that hold a pixel before it is written.
      for (int32_t x = width - 1; x >= 0; x--) {
        const byte r = src[x * 3], g = src[x * 3 + 1], b = src[x * 3 + 2];
        dst[x * 3] = b;
        dst[x * 3 + 1] = g;
        dst[x * 3 + 2] = r;
      }
      memset(dst + row, 0, (size_t)(paddedRow - row));
    }
  }
  byte *h = buffer;
  memset(h, 0, 54);
  h[0] = 'B';
  h[1] = 'M';
  // The fields are the whole file size, the offset of the pixels, the size of the info header, and
  // the dimensions. A positive height means the bottom row comes first.
  Com_WriteLE32(h + 2, (uint32_t)(imageSize + 54));
  Com_WriteLE32(h + 10, 54);
  Com_WriteLE32(h + 14, 40);
  Com_WriteLE32(h + 18, (uint32_t)width);
  Com_WriteLE32(h + 22, (uint32_t)height);
  Com_WriteLE16(h + 26, 1);
  Com_WriteLE16(h + 28, 24);
  Com_WriteLE32(h + 34, (uint32_t)imageSize);
  // Pixels per metre, about 96 per inch.
  Com_WriteLE32(h + 38, 3780);
  Com_WriteLE32(h + 42, 3780);
  R_ApplyGammaToBuffer(pixels, imageSize);
  bool written = true;
  if (clipboard) {
    // A clipboard bitmap has no 14-byte file header, so the block starts at the info header: 40
    // bytes plus the image.
    ri.Sys_SetClipboardBitmap(buffer + 14, imageSize + 40);
  } else {
    written = ri.FS_WriteFile(name, buffer, imageSize + 54);
  }
  ri.Hunk_FreeTempMemory(buffer);
  return written;
}

// Uses the caller's two buffers and allocates nothing. captureBuffer must hold width x height x 3
// bytes; for raw frames encodeBuffer must hold height times the padded row.
void RB_WriteVideoFrame(const videoCapture_t *video) {
  const int32_t width = video->width, height = video->height;
  const int32_t bytes = R_CaptureBytes(width, height);
  if (!bytes || !video->captureBuffer || !video->encodeBuffer) {
    return;
  }
  be.ReadPixels(video->captureBuffer, width, height);
  R_ApplyGammaToBuffer(video->captureBuffer, bytes);
  if (video->motionJpeg) {
    const int32_t size = ri.JPG_SaveToBuffer(video->encodeBuffer, bytes, r_aviMotionJpegQuality->integer,
                                             width, height, video->captureBuffer, 0);
    ri.CL_WriteAviVideoFrame(video->encodeBuffer, size);
    return;
  }
  const int32_t row = width * 3;
  const int32_t paddedRow = (row + 3) & ~3;
  // Source and target are separate buffers here, so the rows can be padded and swapped front to
  // back.
  for (int32_t y = 0; y < height; y++) {
    const byte *src = video->captureBuffer + (size_t)y * row;
    byte *dst = video->encodeBuffer + (size_t)y * paddedRow;
    for (int32_t x = 0; x < width; x++) {
      dst[x * 3] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3];
    }
    memset(dst + row, 0, (size_t)(paddedRow - row));
  }
  ri.CL_WriteAviVideoFrame(video->encodeBuffer, height * paddedRow);
}

// Without a world the name would have no level in it.
bool R_LevelShotPossible(void) { return tr.world && tr.worldBaseName[0]; }

// Only records the request; RB_RunCaptures does the work, and repeated requests before then merge
// into one.
void R_LevelShot(void) {
  if (!R_LevelShotPossible()) {
    ri.Print(PRINT_WARNING, "WARNING: levelshot needs a loaded level\n");
    return;
  }
  backEnd.captureBits |= CAPTURE_LEVELSHOT;
}

void RB_WriteLevelShot(void) {
  // The level may have gone between the request and the frame.
  if (!R_LevelShotPossible()) {
    return;
  }
  char name[MAX_OSPATH];
  Com_sprintf(name, sizeof(name), "levelshots/%s.tga", tr.worldBaseName);
  const int32_t cw = rl.captureWidth, ch = rl.captureHeight;
  const int32_t bytes = R_CaptureBytes(cw, ch);
  if (!bytes) {
    return;
  }
  byte *allocated = (byte *)ri.Hunk_AllocateTempMemory(bytes + 16);
  // Rounds the start up to a multiple of 16, which moves it by at most 15 of the 16 spare bytes.
  // The original pointer is kept because that is the one to free.
  byte *source = (byte *)(((uintptr_t)allocated + 15) & ~(uintptr_t)15);
  be.ReadPixels(source, cw, ch);
  byte *buffer = (byte *)ri.Hunk_AllocateTempMemory(18 + 128 * 128 * 3);
  memset(buffer, 0, 18);
  buffer[2] = 2;
  // 128 fits in the low byte of the 16-bit size fields, and the high bytes are already zero.
  buffer[12] = 128;
  buffer[14] = 128;
  buffer[16] = 24;
  // Each output pixel averages a 4 x 3 block of a 512 x 384 sampling grid.
  for (int32_t y = 0; y < 128; y++) {
    for (int32_t x = 0; x < 128; x++) {
      int32_t r = 0, g = 0, b = 0;
      for (int32_t yy = 0; yy < 3; yy++) {
        for (int32_t xx = 0; xx < 4; xx++) {
          // Scales the grid to any capture size without leaving the picture: at a width of 1920
          // the last column is 511 * 1920 / 512 = 1916. Captures smaller than the grid repeat
          // pixels.
          const int32_t px = (int32_t)((int64_t)(x * 4 + xx) * cw / 512);
          const int32_t py = (int32_t)((int64_t)(y * 3 + yy) * ch / 384);
          const byte *src = source + ((size_t)py * cw + px) * 3;
          r += src[0];
          g += src[1];
          b += src[2];
        }
      }
      byte *dst = buffer + 18 + (y * 128 + x) * 3;
      // Twelve samples were summed, at most 3060 per channel, so the quotient fits a byte. Blue
      // goes first, which spares a separate swap.
      dst[0] = (byte)(b / 12);
      dst[1] = (byte)(g / 12);
      dst[2] = (byte)(r / 12);
    }
  }
  R_ApplyGammaToBuffer(buffer + 18, 128 * 128 * 3);
  const bool written = ri.FS_WriteFile(name, buffer, 18 + 128 * 128 * 3);
  // Temporary blocks are released in the reverse of the order they were taken.
  ri.Hunk_FreeTempMemory(buffer);
  ri.Hunk_FreeTempMemory(allocated);
  if (written) {
    ri.Print(PRINT_ALL, "Wrote %s\n", name);
  }
}

void R_AutomaticShotName(char *name, int size, const char *ext) {
  qtime_t t;
  memset(&t, 0, sizeof(t));
  ri.Com_RealTime(&t);
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
  Com_sprintf(name, size, "screenshots/shot-%04d%02d%02d-%02d%02d%02d.%s", 1900 + t.tm_year,
              t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ext);
  // Shots taken within the same second share a base name, so suffixes -1, -2 and so on are tried
  // until a name is free, 1000 at most.
  for (int n = 1; n <= 1000 && ri.FS_FileExists(name); n++) {
    Com_sprintf(name, size, "screenshots/shot-%04d%02d%02d-%02d%02d%02d-%d.%s", 1900 + t.tm_year,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, n, ext);
  }
}

}  // namespace

// One handler for several console commands: the command's own name picks the format, with TGA as
// the fallback. It writes no picture, but leaves a bit, a name and a silent flag for
// RB_RunCaptures.
void R_ScreenShot_f(void) {
  if (ri.CL_WindowMinimized() && !RE_CanMinimizeWindow()) {
    ri.Print(PRINT_WARNING, "WARNING: unable to take screenshot when minimized because FBO is not available/enabled.\n");
    return;
  }
  const int argc = ri.Cmd_Argc();
  const char *arg1 = argc > 1 ? ri.Cmd_Argv(1) : "";
  if (strcmp(arg1, "levelshot") == 0) {
    R_LevelShot();
    return;
  }
  const char *command = ri.Cmd_Argv(0);
  int kind = SHOT_TGA;
  if (Y_stricmp(command, "screenshotJPEG") == 0) {
    kind = SHOT_JPEG;
  } else if (Y_stricmp(command, "screenshotBMP") == 0) {
    kind = SHOT_BMP;
  }
  // One shot of a kind can be pending at a time. A second request before the next capture run is
  // dropped, and the first keeps its name.
  if (backEnd.captureBits & shotBits[kind]) {
    return;
  }
  char name[MAX_OSPATH * 2];
  name[0] = '\0';
  bool silent = false;
  bool automatic = true;
  if (strcmp(arg1, "silent") == 0) {
    silent = true;
  } else if (kind == SHOT_BMP && strcmp(arg1, "clipboard") == 0) {
    backEnd.captureBits |= CAPTURE_CLIPBOARD;
    silent = true;
  } else if (argc == 2) {
    // With exactly one other argument, that argument is the file name: "screenshotJPEG base" gives
    // screenshots/base.jpg. With more arguments the automatic name is used.
    Com_sprintf(name, sizeof(name), "screenshots/%s.%s", arg1, shotExtensions[kind]);
    automatic = false;
  }
  // A clipboard shot keeps its empty name, which RB_RunCaptures accepts for that case alone.
  if (automatic && !(kind == SHOT_BMP && (backEnd.captureBits & CAPTURE_CLIPBOARD))) {
    R_AutomaticShotName(name, sizeof(name), shotExtensions[kind]);
  }
  backEnd.captureBits |= shotBits[kind];
  Y_strncpyz(backEnd.captureName[kind], name, sizeof(backEnd.captureName[kind]));
  backEnd.captureSilent[kind] = silent ? qtrue : qfalse;
}

// Stores the pointers, not the data, so both buffers must stay valid until RB_RunCaptures has run.
// Another call before that replaces the pending frame.
void RE_CaptureVideoFrame(int32_t width, int32_t height, byte *captureBuffer,
                          byte *encodeBuffer, qboolean motionJpeg) {
  if (!rl.registered) {
    return;
  }
  backEnd.video.width = width;
  backEnd.video.height = height;
  backEnd.video.captureBuffer = captureBuffer;
  backEnd.video.encodeBuffer = encodeBuffer;
  backEnd.video.motionJpeg = motionJpeg;
  backEnd.captureBits |= CAPTURE_VIDEO;
}

// Carries out the requests gathered since the last run. Screenshots and the level shot use the
// capture size in rl, while video uses the size it was requested with.
void RB_RunCaptures(void) {
  const int32_t w = rl.captureWidth, h = rl.captureHeight;
  for (int kind = 0; kind < SHOT_KINDS; kind++) {
    const char *name = backEnd.captureName[kind];
    if (!(backEnd.captureBits & shotBits[kind])) {
      continue;
    }
    const bool clipboard = kind == SHOT_BMP && (backEnd.captureBits & CAPTURE_CLIPBOARD);
    if (!name[0] && !clipboard) {
      continue;
    }
    bool written;
    if (kind == SHOT_TGA) {
      written = RB_WriteScreenshotTGA(w, h, name);
    } else if (kind == SHOT_JPEG) {
      written = RB_WriteScreenshotJPEG(w, h, name);
    } else {
      written = RB_WriteScreenshotBMP(w, h, name, clipboard);
    }
    if (written && !backEnd.captureSilent[kind] && !clipboard) {
      ri.Print(PRINT_ALL, "Wrote %s\n", name);
    }
  }
  if (backEnd.captureBits & CAPTURE_VIDEO) {
    RB_WriteVideoFrame(&backEnd.video);
  }
  if (backEnd.captureBits & CAPTURE_LEVELSHOT) {
    RB_WriteLevelShot();
  }
  // Names and bits are cleared whether or not the writes succeeded, so a failed capture is not
  // retried. This also drops the clipboard flag, which would otherwise affect the next BMP shot.
  for (int kind = 0; kind < SHOT_KINDS; kind++) {
    backEnd.captureName[kind][0] = '\0';
  }
  backEnd.captureBits = 0;
}
