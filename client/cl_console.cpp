// The in-game console: four scroll-back tabs that keep everything printed, the notify
// lines over the game, the dropped-down console with its input line, the chat line,
// and the console's commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/core/keys.h"
#include "common/files/files.h"

// Turns printed text into coloured character cells, kept per tab in a ring of lines, and draws
// those rows. Con_Print picks the tabs, Con_AddText wraps the text into them, and the draw
// functions read the rows back by line number. Con_InitTabs must run before a tab is used, so
// printing, running and drawing each call it first. Con_RunConsole moves the open fraction towards
// what the key catcher asks for, and Con_DrawConsole then chooses between the full, the sliding
// and the notify view. The key handlers edit the input and chat fields and hand finished lines to
// the command buffer or the server.
#define CON_TEXTSIZE 65536
// Also the most notify lines shown at once, since a line's time sits in slot line % NUM_CON_TIMES
// and is overwritten four lines later.
#define NUM_CON_TIMES 4
#define CON_TABS 4
#define CON_BLANK 0x0720  // a space in colour 7

// Character sizes in pixels; these values hold only until the first Con_CheckResize works them out
// from the screen and con_scale.
int smallCharWidth = 8;
int smallCharHeight = 16;
int bigCharWidth = 16;
int bigCharHeight = 16;
field_t g_consoleField;
field_t chatField;

