// The engine daemon's cost to its clients, over the wire against the same
// calls in process, on the Korean GIMP manual in TQV_DAEMON_BENCH_RECORDS
// records (100,000 by default: 256-byte UTF-8 stretches of its pages, a
// STRING primary key, the TEXT body indexed as ix_body, an INT32 num and
// an indexed INT32 grp, record i's group i / 20). The daemon runs in this process on a loopback port with its
// default four handlers; the wire side is a plain client of the protocol
// (tests/hwzm-daemon/rpc-test-client.h), each call building its request
// and reading its whole reply. Every figure is the median of its calls.
//
//   daemon_select_vs_inprocess  the 20 row ids of "grp = X" (X random):
//     the in-process select (vrxc_local_select), then 5026 over a
//     kept-open connection and over a connection per call; ratios to in
//     process.
//   daemon_insert_vs_inprocess  one page of the manual as a record, each
//     call its own committed write transaction on both sides (the same
//     sync); ratios, the goal kept-open at most 1.10.
//   daemon_overhead_vs_redis  the wire's cost per call (kept-open select
//     minus in process) against redis-benchmark's round trip with one
//     client (redis-server on loopback, --save "" --appendonly no): GET of
//     the select reply's size with -k 1; also SET of the insert's size,
//     and both with -k 0 against the connection-per-call cost. The goal:
//     at most 1.5 times Redis's round trip kept-open.
//   daemon_idle_connections_memory  the program tqv-engined on a root of
//     its own, read from outside: its resident memory (/proc/<pid>/status
//     VmRSS) with RPC_PENDING_MAX - 2 kept-open connections, each with a
//     session, above the same daemon with none (MiB; the goal at most 16);
//     daemon_idle_connections_private_mib the pages it wrote for them
//     (smaps_rollup Private_Dirty). daemon_idle_connections_heap_mib: the
//     same connections to the daemon in this process, its heap in use
//     above none (resident memory of this process says nothing there: the
//     allocator reuses pages the load freed).
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_spawn.h"
#include "bench/gimp_corpus.h"
#include "bench/redis_side.h"
#include "client/daemon/daemon-limits.h"
#include "client/daemon/daemon.h"
#include "client/hwzm.h"
#include "client/local/vrxc-local.h"
#include "client/rpc/rpc-wire.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-daemon/rpc-test-client.h"

