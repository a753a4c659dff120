// Stamps, the log file header and the undo/redo record of a volume
// transaction, with their byte layouts.
//
// T_TIME_STAMP, 8 bytes (little-endian):
//   0  4  seconds since 1970
//   4  4  sequence number of the process's transaction stamp counter
//
// Two versions of the logs exist. A log's version is read from its file-0
// header; its records and the headers of its other files follow it. Logs
// are written in version 2; version 1 logs (written before records were
// checked) are still read, recovered and listed as they were.
//
// Version 1, T_LOG_FILE_HEADER in the 28 bytes at the start of file 0 of
// the undo and of the redo log (little-endian):
//   0  4  status: undo 0 normal, 1 undone; redo 1 holds the after-images of
//         the last undo, 0 otherwise (no other value)
//   4  8  begin stamp
//  12  8  end stamp; equal to the begin stamp while a transaction runs
//  20  4  segment count of the volume at begin
//  24  4  extent count of the last segment at begin
// and its record, 4108 bytes (the redo log uses the same record):
//     0  4096  page image
//  4096     4  page id (segment << 17 | page number)
//  4100     8  the transaction's begin stamp
//
// Version 2, the header in 40 bytes:
//   0  4  status (0 or 1) in bits 0-15, VTX_V2_TAG in bits 16-31
//   4 24  begin and end stamps, segment and extent count, as in version 1
//  28  4  CRC-32C of bytes 0-27
//  32  4  records forced: the log's records (of all its files) known to be
//         on stable storage; a reader that finds fewer holds a damaged log
//  36  4  the same count with every bit inverted
// and its record, 4112 bytes:
//     0  4096  page image
//  4096     4  page id
//  4100     4  CRC-32C of bytes 0-4099 and 4104-4111
//  4104     8  the transaction's begin stamp (the record's seal, last)
// No single changed byte makes a version 2 header read as a version 1 one:
// the tag's two bytes are both non-zero, version 1 statuses have them 0.
#ifndef SRC_TS_TS_VTX_LOG_H
#define SRC_TS_TS_VTX_LOG_H

#include <stdint.h>

#include "src-ts/ts-disk.h"

#define VTX_PAGE_SIZE 4096
// Version 1.
#define VTX_HEADER_SIZE 28
#define VTX_RECORD_SIZE 4108
// Version 2, the one written.
#define VTX2_HEADER_SIZE 40
#define VTX2_RECORD_SIZE 4112
#define VTX_HEADER_MAX 40
#define VTX_V2_TAG 0x4C32u

struct T_LOG_FILE_HEADER {
  int32_t status;
  T_TIME_STAMP begin;
  T_TIME_STAMP end;
  int32_t segment_count;
  int32_t extent_count;
  // 1 or 2 as read; 0 (a header made in memory) is written as version 2.
  int32_t version;
  // Version 2: the records forced, as read (written by the log set itself
  // after each force, see ts-logset.h; a header written keeps the value).
  int32_t forced;
};

// A fresh stamp. The serial counter of a process starts at a random value,
// so that two processes that begin transactions within the same second (a
// crashed writer and the next one) do not share a stamp: a shared stamp
// would make stale undo records of the earlier transaction look current.
T_TIME_STAMP vtx_fresh_stamp(void);
int vtx_stamp_equal(T_TIME_STAMP a, T_TIME_STAMP b);

void vtx_put_stamp(uint8_t* p, T_TIME_STAMP s);
T_TIME_STAMP vtx_get_stamp(const uint8_t* p);
// The header and record sizes of a version (0 meaning 2).
int vtx_header_size(int version);
int vtx_record_size(int version);
// The header in its version's layout (vtx_header_size bytes).
void vtx_encode_header(uint8_t* out, const T_LOG_FILE_HEADER* h);
// A version 1 header (28 bytes), as it stands.
void vtx_decode_header(const uint8_t* in, T_LOG_FILE_HEADER* h);
// The header of file 0 from its first n bytes, in whichever version it is:
// 0, or -1 when the bytes are no header of either version (a status that is
// neither, a check or forced count that does not match, too few bytes).
int vtx_read_header_bytes(const uint8_t* in, int n, T_LOG_FILE_HEADER* h);
// A version 1 record into out (VTX_RECORD_SIZE bytes).
void vtx_encode_record(uint8_t* out, const void* image, int32_t page_id, T_TIME_STAMP stamp);
// A record of the version into out (vtx_record_size bytes).
void vtx_encode_record_as(uint8_t* out, int version, const void* image, int32_t page_id, T_TIME_STAMP stamp);
// A record's page id and stamp; 1 when its check matches (always for
// version 1), else 0.
int32_t vtx_record_page(const uint8_t* rec);
T_TIME_STAMP vtx_record_stamp(const uint8_t* rec, int version);
int vtx_record_checks(const uint8_t* rec, int version);

#endif
