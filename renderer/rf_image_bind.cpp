// Image binding, the cinematic scratch images and their drawing, the "r_showImages"
// overview and the collision model's debug polygons: small services that run inside
// the back end's command execution.
#include <cstring>

#include "renderer/rf_image.h"

namespace {

// The shader cinematic frames are drawn with; its stage image is the slot's scratch
// image of the last frame stretched.
shader_t cinematicShader = {"<cinematic>"};

// R_PackImageData may hand back data itself or a converted copy, so the pointer comparison below
// decides whether there is a temporary hunk block to release. It also sets bytesPerTexel, so it
// has to run before the upload size is worked out.
void RB_UploadCinematicFrame(image_t *image, int32_t cols, int32_t rows, const byte *data) {
  int32_t bytesPerTexel;
  byte *packed = R_PackImageData(image, data, (int64_t)cols * rows * 4, &bytesPerTexel);
  be.UploadImageData(image, 0, 0, cols, rows, qfalse, packed, (int64_t)cols * rows * bytesPerTexel,
                     bytesPerTexel);
  if (packed != data) {
    ri.Hunk_FreeTempMemory(packed);
  }
}

}  // namespace

// Binds to the unit last chosen by GL_SelectTexture. A null image becomes the default image with a
// warning, and r_nobind then overrides either choice with the dlight image once that exists.
void GL_Bind(image_t *image) {
  if (!image) {
    ri.Print(PRINT_WARNING, "GL_Bind: NULL image\n");
    image = trImages.defaultImage;
  }
  if (r_nobind->integer && trImages.dlightImage) {
    image = trImages.dlightImage;
  }
  if (!image) {
    return;  // nothing is loaded yet
  }
  // The frame stamp goes to the image really bound, after the substitutions, not to the one asked
  // for.
  image->frameUsed = tr.frameCount;
  // Texture units start at binding 2: unit 0 binds at 2, unit 1 at 3.
  be.BindDescriptor(trImages.currentTextureUnit + 2, image->descriptor);
}

// The choice holds for every later GL_Bind until the next call; a unit out of range leaves the old
// one in place.
void GL_SelectTexture(int32_t unit) {
  if (unit < 0 || unit >= glConfig.numTextureUnits) {
    ri.Error(ERR_DROP, "GL_SelectTexture: unit = %i", unit);
    return;
  }
  trImages.currentTextureUnit = unit;
}

// Keeps one scratch image per client slot: made on the slot's first frame, remade when the frame
// size changes, and otherwise refilled only when dirty is set. The two unnamed parameters are
// ignored.
void RE_UploadCinematic(int32_t, int32_t, int32_t cols, int32_t rows, const byte *data,
                        int32_t client, qboolean dirty) {
  if (!rl.registered) {
    return;
  }
  // The slot and the sizes come from a movie file's header through the client.
  if (client < 0 || client >= MAX_CINEMATIC_SCRATCH) {
    ri.Error(ERR_DROP, "RE_UploadCinematic: client slot %i out of range", client);
    return;
  }
  if (cols < 1 || rows < 1 || cols > glConfig.maxTextureSize || rows > glConfig.maxTextureSize) {
    ri.Error(ERR_DROP, "RE_UploadCinematic: frame size %i by %i out of range", cols, rows);
    return;
  }
  image_t *image = trImages.scratchImages[client];
  if (!image) {
    image = R_CreateImage(Com_TempFormat("*scratch%i", client), nullptr, data, cols, rows,
                          IMAGE_CLAMP_EDGE | IMAGE_NO_SCALE | 0x100);
    trImages.scratchImages[client] = image;
  }
  GL_Bind(image);
  if (cols != image->width || rows != image->height) {
    // The image record is reused, so the pointer held in the slot stays valid while the device
    // image behind it is replaced. The new device image holds no picture yet, so the frame is
    // uploaded whatever dirty says.
    image->width = image->uploadWidth = cols;
    image->height = image->uploadHeight = rows;
    be.DestroyImage(image);
    be.CreateImage(image, cols, rows, image->internalFormat, 1);
    RB_UploadCinematicFrame(image, cols, rows, data);
  } else if (dirty) {
    RB_UploadCinematicFrame(image, cols, rows, data);
  }
}

