// The monitors that read the kernel's state: MONITOR VOLUME (its table, or
// a segment's page usage or page ages), MONITOR BUFFER CACHE, MONITOR FREE
// PAGE and MONITOR WORKING MEMORY.
//
// Invariants: they change nothing; a date line is the local time of now
// (localtime_r), as "[Thu Dec 17 21:48:42 2026]".
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_MONITOR_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_MONITOR_H

#include <stdint.h>

#include "client/statements/exec/vrx-monitor-tables.h"
#include "client/statements/run/vrx-context.h"

// The room of the kernel's heap status text.
constexpr int VRX_HEAP_STATUS_SIZE = 16384;

// MONITOR FREE PAGE: args [0] volume ("" for the current one), [1] table,
// [2] field ("" for the table's own files). The free spaces are counted in
// the kernel's four classes: under 1 KB, under 2 KB, under 3 KB, and the
// rest.
int vrx_exec_monitor_free_page(char* err, const char* volume, const intptr_t* args, VrxOutput* out);
int vrx_exec_monitor_working_memory(char* err, VrxOutput* out);
// MONITOR VOLUME: args [0] volume, [1] segment (-1: the volume table), [2]
// "PAGEMAP" or "PAGEAGE" (another view prints nothing). The kernel's dumps
// of a segment are written into TS_VOLUME_DUMP_TEXT_MAX bytes, all they may
// take.
int vrx_exec_monitor_volume(char* err, const intptr_t* args, VrxOutput* out);
int vrx_exec_monitor_buffer_cache(char* err, VrxOutput* out);
// "[<local date and time of now>]\n" appended.
int vrx_out_date_line(VrxOutput* out);

#endif
