// The GL state cache: every state change of the back end goes through here, and a call
// reaches the driver only when the wanted value differs from the one last set.
#include <cstring>

#include "renderer_gl/gl_local.h"

// Shadows driver state in glState and glClientUnit so the functions below can compare before
// calling GL. Texture binds and environments are kept per unit and act on the unit GL_SelectUnit
// last chose, while client arrays follow a second selector, the client unit. Blend, depth, fill
// and alpha-test settings travel as one packed word that GL_State compares by XOR. A direct driver
// call that changes tracked state makes the shadow stale, and later calls may then be skipped
// wrongly; GL_VerifyState reads part of the real state back to expose such drift.
glStateCache_t glState;
// GL keeps the unit for array pointers apart from the active texture unit, so this can differ from
// glState.currenttmu.
int32_t glClientUnit;

namespace {

// Static storage starts at zero, and GL_SetOrthoMatrix relies on that for the elements it never
// writes.
float orthoMatrix[16];

}  // namespace

// Resets the shadow only; the driver is not called. Zero state bits stand for blending off,
// GL_LEQUAL, depth writes off, filled polygons, depth test on and alpha test off, so a GL_State(0)
// right after this sends nothing.
void GL_ClearState(void) {
  memset(&glState, 0, sizeof(glState));
  glClientUnit = 0;
}

void GL_BindTexNum(uint32_t name) {
  // The swap comes before the comparison so that the cache records the name really bound.
  if (r_nobind->integer && trImages.dlightImage) {
    name = (uint32_t)trImages.dlightImage->descriptor;
  }
  if (glState.currenttextures[glState.currenttmu] == name) {
    return;
  }
  glState.currenttextures[glState.currenttmu] = name;
  ygl.BindTexture(GL_TEXTURE_2D, name);
}

// The unit is selected only when a bind is needed, and then it stays selected. A caller that
// depends on the active unit must select it again afterwards.
void GL_BindToUnit(int32_t unit, uint32_t name) {
  if (unit < 0 || unit >= 8 || glState.currenttextures[unit] == name) {
    return;
  }
  GL_SelectUnit(unit);
  glState.currenttextures[unit] = name;
  ygl.BindTexture(GL_TEXTURE_2D, name);
}

void GL_SelectUnit(int32_t unit) {
  // Unit 0 passes here after a clear, so drivers without ActiveTextureARB never reach the check
  // below for it.
  if (glState.currenttmu == unit) {
    return;
  }
  // A unit the driver lacks, or any second unit while the unit entry points are
  // missing, would reach a null or wrong entry point.
  if (unit < 0 || unit >= glConfig.numTextureUnits || unit >= 8 || !ygl.ActiveTextureARB) {
    ri.Error(ERR_DROP, "GL_SelectTexture: unit = %i", unit);
    return;
  }
  ygl.ActiveTextureARB(GL_TEXTURE0_ARB + (uint32_t)unit);
  glState.currenttmu = unit;
}

namespace {

// Without the client entry point unit 0 is still accepted, and only glClientUnit is written.
void GL_SelectClientUnit(int32_t unit) {
  if (unit < 0 || unit >= glConfig.numTextureUnits || unit >= 8 ||
      (unit != 0 && !ygl.ClientActiveTextureARB)) {
    ri.Error(ERR_DROP, "GL_SelectClientTexture: unit = %i", unit);
    return;
  }
  if (ygl.ClientActiveTextureARB) {
    ygl.ClientActiveTextureARB(GL_TEXTURE0_ARB + (uint32_t)unit);
  }
  glClientUnit = unit;
}

}  // namespace

void GL_ClientState(int32_t unit, uint32_t bits) {
  if (unit < 0 || unit >= 8) {
    ri.Error(ERR_DROP, "GL_SelectClientTexture: unit = %i", unit);
    return;
  }
  const uint32_t old = glState.glClientStateBits[unit];
  if (old == bits) {
    // With no arrays enabled no pointer call is expected, so the switch is saved.
    if (bits != 0 && glClientUnit != unit) {
      GL_SelectClientUnit(unit);  // so that a following pointer call goes to this unit
    }
    return;
  }
  if (glClientUnit != unit) {
    GL_SelectClientUnit(unit);
  }
  static const struct {
    uint32_t bit;
    uint32_t array;
  } arrays[] = {{CLS_COLOR_ARRAY, GL_COLOR_ARRAY},
                {CLS_NORMAL_ARRAY, GL_NORMAL_ARRAY},
                {CLS_TEXCOORD_ARRAY, GL_TEXTURE_COORD_ARRAY}};
  // Only changed arrays reach the driver: going from colour plus texcoord to texcoord alone leaves
  // just the colour bit in diff, giving one disable. The vertex array is not managed here.
  const uint32_t diff = old ^ bits;
  for (const auto &a : arrays) {
    if (diff & a.bit) {
      if (bits & a.bit) {
        ygl.EnableClientState(a.array);
      } else {
        ygl.DisableClientState(a.array);
      }
    }
  }
  glState.glClientStateBits[unit] = bits;
}

