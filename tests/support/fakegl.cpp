/*
 * Plays an OpenGL driver whose whole state is one Driver object. GetProcAddress hands out entry
 * points from a table: most are made by a template that only records the call and answers zero,
 * the rest are written by hand because they answer queries or keep state. An entry point first
 * goes through Record, which logs the call as text and raises any error scripted for it. A test
 * calls Reset, then Install on the import table, lets the renderer run, and reads the log with
 * Calls and Count.
 */
#include "tests/support/fakegl.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "renderer_gl/gl_local.h"

namespace fakegl {
namespace {

// OpenGL entry points take no context argument, so the state they share has to live at file level.
Driver g_driver;

// Writes one argument by its type: uint32_t in hex, so 3553 becomes 0xDE1, and other integers in
// decimal. Pointers become only ptr or null, since an address would differ from run to run and
// spoil comparisons of the log.
template <typename T>
void Append(std::string &s, T v) {
  char text[64];
  if constexpr (std::is_pointer_v<T>) {
    snprintf(text, sizeof(text), "%s", v ? "ptr" : "null");
  } else if constexpr (std::is_floating_point_v<T>) {
    snprintf(text, sizeof(text), "%g", (double)v);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    snprintf(text, sizeof(text), "0x%X", v);
  } else {
    snprintf(text, sizeof(text), "%lld", (long long)v);
  }
  s += text;
}

// Logs the call and then looks for a scripted error, first by the full text such as
// glEnable(0xB71), then by the bare name glEnable. The text must match what Append writes,
// character for character.
template <typename... A>
void Record(const char *name, A... args) {
  std::string s = name;
  s += "(";
  bool first = true;
  ((s += first ? "" : ", ", first = false, Append(s, args)), ...);
  s += ")";
  g_driver.calls.push_back(s);
  const auto exact = g_driver.raisesCall.find(s);
  // An error already pending is kept until glGetError takes it, so a later call can't hide the
  // first one. This also lets an exact match win over a match by name.
  if (exact != g_driver.raisesCall.end() && g_driver.pendingError == 0) {
    g_driver.pendingError = exact->second;
  }
  const auto raised = g_driver.raises.find(name);
  if (raised != g_driver.raises.end() && g_driver.pendingError == 0) {
    g_driver.pendingError = raised->second;
  }
}

// The name a member of the table is looked up by.
template <auto Member>
const char *fakeName = "";

// An entry point that records its call and answers zero.
template <auto Member>
struct Fake;
// The member pointer's type supplies the return type and arguments, so Call has exactly the
// signature the renderer calls it through.
template <typename R, typename... A, R (*yglTable_t::*Member)(A...)>
struct Fake<Member> {
  static R Call(A... args) {
    Record(fakeName<Member>, args...);
    // R{} is zero for numbers and null for pointers; a void entry point has nothing to return.
    if constexpr (!std::is_void_v<R>) {
      return R{};
    }
  }
};

// The entry points that answer or keep state.
const uint8_t *GetString(uint32_t name) {
  Record("glGetString", name);
  switch (name) {
    // These answers point into g_driver's own strings and hold only until the string is replaced,
    // as Reset and SetExtensions do.
    case GL_VENDOR:
      return (const uint8_t *)g_driver.vendor.c_str();
    case GL_RENDERER:
      return (const uint8_t *)g_driver.renderer.c_str();
    case GL_VERSION:
      return (const uint8_t *)g_driver.version.c_str();
    case GL_EXTENSIONS:
      return g_driver.noExtensions ? nullptr : (const uint8_t *)g_driver.extensions.c_str();
    default:
      return nullptr;
  }
}

// The active unit and its binding come from the kept state, ahead of anything scripted in
// integers. For an unscripted name the caller's value stays as it was. The value pointer is not
// part of the recorded text, so a raisesCall key must leave it out.
void GetIntegerv(uint32_t name, int32_t *value) {
  Record("glGetIntegerv", name);
  if (name == GL_ACTIVE_TEXTURE_ARB) {
    *value = (int32_t)GL_TEXTURE0_ARB + g_driver.activeUnit;
  } else if (name == GL_TEXTURE_BINDING_2D) {
    *value = (int32_t)g_driver.bound[g_driver.activeUnit & 31];
  } else if (g_driver.integers.count(name)) {
    *value = g_driver.integers[name];
  }
}

// Apart from the depth mask, a name is taken as a capability and answered from the set that
// glEnable and glDisable maintain.
void GetBooleanv(uint32_t name, uint8_t *value) {
  Record("glGetBooleanv", name);
  if (name == GL_DEPTH_WRITEMASK) {
    *value = g_driver.depthMask;
  } else {
    *value = g_driver.enabled.count(name) ? 1 : 0;
  }
}

uint32_t GetError(void) {
  Record("glGetError");
  const uint32_t e = g_driver.pendingError;
  // Clearing it makes room for the next scripted error, as Record drops new ones while one is
  // pending.
  g_driver.pendingError = 0;
  return e;
}

uint32_t CheckFramebufferStatus(uint32_t target) {
  Record("glCheckFramebufferStatus", target);
  return g_driver.framebufferStatus;
}

void GetInternalformativ(uint32_t target, uint32_t format, uint32_t name, int32_t size, int32_t *value) {
  Record("glGetInternalformativ", target, format, name, size);
  const auto found = g_driver.internalFormat.find(name);
  // Writes at most one value, however large size is, and nothing when size is zero or less.
  if (found != g_driver.internalFormat.end() && size > 0) *value = found->second;
}

// ---------------------------------------------------------------- ARB programs
void GenProgramsARB(int32_t n, uint32_t *names) {
  Record("glGenProgramsARB", n);
  for (int32_t i = 0; i < n; i++) {
    // Names come from a rising counter, so a deleted name is not handed out again before a Reset
    // and a stale one can be told apart.
    names[i] = g_driver.nextProgram++;
    g_driver.programs.insert(names[i]);
  }
}

void DeleteProgramsARB(int32_t n, const uint32_t *names) {
  Record("glDeleteProgramsARB", n);
  // Erasing a name that is not in the set does nothing. What remains in programs has been
  // generated but not deleted.
  for (int32_t i = 0; i < n; i++) g_driver.programs.erase(names[i]);
}

void ActiveTexture(uint32_t unit) {
  Record("glActiveTextureARB", unit);
  // Stores the unit as an index: GL_TEXTURE0_ARB + 3 becomes 3.
  g_driver.activeUnit = (int32_t)(unit - GL_TEXTURE0_ARB);
}

void BindTexture(uint32_t target, uint32_t name) {
  Record("glBindTexture", target, name);
  // One binding is kept per unit, whatever the target. The mask keeps the index inside the 32
  // entries, so unit 33 would share entry 1.
  g_driver.bound[g_driver.activeUnit & 31] = name;
}

void Enable(uint32_t cap) {
  Record("glEnable", cap);
  // Capabilities are kept in one set, not per texture unit.
  g_driver.enabled.insert(cap);
}

void Disable(uint32_t cap) {
  Record("glDisable", cap);
  g_driver.enabled.erase(cap);
}

void DepthMask(uint8_t flag) {
  Record("glDepthMask", flag);
  g_driver.depthMask = flag != 0;
}

void GenTextures(int32_t n, uint32_t *names) {
  Record("glGenTextures", n);
  for (int32_t i = 0; i < n; i++) names[i] = g_driver.nextTexture++;
}

void GenBuffersARB(int32_t n, uint32_t *names) {
  Record("glGenBuffersARB", n);
  for (int32_t i = 0; i < n; i++) names[i] = g_driver.nextBuffer++;
}

void GenFramebuffers(int32_t n, uint32_t *names) {
  Record("glGenFramebuffers", n);
  for (int32_t i = 0; i < n; i++) names[i] = g_driver.nextFramebuffer++;
}

void GenRenderbuffers(int32_t n, uint32_t *names) {
  Record("glGenRenderbuffers", n);
  // Shares the counter with GenFramebuffers: after framebuffer 1, the first renderbuffer is 2. A
  // name therefore tells the two kinds apart in the log.
  for (int32_t i = 0; i < n; i++) names[i] = g_driver.nextFramebuffer++;
}

// Read-backs: rows of RGB laid out at the scripted pack alignment (4 when none is
// scripted), each byte (x * 3 + channel + row * 7) & 0xFF, the padding 0xEE.
void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format, uint32_t type,
                void *pixels) {
  Record("glReadPixels", x, y, width, height, format, type, pixels);
  if (format == 0x1902 && type == 0x1406) {  // depth as floats
    // Depth values are packed without row padding, so the buffer needs width * height floats.
    for (int32_t i = 0; i < width * height; i++) ((float *)pixels)[i] = g_driver.depth;
    return;
  }
  const auto found = g_driver.integers.find(0x0D05);
  const int32_t align = found == g_driver.integers.end() ? 4 : found->second;
  const int32_t row = width * 3;
  // Rounds the row up to the alignment: width 5 gives 15 bytes, and at alignment 4 a stride of 16
  // with one padding byte. The last row is padded too, so the buffer must hold height * stride
  // bytes.
  const int32_t stride = (row + align - 1) / align * align;
  uint8_t *out = (uint8_t *)pixels;
  for (int32_t r = 0; r < height; r++) {
    for (int32_t i = 0; i < stride; i++) {
      // Byte 4 of row 2 is 4 + 14 = 18. Rows differ from each other, so a reader that mixes up
      // rows or takes padding for pixels gets visibly wrong bytes.
      out[(size_t)r * stride + i] = i < row ? (uint8_t)((i + r * 7) & 0xFF) : 0xEE;
    }
  }
}

// The functions have different signatures, so the table keeps them as untyped pointers, and the
// caller must cast each back to its real type.
struct Entry {
  const char *name;
  void *fn;
};

// Sets the name that Fake's Call records. The function's address is given out only here, together
// with the name, so the name is set before a call can arrive.
template <auto Member>
Entry Generic(const char *name) {
  fakeName<Member> = name;
  return {name, (void *)&Fake<Member>::Call};
}

// Builds both the member pointer and the looked-up name from one word, so they can't disagree.
#define GENERIC(member) Generic<&yglTable_t::member>("gl" #member)

const std::vector<Entry> &Entries() {
  // Built at the first look-up, which is also when the generic entry points get their names.
  static const std::vector<Entry> entries = {
      GENERIC(AlphaFunc), {"glBindTexture", (void *)BindTexture}, GENERIC(BlendFunc),
      GENERIC(Clear), GENERIC(ClearColor), GENERIC(ClearDepth), GENERIC(Color4f),
      GENERIC(ColorMask), GENERIC(ColorPointer), GENERIC(CullFace), GENERIC(DeleteTextures),
      GENERIC(DepthFunc), {"glDepthMask", (void *)DepthMask}, GENERIC(DepthRange),
      {"glDisable", (void *)Disable}, GENERIC(DisableClientState), GENERIC(DrawArrays),
      GENERIC(DrawBuffer), GENERIC(DrawElements), {"glEnable", (void *)Enable},
      GENERIC(EnableClientState), GENERIC(Finish), {"glGenTextures", (void *)GenTextures},
      {"glGetBooleanv", (void *)GetBooleanv}, {"glGetError", (void *)GetError},
      {"glGetIntegerv", (void *)GetIntegerv}, {"glGetString", (void *)GetString},
      GENERIC(LineWidth), GENERIC(LoadIdentity), GENERIC(LoadMatrixf), GENERIC(MatrixMode),
      GENERIC(NormalPointer), GENERIC(PolygonMode), GENERIC(PolygonOffset), GENERIC(PopMatrix),
      GENERIC(PushMatrix), {"glReadPixels", (void *)ReadPixels}, GENERIC(Scissor), GENERIC(ShadeModel),
      GENERIC(StencilFunc), GENERIC(StencilOp), GENERIC(TexCoordPointer), GENERIC(TexEnvi),
      GENERIC(TexImage2D), GENERIC(TexParameteri), GENERIC(TexSubImage2D),
      GENERIC(VertexPointer), GENERIC(Viewport),
      // multitexture and locked arrays
      GENERIC(MultiTexCoord2fARB), {"glActiveTextureARB", (void *)ActiveTexture},
      GENERIC(ClientActiveTextureARB), GENERIC(LockArraysEXT), GENERIC(UnlockArraysEXT),
      // programs
      {"glGenProgramsARB", (void *)GenProgramsARB},
      {"glDeleteProgramsARB", (void *)DeleteProgramsARB}, GENERIC(ProgramStringARB),
      GENERIC(BindProgramARB), GENERIC(ProgramLocalParameter4fARB),
      GENERIC(ProgramLocalParameter4fvARB),
      // buffer objects
      {"glGenBuffersARB", (void *)GenBuffersARB}, GENERIC(DeleteBuffersARB), GENERIC(BindBufferARB),
      GENERIC(BufferDataARB),
      // framebuffers and multisampling
      GENERIC(BindRenderbuffer), GENERIC(DeleteFramebuffers), GENERIC(DeleteRenderbuffers),
      {"glGenRenderbuffers", (void *)GenRenderbuffers}, GENERIC(RenderbufferStorage),
      GENERIC(GetRenderbufferParameteriv), GENERIC(IsFramebuffer), GENERIC(BindFramebuffer),
      {"glGenFramebuffers", (void *)GenFramebuffers}, {"glCheckFramebufferStatus", (void *)CheckFramebufferStatus},
      GENERIC(FramebufferTexture2D), GENERIC(FramebufferRenderbuffer),
      GENERIC(GetFramebufferAttachmentParameteriv), GENERIC(BlitFramebuffer),
      GENERIC(RenderbufferStorageMultisample), {"glGetInternalformativ", (void *)GetInternalformativ},
  };
  return entries;
}

// Kept outside Driver so that Reset does not forget it.
void (*g_startWindow)(rendererConfig_t *config);

void StartOpenGL(rendererConfig_t *config) {
  g_driver.starts++;
  // The saved function fills in config; without one, the start is only counted.
  if (g_startWindow) g_startWindow(config);
}

}  // namespace

