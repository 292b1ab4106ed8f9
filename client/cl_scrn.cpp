// The screen: what is drawn in which connection state, bracketed by the renderer's
// frame; the limiter for refreshes forced inside one client frame; the debug graph;
// and the 2D text and rectangle drawing the console, the fields and cinematics use.
#include <cstring>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "sound/sound.h"

namespace {

// The graph is a ring of the last 1024 values, so a display wider than 1024 pixels shows the
// oldest columns as repeats of the newest.
constexpr int kGraphValues = 1024;
constexpr float kCharCell = 0.0625f;  // 16 x 16 characters in the character set

struct screen_t {
  int initialized;
  // Client frame count at the last update; meeting the same count again marks a refresh forced
  // inside that client frame.
  int lastFramecount;
  // Earliest time, in milliseconds, at which another forced refresh is shown; 0 means no limit is
  // running.
  int nextRefreshTime;
  int nesting;
  float graph[kGraphValues];
  // The slot written next, so the newest value sits just before it.
  int graphIndex;
  cvar_t *timegraph;
  cvar_t *debuggraph;
  cvar_t *graphheight;
  cvar_t *graphscale;
  cvar_t *graphshift;
};

screen_t scr;

// Compares the aspect ratios by cross-multiplying, which stays in whole numbers. At 1920x1080 it
// tests 691200 < 921600 and is true; at 640x480 both sides are 307200 and it is false.
bool SCR_WiderThanFourByThree(void) {
  return cls.glconfig.vidHeight * 640 < cls.glconfig.vidWidth * 480;
}

void SCR_DrawDebugGraph(void) {
  const int w = cls.glconfig.vidWidth;
  const int h = cls.glconfig.vidHeight;
  // Every division and modulo below uses this height, so anything under 1 becomes 1.
  const int height = scr.graphheight->integer > 0 ? scr.graphheight->integer : 1;
  re.SetDrawColor(g_color_table[0]);
  re.DrawStretchPic(0, (float)(h - height), (float)w, (float)height, 0, 0, 0, 0,
                    cls.whiteShader);
  re.SetDrawColor(nullptr);
  for (int a = 0; a < w; a++) {
    // Steps back from the newest value. The remainder of a negative number is negative in C++,
    // hence the added ring size: with graphIndex 0 and a 0, -1 becomes 1023.
    const int i = ((scr.graphIndex - a - 1) % kGraphValues + kGraphValues) % kGraphValues;
    float v = scr.graph[i] * (float)scr.graphscale->integer + (float)scr.graphshift->integer;
    // Lifts a negative value by whole heights until it is positive, so it wraps as a large one
    // does. With height 32, -40 gains 64 and becomes 24.
    if (v < 0) {
      v += (float)(height * (1 + (int)(-v / (float)height)));
    }
    // Values beyond the height wrap instead of being clipped: 70 at height 32 draws a bar of 6.
    // The newest value takes the rightmost column.
    const int bar = (int)v % height;
    re.DrawStretchPic((float)(w - 1 - a), (float)(h - bar), 1, (float)bar, 0, 0, 0, 0,
                      cls.whiteShader);
  }
}

// The string's characters with their colour codes: every character drawn goes to draw,
// every colour code to setColour (unless the codes are drawn as text).
template <typename DrawChar, typename SetColour>
void SCR_WalkString(const char *s, bool noColorEscape, DrawChar draw, SetColour setColour) {
  while (*s) {
    if (Y_IsColorString(s)) {
      setColour(s[1]);
      // With noColorEscape the code still changes the colour, but then falls through and its
      // characters are drawn one by one like the rest.
      if (!noColorEscape) {
        s += 2;
        continue;
      }
    }
    draw(*s);
    s++;
  }
}

// A colour code switches to its table colour at the given alpha, unless colours are forced.
void SCR_ColourCode(vec4_t color, char code, float alpha, bool forceColor) {
  if (forceColor) {
    return;
  }
  // The table entry brings its own alpha, which the next line replaces so that a fading string
  // keeps fading after a colour code.
  memcpy(color, g_color_table[ColorIndexFromChar(code)], sizeof(vec4_t));
  color[3] = alpha;
  re.SetDrawColor(color);
}

}  // namespace

