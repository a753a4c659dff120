// The statements on whole volumes: CREATE CHANGE LOG, SWAP, COMPARE and
// ATTACH VOLUME, RECOVER and UNRECOVER VOLUME, and SYNC.
//
// Invariants: an aggregated volume is refused before the kernel is asked
// ("not applicable to aggregated volumes."); every handle an executor opens
// is closed on every path, and a bracket whose operation answered positive
// is undone, not committed.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_VOLUME_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_VOLUME_H

#include <stdint.h>

#include "client/statements/run/vrx-context.h"

// args as the volume grammars fill them (vrx-grammars.h). CREATE CHANGE
// LOG and COMPARE VOLUME may answer positive (nothing made; the volumes
// differ).
int vrx_exec_create_change_log(char* err, const intptr_t* args);
int vrx_exec_swap_volume(char* err, const intptr_t* args);
int vrx_exec_compare_volume(char* err, const intptr_t* args);
int vrx_exec_attach_volume(char* err, const intptr_t* args);
// The current volume's logged changes undone or redone (force 1 for BY
// FORCE). Nothing to undo: the undo's positive result with "Nothing to
// recover."; nothing to redo: 0 with "Nothing to unrecover.".
int vrx_exec_recover_volume(char* err, const char* volume, int force);
int vrx_exec_unrecover_volume(char* err, const char* volume, int force);
// SYNC: the cache's dirty pages written, "Total %s page%s flushed.\n" in
// the output; drop 1 (SYNC OUT) then empties the cache of unused buffers.
int vrx_exec_sync(char* err, int drop, VrxOutput* out);

#endif
