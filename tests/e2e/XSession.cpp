/*
 * Sets up a private X display for a test and provides helpers to run programs on it and watch
 * them. The constructor probes display numbers and forks an X server for each free one. It keeps a
 * server only when the lock file names that server's pid and xdpyinfo gets an answer. It then
 * starts the window manager and waits until that manager actually manages a window; Ok and Error
 * report the outcome. Run passes DISPLAY through the shell command line, while Spawn sets it with
 * setenv after fork. The free functions poll child processes in 20 ms steps.
 */
#include "tests/e2e/XSession.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Forks one child with its own process group and redirected output, then execs argv. The parent
// gets the child's pid, or -1 if fork failed. If the output file cannot be opened, the child keeps
// the inherited standard output.
pid_t SpawnWith(const std::vector<std::string>& argv, const std::string& display, const std::string& output,
                const std::string& errors = "") {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      close(out);
    }
    // The error file defaults to /dev/null only when the output also goes to /dev/null. With no
    // error file and a real output file, the inherited standard error stays in place.
    const std::string& errorFile = errors.empty() && output == "/dev/null" ? output : errors;
    int err = errorFile.empty() ? -1 : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) {
      dup2(err, 2);
      close(err);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed. _exit skips the atexit handlers and stdio buffers copied
    // from the parent, and 127 is the shell's code for a command that could not be run.
    _exit(127);
  }
  return pid;
}

}  // namespace

XSession::XSession(int width, int height, int depth) {
  // The loop stops at the first number whose server passes both checks. A number is skipped when
  // its lock file or socket already exists.
  for (int number = 90; number <= 140 && !ok_; ++number) {
    std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    struct stat st{};
    if (stat(lock.c_str(), &st) == 0) continue;
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (stat(socket.c_str(), &st) == 0) continue;
    display_ = ":" + std::to_string(number);
    // The loop below gives the server up to 100 checks 50 ms apart, about 5 s.
    xvfb_ = SpawnWith({"Xvfb", display_, "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
                       "-nolisten", "tcp", "-noreset"},
                      "", "/dev/null");
    // The server is up once xdpyinfo can talk to it.
    for (int i = 0; i < 100; ++i) {
      SleepMs(50);
      int status = 0;
      // The server has already exited, for example after losing the number to another process. The
      // pid is reaped, and the next number is tried.
      if (waitpid(xvfb_, &status, WNOHANG) == xvfb_) {
        xvfb_ = 0;
        break;
      }
      // Another test may have won this number a moment earlier: the
      // server is ours only when its lock file names our process.
      std::string owner = ReadFile(lock);
      // The lock file holds the server's pid as text, and atoi reads its leading digits. An empty
      // or foreign lock means the server is not ready yet or not ours.
      if (owner.empty() || std::atoi(owner.c_str()) != xvfb_) continue;
      int rc = 1;
      Run("xdpyinfo >/dev/null 2>&1", &rc);
      if (rc == 0) {
        ok_ = true;
        break;
      }
    }
    // A server that never answered or never owned the lock is stopped before the next number is
    // tried.
    if (!ok_ && xvfb_) {
      Stop(xvfb_);
      xvfb_ = 0;
    }
  }
  if (!ok_) {
    error_ = "no X server could be started on :90 to :140";
    return;
  }
  // With the output at /dev/null and no error file, SpawnWith also sends the manager's standard
  // error to /dev/null.
  wm_ = SpawnWith({"openbox", "--sm-disable"}, display_, "/dev/null");
  // On failure both pids stay set, so the destructor still stops the manager and the server.
  if (!WaitForWindowManager()) {
    ok_ = false;
    error_ = "openbox did not start";
  }
}

// The window manager is stopped before the server it is connected to.
XSession::~XSession() {
  if (wm_) Stop(wm_);
  if (xvfb_) Stop(xvfb_);
}

bool XSession::WaitForWindowManager() {
  // The manager announces itself before it manages windows; it is ready
  // once a window of ours that we map gets its WM_STATE from it.
  ::Display* dpy = nullptr;
  // Up to 100 connection attempts 50 ms apart.
  for (int i = 0; i < 100 && !dpy; ++i) {
    dpy = XOpenDisplay(display_.c_str());
    if (!dpy) SleepMs(50);
  }
  if (!dpy) return false;
  Atom wmState = XInternAtom(dpy, "WM_STATE", False);
  bool managed = false;
  // Up to 10 fresh probe windows, each polled up to 20 times 25 ms apart.
  for (int attempt = 0; attempt < 10 && !managed; ++attempt) {
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    for (int i = 0; i < 20 && !managed; ++i) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      // WM_STATE is set on a window by the window manager that manages it, so a type other than
      // None means the window was taken over.
      if (XGetWindowProperty(dpy, w, wmState, 0, 2, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
              Success &&
          type != None) {
        managed = true;
      }
      if (data) XFree(data);
      if (!managed) SleepMs(25);
    }
    // The probe window is removed so that it does not stay on the test display.
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
  }
  XCloseDisplay(dpy);
  return managed;
}

std::string XSession::Run(const std::string& command, int* status) const {
  // The prefix form sets DISPLAY only for the first simple command of the line. In "a | b", only a
  // gets it.
  std::string line = "DISPLAY=" + display_ + " " + command;
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return {};
  }
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  // -1 when the shell was ended by a signal or pclose failed.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

pid_t XSession::Spawn(const std::vector<std::string>& argv, const std::string& output,
                      const std::string& errors) const {
  return SpawnWith(argv, display_, output, errors);
}

int WaitForExit(pid_t pid, int timeoutMs) {
  // Polls every 20 ms; a timeout of 0 still checks once. It returns -1 on timeout and when waitpid
  // fails, for example for a pid that was already reaped.
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // Normal exit gives the exit code, and death by signal gives 128 plus the signal number, as
    // shells report it.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    if (r < 0) return -1;
    SleepMs(20);
  }
  return -1;
}

bool HasEnded(pid_t pid, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped, so Stop or WaitForExit can still collect its status
    // later. A waitid failure, such as no such child, counts as ended.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    // si_pid stays 0, because info starts zeroed, while the child still runs.
    if (info.si_pid == pid) return true;
    SleepMs(20);
  }
  return false;
}

void Stop(pid_t pid) {
  // kill with 0 or a negative pid would signal whole process groups, so such pids are ignored.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // The process gets 2 s to end after SIGTERM before it is killed and reaped with a blocking wait.
  if (WaitForExit(pid, 2000) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

std::string ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened yields an empty string.
  out << in.rdbuf();
  return out.str();
}

bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    // Rereads the whole file every 20 ms and looks for text anywhere in it.
    if (ReadFile(file).find(text) != std::string::npos) return true;
    SleepMs(20);
  }
  return false;
}

}  // namespace e2e
