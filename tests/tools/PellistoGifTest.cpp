// The pellisto-gif tool as a user runs it: exit codes, output, files.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gif/decode/ColorMap.h"
#include "tests/gif/decode/GifTestUtil.h"

namespace {

const std::string kCorpus = std::string(PELLISTO_SHARED_DIR) + "/corpus/";

// The tool's exit code and all it wrote to standard output and standard error.
struct ToolRun {
  int code;
  std::string out, err;
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, not an
// error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The shell splits the arguments, which is how ' 00FF0' below reaches the tool as one argument
// with a leading blank. The code is the exit code when the process exited normally and -1
// otherwise, as when a signal ended it. Both files are removed once read.
ToolRun Tool(const std::string& args) {
  // Per process: ctest runs the tests of this file side by side.
  const std::string base = testing::TempDir() + "/pellisto-gif-" + std::to_string(getpid());
  const std::string out = base + ".out", err = base + ".err";
  const int status = std::system((std::string(PELLISTO_GIF_TOOL) + " " + args + " >" + out + " 2>" + err).c_str());
  ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

// Usage mistakes exit with 2, a file that cannot be opened or parsed with 1, success with 0.
// Several cases run the same file and each checks one piece of its output.
TEST(PellistoGif, ExitCodesAndMessages) {
  const struct {
    std::string args;
    int code;
    // Substrings the output must contain, not whole outputs; an empty one matches anything, as
    // find of an empty string returns 0.
    std::string in_out, in_err;
  } cases[] = {
      {"", 2, "", "usage:"},
      {"frobnicate x", 2, "", "pellisto-gif: unknown command 'frobnicate'"},
      {"info", 2, "", "pellisto-gif: info needs a FILE"},
      {"info a b", 2, "", "pellisto-gif: too many arguments"},
      {"info --yaml " + kCorpus + "hat.gif", 2, "", "unknown option '--yaml'"},
      {"indices " + kCorpus + "hat.gif", 2, "", "indices needs FILE and OUTDIR"},
      {"info /nonexistent/x.gif", 1, "", "pellisto-gif: Cannot open file"},
      // A colour is exactly six hex digits: no sign, blank or "0x".
      {"frames " + kCorpus + "hat.gif out --background 0x00FF", 2, "", "needs a colour as RRGGBB, not '0x00FF'"},
      {"frames " + kCorpus + "hat.gif out --background -00001", 2, "", "needs a colour as RRGGBB, not '-00001'"},
      {"frames " + kCorpus + "hat.gif out --background ' 00FF0'", 2, "", "needs a colour as RRGGBB, not ' 00FF0'"},
      {"frames " + kCorpus + "hat.gif out --background +00FF0", 2, "", "needs a colour as RRGGBB, not '+00FF0'"},
      {"frames " + kCorpus + "hat.gif out --background 00FF0", 2, "", "needs a colour as RRGGBB, not '00FF0'"},
      {"frames " + kCorpus + "hat.gif out --background", 2, "", "--background needs a colour"},
      {"info " + kCorpus + "hat.bmp", 1, "", "pellisto-gif: Invalid GIF signature\n"},
      {"info " + kCorpus + "animated-red-blue.gif", 0,
       "frame 003: left 15 top 0 width 49 height 40 interlaced no local colors 0 transparent 129 delay 40 "
       "disposal 1 extensions graphic-control\n",
       ""},
      {"info " + kCorpus + "animated-red-blue.gif", 0, "size: 64 x 48\nversion: 89a\nglobal colors: 256\n", ""},
      {"info " + kCorpus + "animated-red-blue.gif", 0, "loop count: 2\nframes: 4\n", ""},
      {"info " + kCorpus + "hippopotamus.interlaced.truncated.gif", 0, "warning: Premature end of data\n", ""},
      {"info --json " + kCorpus + "hippopotamus.interlaced.truncated.gif", 0,
       "\"interlaced\": true, \"localColors\": 0, \"transparent\": null", ""},
      {"info " + kCorpus + "hippopotamus.interlaced.truncated.gif --json", 0,
       "\"loopCount\": null, \"frames\": [", ""},
      {"info --json " + kCorpus + "hippopotamus.interlaced.truncated.gif", 0,
       "\"warnings\": [\"Premature end of data\"]}\n", ""},
  };
  for (const auto& c : cases) {
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_NE(r.err.find(c.in_err), std::string::npos) << c.args << "\n" << r.err;
  }
}

// For each frame, indices writes NNN.idx with the frame's pixel indices and NNN.pal with its
// effective colour table at three bytes per entry; both must equal the library's own decoding byte
// for byte.
TEST(PellistoGif, IndicesMatchTheLibrary) {
  const std::string dir = testing::TempDir() + "/indices-out";
  // Emptied first so that files from an earlier run can satisfy neither the comparisons nor the
  // check at the end.
  std::filesystem::remove_all(dir);
  const std::string file = kCorpus + "animated-red-blue.gif";
  const ToolRun r = Tool("indices " + file + " " + dir);
  ASSERT_EQ(r.code, 0) << r.err;
  std::ifstream in(file, std::ios::binary);
  auto loaded = giftest::Load(giftest::Bytes(std::istreambuf_iterator<char>(in), {}));
  ASSERT_EQ(loaded.error, "");
  for (int i = 0; i < loaded.FrameCount(); ++i) {
    char name[16];
    // Three digits with leading zeros: frame 3 is /003.
    std::snprintf(name, sizeof name, "/%03d", i);
    const auto& f = loaded.Frame(i);
    EXPECT_EQ(Slurp(dir + name + ".idx"),
              std::string(reinterpret_cast<const char*>(f.Pixels.get()), static_cast<size_t>(f.PixelBytes)));
    const auto& map = *f.EffectiveColorMap();
    EXPECT_EQ(Slurp(dir + name + ".pal"), std::string(reinterpret_cast<const char*>(map.ColorEntries.get()),
                                                      static_cast<size_t>(map.EntryCount) * 3));
  }
  // One past the last frame: with this file's four frames, /004.idx must be absent, so no extra
  // frame was written.
  char after[8];
  std::snprintf(after, sizeof after, "/%03d", loaded.FrameCount());
  EXPECT_FALSE(std::filesystem::exists(dir + after + ".idx"));
}

}  // namespace
