// The OpenGL build's start and shutdown: the window with its context, the core entry
// points and the extensions the driver offers, its limits, the start-up GL state, the
// "gfxinfo" report, and the settings that differ from the Vulkan build's.
#include <cstdio>
#include <cstring>

#include "renderer_gl/gl_fbo.h"

// Starts, reports on and stops the GL driver for the front end, which reaches these functions
// through the glForms table at the end. GL_StartDevice opens the window when glConfig holds none,
// then GL_StartDriver fills ygl, glExt and the rest of glConfig in a fixed order: entry points,
// extensions, limits. Post-processing and the default GL state come after that, since they depend
// on what was found. GL_StopDevice undoes this and leaves marks, a null ygl.Viewport or a zero
// glConfig.vidWidth, that tell the next start how much to repeat.
glExtState_t glExt;

// Null until the settings table is registered: each pointer is paired with its row in glSettings
// below, so a new setting needs a definition here, an extern in the header and a row there.
cvar_t *r_anaglyphMode, *r_bloom_blend_base, *r_bloom_filter_size, *r_bloom_modulate,
    *r_bloom_passes, *r_bloom_reflection, *r_bloom_threshold_mode, *r_dlightSpecColor,
    *r_dlightSpecPower;

namespace {

// The extension tests search this copy; glConfig.extensionsString is filled from it afterwards and
// may hold less, as its array has its own size.
char extensionsCopy[32768];

// GL_InitExtensions resolves these three by index, so a reordered or longer table needs a change
// there too.
const yglEntry_t multitextureGroup[] = {
    {&ygl.MultiTexCoord2fARB, "glMultiTexCoord2fARB"},
    {&ygl.ActiveTextureARB, "glActiveTextureARB"},
    {&ygl.ClientActiveTextureARB, "glClientActiveTextureARB"},
};
const yglEntry_t lockArraysGroup[] = {
    {&ygl.LockArraysEXT, "glLockArraysEXT"},
    {&ygl.UnlockArraysEXT, "glUnlockArraysEXT"},
};
const yglEntry_t programGroup[] = {
    {&ygl.GenProgramsARB, "glGenProgramsARB"},
    {&ygl.DeleteProgramsARB, "glDeleteProgramsARB"},
    {&ygl.ProgramStringARB, "glProgramStringARB"},
    {&ygl.BindProgramARB, "glBindProgramARB"},
    {&ygl.ProgramLocalParameter4fARB, "glProgramLocalParameter4fARB"},
    {&ygl.ProgramLocalParameter4fvARB, "glProgramLocalParameter4fvARB"},
};
const yglEntry_t bufferGroup[] = {
    {&ygl.GenBuffersARB, "glGenBuffersARB"},
    {&ygl.DeleteBuffersARB, "glDeleteBuffersARB"},
    {&ygl.BindBufferARB, "glBindBufferARB"},
    {&ygl.BufferDataARB, "glBufferDataARB"},
};
// The names are looked up without an EXT suffix although the extensions tested for are EXT ones,
// so the group resolves only where the driver answers to these exact names.
const yglEntry_t framebufferGroup[] = {
    {&ygl.BindRenderbuffer, "glBindRenderbuffer"},
    {&ygl.DeleteFramebuffers, "glDeleteFramebuffers"},
    {&ygl.DeleteRenderbuffers, "glDeleteRenderbuffers"},
    {&ygl.GenRenderbuffers, "glGenRenderbuffers"},
    {&ygl.RenderbufferStorage, "glRenderbufferStorage"},
    {&ygl.GetRenderbufferParameteriv, "glGetRenderbufferParameteriv"},
    {&ygl.IsFramebuffer, "glIsFramebuffer"},
    {&ygl.BindFramebuffer, "glBindFramebuffer"},
    {&ygl.GenFramebuffers, "glGenFramebuffers"},
    {&ygl.CheckFramebufferStatus, "glCheckFramebufferStatus"},
    {&ygl.FramebufferTexture2D, "glFramebufferTexture2D"},
    {&ygl.FramebufferRenderbuffer, "glFramebufferRenderbuffer"},
    {&ygl.GetFramebufferAttachmentParameteriv, "glGetFramebufferAttachmentParameteriv"},
    {&ygl.BlitFramebuffer, "glBlitFramebuffer"},
};
// Kept out of framebufferGroup so that a driver without multisampled storage still gets plain
// framebuffer objects.
const yglEntry_t multisampleStorage = {&ygl.RenderbufferStorageMultisample,
                                       "glRenderbufferStorageMultisample"};
const yglEntry_t internalFormatQuery = {&ygl.GetInternalformativ, "glGetInternalformativ"};

// Takes the array by reference so the compiler supplies its length: Count(lockArraysGroup) is 2. A
// plain pointer does not compile, so a count cannot drift from its table.
template <int N>
constexpr int32_t Count(const yglEntry_t (&)[N]) {
  return N;
}

// Clears every cell of a group.
void GL_ClearGroup(const yglEntry_t *group, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    // The cells point at function pointers of many types, so each is nulled as raw bytes; this
    // relies on a null function pointer being all zero bits.
    memset(group[i].cell, 0, sizeof(void *));
  }
}

