// Record I/O by rowid: records of an open table stored, replaced, merged and
// read through their stored form (ts-trec1.h), with the meta value stores,
// the in-memory meta arrays and the field statistics kept in step.
//
// Rowids are 0 .. TRIO_MAX_ROWID. A table with a ROWID field takes a new
// record's rowid from that field's value; any other table gets the next
// rowid of its record store.
//
// Locks, in the order they are taken:
// - a meta array's lock set (meta reads, shared; its reload, exclusive);
// - the schema's CLOB lock: writers that take it hold it exclusively and
//   wait without limit; readers of whole records hold it shared and wait at
//   most CLOB_WAIT_TIME seconds, then fail with "clob busy."; the
//   single-field read from storage takes none.
// The plain writers (trio_store_record, trio_replace_record) take no lock:
// their callers hold the CLOB lock or another that excludes readers. Every
// lock taken is given back on every path.
//
// Invariants kept:
// - only a rowid in state 0 (ts-aclb.h) is a live record; a record is never
//   stored at a rowid that is in the trash box (the rowid is refused), nor
//   at a live one ("unique key '%s' duplicated.");
// - the meta value store of every META field holds the record's value at
//   its rowid (the type's default for a null or skipped value), and a loaded
//   meta array receives the same value;
// - a failure after the stored form was written (meta values, statistics)
//   leaves the record stored and returns the failure.
//
// Every function takes the session number first (its message buffer gets
// the failure text) and returns 0, 1 where stated, or a negative result.
// All but the meta reads, trio_print_meta_value and
// trio_set_meta_array_value first poll for a task abort ("aborted by the
// user.").
#ifndef SRC_TS_TS_TRIO_H
#define SRC_TS_TS_TRIO_H

#include <stdint.h>

#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"

#define TRIO_MAX_ROWID 1073741823

// ---- writing -----------------------------------------------------------------

// Stores the image's stored form as a new record and gives its rowid.
int trio_store_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* rowid);
// The same under the CLOB lock; with max_records above 0 and a table that
// holds that many live records already, nothing is stored and the result
// is 1.
int trio_store_record_locked(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t max_records,
                             int32_t* rowid);
// The same with a caller's counter: 1 when max is above 0 and the counter
// has reached it, else the counter grows by one before the store.
int trio_store_record_counted(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* counter,
                              int32_t max, int32_t* rowid);
// Replaces a live record by the image's stored form; old_lengths (one per
// field, the stored lengths of the record replaced) move the statistics.
int trio_replace_record(int session, C_STORAGE_FILE* table, int32_t rowid, C_RECORD_IMAGE* img,
                        const int32_t* old_lengths);
int trio_replace_record_locked(int session, C_STORAGE_FILE* table, int32_t rowid, C_RECORD_IMAGE* img,
                               const int32_t* old_lengths);
// Under the CLOB lock: loads the record into old_img, merges the bound
// values of new_img into it and replaces the record.
int trio_update_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* old_img, C_RECORD_IMAGE* new_img,
                       int32_t rowid);
// The meta values of one record: mode 0 a new record, 1 a replaced one
// (an element is written only when its bytes differ).
int trio_write_meta_values(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int mode);
// One fixed-width value into the field's meta array when it is loaded.
int trio_set_meta_array_value(int session, C_STORAGE_FILE* table, int32_t rowid, int field_no, const void* value);
// The texts of the rowid in the table's loaded STRING arrays are cleared,
// so that their pools give the bytes back: all of them for a record deleted
// (img null), those that differ from the image's values for one replaced.
int trio_clear_meta_texts(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid);

// ---- reading -----------------------------------------------------------------

// The record into the image, under the shared CLOB lock.
int trio_load_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid);
int trio_read_field_value(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int field_no, int32_t rowid,
                          const char** value, int32_t* length);
// By name in any case; "unknown field name '%s'.".
int trio_read_field_data(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const char* field_name,
                         int32_t rowid, const char** value, int32_t* length);
// One field straight from storage, without the CLOB lock: a live or trashed
// record's value; "record %d deleted (C8293)." for one wiped out; 1 for a
// rowid without a record.
int trio_read_stored_field(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int field_no,
                           const char** value, int32_t* length, int* language, int* charset);
// The length of that field as its record stores it (trec_read_stored_length),
// read from the record's head alone; the same states and results.
int trio_read_stored_length(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int field_no,
                            int32_t* length);
// trio_read_stored_field with 1 also for a record deleted for good: a
// reader of every rowid (the STRING meta array) passes over wiped records
// as over gaps.
int trio_read_kept_field(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int field_no,
                         const char** value, int32_t* length, int* language, int* charset);
// The values of the image's bound fields, in bound order (arrays of
// bound_count entries).
int trio_read_row(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, const char** values,
                  int32_t* lengths, int* language, int* charset);
// The same for a live record only, its state and address learnt once under
// the CLOB lock; 1 without a text for a rowid in the trash box, wiped out,
// never written or beyond the count.
int trio_read_live_row(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, const char** values,
                       int32_t* lengths, int* language, int* charset);
// The rowid of the record outside the trash box whose primary key the key
// values make; 1 without a text when there is none (also for a key value
// that validation says to skip), so that each caller reports the absence
// in its own words. "primary key not defined.".
int trio_find_rowid_by_key_values(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img,
                                  const char* const* key_values, int value_count, int32_t* rowid);
// The row whose primary key the key values make; 1 as above.
int trio_read_row_by_primary_key(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img,
                                 const char* const* key_values, int value_count, const char** values,
                                 int32_t* lengths, int* language, int* charset, int32_t* rowid);
// count meta values from rowid first (by name), or the one of rowid (by
// number), into buffer: from the loaded array when it covers them, else
// from the meta value store under the shared CLOB lock. "field '%s' not
// meta-typed." for a field that is not META.
int trio_read_meta_field_data(int session, C_STORAGE_FILE* table, const char* field_name, int32_t first,
                              int32_t count, void* buffer, int32_t size, int32_t* bytes, int32_t* width);
int trio_read_meta_values(int session, C_STORAGE_FILE* table, int field_no, int32_t rowid, void* buffer,
                          int32_t size, int32_t* bytes, int32_t* width);
// A fixed-width value of the field as text into out (FVAL_TEXT_SIZE bytes).
int trio_print_meta_value(int session, C_STORAGE_FILE* table, const char* field_name, const void* fixed,
                          char* out);
// The rowids within [low, high] posted under the keys the condition selects
// into the set, trashed records left out; "operation not permitted.
// field_no=%d (C83153)" for an index whose posts carry word locations.
int trio_read_key_posts(int session, C_STORAGE_FILE* table, int field_no, C_KEY_CONDITION* cond, int32_t low,
                        int32_t high, C_BIT_ARRAY* set);

#endif
