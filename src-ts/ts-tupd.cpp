// Record update: one record by rowid or primary key, the comparison of old
// and new values, and the rewrite of a changed record.
#include <string.h>

#include "src-ts/ts-fpst-text-state.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-tupd-int.h"
#include "src-ts/ts-tupd.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Finds a record, works out which of its values change, moves their index terms and then writes
// the record. The entry points by rowid and by key take the table's lock and go through
// tupd_update_records with one rowid, which comes back to tupd_update_one; that one takes no lock
// itself. update_one re-indexes the changed fields except the hidden key field.
// tupd_rewrite_record deals with that one, because its new text is read only after the new values
// are merged into the old image.
const char kTupdTag[] = "src-ts/ts-tupd";

// Gives a negative result whatever r was: a 1 from trio_load_record, say, leaves
// tupd_rewrite_record as -1.
int fail(char* msg, int r, int line) {
  log_error_site(msg, kTupdTag, line);
  return r < 0 ? r : -1;
}

bool bound(const C_RECORD_IMAGE* img, int field_no) {
  for (int i = 0; i < img->bound_count; i++)
    if (img->bound[i] == field_no) return true;
  return false;
}

// Whether field f is compared: bound itself, or following a bound field
// (its reference field).
bool compared(const C_RECORD_IMAGE* img, const T_FIELD_INFO& f, int field_no) {
  // A field whose ref_field is its own number follows no other. With field 4 referring to field 2,
  // binding 2 alone has both compared.
  return bound(img, field_no) || (f.ref_field != field_no && bound(img, f.ref_field));
}

int update_one(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* old_img, C_RECORD_IMAGE* new_img,
               int32_t rowid) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int state = -1;
  int r = sfile_rowid_state(table, session, rowid, &state);
  if (r < 0) return fail(msg, r, __LINE__);
  if (state != 0) return fail(msg, sy_msg(msg, "cannot update record %d already deleted.", rowid), __LINE__);
  // A load result of 1 is handed on as 1, the same result as for nothing changed, and is not
  // logged.
  if ((r = trio_load_record(session, table, old_img, rowid)) != 0) return r == 1 ? 1 : fail(msg, r, __LINE__);
  int hidden = tupd_hidden_key_field(s);
  bool changed = false;
  // Walks the schema rather than the bound list, so following fields are met too and a field bound
  // twice is handled once.
  for (int f = 0; f < s->field_count; f++) {
    const T_FIELD_INFO& fi = s->fields[f];
    if (f == hidden || !compared(new_img, fi, f)) continue;
    const char *nv = nullptr, *ov = nullptr;
    int32_t nl = 0, ol = 0;
    if ((r = trec_get_field_value(new_img, msg, f, &nv, &nl)) < 0) return fail(msg, r, __LINE__);
    if ((r = trec_get_field_value(old_img, msg, f, &ov, &ol)) < 0) return fail(msg, r, __LINE__);
    if (!tupd_values_differ(nv, nl, new_img->language, new_img->charset, ov, ol, old_img->language,
                            old_img->charset))
      continue;
    changed = true;
    // An unindexed field only needs the rewrite, but the loop goes on, since later fields may have
    // terms to move.
    if (!fi.indexed) continue;
    // The old terms were cut in the old language, the new ones are cut in
    // the new.
    r = tupd_reindex_field(session, table, f, rowid, ov, ol, old_img->language, old_img->charset, nv, nl,
                           new_img->language, new_img->charset);
    if (r < 0) return r;
  }
  if (!changed) return 1;
  return tupd_rewrite_record(session, table, old_img, new_img, rowid);
}

// The record whose primary key the values (lengths given) make.
int update_by_key(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const char* const* values,
                  int value_count, int32_t* rowid) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table not opened.");
  if (s->primary_field < 0) return fail(msg, sy_msg(msg, "primary key not defined."), __LINE__);
  // The lock covers both the look-up and the update, and from here every path runs on to
  // sfile_unlock.
  sfile_lock(table);
  // The look-up key is built in an image of its own, so the new values'
  // key text stays in the caller's.
  C_RECORD_IMAGE key_img;
  int r = trec_init_record_image(&key_img, msg, s, wsp_heap());
  if (r == 0) {
    const char* key = nullptr;
    int32_t key_length = 0;
    r = trec_build_primary_key(&key_img, msg, values, nullptr, value_count, &key, &key_length);
    // A 1 is reported as a key that does not exist, and no look-up is made.
    if (r == 1) {
      char b[64];
      r = sy_msg(msg, "key '%s' not exists.", sy_join_names(b, sizeof b, values, value_count));
    }
    if (r == 0) r = ftbl_get_record_no_by_key(session, table, key, key_length, values, value_count, rowid);
    trec_free_record_image(&key_img);
  }
  int updated = 0;
  if (r == 0) r = tupd_update_records(session, table, img, rowid, 1, &updated);
  sfile_unlock(table);
  return r < 0 ? fail(msg, r, __LINE__) : 0;
}

}  // namespace

