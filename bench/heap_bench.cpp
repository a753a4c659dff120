// The page heap against glibc malloc/free on one pattern: every thread keeps
// a window of live allocations of mixed sizes (16 bytes to 16 KB, spread
// evenly over the powers of two, the sizes kernel working memory asks for)
// and in each step frees the oldest and allocates the next size, touching
// the first and last byte. The last lines printed are
//   heap_vs_malloc <ratio>
//   heap_vs_malloc_8t <ratio>
//   heap_vs_malloc_threaded <ratio>
//   heap_rss_vs_malloc <ratio>
// with the rate of the heap over that of malloc (>1: the heap is faster):
// at one thread in a process that has had no other thread yet, at eight
// threads, and at one thread again once the process has had others; and
// last the memory the heap holds for one live set over what malloc holds
// for the same (<1: the heap holds less).
//
// The live set: in a process of its own for each side, 200,000 steps of
// the same pattern with a window of 10,000 live allocations, every byte
// of each allocation written; held is the growth of the process's
// resident size from before the first allocation to after the last step.
// Our heap is fixed as in the speed runs (all blocks made at once, eight
// blocks of 8 MB, their pages resident only once written) and rounds each
// request up to whole 1 KB pages with its header, and a freed run stays
// resident; glibc runs at its defaults (the trim threshold is raised only
// after these runs). The pages the heap has in use at the end are printed
// beside it. (The product's fixed profile sets no working memory, so its
// kernel's heap passes every request to malloc.)
//
// What each side does per step:
// - the heap: a fixed heap of eight 8 MB blocks of 1 KB pages, made before
//   the runs; each allocation takes a block lock, finds the lowest free run
//   of pages in the block's page map and writes a header with its page
//   count, block, file tag and line; each free takes the block lock again,
//   clears the run and marks the header freed. The lock is a locked
//   exchange, or a plain store while the process has never had a second
//   thread.
// - glibc: malloc and free as they come (thread cache, arenas per thread,
//   and no arena locks while the process has never had a second thread),
//   with one setting changed from its defaults: the trim threshold is
//   raised to 256 MB (mallopt below), so that free does not give the top of
//   the heap back to the system and malloc take it again mid-run, a cost
//   the heap, which keeps its blocks, never pays. Neither side returns
//   memory to the system during the runs.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kWindow = 32;
constexpr int kSizes = 4096;

C_PAGE_HEAP g_heap;

const std::vector<size_t>& sizes() {
  static const std::vector<size_t> table = [] {
    std::vector<size_t> t(kSizes);
    std::mt19937 rng(12345);
    for (size_t& s : t) {
      int bits = 4 + (int)(rng() % 11);  // 16 .. 16384
      s = ((size_t)1 << bits) + rng() % ((size_t)1 << bits);
      if (s > 16384) s = 16384;
    }
    return t;
  }();
  return table;
}

inline void touch(void* p, size_t n) {
  static_cast<volatile char*>(p)[0] = 1;
  static_cast<volatile char*>(p)[n - 1] = 1;
}

struct HeapOps {
  static void* alloc(size_t n) { return sy_heap_alloc_at(&g_heap, "bench/heap_bench", 1, n); }
  static void release(void* p) { sy_heap_free(&g_heap, p); }
  static long in_use_kb() { return (long)g_heap.n_block * (g_heap.block_size / 1024) - sy_heap_free_kb(&g_heap); }
};

struct MallocOps {
  static void* alloc(size_t n) { return malloc(n); }
  static void release(void* p) { free(p); }
  static long in_use_kb() { return (long)(mallinfo2().uordblks / 1024); }
};

template <class Ops>
void BM_mixed(benchmark::State& state) {
  const std::vector<size_t>& table = sizes();
  void* live[kWindow] = {};
  size_t next = (size_t)state.thread_index() * 977;
  for (int i = 0; i < kWindow; i++) {
    size_t n = table[next++ % kSizes];
    live[i] = Ops::alloc(n);
    touch(live[i], n);
  }
  int slot = 0;
  for (auto _ : state) {
    Ops::release(live[slot]);
    size_t n = table[next++ % kSizes];
    void* p = Ops::alloc(n);
    if (p == nullptr) {
      state.SkipWithError("allocation failed");
      break;
    }
    touch(p, n);
    live[slot] = p;
    slot = slot + 1 == kWindow ? 0 : slot + 1;
  }
  for (void*& p : live) {
    if (p != nullptr) Ops::release(p);
    p = nullptr;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_heap_mixed(benchmark::State& state) { BM_mixed<HeapOps>(state); }
void BM_malloc_mixed(benchmark::State& state) { BM_mixed<MallocOps>(state); }

// A process that has never had a second thread lets both sides skip their
// locks (glibc's arena locks and our block locks both come on when the C
// library creates the second thread), and once it has had one neither side
// does. So the one-thread pair runs twice, in the same state for both sides
// each time: first, before any other thread exists, then again, under its
// own names, after the eight-thread runs. The benchmarks run in the order
// registered here.
BENCHMARK(BM_heap_mixed)->Threads(1)->UseRealTime();
BENCHMARK(BM_malloc_mixed)->Threads(1)->UseRealTime();
BENCHMARK(BM_heap_mixed)->Threads(8)->UseRealTime();
BENCHMARK(BM_malloc_mixed)->Threads(8)->UseRealTime();
BENCHMARK(BM_heap_mixed)->Name("BM_heap_threaded")->Threads(1)->UseRealTime();
BENCHMARK(BM_malloc_mixed)->Name("BM_malloc_threaded")->Threads(1)->UseRealTime();

// Console output as usual, and the item rate of every benchmark kept by
// its name: the mean when repetitions were asked for, else the one run.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> means;
  std::map<std::string, std::pair<double, int>> runs;
  void ReportRuns(const std::vector<Run>& reported) override {
    for (const Run& r : reported) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean") {
        means[name] = it->second.value;
      } else if (r.run_type == Run::RT_Iteration) {
        runs[name].first += it->second.value;
        runs[name].second += 1;
      }
    }
    ConsoleReporter::ReportRuns(reported);
  }
  // The rate of the run of prefix at the given thread count.
  double rate(const std::string& prefix, int threads) const {
    const std::string tag = "threads:" + std::to_string(threads);
    auto matches = [&](const std::string& name) {
      return name.rfind(prefix, 0) == 0 && name.size() >= tag.size() &&
             name.compare(name.size() - tag.size(), tag.size(), tag) == 0;
    };
    for (const auto& [name, mean] : means)
      if (matches(name)) return mean;
    for (const auto& [name, sum] : runs)
      if (matches(name)) return sum.first / sum.second;
    return 0;
  }
};

