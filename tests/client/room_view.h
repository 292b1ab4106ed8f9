// The closed room of six constant colours the client programs' end-to-end tests draw,
// the views into it, the test's own ray cast of what a view must show, and the pictures
// read from screenshots and from the X server.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pk3writer.h"
#include "room.h"
#include "tests/support/child.h"
// After gtest: Xlib's macros would rename its identifiers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace roomview {

// ---------------------------------------------------------------- the room

// The open box inside the walls, the walls' shaders and their colours (bytes).
const float kRoomMins[3] = {-640, -448, 0}, kRoomMaxs[3] = {-128, 64, 256};
const char *const kWallShaders[6] = {"textures/room/west",  "textures/room/east",
                                     "textures/room/south", "textures/room/north",
                                     "textures/room/floor", "textures/room/ceiling"};
const int kWallColours[6][3] = {{204, 102, 51}, {51, 102, 204}, {102, 204, 51},
                                {204, 51, 153}, {51, 204, 204}, {153, 153, 51}};

// The room's archive in the home's base game folder: the map and its shader script.
// Each wall's one stage is its constant colour, or the lines of stage when given.
inline void WriteRoom(const dvtest::TempDir &home, const char *stage = nullptr) {
  std::string shaders[6], script;
  for (int i = 0; i < 6; i++) {
    shaders[i] = kWallShaders[i];
    char text[512];
    if (stage) {
      std::snprintf(text, sizeof(text), "%s\n{\n\tsurfaceparm nolightmap\n\t{\n%s\t}\n}\n", kWallShaders[i], stage);
    } else {
      std::snprintf(text, sizeof(text),
                    "%s\n{\n\tsurfaceparm nolightmap\n\t{\n\t\tmap $whiteimage\n"
                    "\t\trgbGen const ( %.6f %.6f %.6f )\n\t}\n}\n",
                    kWallShaders[i], kWallColours[i][0] / 255.0, kWallColours[i][1] / 255.0,
                    kWallColours[i][2] / 255.0);
    }
    script += text;
  }
  const mapwriter::Map map = mapwriter::ClosedRoom(
      kRoomMins, kRoomMaxs, 16, shaders,
      "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_start\"\n"
      "\"origin\" \"-384 -192 24\"\n}\n");
  const std::vector<uint8_t> bsp = mapwriter::Serialize(map);
  std::filesystem::create_directories(home.path() / "yxdv4");
  ASSERT_TRUE(pk3writer::Write(home.str() + "/yxdv4/room.pk3",
                               {{"maps/room.bsp", std::string(bsp.begin(), bsp.end())},
                                {"scripts/room.shader", script}}));
}

// ---------------------------------------------------------------- views and pictures

struct View {
  float origin[3];
  float angles[3];  // pitch, yaw, roll in degrees
  float fov;        // horizontal, degrees
  // The client game module's cvars for this view.
  std::string Cvars() const {
    char text[256];
    std::snprintf(text, sizeof(text),
                  "+set cg_viewOrigin %g %g %g +set cg_viewAngles %g %g %g +set cg_viewFov %g",
                  origin[0], origin[1], origin[2], angles[0], angles[1], angles[2], fov);
    return text;
  }
};

// Looking down into the corner of the west and south walls, and into the opposite one.
const View kSouthWest = {{-200, 0, 200}, {20, -135, 0}, 90};
const View kNorthEast = {{-560, -380, 60}, {-10, 40, 0}, 100};

struct Axes {
  double forward[3], left[3], up[3];
};

