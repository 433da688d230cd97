// pellisto-gif: a command-line tool for GIF files, built on the library.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/rtl/Streams.h"
#include "tools/pellisto-gif/Command.h"

namespace tools {

namespace {

// Commands are matched by exact name in table order, and PrintUsage lists them in this same order.
const Command kCommands[] = {
    {"info", "FILE [--json]", &RunInfo},
    {"indices", "FILE OUTDIR", &RunIndices},
    {"convert", "IN OUT.gif [--reduce quality|METHOD] [--bits N] [--dither fs|none]", &RunConvert},
    {"copy", "IN OUT [--encoder lzw|rle]", &RunCopy},
    {"frames", "FILE OUTDIR [--background RRGGBB]", &RunFrames},
    {"play", "FILE", &RunPlay},
};

void PrintUsage(std::ostream& out) {
  out << "usage:\n";
  for (const Command& c : kCommands) out << "  pellisto-gif " << c.Name << " " << c.Usage << "\n";
}

}  // namespace

// The bar is shown only when stderr is a terminal, so piped or redirected output gets no carriage
// returns or escape codes.
void ShowProgress(platform::TGraphic& graphic) {
  if (!isatty(STDERR_FILENO)) return;
  graphic.OnProgress = [](platform::TObject*, platform::TProgressStage stage, uint8_t percent, bool,
                          const platform::TRect&, const std::string& message) {
    // The bar is 30 cells wide: at 50 percent, filled is 15, so it prints 15 '#' and 15 blanks.
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r%-12s [%.*s%*s] %3d%%", message.c_str(), filled, "##############################",
                 30 - filled, "", percent);
    // At the ending stage, the carriage return and erase-to-end-of-line clear the bar so later
    // messages start on an empty line.
    if (stage == platform::TProgressStage::psEnding) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  };
}

LoadedGif LoadGif(const std::string& path) {
  LoadedGif loaded;
  loaded.Image = std::make_unique<gif::TGIFImage>();
  loaded.Image->WarningHandler = [&w = loaded.Warnings](platform::TObject*, uint8_t, const std::string& m) {
    w.push_back(m);
  };
  ShowProgress(*loaded.Image);
  platform::TFileStream stream(path, platform::fmOpenRead | platform::fmShareDenyWrite);
  loaded.Image->LoadFromStream(stream);
  // Both handlers are cleared before returning, since the warning lambda holds a reference into
  // this local LoadedGif.
  loaded.Image->WarningHandler = nullptr;
  loaded.Image->OnProgress = nullptr;
  return loaded;
}

}  // namespace tools

int main(int argc, char** argv) {
  using namespace tools;
  // Whatever escapes a command ends here as a message and an exit code,
  // never as an abort.
  try {
    // With no command, usage goes to stderr and the exit code is 2; an explicit help request goes
    // to stdout and exits with 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      PrintUsage(argc < 2 ? std::cerr : std::cout);
      return argc < 2 ? 2 : 0;
    }
    // Only the arguments after the command name reach the command.
    for (const Command& c : kCommands)
      if (std::strcmp(argv[1], c.Name) == 0) return c.Run(Args(argv + 2, argv + argc));
    std::cerr << "pellisto-gif: unknown command '" << argv[1] << "'\n";
    PrintUsage(std::cerr);
    return 2;
  } catch (const UsageError& e) {
    // A usage error exits with 2 and shows usage; any other exception exits with 1.
    std::cerr << "pellisto-gif: " << e.Message << "\n";
    PrintUsage(std::cerr);
    return 2;
  } catch (const std::exception& e) {
    // The library's exceptions carry the system's own message in what().
    std::cerr << "pellisto-gif: " << e.what() << "\n";
    return 1;
  } catch (...) {
    std::cerr << "pellisto-gif: unknown error\n";
    return 1;
  }
}
