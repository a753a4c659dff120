// The life of a table: create, destroy, truncate, and the open table that
// sessions share through acquire and release; and the table handle, one
// session's state on an open table (its selections, select condition and
// key cursor).
//
// Invariants:
// - an open table is the pool's C_STORAGE_FILE of the table's file; every
//   acquisition raises its use count and is matched by one release; the
//   schema is loaded by the first acquisition and freed by the last release;
// - the table pool lock (ftbl_pool_lock) serialises create, destroy, open,
//   close and truncate of every volume. It is a mutex, not a spin lock: each
//   of them reads and writes pages while holding it;
// - a bound table handle holds exactly one acquisition of its open table and
//   owns its C_HANDLE_STATE; an unbound one has neither (table and state
//   null);
// - a table whose create failed leaves no file and no name behind;
// - truncate builds the new empty table under a temporary name beside the
//   old one and only then points the table's name at it: a failure or a
//   crash before that leaves the old table whole, and after it the new one.
//   The new table has new file numbers. Leftovers of a crash (a temporary
//   name, the old table's files) are removed by the next truncate or create
//   of that name; a leftover that another name still points at only loses
//   its temporary name.
//
// Every operation takes a session number (its message buffer receives the
// failure text) and returns 0, negative on failure, 1 where stated.
#ifndef SRC_TS_TS_FTBL2_H
#define SRC_TS_TS_FTBL2_H

#include <stdint.h>

#include "src-ts/ts-btrcur.h"
#include "src-ts/ts-fpst-select.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-sfile.h"

// ---- the table pool lock ---------------------------------------------------

void ftbl_pool_lock(void);
void ftbl_pool_unlock(void);

// ---- lifecycle ---------------------------------------------------------------

// Defines the table under the pool lock; a positive result of the definition
// becomes -1. On failure every file and name the attempt made is removed.
int ftbl_create_table(int session, int volume_id, const char* table_name, const char* const* field_names,
                      const char* const* type_texts, int field_count,
                      const T_CONSTRAINT_WORD* const* constraints, int constraint_count);
// Under the pool lock: "table '%s' busy (%d)." while others hold it, the
// acquisition's "'%s' not exists.", then every field's index file and the
// table's own file.
int ftbl_destroy_table(int session, int volume_id, const char* table_name);
// Removes every record: the new empty table takes the old one's fields,
// indexes, constraints and gateways; *former gets the old live record
// count. "table '%s' busy (%d)." while others hold it.
int ftbl_truncate_table(int session, int volume_id, const char* table_name, int* former);

// 0 when the two tables' definitions agree: "field %d names differ: '%s',
// '%s'.", "field %d declaration differ: '%s', '%s'.", "field counts differ:
// %d, %d.", and "tables differ: '%s', '%s'." when the fields agree but the
// whole definitions differ in size (indexes, constraints, gateways).
int ftbl_compare_tables(int session, int volume_a, const char* name_a, int volume_b, const char* name_b);

// The open table with its schema loaded. "'%s' not exists." for an unknown
// name ("table '%s' not exists. (C7194)" when the pool said nothing).
int ftbl_acquire_table(int session, int volume_id, const char* table_name, C_STORAGE_FILE** out);
// Frees the schema with the last holder, then gives the object back; a null
// table is ignored. 0.
int ftbl_release_table(int session, C_STORAGE_FILE* table);
// Holders of the table other than the caller's coming acquisition.
int ftbl_table_busy_count(int session, int volume_id, const char* table_name, int* count);
// 0 when no one else holds the table, or -1 with "table '%s' busy (%d).".
int ftbl_refuse_busy_table(int session, int volume_id, const char* table_name);
// 1 when the storage file is a view (kind 1).
int ftbl_is_view(const C_STORAGE_FILE* table);
// 0 with the file number, 1 when the name is absent.
int ftbl_find_table_file(int session, int volume_id, const char* table_name, int* file_no);

// Binds the handle to the named table (its owner session's acquisition) and
// gives the declared field count; 1 for a view, whose acquisition is given
// back and the handle left unbound. Waits, the pool lock released, while
// table handles of the volume carry reopen marks: four rounds of 10 s at
// most (sy_sleep_ms), then goes on with a warning.
int ftbl_open_table(int volume_id, C_TABLE_HANDLE* h, const char* table_name, int* declared_count);
// Unbinds the handle, gives its acquisition back and clears its reopen
// mark, under the pool lock; an unbound handle only loses the mark. 0.
int ftbl_close_table(C_TABLE_HANDLE* h);
// The table close hook of disconnect and idle reclaim.
void ftbl_close_hook(C_TABLE_HANDLE* h);
// The table name of a bound handle, null when unbound (the frame's prefix).
const char* ftbl_handle_table_name(C_TABLE_HANDLE* h);

// ---- the table handle ----------------------------------------------------------

// Room of an encoded key of a number, date or time, with its NUL.
#define HANDLE_KEY_SIZE 17
#define RELEVANT_KEYWORD_ENTRIES 10

// The select condition's encoded values.
enum { SEL_LOWER, SEL_KEY, SEL_KEY2, SEL_UPPER, SEL_VALUES };