namespace {

typedef struct {
  int32_t initialized;
  // The low byte of a cell is the character, the high byte its colour index. Rows are linewidth
  // cells wide, and line n is stored in row n % totallines.
  uint16_t text[CON_TEXTSIZE];
  int32_t current;  // line being written; grows for ever
  // Column the next character goes to; 0 whenever newline is set.
  int32_t x;
  int32_t display;  // bottom line shown when scrolled back
  int32_t linewidth;
  int32_t totallines;
  // Left edge in pixels, stored by Con_DrawSolidConsole and used again by the notify lines.
  float xadjust;
  // Share of the console's full height now shown; Con_RunConsole moves it towards finalFrac.
  float displayFrac;
  float finalFrac;
  // Height of the drawn console in pixels, not in text lines; it places the input line.
  int32_t vislines;
  int32_t times[NUM_CON_TIMES];  // real time each of the last lines was written
  vec4_t color;
  // Video width the tab was last laid out for.
  int32_t lastWidth;
  // Text rows in half the screen's height; the unit for paging and for how far back the view may
  // go.
  int32_t vispage;
  int32_t newline;  // the last line ended: the next character opens one
} console_t;

const char *const tabNames[CON_TABS] = {"All", "General", "Frag", "Chat"};
enum { TAB_ALL, TAB_GENERAL, TAB_FRAG, TAB_CHAT };

constexpr int kMaxChatTargets = 64;  // client numbers a chat line may go to
constexpr int kPmIntermission = 5;   // the player state of the intermission

struct consoleState_t {
  console_t tabs[CON_TABS];
  int currentTab;
  int inputWidth;  // the console input line's width in characters
  int chatPlayerNum;  // -1 everyone, else a client number
  // Counts only while chatPlayerNum is -1, because a single target is looked at first.
  int chatTeam;
  int chatTellme;
  char conColorText[256];
  vec4_t conColor;
  // Old cells during a new layout. At 128 KB it is better kept here than on the stack.
  uint16_t reformat[CON_TEXTSIZE];
  // until Con_Init registers "con_scale", the first prints lay out at scale 1
  cvar_t scaleStandby;
  cvar_t *scale;
  cvar_t *notifytime;
  cvar_t *conspeed;
  cvar_t *autoclear;
  cvar_t *timestamp;
  cvar_t *size;
  cvar_t *noprint;
  // When set, gives the time for the stamps in place of Com_RealTime.
  int (*localTime)(qtime_t *qtime);
};

consoleState_t con;

console_t *Con_Current(void) { return &con.tabs[con.currentTab]; }

// Start of the line being written. The pointer is out of date as soon as current changes, so
// callers fetch it again after opening a line.
uint16_t *Con_Row(console_t *c) {
  return c->text + (c->current % c->totallines) * c->linewidth;
}

void Con_Fixup(console_t *c) {
  const int filled = c->current < c->totallines ? c->current + 1 : c->totallines;
  if (c->vispage >= filled) {
    c->display = c->current;
  } else if (c->current - c->display > filled - c->vispage) {
    c->display = c->current - filled + c->vispage;
  } else if (c->display > c->current) {
    c->display = c->current;
  }
}

void Con_ClearTab(console_t *c) {
  // The two bytes of CON_BLANK differ, so memset cannot fill the cells.
  for (int i = 0; i < CON_TEXTSIZE; i++) c->text[i] = CON_BLANK;
  c->newline = 1;
  c->current = 0;
  c->x = 0;
  c->display = 0;
  Con_Fixup(c);
}

// Moves on to the next line and blanks its row, which holds the oldest line once the ring has
// wrapped.
void Con_OpenLine(console_t *c) {
  // Only a view at the bottom follows the new line; one scrolled back stays where it is until
  // Con_Fixup has to push it on. The test must come before current grows.
  if (c->display == c->current) c->display++;
  c->current++;
  uint16_t *line = Con_Row(c);
  for (int i = 0; i < c->linewidth; i++) line[i] = CON_BLANK;
  Con_Fixup(c);
  c->x = 0;
}

void Con_NewLine(console_t *c, bool skipNotify) {
  if (c->current >= 0) {
    c->times[c->current % NUM_CON_TIMES] = skipNotify ? 0 : cls.realtime;
  }
  if (!c->newline) {
    c->newline = 1;
    c->x = 0;
    Con_Fixup(c);
  } else {
    Con_OpenLine(c);  // an empty line
  }
}

// Lays the tab out again when the video width or con_scale has changed. It also sets the global
// character sizes and the input width, which the tabs share.
void Con_CheckResize(console_t *c) {
  const int width = cls.glconfig.vidWidth;
  if (width == c->lastWidth && !con.scale->modified) {
    return;
  }
  c->lastWidth = width;
  const float s = cls.screenScale * con.scale->value;
  // a tiny scale must not make characters vanish or the line width divide by zero
  smallCharWidth = (int)(8 * s);
  smallCharHeight = (int)(16 * s);
  if (smallCharWidth < 1) smallCharWidth = 1;
  if (smallCharHeight < 1) smallCharHeight = 1;
  bigCharWidth = bigCharHeight = smallCharHeight;

  if (width == 0) {  // no renderer yet
    con.inputWidth = 78;
    c->vispage = 4;
    c->linewidth = (int)(78 * con.scale->value);
    if (c->linewidth < 1) c->linewidth = 1;
    // At scale 1 this gives 78 columns and 65536 / 78 = 840 lines; the 16 cells left over are not
    // used.
    c->totallines = CON_TEXTSIZE / c->linewidth;
    Con_ClearTab(c);
    c->display = c->current;
    con.scale->modified = false;
    return;
  }

  // Two columns are left as margins, as text is drawn from column 1. With 8 pixel characters a
  // 1920 pixel screen gives 238 columns for input, while the text rows stop at 120.
  int w = width / smallCharWidth - 2;
  if (w < 1) w = 1;
  con.inputWidth = w;
  g_consoleField.widthInChars = w;
  const int newWidth = w < 120 ? w : 120;
  // Counts rows in half the screen: 1080 pixels with 16 pixel characters give 1080 / 32 - 1 = 32.
  const int newPage = cls.glconfig.vidHeight / (smallCharHeight * 2) - 1;
  if (newWidth == c->linewidth && newPage == c->vispage) {
    return;
  }

  // keep the newest lines: never more than the old buffer held, so none repeats
  int kept = c->current + 1;
  if (kept > c->totallines) kept = c->totallines;
  const int newTotal = CON_TEXTSIZE / newWidth;
  if (kept > newTotal) kept = newTotal;
  const int copyWidth = c->linewidth < newWidth ? c->linewidth : newWidth;
  // Old and new rows overlap in the same buffer, so the copy has to read from a second one.
  memcpy(con.reformat, c->text, sizeof(con.reformat));
  for (int i = 0; i < CON_TEXTSIZE; i++) c->text[i] = CON_BLANK;
  for (int i = 0; i < kept; i++) {
    const uint16_t *from =
        con.reformat + ((c->current - i) % c->totallines) * c->linewidth;
    memcpy(c->text + (kept - 1 - i) * newWidth, from, (size_t)copyWidth * sizeof(uint16_t));
  }
  // Lines have new numbers now, so the old times would belong to the wrong ones.
  memset(c->times, 0, sizeof(c->times));
  c->current = c->display = kept - 1;
  c->vispage = newPage;
  c->linewidth = newWidth;
  c->totallines = newTotal;
  // a line cut shorter than its end goes on in a new line
  if (c->x >= newWidth) {
    c->x = 0;
    c->newline = 1;
  }
  con.scale->modified = false;
}

// Lays out the tabs that have not been set up yet, and does nothing for the others. Text can
// arrive before Con_Init, and without this step linewidth and totallines would be 0 and Con_Row
// would divide by zero.
void Con_InitTabs(void) {
  if (!con.scale) {
    con.scaleStandby.name = (char *)"con_scale";
    con.scaleStandby.string = (char *)"1";
    con.scaleStandby.value = 1.0f;
    con.scaleStandby.integer = 1;
    con.scaleStandby.modified = true;
    con.scale = &con.scaleStandby;
    cls.screenScale = 1.0f;
  }
  for (console_t &c : con.tabs) {
    if (c.initialized) continue;
    c.color[0] = c.color[1] = c.color[2] = c.color[3] = 1.0f;
    // No real width matches this, so each tab gets its first layout even though the first one
    // clears the modified flag of the scale they share.
    c.lastWidth = -9999;
    Con_CheckResize(&c);
    c.initialized = 1;
  }
}

// Writes the text cell by cell, starting in colour 7 whatever the last print ended with.
// Characters compare as signed, so bytes above 127 count as breaks between words, just as spaces
// do, but are still stored.
void Con_AddText(console_t *c, const char *txt, bool skipNotify) {
  int colour = 7;
  // the line being written, found again only when a new one opens
  int rowLine = c->current;
  uint16_t *row = Con_Row(c);
  // whether the text goes on a word the last print left unfinished
  bool midWord = !c->newline && c->x > 0 && (signed char)(row[c->x - 1] & 0xff) > ' ';
  while (*txt) {
    // An escape character followed by another one, a newline or the end of the text is printed as
    // it is. In a doubled escape the second one may still start a colour code with what follows
    // it.
    if (txt[0] == Y_COLOR_ESCAPE && txt[1] && txt[1] != Y_COLOR_ESCAPE && txt[1] != '\n') {
      colour = ColorIndexFromChar(txt[1]);
      txt += 2;
      continue;
    }
    // wrap before a word that would not fit; a word as long as a line or longer
    // stays and is split where the line ends, so it is looked at only where it starts
    if (!midWord && (signed char)*txt > ' ') {
      int l = 0;
      while (l < c->linewidth && (signed char)txt[l] > ' ') l++;
      // With 78 columns, a word of 5 at column 75 moves to the next line, and so does one at
      // column 73 that would end exactly at the edge. When l reaches linewidth the word fits on no
      // line, so moving it would gain nothing.
      if (l != c->linewidth && c->x + l >= c->linewidth) {
        Con_NewLine(c, skipNotify);
      }
    }
    const char ch = *txt++;
    midWord = false;
    if (ch == '\n') {
      Con_NewLine(c, skipNotify);
    } else if (ch == '\r') {
      c->x = 0;
    } else {
      // The next line is opened only when there is a character to put on it.
      if (c->newline) {
        Con_OpenLine(c);
        c->newline = 0;
      }
      if (rowLine != c->current) {
        rowLine = c->current;
        row = Con_Row(c);
      }
      const uint16_t cellColour = (uint16_t)(colour << 8);
      int x = c->x;
      row[x++] = (uint16_t)(cellColour | (unsigned char)ch);
      midWord = (signed char)ch > ' ';
      if (midWord) {
        // the rest of the word needs none of the checks above: store it at once
        while (x < c->linewidth && (signed char)*txt > ' ' && *txt != Y_COLOR_ESCAPE) {
          row[x++] = (uint16_t)(cellColour | (unsigned char)*txt++);
        }
      }
      c->x = x;
      // midWord stays set over this break, so the rest of a split word goes on without another
      // wrap test.
      if (c->x >= c->linewidth) Con_NewLine(c, skipNotify);
    }
  }
  if (c->current >= 0) {
    if (skipNotify) {
      c->times[(c->current % NUM_CON_TIMES + NUM_CON_TIMES - 1) % NUM_CON_TIMES] = 0;
    } else {
      // Text without a newline never passes Con_NewLine, so the unfinished line gets its time
      // here.
      c->times[c->current % NUM_CON_TIMES] = cls.realtime;
    }
  }
}

// Saves renderer calls while the colour stays the same. The caller must first set the draw colour
// that matches *current, or the first characters come out in the wrong one.
void Con_SetColourIndex(int *current, int colour) {
  if (colour != *current) {
    *current = colour;
    re.SetDrawColor(g_color_table[colour % COLOR_TABLE_SIZE]);
  }
}

// One stored line's characters, colour changes included.
void Con_DrawLine(const console_t *c, int line, int x0, int y, int *colour) {
  const uint16_t *text = c->text + (line % c->totallines) * c->linewidth;
  for (int x = 0; x < c->linewidth; x++) {
    if ((text[x] & 0xff) == ' ') continue;
    Con_SetColourIndex(colour, (text[x] >> 8) & 63);
    SCR_DrawSmallChar(x0 + (x + 1) * smallCharWidth, y, text[x] & 0xff);
  }
}

// Hidden while the console slides shut during a connection, as keys no longer go to it; when
// disconnected it is drawn whatever the catcher says.
void Con_DrawInput(const console_t *c) {
  if (cls.state != CONN_DISCONNECTED && !(Key_GetCatcher() & CATCH_CONSOLE)) {
    return;
  }
  const int y = c->vislines - 2 * smallCharHeight;
  re.SetDrawColor(c->color);
  SCR_DrawSmallChar((int)c->xadjust + smallCharWidth, y, ']');
  Field_Draw(&g_consoleField, (int)c->xadjust + 2 * smallCharWidth, y, true, true);
}

// "cl_conColor": up to four numbers 0..255, parsed again only when the text changes.
const float *Con_BackgroundColour(const char *text) {
  if (strcmp(text, con.conColorText)) {
    Y_strncpyz(con.conColorText, text, sizeof(con.conColorText));
    // Numbers that are left out stay 0, the alpha included: "255 128" gives 1, 0.502, 0, 0.
    float v[4] = {0, 0, 0, 0};
    char copy[256];
    Y_strncpyz(copy, text, sizeof(copy));
    char *p = copy;
    for (int i = 0; i < 4; i++) {
      while (*p == ' ' || *p == '\t') p++;
      if (!*p) break;
      const float n = (float)atof(p);
      v[i] = n > 254.99998f ? 1.0f : (n < 0 ? 0.0f : n / 255.0f);
      while (*p && *p != ' ' && *p != '\t') p++;
    }
    memcpy(con.conColor, v, sizeof(v));
  }
  return con.conColor;
}

// Draws the tab labels from y0 down, the console's lower edge in SCREEN_HEIGHT units rather than
// pixels. The current tab is larger and has no line along its top, so it looks joined to the
// console above it.
void Con_DrawTabs(int y0) {
  static const vec4_t black85 = {0, 0, 0, 0.85f};
  static const vec4_t red = {1, 0, 0, 1};
  static const vec4_t redFaint = {1, 0, 0, 0.2f};
  static const vec4_t white = {1, 1, 1, 1};
  static const vec4_t grey = {0.25f, 0.25f, 0.25f, 1};
  int x = 0;
  for (int i = 0; i < CON_TABS; i++) {
    const bool current = i == con.currentTab;
    const float scale = current ? 0.24f : 0.18f;
    const int labelWidth = SCR_FontWidth(tabNames[i], scale);
    // The padding is twice the text inset used below, 15 or 9, which centres the label.
    const int width = labelWidth + (current ? 30 : 18);
    const int height = current ? 22 : 18;
    SCR_FillRect((float)(i ? x + 1 : x), (float)y0, (float)(i ? width - 1 : width),
                 (float)height, black85);
    if (current) {
      SCR_FillRect((float)x, (float)(y0 + height - 1), (float)width, 1, red);
      SCR_FillRect((float)x, (float)y0, 1, (float)height, red);
      SCR_FillRect((float)(x + width - 1), (float)y0, 1, (float)height, red);
      SCR_DrawFontText((float)(x + 15), (float)(y0 + 14), scale, white, tabNames[i], 1);
    } else {
      SCR_FillRect((float)x, (float)y0, (float)width, 1, red);
      SCR_FillRect((float)x, (float)(y0 + height - 1), (float)width, 1, redFaint);
      SCR_FillRect((float)(x + width - 1), (float)y0, 1, (float)height, redFaint);
      SCR_DrawFontText((float)(x + 9), (float)(y0 + 12), scale, grey, tabNames[i], 1);
    }
    x += width;
  }
  SCR_FillRect((float)x, (float)y0, (float)(641 - x), 1, red);
}

// Draws the current tab over frac of the height that con_size allows, in percent. A 1080 pixel
// screen with con_size 100 and frac 0.5 gives 540 pixels. It reads con_size without a check, so
// Con_Init must have run.
void Con_DrawSolidConsole(float frac) {
  console_t *c = Con_Current();
  const int height = cls.glconfig.vidHeight;
  int lines = (int)((float)((height * con.size->integer) / 100) * frac);
  if (lines < 1) {
    return;
  }
  if (re.QueuePostProcess) re.QueuePostProcess();
  if (lines > height) lines = height;

  // background
  float bx = 0, by = 0, bw = SCREEN_WIDTH;
  float bh = (float)((SCREEN_HEIGHT * con.size->integer) / 100) * frac;
  SCR_AdjustFrom640(&bx, &by, &bw, &bh);
  // Kept for the text, which is placed in pixels and does not go through the 640 conversion.
  c->xadjust = bx;
  if (bh >= 1) {
    const char *colorText = Cvar_VariableString("cl_conColor");
    if (!colorText[0]) {
      re.SetDrawColor(g_color_table[7]);
      re.DrawStretchPic(bx, by, bw, bh, 0, 0, 1, 1, cls.consoleShader);
    } else {
      re.SetDrawColor(Con_BackgroundColour(colorText));
      re.DrawStretchPic(bx, by, bw, bh, 0, 0, 1, 1, cls.whiteShader);
    }
  }
  Con_DrawTabs((int)((float)((SCREEN_HEIGHT * con.size->integer) / 100) * frac));

  re.SetDrawColor(g_color_table[1]);
  SCR_DrawSmallString(cls.glconfig.vidWidth - 12 * smallCharWidth, lines - smallCharHeight,
                      PRODUCT_TAG, (int)strlen(PRODUCT_TAG));

  c->vislines = lines;
  const int rows = lines / smallCharWidth - 1;
  // The text starts one row above the input line, which sits two character heights from the lower
  // edge.
  int y = lines - 3 * smallCharHeight;
  int row = c->display;
  const int x0 = (int)c->xadjust;
  if (c->display != c->current) {
    // scrolled back: a row of carets marks the gap to the newest line
    re.SetDrawColor(g_color_table[1]);
    for (int x = 0; x < c->linewidth; x += 4) {
      SCR_DrawSmallChar(x0 + (x + 1) * smallCharWidth, y, '^');
    }
    y -= smallCharHeight;
    // The carets take the bottom row, so the text starts one line further up.
    row--;
  }
  const char *progress = CL_DownloadProgressText();
  if (progress && progress[0]) {
    re.SetDrawColor(g_color_table[5]);
    SCR_DrawSmallString(smallCharWidth, lines - smallCharHeight, progress,
                        (int)strlen(progress));
  }
  int colour = 7;
  // The carets and the download text may have changed the draw colour; it has to agree with colour
  // before Con_DrawLine compares against it.
  re.SetDrawColor(g_color_table[7]);
  for (; c->display - row < rows && row >= 0; row--, y -= smallCharHeight) {
    if (c->current - row >= c->totallines) continue;  // overwritten since
    Con_DrawLine(c, row, x0, y, &colour);
  }
  Con_DrawInput(c);
  re.SetDrawColor(nullptr);
}

// Shows those of the current tab's last four lines that are younger than con_notifytime seconds,
// then the chat line below them while chat has the keys.
void Con_DrawNotify(void) {
  console_t *c = Con_Current();
  const int catcher = Key_GetCatcher();
  const bool modulesIdle = !(catcher & (CATCH_UI | CATCH_CGAME));
  int colour = 7;
  re.SetDrawColor(g_color_table[7]);
  int y = 0;
  const int xoffset = Cvar_VariableIntegerValue("cl_conXOffset");
  for (int i = c->current - NUM_CON_TIMES + 1; i <= c->current; i++) {
    if (i < 0) continue;
    const int time = c->times[i % NUM_CON_TIMES];
    if (time == 0 || cls.realtime - time >= con.notifytime->value * 1000) continue;
    // With a menu or the client game holding the catcher, lines appear only during the
    // intermission.
    if (cl.snap.ps.pm_type != kPmIntermission && !modulesIdle) continue;
    Con_DrawLine(c, i, xoffset + (int)c->xadjust, y, &colour);
    y += smallCharHeight;
  }
  re.SetDrawColor(nullptr);
  if (!modulesIdle || !(catcher & CATCH_MESSAGE)) {
    return;
  }
  // The lines above were counted in pixels, while the chat line is placed in SCREEN_HEIGHT units.
  const int vy = cls.glconfig.vidHeight ? y * SCREEN_HEIGHT / cls.glconfig.vidHeight : 0;
  if (con.chatTellme) {
    SCR_DrawBigString(8, vy, "tell_me:", 1.0f, false);
    // The field starts 8 units after the prompt at 16 units a character: 8 + 8 * 16 + 8 = 144
    // here, and by the same sum 160 and 80 below.
    Field_BigDraw(&chatField, 144, vy, true, true);
  } else if (con.chatTeam) {
    SCR_DrawBigString(8, vy, "say_team:", 1.0f, false);
    Field_BigDraw(&chatField, 160, vy, true, true);
  } else {
    SCR_DrawBigString(8, vy, "say:", 1.0f, false);
    Field_BigDraw(&chatField, 80, vy, true, true);
  }
}

void Con_Clear_f(void) { Con_ClearTab(Con_Current()); }

void Con_Dump_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("usage: condump <filename>\nImportant, dumps only the active tab.\n");
    return;
  }
  char filename[260];
  Y_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
  Com_AddDefaultExtension(filename, sizeof(filename), ".txt");
  // A name with a different extension is refused, so the command writes .txt files only.
  if (Y_stricmp(Com_GetExtension(filename), "txt")) {
    Com_Printf("Con_Dump_f: Only the \".txt\" extension is supported by this command!\n");
    return;
  }
  const fileHandle_t f = FS_FOpenFileWrite(filename);
  if (!f) {
    Com_Printf("ERROR: couldn't open %s.\n", filename);
    return;
  }
  Com_Printf("Dumped console text to %s.\n", filename);
  const console_t *c = Con_Current();
  // Leaves room for the carriage return and newline after a full row.
  char *buffer = (char *)Hunk_AllocateTempMemory(c->linewidth + 3);
  // Oldest line still stored: with current 1000 and 840 lines that is 161.
  const int first = c->current < c->totallines ? 0 : c->current + 1 - c->totallines;
  for (int l = first; l <= c->current; l++) {
    const uint16_t *line = c->text + (l % c->totallines) * c->linewidth;
    int len = 0;
    for (int i = 0; i < c->linewidth; i++) {
      buffer[i] = (char)(line[i] & 0xff);
      // Remembers the end of the last character that is not a space, which drops the padding at
      // the end of the row.
      if (buffer[i] != ' ') len = i + 1;
    }
    buffer[len] = '\r';
    buffer[len + 1] = '\n';
    FS_Write(buffer, len + 2, f);
  }
  Hunk_FreeTempMemory(buffer);
  FS_FCloseFile(f);
}

