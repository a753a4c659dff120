// Document storing: a table filled from the files under a directory tree.
// Every file whose bare name matches the pattern (ts-ftbl7-pattern.h) is
// read by the parser of the file-system gateway's format kind (the
// tagged-record parser, the file attribute reader, the XML parser or the
// MARC parser) and each record it yields is stored
// (ts-trio.h) without indexing; the import
// (tins_import_documents) builds the inverted files afterwards.
//
// Threads: the calling thread walks the tree and hands the files out one
// at a time; one worker on each accelerator thread (ts-mod-accel.h) takes
// a file, parses it and stores its records through a temporary kernel
// session and a record image of its own. Without an accelerator module
// (or with accelerators off) the one worker runs on the calling thread
// between the steps of the walk. Either way every matching file is stored
// once, so the table receives the same records; only their rowids follow
// the order in which the workers happen to store them.
//
// Invariants:
// - a file is handed out through a one-place slot under the job's mutex:
//   exactly one worker takes each file and copies its three names before
//   the walk changes them; the walk stops handing out once a worker has
//   failed or the record limit is reached (the limit is success);
// - every wait of the walking thread is bounded or ends by itself: it
//   waits for the workers to get ready at most 20 rounds of 100 ms without
//   one of them getting ready or failing (sy_clock time), and when one is
//   still missing it publishes the end and returns a failure; it then
//   waits only for the workers that started, which see the end and leave;
//   a worker that starts after that leaves without touching the table,
//   and the last one out frees the job;
// - the record limit is counted by the record store under the table's
//   CLOB lock (trio_store_record_counted), so no more records are stored
//   than the limit allows, whatever the number of workers;
// - directories are walked depth first without recursion; symbolic links
//   to directories are not followed (no cycles), "." and ".." never
//   entered, a directory that cannot be listed is skipped;
// - the job's memory, the workers' sessions, images and parsers are freed
//   on every path; records stored before a failure stay stored.
#ifndef SRC_TS_TS_FTBL7_STORE_H
#define SRC_TS_TS_FTBL7_STORE_H

#include <stdint.h>

#include "src-ts/ts-mod-accel.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"

// What a document storing call is given besides the session and the
// image: the walk, the gateway's field marks and the record's codes.
struct T_STORING_ARGS {
  const char* directory;
  const char* pattern;  // null or empty: every file
  const int32_t* marks; // per listed field, its mark number
  int32_t field_count;
  const char* const* start_texts;
  const char* const* end_texts;
  const int32_t* value_kinds;
  int32_t mark_count;
  int32_t format_kind;  // 0-3 tagged text, 4 file attributes, 5 XML, 6 MARC
  int32_t record_limit; // 0: none
  int language, charset;
  const char* operation;  // kept, not read
};

// The rounds of 100 ms the walk waits for a worker to get ready.
#define STORING_READY_ROUNDS 20
#define STORING_ROUND_MS 100

// Stores the documents into the table of img (the caller's image, its
// fields bound in the gateway's list order). 0 (also when the limit was
// reached) or the first failure. The accelerator may be null (one worker
// on the calling thread).
int ftbl_store_documents(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const T_STORING_ARGS* args,
                         C_ACCEL_MODULE* accel);

#endif