int tupd_values_differ(const char* new_value, int32_t new_length, int new_language, int new_charset,
                       const char* old_value, int32_t old_length, int old_language, int old_charset) {
  // Language and charset come first: equal bytes may be cut into other terms under another
  // language, so they count as changed, and so do two empty values.
  if (new_language != old_language || new_charset != old_charset) return 1;
  // Settles the empty case without memcmp; two empty values are equal.
  if (old_length == 0) return new_length != 0;
  if (new_length != old_length) return 1;
  return memcmp(new_value, old_value, (size_t)new_length) != 0;
}

int tupd_hidden_key_field(const C_TABLE_SCHEMA* s) {
  // With a single key member this gives -1, so the primary field is compared and re-indexed like
  // any other.
  return s->key_member_count >= 2 ? s->primary_field : -1;
}

int tupd_rewrite_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* old_img, C_RECORD_IMAGE* new_img,
                        int32_t rowid) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int hidden = tupd_hidden_key_field(s);
  // There is hidden key text to move only if the table has such a field and one of the key's
  // members is bound.
  if (hidden < 0 || !trec_key_member_bound(new_img)) return trio_update_record(session, table, old_img, new_img, rowid);
  // update_many does not load the record into old_img before calling, so it is loaded here. Unlike
  // in update_one, a result of 1 is a failure.
  int r = trio_load_record(session, table, old_img, rowid);
  if (r != 0) return fail(msg, r, __LINE__);
  int32_t old_lengths[MAX_N_FIELD];
  // Lengths, key text, language and charset are taken before trec_merge_update puts the new values
  // into old_img; afterwards the old ones could no longer be relied on there.
  for (int f = 0; f < s->field_count; f++) old_lengths[f] = trec_stored_length(old_img, f);
  const char* key = nullptr;
  int32_t length = 0;
  if ((r = trec_get_field_value(old_img, msg, hidden, &key, &length)) < 0) return fail(msg, r, __LINE__);
  char* old_key = tupd_copy_value(msg, key, length);
  if (old_key == nullptr) return fail(msg, -1, __LINE__);
  int32_t old_length = length;
  int old_language = old_img->language, old_charset = old_img->charset;
  r = trec_merge_update(old_img, msg, new_img);
  if (r >= 0) r = trec_get_field_value(old_img, msg, hidden, &key, &length);
  // Only a key text that changes moves the hidden field's terms.
  if (r >= 0 && s->fields[hidden].indexed &&
      tupd_values_differ(key, length, old_img->language, old_img->charset, old_key, old_length, old_language,
                         old_charset))
    r = tupd_reindex_field(session, table, hidden, rowid, old_key, old_length, old_language, old_charset, key,
                           length, old_img->language, old_img->charset);
  tupd_free_value(old_key);
  // old_img now holds the merged values, while old_lengths still describe the record as it was
  // loaded.
  if (r >= 0) r = trio_replace_record_locked(session, table, rowid, old_img, old_lengths);
  return r < 0 ? fail(msg, r, __LINE__) : 0;
}

int tupd_update_one(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table not opened.");
  C_RECORD_IMAGE old_img;
  int r = trec_init_record_image(&old_img, msg, s, wsp_heap());
  if (r < 0) return r;
  r = update_one(session, table, &old_img, img, rowid);
  trec_free_record_image(&old_img);
  return r;
}

int tupd_update_by_id(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid) {
  sfile_lock(table);
  int updated = 0;
  // updated is not passed on, so the caller gets 0 whether or not a value changed.
  int r = tupd_update_records(session, table, img, &rowid, 1, &updated);
  sfile_unlock(table);
  return r < 0 ? r : 0;
}

int tupd_update_by_key(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const char* const* key_values,
                       int value_count, int32_t* rowid) {
  return update_by_key(session, table, img, key_values, value_count, rowid);
}

int tupd_update_by_own_key(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* rowid) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(msg, "table not opened.");
  if (s->primary_field < 0 || s->key_member_count <= 0)
    return fail(msg, sy_msg(msg, "primary key not defined."), __LINE__);
  const char* values[MAX_N_KEY_MEMBER];
  int32_t lengths[MAX_N_KEY_MEMBER];
  int n = s->key_member_count;
  int r = trec_get_values_of_fields(img, msg, s->key_members, n, values, lengths);
  if (r < 0) return fail(msg, r, __LINE__);
  // The key values as texts, for the look-up and its message.
  char* texts[MAX_N_KEY_MEMBER] = {};
  // Stops at the first copy that fails; the remaining entries are null from the initialiser, which
  // tupd_free_value accepts below.
  for (int i = 0; i < n && r >= 0; i++)
    if ((texts[i] = tupd_copy_value(msg, values[i], lengths[i])) == nullptr) r = -1;
  if (r >= 0) r = update_by_key(session, table, img, texts, n, rowid);
  for (int i = 0; i < n; i++) tupd_free_value(texts[i]);
  return r;
}
