// The B-tree of an index against SQLite on the same machine, at 100,000 and
// at 1,000,000 random keys of 6 to 14 letters (BTREE_BENCH_KEYS=n runs one
// size only). Each side does the same work, in the same folder:
//  - insert: the engine opened (for us the handle tables, the open-file
//    table and a 256 MB buffer cache, the volume created; for SQLite
//    sqlite3_open and the table created), the N keys inserted in one go
//    (for us btr_insert through the buffer cache, without a volume
//    transaction; for SQLite one transaction of prepared INSERTs), then made
//    durable (for us every dirty page written and each segment file
//    fdatasync'ed; for SQLite COMMIT with synchronous=FULL, which syncs the
//    journal and the database);
//  - lookup: the N keys looked up in another random order (for us
//    btr_lookup; for SQLite a prepared SELECT, all inside one read
//    transaction), then the engine closed (for us the index, the volume, the
//    cache and the tables; for SQLite sqlite3_close).
// SQLite keeps the keys in one B-tree (a WITHOUT ROWID table whose primary
// key is the text), 4 KB pages and a page cache of the size of ours: 256 MB,
// and again at the product's 2 MB (the configuration's fixed profile). The
// printed figures take SQLite at its defaults, which read the file with
// pread (mmap_size 0); ours reads a page that misses the cache through a
// read-only mapping of its segment file (pread beyond it). So that the
// comparison stays honest, SQLite runs a third time with PRAGMA mmap_size
// larger than its file (1 GB), and a note line per size gives
// our look-up rate over that one's.
// Both sync at commit; our pages carry their checksums (PAGE_CHECKSUM=NO in
// the environment leaves them out). BTREE_BENCH_ROUNDS=n runs each size n times, our side
// then SQLite's in every round, and each side's phase counts by its fastest
// round (every round's times go to standard error). The default is one
// round: a later round in the same process finds the memory SQLite's page
// cache took from malloc already mapped, while our cache maps its frames
// anew at every open, as it does for a user, so only the first round is the
// same work for both. Printed last, per size, our rate over SQLite's
// (1 = as fast):
//   kernel_open_ms <ms> / kernel_close_ms <ms>  (of the 1,000,000-key run)
//   btree_insert_vs_sqlite_100k <ratio>   btree_lookup_vs_sqlite_100k <ratio>
//   btree_insert_vs_sqlite_1m <ratio>     btree_lookup_vs_sqlite_1m <ratio>
// and the same with the suffix _2mb for the 2 MB caches; before them, per
// size, each side's CPU seconds and, for the look-ups, our page fixes,
// reads from the segment files and read system calls (/proc/self/io) and
// SQLite's cache misses per key.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <strings.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-disk-sum.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

int g_cache_kb = 256 * 1024;

std::string g_dir;
char g_msg[SY_MSG_SIZE];
std::vector<std::string> g_keys;
std::vector<int> g_order;

// SQLite's mapping for its third run: more than its file at 1,000,000 keys.
constexpr long long kSqliteMmapBytes = 1LL << 30;

enum Side { kOurs, kSqlite, kSqliteMapped, kSides };

struct Figures {
  double rate[kSides][2] = {};  // [side][insert, lookup]
  double cpu[kSides][2] = {};   // CPU seconds of the same phases
  double open_ms = 0, close_ms = 0;
  // Our look-up phase per key: page fixes, and reads from the segment
  // files (fixes the cache did not hold).
  double fixes_per_lookup = 0, reads_per_lookup = 0;
  // Our look-up phase per key: read system calls of the process (pread
  // and the like; a page copied from a mapping makes none).
  double read_calls_per_lookup = 0;
  // SQLite's look-up phase per key: pages its cache did not hold.
  double sqlite_misses_per_lookup = 0;
};

// The cache's fix and read counts so far.
void cache_counts(C_BUFFER_CACHE* c, double* fixes, double* reads) {
  int parts, frames0, page_size, sf, sr, xf, xr, fr, ca, fx;
  double new_pages, shared, excl, shared_hits, cached_hits, unfixes, writes;
  bcache_monitor(c, &parts, &frames0, &page_size, &new_pages, &shared, &excl, &shared_hits, &cached_hits, &unfixes,
                 reads, &writes, &sf, &sr, &xf, &xr, &fr, &ca, &fx);
  *fixes = shared + excl;
}

