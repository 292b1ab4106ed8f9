/*
 * Turns plain in-memory models into MD3, MDR and IQM files held as byte vectors, and makes damaged
 * or oversized variants of them, each listed with a message text. The writers append to an Out,
 * whose size is the current file offset, and patch offsets into headers once the position is
 * known. The sample functions supply small models. The maker tables damage such a model before
 * writing or its bytes afterwards, and the variant lists and lookups by name both read those
 * tables, so they cannot disagree. Numbers are copied in the host's byte order.
 */
#include "modelwriter.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "renderer/rf_model_formats.h"

namespace modelwriter {

// Overwrites four bytes in place, or grows the buffer with zeros when the field reaches past the
// end: writing at 8 in a 10-byte buffer makes it 12 bytes long.
void PutInt(Bytes &b, size_t ofs, int32_t v) {
  if (b.size() < ofs + 4) b.resize(ofs + 4);
  memcpy(b.data() + ofs, &v, 4);
}
// The caller must make sure that ofs + 4 lies within b. The copy through memcpy allows offsets
// that are not aligned to four.
int32_t GetInt(const Bytes &b, size_t ofs) {
  int32_t v;
  memcpy(&v, b.data() + ofs, 4);
  return v;
}

namespace {

// An append-only buffer in which size() is the offset of the next byte, the value the writers
// record as a section's start. Only at() goes back to change bytes already written, so sections
// must be appended in their file order.
struct Out {
  Bytes b;
  size_t size() const { return b.size(); }
  void i32(int32_t v) { raw(&v, 4); }
  void u16(uint16_t v) { raw(&v, 2); }
  void i16(int16_t v) { raw(&v, 2); }
  void f(float v) { raw(&v, 4); }
  void v3(const Vec3 &v) {
    for (float x : v) f(x);
  }
  void raw(const void *p, size_t n) {
    const uint8_t *c = (const uint8_t *)p;
    b.insert(b.end(), c, c + n);
  }
  // Writes a field of exactly n bytes: longer text is cut and shorter text is padded with zeros.
  // Text of n bytes or more fills the field and leaves no terminating zero.
  void str(const std::string &s, size_t n) {
    std::string t = s.substr(0, n);
    t.resize(n, '\0');
    raw(t.data(), n);
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  void at(size_t ofs, int32_t v) { PutInt(b, ofs, v); }
};

// Packs a direction into two bytes, the angle around z in the high byte and the angle from +z in
// the low one. {0, 0, 1} gives 0, {1, 0, 0} gives 0x0040 and {0, -1, 0} gives 0xC040.
uint16_t PackNormal(const Vec3 &n) {
  // Latitude and longitude in 256 steps of a turn.
  const double lng = std::acos(std::fmax(-1.0, std::fmin(1.0, (double)n[2])));
  const double lat = std::atan2((double)n[1], (double)n[0]);
  // 128 / pi steps per radian make 256 a full turn, and the mask wraps negative angles: -pi / 2
  // becomes -64, which is stored as 192.
  const int a = (int)std::lround(lat * 128.0 / M_PI) & 255;
  const int b = (int)std::lround(lng * 128.0 / M_PI) & 255;
  return (uint16_t)((a << 8) | b);
}

}  // namespace

// ---------------------------------------------------------------- MD3

Bytes WriteMD3(const Md3Model &m) {
  Out o;
  o.i32(MD3_IDENT);
  o.i32(MD3_VERSION);
  o.str("model", 64);
  o.i32(0);
  // The counts written here come from numFrames and tagsPerFrame, not from the vectors. The tags
  // are written as they stand, so m.tags must hold numFrames * tagsPerFrame entries for the file
  // to agree with its header.
  o.i32(m.numFrames);
  o.i32(m.tagsPerFrame);
  o.i32((int32_t)m.surfaces.size());
  o.i32(m.numSkins);
  o.zeros(16);  // offsets, filled below
  o.at(MD3H_OFS_FRAMES, (int32_t)o.size());
  for (int32_t f = 0; f < m.numFrames; f++) {
    // Per-frame vectors may be shorter than numFrames; a frame without an entry gets zero bounds,
    // origin and radius and the name "frame", so the record size never varies.
    Vec3 mins{0, 0, 0}, maxs{0, 0, 0};
    if ((size_t)f < m.mins.size()) mins = m.mins[f];
    if ((size_t)f < m.maxs.size()) maxs = m.maxs[f];
    o.v3(mins);
    o.v3(maxs);
    o.v3((size_t)f < m.localOrigins.size() ? m.localOrigins[f] : Vec3{0, 0, 0});
    o.f((size_t)f < m.radii.size() ? m.radii[f] : 0.0f);
    o.str((size_t)f < m.frameNames.size() ? m.frameNames[f] : "frame", 16);
  }
  o.at(MD3H_OFS_TAGS, (int32_t)o.size());
  for (const Md3Tag &t : m.tags) {
    o.str(t.name, 64);
    o.v3(t.origin);
    for (const Vec3 &a : t.axis) o.v3(a);
  }
  o.at(MD3H_OFS_SURFACES, (int32_t)o.size());
  for (const Md3Surface &s : m.surfaces) {
    // Offsets inside a surface count from the surface's own start, while those in the file header
    // count from the start of the file.
    const size_t start = o.size();
    o.i32(MD3_IDENT);
    o.str(s.name, 64);
    o.i32(0);
    o.i32(m.numFrames);
    o.i32((int32_t)s.shaders.size());
    o.i32(s.numVerts);
    // The count is in whole triangles, but the loop below writes each index: 7 indexes give a
    // count of 2 and still take 28 bytes. Keep the list a multiple of three.
    o.i32((int32_t)(s.triangles.size() / 3));
    // Room for five offsets (shaders, triangles, texture coordinates, vertexes and end), each
    // patched when its section is reached.
    o.zeros(20);
    o.at(start + MD3S_OFS_SHADERS, (int32_t)(o.size() - start));
    for (size_t i = 0; i < s.shaders.size(); i++) {
      o.str(s.shaders[i], 64);
      o.i32(0);
    }
    o.at(start + MD3S_OFS_TRIANGLES, (int32_t)(o.size() - start));
    for (int32_t v : s.triangles) o.i32(v);
    o.at(start + MD3S_OFS_ST, (int32_t)(o.size() - start));
    // Texture coordinates are stored once per vertex and shared by all frames, unlike the
    // positions below.
    for (int32_t v = 0; v < s.numVerts; v++) {
      o.f((size_t)v < s.st.size() ? s.st[v][0] : 0.0f);
      o.f((size_t)v < s.st.size() ? s.st[v][1] : 0.0f);
    }
    o.at(start + MD3S_OFS_XYZ, (int32_t)(o.size() - start));
    for (int32_t f = 0; f < m.numFrames; f++) {
      for (int32_t v = 0; v < s.numVerts; v++) {
        // Positions and normals are laid out frame by frame: with 4 vertexes, vertex 1 of frame 2
        // is entry 9. The cast to size_t keeps the product from overflowing 32 bits.
        const size_t k = (size_t)f * s.numVerts + v;
        const Vec3 p = k < s.positions.size() ? s.positions[k] : Vec3{0, 0, 0};
        // Coordinates are stored in 64ths of a unit, so 1.5 becomes 96. To fit 16 bits they must
        // lie between -512 and about 511.98.
        for (float x : p) o.i16((int16_t)std::lround(x * 64.0f));
        o.u16(PackNormal(k < s.normals.size() ? s.normals[k] : Vec3{0, 0, 1}));
      }
    }
    // The surfaces follow one another without gaps, so this size is also the distance from one
    // surface to the next.
    o.at(start + MD3S_OFS_END, (int32_t)(o.size() - start));
  }
  o.at(MD3H_OFS_END, (int32_t)o.size());
  return o.b;
}

// Builds one surface and one tag per frame, with sizes chosen by the caller so that the same code
// also makes oversized models. verts must not be zero when tris is above zero, since the indexes
// are taken modulo verts.
Md3Model SampleMD3(int32_t frames, int32_t verts, int32_t tris) {
  Md3Model m;
  m.numFrames = frames;
  m.tagsPerFrame = 1;
  for (int32_t f = 0; f < frames; f++) {
    m.mins.push_back({-1.0f - f, -2, -3});
    m.maxs.push_back({1.0f + f, 2, 3});
    m.localOrigins.push_back({0, 0, 0});
    m.radii.push_back(4.0f + f);
    Md3Tag t;
    t.name = "tag_weapon";
    t.origin = {(float)f, 0, 0};
    m.tags.push_back(t);
  }
  Md3Surface s;
  s.name = "body";
  s.shaders = {"models/test/body"};
  s.numVerts = verts;
  for (int32_t f = 0; f < frames; f++) {
    // Each frame shifts the vertexes by f along x, so that frames differ: vertex 5 in frame 1 lies
    // at (2, 2, 0).
    for (int32_t v = 0; v < verts; v++) s.positions.push_back({(float)(v % 2) + f, (float)(v / 2 % 8), 0});
  }
  for (int32_t v = 0; v < verts; v++) s.st.push_back({(float)(v % 2), (float)(v / 2 % 2)});
  for (int32_t t = 0; t < tris; t++) {
    // The indexes wrap around, so any number of triangles stays in range: with 4 vertexes,
    // triangle 3 is 3, 0, 1.
    s.triangles.push_back(t % verts);
    s.triangles.push_back((t + 1) % verts);
    s.triangles.push_back((t + 2) % verts);
  }
  m.surfaces.push_back(s);
  return m;
}

namespace {

// Ties a published variant to the function that makes its bytes. make runs when Make finds the
// name, so listing the variants builds no files.
struct VariantMaker {
  Variant v;
  std::function<Bytes()> make;
};

// Reads the first surface's offset out of the header, so it must be called before that header
// field is damaged.
size_t Md3Surf(const Bytes &b) { return (size_t)GetInt(b, MD3H_OFS_SURFACES); }

// The table is built once, on first use. Each maker starts from a fresh base(), so damage never
// carries over from one variant to another.
const std::vector<VariantMaker> &Md3Makers() {
  static const std::vector<VariantMaker> makers = [] {
    // The makers capture this and the message strings by value because they run long after the
    // initializing lambda has returned and its locals are gone.
    const auto base = [] { return WriteMD3(SampleMD3()); };
    const std::string header = "R_LoadMD3: %s has corrupted header\n";
    const std::string surface = "R_LoadMD3: %s has corrupted surface header\n";
    std::vector<VariantMaker> v;
    v.push_back({{"truncated", "R_RegisterMD3: truncated header for %s\n"}, [=] {
                   Bytes b = base();
                   // WriteMD3's header takes 108 bytes, 92 of fields and 16 of offsets, so this
                   // cuts off just its last byte.
                   b.resize(107);
                   return b;
                 }});
    v.push_back({{"fileid", "R_RegisterMD3: unknown fileid for %s\n"}, [=] {
                   Bytes b = base();
                   b[0] = 'X';
                   return b;
                 }});
    v.push_back({{"version", "R_LoadMD3: %s has wrong version (14 should be 15)\n"}, [=] {
                   Bytes b = base();
                   PutInt(b, MD3H_VERSION, 14);
                   return b;
                 }});
    v.push_back({{"end-beyond-file", header}, [=] {
                   Bytes b = base();
                   PutInt(b, MD3H_OFS_END, (int32_t)b.size() + 1);
                   return b;
                 }});
    v.push_back({{"end-inside-header", header}, [=] {
                   Bytes b = base();
                   PutInt(b, MD3H_OFS_END, 100);
                   return b;
                 }});
    v.push_back({{"no-frames", "R_LoadMD3: %s has no frames\n"}, [=] {
                   Bytes b = base();
                   PutInt(b, MD3H_FRAMES, 0);
                   return b;
                 }});
    v.push_back({{"count-too-large", header}, [=] {
                   Bytes b = base();
                   PutInt(b, MD3H_SKINS, 0x100001);
                   return b;
                 }});
    v.push_back({{"offset-beyond-end", header}, [=] {
                   Bytes b = base();
                   PutInt(b, MD3H_OFS_TAGS, -4);
                   return b;
                 }});
    v.push_back({{"frames-beyond-end", header}, [=] {
                   Bytes b = base();
                   // A frame record is 56 bytes, so the last 60 bytes have room for one frame but
                   // not for a second.
                   PutInt(b, MD3H_OFS_FRAMES, (int32_t)b.size() - 60);
                   return b;
                 }});
    v.push_back({{"tags-beyond-end", header}, [=] {
                   Bytes b = base();
                   PutInt(b, MD3H_TAGS, 10000);
                   return b;
                 }});
    v.push_back({{"surface-beyond-end", header}, [=] {
                   Bytes b = base();
                   // A surface header alone takes 108 bytes, more than the 50 that remain from
                   // here.
                   PutInt(b, MD3H_OFS_SURFACES, (int32_t)b.size() - 50);
                   return b;
                 }});
    v.push_back({{"surface-end-beyond", surface}, [=] {
                   Bytes b = base();
                   // The value is still positive, but adding a surface offset of 256 or more to it
                   // passes the signed 32-bit range, so this also exercises the arithmetic of a
                   // bounds check.
                   PutInt(b, Md3Surf(b) + MD3S_OFS_END, 0x7fffff00);
                   return b;
                 }});
    v.push_back({{"surface-end-inside-header", surface}, [=] {
                   Bytes b = base();
                   PutInt(b, Md3Surf(b) + MD3S_OFS_END, 50);
                   return b;
                 }});
    v.push_back({{"vertexes-for-one-frame", surface}, [=] {
                   Bytes b = base();
                   // A stored vertex takes 8 bytes, three 16-bit coordinates and a packed normal,
                   // so 4 * 8 is one frame of four vertexes. Moving the start this close to the
                   // surface's end leaves the end itself intact.
                   const size_t s = Md3Surf(b);
                   // Room for frame 0's vertexes only.
                   PutInt(b, s + MD3S_OFS_XYZ, GetInt(b, s + MD3S_OFS_END) - 4 * 8);
                   return b;
                 }});
    v.push_back({{"shader-count", surface}, [=] {
                   Bytes b = base();
                   PutInt(b, Md3Surf(b) + MD3S_SHADERS, 0x100001);
                   return b;
                 }});
    v.push_back({{"negative-vertexes", surface}, [=] {
                   Bytes b = base();
                   PutInt(b, Md3Surf(b) + MD3S_VERTS, -1);
                   return b;
                 }});
    v.push_back({{"triangle-index", "R_LoadMD3: %s has a triangle index out of range on body (4).\n"}, [=] {
                   Bytes b = base();
                   const size_t s = Md3Surf(b);
                   // The triangle offset is relative to the surface, hence the added s. The
                   // further 4 bytes select the second index of the first triangle, and 4 is the
                   // first index out of range for four vertexes.
                   PutInt(b, s + GetInt(b, s + MD3S_OFS_TRIANGLES) + 4, 4);
                   return b;
                 }});
    // Surface 0's one triangle lies in surface 1's header, on its frame count (0 in the
    // file), shader count (1) and vertex count (2): valid until the loader writes the
    // frame count (3) there.
    v.push_back({{"overlapping-surfaces", "R_LoadMD3: %s has a triangle index out of range on body (3).\n"}, [] {
                   Md3Model m = SampleMD3(3, 3, 1);
                   Md3Surface second = m.surfaces[0];
                   second.name = "second";
                   second.numVerts = 2;
                   // Three frames of two vertexes need six positions; the indexes are cut down to
                   // 0 and 1 as well, so that the second surface is valid by itself.
                   second.positions.resize(3 * 2);
                   second.st.resize(2);
                   second.triangles = {0, 1, 1};
                   m.surfaces.push_back(second);
                   Bytes b = WriteMD3(m);
                   // The end offset of surface 0 leads to surface 1, which starts right behind it.
                   const size_t s0 = Md3Surf(b), s1 = s0 + (size_t)GetInt(b, s0 + MD3S_OFS_END);
                   PutInt(b, s1 + MD3S_FRAMES, 0);
                   // Surface 0 measures this offset from its own start, so the distance between
                   // the two surfaces comes first, then the field's place within surface 1's
                   // header.
                   PutInt(b, s0 + MD3S_OFS_TRIANGLES, (int32_t)(s1 - s0) + MD3S_FRAMES);
                   return b;
                 }});
    v.push_back({{"too-many-vertexes", "R_LoadMD3: %s has more than 999 verts on body (1000).\n"},
                 [] { return WriteMD3(SampleMD3(1, 1000, 2)); }});
    v.push_back({{"too-many-triangles", "R_LoadMD3: %s has more than 1999 triangles on body (2000).\n"},
                 [] { return WriteMD3(SampleMD3(1, 4, 2000)); }});
    return v;
  }();
  return makers;
}

// Copies out the descriptions in table order, leaving the makers behind.
template <typename M>
std::vector<Variant> Names(const M &makers) {
  std::vector<Variant> v;
  for (const auto &m : makers) v.push_back(m.v);
  return v;
}

// Searches from the front, so the first of two equal names would win. An unknown name gives an
// empty vector rather than an error.
template <typename M>
Bytes Make(const M &makers, const std::string &name) {
  for (const auto &m : makers) {
    if (m.v.name == name) return m.make();
  }
  return {};
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<Variant> &MD3Variants() {
  static const std::vector<Variant> v = Names(Md3Makers());
  return v;
}
Bytes MD3Variant(const std::string &name) { return Make(Md3Makers(), name); }

// ---------------------------------------------------------------- MDR

std::array<uint16_t, 12> PackBone(const Bone &bone) {
  std::array<uint16_t, 12> c{};
  // Shifts a signed value by 32768 into the unsigned 16-bit range and clamps it there, so zero is
  // stored as 32768 and an outsized value sticks at the limit instead of wrapping.
  const auto q = [](double v) { return (uint16_t)std::lround(std::fmax(0.0, std::fmin(65535.0, v + 32768.0))); };
  // Elements 3, 7 and 11 are the translation column of the 3 by 4 matrix, stored in 64ths: a shift
  // of 2 becomes 128 + 32768 = 32896.
  c[0] = q(bone[3] * 64.0);
  c[1] = q(bone[7] * 64.0);
  c[2] = q(bone[11] * 64.0);
  // The remaining elements, row by row with the translation column left out. At a scale of 32766,
  // 1 is stored as 65534 and -1 as 2.
  static const int rot[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; i++) c[3 + i] = q(bone[rot[i]] * 32766.0);
  return c;
}

Bytes WriteMDR(const MdrModel &m) {
  Out o;
  o.raw("RDM5", 4);
  o.i32(MDR_VERSION);
  o.str("model", 64);
  o.i32((int32_t)m.frames.size());
  o.i32(m.numBones);
  // This zero and the later ones in the header hold the places of the frame, level, tag and end
  // offsets, which at() fills in as each section is reached.
  o.i32(0);
  o.i32((int32_t)m.lods.size());
  o.i32(0);
  o.i32((int32_t)m.tags.size());
  o.i32(0);
  o.i32(0);
  // A negative offset marks compressed frames; its magnitude is still where they begin.
  o.at(MDRH_OFS_FRAMES, m.compressed ? -(int32_t)o.size() : (int32_t)o.size());
  for (const std::vector<Bone> &frame : m.frames) {
    // Starting from inverted extremes lets the first bone set both bounds, which then reach 1 past
    // each bone's translation. Bones at x = 0 and x = 2 give -1 to 3. A frame without bones keeps
    // the inverted values.
    Vec3 mins{1e9f, 1e9f, 1e9f}, maxs{-1e9f, -1e9f, -1e9f};
    for (const Bone &b : frame) {
      const float t[3] = {b[3], b[7], b[11]};
      for (int k = 0; k < 3; k++) {
        mins[k] = std::fmin(mins[k], t[k] - 1);
        maxs[k] = std::fmax(maxs[k], t[k] + 1);
      }
    }
    o.v3(mins);
    o.v3(maxs);
    o.v3({0, 0, 0});
    o.f(8.0f);
    // Compressed frames carry no name, so they are 16 bytes shorter even before the bones, which
    // take 24 bytes each instead of 48.
    if (!m.compressed) o.str("frame", 16);
    // numBones decides how many bones each frame stores, because the frames must all have one
    // size: missing bones become the identity, and surplus ones are not written although they
    // count in the bounds above.
    for (int32_t i = 0; i < m.numBones; i++) {
      const Bone b = (size_t)i < frame.size() ? frame[i] : Bone{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
      if (m.compressed) {
        for (uint16_t c : PackBone(b)) o.u16(c);
      } else {
        for (float x : b) o.f(x);
      }
    }
  }
  o.at(MDRH_OFS_LODS, (int32_t)o.size());
  for (const std::vector<MdrSurface> &lod : m.lods) {
    const size_t lodStart = o.size();
    o.i32((int32_t)lod.size());
    o.i32(MDR_LOD_SIZE);
    // Holds the place of the level's size, patched at lodStart + 8 once its surfaces are written.
    // It also gives the distance to the next level.
    o.i32(0);
    for (const MdrSurface &s : lod) {
      const size_t start = o.size();
      o.raw("RDM5", 4);
      o.str(s.name, 64);
      o.str(s.shader, 64);
      o.i32(0);
      o.i32(0);
      o.i32((int32_t)s.verts.size());
      // Vertexes start right after the surface header, so their offset is known here, while the
      // triangle offset depends on the number of weights and must wait.
      o.i32(MDR_SURFACE_SIZE);
      o.i32((int32_t)(s.triangles.size() / 3));
      o.i32(0);
      o.i32(0);
      o.i32(0);
      o.i32(0);
      // Vertexes vary in size, 24 bytes plus 20 for each weight, so a reader has to walk them in
      // order; one with a single weight takes 44.
      for (const MdrVertex &v : s.verts) {
        o.v3(v.normal);
        o.f(v.st[0]);
        o.f(v.st[1]);
        o.i32((int32_t)v.weights.size());
        for (const MdrWeight &w : v.weights) {
          o.i32(w.bone);
          o.f(w.weight);
          o.v3(w.offset);
        }
      }
      o.at(start + MDRS_OFS_TRIANGLES, (int32_t)(o.size() - start));
      for (int32_t t : s.triangles) o.i32(t);
      o.at(start + MDRS_OFS_END, (int32_t)(o.size() - start));
    }
    o.at(lodStart + 8, (int32_t)(o.size() - lodStart));
  }
  o.at(MDRH_OFS_TAGS, (int32_t)o.size());
  for (const MdrTag &t : m.tags) {
    o.i32(t.bone);
    o.str(t.name, 32);
  }
  o.at(MDRH_OFS_END, (int32_t)o.size());
  return o.b;
}

// Two bones over two frames, where the second frame moves bone 1 by 2 along x. Vertexes 0 and 1
// hang on bone 0 and vertex 2 on bone 1, so an animation changes the triangle's shape instead of
// shifting all of it.
MdrModel SampleMDR(bool compressed) {
  MdrModel m;
  m.numBones = 2;
  m.compressed = compressed;
  const Bone identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  Bone moved = identity;
  moved[3] = 2;
  m.frames = {{identity, identity}, {identity, moved}};
  MdrSurface s;
  s.name = "Body";
  s.shader = "models/test/body";
  for (int i = 0; i < 3; i++) {
    MdrVertex v;
    v.st[0] = (float)i;
    v.weights.push_back({i == 2 ? 1 : 0, 1.0f, {(float)i, (float)(i == 1), 0}});
    s.verts.push_back(v);
  }
  s.triangles = {0, 1, 2};
  m.lods = {{s}};
  m.tags = {{1, "tag_weapon"}};
  return m;
}

namespace {

// The byte offset of the first surface of the first level, and of its first vertex.
size_t MdrSurf(const Bytes &b) { return (size_t)GetInt(b, MDRH_OFS_LODS) + MDR_LOD_SIZE; }

const std::vector<VariantMaker> &MdrMakers() {
  static const std::vector<VariantMaker> makers = [] {
    const auto base = [] { return WriteMDR(SampleMDR()); };
    const std::string fail = "R_RegisterMDR: couldn't load %s\n";
    // The texts chain the lines expected in turn: a specific message first, then the general
    // failure line. Apart from the first variant's empty text, each one ends with that line.
    const std::string broken = "R_LoadMDR: %s has broken structure.\n" + fail;
    std::vector<VariantMaker> v;
    // One byte short of the four-byte ident; the next variant has a full ident and nothing after
    // it.
    v.push_back({{"three-bytes", ""}, [] { return Bytes{'R', 'D', 'M'}; }});
    v.push_back({{"ident", fail}, [] { return Bytes{'X', 'D', 'M', '5'}; }});
    v.push_back({{"version", "R_LoadMDR: %s has wrong version (3 should be 2)\n" + fail}, [=] {
                   Bytes b = base();
                   PutInt(b, MDRH_VERSION, 3);
                   return b;
                 }});
    v.push_back({{"filesize", "R_LoadMDR: Header of %s is broken. Wrong filesize declared!\n" + fail}, [=] {
                   Bytes b = base();
                   PutInt(b, MDRH_OFS_END, (int32_t)b.size() + 1);
                   return b;
                 }});
    v.push_back({{"bones", "R_LoadMDR: %s has more than 128 bones (129).\n" + fail}, [=] {
                   Bytes b = base();
                   PutInt(b, MDRH_BONES, 129);
                   return b;
                 }});
    v.push_back({{"negative-bones", broken}, [=] {
                   Bytes b = base();
                   PutInt(b, MDRH_BONES, -1);
                   return b;
                 }});
    v.push_back({{"frames-too-many", broken}, [=] {
                   Bytes b = base();
                   PutInt(b, MDRH_FRAMES, 1000);
                   return b;
                 }});
    v.push_back({{"no-frames", "R_LoadMDR: %s has no frames\n" + fail}, [=] {
                   Bytes b = base();
                   PutInt(b, MDRH_FRAMES, 0);
                   return b;
                 }});
    v.push_back({{"frames-beyond-file", broken}, [=] {
                   Bytes b = base();
                   // An uncompressed frame of two bones takes 56 + 2 * 48 = 152 bytes, more than
                   // the 100 left here.
                   PutInt(b, MDRH_OFS_FRAMES, (int32_t)b.size() - 100);
                   return b;
                 }});
    v.push_back({{"level-beyond-file", broken}, [=] {
                   Bytes b = base();
                   // A level header is three integers, 12 bytes, so it starts inside the file but
                   // ends beyond it.
                   PutInt(b, MDRH_OFS_LODS, (int32_t)b.size() - 4);
                   return b;
                 }});
    v.push_back({{"surface-beyond-file", broken}, [=] {
                   Bytes b = base();
                   // The second integer of the level header is the offset of its first surface, so
                   // the level itself stays readable while its surface lies far outside.
                   PutInt(b, GetInt(b, MDRH_OFS_LODS) + 4, 0x10000000);
                   return b;
                 }});
    v.push_back({{"weight-count", broken}, [=] {
                   Bytes b = base();
                   // The weight count follows the normal (12 bytes) and the texture coordinates (8
                   // bytes) in the first vertex. At 20 bytes a weight, this count asks for over
                   // 300 million bytes.
                   PutInt(b, MdrSurf(b) + MDR_SURFACE_SIZE + 20, 0x1000000);
                   return b;
                 }});
    v.push_back({{"weight-bone", broken}, [=] {
                   Bytes b = base();
                   // The first weight directly follows the vertex's fixed part and begins with its
                   // bone index. The sample has bones 0 and 1, so 2 is the lowest bad index.
                   PutInt(b, MdrSurf(b) + MDR_SURFACE_SIZE + MDR_VERTEX_SIZE, 2);
                   return b;
                 }});
    v.push_back({{"triangle-index", broken}, [=] {
                   Bytes b = base();
                   const size_t s = MdrSurf(b);
                   PutInt(b, s + GetInt(b, s + MDRS_OFS_TRIANGLES), 3);
                   return b;
                 }});
    v.push_back({{"tag-bone", broken}, [=] {
                   Bytes b = base();
                   PutInt(b, GetInt(b, MDRH_OFS_TAGS), 2);
                   return b;
                 }});
    v.push_back({{"tags-beyond-file", broken}, [=] {
                   Bytes b = base();
                   PutInt(b, MDRH_TAGS, 1000);
                   return b;
                 }});
    v.push_back({{"too-many-vertexes", "R_LoadMDR: %s has more than 999 verts on Body (1000).\n" + fail}, [] {
                   MdrModel m = SampleMDR();
                   // The added vertexes are copies of the first and the triangle still uses 0, 1
                   // and 2, so the vertex count is the one thing over the limit.
                   m.lods[0][0].verts.resize(1000, m.lods[0][0].verts[0]);
                   return WriteMDR(m);
                 }});
    return v;
  }();
  return makers;
}

}  // namespace

const std::vector<Variant> &MDRVariants() {
  static const std::vector<Variant> v = Names(MdrMakers());
  return v;
}
Bytes MDRVariant(const std::string &name) { return Make(MdrMakers(), name); }

// ---------------------------------------------------------------- IQM

namespace {

// Collects zero-terminated strings and hands out their offsets. Adding a string again returns its
// earlier offset without growing the block: "Body" added first gets 1, the next new string gets 6,
// and "Body" still gives 1.
struct Text {
  std::string block = std::string(1, '\0');  // offset 0 is the empty text
  std::map<std::string, int32_t> at;
  int32_t add(const std::string &s) {
    if (s.empty()) return 0;
    auto it = at.find(s);
    if (it != at.end()) return it->second;
    const int32_t ofs = (int32_t)block.size();
    block += s;
    block += '\0';
    at[s] = ofs;
    return ofs;
  }
};

// Pads with zeros to a multiple of four, so that the 32-bit values of the next section start
// aligned: 130 bytes become 132.
void Align(Out &o) {
  while (o.size() % 4) o.b.push_back(0);
}

}  // namespace

Bytes WriteIQM(const IqmModel &m) {
  Text text;
  // The names must all be collected before the text block is written below. The later add() calls
  // then merely look up offsets; a string first added there would get an offset past the written
  // block.
  for (const IqmMesh &mesh : m.meshes) {
    text.add(mesh.name);
    text.add(mesh.material);
  }
  for (const IqmJoint &j : m.joints) text.add(j.name);
  Out o;
  o.raw(IQM_MAGIC, 16);
  // The rest of the header starts as zeros and is patched section by section, so a field that is
  // not set, such as the bounds offset of a model without bounds, reads as 0.
  o.zeros(IQM_HEADER_SIZE - 16);
  o.at(IQMH_VERSION, IQM_VERSION);
  o.at(IQMH_OFS_TEXT, (int32_t)o.size());
  o.at(IQMH_TEXT_SIZE, (int32_t)text.block.size());
  o.raw(text.block.data(), text.block.size());
  Align(o);
  o.at(IQMH_MESHES, (int32_t)m.meshes.size());
  o.at(IQMH_OFS_MESHES, (int32_t)o.size());
  for (const IqmMesh &mesh : m.meshes) {
    o.i32(text.add(mesh.name));
    o.i32(text.add(mesh.material));
    o.i32(mesh.firstVertex);
    o.i32(mesh.numVertexes);
    o.i32(mesh.firstTriangle);
    o.i32(mesh.numTriangles);
  }
  // The vertex arrays' data first, then their table.
  struct Array {
    int32_t type, format, size;
    int32_t offset;
  };
  std::vector<Array> arrays;
  const int32_t n = (int32_t)m.positions.size();
  // Writes n * comps floats from a flat pointer with no check of the source's length, so texture
  // coordinates and normals, when present, must have at least as many entries as there are
  // positions.
  const auto floats = [&](int32_t type, int32_t comps, const float *data) {
    arrays.push_back({type, IQM_FLOAT, comps, (int32_t)o.size()});
    for (int32_t i = 0; i < n * comps; i++) o.f(data[i]);
  };
  floats(IQM_POSITION, 3, m.positions.data()->data());
  // Positions are written in any case, the other arrays just when they hold data. The
  // missing-normal and missing-weights variants rely on this by clearing a vector.
  if (!m.texcoords.empty()) floats(IQM_TEXCOORD, 2, m.texcoords.data()->data());
  if (!m.normals.empty()) floats(IQM_NORMAL, 3, m.normals.data()->data());
  if (!m.blendIndexes.empty()) {
    // The offset is taken before the data is appended. Indexes take four bytes a vertex as
    // IQM_UBYTE or sixteen as IQM_INT.
    arrays.push_back({IQM_BLENDINDEXES, m.intIndexes ? IQM_INT : IQM_UBYTE, 4, (int32_t)o.size()});
    for (const auto &b : m.blendIndexes) {
      for (uint8_t x : b) {
        if (m.intIndexes) {
          o.i32(x);
        } else {
          o.b.push_back(x);
        }
      }
    }
    Align(o);
  }
  if (!m.blendWeights.empty()) {
    arrays.push_back({IQM_BLENDWEIGHTS, m.byteWeights ? IQM_UBYTE : IQM_FLOAT, 4, (int32_t)o.size()});
    for (const auto &w : m.blendWeights) {
      for (float x : w) {
        if (m.byteWeights) {
          // Maps 0 to 1 onto 0 to 255 with rounding, so 0.5 becomes 128. Rounding each weight
          // separately can make a vertex's sum differ slightly from 255.
          o.b.push_back((uint8_t)std::lround(x * 255.0f));
        } else {
          o.f(x);
        }
      }
    }
    Align(o);
  }
  if (!m.colors.empty()) {
    arrays.push_back({IQM_COLOR, IQM_UBYTE, 4, (int32_t)o.size()});
    for (const auto &c : m.colors) o.raw(c.data(), 4);
  }
  o.at(IQMH_VERTEXES, n);
  o.at(IQMH_VERTEXARRAYS, (int32_t)arrays.size());
  o.at(IQMH_OFS_VERTEXARRAYS, (int32_t)o.size());
  for (const Array &a : arrays) {
    o.i32(a.type);
    o.i32(0);
    o.i32(a.format);
    o.i32(a.size);
    o.i32(a.offset);
  }
  o.at(IQMH_TRIANGLES, (int32_t)(m.triangles.size() / 3));
  o.at(IQMH_OFS_TRIANGLES, (int32_t)o.size());
  for (int32_t t : m.triangles) o.i32(t);
  o.at(IQMH_JOINTS, (int32_t)m.joints.size());
  o.at(IQMH_OFS_JOINTS, (int32_t)o.size());
  for (const IqmJoint &j : m.joints) {
    o.i32(text.add(j.name));
    o.i32(j.parent);
    o.v3(j.translate);
    for (float x : j.rotate) o.f(x);
    o.v3(j.scale);
  }
  o.at(IQMH_POSES, (int32_t)m.poses.size());
  o.at(IQMH_OFS_POSES, (int32_t)o.size());
  for (const IqmPose &p : m.poses) {
    o.i32(p.parent);
    o.i32((int32_t)p.mask);
    for (float x : p.offset) o.f(x);
    for (float x : p.scale) o.f(x);
  }
  // The frame data is written as it stands, so it must hold one 16-bit value per frame for each
  // channel that the poses' masks enable.
  o.at(IQMH_FRAMES, m.numFrames);
  o.at(IQMH_OFS_FRAMES, (int32_t)o.size());
  for (uint16_t v : m.frameData) o.u16(v);
  Align(o);
  if (!m.bounds.empty()) {
    o.at(IQMH_OFS_BOUNDS, (int32_t)o.size());
    for (const auto &b : m.bounds) {
      for (float x : b) o.f(x);
      // Each bounds record ends in two radius fields, left at zero here, which bring it to 32
      // bytes.
      o.f(0);
      o.f(0);
    }
  }
  // Must come last, since the size covers everything appended above.
  o.at(IQMH_FILESIZE, (int32_t)o.size());
  return o.b;
}

// A mesh with no joints, poses or blend data. Vertex 3 is raised to z = 2, so the two triangles do
// not lie in one plane.
IqmModel StaticIQM() {
  IqmModel m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.texcoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  m.triangles = {0, 1, 2, 0, 2, 3};
  m.meshes = {{"Body", "models/test/body", 0, 4, 0, 2}};
  return m;
}

// Builds a square in the xz plane with its lower two vertexes bound fully to joint 0 and its upper
// two to joint 1, then a two-frame animation that moves just the second joint.
IqmModel SkinnedIQM() {
  IqmModel m;
  for (int i = 0; i < 4; i++) {
    m.positions.push_back({(float)(i % 2), 0, (float)(i / 2)});
    m.normals.push_back({0, 0, 1});
    m.texcoords.push_back({(float)(i % 2), (float)(i / 2)});
    m.blendIndexes.push_back({(uint8_t)(i / 2), 0, 0, 0});
    m.blendWeights.push_back({1, 0, 0, 0});
  }
  m.triangles = {0, 1, 2, 1, 3, 2};
  m.meshes = {{"Body", "models/test/body", 0, 4, 0, 2}};
  IqmJoint root{"root", -1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
  IqmJoint tag{"tag_weapon", 0, {0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}};
  m.joints = {root, tag};
  // Poses: every channel at rest; the child's x translation animated.
  IqmPose p0;
  // The ten channels are three for translation, four for the rotation quaternion and three for
  // scale, so this is no movement, the identity rotation and unit scale.
  p0.offset = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
  IqmPose p1 = p0;
  p1.parent = 0;
  // Repeats the tag joint's rest height of 1, so that its pose agrees with the joint when x is 0.
  p1.offset[2] = 1;
  p1.mask = 1;  // translation x
  p1.scale[0] = 1.0f;
  m.poses = {p0, p1};
  m.numFrames = 2;
  // One enabled channel over two frames makes two values. A channel is its offset plus value times
  // scale, so the tag's x goes from 0 to 1.
  m.frameData = {0, 1};
  // In the second frame the upper vertexes move by 1 along x, so the upper x bound grows from 1 to
  // 2.
  m.bounds = {{0, -1, 0, 1, 1, 2}, {0, -1, 0, 2, 1, 2}};
  return m;
}

namespace {

const std::vector<VariantMaker> &IqmMakers() {
  static const std::vector<VariantMaker> makers = [] {
    const std::string fail = "R_RegisterIQM: couldn't load %s\n";
    const auto skinned = [] { return WriteIQM(SkinnedIQM()); };
    std::vector<VariantMaker> v;
    v.push_back({{"short", fail}, [=] {
                   Bytes b = skinned();
                   // One byte short of the 124-byte IQM header.
                   b.resize(123);
                   return b;
                 }});
    v.push_back({{"magic", fail}, [=] {
                   Bytes b = skinned();
                   b[0] = 'X';
                   return b;
                 }});
    v.push_back({{"version", "R_LoadIQM: %s is a unsupported IQM version (1), only version 2 is supported.\n" + fail},
                 [=] {
                   Bytes b = skinned();
                   PutInt(b, IQMH_VERSION, 1);
                   return b;
                 }});
    v.push_back({{"filesize", fail}, [=] {
                   Bytes b = skinned();
                   PutInt(b, IQMH_FILESIZE, (int32_t)b.size() + 1);
                   return b;
                 }});
    v.push_back({{"joints", "R_LoadIQM: %s has more than 128 joints (129).\n" + fail}, [=] {
                   Bytes b = skinned();
                   PutInt(b, IQMH_JOINTS, 129);
                   return b;
                 }});
    v.push_back({{"array-format", fail}, [=] {
                   Bytes b = skinned();
                   // A table entry begins with type, flags and format, so 8 bytes in is the format
                   // of the first array, the positions, which WriteIQM stores as IQM_FLOAT.
                   PutInt(b, GetInt(b, IQMH_OFS_VERTEXARRAYS) + 8, 2);
                   return b;
                 }});
    v.push_back({{"missing-normal",
                  "R_LoadIQM: %s is missing IQM_POSITION, IQM_NORMAL, and/or IQM_TEXCOORD array.\n" + fail},
                 [] {
                   IqmModel m = SkinnedIQM();
                   m.normals.clear();
                   return WriteIQM(m);
                 }});
    v.push_back({{"missing-weights", "R_LoadIQM: %s is missing IQM_BLENDINDEXES and/or IQM_BLENDWEIGHTS array.\n" + fail},
                 [] {
                   IqmModel m = SkinnedIQM();
                   m.blendWeights.clear();
                   return WriteIQM(m);
                 }});
    v.push_back({{"triangle-index", fail}, [=] {
                   Bytes b = skinned();
                   PutInt(b, GetInt(b, IQMH_OFS_TRIANGLES), 4);
                   return b;
                 }});
    v.push_back({{"mesh-crossing", fail}, [] {
                   IqmModel m = StaticIQM();
                   // Mesh a owns vertexes 0 and 1, mesh b owns 2 and 3. The indexes below all
                   // exist in the model, so a check against the total vertex count alone would
                   // accept them.
                   m.meshes = {{"a", "models/test/a", 0, 2, 0, 1}, {"b", "models/test/b", 2, 2, 1, 1}};
                   m.triangles = {0, 1, 2, 2, 3, 0};  // each mesh reaches into the other
                   return WriteIQM(m);
                 }});
    v.push_back({{"blend-index", fail}, [] {
                   IqmModel m = SkinnedIQM();
                   // The model has joints 0 and 1, so 2 is the first index without a joint.
                   m.blendIndexes[3] = {2, 0, 0, 0};
                   return WriteIQM(m);
                 }});
    v.push_back({{"parent-after-child", fail}, [] {
                   IqmModel m = SkinnedIQM();
                   // Makes joint 0 the child of joint 1, so a loader that resolves joints in file
                   // order would need a parent it has not reached yet.
                   m.joints[0].parent = 1;
                   m.joints[1].parent = -1;
                   return WriteIQM(m);
                 }});
    v.push_back({{"poses", "R_LoadIQM: %s has 1 poses and 2 joints, must have the same number or 0 poses\n" + fail},
                 [=] {
                   Bytes b = skinned();
                   PutInt(b, IQMH_POSES, 1);
                   return b;
                 }});
    v.push_back({{"frame-data", fail}, [=] {
                   Bytes b = skinned();
                   // With one animated channel, 100000 frames need 200000 bytes of frame data.
                   // Clearing the bounds offset takes the bounds out of play, so that the frame
                   // data is what runs past the end.
                   PutInt(b, IQMH_FRAMES, 100000);
                   PutInt(b, IQMH_OFS_BOUNDS, 0);
                   return b;
                 }});
    v.push_back({{"bounds", fail}, [=] {
                   Bytes b = skinned();
                   // Leaves 8 bytes where a single bounds record needs 32.
                   PutInt(b, IQMH_OFS_BOUNDS, (int32_t)b.size() - 8);
                   return b;
                 }});
    v.push_back({{"too-many-vertexes", "R_LoadIQM: %s has more than 999 verts on Body (1000).\n" + fail}, [] {
                   IqmModel m = StaticIQM();
                   // The three arrays must grow together, because WriteIQM reads as many normals
                   // and texture coordinates as there are positions.
                   m.positions.resize(1000, m.positions[0]);
                   m.normals.resize(1000, m.normals[0]);
                   m.texcoords.resize(1000, m.texcoords[0]);
                   m.meshes[0].numVertexes = 1000;
                   return WriteIQM(m);
                 }});
    v.push_back({{"too-many-triangles", "R_LoadIQM: %s has more than 1999 triangles on Body (2000).\n" + fail}, [] {
                   IqmModel m = StaticIQM();
                   while (m.triangles.size() < 6000) m.triangles.insert(m.triangles.end(), {0, 1, 2});
                   // WriteIQM derives the header's triangle count from the 6000 indexes but copies
                   // each mesh's count from the model, so this one must be raised by hand.
                   m.meshes[0].numTriangles = 2000;
                   return WriteIQM(m);
                 }});
    return v;
  }();
  return makers;
}

}  // namespace

const std::vector<Variant> &IQMVariants() {
  static const std::vector<Variant> v = Names(IqmMakers());
  return v;
}
Bytes IQMVariant(const std::string &name) { return Make(IqmMakers(), name); }

}  // namespace modelwriter