Driver &D() { return g_driver; }

void Reset() {
  // Assigning a new Driver drops the log, scripted errors, missing names and kept state together.
  // A reference from D() stays valid, because the object itself is the same.
  g_driver = Driver();
  g_driver.version = "4.5 (Compatibility Profile) Fake";
  g_driver.extensions =
      "GL_ARB_multitexture GL_EXT_texture_env_add GL_EXT_compiled_vertex_array "
      "GL_EXT_texture_edge_clamp GL_ARB_texture_compression GL_EXT_texture_compression_s3tc "
      "GL_S3_s3tc GL_EXT_texture_filter_anisotropic GL_ARB_vertex_program "
      "GL_ARB_fragment_program GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object "
      "GL_EXT_framebuffer_blit";
  // ReadPixels also takes its row alignment from this map, so changing that entry changes the
  // layout of its rows.
  g_driver.integers = {{GL_MAX_TEXTURE_SIZE, 16384},
                       {GL_MAX_TEXTURE_UNITS_ARB, 8},
                       {GL_MAX_TEXTURE_IMAGE_UNITS, 32},
                       {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 192},
                       {GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16},
                       {GL_PACK_ALIGNMENT, 4}};
}

void SetExtensions(const std::string &text) { g_driver.extensions = text; }

void *GetProcAddress(const char *name) {
  // Checked before the table, so a test can hide an entry point that the fake does have. Look-ups
  // themselves are not logged.
  if (g_driver.missing.count(name)) return nullptr;
  for (const Entry &e : Entries()) {
    if (strcmp(e.name, name) == 0) return e.fn;
  }
  return nullptr;
}

