// A data location of a test's own, into which a case puts the module files
// it needs under the names the kernel looks for.
#ifndef TESTS_SRC_TS_TS_MOD_FIXTURE_H
#define TESTS_SRC_TS_TS_MOD_FIXTURE_H

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "tests/tqv-test-scratch.h"

// The bytes of a file, empty when it cannot be read.
inline std::string read_whole_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ModuleDir {
 public:
  const char* path() const { return dir_.path().c_str(); }

  // A product module from the build's data location, under its own name.
  void install_product(const char* file) { copy(std::string(TQV_DATA_DIR) + "/" + file, file); }
  // A test module under the name the kernel looks for.
  void install_fixture(const char* fixture, const char* as) {
    copy(std::string(TQV_FIXTURE_MODULE_DIR) + "/" + fixture + ".mod", as);
  }
  // A test program under the name the kernel starts.
  void install_fixture_program(const char* fixture, const char* as) {
    copy(std::string(TQV_FIXTURE_MODULE_DIR) + "/" + fixture, as);
  }
  // A file that is no loadable module at all.
  void install_garbage(const char* as) {
    std::string p = dir_ / as;
    FILE* f = fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("this is not a shared object\n", f);
    fclose(f);
  }
  void remove(const char* file) { std::filesystem::remove(dir_ / file); }

 private:
  void copy(const std::string& from, const char* as) {
    std::error_code ec;
    std::filesystem::copy_file(from, dir_ / as,
                               std::filesystem::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << from << ": " << ec.message();
  }
  TqvScratchDir dir_{"modules"};
};

// The two accelerator settings for one test, put back afterwards.
class AccelConf {
 public:
  AccelConf(int count, bool enabled) {
    C_CONF* c = ts_conf();
    saved_count_ = c->no_of_parallel_task;
    saved_enabled_ = c->create_accelerator_threads;
    c->no_of_parallel_task = count;
    c->create_accelerator_threads = enabled ? 1 : 0;
  }
  ~AccelConf() {
    ts_conf()->no_of_parallel_task = saved_count_;
    ts_conf()->create_accelerator_threads = saved_enabled_;
  }

 private:
  int32_t saved_count_;
  uint8_t saved_enabled_;
};

#endif
