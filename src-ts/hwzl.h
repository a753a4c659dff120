/* The public interface of the engine kernel, libhwzl.so.

   Conventions of every export:
   - the first argument is the caller's message buffer (SY_MSG_SIZE, 1024
     bytes, is always enough); a null buffer stands for the kernel's default
     buffer. On failure one line of English text is written there;
   - the result is 0 for success, negative for failure (-1 unless an export
     says otherwise; -98 means "reopen handles.": close the handle and open
     a new one), and 1 where an export says so (nothing found, list ended);
   - session, volume and table handles (T_HANDLE) are ints: a generation in
     the high 16 bits, a slot in the low 16 bits. A handle kept after it was
     freed is refused with its "(C106)", "(C107)" or "(C108)" text;
   - calls of different sessions may run in parallel; calls on one session,
     or on handles of one session, must not overlap.

   Life of the kernel: ts_sys_initialize(buffer, configuration file),
   ts_sys_start_services, ts_session_connect, open volumes and tables, close
   them, ts_session_disconnect (which also closes what the session left
   open), ts_sys_stop_services, ts_sys_finalize. Finalising twice is
   harmless; after it the kernel may be initialised again.

   Texts and arrays the kernel returns by pointer stay the kernel's; the
   caller frees nothing it did not allocate with ts_usr_heap_alloc. */
#ifndef SRC_TS_HWZL_H
#define SRC_TS_HWZL_H

#include <stddef.h>
#include <stdio.h>

#include "src-ts/ts-visibility.h"

typedef int T_HANDLE;
typedef struct T_SCHED T_SCHED; /* a schedule entry of the configuration */

/* ---- Start-up, shutdown and the workspace ---- */
TS_EXPORT int ts_sys_initialize(char* msg, const char* conf_path);
TS_EXPORT int ts_sys_finalize(void);
TS_EXPORT int ts_sys_start_services(char* msg);
TS_EXPORT int ts_sys_stop_services(char* msg);
/* The current workspace; a second copy of the kernel code in the process is
   given the first one's so that both share one state. */
TS_EXPORT void* ts_sys_get_workspace(void);
TS_EXPORT void ts_sys_set_workspace(void* workspace);

/* ---- Versions and information ---- */
TS_EXPORT const char* ts_get_version(void); /* "3.2.2 <build time>" */
TS_EXPORT const char* ts_get_build_time(void);
TS_EXPORT const char* ts_get_build_info_os_name(void);
TS_EXPORT const char* ts_get_build_info_os_release(void);
TS_EXPORT const char* ts_get_build_info_machine(void);
/* "VOLUME VERSION", "COMPATIBLE VOLUME VERSION", "BUILD TIME", "PACKAGE
   VERSION" (any case) into out, which holds 256 bytes. */
TS_EXPORT int ts_sys_get_info(char* msg, const char* item, char* out);
/* "TERM_WAIT_TIME", "MAX_SEGMENT_SIZE". */
TS_EXPORT int ts_sys_get_info_int(char* msg, const char* item, int* out);
/* Item "CPU", value 0..10000: the indexing CPU throttle. */
TS_EXPORT int ts_sys_configure_rlimit(char* msg, const char* item, int value);
TS_EXPORT int ts_get_standard_time(void);
TS_EXPORT void ts_set_standard_time(void);

/* ---- Handles, counts and caches ---- */
TS_EXPORT int ts_sys_get_active_session_count(void);
TS_EXPORT void ts_sys_get_handle_status(int* sessions_in_use, int* sessions, int* volumes_in_use, int* volumes,
                                        int* tables_in_use, int* tables);
/* Adds step to the idle count of every session in use (the host's timer). */
TS_EXPORT void ts_sys_decay_all_handles(int step);
TS_EXPORT int ts_sys_get_session_no_of_table_handle(int table_handle);
/* One line describing the handle's slot into buf (64 bytes); buf. */
TS_EXPORT char* ts_format_session_handle(char* buf, int handle);
TS_EXPORT char* ts_format_volume_handle(char* buf, int handle);
TS_EXPORT char* ts_format_table_handle(char* buf, int handle);
TS_EXPORT int ts_sys_sync(char* msg, int session_handle, int* count);
TS_EXPORT void ts_sys_invalidate_buffer_cache(void);
TS_EXPORT void ts_sys_monitor_buffer_cache(int* partitions, int* frames0, int* page_size, double* new_pages,
                                           double* shared_fixes, double* excl_fixes, double* shared_hits,
                                           double* cached_hits, double* unfixes, double* disk_reads,
                                           double* page_writes, int* shared_fixed, int* shared_refs,
                                           int* excl_fixed, int* excl_refs, int* free_frames, int* cached_frames,
                                           int* fixed_frames);