void Install(rendererImports_t *imports) {
  // Must be read before the Vulkan slots are emptied below, or there would be no window function
  // left to call.
  g_startWindow = imports->GLW_StartVulkan;  // the recorders' window, as the Vulkan slot fills it
  imports->GLW_StartOpenGL = StartOpenGL;
  imports->GLW_ShutdownOpenGL = [](qboolean unload) { g_driver.shutdowns.push_back(unload); };
  imports->GLimp_EndFrame = [] { g_driver.swaps++; };
  imports->GLW_GetProcAddress = GetProcAddress;
  // The OpenGL program leaves the Vulkan slots empty.
  imports->GLW_StartVulkan = nullptr;
  imports->GLW_ShutdownVulkan = nullptr;
  imports->GLW_VkGetInstanceProcAddr = nullptr;
  imports->GLW_CreateVulkanSurface = nullptr;
}

// To see only the calls of one step, take calls.size() before it and pass that as from. An index
// at or past the end gives an empty text.
std::string Calls(size_t from) {
  std::string s;
  for (size_t i = from; i < g_driver.calls.size(); i++) s += g_driver.calls[i] + "\n";
  return s;
}

// Compares only the beginning, so glColor counts glColor4f, glColorMask and glColorPointer alike,
// while glColor4f( with its bracket counts that one function.
int Count(const std::string &prefix, size_t from) {
  int n = 0;
  for (size_t i = from; i < g_driver.calls.size(); i++) {
    if (g_driver.calls[i].compare(0, prefix.size(), prefix) == 0) n++;
  }
  return n;
}

}  // namespace fakegl
