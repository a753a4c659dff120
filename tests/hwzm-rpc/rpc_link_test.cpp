// Remote links against the real tqv-engined and against nothing: the link
// texts, the link information, VRXC_Ping, how many connections a kept-open
// and a one-shot session take (a counting proxy in between), a kept-open
// connection the daemon closed while idle, and addresses that are never
// connected.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "client/api/vrxc-link-text.h"
#include "client/api/vrxc-records.h"
#include "client/hwzm.h"
#include "client/rpc/vrxc-rpc.h"
#include "sys/sy-clock.h"
#include "tests/hwzm-rpc/rpc_fixture.h"

namespace {

using rpcfix::RemoteLink;

TEST(LinkText, TheEmptyTextIsTheDefaultListenerOnLoopback) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  char host[VRXC_HOST_SIZE] = "x";
  int port = 0;
  ASSERT_EQ(vrxc_parse_link(err, "", host, &port), 0) << err;
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(port, 6176);
  ASSERT_EQ(vrxc_parse_link(err, nullptr, host, &port), 0) << err;
  EXPECT_STREQ(host, "127.0.0.1");
}

// Addresses off loopback are refused before any connect: a listener that
// counted connections would see none, so the refusal names the rule.
TEST(LinkText, AddressesOffThisMachineAreNeverConnected) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"10.1.2.3:7000",
       "VRXC_Initialize() remote host '10.1.2.3' (10.1.2.3) is not this machine; only engine daemons on this machine "
       "are reached."},
      {"0.0.0.0:7000",
       "VRXC_Initialize() remote host '0.0.0.0' (0.0.0.0) is not this machine; only engine daemons on this machine "
       "are reached."},
  };
  for (const auto& c : cases) {
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    T_VRXC_LINK* link = nullptr;
    EXPECT_EQ(VRXC_Initialize(err, "TQV", c.text, &link), -1) << c.text;
    EXPECT_STREQ(err, c.message) << c.text;
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(VRXC_Ping(err, "10.1.2.3", 7000, 100), -1);
    EXPECT_NE(strstr(err, "is not this machine"), nullptr) << err;
  }
  // A client name that does not fit the identity is refused before the
  // daemon is looked for.
  std::string long_client(200, 'c');
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  T_VRXC_LINK* link = nullptr;
  EXPECT_EQ(VRXC_Initialize(err, long_client.c_str(), "10.1.2.3:7000", &link), -1);
  EXPECT_EQ(std::string(err).rfind("VRXC_Initialize() client name too long", 0), 0u) << err;
}

TEST(Ping, AFreePortGivesTheConnectMessage) {
  int port = tqvFreePort();
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  EXPECT_LT(VRXC_Ping(err, "127.0.0.1", port, 300), 0);
  std::string want = "cannot connect to 127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(std::string(err).rfind(want, 0), 0u) << err;
  EXPECT_NE(strstr(err, "(C1903)."), nullptr) << err;
  // The link exchange waits its second, then fails the same way.
  T_VRXC_LINK* link = nullptr;
  EXPECT_LT(VRXC_Initialize(err, "TQV", ("127.0.0.1:" + std::to_string(port)).c_str(), &link), 0);
  EXPECT_NE(strstr(err, "(C1903)."), nullptr) << err;
  EXPECT_EQ(link, nullptr);
}

// A listener of another user (nobody, through setpriv) is closed before a
// byte goes to it: the connect path checks the socket's owner first.
TEST(PeerOwner, AListenerOfAnotherUserReceivesNothing) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and python3";
  }
  rpcfix::EngineRoot root;
  ASSERT_TRUE(root.make("nobody", {}, 0));
  chmod(root.dir.c_str(), 0755);
  int port = tqvFreePort();
  const char* script =
      "import socket, sys\n"
      "s = socket.socket()\n"
      "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
      "s.listen(8)\n"
      "s.settimeout(20)\n"
      "print('ready', flush=True)\n"
      "total = 0\n"
      "for _ in range(2):\n"
      "    c, _ = s.accept()\n"
      "    c.settimeout(2)\n"
      "    try:\n"
      "        while True:\n"
      "            b = c.recv(65536)\n"
      "            if not b: break\n"
      "            total += len(b)\n"
      "    except Exception:\n"
      "        pass\n"
      "    c.close()\n"
      "print('received', total, flush=True)\n";
  std::string out = root.dir + "/listener.out";
  pid_t pid = tqvSpawn({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3",
                        "-c", script, std::to_string(port)},
                       {"PATH=/usr/bin:/bin"}, root.dir, out, TqvSpawnOut::kAppendWithStderr);
  ASSERT_GT(pid, 0);
  for (int waited = 0; waited < 20000 && rpcfix::read_file(out).find("ready") == std::string::npos; waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(rpcfix::read_file(out).find("ready"), std::string::npos) << rpcfix::read_file(out);
  std::string owner = "engine daemon at 127.0.0.1:" + std::to_string(port) + " belongs to another user.";
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  EXPECT_EQ(VRXC_Ping(err, "127.0.0.1", port, 1000), -1);
  EXPECT_EQ(std::string(err), owner);
  T_VRXC_LINK* link = nullptr;
  EXPECT_EQ(VRXC_Initialize(err, "TQV", ("127.0.0.1:" + std::to_string(port)).c_str(), &link), -1);
  EXPECT_EQ(std::string(err), "VRXC_Initialize() " + owner);
  EXPECT_EQ(link, nullptr);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_NE(rpcfix::read_file(out).find("received 0"), std::string::npos) << rpcfix::read_file(out);
}

