// What the renderer benchmarks share: the core and the renderer started once on the
// null back end, with the import table the tests use (scripts served from memory).
#pragma once

#include <cstring>
#include <vector>

#include "fuzz/rf_fuzz.h"

inline const rendererExports_t *BenchRenderer() { return Fuzz_StartRenderer(); }

// The front end's worldless test scene, between a frame's begin and end: 640 x 480, 256
// entities of no model and 256 polygons.
inline void DrawTestScene(const rendererExports_t *re) {
  static polyVertex_t verts[4 * 256];
  refEntity_t ent;
  memset(&ent, 0, sizeof(ent));
  sceneDef_t scene;
  memset(&scene, 0, sizeof(scene));
  scene.width = 640;
  scene.height = 480;
  scene.fovX = 90;
  scene.fovY = 73.7f;
  scene.flags = RDF_NOWORLDMODEL;
  re->StartScene();
  for (int i = 0; i < 256; i++) re->AddRefEntityToScene(&ent, qfalse);
  re->AddPolyToScene(0, 4, verts, 256);
  re->RenderScene(&scene);
}

// The map a benchmark serves from memory as "maps/bench.bsp"; other files come from the
// in-memory scripts.
inline std::vector<uint8_t> &BenchMap() {
  static std::vector<uint8_t> map;
  return map;
}
inline int32_t BenchReadFile(const char *path, void **buffer) {
  if (strcmp(path, "maps/bench.bsp")) return memscripts::ReadFile(path, buffer);
  const std::vector<uint8_t> &map = BenchMap();
  char *copy = (char *)Z_Malloc((int)map.size() + 1);
  if (!map.empty()) memcpy(copy, map.data(), map.size());
  copy[map.size()] = 0;
  *buffer = copy;
  return (int32_t)map.size();
}
