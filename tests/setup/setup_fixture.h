// A scratch installation for the set-up tests: a root with its registry,
// app_path = <root>/bin, and the folders the defaults are chosen from.
#ifndef TESTS_SETUP_SETUP_FIXTURE_H
#define TESTS_SETUP_SETUP_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/reg-store.h"
#include "tests/tqv-test-scratch.h"

// Roots the registry in a fresh folder for each test and takes it away again, with two helpers
// that move whole files unchanged. A file that cannot be opened reads as an empty string, just
// like an empty one. Derived fixtures run this SetUp before touching root_ or the registry.
inline std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFileText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class ScratchRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("setup"));
    root_ = scratch_.path();
    std::filesystem::create_directories(root_ + "/bin");
    reg_set_root(root_.c_str());
    reg_set_durable(0);
  }
  void TearDown() override {
    // The registry lets go of the root before the folder is deleted.
    reg_set_root(nullptr);
    scratch_.remove();
  }
  TqvScratchDir scratch_;
  std::string root_;
};

#endif
