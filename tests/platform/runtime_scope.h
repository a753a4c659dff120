// A private runtime folder for one test: XDG_RUNTIME_DIR points at a fresh
// folder right under /tmp (reachable by a child that acts as another user),
// restored and removed afterwards.
#ifndef TESTS_PLATFORM_RUNTIME_SCOPE_H
#define TESTS_PLATFORM_RUNTIME_SCOPE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

struct RuntimeScope {
  std::string base;
  std::string dir;  // base + "/tqv"
  std::string saved;
  bool had = false;
  RuntimeScope() {
    char made[] = "/tmp/tqv-ipc-XXXXXX";
    EXPECT_NE(mkdtemp(made), nullptr);
    base = made;
    dir = base + "/tqv";
    const char* old = getenv("XDG_RUNTIME_DIR");
    had = old != nullptr;
    if (old) saved = old;
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  }
  ~RuntimeScope() {
    if (had)
      setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;
};

#endif
