// Commit of 1, 100 and 10,000 changed pages per transaction on a volume,
// beside SQLite changing the same number of 4 KB pages, in its rollback
// journal mode and in WAL mode, both with synchronous=FULL. All sides sync
// at commit: ours forces its undo log, writes the changed pages and syncs
// the segment files; SQLite's rollback journal syncs its journal and its
// database; SQLite's WAL appends the pages to its log and syncs the log,
// and every 1,000 log pages (its default) checkpoints them into the
// database and syncs that. All have a 128 MB page cache (ours the buffer
// cache, SQLite's cache_size), so that 10,000 pages fit in either.
// Prints last the SQLite time over ours (above 1 means faster):
//   commit_vs_sqlite <ratio>           100 pages per transaction, rollback journal
//   commit_vs_sqlite_10k <ratio>       10,000 pages per transaction, rollback journal
//   commit_vs_sqlite_wal_1 <ratio>     1 page per transaction, WAL
//   commit_vs_sqlite_wal <ratio>       100 pages per transaction, WAL
//   commit_vs_sqlite_wal_10k <ratio>   10,000 pages per transaction, WAL
// and before them the fsync and fdatasync calls per commit of each side,
// counted by this program's own definitions of the two calls, which the
// kernel and the SQLite library both reach.
//
// PAGE_CHECKSUM=NO in the environment turns the volume's page checksums
// off (they are on by default), to measure what they cost.
//
// All sides are bound by the disk's cache flushes, whose cost drifts with
// whatever else uses the disk; so the ratio comes from transactions of the
// sides taken in turn, one of each per round, and compares the medians.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

// Every force of a file in the program, counted. The kernel calls these
// directly and the SQLite library through its symbol lookups, both of
// which find these definitions before the C library's.
std::atomic<long> g_forces{0};
extern "C" __attribute__((visibility("default"))) int fsync(int fd) {
  g_forces++;
  return (int)syscall(SYS_fsync, fd);
}
extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
  g_forces++;
  return (int)syscall(SYS_fdatasync, fd);
}

namespace {
const int kMaxPages = 10000;
std::string g_root;

struct Volume {
  bool up = false;
  int session = -1;
  char msg[SY_MSG_SIZE] = "";
  C_VOLUME_MANAGER m;
  C_VOLUME* v = nullptr;
  std::vector<int> pages;
  std::string log;