inline Axes ViewAxes(const View &v) {
  const double d = M_PI / 180.0;
  const double sp = std::sin(v.angles[0] * d), cp = std::cos(v.angles[0] * d);
  const double sy = std::sin(v.angles[1] * d), cy = std::cos(v.angles[1] * d);
  const double sr = std::sin(v.angles[2] * d), cr = std::cos(v.angles[2] * d);
  return {{cp * cy, cp * sy, -sp},
          {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp},
          {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
}

// The wall the ray through the centre of pixel (x, y), counted from the top left,
// meets first.
inline int WallAt(const View &v, const Axes &a, int width, int height, int x, int y) {
  const double tx = std::tan(v.fov * M_PI / 360.0), ty = tx * height / width;
  const double sx = (2.0 * (x + 0.5) / width - 1.0) * tx;
  const double sy = (1.0 - 2.0 * (y + 0.5) / height) * ty;
  int wall = -1;
  double nearest = 1e30;
  for (int k = 0; k < 3; k++) {
    const double d = a.forward[k] - sx * a.left[k] + sy * a.up[k];
    if (d == 0) continue;
    const double t = ((d > 0 ? kRoomMaxs[k] : kRoomMins[k]) - v.origin[k]) / d;
    if (t < nearest) {
      nearest = t;
      wall = 2 * k + (d > 0 ? 1 : 0);
    }
  }
  return wall;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
  const uint8_t *At(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

// An uncompressed true-colour TGA, as the screenshots are written.
inline Picture ReadTga(const std::string &path) {
  Picture p;
  std::ifstream in(path, std::ios::binary);
  const std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 18 || f[2] != 2) return p;
  const auto u8 = [&](size_t i) { return (unsigned)(uint8_t)f[i]; };
  const int w = (int)(u8(12) | u8(13) << 8), h = (int)(u8(14) | u8(15) << 8);
  const int bytes = (int)u8(16) / 8;
  const bool topFirst = (u8(17) & 0x20) != 0;
  const size_t data = 18 + u8(0);
  if ((bytes != 3 && bytes != 4) || f.size() < data + (size_t)w * h * bytes) return p;
  p.width = w;
  p.height = h;
  p.rgb.resize((size_t)w * h * 3);
  for (int y = 0; y < h; y++) {
    const int row = topFirst ? y : h - 1 - y;
    for (int x = 0; x < w; x++) {
      const size_t s = data + ((size_t)row * w + x) * bytes;
      uint8_t *d = &p.rgb[((size_t)y * w + x) * 3];
      d[0] = (uint8_t)f[s + 2];
      d[1] = (uint8_t)f[s + 1];
      d[2] = (uint8_t)f[s];
    }
  }
  return p;
}

// Every pixel more than 2 from an edge between walls has its wall's colour (+-3 per
// channel) and each wall in view is seen over a fair area; what differs, or "".
inline std::string CompareWithRayCast(const Picture &p, const View &v, int width, int height) {
  if (p.width != width || p.height != height) {
    return "a picture of " + std::to_string(p.width) + "x" + std::to_string(p.height) +
           ", not " + std::to_string(width) + "x" + std::to_string(height);
  }
  const Axes a = ViewAxes(v);
  std::vector<int> walls((size_t)width * height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) walls[(size_t)y * width + x] = WallAt(v, a, width, height, x, y);
  }
  int compared[6] = {0}, seen[6] = {0}, wrong = 0;
  std::string first;
  for (int y = 2; y < height - 2; y++) {
    for (int x = 2; x < width - 2; x++) {
      const int wall = walls[(size_t)y * width + x];
      seen[wall]++;
      bool edge = false;
      for (int dy = -2; dy <= 2 && !edge; dy++) {
        for (int dx = -2; dx <= 2; dx++) edge |= walls[(size_t)(y + dy) * width + x + dx] != wall;
      }
      if (edge) continue;
      compared[wall]++;
      const uint8_t *c = p.At(x, y);
      bool same = true;
      for (int k = 0; k < 3; k++) same &= std::abs((int)c[k] - kWallColours[wall][k]) <= 3;
      if (same) continue;
      if (++wrong <= 5) {
        char line[160];
        std::snprintf(line, sizeof(line), "(%d, %d) is %d %d %d, wall %d is %d %d %d\n", x, y,
                      c[0], c[1], c[2], wall, kWallColours[wall][0], kWallColours[wall][1],
                      kWallColours[wall][2]);
        first += line;
      }
    }
  }
  if (wrong) return std::to_string(wrong) + " pixels differ, among them\n" + first;
  for (int w = 0; w < 6; w++) {
    if (seen[w] > 400 && compared[w] < seen[w] / 2) {
      return "wall " + std::to_string(w) + " was hardly compared";
    }
  }
  return "";
}

// What the X server shows in a window, read from the server without the back end.
inline Picture WindowPicture(Display *display, Window window) {
  Picture p;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return p;
  XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                            (unsigned)attributes.height, AllPlanes, ZPixmap);
  if (!image) return p;
  p.width = attributes.width;
  p.height = attributes.height;
  const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      const unsigned long v = XGetPixel(image, x, y);
      for (unsigned long m : masks) {
        unsigned long c = v & m, mm = m;
        while (mm && !(mm & 1)) {
          c >>= 1;
          mm >>= 1;
        }
        p.rgb.push_back((uint8_t)c);
      }
    }
  }
  XDestroyImage(image);
  return p;
}

// The walls whose colour (+-3) at least a tenth of the picture's pixels have, as a set of
// bits; bit 6 when more than a tenth have none of them.
inline int WallsShown(const Picture &p) {
  int counts[7] = {0};
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) {
    int wall = 6;
    for (int w = 0; w < 6 && wall == 6; w++) {
      bool same = true;
      for (int k = 0; k < 3; k++) same &= std::abs((int)p.rgb[i + k] - kWallColours[w][k]) <= 3;
      if (same) wall = w;
    }
    counts[wall]++;
  }
  int bits = 0;
  for (int w = 0; w < 7; w++) {
    if (counts[w] * 10 > p.width * p.height) bits |= 1 << w;
  }
  return bits;
}

// ---------------------------------------------------------------- the moving box

