// Drives the renderer's module-facing operations with arbitrary records, counts,
// handles and floats: entities, polygons, lights, scenes without a world and 2D
// drawing, across frame boundaries. Nothing may crash or touch memory it does not own.
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "fuzz/rf_fuzz.h"

namespace {

const rendererExports_t *re;

using Reader = FuzzReader;

// Callers hand the renderer arrays as long as the counts they pass, the module
// layer sees to that; the fuzzer keeps to the same rule.
polyVertex_t verts[64 * 16];

void Feed(const uint8_t *data, size_t size) {
  Reader in{data, size};
  re->BeginFrame(0);
  for (int step = 0; step < 512 && !in.Done(); step++) {
    switch (in.Byte() % 12) {
      case 0: {
        refEntity_t ent;
        in.Bytes(&ent, sizeof(ent));
        re->AddRefEntityToScene(&ent, in.Byte() & 1);
        break;
      }
      case 1: {
        const rhandle_t shader = in.Int();
        const int32_t numVerts = (int32_t)(in.Byte() % 69) - 4;
        const int32_t numPolys = (int32_t)(in.Byte() % 19) - 2;
        in.Bytes(verts, (size_t)(in.Byte() % 8) * sizeof(polyVertex_t));
        re->AddPolyToScene(shader, numVerts, verts, numPolys);
        break;
      }
      case 2:
      case 3: {
        vec3_t origin = {in.Float(), in.Float(), in.Float()};
        const float intensity = in.Float(), r = in.Float(), g = in.Float(), b = in.Float();
        if (in.Byte() & 1) {
          re->AddLightToScene(origin, intensity, r, g, b);
        } else {
          re->AddAdditiveLightToScene(origin, intensity, r, g, b);
        }
        break;
      }
      case 4: {
        vec3_t start = {in.Float(), in.Float(), in.Float()};
        vec3_t end = {in.Float(), in.Float(), in.Float()};
        const float intensity = in.Float(), r = in.Float(), g = in.Float(), b = in.Float();
        re->AddLinearLightToScene(start, end, intensity, r, g, b);
        break;
      }
      case 5: {
        sceneDef_t scene;
        in.Bytes(&scene, sizeof(scene));
        if (!(in.Byte() & 7)) scene.flags |= RDF_NOWORLDMODEL;
        re->RenderScene(&scene);
        break;
      }
      case 6: {
        float rgba[4] = {in.Float(), in.Float(), in.Float(), in.Float()};
        re->SetDrawColor((in.Byte() & 1) ? rgba : nullptr);
        break;
      }
      case 7: {
        float f[8];
        for (float &v : f) v = in.Float();
        re->DrawStretchPic(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], in.Int());
        break;
      }
      case 8:
        re->StartScene();
        break;
      case 9:
        re->QueuePostProcess();
        break;
      case 10:
        re->DiscardFrame();
        break;
      default:
        re->EndFrame(nullptr, nullptr);
        re->BeginFrame(0);
        break;
    }
  }
  re->EndFrame(nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  re = Fuzz_StartRenderer();
  if (sigsetjmp(errorRecoveryPoint, 1) != 0) {
    // A drop error (a bad entity type, a scene that needs a world) left the frame open.
    Com_ResetErrorState();
    re->EndFrame(nullptr, nullptr);
    return 0;
  }
  errorRecoveryArmed = true;
  Feed(data, size);
  return 0;
}