void SCR_Init(void) {
  scr.timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT);
  scr.debuggraph = Cvar_Get("debuggraph", "0", CVAR_CHEAT);
  scr.graphheight = Cvar_Get("graphheight", "32", CVAR_CHEAT);
  // the graph takes its bars modulo the height: 0 would divide by zero
  Cvar_CheckRange(scr.graphheight, "1", nullptr, CV_INTEGER);
  scr.graphscale = Cvar_Get("graphscale", "1", CVAR_CHEAT);
  scr.graphshift = Cvar_Get("graphshift", "0", CVAR_CHEAT);
  // Set last: SCR_UpdateScreen does nothing until then, and the drawing behind it reads the cvar
  // pointers without testing them.
  scr.initialized = 1;
}

void SCR_Done(void) { scr.initialized = 0; }

void SCR_DebugGraph(float value) {
  scr.graph[scr.graphIndex] = value;
  scr.graphIndex = (scr.graphIndex + 1) % kGraphValues;
}

// Scales in place from the virtual SCREEN_WIDTH by SCREEN_HEIGHT screen to real pixels; a null
// pointer skips that value. The two axes scale separately, so shapes stretch when the display has
// another aspect ratio.
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h) {
  const float xscale = (float)cls.glconfig.vidWidth / SCREEN_WIDTH;
  const float yscale = (float)cls.glconfig.vidHeight / SCREEN_HEIGHT;
  if (x) *x *= xscale;
  if (y) *y *= yscale;
  if (w) *w *= xscale;
  if (h) *h *= yscale;
}

void SCR_FillRect(float x, float y, float width, float height, const float *color) {
  re.SetDrawColor(color);
  SCR_AdjustFrom640(&x, &y, &width, &height);
  re.DrawStretchPic(x, y, width, height, 0, 0, 0, 0, cls.whiteShader);
  re.SetDrawColor(nullptr);
}

void SCR_DrawChar(int x, int y, float size, int ch) {
  // A plain char may be negative; the mask brings it into 0 to 255, so -1 picks cell 255.
  ch &= 255;
  // A space has nothing to draw, and a character further up than its own size lies wholly above
  // the screen.
  if (ch == ' ' || (float)y < -size) {
    return;
  }
  float ax = (float)x, ay = (float)y, aw = size, ah = size;
  SCR_AdjustFrom640(&ax, &ay, &aw, &ah);
  // The high four bits give the row and the low four the column: 'A' is 65, so row 4 and column 1,
  // at 0.25 and 0.0625 in the texture.
  const float row = (float)(ch >> 4) * kCharCell;
  const float col = (float)(ch & 15) * kCharCell;
  re.DrawStretchPic(ax, ay, aw, ah, col, row, col + kCharCell, row + kCharCell,
                    cls.charSetShader);
}

// Works in real pixels, without the 640-wide scaling SCR_DrawChar applies.
void SCR_DrawSmallChar(int x, int y, int ch) {
  ch &= 255;
  if (ch == ' ' || y < -smallCharHeight) {
    return;
  }
  const float row = (float)(ch >> 4) * kCharCell;
  const float col = (float)(ch & 15) * kCharCell;
  re.DrawStretchPic((float)x, (float)y, (float)smallCharWidth, (float)smallCharHeight, col, row,
                    col + kCharCell, row + kCharCell, cls.charSetShader);
}

// Stops at len characters or at the terminator, whichever comes first. Colour codes are not
// interpreted here and show as text.
void SCR_DrawSmallString(int x, int y, const char *s, int len) {
  for (int i = 0; i < len && s[i]; i++) {
    SCR_DrawSmallChar(x, y, s[i]);
    x += smallCharWidth;
  }
}

// Draws the string twice: a black shadow two units right and down, then the text over it. setColor
// must point to four floats.
void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor,
                       bool forceColor, bool noColorEscape) {
  vec4_t color = {0, 0, 0, setColor[3]};
  re.SetDrawColor(color);
  int xx = x;
  // The shadow ignores the colours but still skips the codes, so its characters line up with those
  // of the second pass.
  SCR_WalkString(
      string, noColorEscape,
      [&](char c) {
        SCR_DrawChar(xx + 2, y + 2, size, c);
        xx += (int)size;
      },
      [](char) {});

  memcpy(color, setColor, sizeof(color));
  re.SetDrawColor(color);
  xx = x;
  SCR_WalkString(
      string, noColorEscape,
      [&](char c) {
        SCR_DrawChar(xx, y, size, c);
        xx += (int)size;
      },
      [&](char code) { SCR_ColourCode(color, code, setColor[3], forceColor); });
  re.SetDrawColor(nullptr);
}

