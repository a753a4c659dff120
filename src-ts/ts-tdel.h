// Deleting records: moving them into the table's trash box and back, and
// deleting them for good with every index term they posted.
//
// A trashed record keeps its stored form and its terms; searches leave its
// rowid out. Deleting for good first removes the record's terms from every
// indexed field's inverted file, then wipes its data and address. The terms
// of a batch of records are removed once per key: a field pass gathers them
// into a delete key hash (ts-tdel-hash.h), key number to the rowids to drop,
// and hands each key's list to the inverted file in one call.
//
// Invariants:
// - a record is wiped only after its terms of every indexed field, IMAGE
//   and AUDIO values included, are out of the inverted files: a value that
//   cannot be read or cut into terms fails the call before any wipe, so no
//   post is left for a record that is gone;
// - only live records enter the trash box: an id already there counts 0,
//   one deleted for good is passed over (count 0), one that names no
//   record (beyond the rowid count, never written) fails with "record %d
//   out-of-range (C8197).";
// - a record wiped out of the trash box leaves it in the same step, and
//   the table's stored record count drops with it, so the live count
//   (stored count less the trash box) does not move while the trash box is
//   emptied;
// - the trash box is held shared only while its ids are read, never across
//   a wipe; the key hash and every array are freed on every path.
//
// Everything runs on the caller's thread inside the caller's volume
// transaction: a failure part-way leaves the removals and wipes made so far
// for the transaction to undo. Every function takes the session number
// first (its message buffer gets the failure text) and returns 0 or a
// negative result.
#ifndef SRC_TS_TS_TDEL_H
#define SRC_TS_TS_TDEL_H

#include <stdint.h>

#include "src-ts/ts-sfile.h"

// Largest batch the operation entries hand over: of a permanent delete, and
// of a move into the trash box.
#define TDEL_BATCH 128
#define TDEL_TRASH_BATCH 16384

// Asked for every record a field pass reads, with its position in the
// caller's list and its old value: 1 gathers the record's terms, 0 leaves
// the record alone, negative fails the pass (the hook's message).
typedef int (*tdel_compare_hook)(void* ctx, int position, const char* value, int32_t length, int language,
                                 int charset);

// to_trash 1: each id into the trash box, *count the ids newly put there.
// to_trash 0: tdel_purge_records, *count the records that disappeared.
int tdel_delete_records(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int to_trash,
                        int* done);
// Every indexed field's terms of the records removed, then the records
// wiped (a record wiped already is passed over; one out of range fails the
// wipe). Their stored values leave every field's statistics (with no
// record stored any more, trashed ones included, they are reset).
// *deleted: the drop of the live record count.
int tdel_purge_records(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int* deleted);
// The second half of a purge: the records wiped and their stored values
// taken out of the statistics, their terms left where they are. Only for a
// caller that has removed every term of the records itself, or knows they
// posted none.
int tdel_wipe_records(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int* deleted);
// One field's terms of the listed live or trashed records, removed in
// passes of the key hash; with a hook only the records it answers 1 for.
// gathered (room for count ids, or null) gets the ids whose terms were
// removed, in list order; *gathered_count their number. The statistics are
// the caller's to move. A field without an index answers 0 at once.
int tdel_remove_field_terms(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int field_no,
                            tdel_compare_hook hook, void* ctx, int32_t* gathered, int* gathered_count);
// Takes the ids out of the trash box; *restored counts those that were in
// it. A count of 0 restores nothing unless all is 1, which empties the
// whole trash box back into the live records (*restored its size).
int tdel_undelete_records(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int all,
                          int* restored);
// Deletes for good up to limit records of the trash box (0: all), 128 at a
// time from its lowest ids; *deleted their number.
int tdel_empty_trash_box(int session, C_STORAGE_FILE* table, int limit, int* deleted);

#endif
