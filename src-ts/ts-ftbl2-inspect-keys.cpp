// Inspection of an open table through its fields' indexes: a key's text
// and counter, the post type, the warm-up of the buffer cache, the check of
// the posting lists, and the dumps of a key's posting chain and of the
// free-page lists.
#include <string.h>

#include <vector>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-touch.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-lock.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Answers questions about an open table by going from a field name to that field's index file and
// its post descriptor, then handing the work to the index, key or free-page routines. The lookups
// share one pattern: the schema must be loaded, the name must be known and the field must have an
// index, or the session's message buffer gets the reason and a negative value comes back. The
// warm-up and the posting check instead walk several fields and pass over those without an index.
// The posting check also holds the CLOB lock and the trash box while it reads each index.
C_TABLE_SCHEMA* schema_of(int session, C_STORAGE_FILE* table) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) sy_msg(session_message_buffer(session), "table not opened.");
  return s;
}

// The field of a name in any case with its index descriptor.
int field_index(int session, C_STORAGE_FILE* table, const char* name, int* field_no, C_POST_DESC** d) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // A null name is looked up as an empty one, so it fails through the lookup's own result.
  int n = schema_find_field(msg, s, name != nullptr ? name : "");
  if (n < 0) return -1;
  // The field number indexes both the schema's fields and its index files, and the array of index
  // files may itself be null.
  C_STORAGE_FILE* ix = s->index_files != nullptr ? s->index_files[n] : nullptr;
  // *d is assigned inside the condition, so it may be null after a failure, while *field_no is set
  // on success only.
  if (ix == nullptr || (*d = fpst_descriptor(ix)) == nullptr)
    return sy_msg(msg, "no index defined for field %s.", s->fields[n].name);
  *field_no = n;
  return 0;
}

// The table itself for no name or an empty one, else the field's index.
int chosen_file(int session, C_STORAGE_FILE* table, const char* field_name, C_STORAGE_FILE** f) {
  if (field_name == nullptr || field_name[0] == 0) {
    *f = table;
    return 0;
  }
  int n = -1;
  C_POST_DESC* d = nullptr;
  // The descriptor is asked for but not used; a success proves that the index file taken below is
  // not null.
  int r = field_index(session, table, field_name, &n, &d);
  if (r < 0) return r;
  *f = ftbl_schema(table)->index_files[n];
  return 0;
}

}  // namespace

int ftbl_get_post_type(int session, C_STORAGE_FILE* table, const char* field_name, int* flag) {
  *flag = 0;
  int n = -1;
  C_POST_DESC* d = nullptr;
  int r = field_index(session, table, field_name, &n, &d);
  if (r < 0) return r;
  *flag = fpst_post_type(d) != 0 ? 1 : 0;
  return 0;
}

int ftbl_get_key_info(int session, C_STORAGE_FILE* table, const char* field_name, int32_t key_no, char* text,
                      int size, int32_t* counter) {
  char* msg = session_message_buffer(session);
  *counter = 0;
  // The outputs are cleared before the first step that can fail, so a caller that ignores the
  // result finds an empty text and a zero counter.
  if (text != nullptr && size > 0) text[0] = 0;
  int n = -1;
  C_POST_DESC* d = nullptr;
  int r = field_index(session, table, field_name, &n, &d);
  if (r < 0) return r;
  // Room for the longest key and its terminating NUL, which the strlen below depends on.
  char raw[BTR_MAX_KEY_LEN + 1];
  if ((r = fpst_key_text(d, session, key_no, raw, (int)sizeof raw)) < 0) return r;
  // Both counters come from one call; the first is dropped and only the second goes to the caller.
  int32_t posts = 0;
  if ((r = fpst_key_counts(d, session, key_no, &posts, counter)) < 0) return r;
  // Without a text buffer the counter alone is wanted, but the key's text has been read by now and
  // a failure there has already ended the call.
  if (text == nullptr) return 0;
  // Numbers, dates and times come back as the texts they were given as;
  // the key of any other type is its text.
  return fval_decode_key(msg, ftbl_schema(table)->fields[n].type.flags, raw, (int)strlen(raw), text, size) < 0 ? -1
                                                                                                            : 0;
}

