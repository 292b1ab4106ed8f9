// A back end for front-end tests: it records every call with its arguments as one
// line of text, takes its device flags from the test, hands out increasing handles
// and answers read-backs with a test picture. Free of the test framework, so fuzz
// targets link it too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "renderer/backend.h"

namespace recbackend {

// One upload of image texels: the whole level chain as handed over.
struct Upload {
  std::string image;
  int x = 0, y = 0, width = 0, height = 0;
  bool mipmap = false;
  int bytesPerTexel = 0;
  int64_t length = 0;  // the bytes the caller said it handed over
  std::vector<byte> bytes;
};

struct Recorder {
  backEndStatus_t status{};         // the flags the front end reads; set by the test
  bool failStart = false;           // Initialize leaves the device inactive
  bool submit = true;               // EndFrame submits (fencePending)
  std::string extensions;           // copied into the configuration by Initialize
  std::vector<std::string> calls;   // one line per call
  int nextHandle = 1;
  // The read-back answer, bottom row first; Gradient by default.
  std::function<void(byte *rgb, int width, int height)> picture;
  std::vector<Upload> uploads;      // every UploadImageData, in order
  std::vector<std::string> gammaPipelines;  // RebuildGammaPipelines calls ("rebuild")
  std::vector<vk_pipeline_def_t> pipelines; // the definition cache, by index
  int maxBoundDescriptorSets = 8;           // MaxBoundDescriptorSets answers this
  // Draws: a look at the batch as each draw sees it, the uniforms pushed (32 floats
  // each), whether pushes fail as on a full buffer, the screen copy's descriptor.
  std::function<void(const tessBatch_s *batch)> onDraw;
  std::vector<std::vector<float>> uniforms;
  int uniformUsed = 0;
  bool pushFails = false;
  uint64_t screenMapDescriptor = 0;
  std::vector<byte> staticBuffer;           // the last CreateStaticBuffer's bytes
  std::vector<uint32_t> uploadedIndexes;    // every UploadIndexes, back to back
  // The flares' visibility slots by record number, as the device would have written
  // them; the test sets them, ZeroFlareVisibility clears them.
  uint32_t flareSlots[256] = {};
};

Recorder &Rec();
// Fresh flags (an on-screen device that can clear fast) and an empty call log.
void Reset();
const rendererBackEnd_t *Table();

// The next handle of the recorded device: 1, 2, 3, ...
int NewHandle();

// The calls joined with line feeds; the calls whose line starts with the prefix.
std::string Log();
std::vector<std::string> Calls(const std::string &prefix);

// The test picture: for pixel (x, y), y counted from the bottom row, red rises from 0
// to 255 across the width, green from 0 to 255 over the height, blue falls slowly.
void Gradient(byte *rgb, int width, int height);
void GradientPixel(int x, int y, int width, int height, byte out[3]);

}  // namespace recbackend
