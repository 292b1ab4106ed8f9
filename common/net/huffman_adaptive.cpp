// The adaptive Huffman coder of connect requests: the code tree grows while the bytes
// pass, from a tree holding only the not-yet-transmitted node, so no table is sent.
// Both ends must run exactly these steps or the request cannot be read.
#include <cstring>

#include "common/net/net.h"

#define HUFF_NYT 256       // the symbol of the node for bytes not yet transmitted
#define HUFF_INTERNAL 257  // the symbol of an internal node
#define HUFF_MAX_NODES 768
#define HUFF_OUT_BYTES 65536

typedef struct huffNode_s {
  struct huffNode_s *left, *right, *parent;
  struct huffNode_s *next, *prev;  // rank list, from the NYT node up
  struct huffNode_s **head;        // block cell shared by adjacent nodes of one weight
  int weight;
  int symbol;
} huffNode_t;

typedef struct {
  int blocNode;
  int blocPtrs;
  huffNode_t *tree;
  huffNode_t *lhead;  // always the NYT node
  huffNode_t **freelist;
  huffNode_t *loc[HUFF_NYT + 1];
  huffNode_t nodeList[HUFF_MAX_NODES];
  huffNode_t *nodePtrs[HUFF_MAX_NODES];
} huff_t;

// A bit cursor over a byte region; bits past its end read as 0 and are not stored.
typedef struct {
  byte *data;
  int bytes;
  int bit;
  bool full;  // a bit fell past the end while writing
} huffBits_t;

// One coder state and one output buffer serve every call (all on the main thread);
// each call builds its tree afresh. Kept off the stack: together about 115 KB.
static struct {
  huff_t state;
  byte seq[HUFF_OUT_BYTES];
} huffs;

static inline void Huff_PutBit(huffBits_t *out, int b) {
  const int i = out->bit >> 3;
  if (i >= out->bytes) {
    out->full = true;
    out->bit++;
    return;
  }
  if ((out->bit & 7) == 0) {
    out->data[i] = 0;
  }
  out->data[i] |= static_cast<byte>((b & 1) << (out->bit & 7));
  out->bit++;
}

static inline int Huff_GetBit(huffBits_t *in) {
  const int i = in->bit >> 3;
  const int b = i < in->bytes ? (in->data[i] >> (in->bit & 7)) & 1 : 0;
  in->bit++;
  return b;
}

static void Huff_Init(huff_t *huff) {
  memset(huff, 0, sizeof(*huff));
  huffNode_t *nyt = &huff->nodeList[huff->blocNode++];
  nyt->symbol = HUFF_NYT;
  huff->tree = huff->lhead = huff->loc[HUFF_NYT] = nyt;
}

// Cells are reused from the free list first. At most one cell per node is in use, so
// the pool never runs dry; the fallback keeps the coder inside its arrays regardless.
static huffNode_t **Huff_GetCell(huff_t *huff) {
  if (huff->freelist) {
    huffNode_t **cell = huff->freelist;
    huff->freelist = reinterpret_cast<huffNode_t **>(*cell);
    return cell;
  }
  if (huff->blocPtrs >= HUFF_MAX_NODES) {
    Com_Error(ERR_DROP, "Huff_GetCell: out of cells");
  }
  return &huff->nodePtrs[huff->blocPtrs++];
}

static void Huff_FreeCell(huff_t *huff, huffNode_t **cell) {
  *cell = reinterpret_cast<huffNode_t *>(huff->freelist);
  huff->freelist = cell;
}

// Exchanges two nodes' places in the tree.
static void Huff_SwapTree(huff_t *huff, huffNode_t *a, huffNode_t *b) {
  huffNode_t *pa = a->parent;
  huffNode_t *pb = b->parent;
  if (pa) {
    if (pa->left == a) {
      pa->left = b;
    } else {
      pa->right = b;
    }
  } else {
    huff->tree = b;
  }
  if (pb) {
    if (pb->left == b) {
      pb->left = a;
    } else {
      pb->right = a;
    }
  } else {
    huff->tree = a;
  }
  a->parent = pb;
  b->parent = pa;
}

static void Huff_Swap(huffNode_t *a, huffNode_t *b) {
  huffNode_t *t = a->next;
  a->next = b->next;
  b->next = t;
  t = a->prev;
  a->prev = b->prev;
  b->prev = t;
  if (a->next == a) {
    a->next = b;
  }
  if (b->next == b) {
    b->next = a;
  }
  if (a->next) {
    a->next->prev = a;
  }
  if (b->next) {
    b->next->prev = b;
  }
  if (a->prev) {
    a->prev->next = a;
  }
  if (b->prev) {
    b->prev->next = b;
  }
}

static void Huff_Increment(huff_t *huff, huffNode_t *node) {
  if (!node) {
    return;
  }
  if (node->next && node->next->weight == node->weight) {
    huffNode_t *leader = *node->head;
    if (leader != node->parent) {
      Huff_SwapTree(huff, leader, node);
    }
    Huff_Swap(leader, node);
  }
  if (node->prev && node->prev->weight == node->weight) {
    *node->head = node->prev;
  } else {
    *node->head = nullptr;
    Huff_FreeCell(huff, node->head);
  }
  node->weight++;
  if (node->next && node->next->weight == node->weight) {
    node->head = node->next->head;
  } else {
    node->head = Huff_GetCell(huff);
    *node->head = node;
  }
  if (node->parent) {
    Huff_Increment(huff, node->parent);
    if (node->prev == node->parent) {
      Huff_Swap(node, node->parent);
      if (*node->head == node) {
        *node->head = node->parent;
      }
    }
  }
}

