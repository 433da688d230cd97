// Start-up and shut-down of the GIF module: the registration with the
// picture system, the screen test, and freeing the shared objects.

#include <mutex>
#include <string>

#include "gif/decode/Extensions.h"
#include "gif/picture/GIFImage.h"
#include "gif/picture/Settings.h"
#include "gif/render/DIB.h"
#include "gif/render/RenderPool.h"
#include "platform/graphics/Clipboard.h"
#include "platform/graphics/Graphic.h"
#include "platform/rtl/SysUtils.h"

namespace gif {

namespace {

constexpr char kFormatName[] = "GIF Image";

// Start-up and shut-down run in the main thread, but a static object starts
// the module before main: the lock keeps the counter sound all the same.
// Both are trivially destructible, so they outlive every static destructor.
std::mutex g_lifetime_lock;
int g_nesting = 0;
// The only start-up so far is the automatic one that every program gets: a
// program's own start-up takes it over, so that the program's matching
// shut-down does the work while main still runs.
bool g_automatic = false;

void StartModule() {
  const std::string description = kFormatName;
  platform::TPicture::RegisterFileFormat("gif", description, platform::GraphicClassOf<TGIFImage>("TGIFImage"));
  GIFClipboardFormat = platform::RegisterClipboardFormat(kFormatName);
  platform::TPicture::RegisterClipboardFormat(GIFClipboardFormat, platform::GraphicClassOf<TGIFImage>("TGIFImage"));

  GIFModuleMeasureScreen();

  if (platform::Win32Platform != platform::VER_PLATFORM_WIN32_NT) RenderThreadLimit = 1;
}

void ShutModuleDown() {
  FreeExtensionRegistries();
  // Ends the render threads, serving the synchronised calls they wait in.
  FreeRenderPool();
  platform::TPicture::UnregisterGraphicClass("TGIFImage");
  FreeEightBitTemplate();
  FreeWebPalette();
}

}  // namespace

void GIFModuleMeasureScreen() {
  platform::HDC screen = platform::GetDC(nullptr);
  struct Release {
    platform::HDC dc;
    ~Release() { platform::ReleaseDC(nullptr, dc); }
  } release{screen};
  const int bits = platform::GetDeviceCaps(screen, platform::BITSPIXEL) * platform::GetDeviceCaps(screen, platform::PLANES);
  PaletteDevice = bits <= 8;
  PaletteDeviceDraw = PaletteDevice;
}

void StartModuleAutomatically() {
  std::lock_guard guard(g_lifetime_lock);
  if (g_nesting++ > 0) return;
  g_automatic = true;
  StartModule();
}

void ShutModuleDownAtExit() {
  // Whatever start-ups are left open end here, once.
  std::lock_guard guard(g_lifetime_lock);
  if (g_nesting <= 0) return;
  g_automatic = false;
  g_nesting = 0;
  ShutModuleDown();
}

void GIFModuleStartup() {
  std::lock_guard guard(g_lifetime_lock);
  if (g_automatic) {
    g_automatic = false;  // taken over: the count stays one
    return;
  }
  if (g_nesting++ > 0) return;
  StartModule();
}

void GIFModuleShutdown() {
  std::lock_guard guard(g_lifetime_lock);
  if (g_nesting <= 0 || --g_nesting > 0) return;
  g_automatic = false;
  ShutModuleDown();
}

}  // namespace gif
