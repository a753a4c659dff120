// The daemon inside a test process, listening on a free loopback port:
// the connection model (one-shot and kept-open connections, a dropped
// session), hostile frames (bad magic, short and huge lengths, a request
// that never completes) and the stop's refusals, spoken to through the
// tests' own client over real sockets.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/rpc/rpc-wire.h"
#include "client/daemon/daemon-limits.h"
#include "client/daemon/daemon-monitor.h"
#include "src-ts/hwzl.h"
#include "sys/sy-clock.h"
#include "tests/hwzm-daemon/daemon_fixture.h"
#include "tests/hwzm-daemon/rpc-test-client.h"

namespace {

using rpct::Reply;
using rpct::Req;

std::string head(int32_t length) {
  std::string s = "MOKO";
  rpct::put32(&s, length);
  return s;
}

TEST_F(InProcess, OneShotAndKeptOpenConnections) {
  // One-shot: the reply whole, then the close.
  bool closed = false;
  EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING), &closed).code, 0);
  EXPECT_TRUE(closed);
  // Kept open: 3001, then requests on the same connection, 3002 closes.
  int before = sessions();
  int fd = rpct::connect_loopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(rpct::send_all(fd, Req(_OP_API_SESSION_CONNECT2).i(link_id()).wire()));
  Reply connected = rpct::recv_reply(fd);
  ASSERT_EQ(connected.code, 0) << connected.message;
  int session = connected.i();
  EXPECT_EQ(sessions(), before + 1);
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(rpct::send_all(fd, Req(_OP_API_PING).wire()));
    EXPECT_EQ(rpct::recv_reply(fd).code, 0) << i;
  }
  ASSERT_TRUE(rpct::send_all(fd, Req(_OP_API_SESSION_DISCONNECT).i(session).wire()));
  EXPECT_EQ(rpct::recv_reply(fd).code, 0);
  EXPECT_TRUE(rpct::closed_silently(fd, 5000));
  close(fd);
  EXPECT_EQ(sessions(), before);
}

// A client that drops its kept connection loses its session; one the
// daemon closes as idle keeps it, and the session answers one-shot
// requests after.
TEST_F(InProcess, DroppedAndIdleKeptConnections) {
  int before = sessions();
  for (bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "dropped" : "idle");
    int fd = rpct::connect_loopback(port_);
    ASSERT_TRUE(rpct::send_all(fd, Req(_OP_API_SESSION_CONNECT2).i(link_id()).wire()));
    Reply connected = rpct::recv_reply(fd);
    ASSERT_EQ(connected.code, 0);
    int session = connected.i();
    EXPECT_EQ(sessions(), before + 1);
    if (drop) {
      close(fd);
      int now = -1;
      for (int i = 0; i < 200 && (now = sessions()) != before; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      EXPECT_EQ(now, before);
    } else {
      // RPC_IDLE_TIME_OUT = 2: closed by the daemon, nothing sent.
      EXPECT_TRUE(rpct::closed_silently(fd, 10000));
      close(fd);
      EXPECT_EQ(sessions(), before + 1);
      bool closed = false;
      EXPECT_EQ(rpct::call(port_, Req(_OP_API_SESSION_DISCONNECT).i(session), &closed).code, 0);
      EXPECT_TRUE(closed);
      EXPECT_EQ(sessions(), before);
    }
  }
}

