#pragma once
// A private X display for end-to-end tests: Xvfb on the first free display
// number from :90 to :140 (no TCP), with openbox as the window manager.
// Both are started by the test and killed when the session ends.

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

class XSession {
public:
  XSession(int width = 1024, int height = 768, int depth = 24);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Display() const { return display_; }
  const std::string& Error() const { return error_; }

  // Runs a shell command line with DISPLAY set; returns its standard output.
  std::string Run(const std::string& command, int* status = nullptr) const;
  // Starts a program with DISPLAY set; its standard output goes to Output,
  // its standard error to Errors when given (to /dev/null with Output
  // left at /dev/null, else to ours).
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& output = "/dev/null",
              const std::string& errors = "") const;

private:
  bool WaitForWindowManager();

  bool ok_ = false;
  std::string display_, error_;
  pid_t xvfb_ = 0, wm_ = 0;
};

// Waits until pid ends (at most timeoutMs); its exit code, 128 + the signal
// that ended it, or -1 while it still runs.
int WaitForExit(pid_t pid, int timeoutMs);
// Waits until pid ends (at most timeoutMs) without reaping it; true if it did.
bool HasEnded(pid_t pid, int timeoutMs);
// Kills pid and reaps it.
void Stop(pid_t pid);
// Owns a started program for one test: a passing test ends it the way a
// person does and calls Ended(); otherwise the failed test's teardown stops it.
class TStartedProgram {
public:
  explicit TStartedProgram(pid_t Pid) : pid_(Pid) {}
  TStartedProgram(const TStartedProgram&) = delete;
  TStartedProgram& operator=(const TStartedProgram&) = delete;
  ~TStartedProgram() {
    if (pid_ > 0) Stop(pid_);
  }
  void Ended() { pid_ = 0; }

private:
  pid_t pid_;
};
// Waits until File holds a line that contains Text.
bool WaitForText(const std::string& file, const std::string& text, int timeoutMs = 10000);
std::string ReadFile(const std::string& file);

}  // namespace e2e