void Con_CompleteDump(const char *args, int argNum) {
  (void)args;
  if (argNum == 2) {
    Field_CompleteFilename("", "txt", false, FS_LIST_DIRS | FS_LIST_IGNORE_PURE);
  }
}

// Flips the catcher bit, so the same command given again closes the chat line. Callers set the
// target first.
void Con_OpenChat(int width) {
  Field_Clear(&chatField);
  chatField.widthInChars = width;
  Key_SetCatcher(Key_GetCatcher() ^ CATCH_MESSAGE);
}

void Con_MessageMode_f(void) {
  con.chatPlayerNum = -1;
  con.chatTeam = 0;
  Con_OpenChat(30);
}

void Con_MessageMode2_f(void) {
  con.chatPlayerNum = -1;
  con.chatTeam = 1;
  Con_OpenChat(25);
}

// A chat line to a client the client game module names (entry 4 or 5).
void Con_MessageModeTo(int entry) {
  // Without a client game module there is nobody to name a target, and the chat line does not
  // open.
  const int n = cgvm ? (int)VM_Call(cgvm, 0, entry) : -1;
  if (n < 0 || n >= kMaxChatTargets) {
    con.chatPlayerNum = -1;
    return;
  }
  con.chatPlayerNum = n;
  con.chatTeam = 0;
  Con_OpenChat(30);
}

