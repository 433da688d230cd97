#pragma once
// A surface's colour table: at most 256 quads, as a depth of 8 bits or fewer
// allows, held inline. Every bitmap of such a depth has one, and many are
// made and copied a frame; none of them allocates.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace platform::gdi {

class QuadTable {
public:
  static constexpr size_t kCapacity = 256;

  QuadTable() = default;
  QuadTable(std::initializer_list<uint32_t> quads) { assign(quads.begin(), quads.end()); }
  // Copies move the entries in use only.
  QuadTable(const QuadTable& other) : count_(other.count_) { std::copy_n(other.quads_.data(), count_, quads_.data()); }
  QuadTable& operator=(const QuadTable& other) {
    if (this != &other) {
      count_ = other.count_;
      std::copy_n(other.quads_.data(), count_, quads_.data());
    }
    return *this;
  }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  uint32_t* data() { return quads_.data(); }
  const uint32_t* data() const { return quads_.data(); }
  uint32_t* begin() { return quads_.data(); }
  uint32_t* end() { return quads_.data() + count_; }
  const uint32_t* begin() const { return quads_.data(); }
  const uint32_t* end() const { return quads_.data() + count_; }
  uint32_t& operator[](size_t i) { return quads_[i]; }
  const uint32_t& operator[](size_t i) const { return quads_[i]; }

  // Counts past the capacity are cut to it.
  void assign(size_t count, uint32_t quad) {
    count_ = static_cast<uint16_t>(std::min(count, kCapacity));
    std::fill_n(quads_.data(), count_, quad);
  }
  template <class It>
    requires(!std::integral<It>)
  void assign(It first, It last) {
    count_ = 0;
    for (; first != last && count_ < kCapacity; ++first) quads_[count_++] = *first;
  }
  void resize(size_t count, uint32_t quad = 0) {
    count = std::min(count, kCapacity);
    if (count > count_) std::fill(quads_.data() + count_, quads_.data() + count, quad);
    count_ = static_cast<uint16_t>(count);
  }
  void clear() { count_ = 0; }
  // Count entries, unset, for the caller to write every one of.
  uint32_t* Overwrite(size_t count) {
    count_ = static_cast<uint16_t>(std::min(count, kCapacity));
    return quads_.data();
  }

  friend bool operator==(const QuadTable& a, const QuadTable& b) {
    return a.count_ == b.count_ && std::equal(a.begin(), a.end(), b.begin());
  }

private:
  uint16_t count_ = 0;
  std::array<uint32_t, kCapacity> quads_;  // entries from count_ on are unset
};

}  // namespace platform::gdi
