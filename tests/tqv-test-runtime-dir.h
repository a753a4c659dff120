// The runtime folder (XDG_RUNTIME_DIR) of a test, where the programs put
// their sockets, locks and pid files.
//
// - TqvEnvScope sets one environment variable for a scope and puts it back
//   as it was (set to its old value, or unset) when the scope ends.
// - TqvRuntimeDir is a private runtime folder: a fresh scratch folder
//   (tests/tqv-test-scratch.h: short enough for the sockets named in it)
//   with XDG_RUNTIME_DIR pointing at it, or at a folder below it; the
//   variable is put back before the folder is removed.
// - LongRuntimeDir points XDG_RUNTIME_DIR at a long path under /proc, where
//   no runtime folder can be made: the callers' reasons then name the whole
//   path, as long as a message buffer of the engine files.
#ifndef TESTS_TQV_TEST_RUNTIME_DIR_H
#define TESTS_TQV_TEST_RUNTIME_DIR_H

#include <stdlib.h>

#include <optional>
#include <string>

#include "tests/tqv-test-scratch.h"

class TqvEnvScope {
 public:
  TqvEnvScope(const char* name, const std::string& value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~TqvEnvScope() {
    if (had_)
      setenv(name_.c_str(), saved_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  TqvEnvScope(const TqvEnvScope&) = delete;
  TqvEnvScope& operator=(const TqvEnvScope&) = delete;

 private:
  std::string name_;
  std::string saved_;
  bool had_ = false;
};

class TqvRuntimeDir {
 public:
  // Makes the folder (TqvScratchDir::make) and points XDG_RUNTIME_DIR at
  // it, or at `below` inside it (made 0700 when given); false when either
  // cannot be made.
  bool make(const std::string& prefix, TqvScratchPlace place = TqvScratchPlace::kTestTmp,
            const std::string& below = "") {
    env_.reset();
    if (!dir_.make(prefix, place)) return false;
    runtime_ = below.empty() ? dir_.path() : dir_ / below;
    if (!below.empty() && mkdir(runtime_.c_str(), 0700) != 0) return false;
    env_.emplace("XDG_RUNTIME_DIR", runtime_);
    return true;
  }

  // The scratch folder, and the runtime folder (the same unless `below`).
  const std::string& path() const { return dir_.path(); }
  const std::string& runtime() const { return runtime_; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TqvScratchDir dir_;  // declared first: removed after the variable is put back
  std::optional<TqvEnvScope> env_;
  std::string runtime_;
};

struct LongRuntimeDir {
  TqvEnvScope env{"XDG_RUNTIME_DIR", "/proc/" + std::string(600, 'x')};
};

#endif