TEST_F(InProcess, HostileFrames) {
  // Bad magic: closed unanswered, and the trace line.
  int fd = rpct::connect_loopback(port_);
  ASSERT_TRUE(rpct::send_all(fd, std::string("MOKA\0\0\0\x0C\0\0\0\x03", 12)));
  EXPECT_TRUE(rpct::closed_silently(fd, 5000));
  close(fd);
  // Lengths that cannot hold an opcode: the format error, as a reply.
  for (int32_t length : {0, 4, 7, -1}) {
    fd = rpct::connect_loopback(port_);
    ASSERT_TRUE(rpct::send_all(fd, head(length)));
    Reply r = rpct::recv_reply(fd, 5000);
    EXPECT_EQ(r.code, -1) << length;
    EXPECT_EQ(r.message, "RPC packet format error.") << length;
    close(fd);
  }
  // Lengths beyond the packet limit: refused before anything grows.
  for (int32_t length : {INT32_MAX, RPC_PACKET_MAX + 1}) {
    fd = rpct::connect_loopback(port_);
    ASSERT_TRUE(rpct::send_all(fd, head(length) + std::string(8, 'x')));
    Reply r = rpct::recv_reply(fd, 5000);
    EXPECT_EQ(r.code, -1) << length;
    EXPECT_EQ(r.message,
              "RPC packet too large (" + std::to_string(length) + " bytes, at most " + std::to_string(RPC_PACKET_MAX) +
                  ").");
    EXPECT_TRUE(rpct::closed_silently(fd, 5000));
    close(fd);
  }
  // A request announced whole but never sent: closed at the request
  // deadline (RPC_REQUEST_TIME_OUT = 1), while others are answered.
  std::vector<int> slow;
  for (int i = 0; i < 20; i++) {
    int s = rpct::connect_loopback(port_);
    ASSERT_TRUE(rpct::send_all(s, head(RPC_PACKET_MAX) + "x"));
    slow.push_back(s);
  }
  EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING)).code, 0);
  for (int s : slow) {
    EXPECT_TRUE(rpct::closed_silently(s, 10000));
    close(s);
  }
  // The daemon still serves, and logged the bad magic.
  EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING)).code, 0);
  EXPECT_NE(log_text().find("failed to process an RPC request (0, invalid VRX RPC packet.)"), std::string::npos)
      << log_text();
}

TEST_F(InProcess, AStopRefusesLateRequestsAndClosesTheListener) {
  // A STOP inside the library is answered and the daemon goes on.
  EXPECT_EQ(rpct::call(port_, Req(_OP_ADMIN_STOP)).code, 0);
  EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING)).code, 0);
  char err[1024] = "";
  daemon_stop_services(d_, err);
  EXPECT_LT(rpct::connect_loopback(port_), 0);
  EXPECT_NE(log_text().find("listener port " + std::to_string(port_) + " closed."), std::string::npos);
  // Stopping again and destroying are harmless.
  daemon_stop_services(d_, err);
}

// A transaction that never ends holds the stop only to its bound: while
// it waits, late requests are refused "daemon stopping."; at the bound the
// stop logs "pending transactions terminated." and goes on to close the
// listener. The bound is passed in compressed time once the refusal has
// been seen.
TEST_F(InProcess, AHeldTransactionHoldsTheStopOnlyToItsBound) {
  char msg[1024] = "";
  char docs[] = "DOCS";
  int session = 0, volume = 0;
  ASSERT_EQ(ts_sys_create_volume(msg, docs, 0), 0) << msg;
  ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
  ASSERT_EQ(ts_volume_open(msg, session, docs, 0, &volume), 0) << msg;
  ASSERT_EQ(ts_volume_bot(msg, volume, 1, 0, 0), 0) << msg;
  ASSERT_EQ(ts_sys_get_transaction_count(), 1);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    char err[1024] = "";
    daemon_stop_services(d_, err);
    stopped = true;
  });
  Reply late;
  for (int i = 0; i < 400 && late.message != "daemon stopping."; i++) {
    late = rpct::call(port_, Req(_OP_API_PING));
    if (late.message != "daemon stopping.") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(late.code, -1);
  EXPECT_EQ(late.message, "daemon stopping.");
  EXPECT_FALSE(stopped.load()) << "the stop waits for the transaction";
  {
    // The rest of the bound (60 s) passes in well under a second.
    SyClockSpeedScope fast(1000);
    stopper.join();
  }
  EXPECT_TRUE(stopped.load());
  EXPECT_NE(log_text().find("pending transactions terminated."), std::string::npos) << log_text();
  EXPECT_NE(log_text().find("listener port " + std::to_string(port_) + " closed."), std::string::npos);
  EXPECT_LT(rpct::connect_loopback(port_), 0);
  EXPECT_EQ(ts_volume_rbt(msg, volume), 0) << msg;
  EXPECT_EQ(ts_volume_close(msg, volume), 0) << msg;
  EXPECT_EQ(ts_session_disconnect(msg, session), 0) << msg;
}

