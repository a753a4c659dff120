// Hostile clients against the daemon inside the test process (4
// handlers) while one client's selects on a table keep being answered:
// clients that announce the largest request and send one byte, clients
// that drip a byte at a time, a crowd of idle connections past
// RPC_PENDING_MAX, and another user's connections (run as nobody through
// setpriv; needs root).
#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/daemon/daemon-limits.h"
#include "client/daemon/daemon-monitor.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-daemon/daemon_fixture.h"

namespace {

using rpct::Reply;
using rpct::Req;

std::string head(int32_t length) {
  std::string s = "MOKO";
  rpct::put32(&s, length);
  return s;
}

// Makes the volume DOCS with the table T(K) through the kernel of this
// process (the daemon's).
void make_docs_table() {
  char msg[1024] = "";
  char docs[] = "DOCS", table[] = "T", field[] = "K", type[] = "string verbatim primary";
  int session = 0, volume = 0;
  ASSERT_EQ(ts_sys_create_volume(msg, docs, 0), 0) << msg;
  ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
  ASSERT_EQ(ts_volume_open(msg, session, docs, 0, &volume), 0) << msg;
  ASSERT_EQ(ts_volume_bot(msg, volume, 1, 0, 0), 0) << msg;
  char* names[] = {field};
  char* types[] = {type};
  ASSERT_EQ(ts_volume_create_table(msg, volume, table, names, types, 1, nullptr, 0), 0) << msg;
  ASSERT_EQ(ts_volume_eot(msg, volume), 0) << msg;
  ASSERT_EQ(ts_volume_close(msg, volume), 0) << msg;
  ASSERT_EQ(ts_session_disconnect(msg, session), 0) << msg;
}

// A client that selects on T for as long as it runs, over its kept
// connection or over one-shot connections; every select must be answered.
// (A kept connection between two requests is a silent one, which a crowd
// past RPC_PENDING_MAX may close; a one-shot connection sends at once.)
class Selects {
 public:
  explicit Selects(int port, bool kept = true) : port_(port), kept_(kept) {}
  ~Selects() { finish(); }
  // Opens the session, volume and table on the connection, then starts.
  void start() {
    Reply link = rpct::call(port_, Req(_OP_LINK_INITIALIZE).t("selects"));
    ASSERT_EQ(link.code, 0) << link.message;
    fd_ = rpct::connect_loopback(port_);
    ASSERT_GE(fd_, 0);
    Reply session = ask(Req(_OP_API_SESSION_CONNECT2).i(link.i()));
    ASSERT_EQ(session.code, 0) << session.message;
    session_ = session.i();
    Reply volume = ask(Req(_OP_API_VOLUME_OPEN).i(session_).t("DOCS").i(3));
    ASSERT_EQ(volume.code, 0) << volume.message;
    Reply table = ask(Req(_OP_API_TABLE_OPEN).i(volume.i()).t("T"));
    ASSERT_EQ(table.code, 0) << table.message;
    table.i();
    table_ = table.i();
    thread_ = std::thread([this] {
      while (!done_) {
        Reply r = ask(Req(_OP_API_TABLE_SELECT).i(table_).i(0).i(10).i(0).t("K = 'a'").t("").i(1).i(1));
        if (r.bad || r.code != 0) failed_++;
        answered_++;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  void finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) {
      ask(Req(_OP_API_SESSION_DISCONNECT).i(session_));
      close(fd_);
    }
    fd_ = -1;
  }
  int answered() const { return answered_; }
  int failed() const { return failed_; }

 private:
  Reply ask(const Req& r) {
    if (!kept_ && fd_ >= 0 && table_ != 0) return rpct::call(port_, r);
    return rpct::send_all(fd_, r.wire()) ? rpct::recv_reply(fd_) : Reply();
  }

  int port_;
  bool kept_;
  int fd_ = -1;
  int session_ = 0, table_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<int> answered_{0}, failed_{0};
  std::thread thread_;
};

class Hostile : public InProcess {
 protected:
  std::string extra() override { return "RPC_REQUEST_TIME_OUT = 2 SEC\n"; }
  void SetUp() override {
    InProcess::SetUp();
    if (HasFatalFailure()) return;
    make_docs_table();
  }
};

// Whether the peer ended the connection (end of file or a reset) within
// wait_ms without having sent a byte.
bool ended_without_a_byte(int fd, int wait_ms) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) != 1) return false;
  char b;
  ssize_t n = recv(fd, &b, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

TEST_F(Hostile, AnnouncedRequestsThatNeverComeHoldLittleAndEndAtTheDeadline) {
  Selects selects(port_);
  selects.start();
  std::vector<int> big;
  for (int i = 0; i < 100; i++) {
    int fd = rpct::connect_loopback(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rpct::send_all(fd, head(RPC_PACKET_MAX) + "x"));
    big.push_back(fd);
  }
  // While they wait, the daemon holds about what they sent, never their
  // announced 100 x 256 MiB nor a fixed read block each.
  int64_t most = 0;
  for (int i = 0; i < 50; i++) {
    most = std::max(most, daemon_buffered_bytes(d_));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(most, 100 * 9);
  EXPECT_LE(most, 1 << 20);
  for (int fd : big) {
    EXPECT_TRUE(rpct::closed_silently(fd, 20000));
    close(fd);
  }
  selects.finish();
  EXPECT_GT(selects.answered(), 0);
  EXPECT_EQ(selects.failed(), 0);
}

// A request larger than the read buffer's keep (a bulk insert of a few
// MiB) is read whole and answered on its kept connection, and the buffer
// it grew is given back after.
TEST_F(Hostile, ALargeRequestIsAnsweredAndItsBufferGivenBack) {
  int fd = rpct::connect_loopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(rpct::send_all(fd, Req(_OP_API_SESSION_CONNECT2).i(link_id()).wire()));
  Reply connected = rpct::recv_reply(fd);
  ASSERT_EQ(connected.code, 0) << connected.message;
  ASSERT_TRUE(rpct::send_all(fd, Req(_OP_API_PING).raw(std::string(3 << 20, 'p')).wire()));
  Reply r = rpct::recv_reply(fd);
  EXPECT_EQ(r.code, 0) << r.message;
  int64_t buffered = daemon_buffered_bytes(d_);
  for (int i = 0; i < 500 && buffered > DAEMON_BUFFER_KEEP; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    buffered = daemon_buffered_bytes(d_);
  }
  EXPECT_LE(buffered, DAEMON_BUFFER_KEEP);
  ASSERT_TRUE(rpct::send_all(fd, Req(_OP_API_SESSION_DISCONNECT).i(connected.i()).wire()));
  EXPECT_EQ(rpct::recv_reply(fd).code, 0);
  close(fd);
}

TEST_F(Hostile, DrippingClientsEndAtTheRequestDeadline) {
  Selects selects(port_);
  selects.start();
  // Each announces a small request, then sends a byte of it every 500 ms:
  // never whole within RPC_REQUEST_TIME_OUT (2 s) of its first byte.
  std::vector<int> drips;
  for (int i = 0; i < 50; i++) {
    int fd = rpct::connect_loopback(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rpct::send_all(fd, head(200)));
    drips.push_back(fd);
  }
  std::vector<bool> ended(drips.size(), false);
  size_t left = drips.size();
  bool answered = false;
  for (int round = 0; round < 60 && left > 0; round++) {
    for (size_t i = 0; i < drips.size(); i++) {
      if (ended[i]) continue;
      pollfd p = {drips[i], POLLIN, 0};
      if (poll(&p, 1, 0) == 1) {
        char b;
        ssize_t n = recv(drips[i], &b, 1, MSG_DONTWAIT);
        if (n > 0) answered = true;
        ended[i] = true;
        left--;
        continue;
      }
      send(drips[i], "z", 1, MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_EQ(left, 0u) << "dripping clients still held after 30 s";
  EXPECT_FALSE(answered) << "a dripping client got a byte";
  for (int fd : drips) close(fd);
  selects.finish();
  EXPECT_GT(selects.answered(), 0);
  EXPECT_EQ(selects.failed(), 0);
}

// Idle connections that outlast nothing but the crowd: one-shot ones may
// wait 60 s for their request here.
class Crowd : public Hostile {
 protected:
  std::string extra() override { return "RPC_REQUEST_TIME_OUT = 60 SEC\n"; }
};

// The requests the daemon's handlers finished.
int served() {
  std::vector<VrxDaemonThreadHead> heads;
  int sum = 0;
  if (daemon_copy_thread_heads(&heads))
    for (const VrxDaemonThreadHead& h : heads)
      if (h.kind == VRX_DAEMON_HANDLER) sum += h.work;
  return sum;
}

TEST_F(Crowd, PastThePendingLimitTheOldestSilentConnectionsAreClosed) {
  int before = sessions();
  int served_before = served();
  // Oldest first: 16 kept connections with an idle session each, then 300
  // connections that send nothing.
  std::vector<int> order;
  std::vector<int> kept_sessions;
  for (int i = 0; i < 16; i++) {
    int fd = rpct::connect_loopback(port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rpct::send_all(fd, Req(_OP_API_SESSION_CONNECT2).i(link_id()).wire()));
    Reply r = rpct::recv_reply(fd);
    ASSERT_EQ(r.code, 0) << r.message;
    kept_sessions.push_back(r.i());
    order.push_back(fd);
  }
  // Their silence begins when the handlers have given them back (a reply
  // reaches the client a little before): 32 requests, a link and a
  // session each.
  for (int polls = 0; served() < served_before + 32 && polls < 10000; polls++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(served(), served_before + 32);
  Selects selects(port_, false);
  selects.start();
  for (int i = 0; i < 300; i++) {
    int fd = rpct::connect_loopback(port_);
    ASSERT_GE(fd, 0);
    order.push_back(fd);
  }
  // The 316 pass RPC_PENDING_MAX by 60 (and each select's connection by
  // one more while it lasts): those 60 are the oldest.
  const size_t at_least = order.size() - RPC_PENDING_MAX;
  for (size_t i = 0; i < at_least; i++) EXPECT_TRUE(ended_without_a_byte(order[i], 20000)) << i;
  selects.finish();
  EXPECT_GT(selects.answered(), 0);
  EXPECT_EQ(selects.failed(), 0);
  // The closed ones are a prefix of the order: none younger than one left.
  size_t closed = 0;
  while (closed < order.size() && ended_without_a_byte(order[closed], 0)) closed++;
  for (size_t i = closed; i < order.size(); i++) EXPECT_FALSE(ended_without_a_byte(order[i], 0)) << i;
  EXPECT_GE(closed, at_least);
  EXPECT_LE(daemon_held_connections(d_), RPC_PENDING_MAX);
  // Closed as silent, not by their peers: the sessions stay.
  EXPECT_EQ(sessions(), before + 16);
  for (int session : kept_sessions) EXPECT_EQ(rpct::call(port_, Req(_OP_API_SESSION_DISCONNECT).i(session)).code, 0);
  for (int fd : order) close(fd);
}

// A client that leaves its session with a table open (as one whose kept
// connection the daemon closed does): the session ends with the daemon,
// which frees its table (the leak check of the sanitizer build sees it).
TEST_F(Hostile, SessionsLeftOpenEndWithTheDaemon) {
  Reply link = rpct::call(port_, Req(_OP_LINK_INITIALIZE).t("leaves"));
  Reply session = rpct::call(port_, Req(_OP_API_SESSION_CONNECT).i(link.i()));
  ASSERT_EQ(session.code, 0) << session.message;
  Reply volume = rpct::call(port_, Req(_OP_API_VOLUME_OPEN).i(session.i()).t("DOCS").i(3));
  ASSERT_EQ(volume.code, 0) << volume.message;
  Reply table = rpct::call(port_, Req(_OP_API_TABLE_OPEN).i(volume.i()).t("T"));
  ASSERT_EQ(table.code, 0) << table.message;
  char err[1024] = "";
  daemon_stop_services(d_, err);
  int sessions_in_use = 0, tables_in_use = 0;
  ts_sys_get_handle_status(&sessions_in_use, nullptr, nullptr, nullptr, &tables_in_use, nullptr);
  EXPECT_EQ(sessions_in_use, 1);
  EXPECT_EQ(tables_in_use, 1);
  daemon_destroy(d_);
  daemon_delete(d_);
  d_ = nullptr;
}

// Runs shell commands as nobody; their standard output.
std::string as_nobody(const std::string& script) {
  std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups bash -c '" + script + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// A bash step that sends the request on a new connection and prints the
// reply's bytes in hex, then "|".
std::string exchange_step(int port, const std::string& request) {
  std::string escaped;
  char b[8];
  for (unsigned char c : request) {
    snprintf(b, sizeof b, "\\x%02x", c);
    escaped += b;
  }
  return "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " && { printf \"" + escaped +
         "\" >&3; timeout 5 od -An -v -tx1 <&3; }; exec 3<&-; echo \"|\"; ";
}

// The replies of the steps' output, one for each "|".
std::vector<std::string> replies_of(const std::string& out) {
  std::vector<std::string> replies(1);
  size_t at = 0;
  while (at < out.size()) {
    char c = out[at];
    if (c == '|') {
      replies.emplace_back();
      at++;
    } else if (isxdigit(static_cast<unsigned char>(c)) && at + 1 < out.size()) {
      replies.back().push_back(static_cast<char>(std::stoi(out.substr(at, 2), nullptr, 16)));
      at += 2;
    } else {
      at++;
    }
  }
  replies.pop_back();
  return replies;
}

bool can_switch_user() { return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0; }

const std::vector<Req> owner_only_requests() {
  return {Req(_OP_ADMIN_STOP), Req(_OP_API_EVALUATE_VRX_STATEMENT).i(2).t("").t("show volumes ;").i(0).i(0).i(1).i(0).i(0).i(0),
          Req(_OP_API_CONFIGURE_RLIMIT).t("CPU").i(1), Req(_OP_API_ABORT_TASK).i(2).i(0)};
}

TEST_F(InProcess, AnotherUsersConnectionGetsNoByte) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root and setpriv";
  std::string script;
  for (const Req& r : owner_only_requests()) script += exchange_step(port_, r.wire());
  script += exchange_step(port_, Req(_OP_API_PING).wire());
  std::vector<std::string> replies = replies_of(as_nobody(script));
  ASSERT_EQ(replies.size(), 5u);
  for (const std::string& r : replies) EXPECT_EQ(r, "");
  EXPECT_NE(log_text().find("connection of another user (uid 65534) closed on port " + std::to_string(port_)),
            std::string::npos)
      << log_text();
  // The same requests of this user are answered.
  EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING)).code, 0);
}

class OtherUsersAccepted : public InProcess {
 protected:
  std::string extra() override { return "RPC_ACCEPT_OTHER_USERS = YES\n"; }
};

TEST_F(OtherUsersAccepted, OwnerOnlyOperationsAreRefusedToThem) {
  if (!can_switch_user()) GTEST_SKIP() << "needs root and setpriv";
  EXPECT_NE(log_text().find("RPC_ACCEPT_OTHER_USERS is on"), std::string::npos) << log_text();
  std::string script;
  for (const Req& r : owner_only_requests()) script += exchange_step(port_, r.wire());
  script += exchange_step(port_, Req(_OP_API_PING).wire());
  std::vector<std::string> replies = replies_of(as_nobody(script));
  ASSERT_EQ(replies.size(), 5u);
  for (size_t i = 0; i < 4; i++) {
    Reply r(replies[i]);
    EXPECT_EQ(r.code, -1) << i;
    EXPECT_EQ(r.message, "operation not permitted for another user.") << i;
    EXPECT_TRUE(r.at_end()) << i;
  }
  EXPECT_EQ(Reply(replies[4]).code, 0) << "another user's ping";
  // The refused STOP stopped nothing, and this user's is answered.
  EXPECT_EQ(rpct::call(port_, Req(_OP_API_PING)).code, 0);
}

}  // namespace
