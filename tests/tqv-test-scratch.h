// A scratch folder of one test, under the test build's temporary folder
// (or, for a child that acts as another user, right under /tmp).
//
// Invariants: each folder is made fresh by mkdtemp, so tests that run side
// by side never share one; its path is at most kTqvScratchPathMax bytes
// (the build keeps its temporary folder short however deep the build
// folder lies), so a Unix socket named in it with up to
// kTqvScratchSocketNameMax bytes fits sun_path, and a longer path fails the
// test at make() rather than at a bind far from the cause; it is removed
// whole (links are removed, never followed) when the object goes or
// remove() is called, and a removal that leaves something behind fails the
// running test, since a later run would find it.
#pragma once

#include <errno.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <string>

#include "tests/tqv-test-paths.h"

// The longest scratch path, and what it leaves in sun_path (with its NUL)
// for the rest of a socket's path below it.
constexpr size_t kTqvScratchPathMax = 64;
constexpr size_t kTqvScratchSocketNameMax = sizeof(sockaddr_un::sun_path) - 1 - kTqvScratchPathMax;

enum class TqvScratchPlace {
  kTestTmp,    // the test build's temporary folder: the usual place
  kSystemTmp,  // /tmp, which a child running as another user can reach
};

class TqvScratchDir {
 public:
  TqvScratchDir() = default;
  // Made at once; a folder that cannot be made fails the test, and the
  // object is then empty.
  explicit TqvScratchDir(const std::string& prefix, TqvScratchPlace place = TqvScratchPlace::kTestTmp) {
    if (!make(prefix, place)) ADD_FAILURE() << "cannot make a scratch folder " << prefix;
  }
  TqvScratchDir(const TqvScratchDir&) = delete;
  TqvScratchDir& operator=(const TqvScratchDir&) = delete;
  ~TqvScratchDir() { remove(); }

  // Makes "<test tmp>/<prefix>-XXXXXX" (and the test tmp folder when it is
  // not there yet), or "/tmp/<prefix>-XXXXXX"; false when it cannot, or
  // when the path would pass kTqvScratchPathMax (a failure of the test).
  bool make(const std::string& prefix, TqvScratchPlace place = TqvScratchPlace::kTestTmp) {
    remove();
    std::string parent = place == TqvScratchPlace::kSystemTmp ? "/tmp" : TQV_TEST_TMP;
    if (place == TqvScratchPlace::kTestTmp) mkdir(parent.c_str(), 0700);
    std::string pattern = parent + "/" + prefix + "-XXXXXX";
    if (pattern.size() > kTqvScratchPathMax) {
      ADD_FAILURE() << "scratch path " << pattern << " is longer than " << kTqvScratchPathMax
                    << " bytes: a socket below it may not fit sun_path";
      return false;
    }
    if (mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    return true;
  }

  // Removes the folder with everything in it; the object is empty after.
  void remove() {
    if (path_.empty()) return;
    // A file gone already (a program ending just now takes its socket and
    // lock with it) is as good as removed.
    auto remove_one = [](const char* p, const struct stat*, int, struct FTW*) {
      return ::remove(p) == 0 || errno == ENOENT ? 0 : -1;
    };
    if (nftw(path_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS) != 0) ADD_FAILURE() << "cannot remove " << path_;
    path_.clear();
  }

  const std::string& path() const { return path_; }
  // A name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
