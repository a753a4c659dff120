// Stamps, the log file header and the undo/redo record of a volume
// transaction, with their byte layouts.
//
// T_TIME_STAMP, 8 bytes (little-endian):
//   0  4  seconds since 1970
//   4  4  sequence number of the process's transaction stamp counter
//
// T_LOG_FILE_HEADER, the 28 bytes at the start of file 0 of the undo and
// of the redo log (little-endian):
//   0  4  status: undo 0 normal, 1 undone; redo 1 holds the after-images of
//         the last undo, 0 otherwise
//   4  8  begin stamp
//  12  8  end stamp; equal to the begin stamp while a transaction runs
//  20  4  segment count of the volume at begin
//  24  4  extent count of the last segment at begin
//
// T_UNDO_RECORD, 4108 bytes (the redo log uses the same record):
//     0  4096  page image
//  4096     4  page id (segment << 17 | page number)
//  4100     8  the transaction's begin stamp
#ifndef SRC_TS_TS_VTX_LOG_H
#define SRC_TS_TS_VTX_LOG_H

#include <stdint.h>

#include "src-ts/ts-disk.h"

#define VTX_PAGE_SIZE 4096
#define VTX_HEADER_SIZE 28
#define VTX_RECORD_SIZE 4108

struct T_LOG_FILE_HEADER {
  int32_t status;
  T_TIME_STAMP begin;
  T_TIME_STAMP end;
  int32_t segment_count;
  int32_t extent_count;
};

// A fresh stamp. The serial counter of a process starts at a random value,
// so that two processes that begin transactions within the same second (a
// crashed writer and the next one) do not share a stamp: a shared stamp
// would make stale undo records of the earlier transaction look current.
T_TIME_STAMP vtx_fresh_stamp(void);
int vtx_stamp_equal(T_TIME_STAMP a, T_TIME_STAMP b);

void vtx_put_stamp(uint8_t* p, T_TIME_STAMP s);
T_TIME_STAMP vtx_get_stamp(const uint8_t* p);
void vtx_encode_header(uint8_t* out, const T_LOG_FILE_HEADER* h);  // 28 bytes
void vtx_decode_header(const uint8_t* in, T_LOG_FILE_HEADER* h);
// A record into out (VTX_RECORD_SIZE bytes).
void vtx_encode_record(uint8_t* out, const void* image, int32_t page_id, T_TIME_STAMP stamp);

#endif
