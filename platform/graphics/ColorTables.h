#pragma once
// Colour tables a word per entry. The GDI's quads (0x00RRGGBB) and RGBQUADs
// (blue, green, red, 0) are the same four bytes on a little-endian machine
// (the only kind this layer runs on);
// PALETTEENTRYs (red, green, blue, flags) have red and blue swapped. Tables
// are converted on every frame drawn, so these run four entries a step.

#include <cstddef>

namespace platform {

// Out[i] = In[i] with the fourth byte zero (RGBQUAD <-> quad).
void CopyColorsClearingFourth(const void* In, void* Out, size_t Count);
// Out[i] = In[i] with the first and third bytes swapped and the fourth zero
// (PALETTEENTRY <-> RGBQUAD or quad). In and Out may be the same.
void CopyColorsSwappingRedBlue(const void* In, void* Out, size_t Count);

}  // namespace platform
