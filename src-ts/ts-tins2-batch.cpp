// The batch build: the candidate fields split into those built in
// parallel (indexed, mark 0) and those already indexed (brought up to date
// by the incremental run), and the master of the parallel build.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <new>

#include "src-ts/ts-conf-api.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-accel-plan.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-tins-int.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-tins2.h"
#include "src-ts/ts-wsp.h"

namespace {

const C_TABLE_SCHEMA* schema(const T_BUILD* b) { return ftbl_schema(b->table); }
C_POST_DESC* desc(const T_BUILD* b) { return fpst_descriptor(schema(b)->index_files[b->field.load()]); }

const char* volume_name(const T_BUILD* b) {
  C_DISK* d = vol_get_disk(b->table->volume_id);
  return d != nullptr ? d->name : "";
}

// A master step's failure: remembered with its message (a begin step's
// before the end step's of its phase) and made the status so that the
// tasks skip their work.
void remember(T_BUILD* b, int code) {
  // The exchange succeeds only while the status is still 0, so a step that fails after an earlier
  // failure leaves no code or text here. The text is copied because master_msg can be written
  // again before the build returns.
  int none = 0;
  if (!b->status.compare_exchange_strong(none, code)) return;
  b->master_failed = code;
  snprintf(b->master_fail, sizeof b->master_fail, "%s", b->master_msg);
}

const T_CPOST_SINK* sink_of(T_BUILD* b) {
  C_POST_DESC* d = desc(b);
  if (fpst_post_type(d) == FPST_TYPE_TEXT) {
    if (fpst_text_writer_open(&b->text_sink, d, b->master_session) < 0) return nullptr;
    return &b->text_sink.sink;
  }
  fpst_rowid_sink_init(&b->rowid_sink, d, b->master_session);
  return &b->rowid_sink.sink;
}

int begin_fill(T_BUILD* b) {
  int session = b->master_session;
  const C_TABLE_SCHEMA* s = schema(b);
  int f = b->field.load();
  // The tasks are still held at the rendezvous, so none can take a rowid before bulk mode is
  // ready. Wiped rowids are handed out too; the fill skips them.
  disp_reset(&b->dispenser, b->records);
  int32_t max = 0, min = 0;
  uint32_t max_stale = 0, min_stale = 0;
  double average = 0;
  if (fstat_get(session, b->table, f, &max, &max_stale, &min, &min_stale, &average) < 0) return -1;
  if ((b->sink = sink_of(b)) == nullptr) return -1;
  C_POST_DESC* d = desc(b);
  if (fpst_begin_bulk(d, session, (int32_t)average, b->sink) < 0) return -1;
  // Must stand before the keyword load: tins_master_after goes by this flag when that load fails.
  b->fill_begun = true;
  // Keywords listed for the field become keys first, so the bulk run
  // finds them in its key cache.
  const char* path = conf_lookup_qualified_item(s->table_name, s->fields[f].name);
  if (path != nullptr && fpst_load_keys(d, session, path) < 0) return -1;
  return 0;
}

int end_fill(T_BUILD* b) {
  // Cleared first, whatever the end gives: a later field whose begin is skipped must not be ended
  // again.
  b->fill_begun = false;
  int rc = fpst_end_bulk(desc(b), b->master_session, b->sink);
  // For a TEXT field the sink lies inside the text writer, so the writer closes only after
  // fpst_end_bulk has used it.
  fpst_text_writer_close(&b->text_sink);
  return rc;
}

int begin_store(T_BUILD* b) {
  int32_t keys = 0;
  if (fpst_begin_update(desc(b), b->master_session, &keys) < 0) {
    disp_stop(&b->dispenser);
    return -1;
  }
  b->store_begun = true;
  b->key_count = keys;
  // From here the dispenser hands out key numbers 0 to keys - 1 in place of rowids. The fill is
  // over, so no task is taking from it.
  disp_reset(&b->dispenser, keys);
  return 0;
}

int end_store(T_BUILD* b) {
  b->store_begun = false;
  int32_t keys = 0;
  if (fpst_end_update(desc(b), b->master_session, &keys) < 0) return -1;
  if (b->progress && keys > 0) {
    int d = 1;
    // Counts the digits of the record count for the column width: 12345 records give d = 5, and
    // the format built becomes "    Processed %6d %d %s %8s".
    for (int32_t n = b->records; n >= 10; n /= 10) d++;
    char format[64], when[96], disk[64];
    snprintf(format, sizeof format, "    Processed %%%dd %%d %%s %%8s\n", d + 1);
    tins_time_text(b, when, sizeof when);
    tins_disk_text(b, b->master_session, disk, sizeof disk);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    write_log_line_tagged(LOG_INFO, format, keys, b->records, when, disk);
#pragma GCC diagnostic pop
  }
  return 0;
}

// One rendezvous of the master with its tasks.
void meet(T_BUILD* b, int what) {
  // The barrier calls here pair off with those in the tasks' own meet, so both sides must go
  // through the same phases in the same order.
  if (b->threaded) sy_barrier_wait_workers(&b->barrier);
  tins_master_before(b, what);
  if (b->threaded)
    sy_barrier_signal_master(&b->barrier);
  else
    tins_task_step(b, 0, what);
  tins_master_after(b, what);
  if (b->threaded) sy_barrier_wait_workers_reset(&b->barrier);
}

void disk_space_line(T_BUILD* b) {
  C_DISK* d = vol_get_disk(b->table->volume_id);
  int segments = 0;
  double bytes = 0;
  if (d == nullptr || disk_get_usage(d, b->master_session, &segments, &bytes) < 0) return;
  double v = bytes / 1024;
  const char* unit = "KB";
  // Steps up a unit above 1000 but divides by 1024, so 1010 KB shows as 0.99 MB. The second test
  // sees the divided value: 3221225472 bytes go from 3145728 KB over 3072 MB to 3.00 GB.
  if (v > 1000) v /= 1024, unit = "MB";
  if (v > 1000) v /= 1024, unit = "GB";
  write_log_line_tagged(LOG_INFO, "Disk Space Used = %.2f %s (%d Segment%s)\n", v, unit, segments,
                        segments >= 2 ? "s" : "");
}

}  // namespace