void Con_MessageMode3_f(void) { Con_MessageModeTo(4); }
void Con_MessageMode4_f(void) { Con_MessageModeTo(5); }

// Opens a chat line addressed to the player's own client number.
void Con_TellmeButton_f(void) {
  con.chatPlayerNum = clc.clientNum;
  if (con.chatPlayerNum < 0 || con.chatPlayerNum >= kMaxChatTargets) {
    con.chatPlayerNum = -1;
    return;
  }
  Com_Printf("tellmeButton \n");
  con.chatTellme = 1;
  Con_OpenChat(30);
}

void Con_Tellme_f(void) {
  con.chatPlayerNum = clc.clientNum;
  if (Cmd_Argc() < 2) {
    Com_Printf("usage: tellme <string>\n");
    return;
  }
  char cmd[MAX_STRING_CHARS];
  Com_sprintf(cmd, sizeof(cmd), "tell %i \"%s\"\n", con.chatPlayerNum, Cmd_ArgsFrom(1));
  CL_AddReliableCommand(cmd, false);
}

// Clears the catcher bit rather than flipping it, so calling this with the chat line closed does
// not open it.
void Con_EndChat(void) {
  con.chatTellme = 0;
  Key_SetCatcher(Key_GetCatcher() & ~CATCH_MESSAGE);
  Field_Clear(&chatField);
}

}  // namespace

