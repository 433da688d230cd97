#include "platform/rtl/CpuFeatures.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<TCpuLevel> gLimit{TCpuLevel::Avx512Vbmi};

// What the processor has, asked once.
struct TFeatures {
  bool Avx2 = false;
  bool Avx512 = false;  // F, BW, DQ and VL
  bool Avx512Vbmi = false;  // and VBMI and GFNI
};

const TFeatures& Features() {
  static const TFeatures features = [] {
    TFeatures f;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();  // a static initialiser may ask before the library's own has run
    f.Avx2 = __builtin_cpu_supports("avx2");
    f.Avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    f.Avx512Vbmi = f.Avx512 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
#endif
    return f;
  }();
  return features;
}

bool Allowed(TCpuLevel Level) { return gLimit.load(std::memory_order_relaxed) >= Level; }

}  // namespace

bool HasAvx2() { return Features().Avx2 && Allowed(TCpuLevel::Avx2); }

bool HasAvx512() { return Features().Avx512 && Allowed(TCpuLevel::Avx512); }

bool HasAvx512Vbmi() { return Features().Avx512Vbmi && Allowed(TCpuLevel::Avx512Vbmi); }

void LimitCpuLevel(TCpuLevel Level) { gLimit.store(Level, std::memory_order_relaxed); }

}  // namespace platform
