// Binding of volume handles to the registry's volumes, and the reopen marks
// a swap or a disk-file replacement leaves on them.
//
// A handle is bound by pointer to the registry entry, so that it keeps
// reaching the same volume whatever names change. After a swap or a
// replacement of the volume's files, every volume handle bound to the
// volume, and every table handle open on such a handle, carries its reopen
// mark (the `reopen` field of the handle records of src-ts/ts-hnd.h, written
// with a relaxed atomic store); the export frame answers calls on a marked
// handle with its reopen error until the handle is opened again, which
// clears the mark.
#ifndef SRC_TS_TS_VOLMGR_HANDLE_H
#define SRC_TS_TS_VOLMGR_HANDLE_H

#include "src-ts/ts-hnd.h"
#include "src-ts/ts-volmgr.h"

// Binds the handle to the volume of that current name in the kernel's
// registry: volume id, volume, open flags; the reopen mark is cleared.
// "volume '%s' not exists." / "volume '%s' not created."; -13 without a
// text when the volume is attached but not open.
int vol_open_for_handle(char* msg, C_VOLUME_HANDLE* h, const char* name, int open_flags);
// Clears the handle's volume, id, flags and reopen mark.
void vol_close_for_handle(C_VOLUME_HANDLE* h);
// The id of the volume bound to the volume handle (slot or full handle),
// -1 when none is bound or that volume is no longer registered (callers
// then report "invalid volume handle.").
int vol_handle_volume_id(int volume_handle);
// 1 when the table behind the handle is a view (storage-file kind 1).
int table_handle_is_view(const C_TABLE_HANDLE* t);
// 1 when the handle carries the reopen mark.
int vol_handle_marked_for_reopen(const C_VOLUME_HANDLE* h);
int table_handle_marked_for_reopen(const C_TABLE_HANDLE* t);

#endif
