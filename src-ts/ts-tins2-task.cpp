// The tasks of a batch build: their sessions, the fill phase (each record's
// value posted through the bulk caches) and the store phase (each key's
// posts put back in rowid order), and the body an accelerator thread runs.
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tins-int.h"
#include "src-ts/ts-tins2.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"

namespace {

// The first failure of the build becomes its status.
void fail(T_BUILD* b, int task, int code) {
  T_BUILD_TASK* t = &b->tasks[task];
  t->failed = code;
  int none = 0;
  // Each failing task keeps its own code, but only the first one to find the status at 0 sets it;
  // a later exchange changes nothing in the build.
  b->status.compare_exchange_strong(none, code);
  prefix_error_message(t->msg, SY_MSG_SIZE, ftbl_schema(b->table)->table_name);
}

int digits(int32_t n) {
  int d = 1;
  while (n >= 10) n /= 10, d++;
  return d;
}

void fill_progress(T_BUILD* b, int session, int32_t r) {
  int32_t every = conf_live(ts_conf()->trace_interval_indexing);
  // The interval is read again for each record, so it can drop to 0 during a build; testing that
  // first keeps the remainder from dividing by 0. With an interval of 1000 and 2501 records, lines
  // appear for 0, 1000, 2000 and the last one, 2500.
  if (!b->progress || every <= 0 || (r % every != 0 && r != b->records - 1)) return;
  char format[64], when[96], disk[64];
  snprintf(format, sizeof format, "    Processed %%%dd/%%d %%s %%8s\n", digits(b->records) + 1);
  tins_time_text(b, when, sizeof when);
  tins_disk_text(b, session, disk, sizeof disk);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  write_log_line_tagged(LOG_INFO, format, r, b->records, when, disk);
#pragma GCC diagnostic pop
  // Several tasks may get here together; the dispenser's lock also guards this time.
  sy_spin_lock_lock(&b->dispenser.lock);
  bop_get_system_time(&b->last_progress);
  sy_spin_lock_unlock(&b->dispenser.lock);
}

// One record's value of field f for the fill: 1 when the rowid holds no
// record to index.
int read_value(T_BUILD* b, int session, C_RECORD_IMAGE* img, int f, bool whole, int32_t r, const char** value,
               int32_t* length, int* language, int* charset) {
  int rc = tins_rowid_indexable(session, b->table, r);
  // A negative code passes through and 0 becomes 1, so the caller can tell a skipped rowid from a
  // value of length 0.
  if (rc <= 0) return rc < 0 ? rc : 1;
  if (!whole) return trio_read_stored_field(session, b->table, img, r, f, value, length, language, charset);
  // A derived field's value is made from its argument fields: the whole
  // record is read.
  if ((rc = trio_load_record(session, b->table, img, r)) < 0) return rc;
  if ((rc = trec_get_field_value(img, session_message_buffer(session), f, value, length)) < 0) return rc;
  *language = img->language;
  *charset = img->charset;
  return 0;
}

int fill(T_BUILD* b, int task) {
  T_BUILD_TASK* t = &b->tasks[task];
  const C_TABLE_SCHEMA* s = ftbl_schema(b->table);
  int f = b->field.load();
  C_RECORD_IMAGE img;
  memset(&img, 0, sizeof img);
  int rc = trec_init_record_image(&img, t->msg, s, wsp_heap());
  if (rc < 0) return rc;
  bool whole = s->arg_fields != nullptr && s->arg_fields[f].count > 0;
  // The code is tested before the take, so a failed task draws no more rowids. A skipped rowid
  // leaves rc at 1 and the loop goes on.
  for (int32_t r; rc >= 0 && (r = disp_take(&b->dispenser)) >= 0;) {
    const char* value = nullptr;
    int32_t length = 0;
    int language = 0, charset = 0;
    rc = read_value(b, t->session, &img, f, whole, r, &value, &length, &language, &charset);
    if (rc == 0) rc = tins_post_value(t->session, b->table, f, value, length, language, charset, r);
    if (rc < 0) log_error_site(t->msg, kTinsSite, __LINE__);
    else fill_progress(b, t->session, r);
  }
  trec_free_record_image(&img);
  // When the last rowid taken held no record, rc is still 1 here and is turned into 0.
  return rc < 0 ? rc : 0;
}

int store(T_BUILD* b, int task) {
  T_BUILD_TASK* t = &b->tasks[task];
  const C_TABLE_SCHEMA* s = ftbl_schema(b->table);
  C_STORAGE_FILE* index = s->index_files[b->field.load()];
  C_POST_DESC* d = fpst_descriptor(index);
  // A UNIQUE-typed key holds its one rowid in its entry: nothing to order.
  if (fpst_post_type(d) == FPST_TYPE_UNIQUE) return 0;
  T_FPST_STORE st;
  T_FPST_INDEX ix;
  if (fpst_store_bind(&st, index, t->session, &ix) < 0) return -1;
  T_FPST_DESC_WRITER dw;
  fpst_writer_bind(&dw, &ix, d, t->session);
  // Each key number goes to one task, so no two tasks reorder the same key's posts. A failure
  // returns at once, and the caller stops the dispenser for the others.
  for (int32_t k; (k = disp_take(&b->dispenser)) >= 0;) {
    int rc = fpst_store_key_posts(&dw.w, t->msg, k);
    if (rc < 0) {
      log_error_site(t->msg, kTinsSite, __LINE__);
      return rc;
    }
  }
  return 0;
}

void finish(T_BUILD* b, int task) {
  T_BUILD_TASK* t = &b->tasks[task];
  if (t->session >= 0) hnd_free_session(nullptr, t->session);
  t->session = -1;
  // Only a task that failed itself has a text to give. The message buffer belongs to the build, so
  // it outlives the session freed above.
  if (t->failed >= 0 || t->msg[0] == '\0') return;
  // The first failing task's text is the one the caller gets.
  sy_spin_lock_lock(&b->dispenser.lock);
  if (!b->task_msg_copied) snprintf(b->master_msg, SY_MSG_SIZE, "%s", t->msg);
  b->task_msg_copied = true;
  sy_spin_lock_unlock(&b->dispenser.lock);
}

// One rendezvous on an accelerator thread.
void meet(T_BUILD* b, int task, int what) {
  // The step lies between the master's release and this task's arrival, the span in which the
  // master leaves the context alone.
  sy_barrier_worker_signal_wait(&b->barrier, task);
  tins_task_step(b, task, what);
  sy_barrier_worker_arrive(&b->barrier, task);
  sy_barrier_worker_signal(&b->barrier, task);
}

}  // namespace

