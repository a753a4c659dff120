// Updating stored records: the values bound in a table handle's record
// image (its new-value image, with the new language and charset) replace
// those of the named records, and every inverted file concerned stays
// exact.
//
// Invariants:
// - a field is re-indexed only when its value changed (tupd_values_differ;
//   a change of language or charset changes every bound field), and a
//   record is rewritten only when one of its values changed;
// - the hidden key field of a composite primary key is re-indexed only for
//   a record whose key text changes; no duplicate key check is made;
// - one record at a time, a TEXT or AUDIO field moves only the terms that
//   differ between its old and new term lists: a term in both keeps its
//   post and word locations;
// - many records at once, each bound indexed field takes one bulk removal
//   of the changed records' old terms (ts-tdel.h) and one addition of the
//   new value's terms for all of them; only live records are changed;
// - index terms change before the record is rewritten; a failure part-way
//   leaves the earlier changes for the caller's transaction to undo; the
//   old-value image and every array are freed, the table's lock released,
//   on every path.
//
// Every function takes the session number first (its message buffer gets
// the failure text) and returns 0, 1 where stated, or a negative result.
#ifndef SRC_TS_TS_TUPD_H
#define SRC_TS_TS_TUPD_H

#include <stdint.h>

#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"

// 1 when the new value differs from the old: another language or charset,
// an old empty value against a non-empty new one, other lengths or bytes.
int tupd_values_differ(const char* new_value, int32_t new_length, int new_language, int new_charset,
                       const char* old_value, int32_t old_length, int old_language, int old_charset);

// One record by rowid under the table's lock (sfile_lock).
int tupd_update_by_id(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid);
// The record whose primary key the values make, under the table's lock:
// "primary key not defined.", "key '%s' not exists." (no record outside
// the trash box has it). *rowid gets the record's id.
int tupd_update_by_key(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const char* const* key_values,
                       int value_count, int32_t* rowid);
// The record that the key members' new values in the image name.
int tupd_update_by_own_key(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* rowid);
// The listed records, without a lock of its own. *updated: 1 for a single
// id (also when nothing changed), else the records that changed.
int tupd_update_records(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const int32_t* rowids, int count,
                        int* updated);
// 0 updated, 1 nothing changed (nothing written); "cannot update record %d
// already deleted." for a rowid that is not a live record.
int tupd_update_one(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid);

#endif