class Remote : public RemoteLink {};

TEST_F(Remote, PingAndLinkInformation) {
  char err[VRXC_ERROR_BUFFER_SIZE] = "x";
  EXPECT_EQ(VRXC_Ping(err, "127.0.0.1", root_.port, 1000), 0);
  EXPECT_STREQ(err, "");
  int id = -1, port = -1;
  char host[VRXC_HOST_SIZE] = "x";
  EXPECT_EQ(VRXC_GetLinkInfo(nullptr, link_, &id, host, &port), 0);
  EXPECT_GE(id, 2);
  EXPECT_STREQ(host, "127.0.0.1");
  EXPECT_EQ(port, root_.port);
  // A second link gets its own id.
  T_VRXC_LINK* other = nullptr;
  ASSERT_EQ(VRXC_Initialize(err, nullptr, address_.c_str(), &other), 0) << err;
  int other_id = -1;
  VRXC_GetLinkInfo(nullptr, other, &other_id, nullptr, nullptr);
  EXPECT_NE(other_id, id);
  EXPECT_EQ(VRXC_Finalize(err, other), 0) << err;
  char value[RPC_SYS_INFO_SIZE] = "";
  EXPECT_EQ(_VRXC_GetSysInfo(err, link_, "PACKAGE VERSION", value), 0) << err;
  EXPECT_STREQ(value, VRXC_GetVersion());
}

// With the daemon gone, a one-shot call tries for the whole peer wait (50
// tries 100 ms apart, in compressed time here) and the link exchange for
// its second; then both give the connection's message.
TEST_F(Remote, ADaemonGoneIsWaitedForThePeerWait) {
  ASSERT_EQ(query("create volume by force DOCS ;use volume DOCS ;create table DOC(KEY\tstring primary) ;"), 0)
      << err_;
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* t = nullptr;
  char msg[VRXC_ERROR_BUFFER_SIZE] = "";
  ASSERT_EQ(VRXC_Connect(err_, link_, &s), 0) << err_;
  VRXC_BindMessage(s, msg);
  ASSERT_EQ(VRXC_OpenVolume(s, "DOCS", 3, &v), 0) << msg;
  ASSERT_EQ(VRXC_OpenTable(v, "DOC", &t), 0) << msg;
  daemon_.stop();
  SyClockSpeedScope fast(100);
  int64_t began = sy_clock_ms();
  int n = 0;
  EXPECT_LT(VRXC_GetRecordCount(t, &n), 0);
  EXPECT_GE(sy_clock_ms() - began, 5000);
  std::string refused = "cannot connect to 127.0.0.1:" + std::to_string(root_.port);
  EXPECT_EQ(std::string(msg).rfind(refused, 0), 0u) << msg;
  EXPECT_NE(strstr(msg, "(C1903)."), nullptr) << msg;
  began = sy_clock_ms();
  T_VRXC_LINK* other = nullptr;
  EXPECT_LT(VRXC_Initialize(err_, "TQV", address_.c_str(), &other), 0);
  EXPECT_GE(sy_clock_ms() - began, 1000);
  EXPECT_NE(strstr(err_, refused.c_str()), nullptr) << err_;
  // The handles go all the same.
  VRXC_CloseTable(t);
  VRXC_CloseVolume(v);
  VRXC_Disconnect(s);
}

