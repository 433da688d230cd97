#pragma once
// A byte vector whose resize leaves the new bytes unset. Pixel blocks that
// are written whole right after (rows of a frame, a copied bitmap) are not
// worth zeroing first. Fill and copy through the functions below: with an
// allocator of its own, the vector's assign, insert and resize(n, value)
// go byte by byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace platform {

template <class T>
class TDefaultInitAllocator : public std::allocator<T> {
public:
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = TDefaultInitAllocator<U>;
  };
  // Construction with a value falls back to the usual one.
  template <class U>
  void construct(U* Where) noexcept(noexcept(::new(static_cast<void*>(Where)) U)) {
    ::new (static_cast<void*>(Where)) U;
  }
};

using TByteBuffer = std::vector<uint8_t, TDefaultInitAllocator<uint8_t>>;

inline void AssignBytes(TByteBuffer& Buffer, const uint8_t* Bytes, size_t Count) {
  Buffer.resize(Count);
  if (Count != 0) std::memcpy(Buffer.data(), Bytes, Count);
}

inline void AssignFilled(TByteBuffer& Buffer, size_t Count, uint8_t Value) {
  Buffer.resize(Count);
  if (Count != 0) std::memset(Buffer.data(), Value, Count);
}

inline void AppendBytes(TByteBuffer& Buffer, const uint8_t* Bytes, size_t Count) {
  const size_t at = Buffer.size();
  Buffer.resize(at + Count);
  if (Count != 0) std::memcpy(Buffer.data() + at, Bytes, Count);
}

}  // namespace platform
