// The batch and the generic stage iterator: a batch begins for a shader and fog, the
// surface routines fill it, and its end draws every stage through the back end with the
// colours and coordinates computed here, then the legacy dynamic lights and the fog pass.
#include <cmath>
#include <cstring>

#include "renderer/rf_effects.h"
#include "renderer/rf_tess.h"

// RB_BeginSurface prepares the shared batch tess, RB_CheckOverflow makes room while it is filled,
// and RB_EndSurface draws and empties it. The drawing goes through the shader's stageIterator
// where there is one. RB_IterateStages is such a routine: it binds images, computes colours and
// coordinates into tess.svars and issues a draw per stage, or hands the batch to RB_DrawLightPass.
// tess_uniforms is one scratch block for fog, eye and light values, and what it held before stays
// until overwritten. Shader, fog and clock are fixed at the batch's begin, so a change of any of
// them needs a new batch.
stageUniforms_t tess_uniforms;
// Where the current light's parameters were pushed; negative means there are none to draw with.
int32_t tess_lightUniformOffset = -1;
// Kept beside the offset because the light pass chooses a pipeline for every batch but works out
// the fog only when it pushes parameters.
int32_t tess_lightFogApplies;

namespace {

// The fog of the previous batch, whatever its shader. The pushed light parameters contain fog
// vectors, so a different fog makes them stale.
int32_t lastFogNum;

void SetEyePosition(stageUniforms_t *u) {
  VectorCopy(backEnd.ori.viewOrigin, u->eyePos);
  u->eyePos[3] = 0.0f;
}

void BindImageAtUnit(int32_t unit, image_t *image) {
  trImages.currentTextureUnit = unit;
  GL_Bind(image);
}

byte ClampColor(float v) {
  // The negated test sends NaN to 0 along with negative values. Further down the fraction is cut,
  // so 254.9 gives 254.
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : (byte)(int32_t)v;
}

void ByteFill(byte (*colors)[4], const byte c[4]) {
  for (int32_t i = 0; i < tess.numVertexes; i++) memcpy(colors[i], c, 4);
}

void DrawTris(void) {
  // At 1, batches drawn after post-processing get no outline; other nonzero values outline them
  // too.
  if (r_showtris->integer == 1 && backEnd.donePostProcess) return;
  if (tess.shader->isSky && r_fastsky->integer) return;
  be.BindPipeline(be.StandardPipeline(DRAW_PIPELINE_TRIS, tess.vboMark ? 1 : 0,
                                      tess.dlightPass ? 1 : 0,
                                      backEnd.viewParms.isMirror ? 1 : 0, 0));
  BindImageAtUnit(0, trImages.whiteImage);
  be.BindIndexes(&tess);
  be.BindGeometry(&tess, VI_POSITIONS);
  be.Draw(&tess, 1, qtrue);
}

// Lines from every vertex along its normal, drawn from the second half of the arrays.
void DrawNormals(void) {
  // Line i joins vertex i to vertex n + i: with n = 3, vertex 1 fills indexes 2 and 3 with 1 and
  // 4. The batch's indexes and colours are overwritten and only the counts are restored, so this
  // has to be the batch's last draw.
  const int32_t n = tess.numVertexes;
  for (int32_t i = 0; i < n; i++) {
    for (int k = 0; k < 3; k++) {
      tess.xyz[n + i][k] = (float)((double)tess.xyz[i][k] + 2.0 * (double)tess.normal[i][k]);
    }
    tess.xyz[n + i][3] = 1.0f;
    tess.indexes[2 * i] = (uint32_t)i;
    tess.indexes[2 * i + 1] = (uint32_t)(n + i);
  }
  const byte light = (byte)trImages.identityLightByte;
  memset(tess.color, light, (size_t)(2 * n) * 4);
  const int32_t savedIndexes = tess.numIndexes;
  const int32_t savedVertexes = tess.numVertexes;
  tess.numIndexes = 2 * n;
  tess.numVertexes = 2 * n;
  BindImageAtUnit(0, trImages.whiteImage);
  be.BindPipeline(be.StandardPipeline(DRAW_PIPELINE_NORMALS, 0, 0, 0, 0));
  be.BindIndexes(&tess);
  be.BindGeometry(&tess, VI_POSITIONS | VI_COLORS0);
  be.Draw(&tess, tess.depthRange, qtrue);
  tess.numIndexes = savedIndexes;
  tess.numVertexes = savedVertexes;
}

// The first modifier reads src and writes the bundle's own array; later ones work on that array in
// place, so shared sources such as tess.st stay untouched. Without modifiers texcoordPtr points
// straight at the source and nothing is copied.
void ComputeTexMods(int32_t b, const stageBundle_t *bundle, float (*src)[2]) {
  float (*dst)[2] = tess.svars.texcoords[b];
  for (int32_t m = 0; m < bundle->numTexMods; m++) {
    const tcMod_t *mod = &bundle->texMods[m];
    switch (mod->type) {
      // Type 0 ends the list: m is set to the count so the loop stops, and the continue skips src
      // = dst, which keeps the result reached so far.
      case 0: m = bundle->numTexMods; continue;
      case 1: RB_TransformTexCoords(mod, src, dst); break;
      case 2: RB_TurbTexCoords(&mod->wave, src, dst); break;
      case 3: RB_ScrollTexCoords(mod->scroll, src, dst); break;
      case 4: RB_ScaleTexCoords(mod->scale, src, dst); break;
      case 5: RB_StretchTexCoords(&mod->wave, src, dst); break;
      case 6: RB_RotateTexCoords(mod->rotateSpeed, src, dst); break;
      case 7: {
        static const float none[2] = {0.0f, 0.0f};
        const sceneEntity_t *ent = backEnd.currentEntity;
        RB_ScrollTexCoords(ent ? ent->e.texCoord : none, src, dst);
        break;
      }
      default:
        ri.Error(ERR_DROP, "ERROR: unknown texmod '%d' in shader '%s'", mod->type,
                 tess.shader->name);
        return;
    }
    src = dst;
  }
  tess.svars.texcoordPtr[b] = src;
}

}  // namespace

