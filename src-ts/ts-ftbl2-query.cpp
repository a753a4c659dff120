// Read operations on an open table's schema: fields with their statistics,
// explicit indexes and their members, exact-name lookups, keywords posted
// directly, the rowid of a primary key and the list of live rowids.
#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// The source tag under which ftbl_get_record_no_by_key logs a missing key.
const char kFtbl2QueryTag[] = "src-ts/ts-ftbl2";

// Leaves the refusal text in the session's message buffer, so a caller that gets null only has to
// return -1.
C_TABLE_SCHEMA* schema_of(int session, C_STORAGE_FILE* table) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) sy_msg(session_message_buffer(session), "table schema not loaded.");
  return s;
}

// Exact name among the fields (the lookups of the search compare exactly).
int exact_field(const C_TABLE_SCHEMA* s, const char* name) {
  if (name == nullptr) return -1;
  // The comparison ends at a terminator or after FIELD_NAME_SIZE characters, so a stored name that
  // fills its whole space is not read past its end. Case counts here, unlike in schema_find_field.
  for (int i = 0; i < s->field_count; i++)
    if (strncmp(s->fields[i].name, name, FIELD_NAME_SIZE) == 0) return i;
  return -1;
}

// The descriptor of that exact name in the list published now, or null.
const T_INDEX_DESC* exact_index(const C_TABLE_SCHEMA* s, const char* name) {
  if (name == nullptr) return nullptr;
  int n = 0;
  // List and count are fetched in one call and used together; the pointer returned refers into
  // that list and is not a copy.
  const T_INDEX_DESC* all = schema_indexes(s, &n);
  for (int i = 0; i < n; i++)
    if (strncmp(all[i].name, name, INDEX_NAME_SIZE) == 0) return &all[i];
  return nullptr;
}

// A field's name and type text; "unknown field type %08X." for a type
// without a name.
int name_and_type(char* msg, const C_TABLE_SCHEMA* s, int field_no, const char** name, const char** type_text) {
  // This check guards the array access below. With three fields, number 3 gives "field number 3
  // out of range (0..2)."
  if (field_no < 0 || field_no >= s->field_count)
    return sy_msg(msg, "field number %d out of range (0..%d).", field_no, s->field_count - 1);
  const T_FIELD_INFO& f = s->fields[field_no];
  const char* text = ftype_name(f.type.flags, f.type.second);
  // An empty text marks a type without a name. Refusing it before the assignments means name and
  // type text are set together or not at all.
  if (text[0] == 0) return sy_msg(msg, "unknown field type %08X.", f.type.flags);
  *name = f.name;
  *type_text = text;
  return 0;
}

}  // namespace

int ftbl_get_field_schema(int session, C_STORAGE_FILE* table, int field_no, const char** name,
                          const char** type_text, int32_t* max_length, uint32_t* max_stale, int32_t* min_length,
                          uint32_t* min_stale, double* average) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  const char *n = nullptr, *text = nullptr;
  // Runs before the statistics are read, so a bad field number or type never reaches fstat_get.
  int r = name_and_type(msg, s, field_no, &n, &text);
  if (r < 0) return r;
  // The caller's name and type text are set only after the statistics have been read, so they stay
  // untouched on failure.
  if ((r = fstat_get(session, table, field_no, max_length, max_stale, min_length, min_stale, average)) < 0) return r;
  *name = n;
  *type_text = text;
  return 0;
}

// Needs only the in-memory schema. Unlike ftbl_get_field_schema it reads no statistics, so it does
// not depend on the field page.
int ftbl_describe_field(int session, C_STORAGE_FILE* table, int field_no, const char** name, const char** type_text,
                        const char** ref_kind_name) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  const char *n = nullptr, *text = nullptr;
  int r = name_and_type(session_message_buffer(session), s, field_no, &n, &text);
  if (r < 0) return r;
  *name = n;
  *type_text = text;
  *ref_kind_name = opref_kind_name(s->fields[field_no].ref_kind);
  return 0;
}

int ftbl_get_field_schema_by_name(int session, C_STORAGE_FILE* table, const char* field_name, int* field_no,
                                  const char** type_text, int32_t* max_length, uint32_t* max_stale,
                                  int32_t* min_length, uint32_t* min_stale, double* average) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // Resolves the name in any case. The session's buffer is passed along for the lookup's failure
  // text.
  int n = schema_find_field(session_message_buffer(session), s, field_name);
  if (n < 0) return -1;
  // The by-number query requires a place for the name; the stored spelling it returns is dropped
  // here.
  const char* name = nullptr;
  int r = ftbl_get_field_schema(session, table, n, &name, type_text, max_length, max_stale, min_length, min_stale,
                                average);
  // The number is handed out only when the statistics were read as well, not as soon as the name
  // is found.
  if (r == 0) *field_no = n;
  return r;
}