// Resolves an optional group; a missing member turns the whole group off with the
// warning that names it.
bool GL_ResolveOptional(const yglEntry_t *group, int32_t count, const char *warning) {
  const yglEntry_t *missing = GL_ResolveGroup(group, count);
  if (missing) {
    // The warning is itself the format string and must hold exactly one %s, for the missing name.
    ri.Print(PRINT_WARNING, warning, missing->name);
    // Members resolved before the missing one already hold pointers. Left in place, they would
    // make the group look present, because its first pointer doubles as its flag.
    GL_ClearGroup(group, count);
    return false;
  }
  return true;
}

}  // namespace

qboolean GL_Multitexture(void) {
  // Answers from the pointers alone, so clearing multitextureGroup is what turns multitexturing
  // off everywhere. MultiTexCoord2fARB is not asked for.
  return (ygl.ActiveTextureARB && ygl.ClientActiveTextureARB) ? qtrue : qfalse;
}

bool GL_ExtensionPresent(const char *extensions, const char *name) {
  const char *at = Y_stristr(extensions, name);
  if (!at) {
    return false;
  }
  // Only the end of the match is checked. "GL_EXT_texture" found inside "GL_EXT_texture3D" ends at
  // '3' and fails, while a name given without its "GL_" prefix, as some callers below do, still
  // matches the full one.
  const char end = at[strlen(name)];
  return end == ' ' || end == '\0';
}

