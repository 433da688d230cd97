#include "platform/rtl/CpuFeatures.h"

namespace platform {

bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = [] {
    __builtin_cpu_init();  // a static initialiser may ask before the library's own has run
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace platform
