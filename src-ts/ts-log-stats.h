// Process-wide counters of page changes that kernel storage, the inverted
// file and the record code raise, and the writers that report them and the
// progress of long runs. Counters are relaxed atomics: raised from any
// thread, read only for reports.
#ifndef SRC_TS_TS_LOG_STATS_H
#define SRC_TS_TS_LOG_STATS_H

#include <stdint.h>
#include <stdio.h>

#include <atomic>

struct T_UPDATE_STATS {
  std::atomic<int> inserted{0};
  std::atomic<int> updated{0};
  std::atomic<int> deleted{0};
  std::atomic<int64_t> pages_changed{0};  // pages written by those changes
  // Rowid lists changed by marking in place (M) or rebuilt (R).
  std::atomic<int> p2_delete_marked{0}, p2_delete_rebuilt{0};
  std::atomic<int> p3_delete_marked{0}, p3_delete_rebuilt{0};
  // Merges into keys without posts (C), wholly in place (U), rewritten (R).
  std::atomic<int> p2_insert_created{0}, p2_insert_in_place{0}, p2_insert_rewritten{0};
  std::atomic<int> p3_insert_created{0}, p3_insert_in_place{0}, p3_insert_rewritten{0};
  // Insertions in place refused with a ring or last page (F-L), with only a
  // tail record (S), and a third counter.
  std::atomic<int> p2_refused_ring{0}, p2_refused_tail{0}, p2_refused_other{0};
  std::atomic<int> p3_refused_ring{0}, p3_refused_tail{0}, p3_refused_other{0};
};

// The kernel's counters.
T_UPDATE_STATS* update_stats(void);
// Sets every counter to 0.
void reset_update_statistics(void);
// Logs the counters at INFO level, each count with its share of its line.
void print_update_statistics(void);

// Progress lines of a long run, appended to the trace file when one is
// open, each followed by the stopwatch report.
void trace_document_progress(int document, int field, double bytes_processed);
void trace_documents_stored(int document, double bytes_stored);
void trace_watch_report(void);

#endif