namespace {

using Clock = std::chrono::steady_clock;
using rpct::Reply;
using rpct::Req;

constexpr int kSelectCalls = 3000;
constexpr int kInsertCalls = 300;
constexpr int kOneShotCalls = 1000;
constexpr size_t kStretch = 256;
constexpr int kRows = 20;

template <typename F>
double median_us(int rounds, F call) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; i++) {
    auto t = Clock::now();
    if (!call(i)) bench_fail("call", "failed");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

// Cuts text at most n bytes long at a character's start.
std::string utf8_prefix(const std::string& text, size_t at, size_t n) {
  if (at >= text.size()) return "";
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) at++;
  size_t end = std::min(text.size(), at + n);
  while (end > at && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return text.substr(at, end - at);
}

// redis-benchmark's p50 in µs for one test with one client; -1 when Redis
// is not installed or did not answer.
double redis_p50_us(int port, const char* test, size_t size, bool keep_alive, int calls) {
  return redis_benchmark(port, std::string("-t ") + test + " -c 1 -d " + std::to_string(size) + " -k " +
                                   (keep_alive ? "1" : "0") + " -n " + std::to_string(calls))
      .p50_us;
}

// RPC_PENDING_MAX - 2 kept-open connections of a link, each with its
// session, answered and then silent.
std::vector<int> idle_sessions(int port, int link_id) {
  std::vector<int> idle;
  for (int i = 0; i < RPC_PENDING_MAX - 2; i++) {
    int c = rpct::connect_loopback(port);
    if (c < 0 || !rpct::send_all(c, Req(_OP_API_SESSION_CONNECT2).i(link_id).wire()) ||
        rpct::recv_reply(c).code != 0)
      bench_fail("idle", "a connection was refused");
    idle.push_back(c);
  }
  // The handlers give the connections back after their replies.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return idle;
}

// A field of /proc/<pid>/<file> in kB ("VmRSS:" of status,
// "Private_Dirty:" of smaps_rollup).
int64_t proc_kb(pid_t pid, const char* file, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  const size_t n = strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return atoll(line.c_str() + n);
  return 0;
}

struct IdleFigures {
  double rss_mib = 0, rss_base_mib = 0, private_mib = 0, private_base_mib = 0;
};

// tqv-engined on a root of its own (no volume), its memory read before and
// with the idle sessions; one session made and ended first, so that what
// the first request starts once is in the base.
IdleFigures idle_figures_of_the_program(const std::string& root) {
  IdleFigures f;
  std::filesystem::create_directories(root);
  const int port = bench_free_port();
  const std::string conf = root + "/sys.rc";
  std::ofstream(conf) << "SYS_LOG = \"" << root << "/kernel.log\"\nDATA_LOCATION = \"" << TQV_DATA_DIR
                      << "\"\nLISTENER = 127.0.0.1, " << port
                      << "\nRPC_IDLE_TIME_OUT = 3600 SEC\nMAX_NO_OF_CONNECTIONS = 300\n";
  std::string runtime = "XDG_RUNTIME_DIR=" + root, home = "HOME=" + root;
  char* envp[] = {runtime.data(), home.data(), nullptr};
  const char* argv[] = {"tqv-engined", "--conf", conf.c_str(), nullptr};
  pid_t pid = -1;
  int rc = bench_spawn_quiet(&pid, TQV_ENGINED_PROGRAM, const_cast<char**>(argv), {1, 2}, envp);
  if (rc != 0) bench_fail("tqv-engined", strerror(rc));
  Reply link;
  for (int i = 0; i < 500 && link.code != 0; i++) {
    link = rpct::call(port, Req(_OP_LINK_INITIALIZE).t("bench"));
    if (link.code != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (link.code != 0) bench_fail("tqv-engined", "did not answer");
  const int link_id = link.i();
  {
    int c = rpct::connect_loopback(port);
    rpct::send_all(c, Req(_OP_API_SESSION_CONNECT2).i(link_id).wire());
    Reply s = rpct::recv_reply(c);
    if (s.code == 0 && rpct::send_all(c, Req(_OP_API_SESSION_DISCONNECT).i(s.i()).wire())) rpct::recv_reply(c);
    close(c);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int64_t rss_before = proc_kb(pid, "status", "VmRSS:");
  int64_t private_before = proc_kb(pid, "smaps_rollup", "Private_Dirty:");
  std::vector<int> idle = idle_sessions(port, link_id);
  int64_t rss_idle = proc_kb(pid, "status", "VmRSS:");
  int64_t private_idle = proc_kb(pid, "smaps_rollup", "Private_Dirty:");
  for (int c : idle) close(c);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  f.rss_base_mib = static_cast<double>(rss_before) / 1024.0;
  f.rss_mib = static_cast<double>(rss_idle - rss_before) / 1024.0;
  f.private_base_mib = static_cast<double>(private_before) / 1024.0;
  f.private_mib = static_cast<double>(private_idle - private_before) / 1024.0;
  return f;
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // One heap for every thread, so that the heap figure (the allocator's
  // count of its main heap) holds the daemon threads' allocations too.
  mallopt(M_ARENA_MAX, 1);
  const char* env = getenv("TQV_DAEMON_BENCH_RECORDS");
  const int records = env ? std::max(1000, atoi(env)) : 100000;
  std::string dir = bench_temp_folder("daemon-rpc-bench");
  std::string conf = gimp_kernel_folder(dir);
  const int port = bench_free_port();
  // Each idle connection of the memory figure holds a session, more than
  // the profile's 30.
  std::ofstream(conf, std::ios::app) << "CREATE_MANAGING_THREADS = NO\nLISTENER = \"127.0.0.1\", " << port
                                     << "\nRPC_IDLE_TIME_OUT = 3600 SEC\nMAX_NO_OF_CONNECTIONS = 300\n";
  std::vector<std::string> pages = gimp_corpus_texts();
  if (pages.empty()) bench_fail("corpus", "gimp-help-ko is not installed");

  T_DAEMON* d = daemon_new();
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
  if (daemon_initialize(d, err, conf.c_str(), 1) != 0 || daemon_start_services(d, err) != 0)
    bench_fail("daemon", err);

  // The volume, its table and the records, through the kernel's exports.
  const int utf8 = ts_intern_charset("UTF8");
  {
    char msg[1024] = "";
    char docs[] = "DOCS", t[] = "MANUAL", ix[] = "ix_body", ixg[] = "ix_grp";
    char* names[] = {(char*)"name", (char*)"body", (char*)"num", (char*)"grp"};
    char* types[] = {(char*)"STRING PRIMARY", (char*)"TEXT", (char*)"INT32", (char*)"INT32"};
    char* body[] = {(char*)"body"};
    char* grp[] = {(char*)"grp"};
    int session = 0, volume = 0, table = 0, fields = 0;
    if (ts_sys_create_volume(msg, docs, 0) < 0 || ts_session_connect(msg, &session) < 0 ||
        ts_volume_open(msg, session, docs, 0, &volume) < 0 || ts_volume_bot(msg, volume, 1, 0, 0) < 0 ||
        ts_volume_create_table(msg, volume, t, names, types, 4, nullptr, 0) < 0 ||
        ts_table_open(msg, volume, t, &table, &fields) < 0 || ts_table_create_index(msg, table, ix, body, 1) < 0 ||
        ts_table_create_index(msg, table, ixg, grp, 1) < 0)
      bench_fail("set-up", msg);
    auto t0 = Clock::now();
    size_t page = 0, at = 0;
    for (int i = 0; i < records; i++) {
      std::string text = utf8_prefix(pages[page], at, kStretch);
      at += kStretch;
      if (at >= pages[page].size()) page = (page + 1) % pages.size(), at = 0;
      if (text.empty()) text = "빈 조각";
      std::string key = "r" + std::to_string(i), n = std::to_string(i), g = std::to_string(i / kRows);
      char* values[] = {key.data(), text.data(), n.data(), g.data()};
      int lengths[] = {(int)key.size(), (int)text.size(), (int)n.size(), (int)g.size()};
      if (ts_table_insert_record(msg, table, values, lengths, 0, utf8) < 0) bench_fail("load", msg);
      if (i % 1000 == 999 && (ts_volume_eot(msg, volume) < 0 || ts_volume_bot(msg, volume, 1, 0, 0) < 0))
        bench_fail("load, commit", msg);
    }
    if (ts_volume_eot(msg, volume) < 0 || ts_table_close(msg, table) < 0 || ts_volume_close(msg, volume) < 0 ||
        ts_session_disconnect(msg, session) < 0)
      bench_fail("load, close", msg);
    printf("records %d loaded in %.1f s\n", records, std::chrono::duration<double>(Clock::now() - t0).count());
  }

  // In process: the client library's own calls on a session of its own.
  int session = 0, volume = 0, table = 0, fields = 0;
  if (vrxc_local_connect(err, 1, &session) != 0 || vrxc_local_open_volume(err, session, "DOCS", 3, &volume) != 0 ||
      vrxc_local_open_table(err, volume, "MANUAL", &table, &fields) != 0)
    bench_fail("in process, open", err);
  // Over the wire: a kept-open connection with its session, volume, table.
  int fd = rpct::connect_loopback(port);
  auto ask = [&](const Req& r) {
    if (!rpct::send_all(fd, r.wire())) bench_fail("wire", "send");
    return rpct::recv_reply(fd);
  };
  Reply link = rpct::call(port, Req(_OP_LINK_INITIALIZE).t("bench"));
  const int link_id = link.i();
  Reply s = ask(Req(_OP_API_SESSION_CONNECT2).i(link_id));
  const int wire_session = s.i();
  Reply v = ask(Req(_OP_API_VOLUME_OPEN).i(wire_session).t("DOCS").i(3));
  Reply tb = ask(Req(_OP_API_TABLE_OPEN).i(v.i()).t("MANUAL"));
  tb.i();
  const int wire_table = tb.i();
  if (s.code != 0 || v.code != 0 || tb.code != 0) bench_fail("wire, open", tb.message.c_str());

  std::mt19937 random(7);
  std::vector<std::string> conditions;
  // A group of exactly kRows records, found through its index.
  for (int i = 0; i < kSelectCalls; i++)
    conditions.push_back("grp = " + std::to_string(random() % static_cast<unsigned>(records / kRows)));
  const int term_size = 64;
  auto select_request = [&](int i) {
    return Req(_OP_API_TABLE_SELECT).i(wire_table).i(0).i(kRows).i(term_size).t(conditions[i]).t("").i(0).i(utf8);
  };
  size_t select_reply = 0;
  double local_select = median_us(kSelectCalls, [&](int i) {
    int ids[kRows], count = 0, total = 0;
    char term[term_size];
    return vrxc_local_select(err, table, conditions[i].c_str(), "", 0, utf8, 0, ids, kRows, &count, &total, term,
                             term_size) == 0 &&
           count == kRows;
  });
  double kept_select = median_us(kSelectCalls, [&](int i) {
    Reply r = ask(select_request(i));
    select_reply = r.bytes().size();
    return r.code == 0 && r.i() == kRows;
  });
  double oneshot_select = median_us(kOneShotCalls, [&](int i) {
    Reply r = rpct::call(port, select_request(i));
    return r.code == 0 && r.i() == kRows;
  });

  // Inserts: a page of the manual each, its own committed transaction.
  size_t insert_request = 0;
  int serial = 0;
  auto page_values = [&](int i, std::string* key, std::string* n) {
    *key = "page-" + std::to_string(serial++);
    *n = std::to_string(records + serial);
    return &pages[static_cast<size_t>(i) % pages.size()];
  };
  double local_insert = median_us(kInsertCalls, [&](int i) {
    std::string key, n;
    std::string* text = page_values(i, &key, &n);
    char* values[] = {key.data(), text->data(), n.data(), n.data()};
    int lengths[] = {(int)key.size(), (int)text->size(), (int)n.size(), (int)n.size()};
    return vrxc_local_insert(err, table, values, lengths, 4, 0, utf8) == 0;
  });
  double kept_insert = median_us(kInsertCalls, [&](int i) {
    std::string key, n;
    std::string* text = page_values(i, &key, &n);
    Req r = Req(_OP_API_TABLE_INSERT_RECORD).i(wire_table).i(4).i(0).i(utf8).v(key).v(*text).v(n).v(n);
    insert_request = r.wire().size();
    return ask(r).code == 0;
  });
  double oneshot_insert = median_us(kInsertCalls, [&](int i) {
    std::string key, n;
    std::string* text = page_values(i, &key, &n);
    return rpct::call(port, Req(_OP_API_TABLE_INSERT_RECORD).i(wire_table).i(4).i(0).i(utf8).v(key).v(*text).v(n).v(n))
               .code == 0;
  });

  // Idle kept-open connections, each with its session.
  size_t heap_before = mallinfo2().uordblks;
  std::vector<int> idle = idle_sessions(port, link_id);
  size_t heap_idle = mallinfo2().uordblks;
  for (int c : idle) close(c);
  IdleFigures program = idle_figures_of_the_program(dir + "/engined");

  RedisSide redis;
  double redis_get = -1, redis_set = -1, redis_get_new = -1, redis_set_new = -1;
  if (redis.start()) {
    redis_get = redis_p50_us(redis.port, "get", select_reply, true, 20000);
    redis_set = redis_p50_us(redis.port, "set", insert_request, true, 20000);
    redis_get_new = redis_p50_us(redis.port, "get", select_reply, false, 5000);
    redis_set_new = redis_p50_us(redis.port, "set", insert_request, false, 5000);
  }

  ask(Req(_OP_API_SESSION_DISCONNECT).i(wire_session));
  close(fd);
  vrxc_local_close_table(err, table);
  vrxc_local_close_volume(err, volume);
  vrxc_local_disconnect(err, session);
  daemon_stop_services(d, err);
  daemon_destroy(d);
  daemon_delete(d);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  printf("select of %d rows: in process %.1f us, kept-open %.1f us, one-shot %.1f us (reply %zu bytes)\n", kRows,
         local_select, kept_select, oneshot_select, select_reply);
  printf("insert of one page: in process %.1f us, kept-open %.1f us, one-shot %.1f us (request %zu bytes)\n",
         local_insert, kept_insert, oneshot_insert, insert_request);
  printf("daemon_select_vs_inprocess %.2f\n", kept_select / local_select);
  printf("daemon_select_oneshot_vs_inprocess %.2f\n", oneshot_select / local_select);
  printf("daemon_select_overhead_us %.1f\n", kept_select - local_select);
  printf("daemon_insert_vs_inprocess %.2f\n", kept_insert / local_insert);
  printf("daemon_insert_oneshot_vs_inprocess %.2f\n", oneshot_insert / local_insert);
  printf("daemon_insert_overhead_us %.1f\n", kept_insert - local_insert);
  if (redis_get > 0) {
    printf("redis GET -d %zu -k 1 p50 %.1f us, -k 0 %.1f us; SET -d %zu -k 1 %.1f us, -k 0 %.1f us\n", select_reply,
           redis_get, redis_get_new, insert_request, redis_set, redis_set_new);
    printf("daemon_overhead_vs_redis %.2f\n", (kept_select - local_select) / redis_get);
    printf("daemon_oneshot_overhead_vs_redis %.2f\n", (oneshot_select - local_select) / redis_get_new);
  } else {
    printf("redis: not installed (redis-server and redis-tools), no comparison\n");
  }
  printf("tqv-engined with %d idle kept-open sessions: resident %.0f KiB above %.1f MiB, written pages %.0f KiB "
         "above %.1f MiB\n",
         RPC_PENDING_MAX - 2, program.rss_mib * 1024, program.rss_base_mib, program.private_mib * 1024,
         program.private_base_mib);
  printf("daemon_idle_connections_memory %.2f\n", program.rss_mib);
  printf("daemon_idle_connections_private_mib %.2f\n", program.private_mib);
  printf("daemon_idle_connections_heap_mib %.2f\n",
         (static_cast<double>(heap_idle) - static_cast<double>(heap_before)) / 1048576.0);
  return 0;
}
