// Transaction operations of an attached volume, and the transactions that
// volume handles begin and end under the volume lock.
//
// The volume operations return 0, a negative value with the text in the
// session's message buffer, or -13 without a text when the volume is
// attached but not open (those marked *).
//
// A volume handle's transaction: vol_bot takes the volume lock (read or
// write, the dirty variant when asked and ALLOW_DIRTY_READ is set) and,
// for a write lock, starts logging; the lock's ticket is kept in the
// handle's transaction_no (0: none). vol_eot ends the logging of a write
// ticket and gives the lock back. Its hold ends as a write hold once the
// commit has made its last change (vlock_share_commit): readers come in
// while the commit writes back and forces, and the writer's next begin
// still waits for them, so a reader may see a commit before it is durable
// (a crash takes it back, as recovery does for every commit whose end
// stamp is not on disk) but never a change still being made. When the
// commit fails it returns with the lock still held, raised back to a
// write hold once the readers that came in have left (within the wait
// limit), so that the caller can roll back with vol_rbt.
// A handle opened with flag 4 takes no lock and no transaction.
#ifndef SRC_TS_TS_VTX_VOL_H
#define SRC_TS_TS_VTX_VOL_H

#include "src-ts/ts-hnd.h"
#include "src-ts/ts-volmgr.h"

// Handle open flag: no volume lock and no transaction.
#define VOL_OPEN_NO_TRANSACTION 4

// * Starts a transaction with the end of the allocated space as last page
// id; a volume whose recovery failed refuses with "volume '%s' not
// consistent (recovery failed)." until a rollback succeeds.
int vol_start_logging(C_VOLUME* v, int session);
// * The same in batch mode with the last used page as last page id;
// "volume not created." on a volume of fewer than 2 segments.
int vol_start_batch_logging(C_VOLUME* v, int session);
// * Commit of the running transaction.
int vol_end_logging(C_VOLUME* v, int session);
// * Writes every dirty page of the volume; ends no transaction.
int vol_commit(C_VOLUME* v, int session);
// * Undo and clean logs when the volume is inconsistent; *count pages
// restored (0 when it was consistent).
int vol_rollback(C_VOLUME* v, int session, int* count);
// * 1 when there is nothing to undo / redo.
int vol_undo(C_VOLUME* v, int session);
int vol_redo(C_VOLUME* v, int session);
// *flag = 1 when no unfinished transaction is recorded.
int vol_check_consistency(C_VOLUME* v, int session, int* flag);
// The listing of undo (which 0) or redo (1) log file n into out (size
// bytes; null counts only); *length its length.
int vol_format_log_file(C_VOLUME* v, int session, int which, int n, char* out, int size, int* length);
// Nothing to do; 0.
int vol_notify_volume_change(void);
int vol_create_change_log_files(void);

// Begins a transaction of the handle (see above).
int vol_bot(C_VOLUME_HANDLE* h, int write, int batch, int dirty);
// Ends it.
int vol_eot(C_VOLUME_HANDLE* h);
// Rolls it back: a dirty write lock is raised to an exclusive one first,
// waiting for every other holder to leave. The rollback's result.
int vol_rbt(C_VOLUME_HANDLE* h);
// Sleeps 500 ms at a time while the handle's volume runs transactions.
void vol_wait_until_no_transaction(C_VOLUME_HANDLE* h);
// Transactions running through volume handles, over every attached volume
// (held slots of their volume locks).
int volmgr_transaction_count(C_VOLUME_MANAGER* m);

#endif