// The read system calls the process has made so far (syscr of
// /proc/self/io); -1 where the system does not count them.
double read_calls() {
  FILE* f = fopen("/proc/self/io", "r");
  if (!f) return -1;
  char line[128];
  double n = -1;
  while (fgets(line, sizeof(line), f))
    if (strncmp(line, "syscr:", 6) == 0) n = atof(line + 6);
  fclose(f);
  return n;
}

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the process: on a shared machine the wall time of a phase
// also holds the time others ran; the CPU time shows the work itself.
double cpu_s() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void make_keys(int n) {
  std::mt19937_64 rng(20261215);
  std::vector<std::string> keys;
  keys.reserve((size_t)n);
  const char alpha[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  while ((int)keys.size() < n) {
    int len = 6 + (int)(rng() % 9);
    std::string k((size_t)len, 'a');
    for (int i = 0; i < len; i++) k[(size_t)i] = alpha[rng() % 36];
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::shuffle(keys.begin(), keys.end(), rng);
  g_keys.swap(keys);
  g_order.resize(g_keys.size());
  for (size_t i = 0; i < g_order.size(); i++) g_order[i] = (int)i;
  std::shuffle(g_order.begin(), g_order.end(), rng);
}

void clear_dir() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_dir, ec)) std::filesystem::remove_all(e.path(), ec);
}

bool run_ours(Figures* fig) {
  C_WORKSPACE* w = wsp_current();
  const char* devs[1] = {g_dir.c_str()};
  int session = -1;
  C_DISK disk;
  C_STORAGE_FILE_POOL pool;
  const double t_open = now_s(), c_open = cpu_s();
  if (hnd_manager_init(g_msg, 8, HND_DEFAULT_RETRY_TIME) < 0) return false;
  if (oftab_init(g_msg, &w->oftab, 64) < 0) return false;
  if (bcache_init(&w->bcache, g_msg, g_cache_kb, 32, 0, 0) < 0) return false;
  if (new_session_handle(g_msg, &session) < 0) return false;
  session_set_message_buffer(session, g_msg);
  if (disk_open(&disk, g_msg, "bench", 1, devs, 1, 64, 0) < 0) return false;
  // As a volume keeps them by default; PAGE_CHECKSUM=NO measures without.
  const char* sums = getenv("PAGE_CHECKSUM");
  if (disk_keep_page_sums(&disk, g_msg, !(sums && !strcasecmp(sums, "NO"))) < 0) return false;
  fig->open_ms = (now_s() - t_open) * 1000;
  bool ok = false;
  if (disk_create(&disk, session, 64, 0) == 0 && sfpool_init_sized(&pool, g_msg, nullptr, 64, 4) == 0) {
    int no = -1;
    C_STORAGE_FILE* f = nullptr;
    if (sfile_create_index(&pool, session, 1, -1, &no) == 0 && (f = sfile_open_index(&pool, session, 1, no)) != nullptr) {
      ok = true;
      for (const std::string& k : g_keys) {
        int32_t key_no;
        if (btr_insert(session, f->btree, k.data(), (int)k.size(), 0, 0, 0, 0, &key_no, nullptr, nullptr) != 0) {
          fprintf(stderr, "insert failed: %s\n", g_msg);
          ok = false;
          break;
        }
      }
      int n = 0;
      if (ok && (bcache_sync(&w->bcache, session, 1, &n) < 0 || disk_flush_files(&disk, session) < 0)) ok = false;
      fig->rate[0][0] = (double)g_keys.size() / (now_s() - t_open);
      fig->cpu[0][0] = cpu_s() - c_open;
      double fixes0, reads0;
      cache_counts(&w->bcache, &fixes0, &reads0);
      const double calls0 = read_calls();
      double t0 = now_s(), c0 = cpu_s();
      for (int i : g_order) {
        int32_t key_no = -1;
        if (ok && btr_lookup(session, f->btree, g_keys[(size_t)i].c_str(), &key_no) != 0) {
          fprintf(stderr, "lookup failed: %s\n", g_msg);
          ok = false;
        }
      }
      const double t_close = now_s();
      fig->read_calls_per_lookup = (read_calls() - calls0) / (double)g_order.size();
      double fixes1, reads1;
      cache_counts(&w->bcache, &fixes1, &reads1);
      fig->fixes_per_lookup = (fixes1 - fixes0) / (double)g_order.size();
      fig->reads_per_lookup = (reads1 - reads0) / (double)g_order.size();
      sfile_close_index(&pool, session, f);
      sfpool_finalize(&pool);
      disk_close(&disk);
      bcache_finalize(&w->bcache);
      oftab_finalize(&w->oftab);
      hnd_manager_free();
      const double t_end = now_s();
      fig->close_ms = (t_end - t_close) * 1000;
      fig->rate[0][1] = (double)g_order.size() / (t_end - t0);
      fig->cpu[0][1] = cpu_s() - c0;
      if (!ok) fprintf(stderr, "%s\n", g_msg);
      return ok;
    }
    sfpool_finalize(&pool);
  }
  fprintf(stderr, "%s\n", g_msg);
  disk_close(&disk);
  bcache_finalize(&w->bcache);
  oftab_finalize(&w->oftab);
  hnd_manager_free();
  return false;
}