int ftbl_age(int session, C_STORAGE_FILE* table, const char* const* field_names, int name_count, int32_t step) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // Names are resolved to field numbers up front, so a wrong one ends the call before any record
  // is loaded.
  std::vector<int> fields;
  for (int i = 0; i < name_count; i++) {
    int n = schema_find_field(msg, s, field_names[i] != nullptr ? field_names[i] : "");
    if (n < 0) return -1;
    fields.push_back(n);
  }
  // Only a negative count means every field; with 0 the list stays empty and just the records and
  // rowid elements are warmed.
  if (name_count < 0)
    for (int i = 0; i < s->field_count; i++) fields.push_back(i);
  int32_t h = 0;
  int r = sfile_rowid_count(table, session, &h);
  if (r < 0) return r;
  // The mark belongs to the table, not to a field: once it is set, a later call naming other
  // fields loads nothing more, though its names are still checked.
  if (s->aged) return 0;
  // A step of 0 would keep the record loop at rowid 0 for ever. With 10 rowids and step 4 the loop
  // loads 0, 4 and 8.
  if (step <= 0) step = 1;
  C_RECORD_IMAGE img;
  if (trec_init_record_image(&img, msg, s, nullptr) < 0) return -1;
  // What fails to load is only not cached: the warm-up has no result.
  for (int32_t id = 0; id < h; id += step) trio_load_record(session, table, &img, id);
  trec_free_record_image(&img);
  parr_prefetch(session, table->volume_id, table->entry.file_no, table->entry.addr_array_header, step);
  for (int n : fields) {
    C_STORAGE_FILE* ix = s->index_files != nullptr ? s->index_files[n] : nullptr;
    C_POST_DESC* d = ix != nullptr ? fpst_descriptor(ix) : nullptr;
    if (d != nullptr) fpst_release_keys(d, session, step);
  }
  // Set only at the end, so a call that failed earlier, for instance on the record image, can be
  // repeated.
  s->aged = 1;
  // Loads that failed above may have left a text in the buffer, which must not stand beside a
  // result of 0.
  msg[0] = 0;
  return 0;
}

int ftbl_check_posts(int session, C_STORAGE_FILE* table, const char* field_name, int32_t first_key,
                     int32_t key_limit, int verbose) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // The range is half open: all fields by default, and for a named field 3 it becomes 3 up to but
  // not including 4.
  int from = 0, to = s->field_count;
  if (field_name != nullptr && field_name[0] != 0) {
    C_POST_DESC* d = nullptr;
    int r = field_index(session, table, field_name, &from, &d);
    if (r < 0) return r;
    to = from + 1;
  }
  for (int n = from; n < to; n++) {
    if (!s->fields[n].indexed) continue;
    C_POST_DESC* d = s->index_files != nullptr && s->index_files[n] != nullptr ? fpst_descriptor(s->index_files[n])
                                                                               : nullptr;
    if (d == nullptr) continue;
    // The lock is taken and given back for each field, so it is not held across the whole check.
    // Within a field the CLOB lock comes first and the trash box second, and they are released in
    // reverse.
    int r = ftbl_clob_hold_shared(session, s);
    if (r < 0) return r;
    T_TRASH_HOLD hold;
    int32_t h = 0;
    if ((r = ftbl_trash_hold(session, table, &hold)) >= 0) {
      // The verifier takes the highest rowid, not the count: 10 rowids are passed as 9.
      if ((r = sfile_rowid_count(table, session, &h)) >= 0)
        r = fpst_verify_posts(d, session, h - 1, first_key, key_limit, verbose, hold.ids, hold.count);
      ftbl_trash_release(&hold);
    }
    // Reached whether or not the trash box could be held; r is tested only after this, so a
    // failure cannot leave the lock behind.
    lockset_release(&s->clob_lock, session);
    if (r < 0) return r;
  }
  return 0;
}

int ftbl_format_post_chain(int session, C_STORAGE_FILE* table, const char* field_name, int32_t key_no, char* text,
                           int cap, int* length) {
  *length = 0;
  if (text != nullptr && cap > 0) text[0] = 0;
  int n = -1;
  C_POST_DESC* d = nullptr;
  int r = field_index(session, table, field_name, &n, &d);
  if (r < 0) return r;
  // With no buffer the capacity is passed as 0 whatever the caller gave, which leaves only the
  // length to be computed.
  return fpst_describe_chain(d, session, key_no, text, text != nullptr ? cap : 0, length);
}

int ftbl_free_page_histogram(int session, C_STORAGE_FILE* table, const char* field_name, int32_t* first_page,
                             int* list_pages, int* entries, double* total, int counts[4]) {
  C_STORAGE_FILE* f = nullptr;
  int r = chosen_file(session, table, field_name, &f);
  if (r < 0) return r;
  return sfile_freesize_histogram(f, session, first_page, list_pages, entries, total, counts);
}

int ftbl_format_free_pages(int session, C_STORAGE_FILE* table, const char* field_name, char* text, size_t cap,
                           int* length) {
  *length = 0;
  if (text != nullptr && cap > 0) text[0] = 0;
  C_STORAGE_FILE* f = nullptr;
  int r = chosen_file(session, table, field_name, &f);
  if (r < 0) return r;
  return sfile_format_free_pages(f, session, text, text != nullptr ? cap : 0, length);
}
