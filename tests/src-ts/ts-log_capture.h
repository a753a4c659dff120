// Points the kernel log at a file of a fresh scratch folder for one test
// (tests/tqv-test-scratch.h), with every message class on (or only those of
// the mask given), and puts the log settings back before the folder goes.
#ifndef TESTS_SRC_TS_TS_LOG_CAPTURE_H
#define TESTS_SRC_TS_TS_LOG_CAPTURE_H

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src-ts/ts-conf.h"
#include "tests/tqv-test-scratch.h"

class LogCapture {
 public:
  explicit LogCapture(const char* stem = "log", uint8_t mask = 255) : dir_(stem) {
    // A folder that cannot be made has failed the test already; the log
    // then goes to the test build's temporary folder, never to "/".
    path_ = (dir_.path().empty() ? std::string(TQV_TEST_TMP) : dir_.path()) + "/kernel.log";
    C_CONF* c = ts_conf();
    saved_log_ = c->sys_log;
    saved_mask_ = c->sys_log_message;
    c->sys_log = path_.c_str();
    c->sys_log_message = mask;
  }
  ~LogCapture() {
    ts_conf()->sys_log = saved_log_;
    ts_conf()->sys_log_message = saved_mask_;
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
  TqvScratchDir dir_;  // declared before path_, which is made from it
  std::string path_;
  const char* saved_log_;
  uint8_t saved_mask_;
};

#endif
