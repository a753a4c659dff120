// The page store under load:
//  - fix and unfix of pages that are already cached, shared mode, with one
//    and with eight threads (items per second);
//  - a sequential write of a 256 MB volume through the buffer cache (new
//    pages, dirty, unfix, then synchronisation and a data sync of the
//    segment files), timed against dd writing the same amount with
//    conv=fdatasync into the same folder. PAGESTORE_BENCH_PHASES=1 prints
//    the times of the write loop, the sync and the data sync.
// The last line printed is
//   pagestore_write_vs_dd <ratio>
// with the write rate of the page store over that of dd (1 = as fast).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_spawn.h"
#include "src-ts/ts-bcache.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-oftab.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kWritePages = 65536;  // 256 MB
constexpr int kCachedPages = 4096;

std::string g_dir;
const char* g_devs[1];
char g_msg[SY_MSG_SIZE];
int g_session = -1;
double g_write_seconds = 0;

bool setup_kernel(int cache_kb) {
  C_WORKSPACE* w = wsp_current();
  if (hnd_manager_init(g_msg, 64, HND_DEFAULT_RETRY_TIME) < 0) return false;
  if (oftab_init(g_msg, &w->oftab, 64) < 0) return false;
  if (bcache_init(&w->bcache, g_msg, cache_kb, 32, 0, 0) < 0) return false;
  if (new_session_handle(g_msg, &g_session) < 0) return false;
  session_set_message_buffer(g_session, g_msg);
  return true;
}

void teardown_kernel() {
  C_WORKSPACE* w = wsp_current();
  bcache_finalize(&w->bcache);
  oftab_finalize(&w->oftab);
  hnd_manager_free();
}

void remove_dir() {
  if (g_dir.empty()) return;
  std::string cmd = "rm -rf '" + g_dir + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", g_dir.c_str());
}

// A volume whose first kCachedPages pages of file 1 are cached.
struct CachedVolume {
  C_DISK disk;
  std::vector<int> pages;
  bool ok = false;
  CachedVolume() {
    if (!setup_kernel(64 * 1024)) return;
    if (disk_open(&disk, g_msg, "bench", 1, g_devs, 1, 64, 0) < 0) return;
    if (disk_create(&disk, g_session, 64, 0) < 0) return;
    for (int i = 0; i < kCachedPages; i++) {
      int p;
      if (disk_alloc_page(&disk, g_session, 1, -1, &p) < 0) return;
      C_BUFFER* f;
      if (bcache_new_page(&wsp_current()->bcache, g_session, &f, 1, 1, p) < 0) return;
      memset(f->page, i & 0xFF, 4096);
      buf_set_dirty(f, 1);
      bcache_unfix_page(&wsp_current()->bcache, g_session, f);
      pages.push_back(p);
    }
    ok = true;
  }
  ~CachedVolume() {
    bcache_invalidate(&wsp_current()->bcache, -1);
    disk_close(&disk);
    teardown_kernel();
  }
};

CachedVolume* g_cached = nullptr;

void BM_fix_unfix_cached(benchmark::State& state) {
  if (state.thread_index() == 0 && !g_cached) g_cached = new CachedVolume();
  // Threads meet at the start of the loop, after thread 0's set-up.
  int session = -1;
  char msg[SY_MSG_SIZE];
  size_t i = (size_t)state.thread_index() * 977;
  bool first = true;
  C_BUFFER_CACHE* c = &wsp_current()->bcache;
  for (auto _ : state) {
    if (first) {
      first = false;
      if (!g_cached || !g_cached->ok || new_session_handle(msg, &session) < 0) {
        state.SkipWithError("set-up failed");
        break;
      }
      session_set_message_buffer(session, msg);
    }
    C_BUFFER* f;
    int page = g_cached->pages[i++ % g_cached->pages.size()];
    if (bcache_fix_page(c, session, &f, 1, 1, page, 0) < 0) {
      state.SkipWithError(msg);
      break;
    }
    benchmark::DoNotOptimize(f->page[0]);
    bcache_unfix_page(c, session, f);
  }
  if (session >= 0) hnd_free_session(msg, session);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fix_unfix_cached)->Threads(1)->Threads(8)->UseRealTime();

