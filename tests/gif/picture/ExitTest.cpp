// A program that animates pictures and returns from main must end with exit
// code 0 and a silent standard error, whichever way the module was started.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct TRun {
  int status;
  std::string errors;
};

TRun RunExitProgram(const std::string& Args) {
  const std::string errFile = testing::TempDir() + "pellisto-exit-stderr.txt";
  const std::string command =
      "exec " + std::string(PELLISTO_EXIT_PROGRAM) + " " + Args + " >/dev/null 2>'" + errFile + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(errFile);
  std::stringstream errors;
  errors << in.rdbuf();
  std::remove(errFile.c_str());
  return {status, errors.str()};
}

TEST(ModuleLifetime, AnimatingProgramsEndCleanly) {
  const std::string corpus = std::string(PELLISTO_SHARED_DIR) + "/corpus/";
  for (const char* file : {"gifplayer-muybridge.gif", "animated-red-blue.gif"}) {
    for (const char* mode : {"", "explicit"}) {
      // A few runs: the shut-down races the workers' ends.
      for (int run = 0; run < 3; ++run) {
        const TRun r = RunExitProgram("'" + corpus + file + "' " + mode);
        ASSERT_TRUE(WIFEXITED(r.status)) << file << " " << mode << ": signal "
                                         << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0) << "\n"
                                         << r.errors;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << file << " " << mode << "\n" << r.errors;
        EXPECT_EQ(r.errors, "") << file << " " << mode;
      }
    }
  }
}

}  // namespace
