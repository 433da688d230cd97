#pragma once
// The threads this process has now, for tests that check none are left.

#include <dirent.h>

#include <cstddef>

namespace test {

inline size_t ThreadCount() {
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

}  // namespace test
