// Points the kernel log at a file of a fresh folder for one test, with
// every message class on (or only those of the mask given), and puts the
// log settings back afterwards.
#ifndef TESTS_SRC_TS_TS_LOG_CAPTURE_H
#define TESTS_SRC_TS_TS_LOG_CAPTURE_H

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src-ts/ts-conf.h"

class LogCapture {
 public:
  explicit LogCapture(const char* stem = "log", uint8_t mask = 255) {
    std::string tmpl = std::string(TQV_TEST_TMP) + "/" + stem + "XXXXXX";
    dir_ = mkdtemp(tmpl.data()) ? tmpl : std::string(TQV_TEST_TMP);
    path_ = dir_ + "/kernel.log";
    C_CONF* c = ts_conf();
    saved_log_ = c->sys_log;
    saved_mask_ = c->sys_log_message;
    c->sys_log = path_.c_str();
    c->sys_log_message = mask;
  }
  ~LogCapture() {
    ts_conf()->sys_log = saved_log_;
    ts_conf()->sys_log_message = saved_mask_;
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // What the kernel logged so far.
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string dir_, path_;
  const char* saved_log_;
  uint8_t saved_mask_;
};

#endif
