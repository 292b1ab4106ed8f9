// Writes MD3, MDR and IQM model files from small descriptions, and the broken variants
// the loaders must refuse: each variant is the sound file with one fault written in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace modelwriter {

using Bytes = std::vector<uint8_t>;
using Vec3 = std::array<float, 3>;

// ---------------------------------------------------------------- MD3
struct Md3Tag {
  std::string name;
  Vec3 origin{0, 0, 0};
  Vec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};
struct Md3Surface {
  std::string name;
  std::vector<std::string> shaders;
  int32_t numVerts = 0;
  std::vector<Vec3> positions;      // frames x numVerts
  std::vector<Vec3> normals;        // frames x numVerts; empty gives (0, 0, 1)
  std::vector<std::array<float, 2>> st;  // numVerts
  std::vector<int32_t> triangles;   // 3 a triangle
};
struct Md3Model {
  int32_t numFrames = 1;
  std::vector<Vec3> mins, maxs, localOrigins;  // per frame; empty ones are computed or zero
  std::vector<float> radii;
  std::vector<std::string> frameNames;
  int32_t tagsPerFrame = 0;
  std::vector<Md3Tag> tags;         // frames x tagsPerFrame, frame after frame
  std::vector<Md3Surface> surfaces;
  int32_t numSkins = 0;
};
Bytes WriteMD3(const Md3Model &model);
// A model of frames frames, one tag "tag_weapon" at (f, 0, 0) in frame f, and one
// surface "body" of verts vertexes and tris triangles with the shader "models/test/body".
Md3Model SampleMD3(int32_t frames = 3, int32_t verts = 4, int32_t tris = 2);
// The names of the MD3 variants, each with the loader's message; and the variant itself.
struct Variant {
  std::string name;
  std::string message;  // what the loader prints, with "%s" for the model's name
};
const std::vector<Variant> &MD3Variants();
Bytes MD3Variant(const std::string &name);

// ---------------------------------------------------------------- MDR
struct MdrWeight {
  int32_t bone;
  float weight;
  Vec3 offset;
};
struct MdrVertex {
  Vec3 normal{0, 0, 1};
  float st[2] = {0, 0};
  std::vector<MdrWeight> weights;
};
struct MdrSurface {
  std::string name, shader;
  std::vector<MdrVertex> verts;
  std::vector<int32_t> triangles;
};
struct MdrTag {
  int32_t bone;
  std::string name;
};
using Bone = std::array<float, 12>;  // 3x4 rows; column 3 the translation
struct MdrModel {
  int32_t numBones = 1;
  std::vector<std::vector<Bone>> frames;  // per frame, per bone
  std::vector<std::vector<MdrSurface>> lods;
  std::vector<MdrTag> tags;
  bool compressed = false;
};
Bytes WriteMDR(const MdrModel &model);
// Two bones (identity, and a translation of (2, 0, 0) in frame 1), one level with one
// triangle surface "body" of three vertexes.
MdrModel SampleMDR(bool compressed = false);
// The compressed form of a bone as the writer stores it.
std::array<uint16_t, 12> PackBone(const Bone &bone);
const std::vector<Variant> &MDRVariants();
Bytes MDRVariant(const std::string &name);

// ---------------------------------------------------------------- IQM
struct IqmJoint {
  std::string name;
  int32_t parent = -1;
  Vec3 translate{0, 0, 0};
  std::array<float, 4> rotate{0, 0, 0, 1};
  Vec3 scale{1, 1, 1};
};
struct IqmPose {
  int32_t parent = -1;
  uint32_t mask = 0;
  std::array<float, 10> offset{}, scale{};
};
struct IqmMesh {
  std::string name, material;
  int32_t firstVertex, numVertexes, firstTriangle, numTriangles;
};
struct IqmModel {
  std::vector<Vec3> positions, normals;
  std::vector<std::array<float, 2>> texcoords;
  std::vector<std::array<uint8_t, 4>> blendIndexes;
  std::vector<std::array<float, 4>> blendWeights;  // written as floats, or bytes x 255
  bool byteWeights = false;
  bool intIndexes = false;
  std::vector<std::array<uint8_t, 4>> colors;
  std::vector<int32_t> triangles;
  std::vector<IqmMesh> meshes;
  std::vector<IqmJoint> joints;
  std::vector<IqmPose> poses;
  int32_t numFrames = 0;
  std::vector<uint16_t> frameData;  // per frame, per pose, per set mask bit
  std::vector<std::array<float, 6>> bounds;  // per frame; empty writes none
};
Bytes WriteIQM(const IqmModel &model);
// A static quad of four vertexes and two triangles in one mesh "body".
IqmModel StaticIQM();
// Two joints ("root" and "tag_weapon", its child at (0, 0, 1)) and a strip of vertexes
// bound to them; two frames moving the child by (1, 0, 0) in frame 1; bounds per frame.
IqmModel SkinnedIQM();
const std::vector<Variant> &IQMVariants();
Bytes IQMVariant(const std::string &name);

// Patches a little-endian int32 into a file.
void PutInt(Bytes &b, size_t ofs, int32_t v);
int32_t GetInt(const Bytes &b, size_t ofs);

}  // namespace modelwriter