void tins_time_text(const T_BUILD* b, char* out, size_t size) {
  char field[32], build[32];
  bop_format_duration_since(field, sizeof field, &b->field_start);
  bop_format_duration_since(build, sizeof build, &b->build_start);
  snprintf(out, size, "%s [%s]", field, build);
}

void tins_disk_text(const T_BUILD* b, int session, char* out, size_t size) {
  out[0] = '\0';
  C_DISK* d = vol_get_disk(b->table->volume_id);
  if (d == nullptr || disk_format_usage(d, session, out, (int)size) < 0) out[0] = '\0';
}

void tins_task_start(T_BUILD* b, int task) {
  T_BUILD_TASK* t = &b->tasks[task];
  // A task without a session fails the build but does not leave it: it keeps attending every
  // rendezvous, where its fill and store steps return at once.
  if (new_session_handle(t->msg, &t->session) < 0) {
    t->session = -1;
    fail(b, task, -1);
    return;
  }
  // From here errors met under this session land in the task's own buffer, so parallel tasks do
  // not write over each other's text.
  session_set_message_buffer(t->session, t->msg);
  C_SESSION* mine = hnd_session_record(t->session);
  C_SESSION* master = hnd_session_record(b->master_session);
  if (mine != nullptr) {
    // An abort of the caller's task reaches its helpers too.
    hnd_store_shared(&mine->link_id, master != nullptr ? hnd_load_shared(&master->link_id) : -1);
    mine->task_id = thread_ctx_number();
  }
}

void tins_task_step(T_BUILD* b, int task, int meet) {
  T_BUILD_TASK* t = &b->tasks[task];
  int rc = 0;
  switch (meet) {
    case TINS_MEET_FILL:
      if (b->status.load() != 0 || !b->fill_begun || t->session < 0) return;
      if ((rc = fill(b, task)) < 0) {
        fail(b, task, rc);
        // The other tasks finish the record in hand, then get -1 from their next take and arrive
        // at the rendezvous early.
        disp_stop(&b->dispenser);
        write_log_line_tagged(LOG_INFO, "sd %d stopped\n", task);
      }
      return;
    case TINS_MEET_STORE:
      if (b->status.load() != 0 || !b->store_begun || t->session < 0) return;
      if ((rc = store(b, task)) < 0) {
        fail(b, task, rc);
        disp_stop(&b->dispenser);
      }
      return;
    case TINS_MEET_LAST:
      finish(b, task);
      return;
    // The field rendezvous has no work of its own: it only makes the new field number known to the
    // tasks.
    default:
      return;
  }
}

void tins_task_body(int task, void* argument) {
  T_BUILD* b = (T_BUILD*)argument;
  thread_ctx_set_suffix(b->master_tag);
  tins_task_start(b, task);
  for (;;) {
    meet(b, task, TINS_MEET_FIELD);
    // The number is valid only after the rendezvous above, before which the master stores it. This
    // sequence mirrors the master's loop in tins_build_fields and has to change together with it.
    if (b->field.load() < 0) break;
    meet(b, task, TINS_MEET_FILL);
    meet(b, task, TINS_MEET_STORE);
  }
  meet(b, task, TINS_MEET_LAST);
  ts_reset_thread_context2();
}
