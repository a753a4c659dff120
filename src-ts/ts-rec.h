// Records of a storage file: placing variable-length records on record
// pages with room, deleting and updating them while the free-size
// bookkeeping (ts-free.h) follows every change, giving back pages that
// empty, and records longer than a page as CLOB records.
//
// Typed records start with a 32-bit little-endian type word:
//   type 1  plain:      type, then at most 4060 data bytes
//   type 0  CLOB piece: type, then up to 4060 data bytes
//   type 3  CLOB directory (12 + 8 n bytes):
//           0 type  4 int32 total data length  8 int32 piece count n
//           12 + 8 i: int32 page id, int16 slot, 2 bytes ignored
// Every piece but the last is full. A CLOB holds at most 2054360 bytes
// (506 pieces; the directory then takes 4060 bytes).
//
// Callers serialise all changes to the records of one file; readers use
// shared fixes. A multi-step change that fails leaves the steps done in
// place, ordered so that the record being replaced is never lost: a new
// copy is always complete before the old one is deleted.
#ifndef SRC_TS_TS_REC_H
#define SRC_TS_TS_REC_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-rpage.h"
#include "src-ts/ts-sfile.h"
#include "sys/sy-buf-grow.h"

#define REC_TYPE_PIECE 0
#define REC_TYPE_PLAIN 1
#define REC_TYPE_CLOB 3
#define REC_PIECE_DATA 4060
#define REC_CLOB_MAX 2054360
#define REC_OWN_PAGE_NEED 3936

// Page allocation of the record code; tests replace it to inject a full
// disk. Null restores the volume's own allocator.
typedef int (*T_REC_PAGE_ALLOC)(int session, int volume_id, int file_no, int32_t* page_id);
void rec_set_page_alloc(T_REC_PAGE_ALLOC fn);

// Untyped records.
int sfile_insert_record(C_STORAGE_FILE* f, int session, const void* data, int length, T_RECORD_ADDR* out);
int sfile_insert_record2(C_STORAGE_FILE* f, int session, const void* part1, int length1, const void* part2,
                         int length2, T_RECORD_ADDR* out);
// removed: room for the removed bytes (4064) or null.
int sfile_delete_record(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, void* removed);
int sfile_update_record(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, const void* data, int length,
                        int keep_address, T_RECORD_ADDR* out);
// The record's page fixed in mode, through a forward stub; the caller
// unfixes the frame. Null with the text on failure.
C_BUFFER* sfile_fix_record(C_STORAGE_FILE* f, int session, T_RECORD_ADDR* resolved, int32_t page_id, int slot,
                           int mode);

// Typed records.
int clob_insert(C_STORAGE_FILE* f, int session, const void* data, int length, T_RECORD_ADDR* out);
int clob_update(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, const void* data, int length,
                T_RECORD_ADDR* out);
int clob_delete(C_STORAGE_FILE* f, int session, int32_t page_id, int slot);
// The whole data into gb (its owner word user0 gets the length).
int clob_read(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, C_GROW_BUFFER* gb, int* length);
int clob_read_part(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, int offset, int count, void* buf,
                   int* copied);
// The record's chain as text, appended to text (room cap, kept
// NUL-terminated) when given; *length is raised by the text's length.
int clob_format_chain(C_STORAGE_FILE* f, int session, int32_t page_id, int slot, char* text, size_t cap,
                      int* length);
// Total data length of a stored typed record; negative when the record is
// not one.
int record_total_length(const uint8_t* page, int slot);

#endif