void RE_StretchRaw(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols, int32_t rows,
                   const byte *data, int32_t client, qboolean dirty) {
  if (!rl.registered) {
    return;
  }
  int32_t start = 0;
  if (r_speeds->integer) {
    start = ri.Milliseconds();
  }
  // n & (n - 1) clears the lowest set bit, which leaves zero only for a power of two: 256 & 255 is
  // 0, but 320 & 319 is 256.
  if (cols < 1 || rows < 1 || (cols & (cols - 1)) || (rows & (rows - 1))) {
    ri.Error(ERR_DROP, "%s(): size not a power of 2: %i by %i", "RE_StretchRaw", cols, rows);
    return;
  }
  RE_UploadCinematic(w, h, cols, rows, data, client, dirty);
  if (r_speeds->integer) {
    ri.Print(PRINT_ALL, "RE_UploadCinematic( %i, %i ): %i msec\n", cols, rows,
             ri.Milliseconds() - start);
  }
  // The shader has no picture of its own, so the slot just uploaded must be named here for the
  // queued stretch to show it.
  trImages.cinematicImage = trImages.scratchImages[client];
  R_QueueRawFrame(&cinematicShader, x, y, w, h, cols, rows);
}

// Only records a stretch command for the back end; nothing is drawn here. Without room in the
// command buffer the frame is silently dropped.
void R_QueueRawFrame(shader_t *shader, int32_t x, int32_t y, int32_t w, int32_t h, int32_t cols,
                     int32_t rows) {
  stretchPicCommand_t *cmd = (stretchPicCommand_t *)R_GetCommandBuffer(sizeof(*cmd));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_STRETCH_PIC;
  cmd->shader = shader;
  cmd->x = (float)x;
  cmd->y = (float)y;
  cmd->w = (float)w;
  cmd->h = (float)h;
  // The texture coordinates are inset by half a texel so that linear filtering stays on the
  // centres of the edge texels. With 256 columns s runs from about 0.00195 to 0.99805.
  cmd->s1 = 0.5f / cols;
  cmd->t1 = 0.5f / rows;
  cmd->s2 = 1.0f - 0.5f / cols;
  cmd->t2 = 1.0f - 0.5f / rows;
}

// Draws every image in the manager's list on a grid of 20 columns and 15 rows to the screen,
// switching to 2D first if the back end is not there yet.
void RB_DrawImageOverview(void) {
  if (!backEnd.projection2D) {
    backEnd.projection2D = qtrue;
    be.Set2D(glConfig.vidWidth, glConfig.vidHeight);
    backEnd.depthRange = 4;
    backEnd.refdef.time = ri.Milliseconds();
    backEnd.refdef.floatTime = (double)backEnd.refdef.time * 0.001;
  }
  static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  be.ClearColor(black);
  const int32_t cellW = glConfig.vidWidth / 20, cellH = glConfig.vidHeight / 15;
  static const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int32_t i = 0; i < trImages.numImages; i++) {
    image_t *image = trImages.images[i];
    float w = (float)cellW, h = (float)cellH;
    // Mode 2 scales each cell by the upload size against 512: a 256 wide image fills half the
    // cell's width, a 1024 wide one covers two cells.
    if (r_showImages->integer == 2) {
      w = w * image->uploadWidth / 512.0f;
      h = h * image->uploadHeight / 512.0f;
    }
    // On a 640 by 480 screen the cells are 32 by 32, so image 45 sits in column 5, row 2, at 160,
    // 64.
    const float x = (float)((i % 20) * cellW), y = (float)((i / 20) * cellH);
    GL_Bind(image);
    const float corners[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    for (int v = 0; v < 4; v++) {
      tess.xyz[v][0] = corners[v][0];
      tess.xyz[v][1] = corners[v][1];
      tess.xyz[v][2] = 0.0f;
      tess.xyz[v][3] = 1.0f;
      tess.st[v][0] = st[v][0];
      tess.st[v][1] = st[v][1];
      memset(tess.color[v], 255, 4);
    }
    tess.numVertexes = 4;
    tess.numIndexes = 0;
    be.DrawImagePipeline(IMAGE_PIPELINE_OVERVIEW, &tess, qfalse);
  }
  // The shared batch is left empty so that the next user does not inherit the last quad.
  tess.numVertexes = 0;
  tess.numIndexes = 0;
}

// Moves the point relative to the view origin, then projects it on each view axis. The difference
// is taken in full first, so in and out may be the same vector.
void RB_TransformLocalPoint(const vec3_t in, vec3_t out) {
  const viewOrientation_t &o = backEnd.viewParms.orientation;
  const vec3_t d = {in[0] - o.origin[0], in[1] - o.origin[1], in[2] - o.origin[2]};
  for (int i = 0; i < 3; i++) {
    out[i] = d[0] * o.axis[i][0] + d[1] * o.axis[i][1] + d[2] * o.axis[i][2];
  }
}