void tins_master_before(T_BUILD* b, int what) {
  // After a failure no further phase is begun, yet the master still attends the remaining
  // rendezvous, as the tasks do.
  if (b->status.load() != 0) return;
  int rc = 0;
  if (what == TINS_MEET_FILL) {
    // A begin that fails after entering bulk mode still has its end step
    // run after the phase, which frees the caches.
    rc = begin_fill(b);
  } else if (what == TINS_MEET_STORE) {
    rc = begin_store(b);
  }
  if (rc < 0) {
    log_error_site(b->master_msg, kTinsSite, __LINE__);
    remember(b, rc);
  }
}

void tins_master_after(T_BUILD* b, int what) {
  int rc = 0;
  // The begun flags decide here, not the status: when a task failed in the phase, bulk or update
  // mode is still ended.
  if (what == TINS_MEET_FILL && b->fill_begun) rc = end_fill(b);
  else if (what == TINS_MEET_STORE && b->store_begun) rc = end_store(b);
  if (rc < 0) {
    log_error_site(b->master_msg, kTinsSite, __LINE__);
    remember(b, rc);
  }
}

int tins_build_fields(int session, C_STORAGE_FILE* table, const int32_t* fields, int count, C_ACCEL_MODULE* accel) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  int32_t records = 0;
  int rc = sfile_rowid_count(table, session, &records);
  if (rc < 0) return rc;
  if (records == 0 || count == 0) return 0;
  // The parentheses zero the whole context; the begun flags, master_failed and task_msg_copied are
  // not set below and depend on it.
  T_BUILD* b = new (std::nothrow) T_BUILD();
  if (b == nullptr) return sy_msg(msg, "insufficient working memory (C3311).");
  b->table = table;
  b->master_session = session;
  b->master_msg = msg;
  // The count is fixed here for the whole build and becomes the new mark, so rowids added
  // meanwhile lie at or above the mark, for a later incremental run.
  b->records = records;
  b->field.store(-1);
  b->status.store(0);
  snprintf(b->master_tag, sizeof b->master_tag, "%s", thread_ctx_tag());
  disp_init(&b->dispenser);
  if ((rc = mod_accel_plan(msg, accel, &b->task_count, &b->threaded)) < 0) {
    delete b;
    return rc;
  }
  b->tasks = new (std::nothrow) T_BUILD_TASK[b->task_count];
  if (b->tasks == nullptr || (b->threaded && sy_barrier_init(msg, &b->barrier, b->task_count) < 0)) {
    if (b->tasks == nullptr) sy_msg(msg, "insufficient working memory (C3311).");
    delete[] b->tasks;
    delete b;
    return -1;
  }
  // The array comes uninitialised, and finish tests all three members, so they need values before
  // a thread can start.
  for (int i = 0; i < b->task_count; i++) {
    b->tasks[i].session = -1;
    b->tasks[i].msg[0] = '\0';
    b->tasks[i].failed = 0;
  }
  b->progress = tins_info_enabled() && conf_live(ts_conf()->trace_interval_indexing) > 0;
  if (b->threaded) {
    if ((rc = mod_accel_run(msg, accel, tins_task_body, b)) < 0) {
      sy_barrier_finalize(&b->barrier);
      delete[] b->tasks;
      delete b;
      return rc;
    }
  } else {
    tins_task_start(b, 0);
  }
  if (b->progress) {
    write_log_line_tagged(LOG_INFO, "================ START OF INDEXING (/%s/%s) ===================\n",
                          volume_name(b), s->table_name);
    bop_get_system_time(&b->build_start);
  }
  // One round more than there are fields: the last stores -1, at which the tasks leave their loop.
  // Fields {2, 5} give 2, 5, -1 and eight rendezvous: three for each field, one with -1 and the
  // last one. A failure does not cut the loop short, since the tasks would be left waiting.
  for (int i = 0; i <= count; i++) {
    b->field.store(i < count ? fields[i] : -1);
    meet(b, TINS_MEET_FIELD);
    if (i == count) break;
    if (b->progress) {
      write_log_line_tagged(LOG_INFO, "Started field %2d (%s) indexing\n", fields[i], s->fields[fields[i]].name);
      bop_get_system_time(&b->field_start);
      b->last_progress = b->field_start;
    }
    meet(b, TINS_MEET_FILL);
    meet(b, TINS_MEET_STORE);
  }
  meet(b, TINS_MEET_LAST);
  if (b->progress)
    write_log_line_tagged(LOG_INFO, "================ END OF INDEXING (/%s/%s) =====================\n",
                          volume_name(b), s->table_name);
  if (b->threaded) sy_barrier_finalize(&b->barrier);
  disp_finalize(&b->dispenser);
  if (b->progress) disk_space_line(b);
  rc = b->status.load();
  // The first failure's text: a master step's here, a task's copied when
  // the task finished.
  if (rc < 0 && b->master_failed < 0) snprintf(msg, SY_MSG_SIZE, "%s", b->master_fail);
  // The marks move only when every field was built: a failed build leaves
  // them where they were.
  for (int i = 0; rc == 0 && i < count; i++) rc = tins_set_indexed_mark(session, table, fields[i], records);
  delete[] b->tasks;
  delete b;
  return rc;
}

