/*
 * Builds an octree palette. ScanRows hands each pixel to InsertColor, which descends one colour
 * bit per level and adds the pixel to a leaf's sums; whenever the leaf count passes TreeTarget,
 * MergeDeepest collapses the front node of the deepest non-empty reducible list. FoldLeaves then
 * merges single leaves until ColorTarget is met and prunes inner nodes left empty, and
 * CollectLeaves reads the leaf means into a table in child order. LeafTotal and the per-level
 * ReducibleHeads lists are shared by the node constructor and every step that adds or removes
 * nodes, so each step must keep them in step with the tree. QuantizeEntries runs this sequence and
 * lays the means into palette entries.
 */
#include "gif/encode/Quantizer.h"

#include <algorithm>
#include <cassert>

namespace gif {

namespace {
// Level L splits on bit 7 - L of each component.
constexpr uint8_t LevelMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
}  // namespace

TOctreeNode::TOctreeNode(int Level, int32_t& LeafTotal, std::array<TOctreeNode*, 8>& ReducibleHeads,
                         int TreeDepth) {
  Leaf = Level == TreeDepth;
  if (Leaf) {
    ++LeafTotal;
  } else {
    // Inner nodes of a level form a singly linked list through NextReducible, newest first, so
    // MergeDeepest takes the most recently created node of that level.
    NextReducible = ReducibleHeads[static_cast<size_t>(Level)];
    ReducibleHeads[static_cast<size_t>(Level)] = this;
  }
}

TOctreeNode::~TOctreeNode() {
  for (int i = 7; i >= 0; --i) delete Children[static_cast<size_t>(i)];
}

TColorQuantizer::TColorQuantizer(int32_t ColorTarget, int32_t TreeDepth)
    : ColorTarget(std::max<int32_t>(ColorTarget, 1)), TreeDepth(std::clamp<int32_t>(TreeDepth, 1, 8)) {}

TColorQuantizer::~TColorQuantizer() { FreeSubtree(Root); }

bool TColorQuantizer::ScanRows(const TRowAt& RowAt, int32_t Width, int32_t Height) {
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* p = RowAt(y);
    for (int32_t x = 0; x < Width; ++x, p += 3) {
      // Pixels are stored blue, green, red, hence p[2] as red. Merging after every pixel means
      // that after each pixel the tree holds at most TreeTarget leaves.
      InsertColor(Root, p[2], p[1], p[0], 0);
      while (LeafTotal > TreeTarget()) MergeDeepest();
    }
  }
  FoldLeaves();
  return true;
}

namespace {
struct LeafSlot {
  TOctreeNode** Slot;
  double Red, Green, Blue;  // mean colour
};

void CollectLeafSlots(TOctreeNode*& Node, std::vector<LeafSlot>& Leaves) {
  if (!Node) return;
  if (Node->Leaf) {
    // An empty leaf would divide by zero; taking 1 as its count gives it the mean black, since its
    // sums are 0.
    const double n = Node->PixelTotal > 0 ? static_cast<double>(Node->PixelTotal) : 1.0;
    // The address of the slot, not the node, is kept so that FoldLeaves can null the parent's
    // child pointer in place.
    Leaves.push_back({&Node, static_cast<double>(Node->SumRed) / n, static_cast<double>(Node->SumGreen) / n,
                      static_cast<double>(Node->SumBlue) / n});
    return;
  }
  for (TOctreeNode*& child : Node->Children) CollectLeafSlots(child, Leaves);
}

// Removes inner nodes left without children; true when Node is gone.
bool PruneEmpty(TOctreeNode*& Node, int Level, std::array<TOctreeNode*, 8>& ReducibleHeads) {
  if (!Node) return true;
  if (Node->Leaf) return false;
  bool empty = true;
  // The recursive call comes first so that every child is pruned even after one is found
  // non-empty; with the operands swapped, && would skip the rest.
  for (TOctreeNode*& child : Node->Children) empty = PruneEmpty(child, Level + 1, ReducibleHeads) && empty;
  if (!empty) return false;
  // The node is unlinked from its level's reducible list before deletion, otherwise MergeDeepest
  // could later pop a freed node.
  for (TOctreeNode** p = &ReducibleHeads[static_cast<size_t>(Level)]; *p; p = &(*p)->NextReducible) {
    if (*p == Node) {
      *p = Node->NextReducible;
      break;
    }
  }
  delete Node;
  Node = nullptr;
  return true;
}
}  // namespace

