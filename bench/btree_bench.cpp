// The B-tree of an index against SQLite on the same machine:
//  - insert of N random keys into a fresh index (default 100,000 so that
//    a run takes seconds; BTREE_BENCH_KEYS=1000000 for the full figure) through the buffer cache, without a volume
//    transaction, then a synchronisation of the volume;
//  - N look-ups of the same keys in random order;
// and the same into an SQLite table with a TEXT PRIMARY KEY (one
// transaction for the inserts, prepared statements, a file in the same
// folder). The last two lines printed are
//   btree_insert_vs_sqlite <ratio>
//   btree_lookup_vs_sqlite <ratio>
// with our rate over SQLite's (1 = as fast).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

std::string g_dir;
const char* g_devs[1];
char g_msg[SY_MSG_SIZE];
int g_session = -1;
std::vector<std::string> g_keys;
std::vector<int> g_order;
double g_rate[2][2];  // [ours, sqlite][insert, lookup]

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void make_keys(int n) {
  std::mt19937_64 rng(20261215);
  std::vector<std::string> keys;
  keys.reserve(n);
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

bool run_ours() {
  C_WORKSPACE* w = wsp_current();
  if (hnd_manager_init(g_msg, 8, HND_DEFAULT_RETRY_TIME) < 0) return false;
  if (oftab_init(g_msg, &w->oftab, 64) < 0) return false;
  if (bcache_init(&w->bcache, g_msg, 256 * 1024, 32, 0, 0) < 0) return false;
  if (new_session_handle(g_msg, &g_session) < 0) return false;
  session_set_message_buffer(g_session, g_msg);
  C_DISK disk;
  if (disk_open(&disk, g_msg, "bench", 1, g_devs, 1, 64, 0) < 0) return false;
  bool ok = false;
  C_STORAGE_FILE_POOL pool;
  if (disk_create(&disk, g_session, 64, 0) == 0 && sfpool_init_sized(&pool, g_msg, nullptr, 64, 4) == 0) {
    int no = -1;
    C_STORAGE_FILE* f = nullptr;
    if (sfile_create_index(&pool, g_session, 1, -1, &no) == 0 &&
        (f = sfile_open_index(&pool, g_session, 1, no)) != nullptr) {
      ok = true;
      double t0 = now_s();
      for (const std::string& k : g_keys) {
        int32_t key_no;
        if (btr_insert(g_session, f->btree, k.data(), (int)k.size(), 0, 0, 0, 0, &key_no, nullptr, nullptr) != 0) {
          fprintf(stderr, "insert failed: %s\n", g_msg);
          ok = false;
          break;
        }
      }
      int n = 0;
      if (ok && bcache_sync(&w->bcache, g_session, 1, &n) < 0) ok = false;
      g_rate[0][0] = (double)g_keys.size() / (now_s() - t0);
      t0 = now_s();
      for (int i : g_order) {
        int32_t key_no = -1;
        if (ok && btr_lookup(g_session, f->btree, g_keys[(size_t)i].c_str(), &key_no) != 0) {
          fprintf(stderr, "lookup failed: %s\n", g_msg);
          ok = false;
        }
      }
      g_rate[0][1] = (double)g_order.size() / (now_s() - t0);
      sfile_close_index(&pool, g_session, f);
    }
    if (!ok) fprintf(stderr, "%s\n", g_msg);
    sfpool_finalize(&pool);
  }
  disk_close(&disk);
  bcache_finalize(&w->bcache);
  oftab_finalize(&w->oftab);
  hnd_manager_free();
  return ok;
}

bool run_sqlite() {
  sqlite3* db = nullptr;
  std::string path = g_dir + "/bench.sqlite";
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "CREATE TABLE k (t TEXT PRIMARY KEY, n INTEGER)", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO k VALUES (?, ?)", -1, &ins, nullptr);
  sqlite3_prepare_v2(db, "SELECT n FROM k WHERE t = ?", -1, &sel, nullptr);
  bool ok = ins != nullptr && sel != nullptr;
  double t0 = now_s();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (size_t i = 0; ok && i < g_keys.size(); i++) {
    sqlite3_bind_text(ins, 1, g_keys[i].data(), (int)g_keys[i].size(), SQLITE_STATIC);
    sqlite3_bind_int(ins, 2, (int)i);
    if (sqlite3_step(ins) != SQLITE_DONE) ok = false;
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  g_rate[1][0] = (double)g_keys.size() / (now_s() - t0);
  t0 = now_s();
  for (int i : g_order) {
    const std::string& k = g_keys[(size_t)i];
    sqlite3_bind_text(sel, 1, k.data(), (int)k.size(), SQLITE_STATIC);
    if (sqlite3_step(sel) != SQLITE_ROW) ok = false;
    sqlite3_reset(sel);
  }
  g_rate[1][1] = (double)g_order.size() / (now_s() - t0);
  sqlite3_finalize(ins);
  sqlite3_finalize(sel);
  sqlite3_close(db);
  return ok;
}

void BM_BtreeVsSqlite(benchmark::State& state) {
  for (auto _ : state) {
    if (!run_ours() || !run_sqlite()) {
      state.SkipWithError("run failed");
      return;
    }
    state.SetIterationTime((double)g_keys.size() * 2 / g_rate[0][0]);
  }
  state.counters["ours_insert_per_s"] = g_rate[0][0];
  state.counters["ours_lookup_per_s"] = g_rate[0][1];
  state.counters["sqlite_insert_per_s"] = g_rate[1][0];
  state.counters["sqlite_lookup_per_s"] = g_rate[1][1];
}
BENCHMARK(BM_BtreeVsSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = getenv("TMPDIR");
  std::string t = std::string(tmp != nullptr ? tmp : "/tmp") + "/btree-bench-XXXXXX";
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  if (mkdtemp(b.data()) == nullptr) return 1;
  g_dir = b.data();
  g_devs[0] = g_dir.c_str();
  const char* n = getenv("BTREE_BENCH_KEYS");
  make_keys(n != nullptr && atoi(n) > 0 ? atoi(n) : 100000);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string rm = g_dir + "/bench.sqlite";
  unlink(rm.c_str());
  for (int i = 0; i < 100; i++) {
    char seg[64];
    snprintf(seg, sizeof(seg), "/ts%05d.vdf", i);
    unlink((g_dir + seg).c_str());
  }
  rmdir(g_dir.c_str());
  printf("btree_insert_vs_sqlite %.2f\n", g_rate[1][0] > 0 ? g_rate[0][0] / g_rate[1][0] : 0.0);
  printf("btree_lookup_vs_sqlite %.2f\n", g_rate[1][1] > 0 ? g_rate[0][1] / g_rate[1][1] : 0.0);
  return 0;
}