TS_EXPORT int ts_sys_get_opened_file_count(const char* path);
TS_EXPORT void ts_sys_reclaim_working_memory(int elapsed);

/* ---- Volumes by name ---- */
TS_EXPORT int ts_sys_get_volume_count(void);
/* Null for an index outside the registry. */
TS_EXPORT const char* ts_sys_get_volume_name(int index);
TS_EXPORT int ts_sys_volume_consistent(char* msg, const char* name, int* flag);
TS_EXPORT int ts_sys_attach_volume(char* msg, const char* name, const char* conf_path);
TS_EXPORT int ts_sys_volume_created(char* msg, const char* name, int* flag);
/* 0 when attached and created. */
TS_EXPORT int ts_sys_volume_exists(char* msg, const char* name);
/* Exchanges the two volumes' names; their open handles answer -98 until
   reopened. mode 1 swaps a pair back (1 with "original volumes." when the
   names are their own). */
TS_EXPORT int ts_sys_swap_volume(char* msg, const char* name, const char* other, int mode);
/* Records the owning process in the lock file of every attached volume. */
TS_EXPORT int ts_sys_set_owner_process(char* msg, int pid);
/* Transactions running through volume handles, over all volumes. */
TS_EXPORT int ts_sys_get_transaction_count(void);

/* ---- Temporary files ---- */
/* The next temporary file path; path holds 1024 bytes. */
TS_EXPORT void ts_sys_get_temp_file_path(char* path);
/* Writes number as five digits over the five characters in front of the
   ".tmp" that path must end in; any other path is left alone. */
TS_EXPORT void ts_sys_update_file_sequence(char* path, int number);

/* ---- Sessions ---- */
TS_EXPORT int ts_session_connect(char* msg, int* session_handle);
/* Ends the session; the volume and table handles it still holds are closed. */
TS_EXPORT int ts_session_disconnect(char* msg, int session_handle);
TS_EXPORT int ts_session_set_link_id(char* msg, int session_handle, int link_id);
/* flag 0 marks every session of the link id aborted, any other clears. */
TS_EXPORT int ts_abort_task(char* msg, int link_id, int flag);

/* ---- Working memory for callers and modules ---- */
/* The kernel's heap, null while the kernel is not initialised. Sizes are
   bytes; granted receives the size handed out (0 on failure), limited 1
   when a request above the largest allocation was cut to it. Both may be
   null. */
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

