// The window layers' rules as plain functions: gamma ramps, depth and stencil,
// display-change texts, scaling, window placement and mode choice.
#include "common/core/window_rules.h"

#include <cstdio>

#include "common/core/common.h"
#include "common/core/sys_window.h"

// Does the arithmetic and choices behind gamma, pixel formats, display modes and window placement,
// working on its arguments and, apart from printed warnings, touching nothing else. The functions
// do not depend on each other's state, so they can be called in any order. GLW_BuildGammaRamp
// widens, then clamps, then removes falls; the limits themselves never fall, so the last step
// cannot lift an entry over its limit.
void GLW_BuildGammaRamp(const byte *red, const byte *green, const byte *blue,
                        uint16_t ramp[3][256]) {
  const byte *in[3] = {red, green, blue};
  for (int c = 0; c < 3; c++) {
    for (int i = 0; i < 256; i++) {
      // 257 spreads a byte over the full range: 255 becomes 65535.
      ramp[c][i] = uint16_t(in[c][i] * 257);
    }
    // Displays refuse ramps that rise too steeply in their lower half.
    for (int i = 0; i < 128; i++) {
      // Entry 10 may reach 35328. Entry 127 would get 65280 and is held to 65024.
      unsigned limit = 32768u + 256u * unsigned(i);
      if (i == 127 && limit > 0xFE00u) {
        limit = 0xFE00u;
      }
      if (ramp[c][i] > limit) {
        ramp[c][i] = uint16_t(limit);
      }
    }
    // ... and ramps that fall anywhere.
    for (int i = 1; i < 256; i++) {
      if (ramp[c][i] < ramp[c][i - 1]) {
        ramp[c][i] = ramp[c][i - 1];
      }
    }
  }
}

bool GLW_CheckSavedRamp(uint16_t ramp[3][256]) {
  bool usable = true;
  for (int c = 0; c < 3; c++) {
    // Only high bytes count, so a channel rising by less than one such step can fail.
    if ((ramp[c][0] >> 8) >= (ramp[c][255] >> 8)) {
      usable = false;
    }
  }
  if (!usable) {
    Com_Printf("^3WARNING: device has broken gamma support\n");
  }
  // The result was settled above and stays as it is when the tables are replaced. Red alone is
  // probed, but all three channels are rewritten.
  if ((ramp[0][181] >> 8) == 255) {
    Com_Printf("^3WARNING: suspicious gamma tables, using linear ramp for restoration\n");
    for (int c = 0; c < 3; c++) {
      for (int i = 0; i < 256; i++) {
        ramp[c][i] = uint16_t(i << 8);
      }
    }
  }
  return usable;
}

void GLW_DepthStencilBits(int colorBits, int depthCvar, int stencilCvar, int *depth,
                          int *stencil) {
  // An explicit depth wins over the colour depth, and stencil is granted only from 24 bits up:
  // depth 16 with stencil 8 gives 16 and 0.
  if (depthCvar) {
    *depth = depthCvar;
    *stencil = depthCvar >= 24 ? stencilCvar : 0;
  } else if (colorBits <= 16) {
    *depth = 16;
    *stencil = 0;
  } else {
    *depth = 24;
    *stencil = stencilCvar;
  }
}

// May return the caller's buffer, so the text lasts no longer than that does.
const char *GLW_CDSErrorText(int code, char *buffer, int size) {
  switch (code) {
    case 1: return "restart required\n";
    case -1: return "DISP_CHANGE_FAILED\n";
    case -2: return "bad mode\n";
    case -3: return "not updated\n";
    case -4: return "bad flags\n";
    case -5: return "bad param\n";
    default:
      snprintf(buffer, size_t(size), "unknown error %d\n", code);
      return buffer;
  }
}

void GLW_PrintCDSError(int code) {
  char buffer[32];
  Com_Printf("%s", GLW_CDSErrorText(code, buffer, sizeof(buffer)));
}

int GLW_DesktopScale(int modeWidth, int modeHeight, int rectWidth, int rectHeight) {
  if (rectWidth <= 0 || rectHeight <= 0) {
    return 0;
  }
  // A rectangle covering the whole mode means no scaling. Otherwise 3840 x 2160 over 2560 x 1440
  // gives 150.
  if (rectWidth >= modeWidth && rectHeight >= modeHeight) {
    return 0;
  }
  int scaleX = modeWidth * 100 / rectWidth;
  int scaleY = modeHeight * 100 / rectHeight;
  return scaleX == scaleY ? scaleX : 0;
}

// The right and bottom edges are corrected first, so the left and top win when the window is too
// big. On a monitor at 1920 that is 1920 wide, a window of 800 at 3500 moves to 3040.
void GLW_PlaceWindowOn(int *x, int *y, int w, int h, int monX, int monY, int monW, int monH) {
  if (w < monW && *x + w > monX + monW) {
    *x = monX + monW - w;
  }
  if (*x < monX) {
    *x = monX;
  }
  if (h < monH && *y + h > monY + monH) {
    *y = monY + monH - h;
  }
  if (*y < monY) {
    *y = monY;
  }
}

int GLW_LargerMode(const glwModeInfo_t *modes, int count, int w, int h) {
  int best = -1;
  for (int i = 0; i < count; i++) {
    const glwModeInfo_t &m = modes[i];
    if (m.width < w || m.height < h || m.bitsPerPixel <= 14) {
      continue;
    }
    // Compares by area in 64 bits; equal areas keep the mode listed first.
    if (best < 0 || (long long)m.width * m.height <
                        (long long)modes[best].width * modes[best].height) {
      best = i;
    }
  }
  return best;
}
