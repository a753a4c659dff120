// What the insert, the batch build and the incremental run share: the
// posting of one field's value, whether a rowid holds a record to index,
// and the record-by-record indexing of a range of rowids.
#ifndef SRC_TS_TS_TINS_INT_H
#define SRC_TS_TS_TINS_INT_H

#include <stdint.h>

#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"

// The source stem of error sites.
extern const char kTinsSite[];

// Test seam: the duplicate-key check's look-up in place of
// ftbl_lookup_record_no_by_key, with its results (null: that one).
extern int (*tins_key_lookup_seam)(int session, C_STORAGE_FILE* table, const char* key, int key_length,
                                   int32_t* rowid);

// 1 when the field is indexed.
int tins_field_indexed(const C_TABLE_SCHEMA* s, int field_no);

// The value's terms into the field's inverted file for rowid (the inline
// markup of a TEXT value is put back afterwards).
int tins_post_value(int session, C_STORAGE_FILE* table, int field_no, const char* value, int32_t length,
                    int language, int charset, int32_t rowid);

// The same for the value of field f in the image (language and charset
// the image's).
int tins_post_image_field(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int field_no, int32_t rowid);

// 1 when the rowid holds a record whose terms belong in the inverted files
// (live, or in the trash box), 0 when it holds none (wiped, never written,
// beyond the record count), negative on failure.
int tins_rowid_indexable(int session, C_STORAGE_FILE* table, int32_t rowid);

// Progress of a range: called after each rowid indexed or passed over.
typedef void (*tins_range_progress)(void* ctx, int32_t rowid);

// tins_index_record_fields for every rowid of [from, to) in increasing
// order, into img (initialised by the caller); stops at the first failure.
int tins_index_range(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const int32_t* marks, int32_t from,
                     int32_t to, tins_range_progress progress, void* ctx);

// 1 when INFO lines are written (SYS_LOG_MESSAGE holds INFO).
int tins_info_enabled(void);

#endif
