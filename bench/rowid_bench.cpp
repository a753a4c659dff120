// Rowid lists of an index on a real volume (segment files in a private
// temporary folder, pages through the buffer cache): merging one million
// rowids spread over 10,000 keys the way indexing hands them over
// (documents in rowid order, a batch of documents at a time, one merge per
// key and batch; key popularity skewed so that a few keys hold long
// chains), then reading the largest key's whole list. Printed at the end:
//   rowid_merge_per_s <rowids merged per second>
//   rowid_read_per_s <rowids read per second>
//   bytes_per_rowid <volume bytes the index took per stored rowid>
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kRowids = 1000000;
constexpr int kKeys = 10000;
constexpr int kBatch = 2000;

double g_merge_rate, g_read_rate, g_bytes_per_rowid;

void die(const char* what, const char* msg) {
  fprintf(stderr, "%s: %s\n", what, msg);
  exit(1);
}

// The kernel pieces an index needs, over one volume in a private folder.
struct Volume {
  char msg[SY_MSG_SIZE] = "";
  std::string dir;
  const char* devs[1];
  C_WORKSPACE* w = nullptr;
  C_DISK disk{};
  C_STORAGE_FILE_POOL pool{};
  int session = 0;
  int index_no = -1;
  C_STORAGE_FILE* file = nullptr;
  T_FPST_STORE store{};
  T_FPST_INDEX ix{};

  void open() {
    char tmpl[] = "/tmp/rowid-bench-XXXXXX";
    if (!mkdtemp(tmpl)) die("mkdtemp", "failed");
    dir = tmpl;
    devs[0] = dir.c_str();
    w = wsp_current();
    ts_conf()->sys_log_message = 0;
    if (hnd_manager_init(msg, 8, HND_DEFAULT_RETRY_TIME) < 0) die("handles", msg);
    if (oftab_init(msg, &w->oftab, 16) < 0) die("open files", msg);
    if (bcache_init(&w->bcache, msg, 64 * 1024, 32, 0, 0) < 0) die("cache", msg);
    if (new_session_handle(msg, &session) < 0) die("session", msg);
    session_set_message_buffer(session, msg);
    if (disk_open(&disk, msg, "vol", 1, devs, 1, 64, 0) < 0) die("disk", msg);
    if (disk_create(&disk, session, 64, 0) < 0) die("disk create", msg);
    if (sfpool_init_sized(&pool, msg, nullptr, 8000, 32) < 0) die("pool", msg);
    if (sfile_create_index(&pool, session, disk.volume_id, -1, &index_no) < 0) die("index", msg);
    file = sfile_acquire(&pool, session, disk.volume_id, index_no, FPST_TYPE_ROWID, nullptr);
    if (!file) die("acquire", msg);
    fpst_set_index_name(fpst_descriptor(file), "BENCH");
    if (fpst_store_bind(&store, file, session, &ix) < 0) die("bind", msg);
  }
  int64_t free_pages() {
    int64_t n = 0;
    for (int s = 1; s < disk_segment_count(&disk); s++) {
      int fe = 0, fp = 0;
      if (disk_segment_free_stats(&disk, session, s, &fe, &fp) < 0) die("free pages", msg);
      n += (int64_t)fe * DISK_EXTENT_PAGES + fp;
    }
    return n;
  }
  void close() {
    sfile_release(&pool, session, file);
    sfpool_finalize(&pool);
    int n;
    bcache_sync(&w->bcache, session, disk.volume_id, &n);
    bcache_invalidate(&w->bcache, disk.volume_id);
    disk_close(&disk);
    bcache_finalize(&w->bcache);
    oftab_finalize(&w->oftab);
    hnd_manager_free();
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
  }
};

Volume* g_vol = nullptr;
int32_t g_largest = 0;

void load(Volume& v, double* seconds) {
  char text[16];
  for (int k = 0; k < kKeys; k++) {
    snprintf(text, sizeof text, "k%05d", k);
    int32_t no = -1;
    if (btr_insert(v.session, v.file->btree, text, 6, -1, 0, 0, 0, &no, nullptr, nullptr) < 0) die("key", v.msg);
  }
  int64_t free_before = v.free_pages();
  std::mt19937 rng(42);
  // Key of each rowid: a skewed pick (cube of a uniform) over the keys.
  std::vector<int32_t> key_of(kRowids);
  for (int i = 0; i < kRowids; i++) {
    double u = (double)(rng() % 1000000) / 1000000.0;
    key_of[i] = (int32_t)(u * u * u * kKeys);
  }
  std::vector<std::vector<int32_t>> by_key(kKeys);
  std::vector<int> counts(kKeys);
  auto t0 = std::chrono::steady_clock::now();
  for (int b = 0; b < kRowids; b += kBatch) {
    for (int i = b; i < b + kBatch && i < kRowids; i++) by_key[key_of[i]].push_back(i);
    for (int k = 0; k < kKeys; k++) {
      if (by_key[k].empty()) continue;
      if (fpst_merge_rowid_list(&v.ix, v.msg, k, by_key[k].data(), (int)by_key[k].size()) < 0) die("merge", v.msg);
      counts[k] += (int)by_key[k].size();
      by_key[k].clear();
    }
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_bytes_per_rowid = (double)(free_before - v.free_pages()) * 4096 / kRowids;
  for (int k = 0; k < kKeys; k++)
    if (counts[k] > counts[g_largest]) g_largest = k;
}

void BM_RowidMerge(benchmark::State& state) {
  for (auto _ : state) {
    if (g_vol) {
      g_vol->close();
      delete g_vol;
    }
    g_vol = new Volume;
    g_vol->open();
    double s;
    load(*g_vol, &s);
    g_merge_rate = kRowids / s;
    state.SetIterationTime(s);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)kRowids);
}
BENCHMARK(BM_RowidMerge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RowidReadLargest(benchmark::State& state) {
  if (!g_vol) {
    g_vol = new Volume;
    g_vol->open();
    double s;
    load(*g_vol, &s);
  }
  Volume& v = *g_vol;
  std::vector<int32_t> out(kRowids + 1);
  int64_t total = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int stored = 0;
    if (fpst_read_posts_set(&v.ix, v.msg, g_largest, kRowids + 1, nullptr, 0, 0, INT32_MAX, out.data(), &stored, nullptr) <
        0) {
      state.SkipWithError(v.msg);
      return;
    }
    benchmark::DoNotOptimize(out.data());
    total += stored;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_read_rate = secs > 0 ? total / secs : 0;
  state.SetItemsProcessed(total);
}
BENCHMARK(BM_RowidReadLargest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_vol) {
    g_vol->close();
    delete g_vol;
  }
  printf("rowid_merge_per_s %.0f\n", g_merge_rate);
  printf("rowid_read_per_s %.0f\n", g_read_rate);
  printf("bytes_per_rowid %.2f\n", g_bytes_per_rowid);
  return 0;
}
