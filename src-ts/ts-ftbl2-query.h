// Schema queries of an open table and the field statistics of its field
// page.
//
// Field statistics are three words of every field descriptor on the field
// page (ts-ftbl0-page.h): the largest and the smallest stored value length,
// each with a stale bit (bit 31), and the 64-bit total of all lengths. They
// live only on the page, never in the in-memory schema, so every reader
// and writer fixes the page (writers exclusively, inside the transaction of
// the record change that calls them; the page is marked dirty only when a
// word changed). Invariants:
// - the bounds compare as signed 31-bit numbers, the stale bit masked off;
//   the minimum is FIELD_MIN_UNSET while no value was counted;
// - the total never goes below 0;
// - a stale bound is never recomputed: it only says that no live record
//   may reach it any more; adding a value at least as far out clears it;
// - the largest length bounds every stored record, trashed ones too: a
//   restore does not widen the statistics, so they are reset only once no
//   record is stored at all.
//
// The schema queries read the open table's shared schema without a lock.
// Every function takes the session number (its message buffer gets the
// failure text) and returns 0, 1 for "not found" where stated, or -1.
#ifndef SRC_TS_TS_FTBL2_QUERY_H
#define SRC_TS_TS_FTBL2_QUERY_H

#include <stdint.h>

#include "src-ts/ts-ftbl0.h"

// The stale bit of a bound as fstat_get reports it.
#define FSTAT_STALE 0x80000000u

// ---- field statistics ------------------------------------------------------

// One field: widen by a value of max_length / min_length (the same length
// for one record), total += amount.
int fstat_add_value(int session, C_STORAGE_FILE* table, int field_no, int32_t max_length, int32_t min_length,
                    int64_t amount);
// One field: a value leaves. With no record stored any more (live or
// trashed) the statistics are reset; else a bound it equals turns stale and the total shrinks.
int fstat_remove_value(int session, C_STORAGE_FILE* table, int field_no, int32_t max_length,
                       int32_t min_length, int64_t amount);
// Every field of the page at once, lengths[i] being field i's stored value
// length (field_count entries): a record added, removed, or replaced (old
// lengths to new ones).
int fstat_add_lengths(int session, C_STORAGE_FILE* table, const int32_t* lengths);
int fstat_remove_lengths(int session, C_STORAGE_FILE* table, const int32_t* lengths);
int fstat_update_record(int session, C_STORAGE_FILE* table, const int32_t* old_lengths,
                        const int32_t* new_lengths);
// The bounds without their stale bits, each stale bit as 0 or FSTAT_STALE,
// and the mean length over the live records; every output 0 when the
// table has no live record.
int fstat_get(int session, C_STORAGE_FILE* table, int field_no, int32_t* max_length, uint32_t* max_stale,
              int32_t* min_length, uint32_t* min_stale, double* average);

// ---- schema queries ---------------------------------------------------------

// Name and type text (both stay valid while the table is open) and the
// statistics of a field; "unknown field type %08X." for a type without a
// name. The by-name form finds the field in any case and gives its number.
int ftbl_get_field_schema(int session, C_STORAGE_FILE* table, int field_no, const char** name,
                          const char** type_text, int32_t* max_length, uint32_t* max_stale, int32_t* min_length,
                          uint32_t* min_stale, double* average);
int ftbl_get_field_schema_by_name(int session, C_STORAGE_FILE* table, const char* field_name, int* field_no,
                                  const char** type_text, int32_t* max_length, uint32_t* max_stale,
                                  int32_t* min_length, uint32_t* min_stale, double* average);
// Name, type text and reference kind name ("PLAIN", "LOCAL PART", ...; ""
// for a code without one) of a field, all valid while the table is open.
int ftbl_describe_field(int session, C_STORAGE_FILE* table, int field_no, const char** name, const char** type_text,
                        const char** ref_kind_name);
// Explicit indexes are the descriptors without the implicit flag.
int ftbl_get_index_count(const C_TABLE_SCHEMA* s, int* count);
// The n-th explicit index from 0; -1 without a text past the last.
int ftbl_get_index_schema(const C_TABLE_SCHEMA* s, int n, const T_INDEX_DESC** desc, int* member_count);
// Members of the index of that exact name; else an indexed field of that
// exact name stands for itself (count 1); 1 when neither exists. fields
// holds MAX_N_INDEX_FIELD numbers.
int ftbl_get_index_field_schema(const C_TABLE_SCHEMA* s, const char* name, int32_t* fields, int* count);
// The type of the index's first member, or of the indexed field of that
// exact name; 1 when neither exists or the index has no member.
int ftbl_get_index_type(const C_TABLE_SCHEMA* s, const char* name, T_FIELD_TYPE* type);
// Exact name; -1 without a text when absent.
int ftbl_find_field(const C_TABLE_SCHEMA* s, const char* name, int* field_no, T_FIELD_TYPE* type);

// A keyword posted into or removed from a field's index directly (the
// field by name in any case, or by number).
int ftbl_insert_internal_keyword(int session, C_STORAGE_FILE* table, const char* field_name, const char* keyword,
                                 int32_t rowid, const uint16_t* locations, int location_count);
int ftbl_insert_internal_keyword_by_no(int session, C_STORAGE_FILE* table, int field_no, const char* keyword,
                                       int32_t rowid, const uint16_t* locations, int location_count);
int ftbl_delete_internal_keyword(int session, C_STORAGE_FILE* table, const char* field_name, const char* keyword,
                                 const int32_t* rowids, int count);
int ftbl_delete_internal_keyword_by_no(int session, C_STORAGE_FILE* table, int field_no, const char* keyword,
                                       const int32_t* rowids, int count);

// The rowid of a primary key text (the index key the record image builds),
// trashed records left out: "primary key not defined.", "key '%s' not
// exists." (the values joined with "." in at most 63 characters; the key
// itself when no values are given).
int ftbl_get_record_no_by_key(int session, C_STORAGE_FILE* table, const char* key, int key_length,
                              const char* const* values, int value_count, int32_t* rowid);
// The same lookup that answers 1 without a text when no record outside the
// trash box has the key, for callers that report the absence their own way.
int ftbl_lookup_record_no_by_key(int session, C_STORAGE_FILE* table, const char* key, int key_length,
                                 int32_t* rowid);

// From *position up to the rowid count, the rowids not in the trash box,
// at most room of them; *position becomes the last one collected when the
// room filled up, else the rowid count; *live gets the live record count.
// With ids null they are only counted (a page's offset passed over).
int ftbl_list_live_records(int session, C_STORAGE_FILE* table, int32_t* ids, int room, int* count,
                           int32_t* position, int32_t* live);

#endif
