#pragma once
// Little-endian numbers in byte buffers, as the BMP, icon and metafile
// formats store them, and a bounded view that never reads past its end.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int16_t GetLES16(const uint8_t* p) { return static_cast<int16_t>(GetLE16(p)); }
inline int32_t GetLES32(const uint8_t* p) { return static_cast<int32_t>(GetLE32(p)); }
inline float GetLEF32(const uint8_t* p) {
  const uint32_t bits = GetLE32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
inline void PutLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
  PutLE16(p, v);
  PutLE16(p + 2, v >> 16);
}

// A window of Size bytes. Reads outside it call Overrun, which must not
// return (a decoder throws its own error there).
template <class Overrun>
class TLEReader {
 public:
  TLEReader(const uint8_t* Data, size_t Size, Overrun OnOverrun = {}) : data_(Data), size_(Size), overrun_(OnOverrun) {}
  size_t Size() const { return size_; }
  bool Has(size_t Offset, size_t Length) const { return Offset <= size_ && Length <= size_ - Offset; }
  const uint8_t* At(size_t Offset, size_t Length) const {
    if (!Has(Offset, Length)) overrun_();
    return data_ + Offset;
  }
  uint16_t U16(size_t Offset) const { return GetLE16(At(Offset, 2)); }
  int16_t S16(size_t Offset) const { return GetLES16(At(Offset, 2)); }
  uint32_t U32(size_t Offset) const { return GetLE32(At(Offset, 4)); }
  int32_t S32(size_t Offset) const { return GetLES32(At(Offset, 4)); }
  float F32(size_t Offset) const { return GetLEF32(At(Offset, 4)); }

 private:
  const uint8_t* data_;
  size_t size_;
  Overrun overrun_;
};

}  // namespace platform
