// Sessions and the export frame.
//  - session cycles: ts_session_connect, ts_volume_open, ts_volume_close and
//    ts_session_disconnect, one after the other, from 8 threads at once
//    (cycles per second over all threads);
//  - frame overhead: a shared fix and unfix of a page already in the buffer
//    cache (one byte read in between; the cheapest operation an export can
//    run), called directly and inside the volume-handle export frame
//    (handle and session lookups, the call mark, the state checks, the
//    result handling), both from the same thread over the same 256 pages.
//    Rounds of both are interleaved and their fastest rounds compared; on a
//    shared machine the fastest round is the one least disturbed. The same
//    is shown, for scale, for a page read from its segment file
//    (vol_read_page, the operation of the page-read query).
// The last two lines printed are
//   session_cycle_per_s <n>
//   frame_overhead_ns <n>
// the cycles per second of the 8 threads together, and the extra time of
// the framed cached fix over the direct one, in nanoseconds per call.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sys.h"
#include "src-ts/ts-volmgr-handle.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-volinfo.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kPages = 256;
constexpr int kRoundOps = 100000;
constexpr int kRounds = 25;
constexpr int kCycleThreads = 8;
constexpr double kCycleSeconds = 2.0;

std::string g_dir;
char g_msg[SY_MSG_SIZE];
int g_session = -1;
int g_volume_handle = -1;
int g_volume_id = -1;
std::vector<int> g_pages;
bool g_ready = false;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The kernel from a configuration file with one volume "B", created, with
// kPages pages of file 1 cached, and a session with a volume handle on it.
bool setup() {
  char tmpl[] = "/tmp/session-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  g_dir = tmpl;
  mkdir((g_dir + "/v").c_str(), 0700);
  mkdir((g_dir + "/l").c_str(), 0700);
  write_file(g_dir + "/b.rc", "VOLUME_DEVICE = \"" + g_dir + "/v\"\nLOG_DEVICE = \"" + g_dir + "/l\"\n");
  write_file(g_dir + "/sys.rc", "VOLUME = B, \"" + g_dir + "/b.rc\"\n");
  if (ts_sys_initialize(g_msg, (g_dir + "/sys.rc").c_str()) < 0) return false;
  if (ts_session_connect(g_msg, &g_session) < 0) return false;
  session_set_message_buffer(g_session, g_msg);
  if (volmgr_find(g_msg, wsp_volumes(), "B", &g_volume_id) < 0) return false;
  C_VOLUME* v = volmgr_volume(wsp_volumes(), g_volume_id);
  if (vol_create(v, g_session, 0) < 0) return false;
  C_BUFFER_CACHE* c = &wsp_current()->bcache;
  for (int i = 0; i < kPages; i++) {
    int p;
    if (disk_alloc_page(&v->disk, g_session, 1, -1, &p) < 0) return false;
    C_BUFFER* f;
    if (bcache_new_page(c, g_session, &f, g_volume_id, 1, p) < 0) return false;
    memset(f->page, i & 0xFF, 4096);
    buf_set_dirty(f, 1);
    bcache_unfix_page(c, g_session, f);
    g_pages.push_back(p);
  }
  int written = 0;
  if (ts_sys_sync(g_msg, g_session, &written) < 0) return false;
  if (new_volume_handle(g_msg, g_session, &g_volume_handle) < 0) return false;
  if (vol_open_for_handle(g_msg, find_volume_handle(g_msg, g_volume_handle), "B", 0) < 0) return false;
  g_ready = true;
  return true;
}

void teardown() {
  if (g_session >= 0) ts_session_disconnect(g_msg, g_session);
  ts_sys_finalize();
  if (!g_dir.empty()) std::system(("rm -rf '" + g_dir + "'").c_str());
}

// The operation: a shared fix of a cached page, one byte read, unfix.
inline int read_page(int session, int page) {
  C_BUFFER_CACHE* c = &wsp_current()->bcache;
  C_BUFFER* f;
  if (bcache_fix_page(c, session, &f, g_volume_id, 1, page, 0) < 0) return -1;
  int b = f->page[100];
  bcache_unfix_page(c, session, f);
  return b;
}

