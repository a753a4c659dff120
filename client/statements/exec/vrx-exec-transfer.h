// The file transfers of a table: IMPORT RECORDS from the file system
// through file-system gateways, and EXPORT RECORDS into files of a folder.
//
// Invariants: an import of several tables is one transaction of its volume
// bracket (the compound's when top is 0): a failure at any table rolls
// back the tables before it too; an export only reads.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_TRANSFER_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_TRANSFER_H

#include <stdint.h>

// The import's argument record as IMPORT RECORDS FROM FILE SYSTEM fills
// it: each table's records come through its gateway, which must be a file
// system one ("gateway type mismatch."). No total line.
int vrx_import_from_file_system(char* err, const char* volume, const intptr_t* args, int top);
// EXPORT RECORDS: the records into "<folder>/<table>0000.txt" and on; the
// target names a folder, and one that exists as anything else is refused
// ("'%s' is not a folder."). The message is "Total %d record%s.".
int vrx_exec_export_records(char* err, const char* volume, const intptr_t* args);

#endif
