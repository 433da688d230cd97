#pragma once
// A surface's colour table: at most 256 quads, as a depth of 8 bits or fewer
// allows. Copies share one block until one of them is written to: a frame's
// bitmap, the bitmaps made compatible with it and their copies all carry the
// same table, and each would otherwise write a kilobyte of fresh memory.

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace platform::gdi {

class QuadTable {
public:
  static constexpr size_t kCapacity = 256;

  QuadTable() = default;
  // Black and white, the table of every monochrome bitmap, shared by all.
  static const QuadTable& BlackAndWhite() {
    static const auto* table = new QuadTable{0x000000, 0xFFFFFF};  // never freed: copies may outlive statics
    return *table;
  }
  QuadTable(std::initializer_list<uint32_t> quads) { assign(quads.begin(), quads.end()); }
  QuadTable(const QuadTable& other) noexcept : block_(other.block_), count_(other.count_) {
    if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  QuadTable(QuadTable&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  QuadTable& operator=(QuadTable other) noexcept {
    std::swap(block_, other.block_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~QuadTable() { Release(block_); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Reading never copies; writing through the non-const accessors gives
  // this table a block of its own first.
  const uint32_t* data() const { return block_ != nullptr ? block_->quads : nullptr; }
  uint32_t* data() { return Own(); }
  const uint32_t* begin() const { return data(); }
  const uint32_t* end() const { return data() + count_; }
  uint32_t* begin() { return Own(); }
  uint32_t* end() { return Own() + count_; }
  const uint32_t& operator[](size_t i) const { return block_->quads[i]; }
  uint32_t& operator[](size_t i) { return Own()[i]; }

  // Counts past the capacity are cut to it.
  void assign(size_t count, uint32_t quad) {
    uint32_t* quads = Overwrite(count);
    std::fill_n(quads, count_, quad);
  }
  template <class It>
    requires(!std::integral<It>)
  void assign(It first, It last) {
    uint32_t* quads = Overwrite(kCapacity);
    size_t n = 0;
    for (; first != last && n < kCapacity; ++first) quads[n++] = *first;
    count_ = static_cast<uint16_t>(n);
  }
  void resize(size_t count, uint32_t quad = 0) {
    count = std::min(count, kCapacity);
    if (count > count_) {
      uint32_t* quads = Own();
      std::fill(quads + count_, quads + count, quad);
    }
    count_ = static_cast<uint16_t>(count);
  }
  void clear() { count_ = 0; }
  // Count entries, unset, for the caller to write every one of; no old
  // entries are copied into a block of its own.
  uint32_t* Overwrite(size_t count) {
    if (block_ == nullptr || block_->refs.load(std::memory_order_acquire) != 1) {
      Release(std::exchange(block_, new Block));
    }
    count_ = static_cast<uint16_t>(std::min(count, kCapacity));
    return block_->quads;
  }

  friend bool operator==(const QuadTable& a, const QuadTable& b) {
    return a.count_ == b.count_ && (a.block_ == b.block_ || std::equal(a.begin(), a.end(), b.begin()));
  }

private:
  // Four bytes of reference count and the quads: small enough for the allocator's
  // per-thread cache of recently freed blocks.
  struct Block {
    std::atomic<uint32_t> refs{1};
    uint32_t quads[kCapacity];
  };

  static void Release(Block* block) {
    if (block != nullptr && block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
  }
  // The block, this table's alone: shared entries in use are copied first.
  uint32_t* Own() {
    if (block_ != nullptr && block_->refs.load(std::memory_order_acquire) == 1) return block_->quads;
    Block* own = new Block;
    if (block_ != nullptr) std::copy_n(block_->quads, count_, own->quads);
    Release(std::exchange(block_, own));
    return own->quads;
  }

  Block* block_ = nullptr;
  uint16_t count_ = 0;
};

}  // namespace platform::gdi
