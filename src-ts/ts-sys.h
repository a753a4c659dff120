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

#include "src-ts/ts-visibility.h"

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

// Start-up and shutdown.
TS_EXPORT int ts_sys_initialize(char* msg, const char* conf_path);
TS_EXPORT int ts_sys_finalize(void);
TS_EXPORT int ts_sys_start_services(char* msg);
TS_EXPORT int ts_sys_stop_services(char* msg);

// Versions and information.
TS_EXPORT const char* ts_get_version(void);
TS_EXPORT const char* ts_get_build_time(void);
TS_EXPORT const char* ts_get_build_info_os_name(void);
TS_EXPORT const char* ts_get_build_info_os_release(void);
TS_EXPORT const char* ts_get_build_info_machine(void);
// Text items; out holds at least 256 bytes.
TS_EXPORT int ts_sys_get_info(char* msg, const char* item, char* out);
// Integer items (the Part's second form of ts_sys_get_info).
TS_EXPORT int ts_sys_get_info_int(char* msg, const char* item, int* out);
TS_EXPORT int ts_sys_configure_rlimit(char* msg, const char* item, int value);
TS_EXPORT int ts_get_standard_time(void);
TS_EXPORT void ts_set_standard_time(void);

// Counts and volumes.
TS_EXPORT int ts_sys_get_session_no_of_table_handle(int table_handle);
TS_EXPORT int ts_sys_get_volume_count(void);
TS_EXPORT const char* ts_sys_get_volume_name(int index);
TS_EXPORT int ts_sys_volume_consistent(char* msg, const char* name, int* flag);
TS_EXPORT int ts_sys_attach_volume(char* msg, const char* name, const char* conf_path);
TS_EXPORT int ts_sys_volume_created(char* msg, const char* name, int* flag);
TS_EXPORT int ts_sys_volume_exists(char* msg, const char* name);
// mode 1 swaps a pair back (1 with "original volumes." when it never was).
TS_EXPORT int ts_sys_swap_volume(char* msg, const char* name, const char* other, int mode);
TS_EXPORT int ts_sys_set_owner_process(char* msg, int pid);
TS_EXPORT int ts_sys_get_transaction_count(void);
TS_EXPORT void ts_sys_update_file_sequence(char* path, int number);
TS_EXPORT void ts_sys_reclaim_working_memory(int elapsed);

// Sessions.
TS_EXPORT int ts_session_connect(char* msg, int* session_handle);
TS_EXPORT int ts_session_disconnect(char* msg, int session_handle);
TS_EXPORT int ts_session_set_link_id(char* msg, int session_handle, int link_id);

// Working memory for callers and modules: the current workspace's heap, each
// allocation tagged with the export's own source so that the leak report
// names it. granted / limited may be null.
TS_EXPORT void* ts_usr_heap_get(void);
TS_EXPORT void* ts_usr_heap_alloc(int size, int* granted);
TS_EXPORT void* ts_usr_heap_realloc(void* p, int size, int* granted);
TS_EXPORT void* ts_usr_heap_limited_alloc(int size, int* granted, int* limited);
TS_EXPORT void* ts_usr_heap_limited_realloc(void* p, int size, int* granted, int* limited);
TS_EXPORT void ts_usr_heap_free(void* p);
TS_EXPORT int ts_usr_heap_get_max_alloc_size(void);
TS_EXPORT int ts_usr_heap_get_free_size_kb(void);
TS_EXPORT void ts_usr_heap_format_status(char* buf, int size);
TS_EXPORT void ts_usr_heap_print(FILE* stream);

#if defined(__cplusplus) && !defined(SRC_TS_HWZL_H)
inline int ts_sys_get_info(char* msg, const char* item, int* out) { return ts_sys_get_info_int(msg, item, out); }
inline void* ts_usr_heap_alloc(int size) { return ts_usr_heap_alloc(size, nullptr); }
#endif

#endif
