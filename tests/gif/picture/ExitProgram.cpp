// A program that plays animated pictures through threaded painters (so the
// render pool has workers) and then ends the ordinary way, returning from
// main. The test that runs it expects exit code 0 and nothing on standard
// error: the module's shut-down must survive the end of the program.
//
//   gif_exit_program FILE [explicit]
// explicit: start and shut the module down in main as well, as the launcher
// does; that shut-down must have ended every thread of the module.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "gif/picture/GIFImage.h"
#include "gif/render/Painter.h"
#include "gif/render/RenderPool.h"
#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Streams.h"
#include "platform/threads/Messages.h"
#include "tests/threads/ThreadCount.h"

namespace {

void Pump() {
  platform::MSG msg;
  while (platform::PeekMessage(msg, nullptr, platform::WM_DESTROYTHREADWINDOW, platform::WM_SYNCHRONIZE,
                               platform::PM_REMOVE))
    platform::DispatchMessage(msg);
}

using test::ThreadCount;

int Play(const std::string& File) {
  constexpr int kPictures = 2;
  // Declared first: the pictures' frame handlers may still run while the
  // pictures are destroyed, as their painters stop.
  int frames[kPictures] = {};
  std::unique_ptr<gif::TGIFImage> images[kPictures];
  std::unique_ptr<platform::TBitmap> screens[kPictures];
  for (int i = 0; i < kPictures; ++i) {
    images[i] = std::make_unique<gif::TGIFImage>();
    platform::TFileStream stream(File, platform::fmOpenRead | platform::fmShareDenyWrite);
    images[i]->LoadFromStream(stream);
    images[i]->FrameHandler = [&count = frames[i]](platform::TObject*) { ++count; };
    images[i]->SpeedPercent = 1000;
    screens[i] = std::make_unique<platform::TBitmap>();
    screens[i]->SetWidth(images[i]->GetWidth());
    screens[i]->SetHeight(images[i]->GetHeight());
    images[i]->Draw(screens[i]->Canvas(), platform::TRect{0, 0, images[i]->GetWidth(), images[i]->GetHeight()});
  }
  // Until each picture has shown a few frames and the pool has workers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    Pump();
    bool enough = gif::RenderPoolIfCreated() != nullptr && gif::RenderPoolIfCreated()->LiveWorkers() > 0;
    for (int count : frames) enough = enough && count >= 3;
    if (enough) break;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "the painters did not run\n");
      return 3;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool explicitModule = argc > 2 && std::strcmp(argv[2], "explicit") == 0;
  // ThreadSanitizer starts a thread of its own with the first other thread.
#if defined(__SANITIZE_THREAD__)
  const size_t threadsAtStart = 2;
#elif defined(__has_feature)
  const size_t threadsAtStart = __has_feature(thread_sanitizer) ? 2 : 1;
#else
  const size_t threadsAtStart = 1;
#endif
  if (explicitModule) gif::GIFModuleStartup();
  const int code = Play(argv[1]);
  if (explicitModule) {
    gif::GIFModuleShutdown();
    if (gif::RenderPoolIfCreated() != nullptr) std::fprintf(stderr, "the render pool outlived the shut-down\n");
    // A painter told to stop may still be returning from its last call;
    // what counts is that every thread ends without more help.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ThreadCount() > threadsAtStart && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ThreadCount() > threadsAtStart)
      std::fprintf(stderr, "%zu threads outlived the shut-down\n", ThreadCount() - threadsAtStart);
  }
  return code;
}
