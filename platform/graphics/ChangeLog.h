#pragma once
// Where surfaces that were copied whole into each other may differ since.
// A buffer copied to a window every frame changes in a few small places
// between two copies; the next whole copy between the same two surfaces
// then copies only those places. Private to platform/graphics.
//
// Every write to a logged surface reports its rectangle (Wrote); a surface
// whose bytes are handed out of the GDI (a scan line, a DIB section's bits)
// is exposed and never linked again, as writes through them go unseen.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform::gdi {

struct Surface;

// A few rectangles covering an area, merged when there would be more.
class RectSet {
public:
  static constexpr int kCapacity = 8;
  void Add(const TRect& R);
  void AddAll(const RectSet& Other);
  void Clear() { count_ = 0; }
  bool Empty() const { return count_ == 0; }
  int64_t Area() const;
  const TRect* begin() const { return rects_.data(); }
  const TRect* end() const { return rects_.data() + count_; }

private:
  std::array<TRect, kCapacity> rects_{};
  int count_ = 0;
};

class ChangeLog {
public:
  ChangeLog() = default;
  ~ChangeLog();
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  // Pixels in R (already clipped to the surface) were written.
  void Wrote(const TRect& R) {
    if (links_.load(std::memory_order_relaxed) != 0) WroteLinked(R);
  }
  // The surface's bytes went out of the GDI: no links from now on.
  void Expose();

  struct Link;

private:
  friend bool CopyWholeSurface(Surface& Dst, const Surface& Src);
  void WroteLinked(const TRect& R);
  Link* LinkTo(const ChangeLog* Other) const;
  // A new link between two logs, differing in Differs; the caller holds the
  // logs' mutex.
  static Link* Join(ChangeLog* A, ChangeLog* B, const RectSet& Differs);
  void Unlink(Link* L);
  void Recount() { links_.store(static_cast<int>(linked_.size()), std::memory_order_relaxed); }

  std::vector<Link*> linked_;       // guarded by the logs' mutex
  std::atomic<int> links_{0};       // linked_.size(), read without the mutex
  std::atomic<bool> exposed_{false};  // set under the logs' mutex
};

// A pointer that only the bitmap owning a surface's pixels holds: copies of
// a Surface (views, snapshots) start without it.
template <class T>
class OwnerRef {
public:
  OwnerRef() = default;
  OwnerRef(const OwnerRef&) {}
  OwnerRef& operator=(const OwnerRef&) { return *this; }
  void Attach(T* Object) { object_ = Object; }
  T* Get() const { return object_; }

private:
  T* object_ = nullptr;
};

// A surface's log: only the bitmap that owns the pixels logs them.
class LogRef : public OwnerRef<ChangeLog> {
public:
  void Wrote(const TRect& R) const {
    if (ChangeLog* log = Get()) log->Wrote(R);
  }
};

// Copies all of Src into Dst, both logged and of one layout but perhaps
// not one row order (the caller has checked that a byte copy of each row is
// the right copy): only where they may differ since they were last copied
// so. False, with nothing done, when either has no log or is exposed.
bool CopyWholeSurface(Surface& Dst, const Surface& Src);

}  // namespace platform::gdi
