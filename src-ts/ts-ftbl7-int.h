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

// The values into the image: insert mode (0) or update mode (1).
int ftbl7_set_values(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int update);
// The layout check of a bulk call: per must cover every bound field, or the
// last record would read past the caller's arrays.
int ftbl7_check_layout(const T_RECORD_OP* op, int per, int count);

// one(values) for record i of a bulk call, its values from position
// i x per on; the first failure ends it, *done counts the records before.
template <class One>
int ftbl7_each_record(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int per, int count, int* done, One one) {
  *done = 0;
  int r = ftbl7_check_layout(op, per, count);
  if (r < 0) return r;
  for (int i = 0; i < count; i++) {
    T_RECORD_VALUES record = {v->values + (size_t)i * per, v->lengths + (size_t)i * per, v->language, v->charset};
    if ((r = one(&record)) < 0) return r;
    ++*done;
  }
  return 0;
}

#endif
