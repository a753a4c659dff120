// Rowid lists of an index in an in-memory index file: merging one million
// rowids spread over 10,000 keys the way indexing hands them over (documents
// in rowid order, a batch of documents at a time, one merge per key and
// batch; key popularity skewed so that a few keys hold long chains), then
// reading the largest key's whole list. Printed at the end:
//   rowid_merge_per_s <rowids merged per second>
//   rowid_read_per_s <rowids read per second>
//   bytes_per_rowid <index file bytes per stored rowid>
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "tests/src-ts/ts-fpst_fixture.h"

namespace {

constexpr int kRowids = 1000000;
constexpr int kKeys = 10000;
constexpr int kBatch = 2000;

double g_merge_rate, g_read_rate, g_bytes_per_rowid;

struct Loaded {
  std::unique_ptr<FpstMemFile> file = std::make_unique<FpstMemFile>();
  T_FPST_INDEX ix;
  int32_t largest = 0;
};

std::unique_ptr<Loaded> g_loaded;

Loaded load(double* seconds) {
  Loaded l;
  l.file->add_keys(kKeys);
  l.ix = l.file->index(FPST_TYPE_ROWID, 0);
  std::mt19937 rng(42);
  // Key of each rowid: a skewed pick (square of a uniform) over the keys.
  std::vector<int32_t> key_of(kRowids);
  for (int i = 0; i < kRowids; i++) {
    double u = (double)(rng() % 1000000) / 1000000.0;
    key_of[i] = (int32_t)(u * u * u * kKeys);
  }
  std::vector<std::vector<int32_t>> by_key(kKeys);
  char msg[SY_MSG_SIZE] = "";
  auto t0 = std::chrono::steady_clock::now();
  for (int b = 0; b < kRowids; b += kBatch) {
    for (int i = b; i < b + kBatch && i < kRowids; i++) by_key[key_of[i]].push_back(i);
    for (int k = 0; k < kKeys; k++) {
      if (by_key[k].empty()) continue;
      if (fpst_merge_rowids(&l.ix, msg, k, by_key[k].data(), (int)by_key[k].size()) < 0) {
        fprintf(stderr, "merge failed: %s\n", msg);
        exit(1);
      }
      by_key[k].clear();
    }
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (int k = 0; k < kKeys; k++)
    if (l.file->keys[k].post_count > l.file->keys[l.largest].post_count) l.largest = k;
  return l;
}

void BM_RowidMerge(benchmark::State& state) {
  for (auto _ : state) {
    double s;
    g_loaded = std::make_unique<Loaded>(load(&s));
    Loaded& l = *g_loaded;
    g_merge_rate = kRowids / s;
    g_bytes_per_rowid = (double)l.file->pages.size() * RPAGE_SIZE / kRowids;
    state.SetIterationTime(s);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)kRowids);
}
BENCHMARK(BM_RowidMerge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RowidReadLargest(benchmark::State& state) {
  if (!g_loaded) {
    double s;
    g_loaded = std::make_unique<Loaded>(load(&s));
  }
  Loaded& l = *g_loaded;
  int n = l.file->keys[l.largest].post_count;
  std::vector<int32_t> out(n + 1);
  char msg[SY_MSG_SIZE] = "";
  int64_t total = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    int stored = 0;
    if (fpst_read_rowids(&l.ix, msg, l.largest, 0, INT32_MAX, -1, nullptr, 0, out.data(), n + 1, &stored) < 0) {
      state.SkipWithError(msg);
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
  printf("rowid_merge_per_s %.0f\n", g_merge_rate);
  printf("rowid_read_per_s %.0f\n", g_read_rate);
  printf("bytes_per_rowid %.2f\n", g_bytes_per_rowid);
  return 0;
}