void GL_InitExtensions(void) {
  // glGetString returns null when no context is current, so the window layer must have made one
  // before this runs.
  const char *extensions = (const char *)ygl.GetString(GL_EXTENSIONS);
  if (!extensions) {
    ri.Error(ERR_FATAL, "OpenGL installation is broken. Please fix video drivers and/or restart your system");
    return;
  }
  const char *vendor = (const char *)ygl.GetString(GL_VENDOR);
  const char *renderer = (const char *)ygl.GetString(GL_RENDERER);
  const char *version = (const char *)ygl.GetString(GL_VERSION);
  Y_strncpyz(glConfig.vendorString, vendor ? vendor : "", sizeof(glConfig.vendorString));
  Y_strncpyz(glConfig.rendererString, renderer ? renderer : "", sizeof(glConfig.rendererString));
  const size_t rendererLength = strlen(glConfig.rendererString);
  // Strips one trailing newline; the length test keeps an empty string from being indexed at -1.
  if (rendererLength && glConfig.rendererString[rendererLength - 1] == '\n') {
    glConfig.rendererString[rendererLength - 1] = '\0';
  }
  Y_strncpyz(glConfig.versionString, version ? version : "", sizeof(glConfig.versionString));
  Y_strncpyz(extensionsCopy, extensions, sizeof(extensionsCopy));
  Y_strncpyz(glConfig.extensionsString, extensionsCopy, sizeof(glConfig.extensionsString));
  double versionNumber = 0;
  sscanf(glConfig.versionString, "%lf", &versionNumber);
  // The factor is slightly above 10 so that a product landing just under a whole number is not cut
  // down by the cast: "4.6" gives 46.0046 and so 46. Text that does not start with a number leaves
  // the version 0.
  glExt.version = (int32_t)(versionNumber * 10.001);

  // Everything optional is reset before the first test, so the early return below leaves a usable
  // plain configuration, and a second start inherits nothing from the first.
  glConfig.textureCompression = 0;
  glConfig.textureEnvAdd = 0;
  glConfig.numTextureUnits = 1;
  glExt.anisotropy = qfalse;
  glExt.maxAnisotropy = 0;
  glExt.lockArrays = qfalse;
  glExt.clampMode = GL_CLAMP;
  GL_ClearGroup(multitextureGroup, Count(multitextureGroup));
  GL_ClearGroup(lockArraysGroup, Count(lockArraysGroup));
  // The optional groups count as absent until they are found below.
  GL_ClearGroup(programGroup, Count(programGroup));
  GL_ClearGroup(bufferGroup, Count(bufferGroup));
  GL_ClearGroup(framebufferGroup, Count(framebufferGroup));
  GL_ClearGroup(&multisampleStorage, 1);
  GL_ClearGroup(&internalFormatQuery, 1);
  glExt.programs = glExt.bufferObjects = glExt.framebuffers = qfalse;

  if (!r_allowExtensions->integer) {
    ri.Print(PRINT_ALL, "*** IGNORING OPENGL EXTENSIONS ***\n");
    return;
  }
  ri.Print(PRINT_ALL, "Initializing OpenGL extensions\n");
  const char *text = extensionsCopy;

  if (GL_ExtensionPresent(text, "GL_EXT_texture_edge_clamp")) {
    // SetWrap in the image code uses this mode for images flagged IMAGE_CLAMP_EDGE; without the
    // extension they get GL_CLAMP.
    glExt.clampMode = GL_CLAMP_TO_EDGE;
    ri.Print(PRINT_ALL, "...using GL_EXT_texture_edge_clamp\n");
  }

  if (GL_ExtensionPresent(text, "GL_ARB_texture_compression") &&
      GL_ExtensionPresent(text, "GL_EXT_texture_compression_s3tc")) {
    if (r_ext_compressed_textures->integer) {
      // The value selects the format in GL_ChooseImageFormat: 2 gives the DXT1 format, 1 the older
      // S3TC one, 0 an uncompressed one.
      glConfig.textureCompression = 2;
      ri.Print(PRINT_ALL, "...using GL_EXT_texture_compression_s3tc\n");
    } else {
      ri.Print(PRINT_ALL, "...ignoring GL_EXT_texture_compression_s3tc\n");
    }
  } else {
    ri.Print(PRINT_ALL, "...GL_EXT_texture_compression_s3tc not found\n");
  }
  // The older extension is tried only when the setting is on and the newer pair was not found, so
  // 2 is never lowered to 1.
  if (glConfig.textureCompression == 0 && r_ext_compressed_textures->integer) {
    if (GL_ExtensionPresent(text, "GL_S3_s3tc")) {
      glConfig.textureCompression = 1;
      ri.Print(PRINT_ALL, "...using GL_S3_s3tc\n");
    } else {
      ri.Print(PRINT_ALL, "...GL_S3_s3tc not found\n");
    }
  }

  if (GL_ExtensionPresent(text, "EXT_texture_env_add")) {
    if (r_ext_texture_env_add->integer) {
      glConfig.textureEnvAdd = 1;
      ri.Print(PRINT_ALL, "...using GL_EXT_texture_env_add\n");
    } else {
      ri.Print(PRINT_ALL, "...ignoring GL_EXT_texture_env_add\n");
    }
  } else {
    ri.Print(PRINT_ALL, "...GL_EXT_texture_env_add not found\n");
  }

  if (GL_ExtensionPresent(text, "GL_ARB_multitexture")) {
    if (r_ext_multitexture->integer) {
      // Resolved one at a time with the results ignored, because a missing glMultiTexCoord2fARB
      // alone must not cancel multitexturing; GL_Multitexture then judges the two pointers that
      // matter.
      GL_Resolve(&multitextureGroup[0]);
      GL_Resolve(&multitextureGroup[1]);
      GL_Resolve(&multitextureGroup[2]);
      if (GL_Multitexture()) {
        int32_t units = 0;
        ygl.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        glConfig.numTextureUnits = units;
      }
      // Without both unit entry points a second unit could not be reached at all.
      if (!GL_Multitexture() || glConfig.numTextureUnits < 2) {
        // Clearing the pointers matters as much as the count: a driver reporting one unit would
        // otherwise still pass GL_Multitexture, and callers would go on to select unit 1.
        GL_ClearGroup(multitextureGroup, Count(multitextureGroup));
        glConfig.numTextureUnits = 1;
        ri.Print(PRINT_ALL, "...not using GL_ARB_multitexture, < 2 texture units\n");
      } else {
        ri.Print(PRINT_ALL, "...using GL_ARB_multitexture\n");
      }
    } else {
      ri.Print(PRINT_ALL, "...ignoring GL_ARB_multitexture\n");
    }
  } else {
    ri.Print(PRINT_ALL, "...GL_ARB_multitexture not found\n");
  }

  if (GL_ExtensionPresent(text, "GL_EXT_compiled_vertex_array")) {
    if (r_ext_compiled_vertex_array->integer) {
      ri.Print(PRINT_ALL, "...using GL_EXT_compiled_vertex_array\n");
      // A non-null result is the first entry that failed. Here that is fatal and not a fallback,
      // as the driver has announced the extension.
      if (GL_ResolveGroup(lockArraysGroup, Count(lockArraysGroup))) {
        ri.Error(ERR_FATAL, "bad getprocaddress");
        return;
      }
      glExt.lockArrays = qtrue;
    } else {
      ri.Print(PRINT_ALL, "...ignoring GL_EXT_compiled_vertex_array\n");
    }
  } else {
    ri.Print(PRINT_ALL, "...GL_EXT_compiled_vertex_array not found\n");
  }

  if (GL_ExtensionPresent(text, "GL_EXT_texture_filter_anisotropic")) {
    if (r_ext_texture_filter_anisotropic->integer) {
      int32_t maxAnisotropy = 0;
      ygl.GetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
      if (maxAnisotropy < 1) {
        ri.Print(PRINT_ALL, "...GL_EXT_texture_filter_anisotropic not properly supported!\n");
      } else {
        ri.Print(PRINT_ALL, "...using GL_EXT_texture_filter_anisotropic (max: %i)\n", maxAnisotropy);
        glExt.anisotropy = qtrue;
        // The smaller of the driver's maximum and the setting: a driver maximum of 16 with a
        // setting of 8 gives 8.
        glExt.maxAnisotropy = maxAnisotropy < r_ext_max_anisotropy->integer
                                  ? maxAnisotropy
                                  : r_ext_max_anisotropy->integer;
      }
    } else {
      ri.Print(PRINT_ALL, "...ignoring GL_EXT_texture_filter_anisotropic\n");
    }
  } else {
    ri.Print(PRINT_ALL, "...GL_EXT_texture_filter_anisotropic not found\n");
  }

  // The programmable path needs both kinds of program, so one extension without the other leaves
  // it off.
  if (GL_ExtensionPresent(text, "GL_ARB_vertex_program") &&
      GL_ExtensionPresent(text, "GL_ARB_fragment_program")) {
    if (GL_ResolveOptional(programGroup, Count(programGroup), "Error resolving ARB program function '%s'\n")) {
      glExt.programs = qtrue;
      ri.Print(PRINT_ALL, "...using ARB vertex/fragment programs\n");
    }
  }

  // Depends on the multitexture result, so this test has to stay after that block.
  if (GL_ExtensionPresent(text, "ARB_vertex_buffer_object") && GL_Multitexture()) {
    if (GL_ResolveOptional(bufferGroup, Count(bufferGroup), "Error resolving VBO function '%s'\n")) {
      glExt.bufferObjects = qtrue;
      ri.Print(PRINT_ALL, "...using ARB vertex buffer objects\n");
    }
  }

  if (GL_ExtensionPresent(text, "GL_EXT_framebuffer_object") &&
      GL_ExtensionPresent(text, "GL_EXT_framebuffer_blit")) {
    // Leaving here keeps the two multisample pointers null, as cleared above. A block added after
    // this one would be skipped on such a failure.
    if (!GL_ResolveOptional(framebufferGroup, Count(framebufferGroup), "Error resolving FBO function '%s'\n")) {
      return;
    }
    glExt.framebuffers = qtrue;
    // Neither function is required: there is no flag for them, and a null pointer is the only sign
    // that one is absent. The format query is looked up only when multisampled storage exists.
    if (GL_Resolve(&multisampleStorage)) {
      GL_Resolve(&internalFormatQuery);
    }
  }
}