bool run_sqlite(Figures* fig, Side side) {
  sqlite3* db = nullptr;
  std::string path = g_dir + "/bench.sqlite";
  const double t_open = now_s(), c_open = cpu_s();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  char pragmas[200];
  snprintf(pragmas, sizeof(pragmas), "PRAGMA page_size=4096; PRAGMA cache_size=-%d; PRAGMA synchronous=FULL; PRAGMA mmap_size=%lld;",
           g_cache_kb, side == kSqliteMapped ? kSqliteMmapBytes : 0LL);
  bool ok = sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "CREATE TABLE k (t TEXT PRIMARY KEY, n INTEGER) WITHOUT ROWID", nullptr, nullptr,
                         nullptr) == SQLITE_OK;
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO k VALUES (?, ?)", -1, &ins, nullptr);
  sqlite3_prepare_v2(db, "SELECT n FROM k WHERE t = ?", -1, &sel, nullptr);
  ok = ok && ins != nullptr && sel != nullptr;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (size_t i = 0; ok && i < g_keys.size(); i++) {
    sqlite3_bind_text(ins, 1, g_keys[i].data(), (int)g_keys[i].size(), SQLITE_STATIC);
    sqlite3_bind_int(ins, 2, (int)i);
    if (sqlite3_step(ins) != SQLITE_DONE) ok = false;
    sqlite3_reset(ins);
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) ok = false;
  fig->rate[side][0] = (double)g_keys.size() / (now_s() - t_open);
  fig->cpu[side][0] = cpu_s() - c_open;
  int cur = 0, high = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &cur, &high, 1);
  const double t0 = now_s(), c0 = cpu_s();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i : g_order) {
    const std::string& k = g_keys[(size_t)i];
    sqlite3_bind_text(sel, 1, k.data(), (int)k.size(), SQLITE_STATIC);
    if (sqlite3_step(sel) != SQLITE_ROW) ok = false;
    sqlite3_reset(sel);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &cur, &high, 0);
  if (side == kSqlite) fig->sqlite_misses_per_lookup = (double)cur / (double)g_order.size();
  if (!ok) fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(ins);
  sqlite3_finalize(sel);
  sqlite3_close(db);
  fig->rate[side][1] = (double)g_order.size() / (now_s() - t0);
  fig->cpu[side][1] = cpu_s() - c0;
  return ok;
}

struct Run {
  int keys, cache_kb;
  Figures fig;
};
std::vector<Run> g_runs;

int g_rounds = 1;

// Keeps the fastest of each side's phases (and the least CPU time, open and
// close time) over the rounds.
void keep_best(Figures* best, const Figures& round, bool first) {
  for (int side = 0; side < kSides; side++)
    for (int phase = 0; phase < 2; phase++) {
      if (first || round.rate[side][phase] > best->rate[side][phase]) best->rate[side][phase] = round.rate[side][phase];
      if (first || round.cpu[side][phase] < best->cpu[side][phase]) best->cpu[side][phase] = round.cpu[side][phase];
    }
  if (first || round.open_ms < best->open_ms) best->open_ms = round.open_ms;
  if (first || round.close_ms < best->close_ms) best->close_ms = round.close_ms;
  best->fixes_per_lookup = round.fixes_per_lookup;
  best->reads_per_lookup = round.reads_per_lookup;
  best->read_calls_per_lookup = round.read_calls_per_lookup;
  best->sqlite_misses_per_lookup = round.sqlite_misses_per_lookup;
}

