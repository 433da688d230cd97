#include "platform/rtl/CpuFeatures.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<TCpuLevel> gLimit{TCpuLevel::Avx512Vbmi};

bool Allowed(TCpuLevel Level) { return gLimit.load(std::memory_order_relaxed) >= Level; }

}  // namespace

bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = [] {
    __builtin_cpu_init();  // a static initialiser may ask before the library's own has run
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has && Allowed(TCpuLevel::Avx2);
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  }();
  return has && Allowed(TCpuLevel::Avx512);
#else
  return false;
#endif
}

bool HasAvx512Vbmi() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
  }();
  return has && HasAvx512() && Allowed(TCpuLevel::Avx512Vbmi);
#else
  return false;
#endif
}

void LimitCpuLevel(TCpuLevel Level) { gLimit.store(Level, std::memory_order_relaxed); }

}  // namespace platform