int ftbl_get_index_count(const C_TABLE_SCHEMA* s, int* count) {
  int all = 0, n = 0;
  const T_INDEX_DESC* d = schema_indexes(s, &all);
  // Five descriptors of which two are implicit give a count of 3.
  for (int i = 0; i < all; i++)
    if (!d[i].implicit) n++;
  *count = n;
  return 0;
}

int ftbl_get_index_schema(const C_TABLE_SCHEMA* s, int n, const T_INDEX_DESC** desc, int* member_count) {
  // The loop below counts n down to 0; a negative n would only move further away from it.
  if (n < 0) return -1;
  int all = 0;
  const T_INDEX_DESC* d = schema_indexes(s, &all);
  for (int i = 0; i < all; i++) {
    if (d[i].implicit) continue;
    // Only explicit indexes use up n. For the list explicit, implicit, explicit and n = 1, the
    // first lowers n to 0, the implicit one is skipped and the third is returned.
    if (n-- == 0) {
      *desc = &d[i];
      *member_count = d[i].member_count;
      return 0;
    }
  }
  return -1;
}

int ftbl_get_index_field_schema(const C_TABLE_SCHEMA* s, const char* name, int32_t* fields, int* count) {
  // Indexes are tried before fields, so an index hides an indexed field of the same name.
  const T_INDEX_DESC* d = exact_index(s, name);
  if (d != nullptr) {
    // Both the copy and the reported count stop at MAX_N_INDEX_FIELD, the room the caller's array
    // has.
    int n = d->member_count < MAX_N_INDEX_FIELD ? d->member_count : MAX_N_INDEX_FIELD;
    for (int i = 0; i < n; i++) fields[i] = d->members[i];
    *count = n;
    return 0;
  }
  int f = exact_field(s, name);
  // A field that exists but is not indexed counts as not found: the result is then 1 with count 0
  // and no text.
  if (f >= 0 && s->fields[f].indexed) {
    fields[0] = f;
    *count = 1;
    return 0;
  }
  *count = 0;
  return 1;
}

int ftbl_get_index_type(const C_TABLE_SCHEMA* s, const char* name, T_FIELD_TYPE* type) {
  const T_INDEX_DESC* d = exact_index(s, name);
  if (d != nullptr) {
    // An index without members has no type to give. The search ends here and does not fall back to
    // a field of the same name.
    if (d->member_count == 0) return 1;
    *type = s->fields[d->members[0]].type;
    return 0;
  }
  int f = exact_field(s, name);
  if (f < 0 || !s->fields[f].indexed) return 1;
  *type = s->fields[f].type;
  return 0;
}

// field_no must be a valid place, while type may be null when the caller needs only the number.
// Both stay unset when the name is absent.
int ftbl_find_field(const C_TABLE_SCHEMA* s, const char* name, int* field_no, T_FIELD_TYPE* type) {
  int f = exact_field(s, name);
  if (f < 0) return -1;
  *field_no = f;
  if (type != nullptr) *type = s->fields[f].type;
  return 0;
}

int ftbl_insert_internal_keyword_by_no(int session, C_STORAGE_FILE* table, int field_no, const char* keyword,
                                       int32_t rowid, const uint16_t* locations, int location_count) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // field_no indexes both index_files and fields below, so it has to lie within the field count
  // first.
  if (field_no < 0 || field_no >= s->field_count)
    return sy_msg(session_message_buffer(session), "field number %d out of range (0..%d).", field_no,
                  s->field_count - 1);
  return ftix_insert_keyword(session, s->index_files[field_no], s->fields[field_no].type.flags, keyword, rowid,
                             locations, location_count);
}

// Only turns the name into a number; the by-number form then fetches the schema again and does the
// posting.
int ftbl_insert_internal_keyword(int session, C_STORAGE_FILE* table, const char* field_name, const char* keyword,
                                 int32_t rowid, const uint16_t* locations, int location_count) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  int f = schema_find_field(session_message_buffer(session), s, field_name);
  if (f < 0) return -1;
  return ftbl_insert_internal_keyword_by_no(session, table, f, keyword, rowid, locations, location_count);
}