int tins_batch_build_index(int session, C_STORAGE_FILE* table, const char* field_name) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  int rc = 0;
  int32_t candidates[MAX_N_FIELD], build[MAX_N_FIELD];
  int n = 0, nbuild = 0;
  bool indexed_before = false;
  if (field_name == nullptr || field_name[0] == '\0' || strcmp(field_name, "*") == 0) {
    for (int f = 0; f < s->field_count; f++) candidates[n++] = f;
  } else {
    int f = schema_find_field(msg, s, field_name);
    if (f < 0) rc = -1;
    else candidates[n++] = f;
  }
  int32_t records = 0;
  if (rc == 0) rc = sfile_rowid_count(table, session, &records);
  if (rc == 0 && records == 0) return 0;
  for (int i = 0; rc == 0 && i < n; i++) {
    int f = candidates[i];
    if (!tins_field_indexed(s, f)) continue;
    int32_t mark = 0;
    if ((rc = tins_get_indexed_mark(session, table, f, &mark)) < 0) break;
    // Take marks 0, 500 and 800 with 800 records: the first field is built in parallel, the other
    // two only set indexed_before, and the incremental run then adds rowids 500 to 799 to the
    // second.
    if (mark == 0) build[nbuild++] = f;
    else indexed_before = true;
  }
  if (rc == 0 && nbuild > 0) {
    C_MODULE_TABLE* modules = mod_table();
    rc = tins_build_fields(session, table, build, nbuild, modules != nullptr ? &modules->accel : nullptr);
  }
  // This covers every indexed field of the table, not just a named one. It comes after the build,
  // whose fields now have their marks at the record count; run first, it would index them record
  // by record from 0.
  if (rc == 0 && indexed_before) rc = tins_index_incrementally(session, table);
  if (rc < 0) prefix_error_message(msg, SY_MSG_SIZE, s->table_name);
  return rc;
}
