// The daemon inside a test process: a kernel folder whose configuration
// listens on a free loopback port, the daemon initialised and started on
// it with a handler count of the test's choice, stopped and destroyed
// after the test; and the few calls the tests make of it.
#ifndef TESTS_HWZM_DAEMON_DAEMON_FIXTURE_H
#define TESTS_HWZM_DAEMON_DAEMON_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "client/daemon/daemon.h"
#include "client/rpc/rpc-wire.h"
#include "tests/hwzl-api/hwzl_fixture.h"
#include "tests/hwzm-daemon/rpc-test-client.h"
#include "tests/tqv-test-spawn.h"

class InProcess : public KernelFolder {
 protected:
  int handlers_ = 4;
  // Further configuration lines.
  virtual std::string extra() { return "RPC_REQUEST_TIME_OUT = 1 SEC\nRPC_IDLE_TIME_OUT = 2 SEC\n"; }

  void SetUp() override {
    KernelFolder::SetUp();
    port_ = tqvFreePort();
    ASSERT_GT(port_, 0);
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                     TQV_DATA_DIR + "\"\nCREATE_MANAGING_THREADS = NO\nLISTENER = \"127.0.0.1\", " +
                     std::to_string(port_) + "\n" + extra());
    d_ = daemon_new();
    daemon_set_handler_count(d_, handlers_);
    char err[1024] = "";
    ASSERT_EQ(daemon_initialize(d_, err, conf_.c_str(), 1), 0) << err;
    ASSERT_EQ(daemon_start_services(d_, err), 0) << err;
  }
  void TearDown() override {
    char err[1024] = "";
    if (d_ != nullptr) {
      daemon_stop_services(d_, err);
      daemon_destroy(d_);
      daemon_delete(d_);
    }
    KernelFolder::TearDown();
  }

  int sessions() {
    rpct::Reply r = rpct::call(port_, rpct::Req(_OP_LINK_GET_ACTIVE_SESSION_COUNT));
    EXPECT_EQ(r.code, 0) << r.message;
    return r.i();
  }
  int link_id() {
    rpct::Reply r = rpct::call(port_, rpct::Req(_OP_LINK_INITIALIZE).t("test"));
    EXPECT_EQ(r.code, 0) << r.message;
    return r.i();
  }

  T_DAEMON* d_ = nullptr;
  int port_ = 0;
};

#endif
