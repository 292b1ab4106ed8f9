// The byte layouts of the MD3, MDR and IQM model files: identifiers, versions, limits
// and field offsets. The loaders and the model writer share this one definition.
#pragma once

// ---------------------------------------------------------------- MD3
// The four-byte identifier: "DVM3".
#define MD3_IDENT (('3' << 24) + ('M' << 16) + ('V' << 8) + 'D')
#define MD3_VERSION 15
#define MD3_MAX_VERTS 999
#define MD3_MAX_TRIANGLES 1999
#define MD3_MAX_COUNT 0x100000
enum {
  MD3_HEADER_SIZE = 108,
  MD3_FRAME_SIZE = 56,
  MD3_TAG_SIZE = 112,
  MD3_SURFACE_SIZE = 108,
  MD3_SHADER_SIZE = 68,
};
// Header fields (byte offsets).
enum {
  MD3H_IDENT = 0, MD3H_VERSION = 4, MD3H_NAME = 8, MD3H_FLAGS = 72, MD3H_FRAMES = 76,
  MD3H_TAGS = 80, MD3H_SURFACES = 84, MD3H_SKINS = 88, MD3H_OFS_FRAMES = 92,
  MD3H_OFS_TAGS = 96, MD3H_OFS_SURFACES = 100, MD3H_OFS_END = 104,
};
// Surface header fields.
enum {
  MD3S_IDENT = 0, MD3S_NAME = 4, MD3S_FLAGS = 68, MD3S_FRAMES = 72, MD3S_SHADERS = 76,
  MD3S_VERTS = 80, MD3S_TRIANGLES = 84, MD3S_OFS_TRIANGLES = 88, MD3S_OFS_SHADERS = 92,
  MD3S_OFS_ST = 96, MD3S_OFS_XYZ = 100, MD3S_OFS_END = 104,
};

// ---------------------------------------------------------------- MDR
#define MDR_IDENT (('5' << 24) + ('M' << 16) + ('D' << 8) + 'R')
#define MDR_VERSION 2
#define MDR_MAX_BONES 128
enum {
  MDR_HEADER_SIZE = 104,
  MDR_FRAME_HEADER = 56,        // then 48 bytes a bone
  MDR_CFRAME_HEADER = 40,       // compressed: then 24 bytes a bone
  MDR_LOD_SIZE = 12,
  MDR_SURFACE_SIZE = 168,
  MDR_VERTEX_SIZE = 24,         // then 20 bytes a weight
  MDR_WEIGHT_SIZE = 20,
  MDR_TAG_SIZE = 36,
};
enum {
  MDRH_IDENT = 0, MDRH_VERSION = 4, MDRH_NAME = 8, MDRH_FRAMES = 72, MDRH_BONES = 76,
  MDRH_OFS_FRAMES = 80, MDRH_LODS = 84, MDRH_OFS_LODS = 88, MDRH_TAGS = 92, MDRH_OFS_TAGS = 96,
  MDRH_OFS_END = 100,
};
enum {
  MDRS_IDENT = 0, MDRS_NAME = 4, MDRS_SHADER = 68, MDRS_SHADER_INDEX = 132, MDRS_OFS_HEADER = 136,
  MDRS_VERTS = 140, MDRS_OFS_VERTS = 144, MDRS_TRIANGLES = 148, MDRS_OFS_TRIANGLES = 152,
  MDRS_BONE_REFS = 156, MDRS_OFS_BONE_REFS = 160, MDRS_OFS_END = 164,
};
// ---------------------------------------------------------------- IQM
// The 16-byte magic: fifteen letters and the terminating zero.
#define IQM_MAGIC "DRAVIKVELTMODEL"
static_assert(sizeof(IQM_MAGIC) == 16, "the IQM magic is 16 bytes with its zero");
#define IQM_VERSION 2
#define IQM_MAX_JOINTS 128
#define IQM_MAX_FILE_SIZE 16777216
#define IQM_MAX_BLOCK_SIZE (4 * IQM_MAX_FILE_SIZE)  // what a loaded model may take
enum { IQM_HEADER_SIZE = 124, IQM_VERTEXARRAY_SIZE = 20, IQM_MESH_SIZE = 24, IQM_TRIANGLE_SIZE = 12,
       IQM_JOINT_SIZE = 48, IQM_POSE_SIZE = 88, IQM_BOUNDS_SIZE = 32 };
enum { IQM_POSITION = 0, IQM_TEXCOORD = 1, IQM_NORMAL = 2, IQM_TANGENT = 3, IQM_BLENDINDEXES = 4,
       IQM_BLENDWEIGHTS = 5, IQM_COLOR = 6 };
enum { IQM_BYTE = 0, IQM_UBYTE = 1, IQM_INT = 4, IQM_UINT = 5, IQM_FLOAT = 7 };
// Header fields: int32 number n after the magic sits at 16 + 4 n.
enum {
  IQMH_VERSION = 16, IQMH_FILESIZE = 20, IQMH_FLAGS = 24, IQMH_TEXT_SIZE = 28, IQMH_OFS_TEXT = 32,
  IQMH_MESHES = 36, IQMH_OFS_MESHES = 40, IQMH_VERTEXARRAYS = 44, IQMH_VERTEXES = 48,
  IQMH_OFS_VERTEXARRAYS = 52, IQMH_TRIANGLES = 56, IQMH_OFS_TRIANGLES = 60, IQMH_OFS_ADJACENCY = 64,
  IQMH_JOINTS = 68, IQMH_OFS_JOINTS = 72, IQMH_POSES = 76, IQMH_OFS_POSES = 80, IQMH_ANIMS = 84,
  IQMH_OFS_ANIMS = 88, IQMH_FRAMES = 92, IQMH_FRAME_CHANNELS = 96, IQMH_OFS_FRAMES = 100,
  IQMH_OFS_BOUNDS = 104, IQMH_COMMENT_SIZE = 108, IQMH_OFS_COMMENT = 112, IQMH_EXTENSIONS = 116,
  IQMH_OFS_EXTENSIONS = 120,
};

