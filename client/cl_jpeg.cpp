// The renderer's JPEG services (imports 38 to 40) over libjpeg: textures read from the
// file system, screenshots written to it, motion-JPEG frames compressed in memory.
// The library reports errors through a callback that must not return; it jumps back to
// a recovery point in the calling function, which therefore holds no C++ objects.
#include "client/cl_jpeg.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include "api/renderer_abi.h"
#include "common/core/common.h"
#include "common/files/files.h"

namespace {

struct engineJpegError_t {
  struct jpeg_error_mgr pub;
  jmp_buf recovery;
  int outputFull;  // the jump came from a full output buffer, not a library error
};

// The memory destination: the library's manager with our buffer's address and size.
struct memoryDestination_t {
  struct jpeg_destination_mgr pub;
  byte *buffer;
  int32_t size;
};

void JPG_ErrorExit(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, message);
  Com_Printf("Error: %s", message);
  longjmp(((engineJpegError_t *)cinfo->err)->recovery, 1);
}

void JPG_OutputMessage(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, message);
  Com_Printf("%s\n", message);
}

void JPG_InitErrors(engineJpegError_t *err) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = JPG_ErrorExit;
  err->pub.output_message = JPG_OutputMessage;
  err->outputFull = 0;
}

void JPG_InitDestination(j_compress_ptr cinfo) {
  memoryDestination_t *dest = (memoryDestination_t *)cinfo->dest;
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = (size_t)dest->size;
}

// The buffer is full: the image does not fit. Back to the caller's recovery point as
// after a library error, which destroys the compressor there.
boolean JPG_EmptyOutputBuffer(j_compress_ptr cinfo) {
  memoryDestination_t *dest = (memoryDestination_t *)cinfo->dest;
  engineJpegError_t *err = (engineJpegError_t *)cinfo->err;
  Com_Printf("^3WARNING: Output buffer for encoded JPEG image has insufficient size of %d bytes\n",
             dest->size);
  err->outputFull = 1;
  longjmp(err->recovery, 1);
}

void JPG_TermDestination(j_compress_ptr cinfo) { (void)cinfo; }

void JPG_MemoryDestination(j_compress_ptr cinfo, byte *buffer, int32_t size) {
  if (!cinfo->dest) {
    cinfo->dest = (struct jpeg_destination_mgr *)(*cinfo->mem->alloc_small)(
        (j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(memoryDestination_t));
  }
  memoryDestination_t *dest = (memoryDestination_t *)cinfo->dest;
  dest->pub.init_destination = JPG_InitDestination;
  dest->pub.empty_output_buffer = JPG_EmptyOutputBuffer;
  dest->pub.term_destination = JPG_TermDestination;
  dest->buffer = buffer;
  dest->size = size;
}

}  // namespace

void LoadJPG(const char *filename, byte **pic, int32_t *width, int32_t *height) {
  union {
    byte *b;
    void *v;
  } fbuffer;
  const int length = FS_ReadFile(filename, &fbuffer.v);
  if (!fbuffer.b || length < 0) {
    return;
  }
  struct jpeg_decompress_struct cinfo;
  engineJpegError_t jerr;
  // set before the recovery point, read after a jump back to it
  byte *volatile out = nullptr;
  memset(&cinfo, 0, sizeof(cinfo));
  JPG_InitErrors(&jerr);
  cinfo.err = &jerr.pub;
  if (setjmp(jerr.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    if (out) Z_Free(out);
    FS_FreeFile(fbuffer.v);
    Com_Printf(", loading file %s\n", filename);
    return;
  }
  jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  jpeg_mem_src(&cinfo, fbuffer.b, (unsigned long)length);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  // The size comes from the file and is checked before the library sets anything aside
  // for it: a hostile file would have it reserve gigabytes before decoding a row.
  jpeg_calc_output_dimensions(&cinfo);
  const uint32_t w = cinfo.output_width, h = cinfo.output_height;
  const uint32_t pixels = w * h;
  const uint32_t size = pixels * 4;
  if (!w || !h || size / w / 4 != h || pixels > 0x1FFFFFFF || cinfo.output_components != 3) {
    const int components = cinfo.output_components;
    FS_FreeFile(fbuffer.v);
    jpeg_destroy_decompress(&cinfo);
    Com_Error(ERR_DROP, "LoadJPG: %s has an invalid image format: %dx%d*4=%d, components: %d",
              filename, (int)w, (int)h, (int)size, components);
  }
  if ((int64_t)pixels > MAX_PICTURE_TEXELS) {
    Com_Printf("^3WARNING: LoadJPG: %s is too large: %dx%d\n", filename, (int)w, (int)h);
    jpeg_destroy_decompress(&cinfo);
    FS_FreeFile(fbuffer.v);
    return;
  }
  jpeg_start_decompress(&cinfo);
  out = (byte *)Z_Malloc((int)size);
  *width = (int32_t)w;
  *height = (int32_t)h;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out + (size_t)cinfo.output_scanline * w * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // widened from the last pixel back, so that no pixel is overwritten before it moves
  byte *image = out;
  for (uint32_t i = pixels; i-- > 0;) {
    const byte r = image[i * 3], g = image[i * 3 + 1], b = image[i * 3 + 2];
    image[i * 4 + 0] = r;
    image[i * 4 + 1] = g;
    image[i * 4 + 2] = b;
    image[i * 4 + 3] = 255;
  }
  *pic = image;
  out = nullptr;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  FS_FreeFile(fbuffer.v);
}

int32_t JPG_SaveToBuffer(byte *buffer, int32_t bufferSize, int32_t quality, int32_t width,
                         int32_t height, byte *image, int32_t padding) {
  struct jpeg_compress_struct cinfo;
  engineJpegError_t jerr;
  memset(&cinfo, 0, sizeof(cinfo));
  JPG_InitErrors(&jerr);
  cinfo.err = &jerr.pub;
  if (setjmp(jerr.recovery)) {
    jpeg_destroy_compress(&cinfo);
    if (!jerr.outputFull) Com_Printf("\n");
    return 0;
  }
  jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  JPG_MemoryDestination(&cinfo, buffer, bufferSize);
  cinfo.image_width = (JDIMENSION)width;
  cinfo.image_height = (JDIMENSION)height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (quality > 84) {
    // colour at full resolution: no chroma subsampling
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = (size_t)width * 3 + (size_t)padding;
  while (cinfo.next_scanline < cinfo.image_height) {
    // the image is bottom row first, the JPEG top row first
    JSAMPROW row = image + (size_t)(cinfo.image_height - cinfo.next_scanline - 1) * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  const int32_t written = bufferSize - (int32_t)cinfo.dest->free_in_buffer;
  jpeg_destroy_compress(&cinfo);
  return written;
}

bool JPG_SaveFile(const char *filename, int32_t quality, int32_t width, int32_t height,
                  byte *image, int32_t padding) {
  const int32_t size = width * height * 4;
  byte *block = (byte *)Hunk_AllocateTempMemory(size);
  const int32_t written = JPG_SaveToBuffer(block, size, quality, width, height, image, padding);
  // nothing is written after a failure: an empty file would stand for the picture
  const bool ok = written > 0 && FS_WriteFile(filename, block, written);
  Hunk_FreeTempMemory(block);
  return ok;
}