void BM_BtreeVsSqlite(benchmark::State& state) {
  Figures fig;
  g_cache_kb = (int)state.range(1);
  if ((int)g_keys.size() != state.range(0)) make_keys((int)state.range(0));
  for (auto _ : state) {
    for (int r = 0; r < g_rounds; r++) {
      Figures round;
      clear_dir();
      if (!run_ours(&round)) {
        state.SkipWithError("run failed");
        return;
      }
      for (Side side : {kSqlite, kSqliteMapped}) {
        clear_dir();
        if (!run_sqlite(&round, side)) {
          state.SkipWithError("run failed");
          return;
        }
      }
      fprintf(stderr, "round %d: insert ours %.3f s (cpu %.3f) sqlite %.3f s (cpu %.3f), lookup ours %.3f s (cpu %.3f) sqlite %.3f s (cpu %.3f)\n", r + 1,
              (double)g_keys.size() / round.rate[0][0], round.cpu[0][0], (double)g_keys.size() / round.rate[1][0], round.cpu[1][0],
              (double)g_keys.size() / round.rate[0][1], round.cpu[0][1], (double)g_keys.size() / round.rate[1][1], round.cpu[1][1]);
      keep_best(&fig, round, r == 0);
    }
    state.SetIterationTime((double)g_keys.size() / fig.rate[0][0] + (double)g_keys.size() / fig.rate[0][1]);
  }
  clear_dir();
  state.counters["ours_insert_per_s"] = fig.rate[0][0];
  state.counters["ours_lookup_per_s"] = fig.rate[0][1];
  state.counters["sqlite_insert_per_s"] = fig.rate[1][0];
  state.counters["sqlite_lookup_per_s"] = fig.rate[1][1];
  state.counters["kernel_open_ms"] = fig.open_ms;
  state.counters["kernel_close_ms"] = fig.close_ms;
  g_runs.push_back({(int)state.range(0), g_cache_kb, fig});
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = getenv("TMPDIR");
  std::string t = std::string(tmp != nullptr ? tmp : "/tmp") + "/btree-bench-XXXXXX";
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  if (mkdtemp(b.data()) == nullptr) return 1;
  g_dir = b.data();
  const char* n = getenv("BTREE_BENCH_KEYS");
  const char* rounds = getenv("BTREE_BENCH_ROUNDS");
  if (rounds != nullptr && atoi(rounds) > 0) g_rounds = atoi(rounds);
  auto* bm = benchmark::RegisterBenchmark("BM_BtreeVsSqlite", BM_BtreeVsSqlite);
  for (int cache_kb : {256 * 1024, 2048}) {
    if (n != nullptr && atoi(n) > 0)
      bm->Args({atoi(n), cache_kb});
    else
      bm->Args({100000, cache_kb})->Args({1000000, cache_kb});
  }
  bm->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
  if (g_runs.empty()) return 1;
  // The open and close times of the largest run at the 256 MB cache.
  const Run* largest = &g_runs.front();
  for (const Run& r : g_runs)
    if (r.cache_kb == largest->cache_kb && r.keys > largest->keys) largest = &r;
  const Figures& last = largest->fig;
  printf("both sides sync at commit (ours: pages written, segment files fdatasync'ed; sqlite: synchronous=FULL)\n");
  printf("fastest of %d rounds per side and phase\n", g_rounds);
  printf("kernel_open_ms %.1f\n", last.open_ms);
  printf("kernel_close_ms %.1f\n", last.close_ms);
  for (const Run& r : g_runs) {
    const Figures& fig = r.fig;
    std::string size = r.keys % 1000000 == 0 ? std::to_string(r.keys / 1000000) + "m" : std::to_string(r.keys / 1000) + "k";
    if (r.cache_kb != 256 * 1024) size += "_" + std::to_string(r.cache_kb / 1024) + "mb";
    printf("%s keys, CPU seconds: insert ours %.3f sqlite %.3f, lookup ours %.3f sqlite %.3f\n", size.c_str(),
           fig.cpu[0][0], fig.cpu[1][0], fig.cpu[0][1], fig.cpu[1][1]);
    printf("%s keys, per look-up ours: %.2f page fixes, %.2f pages read from the segment files; sqlite: %.2f pages read\n",
           size.c_str(), fig.fixes_per_lookup, fig.reads_per_lookup, fig.sqlite_misses_per_lookup);
    printf("%s keys, per look-up ours: %.2f read system calls\n", size.c_str(), fig.read_calls_per_lookup);
    printf("btree_insert_vs_sqlite_%s %.2f\n", size.c_str(), fig.rate[1][0] > 0 ? fig.rate[0][0] / fig.rate[1][0] : 0.0);
    printf("btree_lookup_vs_sqlite_%s %.2f\n", size.c_str(), fig.rate[1][1] > 0 ? fig.rate[0][1] / fig.rate[1][1] : 0.0);
    printf("note: %s keys, sqlite with mmap_size %lld: lookup cpu %.3f s; ours over it %.2f (by wall time), %.2f (by CPU)\n",
           size.c_str(), kSqliteMmapBytes, fig.cpu[kSqliteMapped][1],
           fig.rate[kSqliteMapped][1] > 0 ? fig.rate[kOurs][1] / fig.rate[kSqliteMapped][1] : 0.0,
           fig.cpu[kOurs][1] > 0 ? fig.cpu[kSqliteMapped][1] / fig.cpu[kOurs][1] : 0.0);
  }
  return 0;
}