// A null function goes back to Com_RealTime.
void Con_SetLocalTimeSource(int (*localTime)(qtime_t *qtime)) { con.localTime = localTime; }

// Adds a message to the All tab and to one other. The "[skipnotify]" prefix keeps it off the
// notify lines, and a first byte of 17 or 18 sends it to Frag, 19 to Chat; these marks are removed
// before the text is stored. While cl_noprint is set the message is dropped, not just hidden.
void Con_Print(const char *txt) {
  bool skipNotify = false;
  if (!strncmp(txt, "[skipnotify]", 12)) {
    skipNotify = true;
    txt += 12;
  }
  if (!con.noprint) con.noprint = Cvar_FindVar("cl_noprint");
  if (con.noprint && con.noprint->integer) {
    return;
  }
  Con_InitTabs();

  int tab = TAB_GENERAL;
  switch ((unsigned char)txt[0]) {
    case 17:
    case 18:
      tab = TAB_FRAG;
      txt++;
      break;
    case 19:
      tab = TAB_CHAT;
      txt++;
      break;
    default:
      break;
  }
  // a line that starts gets the local time in front (and the whole at most 8192 bytes)
  char stamp[32];
  stamp[0] = 0;
  char shortened[8192];
  // The All tab decides whether a line starts, and its stamp goes to the second tab as well.
  if (con.tabs[TAB_ALL].x == 0 && con.timestamp && con.timestamp->integer) {
    qtime_t now;
    memset(&now, 0, sizeof(now));
    (con.localTime ? con.localTime : Com_RealTime)(&now);
    Com_sprintf(stamp, sizeof(stamp), "^9%02d:%02d:%02d ^7", now.tm_hour, now.tm_min,
                now.tm_sec);
    // A stamp such as "^909:05:03 ^7" has 13 characters, which leaves 8192 - 1 - 13 = 8178 for the
    // text.
    const size_t room = sizeof(shortened) - 1 - strlen(stamp);
    if (strlen(txt) > room) {
      memcpy(shortened, txt, room);
      shortened[room] = 0;
      txt = shortened;
    }
  }
  // the stamp ends in white, where each added text starts anyway
  const int targets[2] = {TAB_ALL, tab};
  // tab is never TAB_ALL, so no tab gets the message twice.
  for (int t : targets) {
    if (stamp[0]) Con_AddText(&con.tabs[t], stamp, skipNotify);
    Con_AddText(&con.tabs[t], txt, skipNotify);
  }
}

