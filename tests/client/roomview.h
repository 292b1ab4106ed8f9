// The closed room of six constant colours the client programs' end-to-end tests draw,
// the test's own ray cast of a view into it and the screenshot reader that compares a
// picture with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/dvtest.h"

namespace roomview {

// The open box inside the walls, the walls' shaders and their colours (bytes).
extern const float kRoomMins[3], kRoomMaxs[3];
extern const char *const kWallShaders[6];
extern const int kWallColours[6][3];

// The room's archive in the home's base game folder: the map and its shader script.
void WriteRoom(const dvtest::TempDir &home);

struct View {
  float origin[3];
  float angles[3];  // pitch, yaw, roll in degrees
  float fov;        // horizontal, degrees
  // The client game module's cvars for this view.
  std::string Cvars() const;
};

struct Axes {
  double forward[3], left[3], up[3];
};
Axes ViewAxes(const View &v);

// The wall the ray through the centre of pixel (x, y), counted from the top left,
// meets first.
int WallAt(const View &v, const Axes &a, int width, int height, int x, int y);

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
  const uint8_t *At(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

// An uncompressed true-colour TGA, as the screenshots are written.
Picture ReadTga(const std::string &path);

// Every pixel more than 2 from an edge between walls has its wall's colour (+-3 per
// channel) and each wall in view is seen over a fair area; what differs, or "".
std::string CompareWithRayCast(const Picture &p, const View &v, int width, int height);

}  // namespace roomview