namespace {

// The driver's limits, clamped to what the renderer's tables hold.
void GL_ReadLimits(void) {
  int32_t size = 0;
  ygl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  // Kept within 0 to 2048, so a driver reporting 16384 is recorded as 2048.
  glConfig.maxTextureSize = size < 0 ? 0 : size > 2048 ? 2048 : size;
  // A driver that does not know a query leaves its variable untouched, so -1 survives as the
  // minimum and the unit count found earlier stands. With 32 image units and 192 combined the
  // minimum is 32, which becomes 8.
  int32_t imageUnits = -1, combinedUnits = -1;
  ygl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &imageUnits);
  ygl.GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &combinedUnits);
  const int32_t units = imageUnits < combinedUnits ? imageUnits : combinedUnits;
  // Only with both unit entry points: otherwise a raised count leads to a second unit
  // that no entry point can select.
  if (glConfig.numTextureUnits != 0 && GL_Multitexture()) {
    if (units > 8) {
      glConfig.numTextureUnits = 8;
    } else if (units >= 1) {
      glConfig.numTextureUnits = units;
    }
  }
  // Still needed after the block above: when the image-unit queries fail, the count from
  // GL_MAX_TEXTURE_UNITS_ARB has not been limited yet, and glState.currenttextures has 8 slots.
  if (glConfig.numTextureUnits > 8) {
    glConfig.numTextureUnits = 8;  // the state cache keeps 8 units
  }
}

