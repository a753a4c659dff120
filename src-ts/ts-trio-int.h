// Inside record I/O: the rowid check and the CLOB lock that its writers and
// readers share.
#ifndef SRC_TS_TS_TRIO_INT_H
#define SRC_TS_TS_TRIO_INT_H

#include <stdint.h>

#include "src-ts/ts-ftbl0.h"

// 0 with the rowid, or "rowid %d too big (max %d)." / "invalid rowid value
// %d." and -1.
int trio_check_rowid(char* msg, int64_t value, int32_t* rowid);
// The schema's CLOB lock: exclusive waits without limit, shared at most
// CLOB_WAIT_TIME seconds ("clob busy." and the lock's result).
int trio_clob_lock(int session, C_TABLE_SCHEMA* s, int exclusive);
void trio_clob_unlock(int session, C_TABLE_SCHEMA* s);

#endif
