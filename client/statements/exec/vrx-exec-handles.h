// MONITOR [SESSION | VOLUME | TABLE] HANDLES: the client handle manager's
// handles in use, with their owners, the kernel's text of each kernel
// handle, and when each was made and last used.
//
// Invariants: the monitor takes no handle and refreshes no touch time; each
// table's slots are copied under its lock before printing, so a row shows
// one owner of a slot, and the fields that owners write outside that lock
// are read atomically; an owner that no longer resolves shows -1 and leaves
// its time-out message in the error buffer while the statement succeeds.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_HANDLES_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_HANDLES_H

#include <stdint.h>

#include <string>

#include "client/local/vrxc-hm.h"
#include "client/statements/run/vrx-context.h"

// args [0]: "SESSION", "VOLUME", "TABLE" or "ALL" (any case).
int vrx_exec_monitor_handles(char* err, const intptr_t* args, VrxOutput* out);
// One handle table as of now (the kernel's standard time in seconds): the
// table of the slots in use, when there are any, then the total line.
int vrx_print_handles(char* err, VrxcHandleKind kind, int now, int* used, VrxOutput* out);
// Seconds as "[D ]HH:MM:SS" when a day or an hour has passed, else "MM:SS".
std::string vrx_elapsed_text(int seconds);

#endif
