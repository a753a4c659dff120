// The key match of a chain step (C_MREC_MATCH): the records of one table
// whose key fields equal, field by field, the selected fields of some
// record of another table, found by a chain condition (ts2-mrec.h) over
// the other table's records.
//
// Invariants:
//   - values are matched exactly: wildcard characters and backslashes in a
//     value are taken literally, never as a pattern;
//   - a source record that is not live, or whose value in any selected
//     field is empty, holds a NUL byte or is no key of its key field,
//     matches nothing;
//   - key fields of type TEXT, BLOB, IMAGE or AUDIO are refused, as is a
//     key count other than the selected field count;
//   - the result holds ids only, ascending and unique; every message that
//     names a field quotes at most 63 characters of it.
#ifndef SRC_TS2_QX_CHAIN_MATCH_H
#define SRC_TS2_QX_CHAIN_MATCH_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-grst-rset.h"

// from: a bound handle whose record image binds the selected fields, in
// the order of keys; from_ids the source records (ascending). into: the
// table searched through its key fields' indexes. 0 with *out (ids only),
// or -1 with the message and *out empty.
int cneva_match_keys(char* msg, C_TABLE_HANDLE* from, const int32_t* from_ids, int32_t from_count,
                     C_TABLE_HANDLE* into, const char* const* keys, int32_t key_count, C_RECORD_SET* out);

#endif
