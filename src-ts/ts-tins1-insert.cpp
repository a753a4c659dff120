// One record stored from a record image and its indexed fields posted at
// once, under the table object's lock so that concurrent inserts into one
// table take their rowids and marks one after the other.
#include <stdio.h>
#include <string.h>

#include <string>

#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-gather.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tdel.h"
#include "src-ts/ts-tins-int.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

int (*tins_key_lookup_seam)(int, C_STORAGE_FILE*, const char*, int, int32_t*) = nullptr;

namespace {

struct T_HELD {
  C_STORAGE_FILE* f;
  explicit T_HELD(C_STORAGE_FILE* table) : f(table) { sfile_lock(f); }
  ~T_HELD() { sfile_unlock(f); }
};

// "duplicated primary key '%s'." when the image's key is taken by a record
// that is not in the trash box.
int check_primary_key(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img) {
  const C_TABLE_SCHEMA* s = img->schema;
  char* msg = session_message_buffer(session);
  int n = s->key_member_count;
  if (n <= 0 || s->primary_field < 0) return 0;
  const char* values[MAX_N_KEY_MEMBER];
  int32_t lengths[MAX_N_KEY_MEMBER];
  if (trec_get_values_of_fields(img, msg, s->key_members, n, values, lengths) < 0) return -1;
  // The values as texts of their own: a stored value need not end in a NUL.
  std::string texts[MAX_N_KEY_MEMBER];
  const char* names[MAX_N_KEY_MEMBER];
  int32_t text_lengths[MAX_N_KEY_MEMBER];
  for (int i = 0; i < n; i++) {
    texts[i].assign(values[i] != nullptr ? values[i] : "", values[i] != nullptr ? (size_t)lengths[i] : 0);
    names[i] = texts[i].c_str();
    text_lengths[i] = (int32_t)texts[i].size();
  }
  // The key as the member's index holds it. A composite key is built so
  // when the values are set; a single member's value text is not its key
  // when the field is a number or a date.
  const char* key = nullptr;
  int32_t key_length = 0;
  if (n > 1) {
    if (trec_get_primary_key(img, msg, &key, &key_length) < 0) return -1;
  } else {
    // An empty value posts no key, and a value that validation skips is
    // not indexed: no record can have either.
    if (text_lengths[0] == 0) return 0;
    int built = trec_build_primary_key(img, msg, names, text_lengths, 1, &key, &key_length);
    if (built != 0) return built < 0 ? -1 : 0;
  }
  // Decided by the look-up's status alone: a failed look-up never admits the
  // record, whatever its text says.
  int32_t found = -1;
  int r = tins_key_lookup_seam != nullptr ? tins_key_lookup_seam(session, table, key, key_length, &found)
                                          : ftbl_lookup_record_no_by_key(session, table, key, key_length, &found);
  if (r < 0) {
    log_error_site(msg, kTinsSite, __LINE__);
    return r;
  }
  if (r == 1) return 0;
  char joined[64];
  return sy_msg(msg, "duplicated primary key '%s'.", sy_join_names(joined, sizeof joined, names, n));
}

// Writes back what the gathered inserts hold for the indexes of the given
// fields, so that a look-up or removal in them sees every post.
int write_back_fields(int session, C_STORAGE_FILE* table, const int* fields, int n) {
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  for (int i = 0; i < n; i++) {
    const int f = fields != nullptr ? fields[i] : i;
    C_POST_DESC* d = tins_field_indexed(s, f) ? fpst_descriptor(s->index_files[f]) : nullptr;
    if (d != nullptr && fpst_gather_flush(d, session) < 0) return -1;
  }
  return 0;
}

// The records a field's mark has not reached yet below the new rowid
// (stored without indexing) are indexed first, so that its mark can move
// past the new record without leaving them behind.
int catch_up(int session, C_STORAGE_FILE* table, const int32_t* marks, int32_t rowid) {
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  int32_t first = rowid;
  for (int f = 0; f < s->field_count; f++)
    if (marks[f] < first) first = marks[f];
  if (first >= rowid) return 0;
  C_RECORD_IMAGE img;
  memset(&img, 0, sizeof img);
  int r = trec_init_record_image(&img, session_message_buffer(session), s, wsp_heap());
  if (r < 0) return r;
  r = tins_index_range(session, table, &img, marks, first < 0 ? 0 : first, rowid, nullptr, nullptr);
  trec_free_record_image(&img);
  return r;
}

// Takes a record whose insert failed after it was stored out again: the
// terms of the fields posted before the failing one, what the failing one
// posted before it stopped, then the record itself. Left in place, it
// would stay half indexed with its fields' marks behind it, and every
// later insert's catch-up would try it again and fail the same way.
// posted: the fields before this field number were posted whole; the
// failing field's value is given when its posting ran and stopped
// part-way (its terms are cut again up to the same point and removed).
// The failure's message is kept; a failing undo leaves the rest to the
// enclosing transaction, as before.
void undo_insert(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t id, int posted,
                 bool failing_field_ran) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  std::string failure(msg);
  int r = write_back_fields(session, table, nullptr, s->field_count);
  for (int f = 0; f < posted && r >= 0; f++) {
    int gathered = 0;
    if (tins_field_indexed(s, f)) r = tdel_remove_field_terms(session, table, &id, 1, f, nullptr, nullptr, nullptr, &gathered);
  }
  if (r >= 0 && failing_field_ran) {
    const char* value = nullptr;
    int32_t length = 0;
    if (trec_get_field_value(img, msg, posted, &value, &length) >= 0)
      (void)ftix_delete_terms(session, s->index_files[posted], &s->fields[posted], const_cast<char*>(value), length,
                              img->language, img->charset, &id, 1);
  }
  int wiped = 0;
  if (r >= 0) r = tdel_wipe_records(session, table, &id, 1, &wiped);
  if (r < 0) log_error_site(msg, kTinsSite, __LINE__);
  snprintf(msg, SY_MSG_SIZE, "%s", failure.c_str());
}

}  // namespace

int tins_insert_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* rowid) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  T_HELD held(table);
  int r = write_back_fields(session, table, s->key_members, s->key_member_count > 0 ? s->key_member_count : 0);
  if (r == 0) r = check_primary_key(session, table, img);
  if (r < 0) return r;
  int32_t id = -1;
  if ((r = trio_store_record_locked(session, table, img, 0, &id)) < 0) {
    log_error_site(msg, kTinsSite, __LINE__);
    return r;
  }
  *rowid = id;
  // Per indexed field its mark; fields to leave alone never ask for a
  // rowid (INT32_MAX).
  int32_t marks[MAX_N_FIELD], behind[MAX_N_FIELD];
  for (int f = 0; f < s->field_count; f++) {
    marks[f] = behind[f] = INT32_MAX;
    if (!tins_field_indexed(s, f)) continue;
    if ((r = tins_get_indexed_mark(session, table, f, &marks[f])) < 0) return r;
    if (marks[f] < id) behind[f] = marks[f];
  }
  if ((r = catch_up(session, table, behind, id)) < 0) {
    undo_insert(session, table, img, id, 0, false);
    return r;
  }
  for (int f = 0; f < s->field_count; f++) {
    if (!tins_field_indexed(s, f)) continue;
    if ((r = tins_post_image_field(session, table, img, f, id)) < 0) {
      undo_insert(session, table, img, id, f, true);
      return r;
    }
    // A rowid below the mark (a ROWID field filling a gap) leaves it: the
    // records between are posted already.
    if (marks[f] <= id && (r = tins_set_indexed_mark(session, table, f, id + 1)) < 0) return r;
  }
  return 0;
}
