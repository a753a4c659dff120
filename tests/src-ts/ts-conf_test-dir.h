// A private scratch folder per test (tests/tqv-test-scratch.h), with the
// file helpers the configuration tests use.
#ifndef TESTS_SRC_TS_TS_CONF_TEST_DIR_H
#define TESTS_SRC_TS_TS_CONF_TEST_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/tqv-test-scratch.h"

// Owns one scratch folder through dir_. Copying is deleted so that two objects never stand for the
// same folder.
class TestDir {
 public:
  TestDir() = default;
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_ / name; }

  // Replaces a file of that name and returns its full path. The stream closes as the function
  // returns, so the caller can open the finished file at once.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream out(file(name), std::ios::binary);
    out << text;
    return file(name);
  }

  static void write_to(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }

  // Binary mode keeps CR and LF as stored; a file that cannot be opened yields an empty string.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  TqvScratchDir dir_{"tsd"};
};

#endif
