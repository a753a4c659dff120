// The join of a chain step: the key match K of a part with the result E of
// its own expression, by the part's operator code (qx-chain-parse.h).
//
//   AND (1): the records of K that E also holds, in K's arrays, with no
//            ranks, query numbers or flag bytes;
//   none (0) and OR (2): the records of either, ranks added (held at the
//            largest rank rather than wrapping; a list without ranks counts
//            0), the larger flag byte (0 where a list has none), no query
//            numbers;
//   any other code: "unknown operation code %d (C6821)\n".
//
// Invariants: both inputs are taken (left empty) whatever the outcome; the
// result's ids are ascending and unique; the union allocates once for both
// counts, and after a failure nothing is held.
#ifndef SRC_TS2_QX_CHAIN_JOIN_H
#define SRC_TS2_QX_CHAIN_JOIN_H

#include <stdint.h>

#include "src-ts2/ts2-grst-rset.h"

// 0 with *out, or -1 with the message ("cannot allocate %d bytes (C6123)",
// "(C6124)", "(C6125)", or the unknown code) and *out empty.
int cneva_join_lists(char* msg, int32_t op, C_RECORD_SET* k, C_RECORD_SET* x, C_RECORD_SET* out);

#endif