int ftbl_delete_internal_keyword_by_no(int session, C_STORAGE_FILE* table, int field_no, const char* keyword,
                                       const int32_t* rowids, int count) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // The same guard as on insert, since both arrays are indexed by field number here too.
  if (field_no < 0 || field_no >= s->field_count)
    return sy_msg(session_message_buffer(session), "field number %d out of range (0..%d).", field_no,
                  s->field_count - 1);
  return ftix_delete_keyword(session, s->index_files[field_no], s->fields[field_no].type.flags, keyword, rowids,
                             count);
}

int ftbl_delete_internal_keyword(int session, C_STORAGE_FILE* table, const char* field_name, const char* keyword,
                                 const int32_t* rowids, int count) {
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // An unknown name ends the call here, before any index file is touched.
  int f = schema_find_field(session_message_buffer(session), s, field_name);
  if (f < 0) return -1;
  return ftbl_delete_internal_keyword_by_no(session, table, f, keyword, rowids, count);
}

namespace {

// The first live rowid posted under the key in a rowid-list index.
int first_posted(C_POST_DESC* d, int session, const char* key, int key_length, const int32_t* excl, int nexcl,
                 int32_t* rowid, int* found) {
  *found = 0;
  int32_t k = -1;
  int r = fpst_find_key(d, session, &k, key, key_length);
  // A positive result means the key is not in the index. That is no error, so it becomes 0 with
  // found left at 0.
  if (r != 0) return r < 0 ? r : 0;
  int32_t rows = 0;
  // The rowid count sizes the bit set, which needs one bit for each possible rowid: 100 rowids use
  // bits 0 to 99. With none there is nothing to find.
  if ((r = fpst_base_rowid_count(d, session, &rows)) < 0) return r;
  if (rows <= 0) return 0;
  C_BIT_ARRAY set;
  barr_zero(&set);
  char* msg = session_message_buffer(session);
  if ((r = barr_prepare(&set, msg, rows)) < 0) return r;
  // Collects the rowids posted under key k into the set, with the excluded ones passed along so
  // that trashed records stay out.
  r = fpst_collect_posts_locked(d, session, k, excl, nexcl, 0, rows - 1, &set);
  if (r >= 0) {
    // Bits stand for rowids, so the first set bit is the lowest remaining rowid. A negative answer
    // means the set is empty, and found stays 0.
    int32_t first = barr_first_bit(&set);
    if (first >= 0) {
      *rowid = first;
      *found = 1;
    }
    // The collecting call may return a positive value, which must not reach the caller as a result
    // of its own.
    r = 0;
  }
  // Reached after a failed collection as well as a good one, so the set is released either way.
  barr_destroy(&set);
  return r;
}

}  // namespace

int ftbl_lookup_record_no_by_key(int session, C_STORAGE_FILE* table, const char* key, int key_length,
                                 int32_t* rowid) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = schema_of(session, table);
  if (s == nullptr) return -1;
  // A negative primary_field means the table has no primary key, and it must not be used as an
  // index into the arrays below.
  if (s->primary_field < 0) return sy_msg(msg, "primary key not defined.");
  C_POST_DESC* d = fpst_descriptor(s->index_files[s->primary_field]);
  // The hold supplies the trashed rowids that both lookups below leave out, so it is kept until
  // they are done.
  T_TRASH_HOLD hold;
  int r = ftbl_trash_hold(session, table, &hold);
  if (r < 0) return r;
  int found = 0;
  // Posting type 2 is read directly by key text; the other types go through the bit set in
  // first_posted. Both report through rowid and found.
  if (s->fields[s->primary_field].post_type == 2)
    r = fpst_read_posts_by_key_text(d, session, key, key_length, hold.ids, hold.count, 0, 0x7FFFFFFF, rowid, &found);
  else
    r = first_posted(d, session, key, key_length, hold.ids, hold.count, rowid, &found);
  // Released before r is examined, so a failed lookup gives up the hold too.
  ftbl_trash_release(&hold);
  if (r < 0) return r;
  return found ? 0 : 1;
}