static void Huff_AddRef(huff_t *huff, byte ch) {
  if (huff->loc[ch]) {
    Huff_Increment(huff, huff->loc[ch]);
    return;
  }
  // A byte appears for the first time at most once each, so 1 + 2 * 256 nodes suffice.
  huffNode_t *leaf = &huff->nodeList[huff->blocNode++];
  huffNode_t *internal = &huff->nodeList[huff->blocNode++];
  huffNode_t *nyt = huff->lhead;

  internal->symbol = HUFF_INTERNAL;
  internal->weight = 1;
  internal->next = nyt->next;
  if (nyt->next) {
    nyt->next->prev = internal;
    if (nyt->next->weight == 1) {
      internal->head = nyt->next->head;
    } else {
      internal->head = Huff_GetCell(huff);
      *internal->head = internal;
    }
  } else {
    internal->head = Huff_GetCell(huff);
    *internal->head = internal;
  }
  nyt->next = internal;
  internal->prev = nyt;

  leaf->symbol = ch;
  leaf->weight = 1;
  leaf->next = internal;
  internal->prev = leaf;
  leaf->head = internal->head;
  nyt->next = leaf;
  leaf->prev = nyt;
  leaf->left = leaf->right = nullptr;

  if (nyt->parent) {
    if (nyt->parent->left == nyt) {
      nyt->parent->left = internal;
    } else {
      nyt->parent->right = internal;
    }
  } else {
    huff->tree = internal;
  }
  internal->left = nyt;
  internal->right = leaf;
  internal->parent = nyt->parent;
  nyt->parent = leaf->parent = internal;

  huff->loc[ch] = leaf;
  Huff_Increment(huff, internal->parent);
}

// Writes the path from the root down to node, 1 for a right child, 0 for a left one.
static void Huff_EmitPath(huffNode_t *node, huffNode_t *child, huffBits_t *out) {
  byte path[HUFF_MAX_NODES];
  int depth = 0;
  while (node && child && depth < HUFF_MAX_NODES) {
    path[depth++] = node->right == child ? 1 : 0;
    child = node;
    node = node->parent;
  }
  while (depth > 0) {
    Huff_PutBit(out, path[--depth]);
  }
}

static void Huff_Transmit(huff_t *huff, int ch, huffBits_t *out) {
  huffNode_t *leaf = huff->loc[ch];
  if (leaf) {
    Huff_EmitPath(leaf->parent, leaf, out);
    return;
  }
  huffNode_t *nyt = huff->loc[HUFF_NYT];
  Huff_EmitPath(nyt->parent, nyt, out);
  for (int i = 7; i >= 0; i--) {
    Huff_PutBit(out, (ch >> i) & 1);
  }
}

bool Huff_Compress(msg_t *msg, int offset) {
  if (offset < 0 || msg->cursize > msg->maxsize) {
    return false;
  }
  const int size = msg->cursize - offset;
  if (size <= 0) {
    return true;
  }
  // The length travels in two bytes; a longer region cannot be described.
  if (size > 0xFFFF) {
    return false;
  }
  // The region may not outgrow the room the message has behind offset.
  int room = msg->maxsize - offset;
  if (room > HUFF_OUT_BYTES) {
    room = HUFF_OUT_BYTES;
  }
  if (room < 3) {
    return false;
  }

  huff_t *huff = &huffs.state;
  byte *seq = huffs.seq;
  Huff_Init(huff);
  seq[0] = static_cast<byte>(size >> 8);
  seq[1] = static_cast<byte>(size);
  huffBits_t out = {huffs.seq, room, 16, false};
  const byte *in = msg->data + offset;
  for (int i = 0; i < size && !out.full; i++) {
    Huff_Transmit(huff, in[i], &out);
    Huff_AddRef(huff, in[i]);
  }
  if (out.full) {
    return false;
  }
  const int length = (out.bit + 8) >> 3;
  if (length > room) {
    return false;
  }
  // The byte past the last code bit carries no meaning; keep it defined.
  if ((out.bit & 7) == 0) {
    seq[out.bit >> 3] = 0;
  }
  memcpy(msg->data + offset, seq, static_cast<size_t>(length));
  msg->cursize = offset + length;
  return true;
}

void Huff_Decompress(msg_t *msg, int offset) {
  if (offset < 0) {
    return;
  }
  // Only the bytes the message holds are read, even if cursize claims more.
  int end = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
  const int size = end - offset;
  if (size <= 0) {
    return;
  }
  const byte *in = msg->data + offset;
  int count = in[0] * 256 + (size > 1 ? in[1] : 0);
  if (count > msg->maxsize - offset) {
    count = msg->maxsize - offset;
  }

  huff_t *huff = &huffs.state;
  byte *seq = huffs.seq;
  Huff_Init(huff);
  huffBits_t bits = {const_cast<byte *>(in), size, 16, false};
  int j = 0;
  for (; j < count; j++) {
    if ((bits.bit >> 3) > size) {
      break;  // the input is used up
    }
    huffNode_t *node = huff->tree;
    while (node && node->symbol == HUFF_INTERNAL) {
      node = Huff_GetBit(&bits) ? node->right : node->left;
    }
    int ch = 0;
    if (node && node->symbol == HUFF_NYT) {
      for (int i = 0; i < 8; i++) {
        ch = (ch << 1) | Huff_GetBit(&bits);
      }
    } else if (node) {
      ch = node->symbol;
    }
    seq[j] = static_cast<byte>(ch);
    Huff_AddRef(huff, static_cast<byte>(ch));
  }
  // After an early stop the rest of the declared length reads as zeros.
  if (j < count) {
    memset(seq + j, 0, static_cast<size_t>(count - j));
  }
  memcpy(msg->data + offset, seq, static_cast<size_t>(count));
  msg->cursize = offset + count;
}
