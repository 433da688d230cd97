#pragma once
// Pixel rows as the blitter works on them: each format's rows read into and
// written from "natives" (one uint32 per pixel, the raw value of the
// format), and the conversion of a row of natives from one surface's format
// to another's, chosen once per blit. Private to platform/graphics.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/graphics/ColorTables.h"
#include "platform/graphics/GdiObjects.h"

namespace platform::gdi {

using ReadRowFn = void (*)(const uint8_t* row, int32_t x, int32_t n, uint32_t* out);
using WriteRowFn = void (*)(uint8_t* row, int32_t x, int32_t n, const uint32_t* in);
ReadRowFn ReaderFor(int bpp);
WriteRowFn WriterFor(int bpp);

// A T made on demand, in place. Unlike std::optional, which this compiler
// zero-fills while empty: kilobytes for the caches here, on every blit.
template <class T>
class InPlace {
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  InPlace() {}
  InPlace(const InPlace&) = delete;
  InPlace& operator=(const InPlace&) = delete;
  template <class... A>
  T& Emplace(A&&... args) {
    engaged_ = true;
    return *::new (static_cast<void*>(&value_)) T(std::forward<A>(args)...);
  }
  explicit operator bool() const { return engaged_; }
  T& operator*() { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  union {
    T value_;
  };
  bool engaged_ = false;
};

// Nearest colour with a small direct-mapped cache, for true colour into a
// palette surface.
class NearestCache {
 public:
  NearestCache(const uint32_t* table, size_t count) : table_(table), count_(count) {
    keys_.fill(0xFFFFFFFFu);
  }
  uint32_t operator()(uint32_t quad) {
    quad &= 0xFFFFFF;
    const size_t slot = ((quad * 2654435761u) >> 22) & (kSlots - 1);
    if (keys_[slot] == quad) return values_[slot];
    const uint32_t index = NearestIndex(table_, count_, quad);
    keys_[slot] = quad;
    values_[slot] = index;
    return index;
  }

 private:
  static constexpr size_t kSlots = 1024;
  const uint32_t* table_;
  size_t count_;
  std::array<uint32_t, kSlots> keys_;
  std::array<uint32_t, kSlots> values_{};
};

// Turns a row of source natives into destination natives. Chosen once per
// blit and kept on the stack: a 256-entry table for sources with a colour
// table, a nearest-colour cache for true colour into a palette surface.
class Converter {
 public:
  Converter(const Surface& src, const Surface& dst, const BlitParams& p) : src_(src), dst_(dst) {
    if (p.mode == ConvMode::Device && src.bpp == 1 && dst.bpp == 1) {
      kind_ = Identity;
    } else if (p.mode == ConvMode::Device && src.bpp == 1) {
      SetLut(1);
      lut_[0] = NativeFromQuad(dst, p.destText);
      lut_[1] = NativeFromQuad(dst, p.destBk);
    } else if (p.mode == ConvMode::Device && dst.bpp == 1) {
      // Pixels showing the source's background colour become 1.
      const uint32_t shown = QuadFromNative(src, NativeFromQuad(src, p.srcBk)) & 0xFFFFFF;
      if (src.bpp <= 8) {
        SetLut(src.bpp);
        for (size_t i = 0; i < lutSize_; ++i) lut_[i] = (src.colors[i] & 0xFFFFFF) == shown ? 1u : 0u;
      } else {
        kind_ = ToMono;
        monoKey_ = shown;
      }
    } else if (src.bpp <= 8) {
      if (src.bpp == dst.bpp && src.colors == dst.colors) {
        kind_ = Identity;
      } else {
        SetLut(src.bpp);
        if (dst.bpp <= 8) {
          NearestCache nearest(dst.colors.data(), dst.UsedColors());
          for (size_t i = 0; i < lutSize_; ++i) lut_[i] = nearest(src.colors[i]);
        } else if (dst.bpp == 24 || dst.bpp == 32) {
          const size_t given = std::min(lutSize_, src.colors.size());
          CopyColorsClearingFourth(src.colors.data(), lut_.data(), given);  // native
          std::fill(lut_.begin() + static_cast<std::ptrdiff_t>(given), lut_.begin() + static_cast<std::ptrdiff_t>(lutSize_), 0u);
        } else {
          for (size_t i = 0; i < lutSize_; ++i) lut_[i] = NativeFromQuad(dst, src.colors[i]);
        }
      }
    } else if (dst.bpp <= 8) {
      kind_ = ToPalette;
      nearest_.Emplace(dst.colors.data(), dst.UsedColors());
    } else if (src.bpp == dst.bpp && (src.bpp != 16 || src.is565 == dst.is565)) {
      kind_ = Identity;
    } else {
      kind_ = TrueToTrue;
    }
  }

  bool IsIdentity() const { return kind_ == Identity; }
  // The table of a source with a colour table (index -> destination native), or null.
  const uint32_t* Lut() const { return kind_ == Lut8 ? lut_.data() : nullptr; }

  void Run(const uint32_t* in, uint32_t* out, int32_t n) {
    switch (kind_) {
      case Identity:
        if (in != out) std::memcpy(out, in, 4 * static_cast<size_t>(n));
        break;
      case Lut8: {
        const uint32_t* lut = lut_.data();
        const uint32_t mask = static_cast<uint32_t>(lutSize_ - 1);
        for (int32_t i = 0; i < n; ++i) out[i] = lut[in[i] & mask];
        break;
      }
      case ToMono:
        for (int32_t i = 0; i < n; ++i) out[i] = (QuadFromNative(src_, in[i]) & 0xFFFFFF) == monoKey_ ? 1u : 0u;
        break;
      case ToPalette:
        for (int32_t i = 0; i < n; ++i) out[i] = (*nearest_)(QuadFromNative(src_, in[i]));
        break;
      case TrueToTrue:
        for (int32_t i = 0; i < n; ++i) out[i] = NativeFromQuad(dst_, QuadFromNative(src_, in[i]));
        break;
    }
  }

 private:
  enum KindT { Identity, Lut8, ToMono, ToPalette, TrueToTrue };
  // Every entry below the size is written by the caller.
  void SetLut(int bpp) {
    kind_ = Lut8;
    lutSize_ = size_t{1} << bpp;
  }
  const Surface& src_;
  const Surface& dst_;
  KindT kind_ = Identity;
  std::array<uint32_t, 256> lut_;
  size_t lutSize_ = 0;
  uint32_t monoKey_ = 0;
  InPlace<NearestCache> nearest_;
};

}  // namespace platform::gdi