void TColorQuantizer::FoldLeaves() {
  while (LeafTotal > ColorTarget) {
    std::vector<LeafSlot> leaves;
    CollectLeafSlots(Root, leaves);
    if (leaves.size() < 2) return;
    size_t least = 0;
    // Strict < keeps the first leaf in tree order among leaves with equal counts.
    for (size_t i = 1; i < leaves.size(); ++i)
      if ((*leaves[i].Slot)->PixelTotal < (*leaves[least].Slot)->PixelTotal) least = i;
    // best < 0 marks that no distance has been taken yet, so the first other leaf always takes it,
    // and later leaves need a strictly smaller distance.
    size_t nearest = least == 0 ? 1 : 0;
    double best = -1;
    for (size_t i = 0; i < leaves.size(); ++i) {
      if (i == least) continue;
      const double dr = leaves[i].Red - leaves[least].Red, dg = leaves[i].Green - leaves[least].Green,
                   db = leaves[i].Blue - leaves[least].Blue;
      const double d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < best) {
        best = d;
        nearest = i;
      }
    }
    TOctreeNode* from = *leaves[least].Slot;
    TOctreeNode* into = *leaves[nearest].Slot;
    // The surviving leaf's mean becomes the pixel-weighted mean of both leaves, e.g. red sums 100
    // over 2 pixels and 600 over 6 pixels give 700 / 8 = 87.
    into->PixelTotal += from->PixelTotal;
    into->SumRed += from->SumRed;
    into->SumGreen += from->SumGreen;
    into->SumBlue += from->SumBlue;
    delete from;
    *leaves[least].Slot = nullptr;
    --LeafTotal;
    // Removing a leaf can leave its parent and further ancestors childless; pruning drops them
    // from the tree and from the reducible lists.
    PruneEmpty(Root, 0, ReducibleHeads);
  }
}

void TColorQuantizer::InsertColor(TOctreeNode*& Node, uint8_t Red, uint8_t Green, uint8_t Blue, int Level) {
  // The descent as a loop: one level per step, creating missing nodes.
  TOctreeNode** slot = &Node;
  for (;;) {
    if (!*slot) *slot = new TOctreeNode(Level, LeafTotal, ReducibleHeads, TreeDepth);
    TOctreeNode* node = *slot;
    if (node->Leaf) {
      ++node->PixelTotal;
      node->SumRed += Red;
      node->SumGreen += Green;
      node->SumBlue += Blue;
      return;
    }
    const uint8_t mask = LevelMask[Level];
    // At level 0 (mask 0x80), red 200, green 100 and blue 50 have only the red top bit set, giving
    // child 4.
    const size_t index = ((Red & mask) ? 4u : 0u) | ((Green & mask) ? 2u : 0u) | ((Blue & mask) ? 1u : 0u);
    slot = &node->Children[index];
    ++Level;
  }
}

void TColorQuantizer::MergeDeepest() {
  int level = TreeDepth - 1;
  while (level > 0 && !ReducibleHeads[static_cast<size_t>(level)]) --level;
  TOctreeNode* node = ReducibleHeads[static_cast<size_t>(level)];
  // Only called with more leaves than the target, which needs an inner node.
  assert(node);
  if (!node) return;
  ReducibleHeads[static_cast<size_t>(level)] = node->NextReducible;
  node->NextReducible = nullptr;

  int64_t red = 0, green = 0, blue = 0;
  int32_t merged = 0;
  // Taken from the deepest list, each present child is a leaf, since any inner child would sit on
  // a deeper list, so these sums cover every pixel below the node.
  for (TOctreeNode*& child : node->Children) {
    if (!child) continue;
    red += child->SumRed;
    green += child->SumGreen;
    blue += child->SumBlue;
    node->PixelTotal += child->PixelTotal;
    delete child;
    child = nullptr;
    ++merged;
  }
  node->Leaf = true;
  node->SumRed = red;
  node->SumGreen = green;
  node->SumBlue = blue;
  // The merged children become one leaf: merging 3 children lowers LeafTotal by 2.
  LeafTotal -= merged - 1;
}

