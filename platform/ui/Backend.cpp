/*
 * Keeps the single process-wide window backend and maps desktop window ids to HWND values with a
 * tag bit. Backend() creates the backend on its first call and returns it after that. SetBackend
 * and ResetBackend replace or free the same slot, so a test can install its own backend before
 * that first call.
 */
#include "platform/ui/Backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/headless/HeadlessBackend.h"
#include "platform/ui/x11/X11Backend.h"

namespace platform {

namespace {

// A function-local static, so Backend, HasBackend, SetBackend and ResetBackend all share one slot
// that is built on first use.
std::unique_ptr<TWindowBackend>& Current() {
  static std::unique_ptr<TWindowBackend> backend;
  return backend;
}

// Desktop windows are told apart from our own handles by a tag bit that no
// handle of the message layer carries.
constexpr uintptr_t kForeignTag = uintptr_t(1) << 62;

}  // namespace

TWindowBackend& Backend() {
  auto& backend = Current();
  if (!backend) {
    const char* choice = std::getenv("PELLISTO_BACKEND");
    if (choice && std::strcmp(choice, "headless") == 0) {
      backend = std::make_unique<THeadlessBackend>();
    } else {
      std::string error;
      backend = CreateX11Backend(nullptr, error);
      if (!backend) {
        // Prints the program's short name and the backend's error text, then ends the process with
        // status 1.
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
        std::exit(1);
      }
    }
  }
  return *backend;
}

bool HasBackend() { return Current() != nullptr; }

// Dots per inch divided by 24 and rounded gives quarters: 96 gives 4, 120 gives 5, 144 gives 6.
// The floor of 1 keeps a tiny or zero dpi from giving a zero scale.
int ScreenScaleQuarters() { return std::max(1, static_cast<int>(std::lround(Backend().ScreenPixelsPerInch() / 24.0))); }

void SetBackend(std::unique_ptr<TWindowBackend> backend) { Current() = std::move(backend); }

void ResetBackend() { Current().reset(); }

HWND ForeignWindowHandle(uint64_t native) {
  // A native id of 0 stays nullptr, so "no window" keeps its meaning.
  return native ? reinterpret_cast<HWND>(kForeignTag | static_cast<uintptr_t>(native)) : nullptr;
}

bool IsForeignWindowHandle(HWND window) {
  return (reinterpret_cast<uintptr_t>(window) & kForeignTag) != 0;
}

uint64_t ForeignWindowNative(HWND window) {
  // Strips the tag again; any handle without the tag gives 0.
  return IsForeignWindowHandle(window) ? (reinterpret_cast<uintptr_t>(window) & ~kForeignTag) : 0;
}

}  // namespace platform
