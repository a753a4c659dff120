// The state of one rowid of a table, from its record store: the service
// the posting code and the table layer ask before they trust a rowid.
#ifndef SRC_TS_TS_FPST_TEXT_STATE_H
#define SRC_TS_TS_FPST_TEXT_STATE_H

#include <stdint.h>

#include "src-ts/ts-sfile.h"

// *state: 0 live, 1 in the trash box, 2 deleted for good, 3 beyond the
// record count, 4 no such element (ts-aclb.h numbers them). A failing
// look-up is returned with its text in the session's message buffer; a
// file without a record store fails with "file %d has no record store.".
int sfile_rowid_state(C_STORAGE_FILE* f, int session, int32_t rowid, int* state);

#endif
