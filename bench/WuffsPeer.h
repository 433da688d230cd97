#pragma once
// Wuffs' GIF decoding and composition, wrapped for the render benchmark.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Decodes every frame and composes it onto a 32-bit canvas; the number of
// frames, or -1. Checksum (when given) receives a digest of the last canvas.
int WuffsCompose(const uint8_t* data, size_t length, uint32_t* checksum);

#ifdef __cplusplus
}
#endif
