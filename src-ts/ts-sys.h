// The kernel as a library: start-up and shutdown of the workspace, its
// queries, the session exports and the working memory handed to callers.
//
// Life of the workspace: loaded (all zero) -> initialised (ts_sys_initialize)
// -> services started -> services stopped -> finalised (ts_sys_finalize),
// after which it may be initialised again. Start-up and finalisation run on
// the caller's thread and must not overlap any other kernel call.
//
// Start-up builds, in this order, and stops at the first failure (then
// finalises what was built): the configuration, the thread table, the fork
// controller, the working memory, the buffer cache, the module table, the
// open-file table, the storage-file pool, the handle pools and the volume
// registry; then it logs the buffer cache and working-memory lines. Shutdown
// gives up one idle session, frees the module table, closes the volumes,
// takes the rest down, reports the working memory's live allocations (log
// and "vrx.out") and ends with the working memory and the configuration.
// Every step accepts a member never built, so finalising twice is harmless.
#ifndef SRC_TS_TS_SYS_H
#define SRC_TS_TS_SYS_H

#include <stdio.h>

#include "src-ts/hwzl.h"

// Fixed texts of the kernel.
#define SYS_PACKAGE_VERSION "3.2.2"
#define SYS_VOLUME_VERSION "3.2.2"
#define SYS_COMPATIBLE_VOLUME_VERSION "3.2.2"
#define SYS_BUILD_TIME "2007-03-30 22:08:56"
// The size ts_sys_get_info gives as MAX_SEGMENT_SIZE (400 MB).
#define SYS_MAX_SEGMENT_SIZE 419430400

// The workers of ts_sys_initialize / ts_sys_finalize.
int start_kernel_workspace(char* msg, const char* conf_path);
void finalize_kernel_workspace(void);

// Where the live allocations are appended at shutdown: "vrx.out" in the
// current folder, or in TEMP when the current folder is not writable. path
// holds size bytes.
void sys_leak_file_path(char* path, size_t size);

// ts_sys_update_file_sequence's check: 0 when path ends in "<5 chars>.tmp"
// (case-insensitive suffix), so the five characters in front of ".tmp" can
// be overwritten; -1 otherwise.
int sys_check_sequence_path(const char* path);

// The exports (declared in the public header) are defined with this file's
// workers. The working-memory exports hand out the current workspace's heap,
// each allocation tagged with the export's own source so that the leak
// report names it.

#endif
