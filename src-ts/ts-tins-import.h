// The import of documents from the file system: document storing
// (ts-ftbl7-store.h) without indexing, then one batch build of every
// field's inverted file (ts-tins.h). Runs inside the caller's write
// transaction, like every record change.
#ifndef SRC_TS_TS_TINS_IMPORT_H
#define SRC_TS_TS_TINS_IMPORT_H

#include "src-ts/ts-ftbl7-store.h"

// The operation word must be "INSERT" in any case ("not supported in this
// version."); with INFO lines on, a warning when the accelerator's task
// count differs from the processor count. 0 or the first failure.
int tins_import_documents(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const T_STORING_ARGS* args);

#endif
