// Record insert and index building: one record stored and indexed at once,
// the inverted files of a table built in batch from the records already
// stored, and the incremental run that brings every indexed field up to
// the table's record count.
//
// The indexed mark of a field (word 80 of its descriptor on the field page)
// counts the leading rowids whose terms the field's inverted file holds.
// It lives only on the page: read with the page fixed shared, written with
// it fixed exclusive and marked dirty, never cached. Invariants:
// - a mark only moves over rowids whose terms were posted (or that hold no
//   record to post: never written, beyond the rowid count, wiped), so the
//   rowids at and above it are the ones a later run still has to index
//   and no rowid below it is posted twice;
// - an insert whose rowid lies above a field's mark first indexes the
//   records between (those stored without indexing), then the new one,
//   and moves the mark past it; a rowid below the mark (a ROWID field
//   filling a gap) is posted and leaves the mark alone;
// - a failed batch build or incremental run leaves every mark as it was;
//   what it posted belongs to the caller's transaction, which rolls it
//   back;
// - records in the trash box are indexed like live ones (their terms stay
//   while they are there); wiped rowids and rowids without a record are
//   passed over.
//
// Threads: insert and the incremental run work on the caller's thread.
// The batch build runs a master on the caller's thread and one task per
// accelerator thread, meeting at a task barrier; without an accelerator
// module its one task runs on the caller's thread between the master's
// steps, in the order the barrier would give them, so either way the
// inverted files come out the same.
//
// Every function takes the session number (its message buffer gets the
// failure text) and returns 0 on success or a negative result.
#ifndef SRC_TS_TS_TINS_H
#define SRC_TS_TS_TINS_H

#include <stdint.h>

#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"

// ---- insert ----------------------------------------------------------------

// Stores the image's record under the table's object lock (and the CLOB
// lock) and posts the terms of every indexed field. "duplicated primary key
// '%s'." (the key's values joined with ".") when the primary key is
// present; the record is then not stored. A record whose terms cannot all
// be posted (a value that cannot be read or cut, a failing catch-up of the
// records before it) is taken out again with what it posted: its rowid is
// left wiped, so later inserts pass over it. Only when that undo fails too
// is the rest left to the enclosing transaction.
int tins_insert_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* rowid);

// ---- indexed marks ---------------------------------------------------------

int tins_get_indexed_mark(int session, C_STORAGE_FILE* table, int field_no, int32_t* mark);
int tins_set_indexed_mark(int session, C_STORAGE_FILE* table, int field_no, int32_t mark);

// ---- batch build -------------------------------------------------------------

// Builds the inverted files of the named field (any case), or of every
// field for a null, empty or "*" name: indexed fields with mark 0 in
// parallel with bulk indexing, then, when a requested field had a mark
// already, the incremental run over the table. "unknown field name '%s'.",
// "insufficient working memory (C3310)." / "(C3311).". The table's name is
// put in front of a failure's message.
int tins_batch_build_index(int session, C_STORAGE_FILE* table, const char* field_name);

// ---- incremental indexing ----------------------------------------------------

// Indexes, record by record, every indexed field from its mark up to the
// record count and then sets all those marks to the record count; nothing
// to do is success. "insufficient working memory (C3317).".
int tins_index_incrementally(int session, C_STORAGE_FILE* table);

// One record for every indexed field whose entry in marks (one per field)
// is at most rowid: read whole into img, each such field's terms posted.
// A rowid without a record to index (wiped, never written, beyond the
// record count) posts nothing and gives 1.
int tins_index_record_fields(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid,
                             const int32_t* marks);

#endif