// ---------------------------------------------------------------- the batch

void RB_BeginSurface(shader_t *shader, int fogNum) {
  // Stages, pass count and clock below all come from the remap target when there is one.
  shader_t *state = shader->remappedShader ? shader->remappedShader : shader;
  // only a shader prebuilt into the static world buffer, and not remapped, draws from it
  tess.allowVBO = !shader->remappedShader && shader->vboStatic;
  if (fogNum != lastFogNum) {
    tess.dlightUpdateParams = 1;
    lastFogNum = fogNum;
  }
  tess.fogNum = fogNum;
  tess.shader = state;
  tess.xstages = state->stages;
  tess.numPasses = state->stageCount;
  tess.numIndexes = 0;
  tess.numVertexes = 0;
  tess.dlightBits = 0;
  // With a scene time of 12.5 and an offset of 10 the shader's clock reads 2.5; a clampTime of 2
  // would then hold it at 2.
  tess.shaderTime = backEnd.refdef.floatTime - state->timeOffset;
  // Only a positive clamp holds the clock: a negative one would pin every wave below zero.
  if (state->clampTime > 0.0 && tess.shaderTime >= state->clampTime) {
    tess.shaderTime = state->clampTime;
  }
}

// Call this before writing a surface, and read tess.numVertexes as the base for its indexes only
// afterwards, since a flush sets it back to 0. A flush also clears tess.dlightBits, so the
// surface's light bits have to be set after this call.
void RB_CheckOverflow(int32_t verts, int32_t indexes) {
  // Both tests are strict: a batch 10 vertices short of the limit takes 9 more without a flush,
  // but not 10.
  if (tess.numVertexes + verts < SHADER_MAX_VERTEXES &&
      tess.numIndexes + indexes < SHADER_MAX_INDEXES) {
    return;
  }
  shader_t *shader = tess.shader;
  const int32_t fog = tess.fogNum;
  RB_EndSurface();
  // A surface this large would not fit even the batch just emptied, so starting again cannot help.
  if (verts >= SHADER_MAX_VERTEXES) {
    ri.Error(ERR_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
  }
  if (indexes >= SHADER_MAX_INDEXES) {
    ri.Error(ERR_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
  }
  RB_BeginSurface(shader, fog);
}

// Draws queued static-buffer items so that ordinary vertices can follow. The two kinds cannot
// share a batch, because the iterator chooses its geometry source for the whole batch from
// vboMark.
void R_VBOEndBatch(void) {
  if (!tess.vboMark) return;
  shader_t *shader = tess.shader;
  const int32_t fog = tess.fogNum;
  RB_EndSurface();
  RB_BeginSurface(shader, fog);
}

void RB_EndSurface(void) {
  // Vertices without indexes draw nothing, so they are simply discarded. A second call after a
  // finished batch ends here too.
  if (tess.numIndexes == 0) {
    tess.numVertexes = 0;
    tess.vboMark = 0;
    return;
  }
  if (tess.numIndexes > SHADER_MAX_INDEXES) {
    ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
  }
  if (tess.numVertexes > SHADER_MAX_VERTEXES) {
    ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
  }
  shader_t *shader = tess.shader;
  // With r_debugSort at 3 a shader of sort 4 is dropped, until doneSurfaces is set. The batch is
  // still emptied, or its contents would run into the next one.
  if (r_debugSort->integer && r_debugSort->integer < shader->sort && !backEnd.doneSurfaces) {
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.vboMark = 0;
    return;
  }
  if (tess.dlightPass) {
    backEnd.pc.c_dlightVertexes += tess.numVertexes;
    backEnd.pc.c_dlightIndexes += tess.numIndexes;
  } else {
    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
  }
  // A shader not finished for the iterator is drawn whole: one pass.
  backEnd.pc.c_totalIndexes += tess.numIndexes * (tess.numPasses > 0 ? tess.numPasses : 1);
  if (shader == tr.shadowShader) {
    // Shadow volumes only mark the stencil; the model itself was drawn already.
    if (rf->ShadowVolume) {
      rf->ShadowVolume();
    } else {
      RB_StencilShadowVolume();
    }
  } else if (shader->stageIterator) {
    shader->stageIterator();
  } else {
    // A shader not finished for the stage iterator: the device draws the batch whole.
    be.DrawBatch(&tess);
  }
  // Overlays draw the batch's geometry again, so they have to come before the counts are cleared.
  if (rf->BatchOverlays) {
    rf->BatchOverlays();
  } else {
    if (r_showtris->integer) {
      DrawTris();
    }
    // Normals are read from tess.xyz and tess.normal, and the geometry of static-buffer batches is
    // on the device instead.
    if (r_shownormals->integer && !tess.vboMark) {
      DrawNormals();
    }
  }
  tess.numIndexes = 0;
  tess.numVertexes = 0;
  tess.vboMark = 0;
}

// ---------------------------------------------------------------- per stage

void RB_BindBundleImage(const stageBundle_t *bundle) {
  // The image goes to trImages.currentTextureUnit, so the caller has to set that first. A video
  // wins over the screen map, and both win over the image list.
  if (bundle->isVideoMap) {
    ri.CIN_RunCinematic(bundle->videoMapHandle);
    ri.CIN_UploadCinematic(bundle->videoMapHandle);
    return;
  }
  if (bundle->isScreenMap) {
    const uint64_t screen = be.ScreenMapDescriptor();
    // Zero means there is no screen map to sample, and black is bound in its place.
    if (!screen) {
      GL_Bind(trImages.blackImage);
    } else {
      // The descriptor index is the texture unit plus 2, so unit 1 binds at 3.
      be.BindDescriptor(trImages.currentTextureUnit + 2, screen);
    }
    return;
  }
  GL_Bind(bundle->images[R_AnimationFrame(tess.shaderTime, bundle->imageAnimationSpeed,
                                          bundle->numImageAnimations)]);
}

// Gives an index from 0 to count - 1. Time 2.6 at speed 4 with 3 images: 10.4 is cut to 10, and 10
// mod 3 is 1.
int32_t R_AnimationFrame(double shaderTime, double speed, int32_t count) {
  if (count <= 1) return 0;
  // In double: an entity's time far from the scene's would overflow an int.
  const double frames = std::trunc(shaderTime * speed);
  // Negative, NaN and infinite values show the first image; the remainder of an infinite value
  // would be NaN, which has no valid conversion to an integer.
  if (!(frames > 0.0) || !std::isfinite(frames)) return 0;
  return (int32_t)std::fmod(frames, (double)count);
}

// The result is left as a pointer in texcoordPtr[b]. Ready-made sets are only pointed at, while
// generated ones are written to the bundle's own array, which the modifiers may then change in
// place.
void RB_ComputeStageTexCoords(int32_t b, const stageBundle_t *bundle) {
  if (!tess.numVertexes) return;
  float (*own)[2] = tess.svars.texcoords[b];
  float (*src)[2] = own;
  switch (bundle->tcGen) {
    case 1: src = tess.zeroSt; break;
    case 2: src = tess.lightSt; break;
    case 3: src = tess.st; break;
    case 4: RB_EnvironmentTexCoords(own); break;
    case 5: RB_EnvironmentTexCoordsFirstPerson(own, bundle->isScreenMap); break;
    case 6: RB_FogTexCoords(own); break;
    case 7:
      for (int32_t i = 0; i < tess.numVertexes; i++) {
        own[i][0] = DotProduct(tess.xyz[i], bundle->tcGenVectors[0]);
        own[i][1] = DotProduct(tess.xyz[i], bundle->tcGenVectors[1]);
      }
      break;
    default: break;
  }
  ComputeTexMods(b, bundle, src);
  // A merged lightmap is a tile in a larger image, so coordinates are shrunk and moved into it:
  // with scale 0.25 and offset 0.5, 0.4 becomes 0.6. Input and output may be the same array, which
  // works because each value is read before it is overwritten. With tcGen 2 this step is left out.
  if (r_mergeLightmaps->integer && bundle->isLightmap && bundle->tcGen != 2) {
    float (*in)[2] = tess.svars.texcoordPtr[b];
    const float *offset = tess.shader->lightmapTileOffset;
    for (int32_t i = 0; i < tess.numVertexes; i++) {
      own[i][0] = in[i][0] * tr.lightmapScale[0] + offset[0];
      own[i][1] = in[i][1] * tr.lightmapScale[1] + offset[1];
    }
    tess.svars.texcoordPtr[b] = own;
  }
}

// The order counts: the colour switch may write all four bytes, the alpha switch then replaces the
// fourth where its case says so, and fog scales the finished result.
void RB_ComputeStageColors(int32_t b, byte (*colors)[4], const shaderStage_t *stage) {
  (void)b;
  if (!tess.numVertexes) return;
  const stageBundle_t *bundle = &stage->bundle[b];
  const float identity = trImages.identityLight;
  switch (bundle->rgbGen) {
    case 2: {
      static const byte white[4] = {255, 255, 255, 255};
      ByteFill(colors, white);
      break;
    }
    case 3: RB_ColorFromEntity(colors); break;
    case 4: RB_ColorFromOneMinusEntity(colors); break;
    case 5: memcpy(colors, tess.color, (size_t)tess.numVertexes * 4); break;
    case 6:
      // At identity 1 a plain copy gives the same result. Otherwise only the three colours are
      // scaled and alpha is kept: at 0.5 a channel of 200 becomes 100.
      if (identity == 1.0f) {
        memcpy(colors, tess.color, (size_t)tess.numVertexes * 4);
      } else {
        for (int32_t i = 0; i < tess.numVertexes; i++) {
          for (int k = 0; k < 3; k++) colors[i][k] = (byte)(int32_t)(tess.color[i][k] * identity);
          colors[i][3] = tess.color[i][3];
        }
      }
      break;
    case 7:
      for (int32_t i = 0; i < tess.numVertexes; i++) {
        for (int k = 0; k < 3; k++) {
          // A channel of 200 at identity 0.5 gives 55, then 27.5, stored as 27.
          const int32_t c = 255 - tess.color[i][k];
          colors[i][k] = identity == 1.0f ? (byte)c : (byte)(int32_t)((float)c * identity);
        }
      }
      break;
    case 8: RB_ColorFromWave(&bundle->rgbWave, colors); break;
    case 9: RB_DiffuseLightingColors(colors); break;
    case 10: {
      const worldFog_t *fog = RB_BatchFog();
      if (fog) ByteFill(colors, fog->colorBytes);
      break;
    }
    case 11: ByteFill(colors, bundle->constantColor); break;
    default: {
      const byte light = (byte)trImages.identityLightByte;
      const byte c[4] = {light, light, light, light};
      ByteFill(colors, c);
      break;
    }
  }
  switch (bundle->alphaGen) {
    case 0:
      // Vertex colours at identity light 1 keep their alpha.
      if (!((bundle->rgbGen == 5 || bundle->rgbGen == 6) && identity == 1.0f)) {
        for (int32_t i = 0; i < tess.numVertexes; i++) colors[i][3] = 255;
      }
      break;
    case 1: break;
    case 2: RB_AlphaFromEntity(colors); break;
    case 3: RB_AlphaFromOneMinusEntity(colors); break;
    case 4:
      for (int32_t i = 0; i < tess.numVertexes; i++) colors[i][3] = tess.color[i][3];
      break;
    case 5:
      for (int32_t i = 0; i < tess.numVertexes; i++) colors[i][3] = (byte)(255 - tess.color[i][3]);
      break;
    case 6: RB_SpecularAlpha(colors); break;
    case 7: RB_AlphaFromWave(&bundle->alphaWave, colors); break;
    case 8: {
      const float range = tess.shader->portalRange;
      for (int32_t i = 0; i < tess.numVertexes; i++) {
        vec3_t v;
        VectorSubtract(tess.xyz[i], backEnd.viewParms.orientation.origin, v);
        // Alpha grows with the distance from the view and is full at portalRange: with range 256
        // and distance 64, 0.25 * 255 = 63.75 is stored as 63. A range that is not positive gives
        // full alpha and avoids the division.
        const float len = range > 0.0f ? VectorLength(v) / range : 1.0f;
        colors[i][3] = len >= 1.0f ? 255 : ClampColor(len * 255.0f);
      }
      break;
    }
    case 9:
      for (int32_t i = 0; i < tess.numVertexes; i++) colors[i][3] = bundle->constantColor[3];
      break;
    default: break;
  }
  if (tess.fogNum) {
    switch (bundle->fogAdjust) {
      case 1: RB_FogModulateColors(colors); break;
      case 2: RB_FogModulateRGBA(colors); break;
      case 3: RB_FogModulateAlphas(colors); break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------- uniforms

void RB_SetupFogUniforms(stageUniforms_t *u, int32_t *fogApplies) {
  // Writes only the fog fields of u; eye and light fields stay. When fog does not apply, the fog
  // fields keep older values, so the caller must then use a pipeline that does not read them.
  if (!tess.fogNum || !tess.shader->fogPass) {
    *fogApplies = 0;
    return;
  }
  const fogPassParams_t *fp = RB_SetupFogPassParams();
  memcpy(u->fogDistanceVector, fp->fogDistanceVector, sizeof(u->fogDistanceVector));
  memcpy(u->fogDepthVector, fp->fogDepthVector, sizeof(u->fogDepthVector));
  u->fogEyeT[0] = fp->eyeT;
  // The second component is 1 when the eye is inside the fog and 0 when it is outside.
  u->fogEyeT[1] = fp->eyeOutside ? 0.0f : 1.0f;
  if (fp->fogColor) {
    memcpy(u->fogColor, fp->fogColor, sizeof(u->fogColor));
  }
  *fogApplies = 1;
}

int32_t RB_PushUniforms(const stageUniforms_t *uniforms) { return be.PushUniforms(uniforms); }

// ---------------------------------------------------------------- lights

void RB_ProjectDlights(void) {
  // Draws the batch's triangles again for each light marked in tess.dlightBits. It overwrites the
  // first bundle's colours and coordinates, so it must run after the stages are drawn. The scratch
  // arrays are static, so two calls must not overlap.
  static float texCoords[SHADER_MAX_VERTEXES][2];
  static byte colors[SHADER_MAX_VERTEXES][4];
  static byte clipBits[SHADER_MAX_VERTEXES];
  static uint32_t hitIndexes[SHADER_MAX_INDEXES];
  if (!backEnd.refdef.lights) return;
  // Each light has one bit in a 32-bit mask, so lights from index 32 on cannot be marked.
  for (int32_t l = 0; l < backEnd.refdef.numLights && l < 32; l++) {
    if (!(tess.dlightBits & (1 << l))) continue;
    const sceneLight_t *dl = &backEnd.refdef.lights[l];
    const float radius = dl->radius;
    // RB_DlightVertex divides by the radius. The negated test catches NaN as well.
    if (!(radius > 0.0f)) continue;
    for (int32_t i = 0; i < tess.numVertexes; i++) {
      const float modulate = RB_DlightVertex(dl, i, texCoords[i], &clipBits[i]);
      // modulate runs from 0 to 255: a colour of 0.5 at full strength gives 127.5, stored as 127,
      // and colours above 1 level off at 255.
      for (int k = 0; k < 3; k++) colors[i][k] = ClampColor(dl->color[k] * modulate);
      colors[i][3] = 255;
    }
    const int32_t numHit = RB_KeepUnclippedTriangles(clipBits, hitIndexes);
    if (!numHit) continue;
    // The lit triangles and their colours go through the batch's first-bundle arrays.
    memcpy(tess.svars.texcoords[0], texCoords, (size_t)tess.numVertexes * 8);
    memcpy(tess.svars.colors[0], colors, (size_t)tess.numVertexes * 4);
    tess.svars.texcoordPtr[0] = tess.svars.texcoords[0];
    static uint32_t saved[SHADER_MAX_INDEXES];
    const int32_t savedCount = tess.numIndexes;
    // The device takes its indexes from tess, so the lit ones are swapped in for this draw. The
    // full list is put back afterwards because the next light tests every triangle and the
    // overlays draw them all.
    memcpy(saved, tess.indexes, (size_t)savedCount * 4);
    memcpy(tess.indexes, hitIndexes, (size_t)numHit * 4);
    tess.numIndexes = numHit;
    BindImageAtUnit(0, trImages.dlightImage);
    be.BindPipeline(be.StandardPipeline(DRAW_PIPELINE_DLIGHT, dl->additive ? 1 : 0,
                                        tess.shader->cullType, tess.shader->polygonOffset ? 1 : 0, 0));
    be.BindIndexes(&tess);
    be.BindGeometry(&tess, VI_POSITIONS | VI_COLORS0 | VI_TEXCOORDS0);
    be.Draw(&tess, 0, qtrue);
    memcpy(tess.indexes, saved, (size_t)savedCount * 4);
    tess.numIndexes = savedCount;
    backEnd.pc.c_totalIndexes += numHit;
    backEnd.pc.c_dlightIndexes += numHit;
  }
}

// The light sits at the centre of its image, and dl->transformed must be in the same space as
// tess.xyz. With radius 200, an offset of 50 gives 0.75, and offsets beyond 100 fall outside the
// image. The return value is the brightness by depth alone; the image supplies the falloff across
// the other two axes.
float RB_DlightVertex(const sceneLight_t *dl, int32_t i, float st[2], byte *clipOut) {
  const float radius = dl->radius;
  const float scale = 1.0f / radius;
  vec3_t dist;
  VectorSubtract(dl->transformed, tess.xyz[i], dist);
  st[0] = 0.5f + dist[0] * scale;
  st[1] = 0.5f + dist[1] * scale;
  int32_t clip = 0;
  float modulate = 0.0f;
  if (!r_dlightBacks->integer && DotProduct(dist, tess.normal[i]) < 0.0f) {
    // All six bits are set, so a corner facing away never keeps a triangle that its other corners
    // would drop.
    clip = 63;
  } else {
    if (st[0] < 0.0f) clip |= 1;
    else if (st[0] > 1.0f) clip |= 2;
    if (st[1] < 0.0f) clip |= 4;
    else if (st[1] > 1.0f) clip |= 8;
    if (dist[2] > radius) {
      clip |= 16;
    } else if (dist[2] < -radius) {
      clip |= 32;
    } else {
      const float d = std::fabs(dist[2]);
      // Full brightness up to half the radius, then a straight fall to 0. With radius 200, depth
      // 150 gives 50 * 510 / 200 = 127.5, and at depth 100 both branches give 255, so there is no
      // visible step.
      modulate = d < radius * 0.5f ? 255.0f : (radius - d) * 510.0f * scale;
    }
  }
  *clipOut = (byte)clip;
  return modulate;
}

// A triangle goes only when its three corners share a clip bit, that is, lie beyond the same side.
// Bits 1, 1 and 5 share bit 1 and are dropped; 1, 2 and 4 share none and are kept. out needs room
// for tess.numIndexes entries, and the result counts indexes, not triangles.
int32_t RB_KeepUnclippedTriangles(const byte *clipBits, uint32_t *out) {
  int32_t kept = 0;
  for (int32_t i = 0; i + 2 < tess.numIndexes; i += 3) {
    const uint32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
    if (clipBits[a] & clipBits[b] & clipBits[c]) continue;
    out[kept++] = a;
    out[kept++] = b;
    out[kept++] = c;
  }
  return kept;
}

// Draws the batch for the single light in tess.light. Its parameters are pushed once and reused by
// later batches, so whoever changes the light or its transformed position has to set
// tess.dlightUpdateParams. A change of fog sets it in RB_BeginSurface.
void RB_DrawLightPass(void) {
  shader_t *shader = tess.shader;
  if (shader->dlightStage < 0 || shader->dlightStage >= MAX_SHADER_STAGES ||
      !shader->stages[shader->dlightStage] || !tess.light) {
    return;
  }
  if (tess.dlightUpdateParams) {
    stageUniforms_t *u = &tess_uniforms;
    RB_SetupFogUniforms(u, &tess_lightFogApplies);
    const sceneLight_t *light = tess.light;
    // With neither hardware gamma nor an offscreen target, brightness goes into the light's
    // colour: r_intensity 1.5 and r_gamma 2 scale it by 2 * 2.25 = 4.5.
    if (!glConfig.hardwareGamma && !be.status->offscreen) {
      const float scale = 2.0f * std::pow(r_intensity->value, r_gamma->value);
      for (int k = 0; k < 3; k++) u->lightColor[k] = light->color[k] * scale;
    } else {
      VectorCopy(light->color, u->lightColor);
    }
    SetEyePosition(u);
    VectorCopy(light->transformed, u->lightPos);
    u->lightPos[3] = 0.0f;
    // The inverse square of the radius, 0.000025 for a radius of 200; a radius of 0 gives 0
    // instead of a division by zero.
    u->lightColor[3] = light->radius > 0.0f ? 1.0f / (light->radius * light->radius) : 0.0f;
    if (light->linear) {
      vec3_t v;
      VectorSubtract(light->transformed2, light->transformed, v);
      VectorCopy(v, u->lightVector);
      const float len2 = DotProduct(v, v);
      // A segment of length 10 stores 0.01 here, and one without length stores 0.
      u->lightVector[3] = len2 > 0.0f ? 1.0f / len2 : 0.0f;
    }
    tess_lightUniformOffset = RB_PushUniforms(u);
    tess.dlightUpdateParams = 0;
  }
  // A full uniform buffer skips the light until its parameters are pushed again.
  if (tess_lightUniformOffset < 0) return;
  int32_t cull = shader->cullType;
  // A mirrored view reverses the winding of triangles, so cull types 0 and 1 change places. Type 2
  // is two-sided and stays.
  if (backEnd.viewParms.isMirror && cull != 2) cull = 1 - cull;
  const int32_t twoSided = cull == 2 ? 1 : 0;
  // The last argument packs two choices: bit 0 for fog and bit 1 for two-sided, so a fogged
  // two-sided surface passes 3.
  be.BindPipeline(be.StandardPipeline(DRAW_PIPELINE_LIGHT, tess.light->linear ? 1 : 0, cull,
                                      shader->polygonOffset ? 1 : 0,
                                      (tess_lightFogApplies ? 1 : 0) | twoSided << 1));
  if (tess_lightFogApplies) {
    be.BindDescriptor(3, trImages.fogImage ? trImages.fogImage->descriptor : 0);
  }
  const shaderStage_t *stage = shader->stages[shader->dlightStage];
  const int32_t b = shader->dlightBundle >= 0 && shader->dlightBundle < NUM_TEXTURE_BUNDLES
                        ? shader->dlightBundle : 0;
  trImages.currentTextureUnit = 0;
  RB_BindBundleImage(&stage->bundle[b]);
  if (!tess.vboMark) {
    RB_ComputeStageTexCoords(b, &stage->bundle[b]);
  }
  be.BindIndexes(&tess);
  be.BindGeometry(&tess, VI_POSITIONS | VI_NORMALS | (VI_TEXCOORDS0 << b));
  be.Draw(&tess, tess.depthRange, qtrue);
}

// ---------------------------------------------------------------- the iterator

void RB_IterateStages(void) {
  // Once the geometry is ready, a light pass draws its one light and returns; otherwise the
  // stages, the projected lights and the fog follow. Fog comes last so that it also covers the
  // light just added.
  shader_t *shader = tess.shader;
  if (tess.vboMark) {
    // queued items of the static world buffer: their geometry is already on the device
    R_VBOBuildRuns();
    tess.currentStage = 0;
  } else {
    // Has to come first: generated coordinates, colours and the geometry binding all read the
    // deformed positions and normals.
    RB_DeformGeometry();
  }
  if (tess.dlightPass) {
    RB_DrawLightPass();
    return;
  }
  // With fog pipelines the stages draw their own fog, so the separate fog pass at the end is left
  // out, and so are the projected lights.
  const bool fogCollapse = tess.fogNum && shader->fogPass && shader->fogPipelines;
  // The eye bit asks for a uniform, not a vertex array, so it must not reach be.BindGeometry.
  uint32_t flags = shader->vertexInputs & ~(uint32_t)VI_EYE_UNIFORM;
  be.BindIndexes(&tess);
  if (fogCollapse) {
    int32_t applies;
    RB_SetupFogUniforms(&tess_uniforms, &applies);
    SetEyePosition(&tess_uniforms);
    RB_PushUniforms(&tess_uniforms);
    be.BindDescriptor(5, trImages.fogImage ? trImages.fogImage->descriptor : 0);
  } else if (shader->vertexInputs & VI_EYE_UNIFORM) {
    SetEyePosition(&tess_uniforms);
    RB_PushUniforms(&tess_uniforms);
  }
  const bool mirror = backEnd.viewParms.isMirror != 0;
  for (int32_t i = 0; i < MAX_SHADER_STAGES; i++) {
    const shaderStage_t *stage = tess.xstages ? tess.xstages[i] : nullptr;
    if (!stage) break;
    flags |= stage->vertexInputs;
    tess.currentStage = i;
    for (int32_t b = 0; b < stage->numTexBundles && b < NUM_TEXTURE_BUNDLES; b++) {
      const stageBundle_t *bundle = &stage->bundle[b];
      if (!bundle->images[0]) continue;
      trImages.currentTextureUnit = b;
      RB_BindBundleImage(bundle);
      if (flags & (VI_TEXCOORDS0 << b)) RB_ComputeStageTexCoords(b, bundle);
      if (flags & (VI_COLORS0 << b)) RB_ComputeStageColors(b, tess.svars.colors[b], stage);
    }
    // Back to unit 0, so that in the lightmap view the white image replaces the first bundle's
    // image and the lightmap on unit 1 stays. That view then ends after this stage.
    trImages.currentTextureUnit = 0;
    uint32_t pipeline;
    if (mirror) {
      pipeline = fogCollapse ? stage->mirrorFogPipeline : stage->mirrorPipeline;
    } else {
      pipeline = fogCollapse ? stage->fogPipeline : stage->pipeline;
    }
    const bool lightmapOnly = r_lightmap->integer && stage->numTexBundles > 1 &&
                              stage->bundle[1].isLightmap;
    if (lightmapOnly) {
      GL_Bind(trImages.whiteImage);
    }
    be.BindPipeline(pipeline);
    be.BindGeometry(&tess, flags);
    be.Draw(&tess, tess.depthRange, qtrue);
    // The same geometry and indexes are still bound, so only the pipeline changes for this second
    // draw.
    if (stage->depthFragment) {
      be.BindPipeline(mirror ? stage->mirrorDepthFragPipeline : stage->depthFragPipeline);
      be.Draw(&tess, tess.depthRange, qtrue);
    }
    // The shader-wide inputs are bound with the first stage and stay bound, so later stages bind
    // only what they add.
    flags = 0;
    if (lightmapOnly) break;
  }
  if (r_dlightMode->integer == 0 && tess.dlightBits && shader->sort <= 3.0f && !fogCollapse &&
      !(shader->surfaceFlags & (0x4 | 0x20000))) {
    RB_ProjectDlights();
  }
  if (tess.fogNum && !fogCollapse && shader->fogPass) {
    // A fogPass of 2 selects variant 1 of the fog pipeline, and other nonzero values select
    // variant 0.
    const int32_t pass = shader->fogPass == 2 ? 1 : 0;
    be.BindPipeline(be.StandardPipeline(DRAW_PIPELINE_FOG, pass, shader->cullType,
                                        shader->polygonOffset ? 1 : 0, 0));
    int32_t applies;
    RB_SetupFogUniforms(&tess_uniforms, &applies);
    RB_PushUniforms(&tess_uniforms);
    be.BindDescriptor(3, trImages.fogImage ? trImages.fogImage->descriptor : 0);
    be.BindGeometry(&tess, VI_POSITIONS);
    be.Draw(&tess, 0, qtrue);
  }
}