// Draws a polygon that faces the viewer as a filled triangle fan, then its outline. Both passes
// reuse the shared batch, which must be empty on entry and is emptied again at the end.
void RB_DrawDebugPolygon(int32_t color, int32_t numPoints, const float *points) {
  if (numPoints <= 2) {
    return;
  }
  // The count comes from the server game's debug polygons: a polygon the batch cannot
  // hold, filled or outlined, is skipped.
  if (numPoints > SHADER_MAX_VERTEXES / 2 || (numPoints - 2) * 3 > SHADER_MAX_INDEXES) {
    // The outline takes two vertices a point and the fan three indexes a triangle: 5 points need
    // 10 vertices and 9 indexes.
    return;
  }
  vec3_t p0, p1, p, e1, e2, normal;
  RB_TransformLocalPoint(points, p0);
  RB_TransformLocalPoint(points + 3, p1);
  bool found = false;
  // Points in line with the first two give no normal, so the search goes on to the first point
  // that does. The squared length is compared with the squared limit to save a square root.
  for (int32_t i = 2; i < numPoints; i++) {
    RB_TransformLocalPoint(points + 3 * i, p);
    for (int k = 0; k < 3; k++) {
      e1[k] = p1[k] - p0[k];
      e2[k] = p[k] - p0[k];
    }
    normal[0] = e1[1] * e2[2] - e1[2] * e2[1];
    normal[1] = e1[2] * e2[0] - e1[0] * e2[2];
    normal[2] = e1[0] * e2[1] - e1[1] * e2[0];
    if (normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2] > 0.00001f * 0.00001f) {
      found = true;
      break;
    }
  }
  // In view space the eye is at the origin, so the sign of this dot product tells which side of
  // the plane it is on. Polygons seen from behind or edge-on are dropped, as are those whose
  // points all lie in one line.
  if (!found || p0[0] * normal[0] + p0[1] * normal[1] + p0[2] * normal[2] >= 0.0f) {
    return;
  }
  // The low three bits switch red, green and blue: 5 gives red and blue, magenta.
  const byte rgba[4] = {(byte)((color & 1) ? 255 : 0), (byte)((color & 2) ? 255 : 0),
                        (byte)((color & 4) ? 255 : 0), 255};
  // The batch takes the points as given; the view space copies served only the facing test.
  for (int32_t i = 0; i < numPoints; i++) {
    tess.xyz[i][0] = points[3 * i];
    tess.xyz[i][1] = points[3 * i + 1];
    tess.xyz[i][2] = points[3 * i + 2];
    tess.xyz[i][3] = 1.0f;
    memcpy(tess.color[i], rgba, 4);
  }
  tess.numVertexes = numPoints;
  tess.numIndexes = 0;
  // A fan around point 0: 5 points give 0 1 2, 0 2 3 and 0 3 4.
  for (int32_t i = 1; i < numPoints - 1; i++) {
    tess.indexes[tess.numIndexes++] = 0;
    tess.indexes[tess.numIndexes++] = (uint32_t)i;
    tess.indexes[tess.numIndexes++] = (uint32_t)i + 1;
  }
  // The fill has to be drawn before the outline overwrites the same vertices.
  be.DrawImagePipeline(IMAGE_PIPELINE_DEBUG_SURFACE, &tess, qtrue);

  const byte light = (byte)trImages.identityLightByte;
  for (int32_t j = 0; j < numPoints; j++) {
    // Edge j fills vertices 2j and 2j + 1. The modulo closes the outline: with 4 points, edge 3
    // runs from point 3 back to point 0.
    const int32_t k = (j + 1) % numPoints;
    for (int e = 0; e < 2; e++) {
      const int32_t src = e ? k : j;
      float *dst = tess.xyz[2 * j + e];
      dst[0] = points[3 * src];
      dst[1] = points[3 * src + 1];
      dst[2] = points[3 * src + 2];
      dst[3] = 1.0f;
      memset(tess.color[2 * j + e], light, 4);
    }
  }
  tess.numVertexes = 2 * numPoints;
  tess.numIndexes = 0;
  be.DrawImagePipeline(IMAGE_PIPELINE_DEBUG_LINES, &tess, qfalse);
  tess.numVertexes = 0;
  tess.numIndexes = 0;
}