int ftbl_get_record_no_by_key(int session, C_STORAGE_FILE* table, const char* key, int key_length,
                              const char* const* values, int value_count, int32_t* rowid) {
  char* msg = session_message_buffer(session);
  int r = ftbl_lookup_record_no_by_key(session, table, key, key_length, rowid);
  // Success and real failures return as they are. Only 1, no live record with this key, goes on to
  // build the message below.
  if (r <= 0) return r;
  char b[64];
  if (values != nullptr && value_count > 0) {
    sy_join_names(b, sizeof b, values, value_count);
  } else {
    char k[FIELD_NAME_SIZE * 8];
    // The key is given by length and may lack a terminator, so it is copied into k, cut to leave
    // room for one. A length of 0 or less gives an empty text.
    int n = key_length < (int)sizeof k - 1 ? key_length : (int)sizeof k - 1;
    memcpy(k, key, (size_t)(n > 0 ? n : 0));
    k[n > 0 ? n : 0] = 0;
    sy_shorten_name(b, sizeof b, k);
  }
  sy_msg(msg, "key '%s' not exists.", b);
  // The missing key is also logged here; ftbl_lookup_record_no_by_key stays silent about it.
  log_error_site(msg, kFtbl2QueryTag, __LINE__);
  return -1;
}

int ftbl_list_live_records(int session, C_STORAGE_FILE* table, int32_t* ids, int room, int* count,
                           int32_t* position, int32_t* live) {
  *count = 0;
  int32_t rows = 0;
  int r = sfile_rowid_count(table, session, &rows);
  if (r < 0) return r;
  T_TRASH_HOLD hold;
  // The trash list is held for the whole scan, so every batch is compared with the same list.
  if ((r = ftbl_trash_hold(session, table, &hold)) < 0) return r;
  const int32_t* trashed = hold.ids;
  int32_t ntrashed = hold.count;
  // Only a rowid with a record address and outside the (sorted) trash box
  // is live: ids skipped by a stored rowid and records wiped out are not.
  const int kBatch = 512;
  // Room for one batch with up to 8 bytes per entry beyond the address itself; the real entry
  // width comes back from the read.
  uint8_t addrs[kBatch * (RADDR_SIZE + 8)];
  int32_t t = 0, id = *position < 0 ? 0 : *position;
  int n = 0;
  // Stands if the scan reaches the end of the table; it is replaced only when room fills up.
  int32_t last = rows;
  while (id < rows && n < room && r >= 0) {
    // Reads at most kBatch entries at a time: 1300 rowids from 0 are read as 512, 512 and 276.
    int32_t batch = rows - id < kBatch ? rows - id : kBatch;
    int32_t copied = 0, width = 0;
    r = parr_read_range(session, table->volume_id, table->entry.file_no, table->entry.addr_array_header, id, batch,
                        addrs, (int32_t)sizeof addrs, &copied, &width, 0);
    if (r < 0) break;
    // Entries narrower than an address, or fewer bytes than the batch needs, would make the loop
    // below decode bytes this read did not deliver.
    if (width < RADDR_SIZE || copied < batch * width) {
      r = sy_msg(session_message_buffer(session), "rowid array of table %d unreadable at %d.", table->entry.file_no,
                 id);
      break;
    }
    for (int32_t i = 0; i < batch && n < room; i++, id++) {
      T_RECORD_ADDR a;
      // Steps by the width the read reported, which can be larger than RADDR_SIZE.
      raddr_get(addrs + (size_t)i * (size_t)width, &a);
      // Page 0, or page and slot both -1, mark a rowid without a record.
      if (a.page_id == 0 || (a.page_id == -1 && a.slot == -1)) continue;
      while (t < ntrashed && trashed[t] < id) t++;
      // Both sequences ascend, so t only moves forward and one pass over the trash list serves the
      // whole scan. With 3 and 7 trashed, id 5 moves t on to 7, which differs, so 5 is live.
      if (t < ntrashed && trashed[t] == id) continue;
      if (ids != nullptr) ids[n] = id;
      // Records the rowid that filled the room: with all rowids live, position 0 and room 3, the
      // scan collects 0, 1 and 2 and position becomes 2. A scan begins at position itself, so
      // passing that value back unchanged meets rowid 2 again.
      if (++n == room) last = id;
    }
  }
  // Each way out of the loop, a failed read included, passes through this release.
  ftbl_trash_release(&hold);
  // Asked for only after a good scan. If this fails too, count stays at the 0 set on entry and
  // position keeps the caller's value.
  if (r >= 0) r = ftbl_get_record_count(session, table, live);
  if (r < 0) return r;
  *count = n;
  *position = last;
  return 0;
}
