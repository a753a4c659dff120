// A gateway program stores its records through a transaction handler of
// this daemon: a statement that would start one while the handler running
// it is the only one is refused at once, never left to wait for a handler
// until its program's time limit.
#include <gtest/gtest.h>

#include <string>

#include "tests/hwzm-daemon/daemon_fixture.h"

namespace {

using rpct::Reply;
using rpct::Req;

// Statement 2003 on the volume DOCS.
Reply statement(int port, const std::string& text) {
  return rpct::call(port, Req(2003).i(2).t("DOCS").t(text).i(0).i(0).i(1).i(0).i(0).i(0));
}

class OneHandler : public InProcess {
 protected:
  void SetUp() override {
    handlers_ = 1;
    InProcess::SetUp();
  }
};

class TwoHandlers : public InProcess {
 protected:
  void SetUp() override {
    handlers_ = 2;
    InProcess::SetUp();
  }
};

const char* const kStoring[] = {
    "import records from db2 ('a', 'b', 'c') to T through G ;",
    "import records using watcher from mysql ('h', 'u', 'p', 'd') to T through G ;",
    "import records from notes ('a', 'b', 'c') to T through G ;",
};

TEST_F(OneHandler, AStoringRunIsRefusedWhenNoOtherHandlerIsIdle) {
  for (const char* text : kStoring) {
    Reply r = statement(port_, text);
    EXPECT_LT(r.code, 0) << text;
    EXPECT_EQ(r.message, "no transaction handler free for the gateway program.") << text;
  }
}

TEST_F(TwoHandlers, WithAnotherHandlerIdleTheRunGoesOn) {
  for (const char* text : kStoring) {
    Reply r = statement(port_, text);
    EXPECT_LT(r.code, 0) << text;  // the volume has no table T
    EXPECT_NE(r.message, "no transaction handler free for the gateway program.") << text;
    EXPECT_NE(r.message, "") << text;
  }
}

}  // namespace
