// A fake OpenGL driver behind the window layer's look-up (renderer import slot 51):
// every entry point records its call with the arguments, queries answer from a
// scripted state, and names can be left out of the look-up. The window slots that
// start and stop the context and swap the buffers are recorded too.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/renderer_abi.h"

namespace fakegl {

struct Driver {
  // glGetString
  std::string vendor = "Fake Vendor";
  std::string renderer = "fake renderer\n";
  std::string version = "4.6 Fake";
  std::string extensions;
  bool noExtensions = false;  // glGetString(GL_EXTENSIONS) answers null
  // glGetIntegerv by name; a name not here is refused and its value left alone.
  std::map<uint32_t, int32_t> integers;
  // Names the look-up does not find; with lookUpAnything every other name is found.
  std::set<std::string> missing;
  // The error a call by that name raises; glGetError answers the first one raised
  // since it was last called, then GL_NO_ERROR.
  std::map<std::string, uint32_t> raises;
  uint32_t pendingError = 0;
  // The error one exact call raises, by its recorded text ("glName(arg, arg)").
  std::map<std::string, uint32_t> raisesCall;
  // glGetInternalformativ's answers by the queried name; others leave the value alone.
  std::map<uint32_t, int32_t> internalFormat;
  uint32_t framebufferStatus = 0x8CD5;
  // What a glReadPixels of GL_DEPTH_COMPONENT as GL_FLOAT reads at every pixel.
  float depth = 1.0f;

  // What was called, as "glName(arg, arg)"; unsigned arguments in hex.
  std::vector<std::string> calls;
  // The state the fake keeps, for read-backs.
  int32_t activeUnit = 0;
  uint32_t bound[32] = {};
  std::set<uint32_t> enabled;
  bool depthMask = true;
  uint32_t nextTexture = 1;
  uint32_t nextFramebuffer = 1;  // framebuffer and renderbuffer names
  uint32_t nextBuffer = 1;       // buffer object names

  // ARB programs: glGenProgramsARB hands out names from nextProgram, glDeleteProgramsARB
  // takes them back; programs holds the names in use.
  uint32_t nextProgram = 1;
  std::set<uint32_t> programs;

  // The window slots.
  int starts = 0;
  std::vector<int> shutdowns;  // the unload flag of each
  int swaps = 0;
};

Driver &D();
// A driver like the one on this machine: every extension, 8 units, 4.5 compatibility.
void Reset();
// Only the extensions of the text, no others; the limits stay.
void SetExtensions(const std::string &text);

void *GetProcAddress(const char *name);
// Renderer import slots 46 to 48 and 51 on the fake.
void Install(rendererImports_t *imports);

// The recorded calls from index from on, one per line.
std::string Calls(size_t from = 0);
// How many recorded calls begin with prefix.
int Count(const std::string &prefix, size_t from = 0);

}  // namespace fakegl
