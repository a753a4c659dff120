// Inspection of an open table as a whole: its live record count, whether a
// rowid is live, the list of live records and of the trash box, the
// record check and the dump of the records' storage chains.
//
// Invariants:
// - only rowid state 0 is live (1 trashed, 2 deleted for good, 3 beyond the
//   rowid count, 4 no element; ts-fpst-text-state.h);
// - the record count is the rowid array's stored count (every rowid given a
//   record, less those deleted for good) less the trashed rowids, never
//   below 0; it is the one count of live records that every caller uses;
// - the live-record list and the record check hold the schema's CLOB lock
//   shared, waiting at most CLOB_WAIT_TIME seconds ("clob busy."); the
//   trash-box list holds the trash box shared; every hold taken is given
//   back on every path;
// - the dump follows the two-pass rule: with no buffer only *length is
//   computed; with a buffer of that length + 1 the same text is written
//   (kept NUL-terminated) and nothing is written past cap.
//
// Every function takes the session number (its message buffer gets the
// failure text) and returns 0 or a negative value.
#ifndef SRC_TS_TS_FTBL2_INSPECT_H
#define SRC_TS_TS_FTBL2_INSPECT_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-mod-zip.h"

struct C_TRASH_BOX;

// The schema's CLOB lock held shared within CLOB_WAIT_TIME seconds, else
// "clob busy."; lockset_release gives it back.
int ftbl_clob_hold_shared(int session, C_TABLE_SCHEMA* s);

int ftbl_get_record_count(int session, C_STORAGE_FILE* table, int32_t* count);
// The records stored, live and trashed alike: those a restore can bring
// back count too.
int ftbl_get_stored_count(int session, C_STORAGE_FILE* table, int32_t* count);

// The table's trash box held shared, with its sorted rowids (none and no
// hold for a table without a trash box); ftbl_trash_release gives it back
// and may be called on a hold never taken.
struct T_TRASH_HOLD {
  C_TRASH_BOX* box;
  int session;
  int32_t* ids;
  int32_t count;
};
int ftbl_trash_hold(int session, C_STORAGE_FILE* table, T_TRASH_HOLD* hold);
void ftbl_trash_release(T_TRASH_HOLD* hold);
// *flag 1 when the rowid is live, else 0 (also for a rowid out of range).
int ftbl_record_exists(int session, C_STORAGE_FILE* table, int32_t rowid, int* flag);

// Passes over skip live records, then copies the ids of up to capacity
// live records in rowid order; *total is the record count. A capacity of
// 0 or less copies nothing.
int ftbl_select_all(int session, C_STORAGE_FILE* table, int skip, int32_t* ids, int capacity, int* count,
                    int* total);
// The trashed rowids from position min(start, n) of the sorted trash box
// of n ids, at most capacity of them; *total is n.
int ftbl_select_trash_box(int session, C_STORAGE_FILE* table, int start, int32_t* ids, int capacity, int* count,
                          int* total);

// Every record from rowid 0 up is loaded and its values made, so a
// record whose stored form or compressed values are damaged fails the
// check with the decoder's message. Records out of range or deleted are
// counted, not failed. Logs progress every 100000 records and a total
// line. The second integer is not used.
int ftbl_check_clobs(int session, C_STORAGE_FILE* table, int unused);
// The same with the zip codec of compressed values given (null: the
// workspace's adapter).
int ftbl_check_clobs_with(int session, C_STORAGE_FILE* table, C_ZIP_MODULE* zip, int32_t* deleted);

// One line per rowid from first on, at most limit of them, below the
// rowid count h: "j/h: " then the storage chain (live or trashed, the
// latter followed by "(trashed)"), "deleted." or "out-of-range (h-1).".
// text may be null (length only); cap is its room in bytes.
int ftbl_format_clob(int session, C_STORAGE_FILE* table, int32_t first, int32_t limit, char* text, size_t cap,
                     int* length);

// Deletes every live record (to_trash 1: into the trash box, 0: for good)
// in batches of 64 under the CLOB lock held exclusively, waiting without
// limit; *deleted the records the delete writers counted.
int ftbl_delete_all_records(int session, C_STORAGE_FILE* table, int to_trash, int* deleted);

// ---- through the fields' indexes -------------------------------------------
// A field is named in any case ("unknown field name '%s'."); a field name
// that is null or empty chooses the table itself where said.

// *flag 1 when the field's index keeps posts of a post type other than 0.
int ftbl_get_post_type(int session, C_STORAGE_FILE* table, const char* field_name, int* flag);
// The text of key key_no of the field (numbers, dates and times as the
// texts they were given as; size bytes at text, which may be null) and its
// second posting counter.
int ftbl_get_key_info(int session, C_STORAGE_FILE* table, const char* field_name, int32_t key_no, char* text,
                      int size, int32_t* counter);
// Brings a sample of every page kind into the buffer cache once per open
// table: records, rowid elements and keys (with their posting chains) of
// the named fields (name_count -1: every field) at every step-th number. An
// unknown name stops it before any page is read. Reports no other result.
int ftbl_age(int session, C_STORAGE_FILE* table, const char* const* field_names, int name_count, int32_t step);
// The posting lists of the indexed fields (field_name empty: every one)
// from key first_key on (key_limit > 0: that many keys at most), rowids
// below the rowid count and trashed ones excluded, under the CLOB lock
// (shared) and the trash box (shared). The first failure ends the check.
int ftbl_check_posts(int session, C_STORAGE_FILE* table, const char* field_name, int32_t first_key,
                     int32_t key_limit, int verbose);
// The description of a key's posting chain (two-pass, as the dump above).
int ftbl_format_post_chain(int session, C_STORAGE_FILE* table, const char* field_name, int32_t key_no, char* text,
                           int cap, int* length);
// The free-size list of the table (field_name empty) or of a field's index:
// its first page, its pages, its entries, the free bytes, and the entries
// by free size in classes of 1024 bytes (the last 3072 and more).
int ftbl_free_page_histogram(int session, C_STORAGE_FILE* table, const char* field_name, int32_t* first_page,
                             int* list_pages, int* entries, double* total, int counts[4]);
// The free-page listing of the same file (two-pass).
int ftbl_format_free_pages(int session, C_STORAGE_FILE* table, const char* field_name, char* text, size_t cap,
                           int* length);

#endif