// The PING statement, run in process: 0 and an empty message from a
// living daemon, the connection's message from a free port.
TEST_F(Remote, ThePingStatement) {
  rpcfix::EngineRoot local_root;
  ASSERT_TRUE(local_root.make("ping", {"DOCS"}, 0));
  T_VRXC_LINK* local = nullptr;
  ASSERT_EQ(VRXC_Initialize(err_, "TQV", local_root.conf.c_str(), &local), 0) << err_;
  char volume[64] = "";
  std::string text = "ping 127.0.0.1:" + std::to_string(root_.port) + " ;";
  EXPECT_EQ(VRXC_Query(err_, local, "", volume, text.c_str(), nullptr, nullptr), 0) << err_;
  EXPECT_STREQ(err_, "");
  int free_port = tqvFreePort();
  text = "ping :" + std::to_string(free_port) + " limit 300 ;";
  EXPECT_LT(VRXC_Query(err_, local, "", volume, text.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(std::string(err_).rfind("cannot connect to 127.0.0.1:" + std::to_string(free_port), 0), 0u) << err_;
  VRXC_Finalize(err_, local);
}

// The table calls of a session through a proxy that counts connections.
class Connections : public RemoteLink {
 protected:
  void SetUp() override {
    RemoteLink::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(query("create volume by force DOCS ;use volume DOCS ;create table DOC(KEY\tstring primary) ;"), 0)
        << err_;
    proxy_ = std::make_unique<rpcpeer::CountingProxy>(root_.port);
    proxy_->start();
    ASSERT_EQ(VRXC_Initialize(err_, "TQV", ("127.0.0.1:" + std::to_string(proxy_->port())).c_str(), &via_), 0)
        << err_;
  }
  void TearDown() override {
    if (via_ != nullptr) VRXC_Finalize(err_, via_);
    if (proxy_) proxy_->stop();
    RemoteLink::TearDown();
  }
  // Twenty table calls on a session of kind keep; the connections they
  // took.
  int twenty_calls(bool keep) {
    T_VRXC_SESSION* s = nullptr;
    T_VRXC_VOLUME* v = nullptr;
    T_VRXC_TABLE* t = nullptr;
    char msg[VRXC_ERROR_BUFFER_SIZE] = "";
    EXPECT_EQ(keep ? _VRXC_Connect(err_, via_, &s) : VRXC_Connect(err_, via_, &s), 0) << err_;
    if (s == nullptr) return -1;
    VRXC_BindMessage(s, msg);
    EXPECT_EQ(VRXC_OpenVolume(s, "DOCS", 3, &v), 0) << msg;
    EXPECT_EQ(VRXC_OpenTable(v, "DOC", &t), 0) << msg;
    int before = proxy_->connections();
    for (int i = 0; i < 20; i++) {
      int n = -1;
      EXPECT_EQ(VRXC_GetRecordCount(t, &n), 0) << msg;
      EXPECT_EQ(n, 0);
    }
    int used = proxy_->connections() - before;
    EXPECT_EQ(VRXC_CloseTable(t), 0) << msg;
    EXPECT_EQ(VRXC_CloseVolume(v), 0) << msg;
    EXPECT_EQ(VRXC_Disconnect(s), 0) << msg;
    return used;
  }
  std::unique_ptr<rpcpeer::CountingProxy> proxy_;
  T_VRXC_LINK* via_ = nullptr;
};

TEST_F(Connections, AKeptSessionUsesOneAndAOneShotSessionOneACall) {
  int at_start = proxy_->connections();
  EXPECT_EQ(twenty_calls(true), 0);
  // The link exchange aside, the whole kept session took one connection.
  EXPECT_EQ(proxy_->connections() - at_start, 1);
  EXPECT_EQ(twenty_calls(false), 20);
  // The daemon holds no session of either any more.
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  int count = -1;
  ASSERT_EQ(vrxc_rpc_link_get_active_session_count(err, link_, &count), 0) << err;
  EXPECT_EQ(count, 0);
}

class IdleClose : public RemoteLink {
 protected:
  std::string extra_conf() override { return "RPC_IDLE_TIME_OUT = 1 SEC\n"; }
};

// The daemon closes a kept connection that kept silent past its idle time
// and keeps the session: the next call notices the close before sending,
// goes one-shot and succeeds, and so do the calls after it.
TEST_F(IdleClose, TheNextCallGoesOneShotAndSucceeds) {
  ASSERT_EQ(query("create volume by force DOCS ;use volume DOCS ;create table DOC(KEY\tstring primary) ;"), 0)
      << err_;
  T_VRXC_SESSION* s = nullptr;
  T_VRXC_VOLUME* v = nullptr;
  T_VRXC_TABLE* t = nullptr;
  char msg[VRXC_ERROR_BUFFER_SIZE] = "";
  ASSERT_EQ(_VRXC_Connect(err_, link_, &s), 0) << err_;
  VRXC_BindMessage(s, msg);
  ASSERT_EQ(VRXC_OpenVolume(s, "DOCS", 3, &v), 0) << msg;
  ASSERT_EQ(VRXC_OpenTable(v, "DOC", &t), 0) << msg;
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  char key[] = "k1";
  char* values[] = {key};
  int lengths[] = {2};
  EXPECT_EQ(VRXC_Insert(t, values, lengths, 1, 1), 0) << msg;
  EXPECT_EQ(s->kept, 0);
  int n = -1;
  EXPECT_EQ(VRXC_GetRecordCount(t, &n), 0) << msg;
  EXPECT_EQ(n, 1);
  EXPECT_EQ(VRXC_CloseTable(t), 0) << msg;
  EXPECT_EQ(VRXC_CloseVolume(v), 0) << msg;
  EXPECT_EQ(VRXC_Disconnect(s), 0) << msg;
  int count = -1;
  ASSERT_EQ(vrxc_rpc_link_get_active_session_count(err_, link_, &count), 0) << err_;
  EXPECT_EQ(count, 0);
}

}  // namespace
