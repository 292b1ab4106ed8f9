// JPEG reading and writing for the renderer (imports 38 to 40).
#pragma once

#include "api/base.h"

// A JPEG file as RGBA pixels (alpha 255), top row first, in one zone block the caller
// frees with Z_Free; the picture is left alone when the file cannot be read.
void LoadJPG(const char *filename, byte **pic, int32_t *width, int32_t *height);
// RGB pixels, bottom row first, each row followed by padding bytes, compressed into
// the buffer; the JPEG's length, or 0 when the library failed or the buffer is too small.
int32_t JPG_SaveToBuffer(byte *buffer, int32_t bufferSize, int32_t quality, int32_t width,
                         int32_t height, byte *image, int32_t padding);
// The same image written as a file; false when nothing was written.
bool JPG_SaveFile(const char *filename, int32_t quality, int32_t width, int32_t height,
                  byte *image, int32_t padding);
