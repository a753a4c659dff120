// What the files of the record operation entries share (not for other
// callers): the start and closing log lines, the counters, the id arrays
// and the collection of a selection's record ids.
#ifndef SRC_TS_TS_FTBL7_INT_H
#define SRC_TS_TS_FTBL7_INT_H

#include <stdint.h>

#include "src-ts/ts-ftbl7.h"

// "%s TR%d started [disk=(%d,%d) op=<op>].\n" with the op text formatted
// from format (cut to 1023 bytes).
void ftbl7_log_start(const T_RECORD_OP* op, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "%s TR%d rowid %d <what>.\n".
void ftbl7_log_rowid(const T_RECORD_OP* op, int32_t rowid, const char* what);
// "%s TR%d %d record%s <what>.\n", "records" from 2 on.
void ftbl7_log_count(const T_RECORD_OP* op, int count, const char* what);

enum { FTBL7_INSERTED, FTBL7_UPDATED, FTBL7_DELETED };
void ftbl7_count(int which);

// An id array of n entries from the kernel heap; null when none can be
// had. ftbl7_free_ids takes null.
int32_t* ftbl7_alloc_ids(int n);
void ftbl7_free_ids(int32_t* ids);

// Up to room ids of the records the selection text matches, from the
// first on (a non-empty text through the installed search; an empty or
// null one: the live records); *count the ids given, *total all matches.
// A search that fails without a text gets "expression could not be
// evaluated.".
int ftbl7_collect(const T_RECORD_OP* op, const char* selection, int language, int charset, int32_t* ids, int room,
                  int* count, int* total);

#endif
