// The record operation entries' log lines, counters and id collection.
#include <stdarg.h>
#include <stdio.h>

#include <atomic>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl7-int.h"
#include "src-ts/ts-log-stats.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

// Null until ftbl_set_selection_search installs a function; until then ftbl7_collect fails for
// every non-empty selection.
std::atomic<FTBL_SELECTION_SEARCH> g_search{nullptr};

const char* plural(int n) { return n >= 2 ? "s" : ""; }

// Extents of the highest-numbered segment; a disk without segments gives 0 instead of asking for
// index -1.
int last_extents(const C_DISK* d) {
  int n = disk_segment_count(d);
  return n > 0 ? disk_segment_extents(d, n - 1) : 0;
}

}  // namespace

// The release store pairs with the acquire load in ftbl7_collect, so a thread that sees the
// function also sees what was written before it was installed.
void ftbl_set_selection_search(FTBL_SELECTION_SEARCH search) { g_search.store(search, std::memory_order_release); }

void ftbl7_log_start(const T_RECORD_OP* op, const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  // The op text is formatted first and then passed on as a plain argument, so a percent sign in a
  // key or selection is not read as a format.
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  const C_VOLUME* v = op->volume;
  write_file_log_line_tagged(LOG_INFO, "%s TR%d started [disk=(%d,%d) op=%s].\n", v->name, (int)v->tx.age_at_begin,
                             disk_segment_count(&v->disk), last_extents(&v->disk), text);
}

void ftbl7_log_rowid(const T_RECORD_OP* op, int32_t rowid, const char* what) {
  write_file_log_line_tagged(LOG_INFO, "%s TR%d rowid %d %s.\n", op->volume->name, (int)op->volume->tx.age_at_begin,
                             (int)rowid, what);
}

void ftbl7_log_count(const T_RECORD_OP* op, int count, const char* what) {
  write_file_log_line_tagged(LOG_INFO, "%s TR%d %d record%s %s.\n", op->volume->name,
                             (int)op->volume->tx.age_at_begin, count, plural(count), what);
}

void ftbl7_count(int which) {
  T_UPDATE_STATS* s = update_stats();
  // Any value other than the first two counts as deleted. Relaxed order is enough because the add
  // orders no other memory.
  std::atomic<int>& c = which == FTBL7_INSERTED ? s->inserted : which == FTBL7_UPDATED ? s->updated : s->deleted;
  c.fetch_add(1, std::memory_order_relaxed);
}

int32_t* ftbl7_alloc_ids(int n) {
  // A request for no ids still gets one entry, so an empty request is not mistaken for a failed
  // allocation.
  if (n <= 0) n = 1;
  size_t usable = 0;
  return (int32_t*)sy_heap_alloc(wsp_heap(), "src-ts/ts-ftbl7", __LINE__, (size_t)n * sizeof(int32_t), &usable);
}

void ftbl7_free_ids(int32_t* ids) {
  if (ids != nullptr) sy_heap_free(wsp_heap(), ids);
}

int ftbl7_collect(const T_RECORD_OP* op, const char* selection, int language, int charset, int32_t* ids, int room,
                  int* count, int* total) {
  char* msg = session_message_buffer(op->session);
  *count = 0;
  *total = 0;
  if (selection == nullptr || selection[0] == 0) {
    // The position restarts at 0 on every call, so repeated calls do not page through the table.
    int32_t position = 0, live = 0;
    int r = ftbl_list_live_records(op->session, op->table, ids, room, count, &position, &live);
    *total = live;
    return r;
  }
  FTBL_SELECTION_SEARCH search = g_search.load(std::memory_order_acquire);
  int r = search && op->handle ? search(op->handle, msg, selection, language, charset, 0, ids, room, count, total) : -1;
  // A text the search left in the session's buffer is kept; the general one only fills an empty
  // buffer.
  if (r < 0 && msg[0] == 0) sy_msg(msg, "expression could not be evaluated.");
  return r;
}

int ftbl7_set_values(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int update) {
  char* msg = session_message_buffer(op->session);
  return update ? trec_set_update_values(op->img, msg, v->values, v->lengths, v->language, v->charset)
                : trec_set_insert_values(op->img, msg, v->values, v->lengths, v->language, v->charset);
}

int ftbl7_check_layout(const T_RECORD_OP* op, int per, int count) {
  // With 3 bound fields, 2 values per record and 10 records, the last record would start at 18 and
  // need entries 18 to 20 of an array of 20. A count of 0 passes.
  if (per >= op->img->bound_count && count >= 0) return 0;
  return sy_msg(session_message_buffer(op->session), "invalid record layout (%d fields of %d bound, %d records).",
                per, op->img->bound_count, count);
}