void Con_Init(void) {
  con.notifytime = Cvar_Get("con_notifytime", "3", 0);
  con.conspeed = Cvar_Get("scr_conspeed", "3", 0);
  con.autoclear = Cvar_Get("con_autoclear", "1", CVAR_ARCHIVE_ND);
  // Replaces the standby scale that early prints were laid out with.
  con.scale = Cvar_Get("con_scale", "1", CVAR_ARCHIVE_ND);
  Cvar_CheckRange(con.scale, "0.5", "8", CV_FLOAT);
  con.timestamp = Cvar_Get("con_timestamp", "1", CVAR_ARCHIVE);
  con.size = Cvar_Get("con_size", "100", CVAR_ARCHIVE);
  con.noprint = Cvar_FindVar("cl_noprint");
  Field_Clear(&g_consoleField);
  g_consoleField.widthInChars = con.inputWidth;
  Cmd_AddCommand("clear", Con_Clear_f);
  Cmd_AddCommand("condump", Con_Dump_f);
  Cmd_SetCommandCompletionFunc("condump", Con_CompleteDump);
  Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
  Cmd_AddCommand("messagemode", Con_MessageMode_f);
  Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
  Cmd_AddCommand("messagemode3", Con_MessageMode3_f);
  Cmd_AddCommand("messagemode4", Con_MessageMode4_f);
  Cmd_AddCommand("tellmebutton", Con_TellmeButton_f);
  Cmd_AddCommand("tellme", Con_Tellme_f);
}

