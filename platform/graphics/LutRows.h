#pragma once
// 8-bit indices through a colour table into 32-bit pixels: the loop of
// every palette picture drawn on a true-colour surface, in the widest form
// the processor has. Private to platform/graphics.

#include <cstdint>

namespace platform::gdi {

// A 256-entry table into 32 bits and the loop that looks it up, chosen once
// a blit.
class TLutRows {
public:
  // Pixels: how many the blit will look up; enough of them pay for
  // splitting the table into planes for byte permutes.
  TLutRows(const uint32_t* Lut, int64_t Pixels);
  TLutRows(const TLutRows&) = delete;
  TLutRows& operator=(const TLutRows&) = delete;

  uint32_t operator[](uint8_t Index) const { return lut_[Index]; }
  // d[i] = the table's entry for s[i], for n pixels.
  void Row(uint32_t* d, const uint8_t* s, int32_t n) const;
  // Count pixels whose mask bits start at the top bit of Mask[0]: a pixel
  // takes its entry where its bit, XORed with Flip, is set, and keeps the
  // destination elsewhere.
  void MaskedRow(uint32_t* d, const uint8_t* s, const uint8_t* Mask, int32_t Count, uint8_t Flip) const;

  // The table split into its blue, green and red bytes.
  struct TPlanes {
    alignas(64) uint8_t Blue[256];
    alignas(64) uint8_t Green[256];
    alignas(64) uint8_t Red[256];
  };

private:
  enum class TLoop : uint8_t { Plain, Avx2, Avx512, Planes };
  const uint32_t* lut_;
  TLoop loop_ = TLoop::Plain;
  TPlanes planes_;  // filled for TLoop::Planes only
};

}  // namespace platform::gdi