// The same inside the export frame, as an export on a volume handle runs it.
int framed_read_page(char* msg, int volume_handle, int page) {
  TsFrame f;
  int r = f.enter_volume(msg, volume_handle, 0);
  if (r < 0) return r;
  return f.finish(read_page(f.session(), page), 0);
}

// A page of the volume read from its segment file.
uint8_t g_page[4096];
inline int disk_page(C_VOLUME* v, int session, int page) {
  int id = 0;
  if (vol_read_page(v, session, page, g_page, &id) < 0) return -1;
  return g_page[100];
}

int framed_disk_page(char* msg, int volume_handle, int page) {
  TsFrame f;
  int r = f.enter_volume(msg, volume_handle, 0);
  if (r < 0) return r;
  return f.finish(disk_page(f.volume()->volume, f.session(), page), 0);
}

int64_t sink = 0;

// Seconds for ops calls of the direct (framed 0) or framed operation, on
// cached pages (disk 0) or pages read from the segment file.
double run(int ops, int framed, int disk) {
  char msg[SY_MSG_SIZE];
  C_VOLUME* v = volmgr_volume(wsp_volumes(), g_volume_id);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < ops; i++) {
    int page = g_pages[(size_t)i % g_pages.size()];
    if (disk) sink += framed ? framed_disk_page(msg, g_volume_handle, page) : disk_page(v, g_session, page);
    else sink += framed ? framed_read_page(msg, g_volume_handle, page) : read_page(g_session, page);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The fastest of interleaved rounds of the direct and the framed form: on a
// machine shared with other work the fastest round is the one least
// disturbed.
void compare(int ops, int disk, double* direct, double* framed) {
  run(ops, 0, disk);  // warm both paths
  run(ops, 1, disk);
  std::vector<double> d, f;
  for (int r = 0; r < kRounds; r++) {
    d.push_back(run(ops, 0, disk));
    f.push_back(run(ops, 1, disk));
  }
  std::sort(d.begin(), d.end());
  std::sort(f.begin(), f.end());
  *direct = d[0] / ops;
  *framed = f[0] / ops;
}

void BM_page_read_direct(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("set-up failed");
    return;
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(read_page(g_session, g_pages[i++ % g_pages.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_page_read_direct);

void BM_page_read_in_frame(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("set-up failed");
    return;
  }
  char msg[SY_MSG_SIZE];
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(framed_read_page(msg, g_volume_handle, g_pages[i++ % g_pages.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_page_read_in_frame);

// One session's life with a volume open in it, repeated by each thread for
// the given time; all cycles of all threads per second.
double session_cycles_per_second() {
  std::atomic<long> cycles{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> ts;
  auto t0 = std::chrono::steady_clock::now();
  for (int t = 0; t < kCycleThreads; t++)
    ts.emplace_back([&] {
      char msg[SY_MSG_SIZE];
      char name[] = "B";
      long n = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        int s = -1, v = -1;
        if (ts_session_connect(msg, &s) < 0 || ts_volume_open(msg, s, name, 0, &v) < 0 ||
            ts_volume_close(msg, v) < 0 || ts_session_disconnect(msg, s) < 0) {
          fprintf(stderr, "cycle failed: %s\n", msg);
          failed.store(true);
          break;
        }
        n++;
      }
      cycles.fetch_add(n);
    });
  int64_t until = sy_clock_ms() + (int64_t)(kCycleSeconds * 1000);
  while (sy_clock_ms() < until && !failed.load()) sy_sleep_ms(10);
  stop.store(true);
  for (auto& t : ts) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return failed.load() ? 0 : (double)cycles.load() / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (!setup()) {
    fprintf(stderr, "set-up failed: %s\n", g_msg);
    teardown();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  double cd, cf, d, f;
  compare(kRoundOps, 0, &cd, &cf);
  printf("cached page fix: direct %.1f ns, in the export frame %.1f ns (frame %.1f ns)\n", cd * 1e9, cf * 1e9,
         (cf - cd) * 1e9);
  compare(kRoundOps / 10, 1, &d, &f);
  printf("page read from the segment file: direct %.1f ns, in the export frame %.1f ns\n", d * 1e9, f * 1e9);
  double cycles = session_cycles_per_second();
  teardown();
  printf("session_cycle_per_s %.0f\n", cycles);
  printf("frame_overhead_ns %.1f\n", (cf - cd) * 1e9);
  return sink == -1 ? 1 : 0;
}