void Con_Shutdown(void) {
  // Must list the same names as Con_Init adds, or a command would outlive the console.
  static const char *const commands[] = {"clear",        "condump",      "toggleconsole",
                                         "messagemode",  "messagemode2", "messagemode3",
                                         "messagemode4", "tellmebutton", "tellme"};
  for (const char *name : commands) Cmd_RemoveCommand(name);
}

void Con_SetWidths(int widthInChars) {
  con.inputWidth = widthInChars;
  g_consoleField.widthInChars = widthInChars;
  chatField.widthInChars = widthInChars;
}

// A time of 0 hides a line from the notify area; the text stays in the scroll-back.
void Con_ClearNotify(void) { memset(Con_Current()->times, 0, sizeof(Con_Current()->times)); }

// Shuts the console at once: with both fractions at 0 nothing is left for Con_RunConsole to slide.
void Con_Close(void) {
  if (!com_cl_running || !com_cl_running->integer) {
    return;
  }
  Field_Clear(&g_consoleField);
  Con_ClearNotify();
  Key_SetCatcher(Key_GetCatcher() & ~CATCH_CONSOLE);
  Con_Current()->displayFrac = 0;
  Con_Current()->finalFrac = 0;
}

void Con_ToggleConsole_f(void) {
  // with nothing behind it, the console stays
  if (cls.state == CONN_DISCONNECTED && Key_GetCatcher() == CATCH_CONSOLE) {
    return;
  }
  if (con.autoclear && con.autoclear->integer) {
    Field_Clear(&g_consoleField);
  }
  g_consoleField.widthInChars = con.inputWidth;
  Con_ClearNotify();
  // Only the catcher changes here; Con_RunConsole sees it on a later frame and slides the console.
  Key_SetCatcher(Key_GetCatcher() ^ CATCH_CONSOLE);
}

// With 0 lines it moves a page less two, so two lines stay in sight: a page of 32 moves by 30.
void Con_PageUp(int lines) {
  console_t *c = Con_Current();
  c->display -= lines ? lines : c->vispage - 2;
  Con_Fixup(c);
}

void Con_PageDown(int lines) {
  console_t *c = Con_Current();
  c->display += lines ? lines : c->vispage - 2;
  Con_Fixup(c);
}

void Con_Top(void) {
  console_t *c = Con_Current();
  c->display = c->current - c->totallines;
  Con_Fixup(c);
}

void Con_Bottom(void) { Con_Current()->display = Con_Current()->current; }

// Adding CON_TABS first keeps the value from going negative: tab 0 goes to 3.
void Con_PrevTab(void) { con.currentTab = (con.currentTab + CON_TABS - 1) % CON_TABS; }
void Con_NextTab(void) { con.currentTab = (con.currentTab + 1) % CON_TABS; }

void Con_RunConsole(void) {
  Con_InitTabs();
  console_t *c = Con_Current();
  c->finalFrac = (Key_GetCatcher() & CATCH_CONSOLE) ? 0.5f : 0.0f;
  // Milliseconds times heights per second: at speed 3 a 16 ms frame moves 0.048, so opening to 0.5
  // takes about a sixth of a second. conspeed is null until Con_Init has run.
  const float step = (float)cls.realFrametime * con.conspeed->value * 0.001f;
  if (c->finalFrac < c->displayFrac) {
    c->displayFrac -= step;
    // The last step may overshoot, so it is cut off at the target, or the console would swing
    // around it.
    if (c->displayFrac < c->finalFrac) c->displayFrac = c->finalFrac;
  } else if (c->finalFrac > c->displayFrac) {
    c->displayFrac += step;
    if (c->displayFrac > c->finalFrac) c->displayFrac = c->finalFrac;
  }
}

void Con_DrawConsole(void) {
  Con_InitTabs();
  console_t *c = Con_Current();
  Con_CheckResize(c);
  // Disconnected and with no menu up there is nothing else to show, so the console is drawn at its
  // full height without sliding.
  if (cls.state == CONN_DISCONNECTED && !(Key_GetCatcher() & (CATCH_UI | CATCH_CGAME))) {
    Con_DrawSolidConsole(1.0f);
    return;
  }
  if (c->displayFrac) {
    Con_DrawSolidConsole(c->displayFrac);
  } else if (cls.state == CONN_ACTIVE) {
    Con_DrawNotify();
  }
}

