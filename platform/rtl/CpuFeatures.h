#pragma once
// What the processor offers beyond the baseline the code is built for, so
// that a hot loop can take a wider path where it may.

namespace platform {

// Whether AVX2 instructions may run (x86-64 only; false elsewhere).
bool HasAvx2();

}  // namespace platform
