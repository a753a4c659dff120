// Record filter by field values: from a list of record ids, keep the
// records whose field values satisfy key conditions, reading each record
// from storage instead of walking an index. A field's value is turned into
// its index key (ts-ftbl3-fval.h) and tested with kcond_match_key, so
// numbers, dates and times compare in key order, texts byte-wise.
//
// A condition is given as value texts in the form the field's type takes on
// input (NUL-terminated; a null text is the empty text): the lower bound
// (used when its kind is not KCOND_BOUND_NONE), the key (kinds other than
// FIND_ALL), the second key (FIND_M_TRUNC) and the upper bound. Invariants:
// - a text the condition uses is checked against the field's type before
//   anything is read; one that is not a valid value fails the call with the
//   codec's message (never an empty key: an empty bound would keep every
//   record, or none, in place of the ones asked for). The empty text is the
//   empty key;
// - the key conditions, the record image and the key buffer belong to the
//   call and are freed on every path; nothing of the table is changed;
// - target ids come in source order, each source id at most once;
// - the walk tests RETRIEVAL_TIME_OUT every 32 records (ts2-misc-timer.h);
//   a walk cut short writes a WARNING to the kernel log and reports what it
//   found up to there.
//
// Every function takes the session number first (its message buffer gets
// the failure text) and returns 0, 1 where stated, or a negative result.
#ifndef SRC_TS2_TS_TSORT_FILTER_H
#define SRC_TS2_TS_TSORT_FILTER_H

#include <stdint.h>
#include <time.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-sfile.h"

// Several conditions, each with its negate flag (non-zero keeps the records
// that do not satisfy it). The walk stops when capacity ids are written;
// *written gets their number and *consumed the number of source ids
// examined, where a later call resumes (also after a time-out, which
// returns 0 with *consumed below count). A record that cannot be loaded,
// or a value that cannot be read, ends the call with that failure: the ids
// written so far stay in the target, the counts are not reported.
// negate may be null (no condition negated).
int tsort_filter_record_by_field_value(int session, C_STORAGE_FILE* table, const int32_t* ids, int count,
                                       int32_t* target, int capacity, int* written, int* consumed,
                                       int condition_count, const int* field_nos, const int* kinds,
                                       const char* const* lowers, const int* lower_kinds, const char* const* keys,
                                       const char* const* keys2, const int* counts1, const int* counts2,
                                       const int* upper_kinds, const char* const* uppers, const int* negate);

// One condition, no negation; target holds count ids. Every source id is
// examined: 0 with *written the records kept. 1 when RETRIEVAL_TIME_OUT cut
// the walk short: *written are the records kept of those examined, which
// the caller must not take for the whole answer.
int tsort_filter_record_by_key_condition(int session, C_STORAGE_FILE* table, const int32_t* ids, int count,
                                         int32_t* target, int* written, int field_no, int kind, const char* lower,
                                         int lower_kind, const char* key, const char* key2, int count1, int count2,
                                         int upper_kind, const char* upper);
// The same inside a search that began at started (its time-out counts from
// there); started 0 is now.
int tsort_filter_record_by_key_condition_since(int session, C_STORAGE_FILE* table, time_t started,
                                               const int32_t* ids, int count, int32_t* target, int* written,
                                               int field_no, int kind, const char* lower, int lower_kind,
                                               const char* key, const char* key2, int count1, int count2,
                                               int upper_kind, const char* upper);

// The field's two type words from the table's schema; -1 with a message
// for a table without a schema or a field number out of range.
int tsort_field_type(int session, C_STORAGE_FILE* table, int field_no, T_FIELD_TYPE* type);
// The field's meta array when its values are loaded, else null. Readers
// hold it with meta_array_hold.
C_META_ARRAY* tsort_field_meta_array(C_STORAGE_FILE* table, int field_no);

#endif
