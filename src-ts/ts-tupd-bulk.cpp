// Updating many records at once: each bound field in one pass over all of
// them (for an indexed field, one bulk removal of the changed records' old
// terms and one addition of the new value's terms), then the changed
// records rewritten in list order.
//
// Only live records are changed: a record in the trash box or deleted for
// good keeps its value and terms, as the single-record update refuses it.
#include <string.h>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-fpst-text-state.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tdel.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-tupd-int.h"
#include "src-ts/ts-tupd.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Applies one new-value image to a list of rowids. tupd_update_records sends a list of one to
// tupd_update_one; for more it allocates three arrays as long as the list and hands them over in
// T_BULK. update_many first fills live, then lets indexed_pass or plain_pass set changed for each
// bound field, and last rewrites the marked records. The rewrite has to come last, because the
// passes compare the new value with what the records still hold.
const char kTupdBulkTag[] = "src-ts/ts-tupd-bulk";

struct T_BULK {
  int session;
  C_STORAGE_FILE* table;
  C_RECORD_IMAGE* new_img;
  C_RECORD_IMAGE* old_img;
  const int32_t* rowids;
  int count;
  uint8_t* live;     // 1 per record that is live
  uint8_t* changed;  // 1 per record with a changed value
  int32_t* list;     // the changed records of one field
};

struct T_COMPARE {
  T_BULK* b;
  const char* value;
  int32_t length;
};

// position indexes live and changed, so it is a place in rowids, not a rowid. The result speaks
// for this field only: a record marked by an earlier field still gives 0 here when this field's
// value is equal, and its mark stays.
int compare_hook(void* ctx, int position, const char* value, int32_t length, int language, int charset) {
  T_COMPARE* c = (T_COMPARE*)ctx;
  if (!c->b->live[position]) return 0;
  if (!tupd_values_differ(c->value, c->length, c->b->new_img->language, c->b->new_img->charset, value, length,
                          language, charset))
    return 0;
  c->b->changed[position] = 1;
  return 1;
}

int indexed_pass(T_BULK* b, int field_no, const char* value, int32_t length) {
  char* msg = session_message_buffer(b->session);
  int r = task_abort_poll(task_abort_record(), msg, b->session);
  if (r < 0) return r;
  T_COMPARE c = {b, value, length};
  int n = 0;
  // Afterwards list holds the n records whose value of this field differs, and these get the new
  // value's terms below.
  r = tdel_remove_field_terms(b->session, b->table, b->rowids, b->count, field_no, compare_hook, &c, b->list, &n);
  if (r < 0 || n == 0) return r;
  C_TABLE_SCHEMA* s = ftbl_schema(b->table);
  char* copy = tupd_copy_value(msg, value, length);
  if (copy == nullptr) return -1;
  r = ftix_add_terms(b->session, s->index_files[field_no], &s->fields[field_no], copy, length, b->new_img->language,
                     b->new_img->charset, b->list, n);
  tupd_free_value(copy);
  return r < 0 ? r : 0;
}

int plain_pass(T_BULK* b, int field_no, const char* value, int32_t length) {
  for (int i = 0; i < b->count; i++) {
    // One differing field is enough to have the record rewritten with the bound values, so a
    // marked record needs no further read.
    if (!b->live[i] || b->changed[i]) continue;
    const char* old = nullptr;
    int32_t old_length = 0;
    int language = 0, charset = 0;
    int r = trio_read_stored_field(b->session, b->table, b->old_img, b->rowids[i], field_no, &old, &old_length,
                                   &language, &charset);
    if (r < 0) return r;
    if (r == 0 && tupd_values_differ(value, length, b->new_img->language, b->new_img->charset, old, old_length,
                                     language, charset))
      b->changed[i] = 1;
  }
  return 0;
}

int update_many(T_BULK* b, int* updated) {
  char* msg = session_message_buffer(b->session);
  C_TABLE_SCHEMA* s = ftbl_schema(b->table);
  int r = 0;
  // If this loop stops on a failure, the negative r also keeps the loops below from running, so no
  // unset entry of live is read.
  for (int i = 0; i < b->count && r >= 0; i++) {
    int state = -1;
    r = sfile_rowid_state(b->table, b->session, b->rowids[i], &state);
    b->live[i] = state == 0;
  }
  int hidden = tupd_hidden_key_field(s);
  for (int k = 0; k < b->new_img->bound_count && r >= 0; k++) {
    int f = b->new_img->bound[k];
    bool again = false;
    // With bound fields 3, 5, 3 the third entry is skipped. The records still hold their old
    // values here, so a second pass over field 3 would find them changed again and repeat its
    // index work.
    for (int j = 0; j < k && !again; j++) again = b->new_img->bound[j] == f;
    // The hidden key field moves with the rewrite of each record.
    if (again || f == hidden) continue;
    const char* value = nullptr;
    int32_t length = 0;
    if ((r = trec_get_field_value(b->new_img, msg, f, &value, &length)) < 0) break;
    r = s->fields[f].indexed ? indexed_pass(b, f, value, length) : plain_pass(b, f, value, length);
  }
  int n = 0;
  for (int i = 0; i < b->count && r >= 0; i++) {
    if (!b->changed[i]) continue;
    r = tupd_rewrite_record(b->session, b->table, b->old_img, b->new_img, b->rowids[i]);
    n++;
  }
  // n is passed on only on success; after a failure *updated keeps the 0 that tupd_update_records
  // set.
  if (r < 0) return r;
  *updated = n;
  return 0;
}

}  // namespace

int tupd_update_records(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const int32_t* rowids, int count,
                        int* updated) {
  char* msg = session_message_buffer(session);
  *updated = 0;
  if (count <= 0) return 0;
  // A list of one takes another path with another answer: a deleted record 7 alone is an error,
  // whereas in the list 7, 8 it is passed over and only 8 can be counted.
  if (count == 1) {
    int r = tupd_update_one(session, table, img, rowids[0]);
    if (r < 0) return r;
    *updated = 1;
    return 0;
  }
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table not opened.");
  C_RECORD_IMAGE old_img;
  int r = trec_init_record_image(&old_img, msg, s, wsp_heap());
  if (r < 0) return r;
  T_BULK b = {session, table, img, &old_img, rowids, count, nullptr, nullptr, nullptr};
  b.live = (uint8_t*)sfile_mem_alloc(wsp_heap(), kTupdBulkTag, __LINE__, (size_t)count);
  b.changed = (uint8_t*)sfile_mem_alloc(wsp_heap(), kTupdBulkTag, __LINE__, (size_t)count);
  b.list = (int32_t*)sfile_mem_alloc(wsp_heap(), kTupdBulkTag, __LINE__, sizeof(int32_t) * (size_t)count);
  if (b.live == nullptr || b.changed == nullptr || b.list == nullptr) {
    r = sy_msg(msg, "too many records (%d).", count);
  } else {
    memset(b.changed, 0, (size_t)count);
    r = update_many(&b, updated);
  }
  // Reached with or without all three arrays, hence the separate null tests.
  if (b.live) sfile_mem_free(wsp_heap(), b.live);
  if (b.changed) sfile_mem_free(wsp_heap(), b.changed);
  if (b.list) sfile_mem_free(wsp_heap(), b.list);
  trec_free_record_image(&old_img);
  if (r < 0) log_error_site(msg, kTupdBulkTag, __LINE__);
  return r;
}
