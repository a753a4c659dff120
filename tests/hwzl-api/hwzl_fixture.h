// A private folder with a kernel configuration "sys.rc" that names one
// volume DOCS (its devices "v" and "l" in the folder, its own "docs.rc"),
// and the kernel finalised after each test. Uses the public header only.
#ifndef TESTS_HWZL_API_HWZL_FIXTURE_H
#define TESTS_HWZL_API_HWZL_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "src-ts/hwzl.h"
#include "tests/tqv-test-scratch.h"

class KernelFolder : public ::testing::Test {
 protected:
  // Whether sys.rc points the kernel log at log_ in the folder; a test may
  // clear it in its constructor.
  bool log_in_folder_ = true;

  void SetUp() override {
    ASSERT_TRUE(scratch_.make("hwzl"));
    dir_ = scratch_.path();
    mkdir((dir_ + "/v").c_str(), 0700);
    mkdir((dir_ + "/l").c_str(), 0700);
    write(dir_ + "/docs.rc", "VOLUME_DEVICE = \"" + dir_ + "/v\"\nLOG_DEVICE = \"" + dir_ + "/l\"\n");
    conf_ = dir_ + "/sys.rc";
    log_ = dir_ + "/kernel.log";
    write(conf_, (log_in_folder_ ? "SYS_LOG = \"" + log_ + "\"\n" : std::string()) + "VOLUME = DOCS, \"" + dir_ +
                     "/docs.rc\"\n");
  }
  void TearDown() override {
    ts_sys_finalize();
    scratch_.remove();
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // Starts the kernel on sys.rc, creates the volume DOCS, connects a
  // session and opens the volume in it with a write transaction begun;
  // false with the failure in msg.
  bool start_docs(char* msg, int* session, int* volume) {
    char docs[] = "DOCS";
    return ts_sys_initialize(msg, conf_.c_str()) == 0 && ts_sys_create_volume(msg, docs, 0) == 0 &&
           ts_session_connect(msg, session) == 0 && ts_volume_open(msg, *session, docs, 0, volume) == 0 &&
           ts_volume_bot(msg, *volume, 1, 0, 0) == 0;
  }
  // Puts the language stand-in (as the Korean module vrx005) and the
  // product's vrx048 into the folder's "data" and names it in sys.rc, with
  // `extra` after it (a section of settings); the folder. A failed copy
  // fails the test: callers check HasFailure().
  std::string use_standin_modules(const std::string& extra = "") {
    const std::string data = dir_ + "/data";
    std::filesystem::create_directory(data);
    const std::pair<std::string, const char*> modules[] = {
        {std::string(TQV_FIXTURE_MODULE_DIR) + "/lang_standin.mod", "vrx005.mod"},
        {std::string(TQV_DATA_DIR) + "/vrx048.mod", "vrx048.mod"}};
    for (const auto& [from, to] : modules) {
      std::error_code ec;
      std::filesystem::copy_file(from, data + "/" + to, ec);
      EXPECT_FALSE(ec) << from << ": " << ec.message();
    }
    std::ifstream in(conf_, std::ios::binary);
    std::stringstream conf;
    conf << in.rdbuf();
    write(conf_, conf.str() + "DATA_LOCATION = \"" + data + "\"\n" + extra);
    return data;
  }
  // What the kernel has logged so far.
  std::string log_text() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TqvScratchDir scratch_;
  std::string dir_, conf_, log_;
};

#endif
