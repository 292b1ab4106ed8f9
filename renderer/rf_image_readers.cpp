// The image file readers: PNG, TGA, BMP and PCX are decoded here into RGBA pictures,
// rows top to bottom; JPEG goes to the client's reader. Files arrive in downloaded
// archives, so every size a header claims is checked against the data before any
// picture memory is taken.
#include <zlib.h>

#include <cstring>

#include "renderer/rf_image.h"

namespace {

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more cannot run into
// a sign bit. PNG stores its numbers in this order; the other formats here use the little-endian
// readers below.
uint32_t BigLong(const byte *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
// Built from single bytes, so neither the host's byte order nor an unaligned header field matters.
uint16_t LittleShortAt(const byte *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t LittleLongAt(const byte *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// ---------------------------------------------------------------- PNG

struct PngCursor {
  const byte *data;
  int64_t length;
  // Offset of the next chunk header. It is 64 bits wide because a chunk may claim nearly 4 GB,
  // which would overflow a 32-bit sum. It can end up past length, which the loop conditions allow
  // for.
  int64_t at;
};

// Walks chunk headers from the cursor until one of the wanted type; leaves the cursor
// behind that chunk (and its CRC) and hands its data and length.
bool PNG_FindChunk(PngCursor *c, const char *type, const byte **chunk, uint32_t *length) {
  // A chunk is a 4 byte length, a 4 byte type, the data and a 4 byte CRC, so 8 bytes must remain
  // to read a header.
  while (c->at + 8 <= c->length) {
    const uint32_t len = BigLong(c->data + c->at);
    const byte *t = c->data + c->at + 4;
    // The CRC is stepped over, not checked. A step is at least 12 bytes, so even empty chunks move
    // the walk forward and it must end.
    const int64_t next = c->at + 8 + (int64_t)len + 4;
    if (!memcmp(t, type, 4)) {
      // Only the wanted chunk's data has to lie inside the file; a skipped chunk that claims too
      // much simply ends the loop.
      if (c->at + 8 + (int64_t)len > c->length) {
        return false;
      }
      *chunk = c->data + c->at + 8;
      *length = len;
      c->at = next;
      return true;
    }
    c->at = next;
  }
  // After a failed search the cursor stands at or near the end, so a caller that wants another
  // chunk has to set it back first.
  return false;
}

// One interlace pass: the first column and row it covers, and the steps between its pixels.
struct PngPass {
  int x0, y0, dx, dy;
};
// The seven passes in file order. Together they cover each pixel once: an 8 by 8 picture gets 1,
// 1, 2, 4, 8, 16 and 32 pixels, 64 in all.
const PngPass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Picks the neighbour (a left, b above, c upper left) closest to a + b - c. With 10, 20 and 15 the
// estimate is 15 and c wins. The order of the tests settles ties as PNG demands, left first and
// then above; another order would corrupt the picture.
int PNG_Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// Reverses the row filters of one pass in place; false on an unknown filter byte.
bool PNG_Unfilter(byte *rows, int64_t rowBytes, int64_t height, int bpp) {
  // Rows go top to bottom and bytes left to right, because each filter adds neighbours that must
  // already be restored. The first row has no row above, which counts as zeros.
  const byte *prev = nullptr;
  for (int64_t y = 0; y < height; y++) {
    // Every row is stored behind its own filter byte, hence the stride of rowBytes + 1.
    byte *row = rows + y * (rowBytes + 1);
    const int filter = row[0];
    byte *cur = row + 1;
    if (filter > 4) {
      return false;
    }
    // One loop per filter: the choice is made once a row.
    switch (filter) {
      case 1:
        // The first pixel has no left neighbour and stays as it is.
        for (int64_t i = bpp; i < rowBytes; i++) cur[i] = (byte)(cur[i] + cur[i - bpp]);
        break;
      case 2:
        if (prev) {
          for (int64_t i = 0; i < rowBytes; i++) cur[i] = (byte)(cur[i] + prev[i]);
        }
        break;
      case 3:
        for (int64_t i = 0; i < rowBytes; i++) {
          const int left = i >= bpp ? cur[i - bpp] : 0;
          const int up = prev ? prev[i] : 0;
          // The sum is halved as an int, before the cut to a byte: 200 and 101 give 150, while a
          // byte sum would have wrapped.
          cur[i] = (byte)(cur[i] + ((left + up) >> 1));
        }
        break;
      case 4:
        for (int64_t i = 0; i < rowBytes; i++) {
          const int left = i >= bpp ? cur[i - bpp] : 0;
          const int up = prev ? prev[i] : 0;
          const int upLeft = prev && i >= bpp ? prev[i - bpp] : 0;
          cur[i] = (byte)(cur[i] + PNG_Paeth(left, up, upLeft));
        }
        break;
      default:
        break;
    }
    prev = cur;
  }
  return true;
}

struct PngInfo {
  int32_t width, height;
  int depth, colorType;
  // Distance back to the matching byte of the left pixel; 1 when several pixels share a byte.
  int bpp;             // bytes per pixel for filtering
  // 8 / depth for grey or palette samples below 8 bits, otherwise 1.
  int samplesPerByte;
  // RGBA; the alpha comes from the tRNS chunk, or is 255.
  byte palette[256][4];
  bool hasTrns;
  // The transparent colour as the file has it: big-endian 16-bit samples, so for depths up to 8
  // the value is in the odd bytes.
  byte trns[6];
};

int64_t PNG_RowBytes(const PngInfo &p, int64_t width) {
  // Rounds up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes, and 10 pixels of
  // 8-bit RGB take 30. A width of zero gives 0, which the interlace code uses to spot empty
  // passes.
  return ((int64_t)p.bpp * width + p.samplesPerByte - 1) / p.samplesPerByte;
}

// Sample n of a row; sub-byte samples come from the most significant bits first.
int PNG_Sample(const byte *row, int64_t n, int depth) {
  switch (depth) {
    // Sample 10 at depth 1 is in byte 1, shifted down by 5.
    case 1: return row[n >> 3] >> (7 - (n & 7)) & 1;
    case 2: return row[n >> 2] >> (6 - 2 * (n & 3)) & 3;
    case 4: return row[n >> 1] >> (4 - 4 * (n & 1)) & 15;
    default: return row[n];
  }
}

// Turns one pixel of an unfiltered row into RGBA. 16-bit samples keep only their high byte, but
// transparency is tested on the full stored value.
void PNG_ConvertPixel(const PngInfo &p, const byte *row, int64_t x, byte *out) {
  const int d = p.depth;
  switch (p.colorType) {
    case 0: {
      int v;
      bool clear = false;
      if (d == 16) {
        const byte *s = row + x * 2;
        v = s[0];
        clear = p.hasTrns && s[0] == p.trns[0] && s[1] == p.trns[1];
      } else {
        const int raw = PNG_Sample(row, x, d);
        // Spreads small samples over 0 to 255: at depth 2 the factor is 85, so 2 becomes 170. The
        // division is exact for depths 1, 2 and 4.
        v = d == 8 ? raw : (255 / ((1 << d) - 1)) * raw;
        // Compared before scaling, since the file gives the transparent grey in its own depth.
        clear = p.hasTrns && raw == p.trns[1];
      }
      out[0] = out[1] = out[2] = (byte)v;
      out[3] = clear ? 0 : 255;
      break;
    }
    case 2: {
      bool clear;
      if (d == 16) {
        const byte *s = row + x * 6;
        out[0] = s[0];
        out[1] = s[2];
        out[2] = s[4];
        clear = p.hasTrns && !memcmp(s, p.trns, 6);
      } else {
        const byte *s = row + x * 3;
        out[0] = s[0];
        out[1] = s[1];
        out[2] = s[2];
        clear = p.hasTrns && s[0] == p.trns[1] && s[1] == p.trns[3] && s[2] == p.trns[5];
      }
      out[3] = clear ? 0 : 255;
      break;
    }
    case 3:
      // Any index is in range: the table has 256 entries, and those the file leaves out were
      // preset to opaque black.
      memcpy(out, p.palette[PNG_Sample(row, x, d)], 4);
      break;
    case 4: {
      // The step from one sample's high byte to the next: at 16 bits grey is s[0] and alpha s[2].
      const int step = d / 8;
      const byte *s = row + x * 2 * step;
      out[0] = out[1] = out[2] = s[0];
      out[3] = s[step];
      break;
    }
    // Colour type 6, RGBA; PNG_Layout has refused every type not handled above.
    default: {
      const int step = d / 8;
      const byte *s = row + x * 4 * step;
      out[0] = s[0];
      out[1] = s[step];
      out[2] = s[2 * step];
      out[3] = s[3 * step];
      break;
    }
  }
}

// Accepts only the pairings of colour type and depth that PNG allows, and derives the two numbers
// that row sizes and unfiltering rest on. It must succeed before PNG_RowBytes is used, which
// divides by samplesPerByte.
bool PNG_Layout(PngInfo *p) {
  const int d = p->depth;
  switch (p->colorType) {
    case 0:
      if (d == 1 || d == 2 || d == 4) {
        p->bpp = 1;
        p->samplesPerByte = 8 / d;
      } else if (d == 8 || d == 16) {
        p->bpp = d / 8;
        p->samplesPerByte = 1;
      } else {
        return false;
      }
      return true;
    case 2:
    case 4:
    case 6:
      if (d != 8 && d != 16) return false;
      // Channels times bytes a sample: 16-bit RGB gives 3 * 16 / 8 = 6.
      p->bpp = (p->colorType == 2 ? 3 : p->colorType == 4 ? 2 : 4) * d / 8;
      p->samplesPerByte = 1;
      return true;
    case 3:
      if (d != 1 && d != 2 && d != 4 && d != 8) return false;
      p->bpp = 1;
      p->samplesPerByte = 8 / d;
      return true;
    default:
      return false;
  }
}

// Inflates the raw deflate data into exactly expected bytes; anything else (an error,
// less data, more data) fails.
bool PNG_Inflate(const byte *in, int64_t inLength, byte *out, int64_t expected) {
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  // Negative window bits ask zlib for raw deflate, without zlib's header and checksum; the caller
  // has cut both off.
  if (inflateInit2(&zs, -15) != Z_OK) {
    return false;
  }
  zs.next_in = (Bytef *)in;
  zs.avail_in = (uInt)inLength;
  zs.next_out = out;
  // The caller keeps expected within 31 bits, so the cast loses nothing.
  zs.avail_out = (uInt)expected;
  int status = inflate(&zs, Z_FINISH);
  // A full buffer can stop inflate before it has read the end mark, so a status other than
  // Z_STREAM_END is no failure yet; the byte count decides.
  bool ok = (status == Z_STREAM_END || status == Z_BUF_ERROR || status == Z_OK) &&
            zs.total_out == (uLong)expected;
  if (ok && status != Z_STREAM_END) {
    // The buffer is full: one more byte of output would be a size mismatch.
    byte spare;
    zs.next_out = &spare;
    zs.avail_out = 1;
    status = inflate(&zs, Z_FINISH);
    // If the spare byte was filled, the stream held more than the header implies. Running out of
    // input here is accepted, as all expected bytes have arrived.
    ok = zs.avail_out == 1 && status != Z_DATA_ERROR && status != Z_MEM_ERROR &&
         status != Z_NEED_DICT;
  }
  inflateEnd(&zs);
  return ok && expected > 0;
}

// The widest deflate expansion: a stored-free stream of maximal matches makes at most
// 258 bytes of every 2 bits, so data shorter than expected / 1032 cannot fill the
// picture. Checked before the inflate buffer is taken.
bool PNG_DataCanFill(int64_t compressed, int64_t expected) {
  // The extra 1032 allows for a byte that is only partly used: 10 bytes of data are let through
  // for up to 11352 bytes of output.
  return compressed * 1032 + 1032 >= expected;
}

}  // namespace

// Checks the header, collects palette and transparency, measures the image data, and only then
// allocates, inflates, unfilters and converts. On success the caller owns the picture; on failure
// pic stays null and every block taken here has been freed. Apart from a bad size, failures are
// silent.
qboolean R_DecodePNG(const char *name, const byte *data, int32_t length, byte **pic,
                     int32_t *width, int32_t *height) {
  static const byte signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  *pic = nullptr;
  if (length < 8 || memcmp(data, signature, 8)) {
    return qfalse;
  }
  PngCursor c{data, length, 8};
  // IHDR must come first and be exactly 13 bytes long, so its fields can be read at fixed offsets.
  if (c.at + 8 + 13 > c.length || BigLong(data + 8) != 13 || memcmp(data + 12, "IHDR", 4)) {
    return qfalse;
  }
  const byte *ihdr = data + 16;
  c.at = 8 + 8 + 13 + 4;
  PngInfo p;
  memset(&p, 0, sizeof(p));
  const uint32_t w = BigLong(ihdr), h = BigLong(ihdr + 4);
  // The zero tests come first because h is a divisor. Dividing avoids an overflowing product, and
  // the limit 0x1FFFFFFF keeps four bytes a pixel within a signed 32-bit size.
  if (w == 0 || h == 0 || w > 0x1FFFFFFFu / h || (int64_t)w * h > MAX_PICTURE_TEXELS) {
    ri.Print(PRINT_WARNING, "%s: invalid image size\n", name);
    return qfalse;
  }
  p.width = (int32_t)w;
  p.height = (int32_t)h;
  p.depth = ihdr[8];
  p.colorType = ihdr[9];
  const int interlace = ihdr[12];
  // Compression and filter method must be 0, and interlace 0 (none) or 1 (seven passes).
  if (ihdr[10] != 0 || ihdr[11] != 0 || interlace > 1 || !PNG_Layout(&p)) {
    return qfalse;
  }
  // Opaque black for entries that the file does not define, so a stray index still finds a defined
  // colour.
  for (int i = 0; i < 256; i++) {
    p.palette[i][0] = p.palette[i][1] = p.palette[i][2] = 0;
    p.palette[i][3] = 255;
  }
  const byte *chunk;
  uint32_t chunkLength;
  if (p.colorType == 3) {
    // More than 256 entries would not fit the palette: such a file is refused.
    if (!PNG_FindChunk(&c, "PLTE", &chunk, &chunkLength) || chunkLength == 0 ||
        chunkLength % 3 || chunkLength > 256 * 3) {
      return qfalse;
    }
    for (uint32_t i = 0; i < chunkLength / 3; i++) {
      // Copies only the colour; the alpha of 255 set above stays until a tRNS chunk changes it.
      memcpy(p.palette[i], chunk + i * 3, 3);
    }
  }
  // The search goes on from the cursor, so in a palette image tRNS is found only behind PLTE.
  // Having none is fine.
  if (PNG_FindChunk(&c, "tRNS", &chunk, &chunkLength)) {
    if (chunkLength == 0) return qfalse;
    switch (p.colorType) {
      case 0:
        if (chunkLength != 2) return qfalse;
        memcpy(p.trns, chunk, 2);
        p.hasTrns = true;
        break;
      case 2:
        if (chunkLength != 6) return qfalse;
        memcpy(p.trns, chunk, 6);
        p.hasTrns = true;
        break;
      case 3:
        if (chunkLength > 256) return qfalse;
        for (uint32_t i = 0; i < chunkLength; i++) {
          // The chunk may be shorter than the palette; entries beyond it stay opaque.
          p.palette[i][3] = chunk[i];
        }
        break;
      default:
        // Types 4 and 6 carry their own alpha, so a tRNS chunk makes the file invalid.
        return qfalse;
    }
  }

  // The image data: every consecutive IDAT chunk from the first one.
  c.at = 8;
  if (!PNG_FindChunk(&c, "IDAT", &chunk, &chunkLength)) {
    return qfalse;
  }
  // Steps back over the CRC, the data and the header to the chunk's start: a chunk at 33 with 100
  // bytes leaves the cursor at 145, and 145 - 12 - 100 is 33.
  const int64_t firstIdat = c.at - 12 - chunkLength;
  int64_t total = chunkLength;
  // Only measures and checks; the copying waits until the sizes have passed. The first chunk of
  // another type ends the run.
  while (c.at + 8 <= c.length && !memcmp(data + c.at + 4, "IDAT", 4)) {
    const uint32_t len = BigLong(data + c.at);
    if (c.at + 12 + (int64_t)len > c.length) return qfalse;
    total += len;
    c.at += 12 + (int64_t)len;
  }

  // The raw size the header implies, in 64 bits.
  int64_t expected = 0;
  if (interlace == 0) {
    // One filter byte is added to each row.
    expected = (PNG_RowBytes(p, p.width) + 1) * p.height;
  } else {
    for (const PngPass &pass : adam7) {
      // Columns in this pass, rounded up. The second pass starts at column 4: a width of 5 gives
      // (5 - 4 + 7) / 8 = 1, and a width of 4 gives none.
      const int64_t pw = p.width > pass.x0 ? (p.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
      const int64_t ph = p.height > pass.y0 ? (p.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
      const int64_t rb = PNG_RowBytes(p, pw);
      // An empty pass has no filter bytes in the stream either, so it must add nothing.
      if (rb > 0 && ph > 0) expected += (rb + 1) * ph;
    }
  }
  // The 6 bytes are zlib's 2 byte header and 4 byte checksum, which surround the deflate data.
  // These tests stand before the allocations, so a small file cannot claim a huge buffer.
  if (total < 6 || expected > 0x7FFFFFFF || !PNG_DataCanFill(total - 6, expected)) {
    return qfalse;
  }

  // Gather the chunks' data into one stream.
  byte *stream = (byte *)ri.Malloc((int32_t)total);
  {
    // Walks the same chunks again; the measuring loop has already proved that their data lies in
    // the file.
    int64_t at = firstIdat, put = 0;
    while (put < total) {
      const uint32_t len = BigLong(data + at);
      memcpy(stream + put, data + at + 8, len);
      put += len;
      at += 12 + (int64_t)len;
    }
  }
  byte *raw = (byte *)ri.Malloc((int32_t)expected);
  // Starts behind the zlib header and leaves out the trailing checksum, which is not verified.
  const bool inflated = PNG_Inflate(stream + 2, total - 6, raw, expected);
  ri.Free(stream);
  if (!inflated) {
    ri.Free(raw);
    return qfalse;
  }

  byte *out = (byte *)ri.Malloc(p.width * p.height * 4);
  bool ok = true;
  if (interlace == 0) {
    const int64_t rb = PNG_RowBytes(p, p.width);
    ok = PNG_Unfilter(raw, rb, p.height, p.bpp);
    // A bad filter byte skips the conversion altogether; the picture is freed below.
    for (int64_t y = 0; ok && y < p.height; y++) {
      const byte *row = raw + y * (rb + 1) + 1;
      if (p.colorType == 6 && p.depth == 8) {
        memcpy(out + y * p.width * 4, row, (size_t)p.width * 4);  // already RGBA
        continue;
      }
      for (int64_t x = 0; x < p.width; x++) {
        PNG_ConvertPixel(p, row, x, out + (y * p.width + x) * 4);
      }
    }
  } else {
    // The passes lie one behind the other, each filtered as a picture of its own, so PNG_Unfilter
    // runs once a pass and starts again without a row above.
    byte *at = raw;
    for (const PngPass &pass : adam7) {
      const int64_t pw = p.width > pass.x0 ? (p.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
      const int64_t ph = p.height > pass.y0 ? (p.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
      const int64_t rb = PNG_RowBytes(p, pw);
      if (rb == 0 || ph == 0) continue;
      if (!PNG_Unfilter(at, rb, ph, p.bpp)) {
        ok = false;
        break;
      }
      for (int64_t y = 0; y < ph; y++) {
        const byte *row = at + y * (rb + 1) + 1;
        for (int64_t x = 0; x < pw; x++) {
          // Pixel 1, 1 of the fourth pass (start 2, 0, steps of 4) lands at 6, 4 in the picture.
          const int64_t px = pass.x0 + x * pass.dx, py = pass.y0 + y * pass.dy;
          PNG_ConvertPixel(p, row, x, out + (py * p.width + px) * 4);
        }
      }
      at += (rb + 1) * ph;
    }
  }
  ri.Free(raw);
  if (!ok) {
    ri.Free(out);
    return qfalse;
  }
  *pic = out;
  *width = p.width;
  *height = p.height;
  return qtrue;
}

// ---------------------------------------------------------------- TGA

qboolean R_DecodeTGA(const char *name, const byte *data, int32_t length, byte **pic,
                     int32_t *width, int32_t *height, char *error, int32_t errorSize) {
  *pic = nullptr;
  // The text stays empty on success; each failure fills it, and R_LoadLoud raises it after
  // releasing the file.
  error[0] = '\0';
  if (length < 18) {
    Com_sprintf(error, errorSize, "LoadTGA: header too short (%s)", name);
    return qfalse;
  }
  const int type = data[2];
  const int colormap = data[1];
  const int w = LittleShortAt(data + 12), h = LittleShortAt(data + 14);
  const int bits = data[16];
  const int attributes = data[17];
  if (type != 2 && type != 3 && type != 10) {
    Com_sprintf(error, errorSize,
                "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported");
    return qfalse;
  }
  if (colormap != 0) {
    Com_sprintf(error, errorSize, "LoadTGA: colormaps not supported");
    return qfalse;
  }
  // Colour types are checked here; the depth of grey images waits for the uncompressed branch
  // below.
  if ((type == 2 || type == 10) && bits != 24 && bits != 32) {
    Com_sprintf(error, errorSize, "LoadTGA: Only 32 or 24 bit images supported (no colormaps)");
    return qfalse;
  }
  if (w == 0 || h == 0 || (int64_t)w * h > MAX_PICTURE_TEXELS) {
    Com_sprintf(error, errorSize, "LoadTGA: %s has an invalid image size", name);
    return qfalse;
  }
  // The first header byte is the length of an optional text between header and pixels, which is
  // skipped.
  int64_t at = 18 + data[0];
  if (at > length) {
    Com_sprintf(error, errorSize, "LoadTGA: header too short (%s)", name);
    return qfalse;
  }
  const int64_t texels = (int64_t)w * h;
  const int pixelBytes = bits / 8;
  if (type == 2 || type == 3) {
    if (type == 3 && bits != 8 && bits != 24 && bits != 32) {
      Com_sprintf(error, errorSize, "LoadTGA: illegal pixel_size '%d' in file '%s'", bits, name);
      return qfalse;
    }
    // Uncompressed data has a known size, so this one test lets the copy loop run without further
    // checks.
    if (length - at < texels * pixelBytes) {
      Com_sprintf(error, errorSize, "LoadTGA: file truncated (%s)", name);
      return qfalse;
    }
  } else if ((length - at) / (1 + pixelBytes) * 128 < texels) {
    // Every packet takes a header and one pixel for at most 128 texels.
    Com_sprintf(error, errorSize, "LoadTGA: file truncated (%s)", name);
    return qfalse;
  }
  if (attributes & 0x20) {
    // The flag only brings a warning: rows are still taken as bottom-up.
    ri.Print(PRINT_WARNING, "WARNING: '%s' TGA file header declares top-down image, ignoring\n",
             name);
  }
  byte *out = (byte *)ri.Malloc((int32_t)(texels * 4));
  auto put = [&](int64_t n, const byte *src) {
    // Texel n in file order; file rows run bottom-up.
    const int64_t row = h - 1 - n / w, col = n % w;
    // With w 4 and h 3, texel 5 is column 1 of the second file row and goes to output row 3 - 1 -
    // 1 = 1. Colours are stored blue first and are swapped below.
    byte *d = out + (row * w + col) * 4;
    if (pixelBytes == 1) {
      d[0] = d[1] = d[2] = src[0];
      d[3] = 255;
    } else {
      d[0] = src[2];
      d[1] = src[1];
      d[2] = src[0];
      d[3] = pixelBytes == 4 ? src[3] : 255;
    }
  };
  if (type != 10) {
    for (int64_t n = 0; n < texels; n++) {
      put(n, data + at + n * pixelBytes);
    }
  } else {
    int64_t n = 0;
    // The count runs over the whole picture, so a packet may cross from one row into the next.
    while (n < texels) {
      if (at >= length) {
        ri.Free(out);
        Com_sprintf(error, errorSize, "LoadTGA: file truncated (%s)", name);
        return qfalse;
      }
      const int header = data[at++];
      // The low 7 bits hold the count less one and the top bit marks a run: 0x83 is one pixel
      // repeated 4 times, 0x03 is 4 separate pixels.
      const int count = (header & 0x7F) + 1;
      if (header & 0x80) {
        if (length - at < pixelBytes) {
          ri.Free(out);
          Com_sprintf(error, errorSize, "LoadTGA: file truncated (%s)", name);
          return qfalse;
        }
        // A run reads its pixel once for all texels. The test on n cuts a packet that would write
        // past the picture.
        for (int i = 0; i < count && n < texels; i++) put(n++, data + at);
        at += pixelBytes;
      } else {
        for (int i = 0; i < count && n < texels; i++) {
          // Checked for every pixel, since the packet's count says nothing about how much data is
          // left.
          if (length - at < pixelBytes) {
            ri.Free(out);
            Com_sprintf(error, errorSize, "LoadTGA: file truncated (%s)", name);
            return qfalse;
          }
          put(n++, data + at);
          at += pixelBytes;
        }
      }
    }
  }
  *pic = out;
  *width = w;
  *height = h;
  return qtrue;
}

// ---------------------------------------------------------------- BMP

qboolean R_DecodeBMP(const char *name, const byte *data, int32_t length, byte **pic,
                     int32_t *width, int32_t *height, char *error, int32_t errorSize) {
  *pic = nullptr;
  error[0] = '\0';
  if (length < 54) {
    Com_sprintf(error, errorSize, "LoadBMP: header too short (%s)", name);
    return qfalse;
  }
  const uint32_t fileSize = LittleLongAt(data + 2);
  const uint32_t offset = LittleLongAt(data + 10);
  const int32_t w = (int32_t)LittleLongAt(data + 18);
  const int32_t h = (int32_t)LittleLongAt(data + 22);
  const uint16_t bits = LittleShortAt(data + 28);
  const uint32_t compression = LittleLongAt(data + 30);
  // An 8-bit file must hold 256 palette entries of 4 bytes right behind the 54 byte header, where
  // they are read below.
  if (bits == 8 && length < 54 + 1024) {
    Com_sprintf(error, errorSize, "LoadBMP: header too short (%s)", name);
    return qfalse;
  }
  // Compared unsigned, so a huge offset cannot turn negative and slip through.
  if (offset > (uint32_t)length) {
    Com_sprintf(error, errorSize, "LoadBMP: invalid offset value in header (%s)", name);
    return qfalse;
  }
  if (data[0] != 'B' || data[1] != 'M') {
    Com_sprintf(error, errorSize, "LoadBMP: only Windows-style BMP files supported (%s)", name);
    return qfalse;
  }
  if (fileSize != (uint32_t)length) {
    Com_sprintf(error, errorSize, "LoadBMP: header size does not match file size (%u vs. %u) (%s)",
                fileSize, (uint32_t)length, name);
    return qfalse;
  }
  if (compression != 0) {
    Com_sprintf(error, errorSize, "LoadBMP: only uncompressed BMP files supported (%s)", name);
    return qfalse;
  }
  if (bits < 8) {
    Com_sprintf(error, errorSize, "LoadBMP: monochrome and 4-bit BMP files not supported (%s)",
                name);
    return qfalse;
  }
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    Com_sprintf(error, errorSize, "LoadBMP: illegal pixel_size '%hu' in file '%s'", bits, name);
    return qfalse;
  }
  // |INT32_MIN| does not fit 32 bits: the magnitude is taken in 64.
  const int64_t rows = h < 0 ? -(int64_t)h : (int64_t)h;
  // The limit 0x1FFFFFFF keeps the picture's byte size, four a texel, within a signed 32-bit
  // number.
  if (w < 1 || rows == 0 || rows * w > 0x1FFFFFFF || rows * w > MAX_PICTURE_TEXELS) {
    Com_sprintf(error, errorSize, "LoadBMP: %s has an invalid image size", name);
    return qfalse;
  }
  const int pixelBytes = bits / 8;
  const int64_t texels = rows * w;
  if ((int64_t)length - offset < texels * pixelBytes) {
    Com_sprintf(error, errorSize, "LoadBMP: file truncated (%s)", name);
    return qfalse;
  }
  const byte *palette = data + 54;
  const byte *src = data + offset;
  byte *out = (byte *)ri.Malloc((int32_t)(texels * 4));
  for (int64_t y = 0; y < rows; y++) {
    // The first row in the file becomes the last row of the picture.
    byte *d = out + (rows - 1 - y) * w * 4;
    for (int64_t x = 0; x < w; x++, d += 4, src += pixelBytes) {
      switch (bits) {
        case 8: {
          // Entries are blue, green, red and an unused byte. Index 255 reaches byte 1022 of the
          // 1024 checked above.
          const byte *e = palette + src[0] * 4;
          d[0] = e[2];
          d[1] = e[1];
          d[2] = e[0];
          d[3] = 255;
          break;
        }
        case 16: {
          const int v = LittleShortAt(src);
          // Five bits a channel, moved to the top of the byte: a full 31 becomes 248.
          d[0] = (byte)((v & 0x7C00) >> 7);
          d[1] = (byte)((v & 0x03E0) >> 2);
          d[2] = (byte)((v & 0x001F) << 3);
          d[3] = 255;
          break;
        }
        default:
          d[0] = src[2];
          d[1] = src[1];
          d[2] = src[0];
          d[3] = bits == 32 ? src[3] : 255;
          break;
      }
    }
  }
  *pic = out;
  *width = w;
  *height = (int32_t)rows;
  return qtrue;
}

// ---------------------------------------------------------------- PCX

qboolean R_DecodePCX(const char *name, const byte *data, int32_t length, byte **pic,
                     int32_t *width, int32_t *height) {
  *pic = nullptr;
  if (length < 128) {
    ri.Print(PRINT_ALL, "PCX truncated: %s\n", name);
    return qfalse;
  }
  // The header stores the last column and row, so 319 means a width of 320.
  const int w = LittleShortAt(data + 8) + 1;
  const int h = LittleShortAt(data + 10) + 1;
  const int bits = data[3];
  // Only version 5, run-length coded, 8 bits and one colour plane pass.
  if (data[0] != 0x0A || data[1] != 5 || data[2] != 1 || bits != 8 || data[65] != 1 ||
      w > 1023 || h > 1023) {
    ri.Print(PRINT_ALL, "Bad or unsupported pcx file %s (%dx%d@%d)\n", name, w, h, bits);
    return qfalse;
  }
  // The palette sits in the last 769 bytes; the pixels are only what lies before it.
  if (length < 128 + 769 || data[length - 769] != 12) {
    ri.Print(PRINT_ALL, "PCX missing palette: %s\n", name);
    return qfalse;
  }
  // 256 RGB triples behind the marker byte, so any pixel value finds its colour.
  const byte *palette = data + length - 768;
  // Pixel data must stop before the marker, or palette bytes would be decoded as pixels.
  const int64_t end = length - 769;
  const int64_t texels = (int64_t)w * h;
  // A run gives at most 63 pixels for its two bytes.
  if ((end - 128) / 2 * 63 + (end - 128) % 2 < texels) {
    ri.Print(PRINT_ALL, "PCX file truncated: %s\n", name);
    return qfalse;
  }
  byte *out = (byte *)ri.Malloc((int32_t)(texels * 4));
  int64_t at = 128, n = 0;
  while (n < texels) {
    if (at >= end) {
      ri.Free(out);
      ri.Print(PRINT_ALL, "PCX file truncated: %s\n", name);
      return qfalse;
    }
    int value = data[at++];
    int run = 1;
    // Two set top bits mark a run with its length in the low six: 0xC5 repeats the next byte 5
    // times. A colour of 0xC0 or above therefore needs a run of its own. A run of 0 draws nothing
    // but still uses up two bytes, so the loop ends.
    if (value >= 0xC0) {
      run = value & 0x3F;
      if (at >= end) {
        ri.Free(out);
        ri.Print(PRINT_ALL, "PCX file truncated: %s\n", name);
        return qfalse;
      }
      value = data[at++];
    }
    // A run stops at the picture's end.
    for (int i = 0; i < run && n < texels; i++, n++) {
      byte *d = out + n * 4;
      d[0] = palette[value * 3];
      d[1] = palette[value * 3 + 1];
      d[2] = palette[value * 3 + 2];
      d[3] = 255;
    }
  }
  *pic = out;
  *width = w;
  *height = h;
  return qtrue;
}

// ---------------------------------------------------------------- the file readers

namespace {

// Reads the file; its buffer is released before any error is raised.
typedef qboolean (*quietDecoder_t)(const char *, const byte *, int32_t, byte **, int32_t *,
                                   int32_t *);
// Has an error buffer and its size in addition, for decoders whose failures become a drop error.
typedef qboolean (*loudDecoder_t)(const char *, const byte *, int32_t, byte **, int32_t *,
                                  int32_t *, char *, int32_t);

// Clears the results before reading, so a missing file leaves no picture and zero sizes. Width and
// height may be null, pic may not. On false the callers return at once without freeing a file.
bool R_ReadImageFile(const char *name, byte **pic, int32_t *width, int32_t *height,
                     void **buffer, int32_t *length) {
  *pic = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  *buffer = nullptr;
  *length = ri.FS_ReadFile(name, buffer);
  if (*length < 0 || !*buffer) {
    return false;
  }
  return true;
}

// A failed decode raises nothing: the caller sees it by the null picture. The local sizes spare
// the decoders a null check.
void R_LoadQuiet(quietDecoder_t decode, const char *name, byte **pic, int32_t *width,
                 int32_t *height) {
  void *buffer;
  int32_t length;
  if (!R_ReadImageFile(name, pic, width, height, &buffer, &length)) return;
  int32_t w = 0, h = 0;
  decode(name, (const byte *)buffer, length, pic, &w, &h);
  ri.FS_FreeFile(buffer);
  if (width) *width = w;
  if (height) *height = h;
}

// A missing file returns quietly, but one that cannot be decoded raises a drop error.
void R_LoadLoud(loudDecoder_t decode, const char *name, byte **pic, int32_t *width,
                int32_t *height) {
  void *buffer;
  int32_t length;
  if (!R_ReadImageFile(name, pic, width, height, &buffer, &length)) return;
  int32_t w = 0, h = 0;
  char error[MAX_STRING_CHARS];
  const qboolean ok = decode(name, (const byte *)buffer, length, pic, &w, &h, error,
                             sizeof(error));
  // Released before the error is raised, as ri.Error may not come back. The text is in a local
  // buffer, so it outlives the file.
  ri.FS_FreeFile(buffer);
  if (!ok) {
    // Passed through "%s" because the text can contain a file name, and a percent sign in it must
    // not be read as a format.
    ri.Error(ERR_DROP, "%s", error);
    return;
  }
  if (width) *width = w;
  if (height) *height = h;
}

}  // namespace

void R_LoadPNG(const char *name, byte **pic, int32_t *width, int32_t *height) {
  R_LoadQuiet(R_DecodePNG, name, pic, width, height);
}

void LoadTGA(const char *name, byte **pic, int32_t *width, int32_t *height) {
  R_LoadLoud(R_DecodeTGA, name, pic, width, height);
}

void LoadBMP(const char *name, byte **pic, int32_t *width, int32_t *height) {
  R_LoadLoud(R_DecodeBMP, name, pic, width, height);
}

// Quiet towards the caller, though R_DecodePCX prints its own message when it refuses a file.
void R_LoadPCX(const char *name, byte **pic, int32_t *width, int32_t *height) {
  R_LoadQuiet(R_DecodePCX, name, pic, width, height);
}

void R_LoadJPEG(const char *name, byte **pic, int32_t *width, int32_t *height) {
  // The client's reader leaves the picture alone when it fails.
  *pic = nullptr;
  // The sizes are handed on as they are: unlike the other readers, this one does not zero them
  // first.
  ri.LoadJPG(name, pic, width, height);
}