// Needs a current context. The order is fixed: the core functions supply the GetString and
// GetIntegerv calls that the next two steps make, and GL_ReadLimits refines the unit count that
// GL_InitExtensions sets.
void GL_StartDriver(void) {
  GL_ClearEntryPoints();
  GL_ResolveCore();
  GL_InitExtensions();
  GL_ReadLimits();
}

void GL_StartDevice(void) {
  // A zero width means there is no window: either nothing has started yet, or GL_StopDevice wiped
  // glConfig with a code of 2 or more.
  if (glConfig.vidWidth == 0) {
    if (!ri.GLW_StartOpenGL) {
      ri.Error(ERR_FATAL, "OpenGL interface is not initialized");
      return;
    }
    ri.GLW_StartOpenGL(&glConfig);
    GL_StartDriver();
    // Comes after GL_StartDriver because the argument depends on the extensions found: rendering
    // through framebuffers needs the setting, ARB programs and framebuffer objects together.
    R_SetupRenderSize(r_fbo->integer && glExt.programs && glExt.framebuffers);
    GL_InitPostProcess();
    R_SaveGammaRamp();
    GL_PrintInfo();
    rl.backEndStartTime = ri.Milliseconds();
  } else {
    // A restart that kept the window: the render scale again, and after a shutdown
    // that kept only the context the functions and post-processing too.
    GL_SetupRenderScale(0);
  }
  // One core pointer stands for the whole table. GL_StopDevice with a code below 2 nulls the table
  // but keeps glConfig, so the width test above passes by and the driver set-up happens here.
  // After a fresh start the pointer is already filled and the block is skipped.
  if (!ygl.Viewport) {
    GL_StartDriver();
    GL_InitPostProcess();
    GL_PrintInfo();
    rl.backEndStartTime = ri.Milliseconds();
  }
  GL_PrintRenderSettings();
  // Has to follow both branches, since it calls through ygl and uses the unit count and entry
  // points they establish.
  GL_SetDefaultState();
  be.status->active = qtrue;
  rl.inited = true;
}