// Through a cache of the configured default size (128 MB), so half of the
// pages are written back as their frames are reused and half at the sync.
void BM_sequential_write_256mb(benchmark::State& state) {
  for (auto _ : state) {
    if (!setup_kernel(128 * 1024)) {
      state.SkipWithError(g_msg);
      return;
    }
    std::string sub = g_dir + "/vol";
    if (mkdir(sub.c_str(), 0700) != 0) {
      state.SkipWithError("mkdir");
      return;
    }
    const char* devs[1] = {sub.c_str()};
    C_DISK disk;
    C_BUFFER_CACHE* c = &wsp_current()->bcache;
    if (disk_open(&disk, g_msg, "write", 2, devs, 1, 64, 0) < 0 || disk_create(&disk, g_session, 257, 0) < 0) {
      state.SkipWithError(g_msg);
      return;
    }
    // Whole extents of one file, allocated before the clock starts.
    std::vector<int> pages;
    while ((int)pages.size() < kWritePages) {
      int first;
      if (disk_alloc_extent(&disk, g_session, 1, -1, &first) < 0) {
        state.SkipWithError(g_msg);
        return;
      }
      for (int k = 0; k < 64; k++) pages.push_back(first + k);
    }
    int n;
    if (bcache_sync(c, g_session, -1, &n) < 0 || disk_flush_files(&disk, g_session) < 0) {
      state.SkipWithError(g_msg);
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kWritePages; i++) {
      C_BUFFER* f;
      if (bcache_new_page(c, g_session, &f, 2, 1, pages[i]) < 0) {
        state.SkipWithError(g_msg);
        return;
      }
      memset(f->page, i & 0xFF, 4096);
      buf_set_dirty(f, 1);
      bcache_unfix_page(c, g_session, f);
    }
    auto t1 = std::chrono::steady_clock::now();
    if (bcache_sync(c, g_session, -1, &n) < 0) {
      state.SkipWithError(g_msg);
      return;
    }
    auto t2 = std::chrono::steady_clock::now();
    if (disk_flush_files(&disk, g_session) < 0) {
      state.SkipWithError(g_msg);
      return;
    }
    if (getenv("PAGESTORE_BENCH_PHASES"))
      fprintf(stderr, "loop %.3f sync %.3f flush %.3f\n", std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(secs);
    g_write_seconds = secs;
    bcache_invalidate(c, -1);
    disk_close(&disk);
    teardown_kernel();
    std::string cmd = "rm -rf '" + sub + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", sub.c_str());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kWritePages * 4096);
}
BENCHMARK(BM_sequential_write_256mb)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// dd of the same size with a data sync at the end, timed here.
double time_dd() {
  std::string of = "of=" + g_dir + "/dd.tmp";
  const char* argv[] = {"dd", "if=/dev/zero", of.c_str(), "bs=1M", "count=256", "conv=fdatasync", nullptr};
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = bench_spawn_quiet(&pid, "dd", (char* const*)argv, {2});
  if (rc != 0) return -1;
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  unlink((g_dir + "/dd.tmp").c_str());
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "./pagestore-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("mkdtemp");
    return 1;
  }
  char* real = realpath(tmpl, nullptr);
  g_dir = real ? real : tmpl;
  free(real);
  g_devs[0] = g_dir.c_str();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_cached;
  g_cached = nullptr;
  double dd = time_dd();
  remove_dir();
  if (dd <= 0 || g_write_seconds <= 0) {
    printf("pagestore_write_vs_dd 0\n");
    return 1;
  }
  printf("pagestore_write_vs_dd %.3f\n", dd / g_write_seconds);
  return 0;
}