// A transaction that ends while the stop waits ends the wait: nothing is
// reported terminated.
TEST_F(InProcess, ATransactionEndingInTheStopsWaitEndsIt) {
  char msg[1024] = "";
  char docs[] = "DOCS";
  int session = 0, volume = 0;
  ASSERT_EQ(ts_sys_create_volume(msg, docs, 0), 0) << msg;
  ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
  ASSERT_EQ(ts_volume_open(msg, session, docs, 0, &volume), 0) << msg;
  ASSERT_EQ(ts_volume_bot(msg, volume, 1, 0, 0), 0) << msg;
  std::thread stopper([&] {
    char err[1024] = "";
    daemon_stop_services(d_, err);
  });
  Reply late;
  for (int i = 0; i < 400 && late.message != "daemon stopping."; i++) {
    late = rpct::call(port_, Req(_OP_API_PING));
    if (late.message != "daemon stopping.") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(late.message, "daemon stopping.");
  EXPECT_EQ(ts_volume_eot(msg, volume), 0) << msg;
  stopper.join();
  EXPECT_EQ(log_text().find("pending transactions terminated."), std::string::npos) << log_text();
  EXPECT_EQ(ts_volume_close(msg, volume), 0) << msg;
  EXPECT_EQ(ts_session_disconnect(msg, session), 0) << msg;
}


// A program that exits while its daemon still runs (it never stopped it)
// ends: nothing destroyed at exit waits for the daemon's sleeping threads.
class ExitWithoutStop : public KernelFolder {};

TEST_F(ExitWithoutStop, TheProgramEnds) {
  int port = tqvFreePort();
  ASSERT_GT(port, 0);
  write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                   TQV_DATA_DIR + "\"\nCREATE_MANAGING_THREADS = NO\nLISTENER = \"127.0.0.1\", " +
                   std::to_string(port) + "\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    T_DAEMON* d = daemon_new();
    char err[1024] = "";
    if (daemon_initialize(d, err, conf_.c_str(), 1) != 0 || daemon_start_services(d, err) != 0) _exit(3);
    // Serving, with its scheduler and reclaimer asleep: now the exit.
    exit(rpct::call(port, Req(_OP_API_PING)).code == 0 ? 0 : 4);
  }
  int status = 0;
  pid_t r = 0;
  for (int waited = 0; waited < 30000 && (r = waitpid(child, &status, WNOHANG)) == 0; waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (r == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_EQ(r, child) << "the program hung in its exit";
  EXPECT_TRUE(WIFEXITED(status));
  // Its ping answered and nothing of it found fault in its exit (a
  // sanitizer's report changes the status): a handler thread still logging
  // while the exit destroyed the log's lines was one.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

// The starts on the configuration's edges: the handler count is capped,
// a thread that cannot start stops the others at once.
class Starts : public InProcess {
 protected:
  void SetUp() override {}  // each test starts its own daemon
  void TearDown() override { InProcess::TearDown(); }
  int start(const std::string& conf_extra, int fail_at, char* err) {
    KernelFolder::SetUp();
    port_ = tqvFreePort();
    write(conf_, "SYS_LOG = \"" + log_ + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\nDATA_LOCATION = \"" +
                     TQV_DATA_DIR + "\"\nLISTENER = \"127.0.0.1\", " + std::to_string(port_) + "\n" + conf_extra);
    d_ = daemon_new();
    daemon_fail_thread_start(d_, fail_at);
    int rc = daemon_initialize(d_, err, conf_.c_str(), 1);
    return rc < 0 ? rc : daemon_start_services(d_, err);
  }
};

TEST_F(Starts, FortyHandlersShowAsSixteen) {
  char err[1024] = "";
  ASSERT_EQ(start("NO_OF_TRANSACTION_HANDLERS = 40\n", 0, err), 0) << err;
  std::vector<VrxDaemonThreadHead> heads;
  ASSERT_TRUE(daemon_copy_thread_heads(&heads));
  int handlers = 0;
  for (const VrxDaemonThreadHead& h : heads) handlers += h.kind == VRX_DAEMON_HANDLER;
  EXPECT_EQ(handlers, DAEMON_MAX_HANDLERS);
  EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING)).code, 0);
}

TEST_F(Starts, AThreadThatCannotStartStopsTheRest) {
  char err[1024] = "";
  EXPECT_LT(start("", 3, err), 0);
  EXPECT_STREQ(err, "cannot create a thread.");
  EXPECT_LT(rpct::connect_loopback(port_), 0) << "no listener left open";
  char again[1024] = "";
  daemon_stop_services(d_, again);  // harmless after the failed start
}

}  // namespace
