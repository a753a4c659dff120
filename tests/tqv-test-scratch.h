// A scratch folder of one test, under the test build's temporary folder.
//
// Invariants: each folder is made fresh by mkdtemp, so tests that run side
// by side never share one; it is removed whole (links are removed, never
// followed) when the object goes or remove() is called, and a removal that
// leaves something behind fails the running test, since a later run would
// find it.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/tqv-test-paths.h"

class TqvScratchDir {
 public:
  TqvScratchDir() = default;
  TqvScratchDir(const TqvScratchDir&) = delete;
  TqvScratchDir& operator=(const TqvScratchDir&) = delete;
  ~TqvScratchDir() { remove(); }

  // Makes "<test tmp>/<prefix>-XXXXXX" (and the test tmp folder when it is
  // not there yet); false when it cannot.
  bool make(const std::string& prefix) {
    remove();
    mkdir(TQV_TEST_TMP, 0700);
    std::string pattern = std::string(TQV_TEST_TMP) + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    return true;
  }

  // Removes the folder with everything in it; the object is empty after.
  void remove() {
    if (path_.empty()) return;
    auto remove_one = [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); };
    if (nftw(path_.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS) != 0) ADD_FAILURE() << "cannot remove " << path_;
    path_.clear();
  }

  const std::string& path() const { return path_; }
  // A name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