constexpr int kLiveWindow = 10000;
constexpr int kLiveSteps = 200000;

long rss_kb() {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
  fclose(f);
  return kb;
}

// The live set of one side in this process: the kilobytes of resident
// growth it cost, and the bytes it asked for (requested).
template <class Ops>
long live_set_kb(long* requested, long* in_use_kb) {
  const std::vector<size_t>& table = sizes();
  std::vector<void*> live(kLiveWindow, nullptr);
  std::vector<size_t> held(kLiveWindow, 0);
  const long before = rss_kb();
  size_t next = 0;
  for (int step = 0; step < kLiveSteps; step++) {
    const int slot = step % kLiveWindow;
    if (live[(size_t)slot] != nullptr) Ops::release(live[(size_t)slot]);
    const size_t n = table[next++ % kSizes];
    void* p = Ops::alloc(n);
    if (p == nullptr) return -1;
    memset(p, step, n);
    live[(size_t)slot] = p;
    held[(size_t)slot] = n;
  }
  const long after = rss_kb();
  *in_use_kb = Ops::in_use_kb();
  *requested = 0;
  for (size_t n : held) *requested += (long)n;
  for (void* p : live) Ops::release(p);
  return after - before;
}

// Each side's live set in a child of its own, so that neither inherits
// the other's pages: held KB, requested bytes, KB in use at the end; held
// -1 on failure.
struct Live {
  long held_kb = -1, requested = 0, in_use_kb = 0;
};
template <class Ops>
Live live_set_in_child(bool make_heap) {
  int fd[2];
  Live r;
  if (pipe(fd) != 0) return r;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    char msg[SY_MSG_SIZE];
    if (!make_heap || sy_heap_init(msg, &g_heap, 8, 8 << 20, 1024, 0) == 0)
      r.held_kb = live_set_kb<Ops>(&r.requested, &r.in_use_kb);
    _exit(write(fd[1], &r, sizeof r) == (ssize_t)sizeof r ? 0 : 1);
  }
  close(fd[1]);
  if (pid < 0 || read(fd[0], &r, sizeof r) != (ssize_t)sizeof r) r.held_kb = -1;
  close(fd[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // The live sets first, while glibc still has its default settings.
  const Live heap_live = live_set_in_child<HeapOps>(true);
  const Live malloc_live = live_set_in_child<MallocOps>(false);
  if (heap_live.held_kb < 0 || malloc_live.held_kb < 0) {
    fprintf(stderr, "heap_bench: a live set failed\n");
    return 1;
  }
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  char msg[SY_MSG_SIZE];
  // The kernel's page size; eight blocks of 8 MB.
  if (sy_heap_init(msg, &g_heap, 8, 8 << 20, 1024, 0) != 0) {
    fprintf(stderr, "heap_bench: %s\n", msg);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  int empty = sy_heap_check_empty(&g_heap);
  sy_heap_finalize(&g_heap);
  if (empty != 0) {
    fprintf(stderr, "heap_bench: pages left in use\n");
    return 1;
  }

  fflush(stdout);
  struct Figure {
    const char* name;
    const char* ours;
    const char* theirs;
    int threads;
  };
  const Figure figures[3] = {
      {"heap_vs_malloc", "BM_heap_mixed/", "BM_malloc_mixed/", 1},
      {"heap_vs_malloc_8t", "BM_heap_mixed/", "BM_malloc_mixed/", 8},
      {"heap_vs_malloc_threaded", "BM_heap_threaded/", "BM_malloc_threaded/", 1},
  };
  for (const Figure& f : figures) {
    double ours = reporter.rate(f.ours, f.threads);
    double theirs = reporter.rate(f.theirs, f.threads);
    printf("%s %.2f\n", f.name, theirs > 0 ? ours / theirs : 0.0);
  }
  printf("live set of %d allocations, %ld bytes asked for: resident growth heap %ld KB, malloc %ld KB; in use at "
         "the end heap %ld KB (whole pages), malloc %ld KB (its chunks)\n",
         kLiveWindow, heap_live.requested, heap_live.held_kb, malloc_live.held_kb, heap_live.in_use_kb,
         malloc_live.in_use_kb);
  printf("heap_rss_vs_malloc %.2f\n",
         malloc_live.held_kb > 0 ? (double)heap_live.held_kb / (double)malloc_live.held_kb : 0.0);
  return 0;
}
