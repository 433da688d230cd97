#include "platform/rtl/LargePages.h"

#include <sys/mman.h>

namespace platform {

namespace {
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
// Below this a buffer holds at most one whole huge page: not worth a call.
constexpr size_t kWorthAsking = size_t{4} << 20;
}  // namespace

void AdviseLargePages(const void* Data, size_t Bytes) {
#ifdef MADV_HUGEPAGE
  if (Data == nullptr || Bytes < kWorthAsking) return;
  const auto start = reinterpret_cast<uintptr_t>(Data);
  const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (start + Bytes) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)Data;
  (void)Bytes;
#endif
}

}  // namespace platform
