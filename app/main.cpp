// pellisto: the launcher menu for the folder that holds this program.
// Command-line arguments are ignored.

#include <cstdio>
#include <exception>

#include "app/Launcher.h"
#include "platform/ui/Backend.h"

#ifdef PELLISTO_WITH_GIF
#include "gif/picture/Settings.h"
#endif

namespace {

// The launcher with every failure that escapes it turned into a message on
// standard error and exit code 1, never an abort.
int RunReported() {
  try {
#ifdef PELLISTO_WITH_GIF
    // Before any window: the picture may be a GIF.
    gif::GIFModuleStartup();
    // With the display open the module sees the real screen (an 8-bit
    // one switches its palette-device flags on).
    platform::Backend();
    gif::GIFModuleMeasureScreen();
#endif
    return launcher::RunLauncher();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pellisto: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "pellisto: unknown error\n");
  }
  return 1;
}

}  // namespace

int main() {
  int code = RunReported();
#ifdef PELLISTO_WITH_GIF
  gif::GIFModuleShutdown();
#endif
  platform::ResetBackend();
  return code;
}