void GL_Cull(int32_t cullType) {
  if (glState.faceCulling == cullType) {
    return;
  }
  glState.faceCulling = cullType;
  if (cullType == 2) {
    ygl.Disable(GL_CULL_FACE);
    return;
  }
  ygl.Enable(GL_CULL_FACE);
  // Type 0 culls front faces and any other value reaching this point culls back faces; portalKind
  // 2 swaps the two.
  bool cullFront = cullType == 0;
  if (backEnd.viewParms.portalKind == 2) {
    cullFront = !cullFront;
  }
  ygl.CullFace(cullFront ? GL_FRONT : GL_BACK);
}

void GL_TexEnv(int32_t mode) {
  const int32_t unit = glState.currenttmu;
  // Environments are tracked for units 0 and 1 only; a call while another unit is active does
  // nothing.
  if (unit < 0 || unit > 1 || glState.texEnv[unit] == mode) {
    return;
  }
  glState.texEnv[unit] = mode;
  switch (mode) {
    case GL_ADD:
    case GL_REPLACE:
    case GL_MODULATE:
    case GL_DECAL:
      ygl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
      break;
    default:
      ri.Error(ERR_DROP, "GL_TexEnv: invalid env '%d' passed", mode);
      break;
  }
}

void GL_State(uint32_t bits) {
  const uint32_t diff = bits ^ glState.glStateBits;
  if (!diff) {
    return;
  }
  // Bit 0x800 asks for GL_EQUAL, which passes only fragments at exactly the depth already stored.
  if (diff & 0x800) {
    ygl.DepthFunc((bits & 0x800) ? GL_EQUAL : GL_LEQUAL);
  }
  if (diff & 0xFF) {
    if ((bits & 0xFF) == 0) {
      ygl.Disable(GL_BLEND);
    } else {
      static const uint32_t sources[10] = {0,
                                           GL_ZERO,
                                           GL_ONE,
                                           GL_DST_COLOR,
                                           GL_ONE_MINUS_DST_COLOR,
                                           GL_SRC_ALPHA,
                                           GL_ONE_MINUS_SRC_ALPHA,
                                           GL_DST_ALPHA,
                                           GL_ONE_MINUS_DST_ALPHA,
                                           GL_SRC_ALPHA_SATURATE};
      static const uint32_t destinations[9] = {0,
                                               GL_ZERO,
                                               GL_ONE,
                                               GL_SRC_COLOR,
                                               GL_ONE_MINUS_SRC_COLOR,
                                               GL_SRC_ALPHA,
                                               GL_ONE_MINUS_SRC_ALPHA,
                                               GL_DST_ALPHA,
                                               GL_ONE_MINUS_DST_ALPHA};
      // The low nibble indexes sources and the next one destinations. For 0x65, src is 5 and dst
      // is 6, giving GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA. Entry 0 is a filler: once either
      // nibble is set, both must name a factor, so 0x60 is an error.
      const uint32_t src = bits & 0xF, dst = (bits & 0xF0) >> 4;
      if (src < 1 || src > 9) {
        ri.Error(ERR_DROP, "GL_State: invalid src blend state bits");
        return;
      }
      if (dst < 1 || dst > 8) {
        ri.Error(ERR_DROP, "GL_State: invalid dst blend state bits");
        return;
      }
      ygl.Enable(GL_BLEND);
      ygl.BlendFunc(sources[src], destinations[dst]);
    }
  }
  if (diff & 0x100) {
    ygl.DepthMask((bits & 0x100) ? 1 : 0);
  }
  if (diff & 0x200) {
    ygl.PolygonMode(GL_FRONT_AND_BACK, (bits & 0x200) ? GL_LINE : GL_FILL);
  }
  // This bit is inverted: set means the depth test is off.
  if (diff & 0x400) {
    if (bits & 0x400) {
      ygl.Disable(GL_DEPTH_TEST);
    } else {
      ygl.Enable(GL_DEPTH_TEST);
    }
  }
  // Both bits form one selector, so a change in either sets the whole test again. At the 0.5
  // threshold an alpha byte of 127 (0.498) passes GL_LESS and 128 (0.502) passes GL_GEQUAL.
  if (diff & 0x3000) {
    switch (bits & 0x3000) {
      case 0:
        ygl.Disable(GL_ALPHA_TEST);
        break;
      case 0x1000:
        ygl.Enable(GL_ALPHA_TEST);
        ygl.AlphaFunc(GL_GREATER, 0.0f);
        break;
      case 0x2000:
        ygl.Enable(GL_ALPHA_TEST);
        ygl.AlphaFunc(GL_LESS, 0.5f);
        break;
      default:
        ygl.Enable(GL_ALPHA_TEST);
        ygl.AlphaFunc(GL_GEQUAL, 0.5f);
        break;
    }
  }
  glState.glStateBits = bits;
}