// The code decides how much goes: below 2 the window and glConfig stay, 2 and above shuts the
// window layer down, and 3 passes qtrue to it.
void GL_StopDevice(int32_t code) {
  VBO_Destroy();
  VBO_DeletePrograms();
  GL_ShutdownPostProcess();
  // Must come after the three calls above, which delete GL objects and need the entry points to do
  // so.
  GL_ClearEntryPoints();
  GL_ClearState();
  be.status->active = qfalse;
  if (code >= 2) {
    if (ri.GLW_ShutdownOpenGL) {
      ri.GLW_ShutdownOpenGL(code == 3 ? qtrue : qfalse);
    }
    // The zeroed width is what makes the next GL_StartDevice open a window again; the driver
    // strings and limits are lost with it.
    memset(&glConfig, 0, sizeof(glConfig));
  }
}

// Does no work, but its slot in glForms is filled by position.
void GL_FinishRegistration(void) {}

void GL_WaitDeviceIdle(void) {
  // The pointer is null after GL_StopDevice, so a wait requested then does nothing.
  if (ygl.Finish && backEnd.doneSurfaces) {
    ygl.Finish();
  }
}

void GL_GfxInfo(void) {
  GL_PrintInfo();
  GL_PrintRenderSettings();
}

void GL_InitDone(void) {
  // Takes a single error left over from the start and only warns, where GL_CheckErrors would stop
  // with a fatal error.
  const uint32_t error = ygl.GetError ? ygl.GetError() : GL_NO_ERROR;
  if (error != GL_NO_ERROR) {
    ri.Print(PRINT_WARNING, "glGetError() = 0x%x\n", error);
  }
}

const char *enabled(bool on) { return on ? "enabled" : "disabled"; }

constexpr unsigned ARCHIVE_ND = CVAR_ARCHIVE | CVAR_NODEFAULT;

// The settings where this build differs from the front end's, and its own.
const rendererSetting_t glSettings[] = {
    {&r_vbo, "r_vbo", "0", ARCHIVE_ND | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_offsetfactor, "r_offsetfactor", "-1", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_offsetunits, "r_offsetunits", "-2", CVAR_CHEAT, CV_NONE, nullptr, nullptr, nullptr},
    {&r_flares, "r_flares", "0", ARCHIVE_ND | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    {&r_showsky, "r_showsky", "0", 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_bloom, "r_bloom", "0", ARCHIVE_ND, CV_INTEGER, "0", "1", nullptr},
    {&r_bloom_intensity, "r_bloom_intensity", "0.5", ARCHIVE_ND, CV_FLOAT, "0.01", "2", nullptr},
    {&r_bloom_threshold, "r_bloom_threshold", "0.6", ARCHIVE_ND, CV_FLOAT, "0.01", "1", nullptr},
    {&r_ext_multisample, "r_ext_multisample", "0", ARCHIVE_ND, CV_INTEGER, "0", "64", nullptr},
    {&r_hdr, "r_hdr", "0", ARCHIVE_ND, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ext_compressed_textures, "r_ext_compressed_textures", "0", ARCHIVE_ND | CVAR_LATCH, CV_NONE, nullptr, nullptr, nullptr},
    // The Vulkan build's own.
    {&r_device, "r_device", nullptr, 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_dither, "r_dither", nullptr, 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_ext_alpha_to_coverage, "r_ext_alpha_to_coverage", nullptr, 0, CV_NONE, nullptr, nullptr, nullptr},
    {&r_presentBits, "r_presentBits", nullptr, 0, CV_NONE, nullptr, nullptr, nullptr},
    // This build's own.
    {&r_anaglyphMode, "r_anaglyphMode", "0", ARCHIVE_ND, CV_NONE, nullptr, nullptr, nullptr},
    {&r_bloom_blend_base, "r_bloom_blend_base", "1", ARCHIVE_ND, CV_NONE, nullptr, nullptr, nullptr},
    {&r_bloom_filter_size, "r_bloom_filter_size", "6", ARCHIVE_ND, CV_INTEGER, "1", "20", nullptr},
    {&r_bloom_modulate, "r_bloom_modulate", "0", ARCHIVE_ND, CV_NONE, nullptr, nullptr, nullptr},
    {&r_bloom_passes, "r_bloom_passes", "5", ARCHIVE_ND | CVAR_LATCH, CV_INTEGER, "3", "8", nullptr},
    {&r_bloom_reflection, "r_bloom_reflection", "0", ARCHIVE_ND, CV_FLOAT, "-4", "4", nullptr},
    {&r_bloom_threshold_mode, "r_bloom_threshold_mode", "0", ARCHIVE_ND, CV_NONE, nullptr, nullptr, nullptr},
    {&r_dlightSpecColor, "r_dlightSpecColor", "-0.25", ARCHIVE_ND, CV_FLOAT, "-1", "1", nullptr},
    {&r_dlightSpecPower, "r_dlightSpecPower", "8", ARCHIVE_ND, CV_FLOAT, "1", "32", nullptr},
};

}  // namespace

