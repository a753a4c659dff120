/*
 * Holds one static set of change counters and turns it into log lines, and writes progress lines
 * of long runs to the trace file. Callers raise the counters through the pointer from
 * update_stats; the reset and the report touch each one separately with relaxed order, so neither
 * is a snapshot while other threads are counting. The trace functions use no counters and return
 * at once when no trace file is open.
 */
#include "src-ts/ts-log-stats.h"

#include "src-ts/ts-log.h"
#include "sys/sy-date.h"

namespace {

T_UPDATE_STATS g_stats;

// A zero total gives 0.0 instead of a division by zero, so a line without counts logs 0.0 %.
double share(int part, double total) { return total > 0 ? 100.0 * part / total : 0.0; }

void line2(const char* head, int a, int b) {
  double t = (double)a + b;
  write_log_line(LOG_INFO, "%s: %d(%.1f %%) %d(%.1f %%).\n", head, a, share(a, t), b, share(b, t));
}

void line3(const char* head, int a, int b, int c) {
  double t = (double)a + b + c;
  write_log_line(LOG_INFO, "%s: %d(%.1f %%) %d(%.1f %%) %d(%.1f %%).\n", head, a, share(a, t), b, share(b, t), c,
                 share(c, t));
}

}  // namespace

T_UPDATE_STATS* update_stats(void) { return &g_stats; }

void reset_update_statistics(void) {
  for (std::atomic<int>* c : {&g_stats.inserted, &g_stats.updated, &g_stats.deleted, &g_stats.p2_delete_marked,
                              &g_stats.p2_delete_rebuilt, &g_stats.p3_delete_marked, &g_stats.p3_delete_rebuilt,
                              &g_stats.p2_insert_created, &g_stats.p2_insert_in_place, &g_stats.p2_insert_rewritten,
                              &g_stats.p3_insert_created, &g_stats.p3_insert_in_place, &g_stats.p3_insert_rewritten,
                              &g_stats.p2_refused_ring, &g_stats.p2_refused_tail, &g_stats.p2_refused_other,
                              &g_stats.p3_refused_ring, &g_stats.p3_refused_tail, &g_stats.p3_refused_other})
    c->store(0, std::memory_order_relaxed);
  // Stands outside the loop because this counter is 64 bits wide and the list holds pointers to
  // atomic int.
  g_stats.pages_changed.store(0, std::memory_order_relaxed);
}

void print_update_statistics(void) {
  auto v = [](const std::atomic<int>& c) { return c.load(std::memory_order_relaxed); };
  // Each count is loaded once, so the total and the shares agree with the numbers printed even if
  // counting goes on.
  int i = v(g_stats.inserted), u = v(g_stats.updated), d = v(g_stats.deleted);
  double total = (double)i + u + d;
  write_log_line(LOG_INFO, "Total %.0f: I=%d(%.1f) U=%d(%.1f) D=%d(%.1f).\n", total, i, share(i, total), u,
                 share(u, total), d, share(d, total));
  double pages = (double)g_stats.pages_changed.load(std::memory_order_relaxed);
  double mean = total > 0 ? pages / total : 0.0;
  write_log_line(LOG_INFO, "mean page change = %.2f pages (%.2f MB).\n", mean, pages * 4096.0 / 1048576.0);
  line2("P2 D(M/R)  ", v(g_stats.p2_delete_marked), v(g_stats.p2_delete_rebuilt));
  line2("P3 D(M/R)  ", v(g_stats.p3_delete_marked), v(g_stats.p3_delete_rebuilt));
  line3("P2 I(C/U/R)", v(g_stats.p2_insert_created), v(g_stats.p2_insert_in_place), v(g_stats.p2_insert_rewritten));
  line3("    (F-L/S)", v(g_stats.p2_refused_ring), v(g_stats.p2_refused_tail), v(g_stats.p2_refused_other));
  line3("P3 I(C/U/R)", v(g_stats.p3_insert_created), v(g_stats.p3_insert_in_place), v(g_stats.p3_insert_rewritten));
  line3("    (F-L/S)", v(g_stats.p3_refused_ring), v(g_stats.p3_refused_tail), v(g_stats.p3_refused_other));
}

void trace_document_progress(int document, int field, double bytes_processed) {
  FILE* f = trace_file();
  if (!f) return;
  // Both watches are stopped before the line is written and started again after the report.
  sy_wall_watch_stop(1);
  sy_cpu_watch_stop(1);
  fprintf(f, "Completed %dth document of field %d (total %.2f MB processed)\n", document, field,
          bytes_processed / 1048576.0);
  sy_wall_watch_report(f);
  sy_wall_watch_start(1);
  sy_cpu_watch_start(1);
  fflush(f);
}

void trace_documents_stored(int document, double bytes_stored) {
  FILE* f = trace_file();
  if (!f) return;
  sy_wall_watch_stop(1);
  sy_cpu_watch_stop(1);
  // The argument is a zero-based index: 9 logs 10 documents.
  fprintf(f, "Total %d documents (%.2f MB) stored.\n", document + 1, bytes_stored / 1048576.0);
  sy_wall_watch_report(f);
  sy_wall_watch_start(1);
  sy_cpu_watch_start(1);
  fflush(f);
}

// Leaves the watches as they are, unlike the two progress functions.
void trace_watch_report(void) {
  FILE* f = trace_file();
  if (!f) return;
  sy_wall_watch_report(f);
  fflush(f);
}