namespace {
void CollectLeaves(const TOctreeNode* Node, std::array<platform::TRGBQuad, 256>& Table, size_t& Next) {
  if (!Node) return;
  if (Node->Leaf) {
    // Leaves past the 256th entry are dropped.
    if (Next >= Table.size()) return;
    platform::TRGBQuad& entry = Table[Next++];
    entry = {};
    if (Node->PixelTotal > 0) {
      // Integer division truncates: a red sum of 301 over 2 pixels gives 150.
      entry.rgbRed = static_cast<uint8_t>(Node->SumRed / Node->PixelTotal);
      entry.rgbGreen = static_cast<uint8_t>(Node->SumGreen / Node->PixelTotal);
      entry.rgbBlue = static_cast<uint8_t>(Node->SumBlue / Node->PixelTotal);
    }
    return;
  }
  for (const TOctreeNode* child : Node->Children) CollectLeaves(child, Table, Next);
}
}  // namespace

void TColorQuantizer::FillColorTable(std::array<platform::TRGBQuad, 256>& Table) const {
  size_t next = 0;
  CollectLeaves(Root, Table, next);
}

void TColorQuantizer::FreeSubtree(TOctreeNode*& Node) {
  // Only freeing the root resets LeafTotal and the level lists; freeing a subtree leaves them
  // unchanged.
  const bool whole = &Node == &Root;
  delete Node;
  Node = nullptr;
  if (whole) {
    LeafTotal = 0;
    ReducibleHeads.fill(nullptr);
  }
}

std::vector<platform::PALETTEENTRY> QuantizeEntries(const TColorQuantizer::TRowAt& RowAt, int32_t Width,
                                                    int32_t Height, int32_t Colors, int32_t Depth,
                                                    const platform::PALETTEENTRY* System) {
  // A table holds 256 entries; more colours than that is no palette at all.
  Colors = std::clamp<int32_t>(Colors, 1, 256);
  size_t first = 0;
  std::vector<platform::PALETTEENTRY> entries;
  // With system colours the table is always 256 entries: System[0..9] go to 0-9, System[10..19] go
  // to 246-255, and the quantiser fills the 236 entries between them from index 10, whatever
  // Colors was.
  if (System) {
    entries.resize(256);
    std::copy(System, System + 10, entries.begin());
    std::copy(System + 10, System + 20, entries.begin() + 246);
    Colors = 236;
    first = 10;
  } else {
    entries.resize(static_cast<size_t>(Colors));
  }

  std::array<platform::TRGBQuad, 256> table{};
  int32_t leaves = 0;
  {
    // The quantiser lives only in this block, so its tree is freed before the entries are built;
    // LeafTotal is read out first.
    TColorQuantizer quantizer(Colors, Depth);
    quantizer.ScanRows(RowAt, Width, Height);
    quantizer.FillColorTable(table);
    leaves = quantizer.LeafTotal;
  }
  // The table fill leaves entries past the last leaf unset; repeating the
  // last leaf makes them harmless duplicates that a nearest-colour search
  // (ties to the lower index) never picks over the real one.
  for (int32_t i = leaves; i < Colors; ++i)
    table[static_cast<size_t>(i)] = i > 0 ? table[static_cast<size_t>(i - 1)] : platform::TRGBQuad{};
  for (int32_t i = 0; i < Colors; ++i) {
    const platform::TRGBQuad& q = table[static_cast<size_t>(i)];
    entries[first + static_cast<size_t>(i)] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
  return entries;
}

}  // namespace gif