void Con_ChatKeyEvent(int key) {
  if (key == K_ENTER || key == K_KP_ENTER) {
    // An empty line, or one typed outside a running game, is dropped, but the chat line still
    // closes below.
    if (chatField.buffer[0] && cls.state == CONN_ACTIVE) {
      if (con.chatTellme && chatField.buffer[0] == '/') {
        // The command runs locally instead of being sent; a space in place of the slash leaves
        // plain command text.
        chatField.buffer[0] = ' ';
        Cbuf_AddText(chatField.buffer);
        Cbuf_AddText("\n");
      } else {
        char cmd[MAX_STRING_CHARS];
        // A single target comes before the team flag, and -1 with no team flag means everyone.
        if (con.chatPlayerNum != -1) {
          Com_sprintf(cmd, sizeof(cmd), "tell %i \"%s\"\n", con.chatPlayerNum, chatField.buffer);
        } else if (con.chatTeam) {
          Com_sprintf(cmd, sizeof(cmd), "say_team \"%s\"\n", chatField.buffer);
        } else {
          Com_sprintf(cmd, sizeof(cmd), "say \"%s\"\n", chatField.buffer);
        }
        CL_AddReliableCommand(cmd, false);
      }
    }
    Con_EndChat();
    return;
  }
  if (key == K_ESCAPE) {
    Con_EndChat();
    return;
  }
  Field_KeyDownEvent(&chatField, key);
}

// Handles the console's own keys and passes the rest to the input field. The order matters: shift
// with the wheel must be tested for history before the plain wheel scrolls.
void Con_KeyEvent(int key) {
  const bool ctrl = keys[K_CTRL].down != 0;
  const bool shift = keys[K_SHIFT].down != 0;
  field_t *f = &g_consoleField;
  if (key == K_TAB) {
    Field_AutoComplete(f);
    return;
  }
  if (key == K_ENTER || key == K_KP_ENTER) {
    if (cls.state != CONN_ACTIVE && f->buffer[0] && f->buffer[0] != '\\' &&
        f->buffer[0] != '/') {
      // outside a game a typed line is a command; the last character gives way
      int len = (int)strlen(f->buffer);
      // The shifted text and its end mark must fit: at this limit the terminator lands in the last
      // byte, MAX_EDIT_LINE - 1.
      if (len > MAX_EDIT_LINE - 2) len = MAX_EDIT_LINE - 2;
      memmove(f->buffer + 1, f->buffer, (size_t)len);
      f->buffer[0] = '\\';
      f->buffer[len + 1] = 0;
      if (f->cursor < len + 1) f->cursor++;
    }
    Com_Printf("]%s\n", f->buffer);
    if (f->buffer[0] == '\\' || f->buffer[0] == '/') {
      Cbuf_AddText(f->buffer + 1);
      Cbuf_AddText("\n");
    } else if (!f->buffer[0]) {
      // An empty line is echoed as a bare prompt but does not enter the history.
      return;
    } else {
      // Reached only in a running game, since elsewhere the text has been given a backslash above;
      // plain text is then said as chat.
      Cbuf_AddText("cmd say ");
      Cbuf_AddText(f->buffer);
      Cbuf_AddText("\n");
    }
    // The history has to take the line before the field is cleared.
    Hist_Add(f);
    Field_Clear(f);
    f->widthInChars = con.inputWidth;
    // The commands above are only queued, so this shows the echoed line before they run.
    if (cls.state == CONN_DISCONNECTED) SCR_UpdateScreen();
    return;
  }
  if (key == K_UPARROW || key == K_KP_UPARROW || (ctrl && key == 'p') ||
      (shift && key == K_MWHEELUP)) {
    Hist_Prev(f);
    f->widthInChars = con.inputWidth;
    return;
  }
  if (key == K_DOWNARROW || key == K_KP_DOWNARROW || (ctrl && key == 'n') ||
      (shift && key == K_MWHEELDOWN)) {
    Hist_Next(f);
    f->widthInChars = con.inputWidth;
    return;
  }
  if (key == K_PGUP || key == K_MWHEELUP) {
    // One line at a time; with ctrl the 0 asks for a whole page.
    Con_PageUp(ctrl ? 0 : 1);
    return;
  }
  if (key == K_PGDN || key == K_MWHEELDOWN) {
    Con_PageDown(ctrl ? 0 : 1);
    return;
  }
  if (ctrl && key == K_HOME) {
    Con_Top();
    return;
  }
  if (ctrl && key == K_END) {
    Con_Bottom();
    return;
  }
  if (ctrl && key == 'l') {
    Cbuf_AddText("clear\n");
    return;
  }
  if ((shift && key == K_LEFTARROW) || key == K_MOUSE1) {
    Con_PrevTab();
    return;
  }
  if ((shift && key == K_RIGHTARROW) || key == K_MOUSE2) {
    Con_NextTab();
    return;
  }
  Field_KeyDownEvent(f, key);
}
