// Many clients at once against 8 handlers, while the thread monitor reads
// the daemon's thread heads, the sleepers are woken over and over, and the
// stop comes in the middle: every reply that arrives is well formed, every
// session a client made is answered on its own connection, and the stop
// ends with every thread joined. The full mix: 32 clients of 500 requests
// (inserts, selections and descriptions on tables of their own, statements,
// a search query added on one shared table handle and the search run on it
// from another connection) while MONITOR THREADS runs, SCHEDULE switches a
// one-second entry off and on and RECONFIGURE wakes the sleepers; the
// records the table holds after the stop are the inserts that were
// answered (and at most those whose answer the stop cut). Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/daemon/daemon-monitor.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-daemon/daemon_fixture.h"

namespace {

using rpct::Reply;
using rpct::Req;

class Threads : public InProcess {
 protected:
  Threads() { handlers_ = 8; }
  std::string extra() override { return ""; }
};

// One client's mixed requests; the number of replies that were not well
// formed. A request counts as late when the stop had begun by the time its
// reply came (or failed to come): one sent before the stop may be cut by it.
int client(int port, int id, int requests, std::atomic<bool>* stopping) {
  int bad = 0;
  for (int i = 0; i < requests; i++) {
    auto late_now = [stopping] { return stopping->load(); };
    switch ((id + i) % 3) {
      case 0: {
        Reply r = rpct::call(port, Req(_OP_API_PING));
        if (!late_now() && (r.bad || r.code != 0)) bad++;
        break;
      }
      case 1: {
        Reply r = rpct::call(port, Req(_OP_API_GET_SYS_INFO).t("NO_OF_TRANSACTION_HANDLERS"));
        if (!late_now() && (r.bad || r.length != static_cast<int32_t>(r.bytes().size()))) bad++;
        break;
      }
      case 2: {
        // A kept connection of its own session.
        int fd = rpct::connect_loopback(port);
        if (fd < 0) {
          if (!late_now()) bad++;
          break;
        }
        Reply link = rpct::call(port, Req(_OP_LINK_INITIALIZE).t("thread"));
        int link_id = link.code >= 0 ? link.i() : 0;
        bool ok = rpct::send_all(fd, Req(_OP_API_SESSION_CONNECT2).i(link_id).wire());
        Reply s = ok ? rpct::recv_reply(fd) : Reply();
        if (!s.bad && s.code >= 0) {
          int session = s.i();
          for (int k = 0; k < 3 && ok; k++) {
            ok = rpct::send_all(fd, Req(_OP_API_PING).wire());
            Reply p = ok ? rpct::recv_reply(fd) : Reply();
            if (!late_now() && (p.bad || p.code != 0)) bad++;
          }
          if (rpct::send_all(fd, Req(_OP_API_SESSION_DISCONNECT).i(session).wire())) rpct::recv_reply(fd);
        } else if (!late_now()) {
          bad++;
        }
        close(fd);
        break;
      }
    }
  }
  return bad;
}

TEST_F(Threads, MixedClientsMonitorWakesAndTheStop) {
  constexpr int kClients = 16;
  constexpr int kRequests = 60;
  std::atomic<bool> stopping{false};
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<int> heads_seen{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; c++)
    threads.emplace_back([&, c] { bad += client(port_, c, kRequests, &stopping); });
  std::thread monitor([&] {
    while (!done) {
      std::vector<VrxDaemonThreadHead> heads;
      // The most seen at once: after the stop the joined threads leave the list.
      int now = daemon_copy_thread_heads(&heads) ? static_cast<int>(heads.size()) : 0;
      if (now > heads_seen) heads_seen = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread waker([&] {
    while (!done) {
      daemon_wake_sleepers();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  // The stop while the last clients still come.
  for (size_t i = 0; i + 4 < threads.size(); i++) threads[i].join();
  stopping = true;
  char err[1024] = "";
  daemon_stop_services(d_, err);
  for (size_t i = threads.size() - 4; i < threads.size(); i++) threads[i].join();
  done = true;
  monitor.join();
  waker.join();
  EXPECT_EQ(bad.load(), 0);
  // 8 handlers, the listener, the scheduler and the reclaimer at least.
  EXPECT_GE(heads_seen.load(), 8);
  EXPECT_LT(rpct::connect_loopback(port_), 0);
}

// ---- The full mix ----

class Mix : public InProcess {
 protected:
  Mix() { handlers_ = 8; }
  std::string extra() override {
    // A session, volume and table handle a client, and those of the
    // statements beside them.
    return "MAX_NO_OF_CONNECTIONS = 100\nMAX_NO_OF_VOLUME_HANDLES = 256\n"
           "MAX_NO_OF_TABLE_HANDLES = 256\nSCHEDULE = tick, \"show volumes ;\", EVERY 1 SEC\n";
  }
  void SetUp() override {
    InProcess::SetUp();
    if (HasFatalFailure()) return;
    char msg[1024] = "", docs[] = "DOCS", t[] = "DOC", ix_n[] = "DOC_N", ix_b[] = "DOC_B";
    char* names[] = {(char*)"K", (char*)"N", (char*)"B"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"INT32", (char*)"TEXT"};
    char* n_field[] = {names[1]};
    char* b_field[] = {names[2]};
    int session = 0, volume = 0, table = 0, fields = 0;
    ASSERT_EQ(ts_sys_create_volume(msg, docs, 0), 0) << msg;
    ASSERT_EQ(ts_session_connect(msg, &session), 0) << msg;
    ASSERT_EQ(ts_volume_open(msg, session, docs, 0, &volume), 0) << msg;
    ASSERT_EQ(ts_volume_bot(msg, volume, 1, 0, 0), 0) << msg;
    ASSERT_EQ(ts_volume_create_table(msg, volume, t, names, types, 3, nullptr, 0), 0) << msg;
    ASSERT_EQ(ts_table_open(msg, volume, t, &table, &fields), 0) << msg;
    ASSERT_EQ(ts_table_create_index(msg, table, ix_n, n_field, 1), 0) << msg;
    ASSERT_EQ(ts_table_create_index(msg, table, ix_b, b_field, 1), 0) << msg;
    ASSERT_EQ(ts_table_close(msg, table), 0) << msg;
    ASSERT_EQ(ts_volume_eot(msg, volume), 0) << msg;
    ASSERT_EQ(ts_session_disconnect(msg, session), 0) << msg;
  }
  // The records of DOC, read through the kernel once the daemon stopped.
  int records() {
    char msg[1024] = "", docs[] = "DOCS", t[] = "DOC";
    int session = 0, volume = 0, table = 0, fields = 0, count = -1;
    EXPECT_EQ(ts_session_connect(msg, &session), 0) << msg;
    EXPECT_EQ(ts_volume_open(msg, session, docs, 0, &volume), 0) << msg;
    EXPECT_EQ(ts_table_open(msg, volume, t, &table, &fields), 0) << msg;
    EXPECT_EQ(ts_table_get_record_count(msg, table, &count), 0) << msg;
    ts_table_close(msg, table);
    ts_volume_close(msg, volume);
    ts_session_disconnect(msg, session);
    return count;
  }
};

// A session, its volume DOCS and its table DOC, by one-shot requests; the
// table handle, or 0.
int open_table(int port, int link) {
  Reply s = rpct::call(port, Req(_OP_API_SESSION_CONNECT).i(link));
  if (s.code != 0) return 0;
  Reply v = rpct::call(port, Req(_OP_API_VOLUME_OPEN).i(s.i()).t("DOCS").i(3));
  if (v.code != 0) return 0;
  Reply t = rpct::call(port, Req(_OP_API_TABLE_OPEN).i(v.i()).t("DOC"));
  if (t.code != 0) return 0;
  t.i();  // the field count
  return t.i();
}

bool whole(const Reply& r) { return !r.bad && r.length == static_cast<int32_t>(r.bytes().size()); }

Req statement(int link, const std::string& text) {
  return Req(_OP_API_EVALUATE_VRX_STATEMENT).i(link).t("DOCS").t(text).i(0).i(0).i(1).i(0).i(0).i(0);
}

struct ClientCounts {
  int bad = 0;        // replies not well formed, or failed, before the stop
  int answered = 0;   // inserts answered 0
  int uncertain = 0;  // inserts whose answer did not come (the stop cut it)
};

constexpr int kMixClients = 32;
constexpr int kMixRequests = 500;
constexpr int kMixKinds = 6;

ClientCounts mix_client(int port, int id, int shared_table, const std::string& word, std::atomic<bool>* stopping) {
  ClientCounts c;
  Reply link = rpct::call(port, Req(_OP_LINK_INITIALIZE).t("mix"));
  int link_id = link.code == 0 ? link.i() : 0;
  int table = open_table(port, link_id);
  if (table == 0) {
    if (!stopping->load()) c.bad++;
    return c;
  }
  const std::string n = std::to_string(id);
  const std::string body = vrx_to_cp949("검색 엔진의 문서 " + n, true);
  for (int i = 0; i < kMixRequests; i++) {
    Reply r;
    bool ok = true;
    switch ((id + i) % kMixKinds) {
      case 0: {
        std::string key = "t" + n + "-" + std::to_string(i);
        r = rpct::call(port, Req(_OP_API_TABLE_INSERT_RECORD).i(table).i(3).i(0).i(1).v(key).v(n).v(body));
        if (r.bad) c.uncertain++;
        if (!r.bad && r.code == 0) c.answered++;
        ok = whole(r) && r.code == 0;
        break;
      }
      case 1: {
        // This client's own records: as many as it inserted so far.
        r = rpct::call(port, Req(_OP_API_TABLE_SELECT).i(table).i(0).i(kMixRequests).i(0).t("N = " + n).t("").i(0).i(1));
        int count = r.code == 0 ? r.i() : -1;
        for (int k = 0; k < count && !r.bad; k++) r.i();
        int total = r.code == 0 ? r.i() : -1;
        ok = whole(r) && r.code == 0 && count == total && count >= c.answered && count <= c.answered + c.uncertain;
        break;
      }
      case 2:
        r = rpct::call(port, Req(_OP_API_TABLE_DESCRIBE).i(table));
        ok = whole(r) && r.code == 0;
        break;
      case 3:
        r = rpct::call(port, statement(link_id, "show volumes ;"));
        ok = whole(r) && r.code == 0;
        break;
      case 4:
        // The shared handle's query list: full (C8517) is an answer too.
        r = rpct::call(port, Req(_OP_API_TABLE_ADD_SEARCH_QUERY)
                                 .i(shared_table)
                                 .t("DOC_B")
                                 .t(word)
                                 .t("")
                                 .i(0)
                                 .i(0)
                                 .i(0)
                                 .i(0)
                                 .i(0)
                                 .i(1));
        ok = whole(r);
        break;
      case 5:
        r = rpct::call(port, Req(_OP_API_TABLE_QX_SEARCH).i(shared_table).i(0).i(10).i(4).i(32));
        ok = whole(r);
        break;
    }
    if (!ok && !stopping->load()) c.bad++;
  }
  return c;
}

TEST_F(Mix, FullMixWhileMonitorScheduleReconfigureAndTheStop) {
  const std::string word = vrx_to_cp949("검색", true);
  int link = link_id();
  int shared = open_table(port_, link);
  ASSERT_GT(shared, 0);
  std::atomic<bool> stopping{false}, done{false};
  std::atomic<int> bad{0}, answered{0}, uncertain{0}, beside{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kMixClients; c++) {
    clients.emplace_back([&, c] {
      ClientCounts got = mix_client(port_, c, shared, word, &stopping);
      bad += got.bad;
      answered += got.answered;
      uncertain += got.uncertain;
    });
  }
  // The statements beside the clients, each until the end.
  auto beside_loop = [&](std::vector<std::string> texts) {
    for (size_t i = 0; !done; i++) {
      Reply r = rpct::call(port_, statement(link, texts[i % texts.size()]));
      if (!stopping && (!whole(r) || r.code < 0)) bad++;
      beside++;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  std::thread monitor(beside_loop, std::vector<std::string>{"monitor threads ;"});
  std::thread flipper(beside_loop, std::vector<std::string>{"schedule tick off ;", "schedule tick on ;"});
  std::thread reconfigure(beside_loop, std::vector<std::string>{"reconfigure CONNECTION_TIME_OUT = 3600 SEC ;"});
  for (size_t i = 0; i + 4 < clients.size(); i++) clients[i].join();
  stopping = true;
  char err[1024] = "";
  daemon_stop_services(d_, err);
  for (size_t i = clients.size() - 4; i < clients.size(); i++) clients[i].join();
  done = true;
  monitor.join();
  flipper.join();
  reconfigure.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(beside.load(), 3);
  int stored = records();
  EXPECT_GE(stored, answered.load());
  EXPECT_LE(stored, answered.load() + uncertain.load());
  EXPECT_GT(answered.load(), kMixClients * kMixRequests / kMixKinds / 2);
  // The scheduler ran its entry (the trace has its lines).
  T_SCHED_INFO e;
  ASSERT_EQ(ts_sys_conf_get_schedule_info(0, &e), 0);
  EXPECT_GT(e.run_count + e.skip_count, 0);
}

}  // namespace
