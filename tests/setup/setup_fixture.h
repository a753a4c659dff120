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
    std::filesystem::create_directories(TQV_TEST_TMP);
    std::string tmpl = std::string(TQV_TEST_TMP) + "/setup-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/bin");
    reg_set_root(root_.c_str());
    reg_set_durable(0);
  }
  void TearDown() override {
    reg_set_root(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string root_;
};

#endif
