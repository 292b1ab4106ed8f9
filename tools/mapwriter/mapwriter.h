// Writes version-46 map files: the raw lumps, plus a builder that makes brushes,
// inline models and a node tree with leaves, clusters and areas from a few lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mapwriter {

struct Shader {
  std::string name;
  int32_t surfaceFlags = 0;
  int32_t contents = 1;
};
struct Plane {
  float normal[3];
  float dist;
};
struct Node {
  int32_t plane;
  int32_t children[2];  // >= 0 node, < 0 leaf -1-v
  int32_t mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
};
struct Leaf {
  int32_t cluster = 0, area = 0;
  int32_t mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
  int32_t firstLeafSurface = 0, numLeafSurfaces = 0;
  int32_t firstLeafBrush = 0, numLeafBrushes = 0;
};
struct Model {
  float mins[3], maxs[3];
  int32_t firstSurface = 0, numSurfaces = 0, firstBrush = 0, numBrushes = 0;
};
struct Brush {
  int32_t firstSide, numSides, shader;
};
struct Side {
  int32_t plane, shader;
};
struct Surface {
  int32_t shader = 0, fog = -1, type = 1, firstVert = 0, numVerts = 0;
  int32_t patchWidth = 0, patchHeight = 0;
  int32_t firstIndex = 0, numIndexes = 0;
  int32_t lightmapNum = -1;
  int32_t lightmapRect[4] = {0, 0, 0, 0};
  float origin[3] = {0, 0, 0};    // a flare's position
  float vectors[3][3] = {};       // patch: bounds; flare: colour and normal; face: plane normal
};
// A draw vertex with everything the renderer reads.
struct DrawVert {
  float xyz[3] = {0, 0, 0};
  float st[2] = {0, 0};
  float lightmap[2] = {0, 0};
  float normal[3] = {0, 0, 1};
  uint8_t color[4] = {255, 255, 255, 255};
};
struct Fog {
  std::string shader;
  int32_t brush = 0;
  int32_t visibleSide = -1;
};
// A drawable surface for the builder: the record's kind and fields, its own vertexes
// and indexes (counted from its first vertex).
struct DrawSurface {
  Surface surface;
  std::vector<DrawVert> verts;
  std::vector<int32_t> indexes;
};

// The lumps as they go into the file. Each vector is one lump.
struct Map {
  std::string entities;
  bool entityTerminator = true;  // append the text's terminating zero
  std::vector<Shader> shaders;
  std::vector<Plane> planes;
  std::vector<Node> nodes;
  std::vector<Leaf> leaves;
  std::vector<int32_t> leafSurfaces, leafBrushes;
  std::vector<Model> models;
  std::vector<Brush> brushes;
  std::vector<Side> sides;
  std::vector<float> vertices;  // x, y, z per draw vertex
  std::vector<DrawVert> drawVerts;  // when not empty, the vertex lump instead of vertices
  std::vector<int32_t> indexes;
  std::vector<Fog> fogs;
  std::vector<Surface> surfaces;
  std::vector<uint8_t> lightmaps;  // 128 x 128 RGB each
  std::vector<uint8_t> lightGrid;  // 8 bytes a point
  std::vector<uint8_t> visibility;  // the whole lump, header included; empty for none
  int lumpAlignment = 4;            // 1 writes lumps at odd offsets
};

std::vector<uint8_t> Serialize(const Map &map);
bool WriteFile(const std::string &path, const Map &map);

// A visibility lump: numClusters rows of rowBytes (padding allowed), bit j of row i
// from visible(i, j).
std::vector<uint8_t> Visibility(int numClusters, int rowBytes,
                                const std::vector<std::vector<bool>> &visible);

// A light-grid lump for a world box and grid size: counts per axis as the renderer
// derives them, 8 bytes a point from a pattern.
std::vector<uint8_t> LightGrid(const float mins[3], const float maxs[3], const float size[3],
                               int counts[3]);
// count 128 x 128 RGB lightmaps, each a smooth pattern of its own.
std::vector<uint8_t> Lightmaps(int count);

