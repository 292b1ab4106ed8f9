// The renderer's import table as the tests fill it: the engine's own services in the
// slots the client fills with them, and recorders in the slots that reach the window,
// the display, the clipboard, the clock and the video writer. JPEG goes through
// the client's JPEG services, both ways. Free of the test framework, so fuzz targets link it too.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "api/renderer_abi.h"

namespace refimports {

// What the windowing slot reports when the renderer starts its device.
struct Window {
  int width = 640;
  int height = 480;
  bool stereo = false;
  bool fullscreen = false;
  int frequency = 0;
  float aspect = 1.0f;
  bool gammaRamp = false;  // the display takes gamma ramps (slot 49)
};

struct ScreenScale {
  float scale;
  int width;
  int height;
};

struct Recorder {
  int clock = 1000;                         // slot 2, milliseconds
  bool minimized = false;                   // slot 41
  qtime_t time{};                           // slot 45
  Window window;                            // slots 49, 52
  bool vulkan = true;                       // slot 52 filled at all
  int vulkanStarts = 0;                     // slot 52 calls
  std::vector<int> vulkanStops;             // slot 53: the unload flag of each call
  int gammaSaves = 0;                       // slot 49 calls
  std::vector<std::string> gammaRamps;      // slot 50: 768 bytes each
  std::vector<ScreenScale> screenScales;    // slot 42
  std::vector<std::string> clipboard;       // slot 43: the bitmaps handed over
  std::vector<std::string> videoFrames;     // slot 37
  std::vector<int> jpegQualities;           // slots 38 and 39
  std::vector<std::string> jpegLoads;       // slot 40: the names asked for
};

// The recorders; Reset puts them back to their defaults.
Recorder &Rec();
void Reset();

// A full import table over the running engine and the recorders.
rendererImports_t Imports();

// A full-image 640 x 480 scene with a 90 x 73.74 degree view down +x from the origin.
inline sceneDef_t FullScene(int flags) {
  sceneDef_t s;
  memset(&s, 0, sizeof(s));
  s.width = 640;
  s.height = 480;
  s.fovX = 90;
  s.fovY = 73.74f;
  s.viewAxis[0][0] = s.viewAxis[1][1] = s.viewAxis[2][2] = 1;
  s.flags = flags;
  return s;
}

}  // namespace refimports