void SCR_DrawBigString(int x, int y, const char *s, float alpha, bool noColorEscape) {
  const vec4_t color = {1.0f, 1.0f, 1.0f, alpha};
  SCR_DrawStringExt(x, y, BIGCHAR_WIDTH, s, color, false, noColorEscape);
}

void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor,
                            bool forceColor, bool noColorEscape) {
  vec4_t color;
  memcpy(color, setColor, sizeof(color));
  re.SetDrawColor(color);
  int xx = x;
  SCR_WalkString(
      string, noColorEscape,
      [&](char c) {
        SCR_DrawSmallChar(xx, y, c);
        xx += smallCharWidth;
      },
      [&](char code) { SCR_ColourCode(color, code, setColor[3], forceColor); });
  re.SetDrawColor(nullptr);
}

// Returns -1 while no font is loaded, which callers can tell from the 0 of a null or empty text.
// Colour codes add no width, and the total is truncated to a whole number.
int SCR_FontWidth(const char *text, float scale) {
  if (!cls.fontLoaded) return -1;
  if (!text) return 0;
  float width = 0;
  for (const char *s = text; *s;) {
    if (Y_IsColorString(s)) {
      s += 2;
      continue;
    }
    // The cast to byte keeps characters above 127 from becoming negative indexes.
    width += (float)cls.consoleFont.glyphs[(byte)*s].xSkip;
    s++;
  }
  return (int)(width * scale * cls.consoleFont.glyphScale);
}

void SCR_DrawFontChar(float x, float y, float width, float height, float scale, float s, float t,
                      float s2, float t2, rhandle_t shader) {
  if (!cls.fontLoaded) return;
  const float xscale = (float)cls.glconfig.vidWidth / SCREEN_WIDTH;
  const float yscale = (float)cls.glconfig.vidHeight / SCREEN_HEIGHT;
  re.DrawStretchPic(x * xscale, y * yscale, width * scale * xscale, height * scale * yscale, s, t,
                    s2, t2, shader);
}

void SCR_DrawFontText(float x, float y, float scale, const float *color, const char *text,
                      int style) {
  if (!cls.fontLoaded || !text) return;
  const float s = scale * cls.consoleFont.glyphScale;
  vec4_t current = {1, 1, 1, 1};
  if (color) memcpy(current, color, sizeof(current));
  // Kept apart because each colour code overwrites all four components, and the caller's alpha
  // must survive that.
  const float alpha = current[3];
  re.SetDrawColor(current);
  const int len = (int)strlen(text);
  for (int i = 0; i < len;) {
    if (Y_IsColorString(text + i)) {
      // The low three bits of the character choose the colour, so '1' and '9' both give entry 1.
      memcpy(current, g_color_table[text[i + 1] & 7], sizeof(current));
      current[3] = alpha;
      re.SetDrawColor(current);
      i += 2;
      continue;
    }
    const glyph_t *g = &cls.consoleFont.glyphs[(byte)text[i]];
    // y is the baseline: each glyph is raised by its own top, so letters of different heights
    // stand on one line.
    const float top = (float)g->top * s;
    if (style == 1 || style == 2) {
      // A black shadow would vanish behind black text, so black text gets a dark grey one.
      const bool black = current[0] == 0 && current[1] == 0 && current[2] == 0;
      const float grey = black ? 0.2f : 0.0f;
      // Style 2 softens the shadow: text at alpha 0.8 casts one at 0.56. Style 1 keeps the text's
      // alpha.
      vec4_t shadow = {grey, grey, grey, style == 2 ? current[3] * 0.7f : current[3]};
      re.SetDrawColor(shadow);
      SCR_DrawFontChar(x + 1, y + 1 - top, (float)g->imageWidth, (float)g->imageHeight, s, g->s,
                       g->t, g->s2, g->t2, g->glyph);
      re.SetDrawColor(current);
    }
    SCR_DrawFontChar(x, y - top, (float)g->imageWidth, (float)g->imageHeight, s, g->s, g->t, g->s2,
                     g->t2, g->glyph);
    x += (float)g->xSkip * s;
    i++;
  }
  re.SetDrawColor(nullptr);
}

