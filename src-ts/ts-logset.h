// Log file sets: numbered files ts00000.<ext>, ts00001.<ext>, ... of fixed
// size records behind a fixed size header, spread over a volume's log
// devices. The undo log ("puf") and the redo log ("prf") are such sets.
//
//   file n:  [header: header_size bytes][record 0][record 1] ...
//   record k of a file lies at header_size + k * record_size.
//
// File 0's header is the transaction header of the log; the headers of the
// other files are zeros (undo) or a copy (redo) and are not read. Files are
// reused without truncation, so stale records of an earlier, longer
// transaction may follow the valid ones; readers stop at the first record
// whose stamp differs from the reference (see ts-vtx.h).
//
// Durability: appends are plain writes; logset_sync forces what was
// appended (and a header written with logset_write_header_deferred) to
// stable storage, and does nothing when all of it is forced already, so a
// sync is paid once for every record appended before it. logset_write_header
// forces the header before it returns. The transaction code forces the undo
// records before any page image reaches a segment file. Every write and
// force of a log file goes through the file seam (sys/sy-file-seam.h). A
// log file is made with its header of zeros and its folder forced, so a
// record forced into it is never lost with the file's name.
//
// Sealed records (logset_seal_records): a record is read as valid by the
// seal in its last bytes (the undo log's stamp), but it spans two or three
// 4 KiB blocks, which the system writes back in any order; a power cut
// after an append and before its force can leave a record whose seal block
// reached the disk and whose other blocks did not, valid to look at and
// holding an image that is partly another record's. So the first record
// appended after each force goes out with its seal inverted (every byte
// complemented, which never reads as the true seal, not even half of it),
// and the force forces the records, then writes that one seal true and
// forces again. Readers stop at the first record without its true seal, so
// no record counts before every byte of it and of the records before it was
// forced: a force of new records costs two syncs.
//
// Geometry: a set is made with the header and record sizes of the format it
// writes; logs written in an older format are read (and their headers
// written back) in theirs after logset_use_geometry, and the next reset of
// the log (logset_reset_log) or logset_use_geometry with the written
// format's sizes turns it back.
//
// Forced count (logset_count_forced): when the format has one, every force
// of records writes the number of records forced so far (of all the set's
// files since the last reset) into file 0's header, as 4 bytes and their
// complement, after the records and their seals are on stable storage and
// without forcing the count itself: the count on disk never exceeds the
// records a reader finds intact, so a reader that finds fewer holds a log
// that lost forced records.
//
// Each set has a mutex held by every public operation (they do I/O).
#ifndef SRC_TS_TS_LOGSET_H
#define SRC_TS_TS_LOGSET_H

#include <pthread.h>
#include <stdint.h>

#include "src-ts/ts-devrep.h"

// A file never exceeds 400 MB.
#define LOGSET_FILE_LIMIT 419430400

struct C_LOG_FILE_SET {
  int fd;  // current file, -1 none
  int32_t file_no;  // current file number, -1 before the first record
  int32_t records_in_file;
  int32_t header_size;
  int32_t record_size;
  int32_t records_per_file;  // (LOGSET_FILE_LIMIT - header) / record
  int dirty;  // appended records not yet forced to disk
  int header_pending;  // file 0's header written but not yet forced
  int64_t syncs;  // forcing calls that reached the disk (fdatasync)
  int32_t seal_size;  // bytes at the end of a record that seal it, 0: none
  int32_t sealing;    // record of the current file whose seal went out inverted, -1: none
  uint8_t seal[16];   // its true seal
  uint8_t* scratch;   // a record with its seal inverted (record_size bytes)
  int32_t written_header_size;  // the format the set was made for
  int32_t written_record_size;
  int32_t count_at;  // header offset of the forced count, -1 none
  int32_t written_count_at;  // the same for the format the set was made for
  C_DEVICE_FILES files;
  pthread_mutex_t lock;
};

int logset_init(char* msg, C_LOG_FILE_SET* set, const char* const* dirs, int count, const char* ext,
                int header_size, int record_size);
void logset_finalize(C_LOG_FILE_SET* set);
// Makes sure file n exists (header_size zero bytes when new).
int logset_create_file(char* msg, C_LOG_FILE_SET* set, int n);
// Appends one record (record_size bytes) after the last one; the first
// append after a reset opens file 0 anew, a full file moves on to the next.
int logset_append(char* msg, C_LOG_FILE_SET* set, int record_no, const void* record);
// Forces every appended record to stable storage (fdatasync), and seals
// them when the set seals its records (two syncs then, see above).
int logset_sync(char* msg, C_LOG_FILE_SET* set);
// 1 when a logset_sync would have something to force (records appended or a
// header written since the last force), else 0.
int logset_unforced(C_LOG_FILE_SET* set);
// From now on the last seal_size bytes (1 .. 16) of every record seal it
// (see above). 0, or -1 with the text when memory runs out or the size is
// out of range.
int logset_seal_records(char* msg, C_LOG_FILE_SET* set, int seal_size);
// File 0's header, written (and forced) or read in place.
int logset_write_header(char* msg, C_LOG_FILE_SET* set, const void* header);
// File 0's header written in place without forcing it: the next
// logset_sync (or a forced header write) makes it durable.
int logset_write_header_deferred(char* msg, C_LOG_FILE_SET* set, const void* header);
int logset_read_header(char* msg, C_LOG_FILE_SET* set, void* header);
// Up to max bytes of file 0 from its start into buf: the number read, or -1
// with the text when the file is missing or cannot be read.
int logset_read_head(char* msg, C_LOG_FILE_SET* set, void* buf, int max);
// Reads and writes the set's files with these sizes from now on (the
// current file closed, the next append opening file 0 anew); count_at is
// the header offset of the forced count, -1 for none.
void logset_use_geometry(C_LOG_FILE_SET* set, int header_size, int record_size, int count_at);
// The sizes the set was made with, and the forced count's offset for them.
void logset_use_written_geometry(C_LOG_FILE_SET* set);
// The forced count's offset in headers of the written format (-1 none).
void logset_count_forced(C_LOG_FILE_SET* set, int count_at);
// The next append opens file 0 anew.
void logset_reset(C_LOG_FILE_SET* set);
// File 0 back to its header, the other files removed.
void logset_cut(C_LOG_FILE_SET* set);
// A clean log: cut unless reuse is set, file 0 made sure of, and a header of
// status 0 with two different fresh stamps written.
int logset_reset_log(char* msg, C_LOG_FILE_SET* set, int reuse);
// The path of existing file n into path (PATH_MAX bytes); 1 when missing.
int logset_file_path(C_LOG_FILE_SET* set, int n, char* path, size_t size);

#endif
