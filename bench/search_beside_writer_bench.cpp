// Searches beside a busy writer, through the public header: four reader
// sessions each begin a read transaction, look up one record by its title
// and end the transaction, over and over, while one session commits
// transactions of 1 to 20 records back to back (the indexing engine during
// a full scan). Three runs of kSeconds each: the readers alone, the writer
// alone, both together; then the same with dirty reads and writes. Printed:
//   readers alone, beside the writer (searches per second of the four) and
//   the ratio; the writer alone, beside the readers (commits per second)
//   and the ratio; the p50 and p99 wait for a read transaction's begin
//   beside the writer; the writer's time per commit in its begin, its
//   stores and its end, alone and beside the readers (where the writer's
//   time goes when it shares the processors with them).
// The last lines printed are
//   search_beside_writer_readers <ratio>   (goal: at least 0.3)
//   search_beside_writer_writer <ratio>    (goal: at least 0.5)
//   search_beside_writer_dirty_readers <ratio>, ..._dirty_writer <ratio>
//   search_beside_writer_wait_p50_ms <ms>
//   search_beside_writer_wait_p99_ms <ms>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src-ts/hwzl.h"

namespace {

constexpr int kReaders = 4;
constexpr int kSeed = 2000;  // records stored before the runs
constexpr double kSeconds = 3.0;

char g_msg[1024];
std::string g_dir;
int g_session = -1, g_volume = -1, g_table = -1;
std::atomic<int> g_committed{0};
int g_next = 0;
char g_name[] = "B";

using Clock = std::chrono::steady_clock;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The title of record n: "t" and its number.
void title_of(int n, char* out, size_t size) { snprintf(out, size, "t%d", n); }

bool store(int n) {
  char id[16], title[16];
  snprintf(id, sizeof id, "%d", n);
  title_of(n, title, sizeof title);
  char* values[] = {id, title};
  int lengths[] = {(int)strlen(id), (int)strlen(title)};
  return ts_table_store_record(g_msg, g_table, values, lengths, 0, 0) == 0 &&
         ts_table_insert_internal_keyword(g_msg, g_table, (char*)"title", title, n, nullptr, 0) == 0;
}

bool setup() {
  char tmpl[] = "/tmp/beside-writer-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  g_dir = tmpl;
  mkdir((g_dir + "/v").c_str(), 0700);
  mkdir((g_dir + "/l").c_str(), 0700);
  write_file(g_dir + "/b.rc", "VOLUME_DEVICE = \"" + g_dir + "/v\"\nLOG_DEVICE = \"" + g_dir + "/l\"\n");
  write_file(g_dir + "/sys.rc", "SYS_LOG = \"" + g_dir + "/kernel.log\"\nVOLUME = B, \"" + g_dir + "/b.rc\"\n");
  char* fields[] = {(char*)"id", (char*)"title"};
  char* types[] = {(char*)"STRING PRIMARY", (char*)"STRING VERBATIM"};
  char* members[] = {(char*)"title"};
  int count = 0;
  if (ts_sys_initialize(g_msg, (g_dir + "/sys.rc").c_str()) != 0 || ts_sys_create_volume(g_msg, g_name, 0) != 0 ||
      ts_session_connect(g_msg, &g_session) != 0 || ts_volume_open(g_msg, g_session, g_name, 0, &g_volume) != 0 ||
      ts_volume_bot(g_msg, g_volume, 1, 0, 0) != 0 ||
      ts_volume_create_table(g_msg, g_volume, (char*)"T", fields, types, 2, nullptr, 0) != 0 ||
      ts_table_open(g_msg, g_volume, (char*)"T", &g_table, &count) != 0 ||
      ts_table_create_index(g_msg, g_table, (char*)"ix_title", members, 1) != 0)
    return false;
  for (int i = 0; i < kSeed; i++)
    if (!store(i)) return false;
  if (ts_volume_eot(g_msg, g_volume) != 0) return false;
  g_next = kSeed;
  g_committed = kSeed;
  return true;
}

struct Run {
  long searches = 0, commits = 0, failures = 0;
  std::vector<double> waits_ms;  // of the readers' begins
  // The writer's milliseconds in its begins, its stores and its ends.
  double begin_ms = 0, store_ms = 0, end_ms = 0;
};

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Readers and/or the writer for kSeconds; dirty: both take the dirty modes
// (DIRTY_READ beside DIRTY_WRITE, ALLOW_DIRTY_READ being on by default).
Run run(bool readers, bool writer, int dirty) {
  Run out;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  std::vector<Run> per(kReaders);
  if (readers) {
    for (int r = 0; r < kReaders; r++) {
      threads.emplace_back([&, r] {
        char msg[1024];
        int session = -1, volume = -1, table = -1, fields = 0;
        if (ts_session_connect(msg, &session) != 0 || ts_volume_open(msg, session, g_name, 0, &volume) != 0 ||
            ts_table_open(msg, volume, (char*)"T", &table, &fields) != 0) {
          per[r].failures++;
          return;
        }
        std::mt19937 rng(r);
        while (!stop.load(std::memory_order_relaxed)) {
          int want = (int)(rng() % (unsigned)g_committed.load());
          auto t0 = Clock::now();
          if (ts_volume_bot(msg, volume, 0, 0, dirty) != 0) {
            per[r].failures++;
            continue;
          }
          per[r].waits_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          char title[16], where[48];
          title_of(want, title, sizeof title);
          snprintf(where, sizeof where, "title = '%s'", title);
          int ids[4], returned = 0, total = 0;
          char kw[8];
          if (ts_table_select(msg, table, where, (char*)"", 0, 0, 0, ids, 4, &returned, &total, kw, 8) != 0 ||
              returned != 1)
            per[r].failures++;
          ts_volume_eot(msg, volume);
          per[r].searches++;
        }
        ts_table_close(msg, table);
        ts_volume_close(msg, volume);
        ts_session_disconnect(msg, session);
      });
    }
  }
  auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
  std::mt19937 rng(7);
  if (writer) {
    while (Clock::now() < end) {
      auto t0 = Clock::now();
      if (ts_volume_bot(g_msg, g_volume, 1, 0, dirty) != 0) {
        out.failures++;
        break;
      }
      auto t1 = Clock::now();
      int n = 1 + (int)(rng() % 20);
      for (int i = 0; i < n; i++)
        if (!store(g_next + i)) out.failures++;
      auto t2 = Clock::now();
      if (ts_volume_eot(g_msg, g_volume) != 0) out.failures++;
      auto t3 = Clock::now();
      out.begin_ms += ms_between(t0, t1);
      out.store_ms += ms_between(t1, t2);
      out.end_ms += ms_between(t2, t3);
      g_next += n;
      g_committed = g_next;
      out.commits++;
    }
  } else {
    std::this_thread::sleep_until(end);
  }
  stop = true;
  for (auto& t : threads) t.join();
  for (const Run& p : per) {
    out.searches += p.searches;
    out.failures += p.failures;
    out.waits_ms.insert(out.waits_ms.end(), p.waits_ms.begin(), p.waits_ms.end());
  }
  return out;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[(size_t)(q * (double)(v.size() - 1))];
}

}  // namespace

