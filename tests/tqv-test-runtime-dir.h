// A test scope whose XDG_RUNTIME_DIR is a long path under /proc, where no
// runtime folder can be made: the callers' reasons then name the whole
// path, as long as a message buffer of the engine files. The variable is
// set back as it was when the scope ends.
#ifndef TESTS_TQV_TEST_RUNTIME_DIR_H
#define TESTS_TQV_TEST_RUNTIME_DIR_H

#include <stdlib.h>

#include <string>

struct LongRuntimeDir {
  std::string saved;
  bool had = false;
  LongRuntimeDir() {
    const char* old = getenv("XDG_RUNTIME_DIR");
    had = old != nullptr;
    if (had) saved = old;
    setenv("XDG_RUNTIME_DIR", ("/proc/" + std::string(600, 'x')).c_str(), 1);
  }
  ~LongRuntimeDir() {
    if (had)
      setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  LongRuntimeDir(const LongRuntimeDir&) = delete;
  LongRuntimeDir& operator=(const LongRuntimeDir&) = delete;
};

#endif
