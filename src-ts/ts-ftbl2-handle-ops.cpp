// What a bound table handle offers besides its key walk: the schema of a
// bound column, the rowid of a primary key, the posts of the keys its
// select condition chooses, the export of its records to text files, and
// the inspection forwarders that put its session and open table in front.
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-ftbl2-handle-ops.h"
#include "src-ts/ts-fpst-text-state.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-tins-import.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Returns 0 for a handle that may be used. Both pointers are needed, because the operations below
// go on to read the state as well as the table.
int unbound(C_TABLE_HANDLE* h) {
  return h->table == nullptr || h->state == nullptr
             ? sy_msg(session_message_buffer(h->owner_session), "table closed or not opened.")
             : 0;
}

}  // namespace

int ftbl_get_column_schema(C_TABLE_HANDLE* h, int position, const char** name, const char** type_text,
                           const char** ref_kind_name) {
  int r = unbound(h);
  if (r < 0) return r;
  const C_RECORD_IMAGE& img = h->state->image;
  // The position counts bound fields, not table fields; img.bound turns it into the field number.
  // With three fields bound, 0 to 2 are accepted.
  if (position < 0 || position >= img.bound_count)
    return sy_msg(session_message_buffer(h->owner_session), "column %d out of range (0..%d).", position,
                  img.bound_count - 1);
  return ftbl_describe_field(h->owner_session, h->table, img.bound[position], name, type_text, ref_kind_name);
}

int ftbl_get_record_no(C_TABLE_HANDLE* h, const char* const* values, int count, int32_t* rowid) {
  int r = unbound(h);
  if (r < 0) return r;
  // The look-up's text, before the key building could give its own.
  if (ftbl_schema(h->table)->primary_field < 0)
    return sy_msg(session_message_buffer(h->owner_session), "primary key not defined.");
  const char* key = nullptr;
  int32_t length = 0;
  // The values go in without a length array, so null stands in its place. The key and its length
  // come back through the last two arguments.
  r = trec_build_primary_key(&h->state->image, session_message_buffer(h->owner_session), values, nullptr, count,
                             &key, &length);
  // The rowid is left unwritten in both cases, so the caller must look at the result before using
  // it.
  if (r != 0) return r;  // 1: a value to skip has no record
  return ftbl_get_record_no_by_key(h->owner_session, h->table, key, length, values, count, rowid);
}

int ftbl_read_key_posts(C_TABLE_HANDLE* h, int32_t low, int32_t high, C_BIT_ARRAY* set) {
  int r = unbound(h);
  if (r < 0) return r;
  C_HANDLE_STATE* st = h->state;
  // Tested before use because current_field indexes selections in the next statement.
  if (st->current_field < 0) return sy_msg(session_message_buffer(h->owner_session), "no select condition set.");
  return trio_read_key_posts(h->owner_session, h->table, st->current_field, &st->selections[st->current_field].cond,
                             low, high, set);
}

int ftbl_export_records(C_TABLE_HANDLE* h, const char* directory, int max_records, int file_size,
                        const char* const* field_names, const char* const* prefixes, const char* const* suffixes,
                        int count, int* exported) {
  *exported = 0;
  int r = unbound(h);
  if (r < 0) return r;
  char* msg = session_message_buffer(h->owner_session);
  // The fields are bound in the handle's own image, which the export then reads. This replaces no
  // other copy, so work on the same image must not run between the two calls.
  if ((r = trec_bind_fields(&h->state->image, msg, field_names, count)) < 0) return r;
  return ftbl_export_records_to_files(h->owner_session, h->table, &h->state->image, directory, max_records, file_size,
                                      prefixes, suffixes, count, exported);
}