// Builds a map from brushes. World brushes are those added before the first
// BeginModel; each BeginModel starts an inline model.
class Builder {
 public:
  int AddShader(const std::string &name, int32_t surfaceFlags, int32_t contents);
  // An axial box. Sides: -x, +x, -y, +y, -z, +z (the order the loader takes bounds from).
  int AddBox(const float mins[3], const float maxs[3], int shader);
  // A box cut by extra planes (normal, dist), each with the given shader; bounds must
  // still enclose the brush.
  int AddCutBox(const float mins[3], const float maxs[3], int shader,
                const std::vector<Plane> &cuts, int cutShader = -1);
  void BeginModel();
  void SetEntities(const std::string &text) { map_.entities = text; }
  // Areas of the tree's leaves: a leaf whose centre lies at x >= splits[k] gets area k+1.
  void SetAreaSplitsX(const std::vector<float> &splits) { areaSplits_ = splits; }
  // Adds a curved patch surface (width x height control points) on the given shader.
  void AddPatch(int shader, int width, int height, const std::vector<float> &points);
  // A drawable surface of the current model (face, soup or flare).
  void AddSurface(const DrawSurface &surface);
  // Gives every brush side a drawn face (a quad on the shader given, or the brush's own
  // when -1), with texture coordinates, lightmap coordinates into lightmaps of their own
  // and vertex colours. sides picks the sides drawn: bit i for side i of AddBox's order.
  void DrawBrushFaces(int shader = -1, int sides = 0x3F) {
    drawFaces_ = true;
    faceShader_ = shader;
    faceSides_ = sides;
  }
  // The tree's planes go through the gaps between brushes where the brushes leave one,
  // so that apart brushes end in leaves of their own instead of being cut.
  void SplitInGaps() { splitInGaps_ = true; }
  // A fog volume over a box brush; the box is added to the world (contents fog).
  int AddFog(const std::string &shader, const float mins[3], const float maxs[3],
             int visibleSide = -1);
  // count lightmaps for the brush faces; 0 leaves them unlit.
  void SetLightmaps(int count) { lightmapCount_ = count; }
  // A light grid over the world model's bounds with this cell size.
  void SetLightGrid(const float size[3]) {
    lightGrid_ = true;
    for (int i = 0; i < 3; i++) gridSize_[i] = size[i];
  }
  // Builds the node tree over the world brushes (axial splits until a leaf holds at
  // most leafSize brushes), one cluster per leaf, and a visibility lump when asked.
  Map Build(int leafSize = 4, bool withVisibility = false);

 private:
  struct BrushDesc {
    float mins[3], maxs[3];
    int shader;
    std::vector<Plane> cuts;
    int cutShader;
  };
  struct Range {
    int firstBrush, numBrushes, firstSurface, numSurfaces;
  };
  int Plane(const float n[3], float d);
  int BuildNode(std::vector<int> brushes, const float mins[3], const float maxs[3], int depth,
                int leafSize);
  Map map_;
  std::vector<BrushDesc> descs_;
  std::vector<Range> models_{{0, 0, 0, 0}};
  std::vector<float> areaSplits_;
  std::vector<std::pair<int, std::vector<float>>> patches_;
  std::vector<std::pair<int, int>> patchSizes_;
  struct SurfBox {
    float mins[3], maxs[3];
    bool everywhere;
  };
  std::vector<SurfBox> worldSurfaces_;  // while building: where the world's surfaces lie
  std::vector<std::pair<size_t, DrawSurface>> extra_;  // by model
  std::vector<std::pair<std::string, std::vector<int>>> fogs_;
  bool drawFaces_ = false;
  int faceShader_ = -1;
  int faceSides_ = 0x3F;
  bool splitInGaps_ = false;
  int lightmapCount_ = 0;
  bool lightGrid_ = false;
  float gridSize_[3] = {64, 64, 128};
};

// Reads the small text description of the command-line tool and builds its map.
// Returns false with a message on bad input.
bool BuildFromText(const std::string &text, Map *out, std::string *error);

}  // namespace mapwriter