void GL_PrintInfo(void) {
  // Prints what GL_InitExtensions and GL_ReadLimits stored and asks the driver nothing, so it can
  // run again at any time after them.
  ri.Print(PRINT_ALL, "\nGL_VENDOR: %s\n", glConfig.vendorString);
  ri.Print(PRINT_ALL, "GL_RENDERER: %s\n", glConfig.rendererString);
  ri.Print(PRINT_ALL, "GL_VERSION: %s\n", glConfig.versionString);
  ri.Print(PRINT_DEVELOPER, "GL_EXTENSIONS: ");
  R_PrintExtensions();
  ri.Print(PRINT_ALL, "\n");
  // This and the unit count below are the limited values, at most 2048 and 8, and can be lower
  // than what the driver itself reports.
  ri.Print(PRINT_ALL, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
  ri.Print(PRINT_ALL, "GL_MAX_TEXTURE_UNITS_ARB: %d\n", glConfig.numTextureUnits);
  ri.Print(PRINT_ALL, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n", glConfig.colorBits,
           glConfig.depthBits, glConfig.stencilBits);
  R_PrintModeLine();
  ri.Print(PRINT_ALL, "multitexture: %s\n", enabled(GL_Multitexture()));
  // Reads the pointer in place of glExt.lockArrays; the two agree because the flag is set only
  // once the whole group has resolved.
  ri.Print(PRINT_ALL, "compiled vertex arrays: %s\n", enabled(ygl.LockArraysEXT != nullptr));
  ri.Print(PRINT_ALL, "texenv add: %s\n", enabled(glConfig.textureEnvAdd != 0));
  ri.Print(PRINT_ALL, "compressed textures: %s\n", enabled(glConfig.textureCompression != 0));
}

void GL_PrintRenderSettings(void) {
  R_PrintRenderSettings();
  if (r_finish->integer) {
    ri.Print(PRINT_ALL, "Forcing glFinish\n");
  }
}

void GL_CheckErrors(void) {
  // glGetError removes the error it returns, even when the setting then discards it. That is why
  // GI_UploadImageData tests r_ignoreGLErrors before calling here: the error then stays for
  // GL_InitDone.
  const uint32_t error = ygl.GetError();
  if (error == GL_NO_ERROR || r_ignoreGLErrors->integer) {
    return;
  }
  static const char *const names[] = {"GL_INVALID_ENUM",     "GL_INVALID_VALUE",
                                      "GL_INVALID_OPERATION", "GL_STACK_OVERFLOW",
                                      "GL_STACK_UNDERFLOW",  "GL_OUT_OF_MEMORY"};
  char text[64];
  // The six names follow the consecutive codes 0x0500 to 0x0505, so 0x0502 picks index 2,
  // GL_INVALID_OPERATION. Other codes are printed in decimal: 0x0506 appears as 1286.
  if (error >= GL_INVALID_ENUM && error <= GL_OUT_OF_MEMORY) {
    Y_strncpyz(text, names[error - GL_INVALID_ENUM], sizeof(text));
  } else {
    Com_sprintf(text, sizeof(text), "%i", (int)error);
  }
  ri.Error(ERR_FATAL, "GL_CheckErrors: %s", text);
}

void GL_SetDefaultState(void) {
  // Resets the cache first; the direct calls that follow then bring the driver to a known state
  // without going through it.
  GL_ClearState();
  // GL's depth grows from 0 near to 1 far, so clearing to 1 lets anything pass, and GL_LEQUAL
  // below lets a later pass redraw a surface at equal depth.
  ygl.ClearDepth(1.0);
  ygl.CullFace(GL_FRONT);
  ygl.Color4f(1, 1, 1, 1);
  if (GL_Multitexture()) {
    // Unit 1 is handled before unit 0 so that the function ends with unit 0 active, which the
    // calls after this block rely on.
    GL_SelectUnit(1);
    GL_TexEnv(GL_MODULATE);
    ygl.Disable(GL_TEXTURE_2D);
    // The client unit, which the array calls act on, is separate from the active texture unit. It
    // is switched to 1 to disable that unit's coordinate array, then back to 0.
    ygl.ClientActiveTextureARB(GL_TEXTURE0_ARB + 1);
    ygl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    ygl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    GL_SelectUnit(0);
  }
  ygl.Enable(GL_TEXTURE_2D);
  GL_TexEnv(GL_MODULATE);
  ygl.ShadeModel(GL_SMOOTH);
  ygl.DepthFunc(GL_LEQUAL);
  ygl.EnableClientState(GL_VERTEX_ARRAY);
  ygl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
  ygl.DisableClientState(GL_COLOR_ARRAY);
  ygl.DisableClientState(GL_NORMAL_ARRAY);
  ygl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  ygl.DepthMask(1);
  ygl.Disable(GL_DEPTH_TEST);
  ygl.Enable(GL_SCISSOR_TEST);
  ygl.Disable(GL_CULL_FACE);
  ygl.Disable(GL_BLEND);
  // The direct calls above bypass GL_State and GL_Cull, so their cached values are written by
  // hand; a change to the state set above may need a matching one here. The -1 equals none of the
  // cull types 0 to 2.
  glState.glStateBits = 0x500;
  glState.faceCulling = -1;
}

// Filled by position, so the order must follow rendererForms_t exactly. The bare qtrue entries
// need most care, since one that shifts into another flag's place still compiles. The settings
// count is computed from the array and follows added rows by itself.
const rendererForms_t glForms = {
    GL_StartDevice,    GL_StopDevice,          GL_FinishRegistration, R_RenderScene,
    RE_SetDrawColor,   RE_DrawStretchPic,      GL_StretchRaw,         RE_UploadCinematic,
    GL_BeginFrame,     GL_EndFrame,            RE_QueuePostProcess,   RE_CanMinimizeWindow,
    GL_WaitDeviceIdle, R_QueueDrawViewCommand, RB_ExecuteRenderCommands,
    GL_GfxInfo,        GL_InitDone,            glSettings,
    (int32_t)(sizeof(glSettings) / sizeof(glSettings[0])), qtrue,
    &glShaderSteps,    GL_ShowImages,          GL_LightmapAtlasDone,  RB_DrawBatchOverlays,
    qtrue,             RB_ShadowTessEnd,       qtrue,                 qtrue,
    GL_StaticBufferStart, GL_PrepareStaticShader, GL_StaticBufferFogs,
};