/* ---- Log, trace and thread context ---- */
TS_EXPORT void ts_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
TS_EXPORT void ts_time_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
TS_EXPORT void ts_trace_file(const char* format, ...) __attribute__((format(printf, 1, 2)));
TS_EXPORT void ts_time_trace_file(const char* format, ...) __attribute__((format(printf, 1, 2)));
TS_EXPORT void ts_put_log(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* SYS_LOG into buffer (1024 bytes). */
TS_EXPORT void ts_get_log_dev(char* buffer);
TS_EXPORT int ts_start_trace(const char* path, int unused1, int unused2);
TS_EXPORT int ts_end_trace(void);
/* A null stack_base takes the 2 MB below the calling thread's position. */
TS_EXPORT void ts_set_thread_context(const char* tag, void* stack_base, size_t stack_size);
TS_EXPORT void ts_set_thread_context2(int number);
TS_EXPORT int ts_get_thread_context2(int* number);
TS_EXPORT void ts_reset_thread_context2(void);

/* ---- Names, programs and devices ---- */
TS_EXPORT int ts_intern_language(const char* name);
TS_EXPORT int ts_intern_charset(const char* name);
TS_EXPORT int ts_intern_format(const char* text);
TS_EXPORT const char* ts_pname_language(int code);
TS_EXPORT const char* ts_pname_charset(int code);
TS_EXPORT const char* ts_pname_format(int value);
/* Runs path with argv (null-terminated) and waits; blanks inside an
   argument reach the program as the byte 1, an empty argument as "(nil)". */
TS_EXPORT int ts_spawnv(char* msg, const char* path, char* const argv[]);
TS_EXPORT int ts_get_device_free_space_mb(const char* const* paths, int count);

/* ---- Configuration ---- */
TS_EXPORT int ts_sys_conf_initialize(char* message, char* path);
TS_EXPORT int ts_sys_conf_finalize(void);
TS_EXPORT int ts_sys_conf_reconfigure(char* message, char* text);
TS_EXPORT int ts_sys_conf_get_page_size(void);
TS_EXPORT int ts_sys_conf_get_max_no_of_connections(void);
TS_EXPORT int ts_sys_conf_get_max_no_of_open_files(void);
TS_EXPORT int ts_sys_conf_get_max_temp_buffer_size(void);
TS_EXPORT int ts_sys_conf_get_no_of_parallel_task(void);
TS_EXPORT int ts_sys_conf_get_transaction_handler_count(void);
TS_EXPORT int ts_sys_conf_get_working_memory_idle_free_time(void);
TS_EXPORT int ts_sys_conf_get_connection_time_out(void);
TS_EXPORT int ts_sys_conf_get_connection_decay_interval(void);
TS_EXPORT char* ts_sys_conf_get_data_location(void);
TS_EXPORT int ts_sys_conf_get_language(void);
TS_EXPORT int ts_sys_conf_get_charset(void);
TS_EXPORT int ts_sys_conf_get_send_volume_bit_rate(void);
TS_EXPORT int ts_sys_conf_allow_dirty_read(void);
TS_EXPORT int ts_sys_conf_get_peer_wait_time_msec(void);
TS_EXPORT char** ts_sys_conf_get_daemon_member_volume(int* count);
TS_EXPORT void ts_sys_conf_get_listener(char*** hosts, int** ports, int* count);
TS_EXPORT int ts_sys_conf_get_virtual_volume_count(void);
TS_EXPORT int ts_sys_conf_find_virtual_volume(char* name);
TS_EXPORT char* ts_sys_conf_get_virtual_volume_name(int index);
TS_EXPORT int ts_sys_conf_get_virtual_volume_member_count(int index);
TS_EXPORT void ts_sys_conf_get_virtual_volume_member(int index, int member, char** host, int* port, char** volume);
TS_EXPORT int ts_sys_conf_get_schedule_count(void);
TS_EXPORT int ts_sys_conf_get_schedule_period(void);
TS_EXPORT T_SCHED* ts_sys_conf_get_schedule_entry(int index);
TS_EXPORT int ts_sys_conf_attach_schedule(char* message, char* name, int at_startup, char* statement, int period,
                                          int weekday, int day, int hour, int minute);
TS_EXPORT void ts_sys_conf_disable_console_log(void);
TS_EXPORT int ts_sys_const_get_value(char* message, char* item, int* value);
TS_EXPORT int ts_sys_conf_get_value(char* message, char* item, int* value);
TS_EXPORT int ts_sys_conf_get_text_value(char* message, char* item, char** value);

/* ---- Volume exports ----
   Their declarations live with their code, in a header that is plain C like
   this one. */
#if __has_include("src-ts/ts-volexp.h")
#include "src-ts/ts-volexp.h"
#endif
/* ---- end of volume exports ---- */

/* The second forms the kernel's Parts give under the same names, for C++
   callers; the kernel's own headers define the same ones. */
#ifdef __cplusplus
#ifndef SRC_TS_TS_SYS_H
inline int ts_sys_get_info(char* msg, const char* item, int* out) { return ts_sys_get_info_int(msg, item, out); }
inline void* ts_usr_heap_alloc(int size) { return ts_usr_heap_alloc(size, nullptr); }
#endif
#ifndef SRC_TS_TS_LOG_H
inline void ts_set_thread_context(const char* tag) { ts_set_thread_context(tag, nullptr, 0); }
#endif
#ifndef SRC_TS_TS_CONF_API_H
inline int ts_sys_conf_get_value(char* message, char* item, char** value) {
  return ts_sys_conf_get_text_value(message, item, value);
}
#endif
#endif

#endif
