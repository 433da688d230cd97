#pragma once
// What the processor offers beyond the baseline the code is built for, so
// that a hot loop can take a wider path where it may.

namespace platform {

// Whether AVX2 instructions may run (x86-64 only; false elsewhere).
bool HasAvx2();

// Whether the AVX-512 foundation with its byte, word, doubleword and
// 256-bit forms (F, BW, DQ, VL) may run: masked loads, stores and gathers.
bool HasAvx512();

// The widest instructions the two above may report, for tests that compare
// each path the processor can take with the narrower ones.
enum class TCpuLevel { Baseline, Avx2, Avx512 };
void LimitCpuLevel(TCpuLevel Level);

}  // namespace platform
