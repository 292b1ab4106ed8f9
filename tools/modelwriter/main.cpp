// modelwriter seeds <dir>: the sound files and every variant of each format, one file
// each, in <dir>/model_md3, model_mdr, model_iqm and skin_file (the fuzz seeds).
// modelwriter sample <gamedir>: the sample content's model and skin.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "modelwriter.h"

namespace {

// Parent directories are made first, so the target tree need not exist; this form of
// create_directories throws on failure instead of returning false. A failed open is reported too,
// because writing to a failed stream leaves it failed.
bool Write(const std::filesystem::path &path, const modelwriter::Bytes &b) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write((const char *)b.data(), (std::streamsize)b.size());
  return (bool)out;
}

bool WriteText(const std::filesystem::path &path, const std::string &text) {
  return Write(path, modelwriter::Bytes(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char **argv) {
  using namespace modelwriter;
  if (argc != 3) {
    fprintf(stderr, "usage: modelwriter seeds|sample <dir>\n");
    return 2;
  }
  const std::string what = argv[1];
  const std::filesystem::path dir = argv[2];
  // Results are gathered with &=, which does not short-circuit, so one failed file does not stop
  // the later ones from being written.
  bool ok = true;
  if (what == "seeds") {
    ok &= Write(dir / "model_md3" / "sound", WriteMD3(SampleMD3()));
    // The variant's name is both the file name and the key that MD3Variant looks up.
    for (const Variant &v : MD3Variants()) ok &= Write(dir / "model_md3" / v.name, MD3Variant(v.name));
    ok &= Write(dir / "model_mdr" / "sound", WriteMDR(SampleMDR(false)));
    ok &= Write(dir / "model_mdr" / "compressed", WriteMDR(SampleMDR(true)));
    for (const Variant &v : MDRVariants()) ok &= Write(dir / "model_mdr" / v.name, MDRVariant(v.name));
    ok &= Write(dir / "model_iqm" / "static", WriteIQM(StaticIQM()));
    ok &= Write(dir / "model_iqm" / "skinned", WriteIQM(SkinnedIQM()));
    for (const Variant &v : IQMVariants()) ok &= Write(dir / "model_iqm" / v.name, IQMVariant(v.name));
    ok &= WriteText(dir / "skin_file" / "plain", "H_Head,models/players/a/head.tga\nbody, \"models/b c\"\n");
    ok &= WriteText(dir / "skin_file" / "comments", "// c\ntag_head,\n/* x */ torso models/t\n\"q\n");
  } else if (what == "sample") {
    // A crate: eight corners, twelve triangles, one frame and a tag on its lid.
    Md3Model m;
    m.numFrames = 1;
    m.mins = {{-8, -8, 0}};
    m.maxs = {{8, 8, 16}};
    m.localOrigins = {{0, 0, 8}};
    // From the local origin the corners are 8 away on each axis, about 13.86 in all, so 14
    // encloses them.
    m.radii = {14.0f};
    m.tagsPerFrame = 1;
    Md3Tag lid;
    lid.name = "tag_lid";
    lid.origin = {0, 0, 16};
    m.tags = {lid};
    Md3Surface s;
    s.name = "crate";
    s.shaders = {"models/sample/crate"};
    s.numVerts = 8;
    // The bits of i pick the corner: bit 0 is x, bit 1 is y and bit 2 is z, so i = 5 gives (8, -8,
    // 16).
    for (int i = 0; i < 8; i++) {
      s.positions.push_back({i & 1 ? 8.0f : -8.0f, i & 2 ? 8.0f : -8.0f, i & 4 ? 16.0f : 0.0f});
      s.st.push_back({(float)(i & 1), (float)((i >> 1) & 1)});
    }
    // Two triangles a side, in the order bottom, top, -y, +y, -x, +x, each wound so that its
    // right-hand normal points outward. Renumbering the corners above breaks this.
    s.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                   2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    m.surfaces = {s};
    ok &= Write(dir / "models" / "sample" / "crate.md3", WriteMD3(m));
    // The skin's first field has to match the surface name set above.
    ok &= WriteText(dir / "models" / "sample" / "crate.skin", "crate,models/sample/crate_dark\ntag_lid,\n");
  } else {
    fprintf(stderr, "modelwriter: unknown kind %s\n", what.c_str());
    return 2;
  }
  if (!ok) {
    fprintf(stderr, "modelwriter: could not write below %s\n", dir.string().c_str());
    return 1;
  }
  return 0;
}
