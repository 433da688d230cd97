#pragma once
// Blocks of pixel bytes that grow without being cleared: a DIB's rows or a
// bitmap's pixels are written in full right after they are made, and
// clearing them first would cost a pass over every byte. resize() leaves
// new bytes unset; assign() and insert() still write each one.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace platform {

template <class T>
struct TGrowUnset : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = TGrowUnset<U>;
  };
  TGrowUnset() noexcept = default;
  template <class U>
  TGrowUnset(const TGrowUnset<U>&) noexcept {}
  // Default-initialised: left as the memory was.
  template <class U>
  void construct(U* p) noexcept(noexcept(::new(static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using TPixelBytes = std::vector<uint8_t, TGrowUnset<uint8_t>>;

}  // namespace platform
