#include "platform/graphics/ChangeLog.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/graphics/GdiObjects.h"

namespace platform::gdi {

namespace {

// One lock for every log: a link joins two surfaces that two threads may
// draw on at once.
std::mutex& LogsMutex() {
  static std::mutex m;
  return m;
}

int64_t AreaOf(const TRect& R) { return int64_t{R.Width()} * R.Height(); }

TRect UnionOf(const TRect& A, const TRect& B) {
  TRect u;
  UnionRect(u, A, B);
  return u;
}

bool Contains(const TRect& Outer, const TRect& Inner) {
  return Outer.Left <= Inner.Left && Outer.Top <= Inner.Top && Outer.Right >= Inner.Right &&
         Outer.Bottom >= Inner.Bottom;
}

// A surface keeps this many links at most; the oldest goes first.
constexpr size_t kMaxLinks = 4;

}  // namespace

// ---- RectSet ----

void RectSet::Add(const TRect& R) {
  if (R.IsEmpty()) return;
  for (int i = 0; i < count_; ++i)
    if (Contains(rects_[static_cast<size_t>(i)], R)) return;
  int kept = 0;
  for (int i = 0; i < count_; ++i) {
    const TRect& r = rects_[static_cast<size_t>(i)];
    if (!Contains(R, r)) rects_[static_cast<size_t>(kept++)] = r;
  }
  count_ = kept;
  if (count_ < kCapacity) {
    rects_[static_cast<size_t>(count_++)] = R;
    return;
  }
  // Full: the new one joins the rectangle it grows least.
  size_t best = 0;
  int64_t bestGrowth = INT64_MAX;
  for (size_t i = 0; i < rects_.size(); ++i) {
    const int64_t growth = AreaOf(UnionOf(rects_[i], R)) - AreaOf(rects_[i]);
    if (growth < bestGrowth) {
      bestGrowth = growth;
      best = i;
    }
  }
  const TRect merged = UnionOf(rects_[best], R);
  rects_[best] = rects_[static_cast<size_t>(--count_)];
  Add(merged);
}

void RectSet::AddAll(const RectSet& Other) {
  for (const TRect& r : Other) Add(r);
}

int64_t RectSet::Area() const {
  int64_t sum = 0;
  for (const TRect& r : *this) sum += AreaOf(r);
  return sum;
}

// ---- ChangeLog ----

// Two surfaces that are byte for byte the same outside Differs.
struct ChangeLog::Link {
  ChangeLog* a;
  ChangeLog* b;
  RectSet differs;
  ChangeLog* Other(const ChangeLog* Self) const { return Self == a ? b : a; }
};

ChangeLog::~ChangeLog() {
  // Nobody links to a bitmap being destroyed but through a copy, which
  // would be a use after free anyway; so no lock for the unlinked.
  if (links_.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard lock(LogsMutex());
  while (!linked_.empty()) Unlink(linked_.back());
}

void ChangeLog::Expose() {
  if (exposed_.load(std::memory_order_relaxed)) return;  // a scan line a row: mostly so already
  std::lock_guard lock(LogsMutex());
  exposed_.store(true, std::memory_order_relaxed);
  while (!linked_.empty()) Unlink(linked_.back());
}

void ChangeLog::WroteLinked(const TRect& R) {
  std::lock_guard lock(LogsMutex());
  for (Link* l : linked_) l->differs.Add(R);
}

ChangeLog::Link* ChangeLog::LinkTo(const ChangeLog* Other) const {
  for (Link* l : linked_)
    if (l->Other(this) == Other) return l;
  return nullptr;
}

ChangeLog::Link* ChangeLog::Join(ChangeLog* A, ChangeLog* B, const RectSet& Differs) {
  auto* link = new Link{A, B, Differs};
  for (ChangeLog* end : {A, B}) {
    end->linked_.push_back(link);
    end->Recount();
  }
  return link;
}

// Drops a link from both ends; the caller holds the mutex.
void ChangeLog::Unlink(Link* L) {
  for (ChangeLog* end : {L->a, L->b}) {
    end->linked_.erase(std::find(end->linked_.begin(), end->linked_.end(), L));
    end->Recount();
  }
  delete L;
}

bool CopyWholeSurface(Surface& Dst, const Surface& Src) {
  ChangeLog* to = Dst.log.Get();
  ChangeLog* from = Src.log.Get();
  if (to == nullptr || from == nullptr || to == from) return false;
  if (Dst.bpp < 8 || Dst.bpp != Src.bpp || Dst.width != Src.width || Dst.height != Src.height ||
      Dst.stride != Src.stride)
    return false;
  std::lock_guard lock(LogsMutex());
  if (to->exposed_.load(std::memory_order_relaxed) || from->exposed_.load(std::memory_order_relaxed)) return false;

  ChangeLog::Link* link = to->LinkTo(from);
  RectSet copied;
  if (link != nullptr) {
    copied = link->differs;
  } else {
    copied.Add(TRect{0, 0, Dst.width, Dst.height});
  }
  if (Dst.pending.Get() != nullptr) {
    // Pixels that wait to be made are made as the copy itself.
    if (!MakePendingPixelsFrom(Dst, Src)) return false;
  } else {
    const size_t bytesPerPixel = static_cast<size_t>(Dst.bpp / 8);
    const TRect bounds{0, 0, Dst.width, Dst.height};
    for (const TRect& logged : copied) {
      TRect r;  // writers log clipped rectangles; the copy checks anyway
      if (!IntersectRect(r, logged, bounds)) continue;
      const size_t offset = bytesPerPixel * static_cast<size_t>(r.Left);
      const size_t bytes = bytesPerPixel * static_cast<size_t>(r.Right - r.Left);
      if (r.Left == 0 && r.Right == Dst.width && Dst.topDown == Src.topDown) {
        // Whole rows in the same order lie in one block on both sides.
        const int32_t first = Dst.topDown ? r.Top : r.Bottom - 1;
        std::memcpy(Dst.Row(first), Src.Row(first), static_cast<size_t>(Dst.stride) * (r.Bottom - r.Top));
        continue;
      }
      for (int32_t y = r.Top; y < r.Bottom; ++y) std::memcpy(Dst.Row(y) + offset, Src.Row(y) + offset, bytes);
    }
  }

  // What Dst is linked to otherwise sees the copy as a write.
  for (ChangeLog::Link* l : to->linked_)
    if (l != link) l->differs.AddAll(copied);
  if (link == nullptr) {
    if (to->linked_.size() >= kMaxLinks) to->Unlink(to->linked_.front());
    if (from->linked_.size() >= kMaxLinks) from->Unlink(from->linked_.front());
    link = ChangeLog::Join(from, to, {});
  }
  link->differs.Clear();

  // Dst now equals Src, so it differs from whatever Src is linked to only
  // where Src does; that may be less than Dst's own link to it says.
  for (size_t i = 0; i < from->linked_.size(); ++i) {
    const ChangeLog::Link* via = from->linked_[i];
    ChangeLog* third = via->Other(from);
    if (third == to) continue;
    if (ChangeLog::Link* own = to->LinkTo(third)) {
      if (via->differs.Area() < own->differs.Area()) own->differs = via->differs;
    } else if (to->linked_.size() < kMaxLinks && third->linked_.size() < kMaxLinks) {
      ChangeLog::Join(to, third, via->differs);
    }
  }
  return true;
}

}  // namespace platform::gdi
