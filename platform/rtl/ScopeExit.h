#pragma once
// Runs a function when the scope ends, however it ends: the one tool for
// clean-up that has no handle type of its own.
//
//   auto restore = ScopeExit([&] { SetBkColor(dc, old); });

#include <utility>

namespace platform {

template <class F>
class [[nodiscard]] TScopeExit {
 public:
  explicit TScopeExit(F f) : f_(std::move(f)) {}
  TScopeExit(TScopeExit&& other) noexcept : f_(std::move(other.f_)), armed_(std::exchange(other.armed_, false)) {}
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  ~TScopeExit() {
    if (armed_) f_();
  }
  // The clean-up is no longer needed (the work was handed on).
  void Release() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

template <class F>
TScopeExit<F> ScopeExit(F f) {
  return TScopeExit<F>(std::move(f));
}

}  // namespace platform
