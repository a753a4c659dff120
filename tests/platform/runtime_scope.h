// A private runtime folder for one test: XDG_RUNTIME_DIR points at a fresh
// folder right under /tmp (reachable by a child that acts as another user),
// restored and removed afterwards; `dir` is where the platform layers make
// their own folder inside it.
#ifndef TESTS_PLATFORM_RUNTIME_SCOPE_H
#define TESTS_PLATFORM_RUNTIME_SCOPE_H

#include <gtest/gtest.h>

#include <string>

#include "tests/tqv-test-runtime-dir.h"

struct RuntimeScope {
  TqvRuntimeDir runtime;
  std::string base;
  std::string dir;  // base + "/tqv"
  RuntimeScope() {
    EXPECT_TRUE(runtime.make("tqv-ipc", TqvScratchPlace::kSystemTmp));
    base = runtime.path();
    dir = base + "/tqv";
  }
};

#endif