int ftbl_export_records_to_files(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const char* directory,
                                 int max_records, int file_size, const char* const* prefixes,
                                 const char* const* suffixes, int count, int* exported) {
  char* msg = session_message_buffer(session);
  *exported = 0;
  const C_TABLE_SCHEMA* s = ftbl_schema(table);
  int32_t h = 0;
  // Here h is the number of rowids, not a handle. It bounds the loop, which then asks for the
  // state of each id. With none, the function leaves before it allocates or opens anything.
  int r = sfile_rowid_count(table, session, &h);
  if (r < 0 || h == 0) return r;
  // The prefix and suffix arrays have count entries, so no more fields than that are written. With
  // 5 bound and a count of 3, three are written but all 5 values are read.
  int bound = img->bound_count < count ? img->bound_count : count;
  // The read fills one slot per bound field, also beyond the ones written.
  int slots = img->bound_count + 1;
  // One block holds the pointers and, behind them, the lengths; the pointers come first so that
  // both are aligned. Freeing values releases both, and the extra slot keeps the size above zero
  // when no field is bound.
  const char** values = (const char**)sfile_mem_alloc(wsp_heap(), "src-ts/ts-ftbl2", __LINE__,
                                                      (sizeof(char*) + sizeof(int32_t)) * (size_t)slots);
  if (values == nullptr) return sy_msg(msg, "insufficient working memory (C310).");
  int32_t* lengths = (int32_t*)(values + slots);
  FILE* out = nullptr;
  long written = 0;
  int files = 0, done = 0;
  for (int32_t id = 0; id < h && r >= 0 && (max_records <= 0 || done < max_records); id++) {
    int state = -1;
    // On a failure, continue goes to the loop condition, where the negative r ends the walk.
    // Records that are not live are passed over without counting towards max_records.
    if ((r = sfile_rowid_state(table, session, id, &state)) < 0 || state != 0) continue;
    if ((r = trio_load_record(session, table, img, id)) < 0) break;
    int language = 0, charset = 0;
    if ((r = trec_get_bound_values(img, msg, values, lengths, &language, &charset)) < 0) break;
    // The size is looked at only between records, so a record is never split and a file may grow
    // past the limit. With file_size 100, a file at 100 bytes takes another record and one at 101
    // does not.
    if (out == nullptr || written > file_size) {
      if (out != nullptr) fclose(out);
      char path[4096];
      snprintf(path, sizeof path, "%s/%s%04d.txt", directory != nullptr ? directory : ".", s->table_name, files++);
      written = 0;
      // A failed open leaves out null, so the close after the loop does not touch the file that
      // was closed above.
      if ((out = fopen(path, "wbe")) == nullptr) {
        char b[72];
        r = sy_msg(msg, "cannot open file '%s", sy_shorten_name(b, 64, path));
        break;
      }
    }
    for (int i = 0; i < bound; i++) {
      // A missing array and a missing entry both count as an empty text.
      const char* pre = prefixes != nullptr && prefixes[i] != nullptr ? prefixes[i] : "";
      const char* post = suffixes != nullptr && suffixes[i] != nullptr ? suffixes[i] : "";
      size_t a = strlen(pre), b = strlen(post), v = lengths[i] > 0 ? (size_t)lengths[i] : 0;
      // The value is written by its length and not up to a zero byte; a length of 0 or less writes
      // none and leaves the pointer unused.
      if (fwrite(pre, 1, a, out) != a || (v > 0 && fwrite(values[i], 1, v, out) != v) ||
          fwrite(post, 1, b, out) != b || fputc('\n', out) == EOF) {
        r = sy_msg(msg, "cannot write file of table '%s'.", s->table_name);
        // This leaves only the field loop. The negative r then keeps the record from being counted
        // and ends the outer loop.
        break;
      }
      // The last 1 is the line feed: a prefix of 2, a value of 5 and a suffix of 1 add 9.
      written += (long)(a + v + b + 1);
    }
    if (r >= 0) done++;
  }
  // Buffered bytes may reach the file only at the close, so a failed close is a failed write. The
  // close comes before the test of r, so it also happens after an error, whose text is then kept.
  if (out != nullptr && fclose(out) != 0 && r >= 0) r = sy_msg(msg, "cannot write file of table '%s'.", s->table_name);
  sfile_mem_free(wsp_heap(), values);
  if (r < 0) return r;
  *exported = done;
  return 0;
}

int ftbl_import_from_file_system(C_TABLE_HANDLE* h, const T_STORING_ARGS* args) {
  int r = unbound(h);
  if (r < 0) return r;
  r = tins_import_documents(h->owner_session, h->table, &h->state->image, args);
  // Callers of this function test for 0, so a positive result of the import is folded into it
  // while failures pass through.
  return r > 0 ? 0 : r;
}

int ftbl_monitor_free_page(C_TABLE_HANDLE* h, const char* field_name, int32_t* first_page, int* list_pages,
                           int* entries, double* total, int counts[4]) {
  // The test comes first because the forwarders hand on h->table, which is null for an unbound
  // handle.
  int r = unbound(h);
  return r < 0 ? r
               : ftbl_free_page_histogram(h->owner_session, h->table, field_name, first_page, list_pages, entries,
                                          total, counts);
}

int ftbl_verify_post(C_TABLE_HANDLE* h, const char* field_name, int32_t first_key, int32_t key_limit, int verbose) {
  int r = unbound(h);
  return r < 0 ? r : ftbl_check_posts(h->owner_session, h->table, field_name, first_key, key_limit, verbose);
}

int ftbl_verify_clob(C_TABLE_HANDLE* h, int unused) {
  int r = unbound(h);
  return r < 0 ? r : ftbl_check_clobs(h->owner_session, h->table, unused);
}