// Column-major orthographic projection in shared storage, overwritten by the next call. With left
// 0 and right 640, element 0 is 0.003125 and element 12 is -1, so x = 640 lands on 1. Equal
// opposite planes would divide by zero.
const float *GL_SetOrthoMatrix(float left, float right, float bottom, float top, float zNear,
                               float zFar) {
  orthoMatrix[0] = 2.0f / (right - left);
  orthoMatrix[5] = 2.0f / (top - bottom);
  orthoMatrix[10] = -2.0f / (zFar - zNear);
  orthoMatrix[12] = (right + left) / (left - right);
  orthoMatrix[13] = (top + bottom) / (bottom - top);
  orthoMatrix[14] = (zFar + zNear) / (zNear - zFar);
  orthoMatrix[15] = 1.0f;
  return orthoMatrix;
}

// Returns null when the checked state agrees, otherwise the first difference in a static buffer
// that the next call may overwrite. It covers the active unit, 2D bindings, blending and the depth
// mask.
const char *GL_VerifyState(void) {
  static char difference[128];
  // A query that writes nothing leaves -1, which then shows up as a mismatch.
  int32_t value = -1;
  ygl.GetIntegerv(GL_ACTIVE_TEXTURE_ARB, &value);
  if (ygl.ActiveTextureARB && value != (int32_t)(GL_TEXTURE0_ARB + (uint32_t)glState.currenttmu)) {
    Com_sprintf(difference, sizeof(difference), "active unit %d, cache %d", value - (int32_t)GL_TEXTURE0_ARB,
             glState.currenttmu);
    return difference;
  }
  const int32_t units = ygl.ActiveTextureARB ? (glConfig.numTextureUnits < 8 ? glConfig.numTextureUnits : 8) : 1;
  for (int32_t unit = 0; unit < units; unit++) {
    if (ygl.ActiveTextureARB) {
      ygl.ActiveTextureARB(GL_TEXTURE0_ARB + (uint32_t)unit);
    }
    value = -1;
    ygl.GetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    if ((uint32_t)value != glState.currenttextures[unit]) {
      Com_sprintf(difference, sizeof(difference), "unit %d binds %d, cache %u", unit, value,
               glState.currenttextures[unit]);
      // Reading a binding required switching units behind the cache, so the cached unit is
      // restored on this exit as well as after the loop.
      if (ygl.ActiveTextureARB) {
        ygl.ActiveTextureARB(GL_TEXTURE0_ARB + (uint32_t)glState.currenttmu);
      }
      return difference;
    }
  }
  if (ygl.ActiveTextureARB) {
    ygl.ActiveTextureARB(GL_TEXTURE0_ARB + (uint32_t)glState.currenttmu);
  }
  uint8_t flag = 2;
  ygl.GetBooleanv(GL_BLEND, &flag);
  if ((flag != 0) != ((glState.glStateBits & 0xFF) != 0)) {
    Com_sprintf(difference, sizeof(difference), "blend %d, cache bits 0x%x", flag, glState.glStateBits);
    return difference;
  }
  flag = 2;
  ygl.GetBooleanv(GL_DEPTH_WRITEMASK, &flag);
  if ((flag != 0) != ((glState.glStateBits & 0x100) != 0)) {
    Com_sprintf(difference, sizeof(difference), "depth mask %d, cache bits 0x%x", flag, glState.glStateBits);
    return difference;
  }
  return nullptr;
}
