// The record operation entries: insert, store, update, delete, undelete
// and trash-box emptying of one table handle's record image. Each puts the
// caller's values into the image, logs its start with the volume's
// transaction, calls the record writer (ts-tins.h, ts-tupd.h, ts-tdel.h,
// ts-trio.h), logs its end with the count of records touched and counts
// itself in the process-wide insert, update and delete counters
// (update_stats, ts-log-stats.h).
//
// Invariants:
// - the start line "%s TR%d started [disk=(%d,%d) op=...].\n" (INFO, to the
//   log file only) comes before anything else, with the volume's name, the
//   number of its running transaction and its disk counters, the pair its
//   end line prints; the closing line follows success only;
// - every entry runs inside the caller's write transaction on the volume
//   (the exports check it before calling): a failure part-way leaves the
//   records already changed for that transaction to undo or keep;
// - deletes and selection updates hand at most TDEL_BATCH ids to a writer
//   at a time (TDEL_TRASH_BATCH into the trash box); the id arrays come
//   from the kernel heap and are freed on every path;
// - a delete by selection stops, with its warning line, as soon as a round
//   finds no fewer matches than the round before and fewer than a full
//   batch: records that match but cannot be deleted never make it spin.
//
// Every entry returns 0 or a negative result with the text in the
// session's message buffer.
#ifndef SRC_TS_TS_FTBL7_H
#define SRC_TS_TS_FTBL7_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-volmgr.h"

// What an entry works on: the session, the open table, the handle's record
// image (its binding gives the order of the values) and the volume of the
// caller's transaction.
struct T_RECORD_OP {
  C_TABLE_HANDLE* handle;  // the caller's, for the selection search
  int session;
  C_STORAGE_FILE* table;
  C_RECORD_IMAGE* img;
  C_VOLUME* volume;
};

// The values of one record: one value and its byte length per bound field,
// with the record's language and charset codes.
struct T_RECORD_VALUES {
  const char* const* values;
  const int32_t* lengths;
  int language;
  int charset;
};

// The search that turns a selection text into record ids over the table
// of a handle: from match number start on, at most room ids into ids,
// *count their number, *total all matches. Installed by the search layer
// when it makes a handle's search context; without one a non-empty
// selection fails with "expression could not be evaluated.".
typedef int (*FTBL_SELECTION_SEARCH)(C_TABLE_HANDLE* h, char* msg, const char* text, int language, int charset,
                                     int start, int32_t* ids, int room, int* count, int* total);
void ftbl_set_selection_search(FTBL_SELECTION_SEARCH search);

// ---- insert and store --------------------------------------------------------

int ftbl_insert_record(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int32_t* rowid);
// Record i takes its values from position i x fields_per_record; the first
// failure ends it, the records before it stay. *inserted their number.
int ftbl_insert_record_bulk(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int fields_per_record,
                            int record_count, int* inserted);
// Stored without indexing, under the CLOB lock; no log lines.
int ftbl_store_record(const T_RECORD_OP* op, const T_RECORD_VALUES* v);

// ---- update ------------------------------------------------------------------

// The record that the image's primary key names; no log lines.
int ftbl_update_record(const T_RECORD_OP* op, const T_RECORD_VALUES* v);
int ftbl_update_record_bulk(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int fields_per_record,
                            int record_count, int* updated);
int ftbl_update_records_by_ids(const T_RECORD_OP* op, const int32_t* rowids, int count, const T_RECORD_VALUES* v,
                               int* updated);
// Every record the selection matches (every live one for an empty text);
// *updated the number matched. "insufficient working memory (C510).".
int ftbl_update_records_by_selection(const T_RECORD_OP* op, const char* selection, const T_RECORD_VALUES* v,
                                     int* updated);
int ftbl_update_record_by_primary_key(const T_RECORD_OP* op, const char* const* key_values, int key_count,
                                      const T_RECORD_VALUES* v);
int ftbl_update_record_by_id(const T_RECORD_OP* op, int32_t rowid, const T_RECORD_VALUES* v);

// ---- delete, undelete, trash box ------------------------------------------------

// "primary key '%s' not found." (the values joined by "." in at most 63
// characters) when no record outside the trash box has the key.
int ftbl_delete_record_by_key(const T_RECORD_OP* op, const char* const* key_values, int key_count, int to_trash);
int ftbl_delete_records_by_id(const T_RECORD_OP* op, const int32_t* rowids, int count, int to_trash, int* deleted);
int ftbl_undelete_records_by_id(const T_RECORD_OP* op, const int32_t* rowids, int count, int* undeleted);
// At most max_records (0: all).
int ftbl_empty_trash_box(const T_RECORD_OP* op, int max_records, int* deleted);
// A non-empty text deletes what it matches, round by round; an empty or
// null one every live record. "insufficient working memory (C511).".
int ftbl_delete_record_selection(const T_RECORD_OP* op, const char* selection, int language, int charset,
                                 int to_trash, int* deleted);

#endif
