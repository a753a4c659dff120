// The probes of the current volume (PROBE PAGE, RECORD, POST CHAIN, FREE
// PAGES, CLOB, UNDO LOG, REDO LOG) and AGE TABLE, each in a dirty-read
// bracket of its own.
//
// Invariants: an aggregated volume is refused first; PROBE PAGE shows only
// bytes of the page it read (an offset at or past the page size is
// refused, a length cut to what remains); the texts the kernel formats
// are counted first and written into room of that size.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_PROBE_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_PROBE_H

#include <stdint.h>

#include "client/statements/run/vrx-context.h"

// The page image PROBE PAGE reads into.
constexpr int VRX_PAGE_IMAGE_SIZE = 16384;

// args as the probe grammars fill them (vrx-grammars.h).
int vrx_exec_probe_page(char* err, const char* volume, const intptr_t* args, VrxOutput* out);
// code: which probe of the kernel-formatted ones.
int vrx_exec_probe_text(char* err, const char* volume, int code, const intptr_t* args, VrxOutput* out);
int vrx_exec_age_table(char* err, const char* volume, const intptr_t* args);

#endif