void SCR_DrawScreenField(int stereoFrame) {
  re.BeginFrame(stereoFrame);
  const bool uiFullscreen = uivm && VM_Call(uivm, 0, UI_IS_FULLSCREEN);

  if ((uiFullscreen || cls.state < CONN_LOADING) && SCR_WiderThanFourByThree()) {
    // clears the sides next to a 4:3 menu
    re.SetDrawColor(g_color_table[0]);
    re.DrawStretchPic(0, 0, (float)cls.glconfig.vidWidth, (float)cls.glconfig.vidHeight, 0, 0, 0,
                      0, cls.whiteShader);
    re.SetDrawColor(nullptr);
  }

  // When the menu covers the whole screen nothing of the connection state is drawn; the menu
  // itself comes from the UI_REFRESH call after the switch.
  if (uivm && !uiFullscreen) {
    switch (cls.state) {
      case CONN_DISCONNECTED:
        S_StopAllSounds();
        VM_Call(uivm, 1, UI_SET_ACTIVE_MENU, 1);
        break;
      case CONN_CONNECTING:
      case CONN_CHALLENGING:
      case CONN_CONNECTED:
        VM_Call(uivm, 1, UI_REFRESH, cls.realtime);
        VM_Call(uivm, 1, UI_DRAW_CONNECT_SCREEN, 0);
        break;
      case CONN_LOADING:
      case CONN_PRIMED:
        // The game module may not exist yet while loading, so the connect screen must be able to
        // stand alone.
        if (cgvm) {
          CL_CGameRendering(stereoFrame);
        }
        VM_Call(uivm, 1, UI_REFRESH, cls.realtime);
        VM_Call(uivm, 1, UI_DRAW_CONNECT_SCREEN, 1);
        break;
      case CONN_ACTIVE:
        CL_CGameRendering(stereoFrame);
        CL_DrawDemoRecording();
        break;
      case CONN_CINEMATIC:
        SCR_DrawClientCinematic();
        break;
      default:
        Com_Error(ERR_FATAL, "SCR_DrawScreenField: bad cls.state");
    }
  }

  // Later calls draw over earlier ones, so menus cover the game, the console covers the menus and
  // the graph covers everything.
  if ((Key_GetCatcher() & CATCH_UI) && uivm) {
    VM_Call(uivm, 1, UI_REFRESH, cls.realtime);
  }
  Con_DrawConsole();
  if (scr.debuggraph->integer || scr.timegraph->integer ||
      Cvar_VariableIntegerValue("cl_debugMove")) {
    SCR_DrawDebugGraph();
  }
}

void SCR_UpdateScreen(void) {
  if (!scr.initialized || !re.BeginFrame) {
    return;
  }
  if (cls.framecount == scr.lastFramecount) {
    const int now = Sys_Milliseconds();
    // The first forced refresh in a client frame is shown and opens a 16 ms window. If that was at
    // 1000, one at 1010 is discarded, and one at 1016 is shown and moves the limit to 1032.
    if (scr.nextRefreshTime && now < scr.nextRefreshTime) {
      re.DiscardFrame();  // drawn, but not shown
    } else {
      scr.nextRefreshTime = now + 16;
    }
  } else {
    // A new client frame lifts the limit, so its first update is not held back.
    scr.nextRefreshTime = 0;
    scr.lastFramecount = cls.framecount;
  }

  scr.nesting = 1;
  // Stereo draws the whole screen once per eye, numbered 1 and 2, before the single EndFrame; 0
  // means an ordinary picture.
  if (Cvar_VariableIntegerValue("r_anaglyphMode") || cls.glconfig.stereoEnabled) {
    SCR_DrawScreenField(1);
    SCR_DrawScreenField(2);
  } else {
    SCR_DrawScreenField(0);
  }
  if (Cvar_VariableIntegerValue("com_speeds")) {
    re.EndFrame(&com_timeRendererFront, &com_timeRendererBack);
  } else {
    re.EndFrame(nullptr, nullptr);
  }
  scr.nesting = 0;
}