// The last lines a program printed, for failure messages, without the lines the test
// modules print every frame.
inline std::string Tail(dvtest::ChildProgram &p) {
  std::istringstream in(p.Output());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ui: fullscreen", 0) == 0 || line.rfind("cgame: usercmd", 0) == 0 ||
        line.rfind("cgame: snapshot", 0) == 0 || line.rfind("cgame: submit", 0) == 0) {
      continue;
    }
    lines.push_back(line);
  }
  std::string text;
  for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); i++) text += lines[i] + "\n";
  return text;
}

// Where a point of the world lands in a picture of the view, in pixels from the top left.
inline bool Project(const View &v, int width, int height, const float point[3], double *x, double *y) {
  const Axes a = ViewAxes(v);
  double d[3], f = 0, l = 0, u = 0;
  for (int k = 0; k < 3; k++) d[k] = point[k] - v.origin[k];
  for (int k = 0; k < 3; k++) {
    f += d[k] * a.forward[k];
    l += d[k] * a.left[k];
    u += d[k] * a.up[k];
  }
  if (f <= 1) return false;
  const double tx = std::tan(v.fov * M_PI / 360.0), ty = tx * height / width;
  *x = (1.0 - l / f / tx) * 0.5 * width;
  *y = (1.0 - u / f / ty) * 0.5 * height;
  return true;
}

// Whether the pixels within 2 of (x, y) are all the moving box's magenta (+-3).
inline bool MagentaAround(const Picture &p, double x, double y) {
  const int cx = (int)x, cy = (int)y;
  if (cx < 2 || cy < 2 || cx >= p.width - 2 || cy >= p.height - 2) return false;
  for (int dy = -2; dy <= 2; dy++) {
    for (int dx = -2; dx <= 2; dx++) {
      const uint8_t *c = p.At(cx + dx, cy + dy);
      if (c[0] < 252 || c[1] > 3 || c[2] < 252) return false;
    }
  }
  return true;
}

// Takes screenshots of a client program joined to a dedicated server of the sample level
// (with "cg_entityShader" sample/mover and "cg_printSubmits" 1, looking from the view)
// until two show the moving box at least 48 units apart; in each, the box is where the
// test projects the origin the client game module last submitted before the picture.
inline void ExpectMovingBoxWhereOriginsProject(
    dvtest::ChildProgram &client, const dvtest::TempDir &clientHome, const View &view,
    Picture (*shot)(dvtest::ChildProgram &, const dvtest::TempDir &, const std::string &)) {
  // Screenshots until two show the box at least 48 units apart; in each, the box's
  // origin is the last the module submitted before the picture was written.
  struct Seen {
    Picture picture;
    double x, y;
    float origin[3];
  };
  std::vector<Seen> seen;  // every picture with the box clear of the world's origin
  int pair[2] = {-1, -1};
  std::string origins;
  for (int i = 0; i < 20 && pair[0] < 0; i++) {
    const std::string name = "box" + std::to_string(i);
    Seen s;
    s.picture = shot(client, clientHome, name);
    const std::string &out = client.Output();
    const size_t wrote = out.find("Wrote screenshots/" + name + ".tga\n");
    ASSERT_NE(wrote, std::string::npos);
    size_t at = wrote;
    int serverTime = 0, number = 0;
    do {
      at = out.rfind("cgame: submit ", at - 1);
      ASSERT_NE(at, std::string::npos) << Tail(client);
      ASSERT_EQ(std::sscanf(out.c_str() + at, "cgame: submit %d %d %f %f %f", &serverTime, &number,
                            &s.origin[0], &s.origin[1], &s.origin[2]),
                5);
    } while (number != 64);
    origins += " " + std::to_string((int)s.origin[0]) + "@" + std::to_string(serverTime);
    // The box's state puts it on the floor, which hides the sprite's lower half: look
    // halfway up its upper half, 8 units above the origin (the view looks level).
    const float above[3] = {s.origin[0], s.origin[1], s.origin[2] + 8};
    ASSERT_TRUE(Project(view, 640, 480, above, &s.x, &s.y));
    // Clear of the door's and the platform's entities at the world's origin, whose
    // stand-in axes cross the box's path there.
    if (s.origin[0] >= 24) {
      for (size_t k = 0; k < seen.size() && pair[0] < 0; k++) {
        if (std::fabs(s.origin[0] - seen[k].origin[0]) >= 48) {
          pair[0] = (int)k;
          pair[1] = (int)seen.size();
        }
      }
      seen.push_back(std::move(s));
    }
    // The box comes back every 1024 ms: on a loaded machine one screenshot can take about
    // that long, so the waits vary to keep the pictures from always catching one phase.
    usleep(150000 + (i * 389 % 1024) * 1000);
  }
  ASSERT_GE(pair[0], 0) << "origins seen:" << origins;
  for (int i = 0; i < 2; i++) {
    const Seen &s = seen[pair[i]], &other = seen[pair[1 - i]];
    EXPECT_TRUE(MagentaAround(s.picture, s.x, s.y)) << s.origin[0] << " at " << s.x << ", " << s.y;
    EXPECT_FALSE(MagentaAround(s.picture, other.x, other.y)) << other.origin[0];
  }
}

}  // namespace roomview