  void start() {
    if (up) return;
    C_CONF* conf = ts_conf();
    log = g_root + "/kernel.log";
    conf->sys_log = log.c_str();
    conf->sys_log_message = 8;
    conf->auto_volume_recovery = 1;
    conf->reuse_undo_files = 1;
    conf->max_no_of_segments = 64;
    std::string vd = g_root + "/vol", ld = g_root + "/log", cf = g_root + "/bench.conf";
    mkdir(vd.c_str(), 0700);
    mkdir(ld.c_str(), 0700);
    FILE* f = fopen(cf.c_str(), "w");
    fprintf(f, "VOLUME_DEVICE = \"%s\"\nLOG_DEVICE = \"%s\"\n", vd.c_str(), ld.c_str());
    // PAGE_CHECKSUM=NO measures the volume without its page checksums.
    const char* sums = getenv("PAGE_CHECKSUM");
    if (sums && sums[0]) fprintf(f, "PAGE_CHECKSUM = %s\n", sums);
    fclose(f);
    C_WORKSPACE* w = wsp_current();
    if (hnd_manager_init(msg, 8, HND_DEFAULT_RETRY_TIME) < 0 || oftab_init(msg, &w->oftab, 64) < 0 ||
        bcache_init(&w->bcache, msg, 131072, 32, 0, 0) < 0 || new_session_handle(msg, &session) < 0 ||
        volmgr_init(msg, &m, nullptr, nullptr, 0, 4) < 0 ||
        volmgr_attach_volume(msg, &m, "bench", cf.c_str()) < 0) {
      fprintf(stderr, "set-up: %s\n", msg);
      exit(1);
    }
    session_set_message_buffer(session, msg);
    v = volmgr_volume(&m, 0);
    if (vol_create(v, session, 64) < 0 || vol_begin_write(v, session) < 0) exit((fprintf(stderr, "%s\n", msg), 1));
    for (int i = 0; i < kMaxPages; i++) {
      int p;
      if (disk_alloc_page(&v->disk, session, 3, -1, &p) < 0) exit((fprintf(stderr, "%s\n", msg), 1));
      pages.push_back(p);
    }
    if (vol_commit_write(v, session) < 0) exit((fprintf(stderr, "%s\n", msg), 1));
    up = true;
  }
  void change(int n, int round) {
    for (int i = 0; i < n; i++) {
      C_BUFFER* f;
      if (bcache_fix_page(&wsp_current()->bcache, session, &f, v->id, 3, pages[i], 1) < 0) exit(1);
      memset(f->page, round, 4092);
      buf_set_dirty(f, 1);
      bcache_unfix_page(&wsp_current()->bcache, session, f);
    }
  }
};
Volume g_vol;

int g_vol_round = 0;

// One transaction of n changed pages; false on failure (text in g_vol.msg).
bool volume_commit(int n) {
  if (vol_begin_write(g_vol.v, g_vol.session) < 0) return false;
  g_vol.change(n, ++g_vol_round);
  return vol_commit_write(g_vol.v, g_vol.session) == 0;
}

void BM_VolumeCommit(benchmark::State& state) {
  g_vol.start();
  int n = (int)state.range(0);
  for (auto _ : state)
    if (!volume_commit(n)) state.SkipWithError(g_vol.msg);
  state.SetItemsProcessed(state.iterations() * n);
}

struct Sqlite {
  const char* mode;
  sqlite3* db = nullptr;
  int round = 0;
  void start() {
    if (db) return;
    std::string path = g_root + "/bench-" + mode + ".db";
    sqlite3_open(path.c_str(), &db);
    std::string pragmas = std::string("PRAGMA page_size=4096; PRAGMA journal_mode=") + mode +
                          "; PRAGMA synchronous=FULL; PRAGMA cache_size=-131072;";
    sqlite3_exec(db, pragmas.c_str(), 0, 0, 0);
    sqlite3_exec(db, "CREATE TABLE p(id INTEGER PRIMARY KEY, b BLOB)", 0, 0, 0);
    sqlite3_exec(db, "BEGIN", 0, 0, 0);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "INSERT INTO p VALUES(?, zeroblob(3900))", -1, &st, 0);
    for (int i = 0; i < kMaxPages; i++) {
      sqlite3_bind_int(st, 1, i);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", 0, 0, 0);
  }
};
Sqlite g_sql{"DELETE"};
Sqlite g_wal{"WAL"};

// One row of 3900 bytes fills one 4 KB page, so n rows are n pages.
bool sqlite_commit(Sqlite& s, int n) {
  static std::vector<unsigned char> blob(3900);
  sqlite3_stmt* st;
  sqlite3_prepare_v2(s.db, "UPDATE p SET b=? WHERE id=?", -1, &st, 0);
  memset(blob.data(), ++s.round, blob.size());
  sqlite3_exec(s.db, "BEGIN", 0, 0, 0);
  for (int i = 0; i < n; i++) {
    sqlite3_bind_blob(st, 1, blob.data(), (int)blob.size(), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, i);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return sqlite3_exec(s.db, "COMMIT", 0, 0, 0) == SQLITE_OK;
}

void sqlite_bench(benchmark::State& state, Sqlite& s) {
  s.start();
  int n = (int)state.range(0);
  for (auto _ : state)
    if (!sqlite_commit(s, n)) state.SkipWithError("commit failed");
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_SqliteCommit(benchmark::State& state) { sqlite_bench(state, g_sql); }
void BM_SqliteWalCommit(benchmark::State& state) { sqlite_bench(state, g_wal); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The medians (ms) of rounds transactions of n pages of each side, taken
// in turn, and each side's forces per commit.
struct Turns {
  double ours = 0, journal = 0, wal = 0;
  double ours_forces = 0, journal_forces = 0, wal_forces = 0;
};

Turns interleaved(int n, int rounds) {
  g_vol.start();
  g_sql.start();
  g_wal.start();
  std::vector<double> a, b, c;
  long fa = 0, fb = 0, fc = 0;
  auto timed = [](std::vector<double>* into, long* forces, auto commit) {
    const long f0 = g_forces;
    auto t0 = std::chrono::steady_clock::now();
    if (!commit()) exit((fprintf(stderr, "commit failed: %s\n", g_vol.msg), 1));
    into->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    *forces += g_forces - f0;
  };
  for (int r = 0; r < rounds; r++) {
    timed(&a, &fa, [&] { return volume_commit(n); });
    timed(&b, &fb, [&] { return sqlite_commit(g_sql, n); });
    timed(&c, &fc, [&] { return sqlite_commit(g_wal, n); });
  }
  Turns t;
  t.ours = median(a);
  t.journal = median(b);
  t.wal = median(c);
  t.ours_forces = (double)fa / rounds;
  t.journal_forces = (double)fb / rounds;
  t.wal_forces = (double)fc / rounds;
  return t;
}

BENCHMARK(BM_VolumeCommit)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteCommit)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteWalCommit)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::string t = "/tmp/commit-bench-XXXXXX";
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  if (!mkdtemp(b.data())) return 1;
  g_root = b.data();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const Turns one = interleaved(1, 100), hundred = interleaved(100, 60), big = interleaved(kMaxPages, 5);
  std::string cmd = "rm -rf '" + g_root + "'";
  if (system(cmd.c_str()) != 0) {
  }
  const struct {
    const char* what;
    const Turns& t;
  } rows[] = {{"1 page, median of 100", one}, {"100 pages, median of 60", hundred}, {"10000 pages, median of 5", big}};
  for (const auto& r : rows) {
    printf("commit %s in turn: volume %.2f ms, sqlite journal %.2f ms, sqlite wal %.2f ms\n", r.what, r.t.ours,
           r.t.journal, r.t.wal);
    printf("  forces (fsync, fdatasync) per commit: volume %.1f, sqlite journal %.1f, sqlite wal %.1f\n",
           r.t.ours_forces, r.t.journal_forces, r.t.wal_forces);
  }
  auto ratio = [](double theirs, double ours) { return ours > 0 ? theirs / ours : 0.0; };
  printf("commit_vs_sqlite %.2f\n", ratio(hundred.journal, hundred.ours));
  printf("commit_vs_sqlite_10k %.2f\n", ratio(big.journal, big.ours));
  printf("commit_vs_sqlite_wal_1 %.2f\n", ratio(one.wal, one.ours));
  printf("commit_vs_sqlite_wal %.2f\n", ratio(hundred.wal, hundred.ours));
  printf("commit_vs_sqlite_wal_10k %.2f\n", ratio(big.wal, big.ours));
  return 0;
}