struct C_HANDLE_STATE {
  C_RECORD_IMAGE image;        // the records the handle writes and reads
  int32_t current_field;       // -1 until a select condition names one
  C_SELECTION* selections;     // one per field, kernel heap
  int32_t selection_count;
  char keys[SEL_VALUES][HANDLE_KEY_SIZE];  // encoded number, date and time keys
  // The condition's key texts (compacted for STRING PARA), which the key
  // condition points at until the next condition: kernel heap.
  char* cond_buf;
  int32_t cond_cap;
  int32_t cond_used;
  char* term_buf;  // the two key parts of a term pattern, kernel heap
  int32_t term_cap;
  int32_t relevant[2][RELEVANT_KEYWORD_ENTRIES];
  int32_t relevant_count[2];
  // The key walk on the current field: its B-tree cursor, and the key
  // number it stands on (-1: no walk begun, next and prev start at the
  // first and the last key).
  C_BTREE_CURSOR cursor;
  int32_t current_key;
  // The handle's search context (src-ts2/ts2-ftbl-context.h), made with
  // the state and freed with it.
  struct C_SEARCH_CONTEXT* search;
};

// Builds the handle's state over the open table and records the table in
// the handle; on failure nothing stays (the handle is left unbound).
int ftbl_attach_handle(C_TABLE_HANDLE* h, C_STORAGE_FILE* table);
// Frees the state and forgets the table (no release: the caller's). 0.
int ftbl_detach_handle(C_TABLE_HANDLE* h);

// Binds the listed fields (blank-separated names, "*" all) in the record
// image; *count gets how many are bound.
int ftbl_bind_field(C_TABLE_HANDLE* h, const char* list, int* count);

// Select conditions. Values are texts with lengths (null: absent). kind is a
// FIND_ code, lower_kind and upper_kind KCOND_BOUND_ codes.
struct T_SELECT_VALUES {
  const char* lower;
  int lower_length;
  const char* key;
  int key_length;
  const char* key2;
  int key2_length;
  const char* upper;
  int upper_length;
};
int ftbl_set_select_condition(C_TABLE_HANDLE* h, int field_no, int kind, const T_SELECT_VALUES* v, int lower_kind,
                              int count1, int count2, int upper_kind);
int ftbl_set_select_condition_by_name(C_TABLE_HANDLE* h, const char* field_name, int kind, const T_SELECT_VALUES* v,
                                      int lower_kind, int count1, int count2, int upper_kind);
int ftbl_set_select_condition_by_term(C_TABLE_HANDLE* h, const char* field_name, const char* pattern, int length);

// What a term pattern parses into.
struct T_TERM_SPEC {
  int mode;  // 0, 0x1, 0x10, 0x100, 0x101, 0x111
  const char* key;
  int key_length;
  const char* key2;
  int key2_length;
  int count1;
  int count2;
};
// 0, or -1 with the pattern's message in msg.
int term_spec_parse(char* msg, const char* pattern, int length, T_TERM_SPEC* out);
// The FIND_ kind of a parser mode; -1 with "unknown search mode 0x%X".
int term_spec_kind(char* msg, int mode);

// Key cursors on the current field: 0 with the key (as text when a buffer
// of size bytes is given) and *count its posting count, 1 when there is no
// such key.
int ftbl_select_first(C_TABLE_HANDLE* h, char* key, int size, int* count);
int ftbl_select_last(C_TABLE_HANDLE* h, char* key, int size, int* count);
int ftbl_select_next(C_TABLE_HANDLE* h, char* key, int size, int* count);
int ftbl_select_prev(C_TABLE_HANDLE* h, char* key, int size, int* count);
// The field (any case) becomes current and its cursor moves to key number
// key_no; its text into key (size bytes).
int ftbl_select_by_key_no(C_TABLE_HANDLE* h, const char* field_name, int32_t key_no, char* key, int size);
int ftbl_get_key_count(C_TABLE_HANDLE* h, const char* field_name, int32_t* count);
int ftbl_get_key_value(C_TABLE_HANDLE* h, const char* field_name, int32_t key_no, char* text, int size);

// "LAST ROWID" (the rowid count - 1) and "RECORD COUNT" (the live records),
// in any case; else "no info item '%s'.".
int ftbl_get_info_int32(C_TABLE_HANDLE* h, const char* item, int32_t* value);
// The two posting counters of a keyword of a field (any case): 1 with both
// 0 when the keyword is absent.
int ftbl_get_record_set_size(C_TABLE_HANDLE* h, const char* field_name, const char* keyword, int length,
                             int32_t* posts, int32_t* occurrences);
// The same for a key number of the current field.
int ftbl_get_curr_record_set_size(C_TABLE_HANDLE* h, int32_t key_no, int32_t* posts, int32_t* occurrences);

// Postings of a key of the current field, trashed ids and ids at or above
// the rowid count left out.
// Up to count posts from post number first on (the ids, and for a field
// with word locations the location counts, post values and pointers into
// locations, cells 16-bit cells); *read their number. A UNIQUE-typed field
// reads its one post only for first <= 0 and count != 0.
int ftbl_read_post_data(C_TABLE_HANDLE* h, int32_t key_no, int first, int count, int32_t* rowids,
                        uint8_t* location_counts, uint8_t* post_values, uint16_t** location_ptrs,
                        uint16_t* locations, int cells, int* read);
// Up to max_records posts of the key with their locations laid out flat:
// offsets[j] is where post j's locations begin in locations (cells 16-bit
// cells); copying stops when locations is full, and location_counts[j] is
// the number of post j's locations copied (0 past that point or without a
// locations array). *records and *copied get the posts read and the
// locations copied.
int ftbl_read_curr_record_set(C_TABLE_HANDLE* h, int32_t key_no, int max_records, int max_locations,
                              uint16_t* locations, int cells, int32_t* rowids, uint8_t* location_counts,
                              int32_t* offsets, int* records, int* copied);

#endif