int main() {
  if (!setup()) {
    fprintf(stderr, "set-up failed: %s\n", g_msg);
    return 1;
  }
  Run readers = run(true, false, 0);
  Run writer = run(false, true, 0);
  Run both = run(true, true, 0);
  Run dirty_readers = run(true, false, 1);
  Run dirty_writer = run(false, true, 1);
  Run dirty_both = run(true, true, 1);
  ts_table_close(g_msg, g_table);
  ts_sys_finalize();
  std::string cmd = "rm -rf '" + g_dir + "'";
  if (system(cmd.c_str()) != 0) {
  }
  long failures = readers.failures + writer.failures + both.failures + dirty_readers.failures +
                  dirty_writer.failures + dirty_both.failures;
  double r0 = readers.searches / kSeconds, r1 = both.searches / kSeconds;
  double w0 = writer.commits / kSeconds, w1 = both.commits / kSeconds;
  double dr0 = dirty_readers.searches / kSeconds, dr1 = dirty_both.searches / kSeconds;
  double dw0 = dirty_writer.commits / kSeconds, dw1 = dirty_both.commits / kSeconds;
  printf("readers (%d sessions): alone %.0f searches/s, beside the writer %.0f searches/s; dirty reads %.0f and %.0f\n",
         kReaders, r0, r1, dr0, dr1);
  printf("writer: alone %.1f commits/s, beside the readers %.1f commits/s; dirty %.1f and %.1f\n", w0, w1, dw0, dw1);
  auto per_commit = [](const char* what, const Run& r) {
    double n = r.commits > 0 ? (double)r.commits : 1;
    printf("writer %s, per commit: begin %.3f ms, stores %.3f ms, end %.3f ms\n", what, r.begin_ms / n,
           r.store_ms / n, r.end_ms / n);
  };
  per_commit("alone", writer);
  per_commit("beside the readers", both);
  per_commit("dirty, beside the readers", dirty_both);
  printf("read begin wait beside the writer: p50 %.3f ms, p99 %.3f ms (%zu begins); dirty p50 %.3f ms, p99 %.3f ms\n",
         percentile(both.waits_ms, 0.5), percentile(both.waits_ms, 0.99), both.waits_ms.size(),
         percentile(dirty_both.waits_ms, 0.5), percentile(dirty_both.waits_ms, 0.99));
  printf("failures: %ld\n", failures);
  printf("search_beside_writer_readers %.2f\n", r0 > 0 ? r1 / r0 : 0.0);
  printf("search_beside_writer_writer %.2f\n", w0 > 0 ? w1 / w0 : 0.0);
  printf("search_beside_writer_dirty_readers %.2f\n", dr0 > 0 ? dr1 / dr0 : 0.0);
  printf("search_beside_writer_dirty_writer %.2f\n", dw0 > 0 ? dw1 / dw0 : 0.0);
  printf("search_beside_writer_wait_p50_ms %.3f\n", percentile(both.waits_ms, 0.5));
  printf("search_beside_writer_wait_p99_ms %.3f\n", percentile(both.waits_ms, 0.99));
  return failures == 0 ? 0 : 1;
}
