#pragma once
// What the processor offers beyond the baseline the code is built for, so
// that a hot loop can take a wider path where it may.

namespace platform {

// Whether AVX2 instructions may run (x86-64 only; false elsewhere).
bool HasAvx2();

// Whether the AVX-512 foundation with its byte, word, doubleword and
// 256-bit forms (F, BW, DQ, VL) may run: masked loads, stores and gathers.
bool HasAvx512();

// Whether, beyond those, AVX-512 VBMI and GFNI may run: byte permutes across
// a whole register and bit reversal within bytes.
bool HasAvx512Vbmi();

// The widest instructions the two above may report, for tests that compare
// each path the processor can take with the narrower ones.
enum class TCpuLevel { Baseline, Avx2, Avx512, Avx512Vbmi };
void LimitCpuLevel(TCpuLevel Level);

}  // namespace platform
