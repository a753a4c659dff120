// Incremental indexing: every indexed field brought from its mark up to
// the record count, one read per record for all the fields that lack it,
// through the ordinary posting updates on the caller's thread. The marks
// move only at the end, all together, once every record was indexed.
#include <string.h>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tins-int.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

struct T_PROGRESS {
  int32_t first;
  int32_t count;
};

void progress_line(void* ctx, int32_t r) {
  const T_PROGRESS* p = (const T_PROGRESS*)ctx;
  if (r == p->first || r == p->count - 1 || r % 1000 == 0)
    write_file_log_line_tagged(LOG_INFO, "    Processed doc %8d/%d\n", r, p->count);
}

const char* volume_name(const C_TABLE_SCHEMA* s) {
  C_DISK* d = vol_get_disk(s->volume_id);
  return d != nullptr ? d->name : "";
}

// The image and the mark table, given back on every path.
struct T_RUN {
  int32_t* marks = nullptr;
  C_RECORD_IMAGE img;
  bool img_ready = false;
  ~T_RUN() {
    if (img_ready) trec_free_record_image(&img);
    sfile_mem_free(wsp_heap(), marks);
  }
};

}  // namespace

int tins_index_incrementally(int session, C_STORAGE_FILE* table) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  int32_t n = 0;
  int r = sfile_rowid_count(table, session, &n);
  if (r < 0) {
    log_error_site(msg, kTinsSite, __LINE__);
    return r;
  }
  if (n == 0) return 0;
  T_RUN run;
  run.marks = (int32_t*)sfile_mem_alloc(wsp_heap(), kTinsSite, __LINE__, sizeof(int32_t) * (size_t)(s->field_count + 1));
  if (run.marks == nullptr) return sy_msg(msg, "insufficient working memory (C3317).");
  int32_t m = n;
  for (int f = 0; f < s->field_count; f++) {
    run.marks[f] = n;
    if (tins_field_indexed(s, f) && (r = tins_get_indexed_mark(session, table, f, &run.marks[f])) < 0) return r;
    if (run.marks[f] < m) m = run.marks[f];
  }
  if (m >= n) return 0;
  // A mark below 0 (a damaged page) counts as never indexed.
  if (m < 0) m = 0;
  memset(&run.img, 0, sizeof run.img);
  if ((r = trec_init_record_image(&run.img, msg, s, wsp_heap())) < 0) return r;
  run.img_ready = true;
  bool info = tins_info_enabled() != 0;
  if (info)
    write_file_log_line_tagged(LOG_INFO, "================ START OF INCREMENTAL INDEXING (/%s/%s) ===============\n",
                               volume_name(s), s->table_name);
  T_PROGRESS p = {m, n};
  if ((r = tins_index_range(session, table, &run.img, run.marks, m, n, info ? progress_line : nullptr, &p)) < 0)
    return r;
  for (int f = 0; f < s->field_count; f++)
    if (tins_field_indexed(s, f) && run.marks[f] < n && (r = tins_set_indexed_mark(session, table, f, n)) < 0)
      return r;
  if (info)
    write_file_log_line_tagged(LOG_INFO, "================ END OF INCREMENTAL INDEXING (/%s/%s) =================\n",
                               volume_name(s), s->table_name);
  return 0;
}
