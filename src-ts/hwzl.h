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
   VERSION" (any case) into out, which holds 256 bytes; "FORCE COUNT": the
   forces of files and folders to stable storage since the process
   started, in decimal; "FORCE CAUSES": the same forces by what asked for
   them, "<commits> <write-backs of evicted pages> <others>". */
TS_EXPORT int ts_sys_get_info(char* msg, const char* item, char* out);
/* "TERM_WAIT_TIME", "MAX_SEGMENT_SIZE". */
TS_EXPORT int ts_sys_get_info_int(char* msg, const char* item, int* out);
/* Item "CPU", value 0..10000: the indexing CPU throttle. */
TS_EXPORT int ts_sys_configure_rlimit(char* msg, const char* item, int value);
TS_EXPORT int ts_get_standard_time(void);
TS_EXPORT void ts_set_standard_time(void);

/* ---- Handles, counts and caches ---- */
TS_EXPORT int ts_sys_get_active_session_count(void);
/* In use and slot count of the session, volume and table pools. */
TS_EXPORT void ts_sys_get_handle_status(int* sessions_in_use, int* sessions, int* volumes_in_use, int* volumes,
                                        int* tables_in_use, int* tables);
/* Adds step to the idle count of every session in use (the host's timer). */
TS_EXPORT void ts_sys_decay_all_handles(int step);
TS_EXPORT int ts_sys_get_session_no_of_table_handle(int table_handle);
/* One line describing the handle's slot into buf (64 bytes); buf. */
TS_EXPORT char* ts_format_session_handle(char* buf, int handle);
TS_EXPORT char* ts_format_volume_handle(char* buf, int handle);
TS_EXPORT char* ts_format_table_handle(char* buf, int handle);
/* Writes every dirty page of all volumes, giving their count. */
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
/* flag 0 marks every session of the link id aborted, any other clears;
   always 0. */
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

/* ---- Modules: keywords, summaries, clustering, suggestions, synonyms,
   word weights and accelerators ----
   The kernel loads each module file from DATA_LOCATION on its first use; a
   missing or broken file fails only the calls that need it, with a message
   naming the module, and the next call tries again. Language 0 means
   LANGUAGE and charset 0 CHARSET; a null message buffer is the default
   one. The keyword records handed to a term callback are valid only during
   the callback. */
#ifdef __cplusplus
#include "sys/sy-term-data.h"
#elif !defined(SYS_SY_TERM_DATA_H)
#define SYS_SY_TERM_DATA_H
#include <stdint.h>
/* The layout the kernel and the language modules share. */
typedef struct _term_data {
  char* text;      /* zero-ended */
  int32_t length;  /* bytes of text, without the zero */
  int32_t count;   /* occurrences kept */
  void* positions;
  void* offsets;
} _term_data;
typedef void (*term_callback)(_term_data* terms, int count, void* user);
#endif
/* Unloads the language modules; the next extraction loads them again. */
TS_EXPORT void ts_mod_reclaim(void);
/* The accelerator's thread count (0 while none is loaded), and one
   thread's state; the outputs stay untouched while none is loaded. */
TS_EXPORT void ts_mod_acc_get_thread_count(int* count);
TS_EXPORT void ts_mod_acc_get_thread_info(int index, int* process_id, int* state, int* job_count,
                                          unsigned long* stack_base, int* stack_size);
/* Keywords of a document or a query text through the language module; a
   level of -1 is the language's DOCUMENT_ or QUERY_COMPOUND_LEVEL. The
   text form writes the query's keywords, blank-separated, into out. */
TS_EXPORT int ts_mod_extract_keyword_from_document(char* msg, term_callback callback, void* user,
                                                   const char* text, int length, int language,
                                                   int charset, int level);
TS_EXPORT int ts_mod_extract_keyword_from_query_string(char* msg, term_callback callback,
                                                       void* user, const char* text, int length,
                                                       int language, int charset, int level);
TS_EXPORT int ts_mod_extract_keyword_from_query_string_text(char* msg, const char* text,
                                                            int length, int language, int charset,
                                                            int level, char* out, int out_size);
TS_EXPORT int ts_mod_reload_coined_word_dic(char* msg, const char* path, int language,
                                            int charset);
TS_EXPORT int ts_mod_reload_stop_word_dic(char* msg, const char* path, int language, int charset);
/* The passage of text around the keywords, marked, into out. */
TS_EXPORT int ts_mod_summarize_text(char* msg, const char* keywords, const char* text,
                                    int text_length, const char* mark_before,
                                    const char* mark_after, char* out, int out_size,
                                    int* out_length);
/* Texts clustered by the second clustering module ("vrx065.mod"); the six
   module arguments pass unchanged and its result is returned. */
TS_EXPORT int ts_mod_cluster_by_text(char* msg, char** const texts, int text_count, int a1, int* a2,
                                     char** a3, int a4, int* const a5, int* const a6);
/* Terms associated with a query by the language's suggestion module. */
TS_EXPORT int ts_mod_get_term_associate(char* msg, int session, char* out, int out_size,
                                        int* out_count, const char* query, const char* text,
                                        int number, int language, int charset);
/* The synonym texts of a word of length bytes from the language's synonym
   dictionary (USER_DIC_FOR_SYNONYM, compiled on first use), at most max,
   copied with their zero bytes into buffer; *count 0 on failure. Reload
   compiles a source into the language's dictionary; a failed reload keeps
   the dictionary loaded before. */
TS_EXPORT int ts_mod_get_term_aliases(char* msg, const char* word, int length, int language,
                                      int charset, char* buffer, int size, char** aliases,
                                      int* lengths, int max, int* count);
TS_EXPORT int ts_mod_reload_synonym_dic(char* msg, const char* source, int language,
                                        int charset);
/* Replaces the language's word weight dictionary (USER_DIC_FOR_WORD_WEIGHT
   until then); searches in progress finish first. */
TS_EXPORT int ts_mod_reload_word_weight_dic(char* msg, const char* path, int language,
                                            int charset);
#ifdef __cplusplus
inline int ts_mod_extract_keyword_from_query_string(char* msg, const char* text, int length, int language,
                                                    int charset, int level, char* out, int out_size) {
  return ts_mod_extract_keyword_from_query_string_text(msg, text, length, language, charset, level, out,
                                                       out_size);
}
#endif

/* ---- Log, trace and thread context ---- */
TS_EXPORT void ts_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
TS_EXPORT void ts_time_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
TS_EXPORT void ts_trace_file(const char* format, ...) __attribute__((format(printf, 1, 2)));
TS_EXPORT void ts_time_trace_file(const char* format, ...) __attribute__((format(printf, 1, 2)));
TS_EXPORT void ts_put_log(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* SYS_LOG (empty when unset) into buffer (1024 bytes); longer values are
   cut. */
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
/* ts_spawnv with the child's descriptors and its run bounded: fds 0-2 are
   /dev/null, fd 3 a pipe holding secret (its bytes, then the end; no fd 3
   when secret is null), no other descriptor open; the environment is
   passed on. limit_s > 0 bounds the run: past it the program gets SIGTERM,
   SIGKILL TS_SPAWN_KILL_GRACE_S later, is reaped, and the run fails with
   "Spawn: time limit of %d s passed.". 0 on exit status 0; else -1 with a
   "Spawn: " message. *exit_status (when not null) gets the exit code, 128 +
   the signal for a program a signal of its own ended, -1 for a program that
   did not start or was stopped at the limit. Waits follow the engine
   clock. */
#define TS_SPAWN_KILL_GRACE_S 10
#define TS_SPAWN_SECRET_MAX 65536
TS_EXPORT int ts_spawnv2(char* msg, const char* path, char* const argv[], const char* secret, int limit_s,
                         int* exit_status);
TS_EXPORT int ts_get_device_free_space_mb(const char* const* paths, int count);

/* ---- Configuration ---- */
/* A null message buffer of initialize stands for the kernel's own buffer;
   reconfigure needs one. Texts and arrays returned belong to the record:
   the caller frees nothing and uses none of them after
   ts_sys_conf_finalize. */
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
/* Null for an index outside the list. */
TS_EXPORT char* ts_sys_conf_get_virtual_volume_name(int index);
/* -1 for an index outside the list. */
TS_EXPORT int ts_sys_conf_get_virtual_volume_member_count(int index);
/* Null texts and port 0 for an index outside the lists. */
TS_EXPORT void ts_sys_conf_get_virtual_volume_member(int index, int member, char** host, int* port, char** volume);
TS_EXPORT int ts_sys_conf_get_schedule_count(void);
TS_EXPORT int ts_sys_conf_get_schedule_period(void);
/* The entry's address, valid until ts_sys_conf_finalize; null for an index
   outside the table. */
TS_EXPORT T_SCHED* ts_sys_conf_get_schedule_entry(int index);
TS_EXPORT int ts_sys_conf_attach_schedule(char* message, char* name, int at_startup, char* statement, int period,
                                          int weekday, int day, int hour, int minute);
/* The fields of a schedule entry, copied under the schedule table's lock
   (the scheduler updates the counters meanwhile). "Not given" reads -1;
   the texts belong to the entry. status: 0 on, 1 off; kind: 1 at start-up. */
typedef struct T_SCHED_INFO {
  const char* name; /* "" for an entry without a name */
  const char* statement;
  int weekday, day, hour, minute;
  int period; /* seconds; -1 at a time of day */
  int but_start_hour, but_start_minute, but_end_hour, but_end_minute;
  int status;
  int kind;
  long long last_run; /* the scheduler's calendar seconds */
  int run_count, failure_count, skip_count;
  /* The exception rules: condition and action texts, exception_count of
     each, owned by the entry. */
  int exception_count;
  const char* const* exception_conditions;
  const char* const* exception_actions;
} T_SCHED_INFO;
/* 0 with the copy; -1 for an index outside the table or a null info. */
TS_EXPORT int ts_sys_conf_get_schedule_info(int index, T_SCHED_INFO* info);
/* Sets the entry's status byte (0 on, 1 off) under the table's lock; -1
   for an index outside the table or another status. */
TS_EXPORT int ts_sys_conf_set_schedule_status(int index, int status);
/* The scheduler's record of entry index, under the table's lock: the run,
   failure and skip counts grow by ran, failed and skipped (0 or 1 each),
   and the last run becomes last_run unless it is below 0. -1 for an index
   outside the table. */
TS_EXPORT int ts_sys_conf_record_schedule_run(int index, int ran, int failed, int skipped, long long last_run);
TS_EXPORT void ts_sys_conf_disable_console_log(void);
TS_EXPORT int ts_sys_const_get_value(char* message, char* item, int* value);
TS_EXPORT int ts_sys_conf_get_value(char* message, char* item, int* value);
/* The text form of ts_sys_conf_get_value (the agent log names). */
TS_EXPORT int ts_sys_conf_get_text_value(char* message, char* item, char** value);

/* ---- Volumes: handles, their transactions, and the state, files, ages,
   pages and dumps of a volume ----

   Every export takes the caller's message buffer first (null: the kernel's
   default buffer) and returns 0 on success, a negative value with one line
   in the buffer on failure, and 1 where an entry says so. Exports on a
   handle run the volume-handle frame: a stale handle gives its (C107) text;
   a handle not bound to a volume "volume closed or not opened." (-1); a
   handle marked for reopening "reopen handles." (-98); a handle whose
   volume left the registry "invalid volume handle." (-1). The transaction
   exports and close only look the handle up.

   Operations on a volume that is attached but not open return -13 without
   a text. "Clamped" exports return a positive result of their operation as
   -1.

   Transactions: a handle holds at most one transaction at a time. A second
   ts_volume_bot on it fails with "transaction already begun on volume
   '%s'."; closing a handle rolls back the transaction it still holds. A
   handle opened with flags 4 takes no lock and starts no log, but its
   transaction is counted until its end, so that
   ts_volume_wait_until_no_transaction waits for it. The waits of a rollback
   for the readers of a dirty write, and of
   ts_volume_wait_until_no_transaction, last at most VOLUME_WAIT_TIME
   seconds (60 when that is 0 or less); past that they fail with "volume
   '%s' busy (rollback waits for other holders)." or "volume '%s' busy (%d
   transactions running).", the transaction left as it was. */

/* Room of the texts the dumps write: ts_volume_format_page_usage,
   ts_volume_format_page_age and ts_volume_format_record write at most this
   many bytes, NUL included; format_record and format_log_file with a null
   text only count. */
#define TS_VOLUME_DUMP_TEXT_MAX 2097152
/* Room of a volume name (31 characters and the NUL), a version text and a
   time text "%04d-%02d-%02d %02d:%02d:%02d" (local time). */
#define TS_VOLUME_NAME_SIZE 32
#define TS_VOLUME_VERSION_SIZE 256
#define TS_VOLUME_TIME_SIZE 20

/* Creates (formats) the attached volume name with an initial size of mode
   MB; "volume busy." while a table of it is open. Clamped. */
TS_EXPORT int ts_sys_create_volume(char* err, char* name, int mode);

/* Puts the files "ts%05d.<segment_suffix>" 0 .. segment_count-1 of the
   volume devices and "ts%05d.<age_suffix>" 0 .. age_count-1 of the log
   devices (a volume copy made them) in place of the named volume's segment
   and page-age files, under the registry lock and the volume's write lock;
   a volume not created yet is created first. Surplus old files are removed;
   a missing offered file gives "cannot find file '%s'." and every old file
   is put back. On success the volume's handles answer "reopen handles."
   (-98) until reopened. A suffix is three letters, digits or '_' that name
   neither the current nor the set-aside files ("invalid file extension
   '%s'."). Clamped. */
TS_EXPORT int ts_volume_replace_disk_files(char* err, char* volume_name, char* segment_suffix, int segment_count,
                                           char* age_suffix, int age_count);

/* Opens a volume handle of session on the attached, created volume name:
   "volume '%s' not exists.", "volume '%s' not created."; no handle is left
   after a failure. flags are kept (4: no locking and no logging). */
TS_EXPORT int ts_volume_open(char* err, int session, char* name, int flags, int* handle);
/* Rolls back the handle's open transaction (a failed rollback keeps the
   handle open and is returned), unbinds and frees the handle; a stale
   handle gives "invalid volume handle %d,%d,%d (C104).". */
TS_EXPORT int ts_volume_close(char* err, int handle);

/* Transactions: write 1 for a write lock, batch for batch logging, dirty
   for the dirty variant when ALLOW_DIRTY_READ is on. */
TS_EXPORT int ts_volume_bot(char* err, int handle, int write, int batch, int dirty);
TS_EXPORT int ts_volume_eot(char* err, int handle);
TS_EXPORT int ts_volume_rbt(char* err, int handle);
TS_EXPORT int ts_volume_wait_until_no_transaction(char* err, int handle);

/* State and statistics. Texts as the room defines above say. */
TS_EXPORT int ts_volume_get_volume_info(char* err, int handle, int* state, char* version, char* created,
                                        unsigned int* magic);
TS_EXPORT int ts_volume_check_consistency(char* err, int handle, int* consistent);
TS_EXPORT int ts_volume_get_name(char* err, int handle, char* name);
TS_EXPORT int ts_volume_get_age(char* err, int handle, unsigned int* age);
TS_EXPORT int ts_volume_get_magic(char* err, int handle, unsigned int* magic);
TS_EXPORT int ts_volume_get_segment_count(char* err, int handle, int* count);
TS_EXPORT int ts_volume_get_last_segment(char* err, int handle, int* segment, int* bytes, int* last_page_id);
/* Incremental copy, source side. 0 when the replica (its name, magic and
   age) is this volume's and behind it; 1 "replica '%s' up-to-date." when
   its age is not below; -1 "volume '%s' not a replica of '%s'." */
TS_EXPORT int ts_volume_check_if_incrementally_copiable(char* err, int handle, char* replica_name,
                                                        unsigned int replica_magic, unsigned int replica_age);
/* The next patch records (4-byte page id, 4096-byte image) of the pages
   from *cursor on, up to last_page_id's segment, newer than replica_age;
   *cursor advanced, *used the bytes written. 0, or 1 when none was written
   (the end); a buffer shorter than one 4100-byte record is refused. */
TS_EXPORT int ts_volume_get_next_patch_block(char* err, int handle, int* cursor, int last_page_id,
                                             unsigned int source_age, unsigned int replica_age, char* buffer,
                                             int size, int* used);
/* The whole patch for a replica of age replica_age: memory blocks of up to
   256 records while fewer than max_blocks exist and a quarter of the
   working memory free at the start stays free, then patch files of at most
   419,430,400 bytes made in TEMP ("too many patch files (%d)." past
   max_files). The four arrays are cleared first; *used_blocks and
   *used_files count what was made (also on failure, for the destroy), and
   *last_segment, *last_segment_bytes are the source's size as
   ts_volume_get_last_segment gives it. Take it inside a read transaction
   for a patch of one committed state. max_blocks and max_files are the
   entries the caller's arrays hold, at most TS_PATCH_MAX_BLOCKS and
   TS_PATCH_MAX_FILES ("patch room out of range ..." past them). */
#define TS_PATCH_MAX_BLOCKS 65536
#define TS_PATCH_MAX_FILES 65536
TS_EXPORT int ts_volume_create_patch_for_incremental_copy(char* err, int handle, unsigned int replica_age,
                                                          char* blocks[], int block_bytes[], int max_blocks,
                                                          char* files[], int file_bytes[], int max_files,
                                                          int* used_blocks, int* used_files, int* last_segment,
                                                          int* last_segment_bytes);
/* Frees the blocks and removes the files of a patch the create made,
   clearing each entry; an entry it did not make is refused, not freed.
   The counts are those of the caller's arrays, within the create's limits
   ("patch count out of range ..." past them). */
TS_EXPORT int ts_volume_destroy_patch_for_incremental_copy(char* err, int handle, char* blocks[], int block_count,
                                                           char* files[], int file_count);
/* Replica side, by volume name: applies a patch (the records of the blocks,
   then of the files) after growing the replica to the source's
   last_segment of last_segment_bytes, throttled to update_rate
   (sys/sy-sock-throttle.h). mode non-zero saves every page's undo
   information, so that a failure or a kill leaves the replica at its old
   age with its old pages; mode 0 only marks the pages (a cut leaves some
   new pages under the old age, and the next copy sends them all again).
   The header page is taken last, so the replica reaches the source's age
   and header only when every page is written. 1 with "replica '%s'
   up-to-date." for an empty patch or one whose header is not newer than
   the replica; a patch of another volume's header is refused. The
   volume's handles are marked for reopening afterwards. The whole patch
   goes in one call. */
TS_EXPORT int ts_volume_put_patch_for_incremental_copy(char* err, char* volume_name, char* blocks[],
                                                       int block_bytes[], int block_count, char* files[],
                                                       int file_bytes[], int file_count, int last_segment,
                                                       int last_segment_bytes, int update_rate, int mode);
/* state: 16 bytes. Each array argument points at the caller's array
   (*file_bytes[i] is written as (*file_bytes)[i]), which must hold one entry
   per segment file; spare is not written. */
TS_EXPORT int ts_volume_monitor(char* err, int handle, char* state, char* version, char* created, char* updated,
                                unsigned int* magic, unsigned int* age, int* page_size, int* max_segment_bytes,
                                double* r1, double* r2, int* last_page_id, int* last_segment, int* last_page,
                                int* segment_count, double* file_bytes[], double* free_bytes[], int* flag[],
                                int* spare[], int* free_extents[], int* free_pages[]);
/* The same two by volume name, without a handle. */
TS_EXPORT int ts_volume_monitor_by_name(char* err, char* volume_name, char* state, char* version, char* created,
                                        char* updated, unsigned int* magic, unsigned int* age, int* page_size,
                                        int* max_segment_bytes, double* r1, double* r2, int* last_page_id,
                                        int* last_segment, int* last_page, int* segment_count, double* file_bytes[],
                                        double* free_bytes[], int* flag[], int* spare[], int* free_extents[],
                                        int* free_pages[]);
TS_EXPORT int ts_volume_get_segment_count_by_name(char* err, char* volume_name, int* count);

/* Segment and page-age files. Paths stay owned by the kernel: a segment
   path while the volume is open, a page-age path until the calling thread's
   next ts_volume_get_age_file_path. */
TS_EXPORT int ts_volume_get_volume_file_path(char* err, int handle, int index, char** path, int* bytes);
TS_EXPORT int ts_volume_get_volume_file_used_size(char* err, int handle, int index, int* bytes);
TS_EXPORT int ts_volume_get_volume_file_used_size_by_extent(char* err, int handle, int index, int* bytes);
TS_EXPORT int ts_volume_get_used_volume_file_count(char* err, int handle, int* count);
TS_EXPORT int ts_volume_get_age_file_count(char* err, int handle, int* count);
TS_EXPORT int ts_volume_get_age_file_path(char* err, int handle, int index, char** path, int* bytes);

/* The configured device folders of the volume name, owned by the kernel
   while the volume stays attached. */
TS_EXPORT int ts_volume_get_volume_device(char* err, char* volume_name, char*** dirs, int* count);
TS_EXPORT int ts_volume_get_log_device(char* err, char* volume_name, char*** dirs, int* count);
TS_EXPORT int ts_volume_get_temp_device(char* err, char* volume_name, char*** dirs, int* count);

/* Logging; all clamped. */
TS_EXPORT int ts_volume_commit(char* err, int handle);
TS_EXPORT int ts_volume_start_logging(char* err, int handle);
TS_EXPORT int ts_volume_start_batch_logging(char* err, int handle);
TS_EXPORT int ts_volume_end_logging(char* err, int handle);
TS_EXPORT int ts_volume_rollback(char* err, int handle);
TS_EXPORT int ts_volume_undo(char* err, int handle);
TS_EXPORT int ts_volume_undo_by_force(char* err, int handle);
TS_EXPORT int ts_volume_redo(char* err, int handle);
TS_EXPORT int ts_volume_redo_by_force(char* err, int handle);
TS_EXPORT int ts_volume_notify_volume_change(char* err, int handle);
TS_EXPORT int ts_volume_create_change_log_files(char* err, int handle);
TS_EXPORT int ts_volume_format_log_file(char* err, int handle, int redo, int index, char* text, int* length);

/* Pages and dumps. copy_page_data reads 4096 bytes straight from the disk;
   the _in_segment form names the page by segment and page number. */
TS_EXPORT int ts_volume_format_page_usage(char* err, int handle, int segment, char* text);
TS_EXPORT int ts_volume_format_page_age(char* err, int handle, int segment, char* text);
TS_EXPORT int ts_volume_copy_page_data(char* err, int handle, int page_id, char* page, int* page_id_out);
TS_EXPORT int ts_volume_copy_page_data_in_segment(char* err, int handle, int segment, int page_no, char* page,
                                                  int* page_id_out);
TS_EXPORT int ts_volume_format_record(char* err, int handle, int page_id, int slot, char* text, int* length);
/* 1 with "volumes differ." when the pages of the two volumes differ. */
TS_EXPORT int ts_volume_compare(char* err, int handle_a, int handle_b, int segment, char* text,
                                int max_differences);

/* Hot-page buffers: while attached, reads of the listed pages of the volume
   come from the caller's images (offset -1: sources[i] is a 4096-byte page
   image) or from the file sources[i] at offset. The three arrays are sorted
   together by page id in place and must live until the buffer is
   detached. At most 8 volumes at a time ("cannot add hot pages (%d)."). The
   by-name forms report nothing. */
TS_EXPORT int ts_volume_attach_hot_buffer(char* err, int handle, int page_ids[], char* sources[], int offsets[],
                                          int count);
TS_EXPORT int ts_volume_detach_hot_buffer(char* err, int handle);
TS_EXPORT void ts_attach_hot_buffer(char* volume_name, int page_ids[], char* sources[], int offsets[], int count);
TS_EXPORT void ts_detach_hot_buffer(char* volume_name);

/* A table's named indexes and constraints (views refused). create_index
   adds an explicit index over at most 32 fields of one base type, none a
   BLOB, none named twice, the index name unlike every field's, and a
   single-field index for each listed field that has none; a refused
   creation changes nothing. Every handle of the table sees a new index at
   once. drop_index removes an explicit index ("index '%s' not exists.").
   format_constraint writes the constraint's name (cut to 63 bytes) and its
   text into buffers of 64 and 16384 bytes. */
TS_EXPORT int ts_table_create_index(char* err, int handle, char* index_name, char* field_names[], int field_count);
TS_EXPORT int ts_table_drop_index(char* err, int handle, char* index_name);
TS_EXPORT int ts_table_get_constraint_count(char* err, int handle, int* count);
TS_EXPORT int ts_table_format_constraint(char* err, int handle, int number, char* const name, char* const text);

/* Name listing: a cursor over the names of the volume's tables and views,
   passed as a long; it stays usable after the handle is closed, until
   ts_dir_close or the end of the kernel's run. read gives 0 with the next
   name (at most 31 characters) and 1 when none is left; a zero cursor gives
   -1 without a text, a closed one "invalid directory cursor %lX.". */
TS_EXPORT int ts_dir_open(char* err, int handle, long* cursor);
TS_EXPORT int ts_dir_read_curr_entry(char* err, long cursor, char* name);
TS_EXPORT int ts_dir_close(char* err, long cursor);

/* ---- Tables: schema queries ----

   On a table handle of an open table (views refused); a positive worker
   result comes back as -1. Texts returned by pointer stay valid while the
   table is open. The four statistics are the largest and the smallest
   stored value length of the field, each followed by its stale flag (0, or
   0x80000000 when no live record may reach it any more), and the mean is
   over the live records; all 0 for a table without live records. */
TS_EXPORT int ts_table_get_field_count(char* err, int handle, int* count);
TS_EXPORT int ts_table_get_field_schema(char* err, int handle, int field_no, char** name, char** type_name,
                                        int* max_length, int* max_stale, int* min_length, int* min_stale,
                                        double* average);
/* The same for a field named in any case; *field_no gets its number. */
TS_EXPORT int ts_table_get_field_schema_by_name(char* err, int handle, char* field_name, int* field_no,
                                                char** type_name, int* max_length, int* max_stale, int* min_length,
                                                int* min_stale, double* average);
/* The field number of a name in any case, as the result. */
TS_EXPORT int ts_table_get_internal_field_no(char* err, int handle, char* field_name);
TS_EXPORT int ts_table_get_index_count(char* err, int handle, int* count);
/* The n-th explicit index from 0: its name and member count; -1 past the
   last. */
TS_EXPORT int ts_table_get_index_schema(char* err, int handle, int index_no, char** name, int* field_count);
/* The field numbers (at most 32) of the index of that exact name, or the
   indexed field of that exact name alone; -1 with an empty text when
   neither exists. */
TS_EXPORT int ts_table_get_index_field_schema(char* err, int handle, char* index_name, int* fields, int* count);
/* A keyword posted into, or removed from, a field's index directly. */
TS_EXPORT int ts_table_insert_internal_keyword(char* err, int handle, char* field_name, char* keyword,
                                               int record_id, unsigned short* locations, int location_count);
TS_EXPORT int ts_table_delete_internal_keyword(char* err, int handle, char* field_name, char* keyword,
                                               int* record_ids, int count);

/* ---- Tables: meta value arrays ----

   The in-memory values of a field, one per record id: fixed-width numbers
   of a META field (1, 2, 4 or 8 bytes little-endian; DATE 2, DATE LONG 4,
   TIME 8) or text pointers of a STRING field. *array stays valid while the
   table is open; it is null for a table without records. The reload loads
   again only when the volume changed since the last reload. */
TS_EXPORT int ts_table_load_meta_field_data(char* err, int handle, char* field_name, char** array);
TS_EXPORT int ts_table_reload_meta_field_data(char* err, int handle, char* field_name, char** array);

/* ---- Tables: create, destroy, truncate, open and close ----

   The three volume exports run the volume-handle frame of the volume
   exports above and are clamped. A create that fails leaves no
   file and no name behind. Destroy and truncate refuse a table that any
   handle holds open, the caller's own included: "table '%s' busy (%d).".
   Each element of constraints points to one constraint's words: pointer-
   sized slots that hold a text or an integer, the type text ("PRIMARY
   KEY", "REFERENCE TYPE", "VALUE FORMAT"), the name, then the type's
   members. Truncate removes every record, keeping the fields, indexes, constraints
   and gateways (the table's files are new ones), and stores the former
   record count in *records; a failure or a crash in its middle leaves the
   old table whole. */
TS_EXPORT int ts_volume_create_table(char* err, int handle, char* name, char* field_names[],
                                     char* field_declarations[], int field_count, char* constraints[],
                                     int constraint_count);
TS_EXPORT int ts_volume_destroy_table(char* err, int handle, char* name);
TS_EXPORT int ts_volume_truncate_table(char* err, int handle, char* name, int* records);
/* Opens a table handle on the volume handle's volume; *field_count gets the
   declared field count. A view's name gives 1 and an unbound handle, to be
   closed. While table handles of the volume wait to be reopened it waits
   up to four times 10 s. */
TS_EXPORT int ts_table_open(char* err, int volume_handle, char* table_name, int* handle, int* field_count);
/* Unbinds and frees the handle (bound or not). */
TS_EXPORT int ts_table_close(char* err, int handle);

/* ---- Tables: select conditions, the key walk and postings ----

   Table exports run the table-handle frame: "table closed or not opened."
   for an unbound handle, -98 "reopen handles.", "unsupported function for
   view."; a failure's text gets the table name in front.

   A select condition makes a field current and sets its key condition:
   mode 0 every key, 1 exact, 2 "*a", 3 "a*", 4 "*a*", 5 "a*b"; bound kinds
   0 none, 1 "<=", 2 "<"; the two counts are the characters the wildcard
   runs stand for (-1 any). Texts are values of the field's type (numbers
   in decimal, dates YYYYMMDD, times YYYYMMDDhhmmss); null is absent. The
   term form takes a pattern with "*" and "?". */
TS_EXPORT int ts_table_set_select_condition(char* err, int handle, int field_no, int mode, char* lower,
                                            int lower_kind, char* key, char* key2, int count1, int count2,
                                            int upper_kind, char* upper);
TS_EXPORT int ts_table_set_select_condition_by_name(char* err, int handle, char* field_name, int mode, char* lower,
                                                    int lower_kind, char* key, char* key2, int count1, int count2,
                                                    int upper_kind, char* upper);
TS_EXPORT int ts_table_set_select_condition_by_term(char* err, int handle, char* const field_name,
                                                    char* const pattern, int length);
/* Room of a key text the key walk writes. */
#define TS_TABLE_KEY_SIZE 3969
/* The key walk on the current field: the key's text (typed keys decoded:
   numbers zero-padded, dates and times as digits) into key
   (TS_TABLE_KEY_SIZE bytes, may be null) and its key number; 1 when there
   is no such key. next and prev without a walk begun start at the first
   and the last key. */
TS_EXPORT int ts_table_select_first(char* err, int handle, char* key, int* key_no);
TS_EXPORT int ts_table_select_last(char* err, int handle, char* key, int* key_no);
TS_EXPORT int ts_table_select_next(char* err, int handle, char* key, int* key_no);
TS_EXPORT int ts_table_select_prev(char* err, int handle, char* key, int* key_no);
/* The field (any case) becomes current; key (TS_TABLE_KEY_SIZE bytes) gets
   the text of key number key_no. */
TS_EXPORT int ts_table_select_by_key_no(char* err, int handle, char* const field_name, int key_no,
                                        char* const key);
TS_EXPORT int ts_table_get_key_value(char* err, int handle, char* const field_name, int key_no, char* const key,
                                     int size);
/* Clamped. */
TS_EXPORT int ts_table_get_key_count(char* err, int handle, char* field_name, int* count);
/* Up to count posts of key key_no of the current field from post number
   first on, records in the trash box and beyond the record ids left out:
   ids, and for a field with word locations each post's location count,
   post value and a pointer into locations (capacity 16-bit cells). */
TS_EXPORT int ts_table_read_post_data(char* err, int handle, int key_no, int first, int count, int* const rowids,
                                      unsigned char* const location_counts, unsigned char* const post_values,
                                      unsigned short** const location_lists, unsigned short* const locations,
                                      int capacity, int* read);
/* The same, ids only. */
TS_EXPORT int ts_table_read_post_ids(char* err, int handle, int key_no, int first, int count, int* const rowids,
                                     int* read);
/* Up to max_records posts of the key with their locations laid out one
   record after the other in locations (capacity cells): offsets[j] is
   where post j's begin; the record at which the array fills is cut there.
   *records gets the posts read, *copied the locations copied. Plain. */
TS_EXPORT int ts_table_read_curr_record_set(char* err, int handle, int key_no, int max_records, int max_locations,
                                            int reserved, unsigned short* locations, int capacity, int* rowids,
                                            unsigned char* location_counts, int* offsets, int* records,
                                            int* copied);

/* "LAST ROWID" (the record-id count - 1) and "RECORD COUNT" (records not in
   the trash box), in any case; "no info item '%s'." otherwise. */
TS_EXPORT int ts_table_get_info_int32(char* err, int handle, char* const item, int* value);
/* The two posting counters of a keyword of a field: the records posted
   under it and the locations they hold; both 0 and -1 (clamped) when the
   keyword is absent. */
TS_EXPORT int ts_table_get_record_set_size(char* err, int handle, char* field_name, char* keyword, int* posts,
                                           int* occurrences);
/* The same for a key number of the current field; clamped. */
TS_EXPORT int ts_table_get_curr_record_set_size(char* err, int handle, int key_no, int* records, int* locations);

/* Binds the blank-separated field names of list ("*": every declared
   field) in the handle's record image, in that order: the order in which
   the row reads and the store give values. *count gets the bound count.
   "unknown field name '%s'.", "too many fields (%d)."; views allowed,
   clamped. */
TS_EXPORT int ts_table_bind_field(char* err, int handle, char* list, int* count);

/* ---- Tables: kind, links, rows, fields and inspection ----

   Table exports run the table-handle frame as above. "Prefixed" exports put
   the table name and a blank in front of a failure's text (unless the
   text names the table already; "internal error." when the operation left
   none), cut to 127 characters; "clamped" ones return a positive result of
   their operation as -1. A language or charset of 0 stands for the
   configured LANGUAGE or CHARSET.

   Every record change (store, insert, update, delete, undelete, emptying
   the trash box) runs inside a write transaction begun with ts_volume_bot
   on the volume handle the table handle records: the one it was opened
   through, or the one ts_table_set_volume_handle gave. Without one it is
   refused before anything changes: "no write transaction begun on volume
   '%s'.", or "no volume handle for the table's changes (%d)." when that
   handle is gone or on another volume. */
/* *is_view 1 for a view; a bound handle is never one. Views allowed. */
TS_EXPORT int ts_table_get_type(char* err, int handle, int* is_view);
TS_EXPORT int ts_table_get_session_handle(char* err, int handle, int* session);
/* The volume handle recorded at open, or the one set since (not checked
   when set). Views allowed. */
TS_EXPORT int ts_table_get_volume_handle(char* err, int handle, int* volume_handle);
TS_EXPORT int ts_table_set_volume_handle(char* err, int handle, int volume_handle);
/* The table file's free-space list held in memory while attached; the
   detach writes it back. Views refused; attach prefixed. */
TS_EXPORT int ts_table_attach_accelerator(char* err, int handle);
TS_EXPORT int ts_table_detach_accelerator(char* err, int handle);
/* *exists 1 when the name is a table or a view of the volume (the two
   answer alike), else 0. Volume-handle frame. */
TS_EXPORT int ts_volume_table_created(char* err, int handle, char* name, int* exists);
TS_EXPORT int ts_volume_view_created(char* err, int handle, char* name, int* exists);
/* A view over base_count base tables, each named by a volume name (empty:
   the view's own volume) and a table name; every table must have the
   schema of the first, or the comparison's text is the failure. text is
   not used. Volume-handle frame; 0 or negative. */
TS_EXPORT int ts_volume_create_view(char* err, int handle, char* name, char* text, char* base_volumes[],
                                    char* base_tables[], int base_count);
TS_EXPORT int ts_volume_destroy_view(char* err, int handle, char* name);
/* The base tables of a view: volume names (empty for the view's own
   volume) and table names, as texts of the kernel valid while the view is
   open; *count holds the arrays' room on entry and the number of base
   tables on return. Only a handle bound to a view answers; a handle that
   ts_table_open left unbound fails with "table closed or not opened.". */
TS_EXPORT int ts_view_get_base_table_name(char* err, int handle, char* volume_names[], char* table_names[],
                                          int* count);

/* The values of the fields bound in the handle's record image (ts_table_
   bind_field; every declared field until then), in bound order, into
   values and lengths (one entry per bound field); *field_count gets the
   bound count. Values stay valid until the handle's next read. By record
   id (views allowed): "record %d out of range or deleted." for a record
   that is not live (in the trash box too). By primary key values (views
   refused): "primary key '%s' not found.", the values joined by "."; the
   record's id goes to *record_id. Both prefixed. */
TS_EXPORT int ts_table_read_row(char* err, int handle, int record_id, char* values[], int lengths[],
                                int* field_count);
TS_EXPORT int ts_table_read_row_by_key(char* err, int handle, char* key_values[], int key_count, char* values[],
                                       int lengths[], int* record_id, int* field_count);
/* The by-key read, not prefixed. */
TS_EXPORT int ts2_table_read_record_by_primary_key(char* err, int handle, char** const key_values, int key_count,
                                                   char** values, int* lengths, int* record_id, int* field_count);
/* One field (by name in any case) of a record: "unknown field name
   '%s'."; clamped, not prefixed. */
TS_EXPORT int ts_table_read_field_data(char* err, int handle, char* field_name, int record_id, char** data,
                                       int* length);
/* Of the count record ids, keeps in ids_out (capacity entries) those whose
   field values satisfy every condition (condition i: field_nos[i], key
   condition kind modes[i] (0 all, 1 exact, 2 *a, 3 a*, 4 *a*, 5 a*b),
   lower bound lowers[i] of kind lower_kinds[i] (0 none, 1 inclusive, 2
   exclusive), keys[i] and keys2[i], the wildcards' character counts
   counts1[i] and counts2[i] (-1 any), upper_kinds[i] and uppers[i] as
   values of the field's type; negate[i] non-zero keeps the records that
   do not satisfy it). *kept gets the ids written, *examined the ids
   looked at: the walk stops when ids_out is full, and a later call
   resumes at ids + *examined. A value that is no valid value of its
   field's type fails ("value '%s' not valid at field '%s'."). Views
   refused; clamped, prefixed. */
TS_EXPORT int ts_table_filter_record_by_field_value(char* err, int handle, int* ids, int count, int* ids_out,
                                                    int capacity, int* kept, int* examined, int condition_count,
                                                    int* const field_nos, int* const modes, char** const lowers,
                                                    int* const lower_kinds, char** const keys, char** const keys2,
                                                    int* const counts1, int* const counts2, int* upper_kinds,
                                                    char** const uppers, int* const negate);
/* Meta values of record_count records from first_record on into buffer
   (buffer_size bytes): *bytes written, *width of one value; "field '%s' not
   meta-typed.". print_meta_value writes one such value of the field as
   text into text (TS_TABLE_META_TEXT_SIZE bytes). Clamped, prefixed. */
#define TS_TABLE_META_TEXT_SIZE 24
TS_EXPORT int ts_table_read_meta_field_data(char* err, int handle, char* field_name, int first_record,
                                            int record_count, void* buffer, int buffer_size, int* bytes,
                                            int* width);
TS_EXPORT int ts_table_print_meta_value(char* err, int handle, char* field_name, void* value, char* text);
/* Name, type name and reference kind name ("PLAIN", "LOCAL", "LOCAL
   PRELOAD", ...) of the field bound at position (from 0): texts valid while
   the table is open; "field position %d out of range (0..%d).". Views
   allowed. */
TS_EXPORT int ts_table_get_column_schema(char* err, int handle, int position, char** name, char** type_name,
                                         char** reference_kind);
/* Stores a record of the bound fields' values without its index terms (a
   batch or incremental build posts them): "null value not allowed for
   field %s (C9192)." for an empty value of a field without NULL. Views
   refused, clamped. */
TS_EXPORT int ts_table_store_record(char* err, int handle, char** values, int* lengths, int language, int charset);

/* Records not in the trash box. Views refused, clamped. */
TS_EXPORT int ts_table_get_record_count(char* err, int handle, int* count);
/* Passes over start live records, then lists the ids of up to count live
   ones in id order; *total the record count ("clob busy."). Views allowed,
   prefixed. */
TS_EXPORT int ts_table_select_all(char* err, int handle, int start, int* const ids, int count, int* returned,
                                  int* total);
/* For each record id from first_record on, at most max_records of them and
   below the record-id count, a line "%d/%d: " and the record's storage
   chain ("(trashed)" after a trashed one), "deleted." or "out-of-range
   (%d).". With a null text only *length is computed; then text must hold
   that length and its NUL, with *length left as the first pass gave it.
   Views refused, prefixed. */
TS_EXPORT int ts_table_format_clob(char* err, int handle, int first_record, int max_records, char* const text,
                                   int* length);
/* Loads and decodes every record ("record %d corrupted."-style failures
   stop it; records out of range or deleted are counted); logs "CLOB %d/%d
   OK." every 100,000 records and "Total %d OK (%d deleted).". The third
   argument is not used. Views refused. */
TS_EXPORT int ts_table_verify_clob(char* err, int handle, int unused_flag);

/* ---- Tables: diagnosis through the indexes and files ---- */

/* Brings a sample of the table's pages into the buffer cache once per open
   table: its records and record ids and the keys of the named fields
   (field_count -1: every field; 0: none) at every age-th number (1 when not
   positive). An unknown field name fails the call. Views allowed. */
TS_EXPORT int ts_table_age(char* err, int handle, char* field_names[], int field_count, int age);
/* The text of key key_no of the field's index (typed keys decoded; room
   TS_TABLE_KEY_SIZE) and its second posting counter. Views refused,
   clamped. */
TS_EXPORT int ts_table_get_key_info(char* err, int handle, char* field_name, int key_no, char* const key_text,
                                    int* counter);
/* 1 when the field's index keeps posts of a kind other than 0 (read them by
   ids alone), 0 for posts with locations. Views refused. */
TS_EXPORT int ts_table_get_post_type(char* err, int handle, char* field_name, int* post_type);
/* Checks the posting lists of the field (empty: every indexed field) from
   key first_key on, key_count keys (all when not positive), against the
   record-id range and the trash box; verbose logs every key. Views
   refused. */
TS_EXPORT int ts_table_verify_post(char* err, int handle, char* field_name, int first_key, int key_count,
                                   int verbose);
/* The free-size list of the field's index file, or of the table's own file
   when field_name is empty: its first page, its pages, its entries, their
   free bytes and the entries by free size below 1024, 2048, 3072 bytes and
   the rest. Views allowed. */
TS_EXPORT int ts_table_monitor_free_page(char* err, int handle, char* field_name, int* first_page,
                                         int* list_pages, int* entries, double* free_bytes, int classes[4]);
/* Text dumps of a key's posting chain and of the free pages of a field's
   files (empty name: the table's), in two passes as ts_table_format_clob.
   Views refused, prefixed. */
TS_EXPORT int ts_table_format_post_chain(char* err, int handle, char* const field_name, int key_no,
                                         char* const text, int* length);
TS_EXPORT int ts_table_format_free_pages(char* err, int handle, char* const field_name, char* const text,
                                         int* length);

/* ---- Tables: record changes ----

   Each runs inside the caller's write transaction (see above) and logs
   "%s TR%d started [disk=(%d,%d) op=...]." and, after success, its closing
   line to the log file. values and lengths hold one value and its byte
   length per field bound in the handle's record image, in bound order.
   Failures are prefixed with the table name; insert is also clamped. A
   bulk form takes record i's values from position i x fields_per_record
   (at least the bound count) and stops at the first failure, the records
   before it changed. */
/* A new record with its index terms, under the next record id: "duplicated
   primary key '%s'." when a live record has the key. */
TS_EXPORT int ts_table_insert_record(char* err, int handle, char* values[], int lengths[], int language,
                                     int charset);
TS_EXPORT int ts_table_insert_record_bulk(char* err, int handle, char* values[], int lengths[],
                                          int fields_per_record, int record_count, int language, int charset);
/* The record that the values' primary key names. */
TS_EXPORT int ts_table_update_record(char* err, int handle, char* values[], int lengths[], int language,
                                     int charset);
TS_EXPORT int ts_table_update_record_bulk(char* err, int handle, char* values[], int lengths[],
                                          int fields_per_record, int record_count, int language, int charset);
/* Every listed record; *updated the records that changed. */
TS_EXPORT int ts_table_update_records_by_ids(char* err, int handle, int record_ids[], int count, char* values[],
                                             int lengths[], int language, int charset, int* updated);
/* Every record the selection matches (an empty one: every live record),
   128 at a time; *updated the number matched. A non-empty selection needs
   the search: without it "expression could not be evaluated.". */
TS_EXPORT int ts_table_update_records_by_selection(char* err, int handle, char* selection, char* values[],
                                                   int lengths[], int language, int charset, int* updated);
/* The record the key values name ("key '%s' not exists."). */
TS_EXPORT int ts_table_update_record_by_primary_key(char* err, int handle, char* key_values[], int key_count,
                                                    char* values[], int lengths[], int language, int charset);
TS_EXPORT int ts_table_update_record_by_id(char* err, int handle, int record_id, char* values[], int lengths[],
                                           int language, int charset);
/* to_trash non-zero moves records into the trash box (their terms stay,
   searches leave them out), 0 deletes them for good with their terms.
   By key: "primary key '%s' not found." (values joined by "."). */
TS_EXPORT int ts_table_delete_record_by_key(char* err, int handle, char* key_values[], int key_count, int to_trash);
/* 128 ids at a time (16,384 into the trash box); *deleted their number. */
TS_EXPORT int ts_table_delete_record_by_id(char* err, int handle, int record_ids[], int count, int to_trash,
                                           int* deleted);
/* Takes the listed records out of the trash box; a count of 0 restores
   nothing. */
TS_EXPORT int ts_table_undelete_record_by_id(char* err, int handle, int record_ids[], int count, int* undeleted);
/* A non-empty selection deletes what it matches round by round, stopping
   with "Warning: %d of total %d records deleted by '%s' (trial %d)." when
   a round makes no progress; an empty or null one every live record. */
TS_EXPORT int ts_table_delete_record_selection(char* err, int handle, char* selection, int language, int charset,
                                               int to_trash, int* deleted);
/* Deletes up to max_records (0: all) of the trash box for good. */
TS_EXPORT int ts_table_empty_trash_box(char* err, int handle, int max_records, int* deleted);

/* ---- Tables: search options ----

   The options of a handle's search, kept until changed or reset; the
   table frame refuses views, and a failure's text is the option code's
   own (no table name in front). Option type -1 takes an option code in value (1 or 5 ranks as
   computed, 2 and 3 rank values from the rank-value field, 4 unsorted, 6
   absolute ranks, 7 to 12 term-builder rules, 16 to 256 compound levels 1
   to 5, 21 to 24 term-frequency scales 0 to 3, 27, 30, 31); type 0 resets
   them, type 1 sets the synonym dictionary, type 2 the group
   representative mode. */
TS_EXPORT int ts2_table_set_search_condition(char* err, int handle, int type, int value);
/* The INT16 or INT32 field of exactly that name: its meta values become
   the rank values ("rankvalue field should be INT16 or INT32"); a name of
   no field gives -1 with the message left empty. */
TS_EXPORT int ts2_table_load_page_rank_field(char* err, int handle, char* field_name);
/* Table which (0: words a record of an n-word query must match, 1: the
   word-level cut-off) from count values: entries past the values repeat
   the last one (1 without any); more than 10 values use the first 10. */
TS_EXPORT int ts_table_control_relevant_keyword_count(char* err, int handle, int* values, int count, int which);
/* *partial 1 when the handle's last search stopped at RETRIEVAL_TIME_OUT
   and returned only what it had found by then (a WARNING line tells the
   log), else 0. */
TS_EXPORT int ts2_table_get_search_partial(char* err, int handle, int* partial);

/* ---- Tables: searches ----

   A search is built up on the handle and then run: the add calls put
   queries into the handle's query list (at most 50), a run evaluates them,
   combines their records, pages the result and empties the list, whether
   it succeeds or not. Ranks are display ranks (10000 downwards) unless
   option 6 or the clause ABSOLUTE asks for the computed ones. Views are
   refused. The add calls, ts2_table_search and the walk give the worker's
   text as it is; ts_table_qx_search, ts_table_select and ts_table_retrieve
   put the table name in front of a failure text, and the two statement
   calls serve views too. Language and charset 0 are the configured ones. */
/* A full-text query on a text index for each non-empty value; the records
   of value2 are removed from the result. Method 10 (SELECT) is refused. */
TS_EXPORT int ts2_table_add_search_query(char* err, int handle, char* index_name, char* value, char* value2,
                                         int method, int rank_option, int verbatim, int verbatim2, int language,
                                         int charset);
/* Field conditions joined by AND, OR, ANDNOT, AND NOT and parentheses
   (or a clause list: its WEIGHT BY weights, its clauses for the next run);
   the records of the exclusion text are removed from the result. A single
   NOT LIKE condition is run as its LIKE with the opposite effect; NOT LIKE
   with other conditions is refused. */
TS_EXPORT int ts2_table_add_select_query(char* err, int handle, char* select_text, char* exclusion_text);
/* A query for records similar to a field of a stored record, or to a
   value. */
TS_EXPORT int ts2_table_add_search_query_by_record_no(char* err, int handle, char* index_name, char* field_name,
                                                      int record_no, int unused, int language, int charset);
TS_EXPORT int ts2_table_add_search_query_by_record_value(char* err, int handle, char* index_name,
                                                         char* field_name, char* value, int length, int language,
                                                         int charset);
/* Runs the query list: count records from position start into ids and
   ranks, *returned of them, *total in all; the matched keywords,
   blank-separated, into keyword_text (at most keyword_size - 2
   characters) with their length. */
TS_EXPORT int ts2_table_search(char* err, int handle, int* ids, unsigned int* ranks, int start, int count,
                               int* returned, int* total, char* keyword_text, int* keyword_length,
                               int keyword_size);
/* The same through the query-expression evaluator, with the number of
   the query that matched each record in match_numbers (the evaluators'
   byte sign-extended: 0 .. 49 for the list's queries, -1 for none) and
   the keywords in the caller's arrays. */
TS_EXPORT int ts_table_qx_search(char* err, int handle, int* ids, unsigned int* ranks, int* match_numbers,
                                 int* returned, int* total, int start, int count, int keyword_limit,
                                 char** keywords, int* keyword_lengths, int* keyword_count, int keyword_size);
/* Statement selections: a where text with optional clauses. ts_table_select
   with neither lists every live record, with the where text "TRASHBOX" the
   trash box. The words the statement's full-text conditions matched (at
   most 50), in the order the conditions ran, go blank-separated into
   keyword_text; the first that does not fit with its blank and the NUL
   ends the text. */
TS_EXPORT int ts_table_select(char* err, int handle, char* where_text, char* clause_text, int language,
                              int charset, int start, int* ids, int count, int* returned, int* total,
                              char* keyword_text, int keyword_size);
TS_EXPORT int ts_table_retrieve(char* err, int handle, char* where_text, char* clause_text, int language,
                                int charset, int start, int* ids, unsigned int* ranks, int count, int* returned,
                                int* total, char* keyword_text, int keyword_size);
#ifdef __cplusplus
/* Callers that keep ranks in int arrays. Templates, so that a null rank
   array still names the exports themselves, and only int converts. */
template <class T>
struct ts_int_ranks {};
template <>
struct ts_int_ranks<int> {
  typedef unsigned int* type;
};
template <class T>
inline int ts2_table_search(char* err, int handle, int* ids, T* ranks, int start, int count, int* returned,
                            int* total, char* keyword_text, int* keyword_length, int keyword_size) {
  return ts2_table_search(err, handle, ids, (typename ts_int_ranks<T>::type)ranks, start, count, returned, total,
                          keyword_text, keyword_length, keyword_size);
}
template <class T>
inline int ts_table_qx_search(char* err, int handle, int* ids, T* ranks, int* match_numbers, int* returned,
                              int* total, int start, int count, int keyword_limit, char** keywords,
                              int* keyword_lengths, int* keyword_count, int keyword_size) {
  return ts_table_qx_search(err, handle, ids, (typename ts_int_ranks<T>::type)ranks, match_numbers, returned, total,
                            start, count, keyword_limit, keywords, keyword_lengths, keyword_count, keyword_size);
}
template <class T>
inline int ts_table_retrieve(char* err, int handle, char* where_text, char* clause_text, int language, int charset,
                             int start, int* ids, T* ranks, int count, int* returned, int* total,
                             char* keyword_text, int keyword_size) {
  return ts_table_retrieve(err, handle, where_text, clause_text, language, charset, start, ids,
                           (typename ts_int_ranks<T>::type)ranks, count, returned, total, keyword_text,
                           keyword_size);
}
#endif
/* The walk in key order: the keys of the field's index from the first,
   each read back as the record whose primary key it is (bound values and
   their count); 1 after the last key. */
TS_EXPORT int ts2_table_get_first_record(char* err, int handle, char* field_name, char** values, int* lengths,
                                         int* count);
TS_EXPORT int ts2_table_get_next_record(char* err, int handle, char** values, int* lengths, int* count);
/* The records posted under a keyword of an index, and its second count;
   1 with both 0 when the keyword is absent (not clamped, not prefixed). */
TS_EXPORT int ts_table_get_document_frequency(char* err, int handle, char* index_name, char* keyword, int* posts,
                                              int* occurrences);

/* ---- Search: daemon functions ----
   A host registers the function the search calls back for synonyms
   ("MOD_SYN::GetSynonymList") or category hypernyms
   ("MOD_CTR::GetCategoryHypernym"); a later registration replaces the
   earlier one, any other name fails with "unsupported daemon function '%s'
   (C841522)". The function takes the message buffer, a result record and a
   request record and answers 0 on success. err must not be null. */
TS_EXPORT int ts2_register_daemon_module_func(char* err, char* const name, void* context,
                                              int (*func)(char*, void*, void*));
/* Sets the handle's order keys for the next search from field names (any
   case; "unknown field name '%s'(C9850)") or $ROWID, $RELEVANCE,
   $RANKVALUE, $MATCHFIELD(...), $CATEGORYFIELD, $RANDOM, with DESC flags
   (null: all ascending). The record ids and the two integers are not
   used. err must not be null. */
TS_EXPORT int ts_table_sort_record_by_field(char* err, int handle, int* record_ids, int unused1, int unused2,
                                            char** field_names, int* desc, int key_count);

/* ---- Tables: lookups, batch building, export, import and gateways ----

   Table-handle frame as above; views refused except by get_field_name. */
/* The record id of the primary key built from the key values ("primary
   key not defined.", "key '%s' not exists."); 1 when a value stands for
   no record. Plain. */
TS_EXPORT int ts_table_get_record_no(char* err, int handle, char** const key_values, int key_count,
                                     int* record_id);
/* The record-id count: ids below it have been given out. Clamped. */
TS_EXPORT int ts_table_get_record_count_hwm(char* err, int handle, int* count);
/* The name of the field bound at position (from 0) of the record image,
   valid while the table is open; "field position %d out of range
   (0..%d).". Views allowed. */
TS_EXPORT int ts_table_get_field_name(char* err, int handle, int position, char** name);
/* The field number at position of explicit index index_no, numbered as
   ts_table_get_index_schema numbers them. Clamped. */
TS_EXPORT int ts_table_get_index_field_no(char* err, int handle, int index_no, int position, int* field_no);
/* Builds the index of the named field, or of every indexed field for an
   empty name or "*", inside the caller's write transaction (as a record
   change); "insufficient working memory (C3310).". Clamped. */
TS_EXPORT int ts_table_batch_build_index(char* err, int handle, char* field_name);
/* Nothing to do: 0. */
TS_EXPORT int ts_table_batch_optimize(char* err, int handle);
/* Binds the field_count named fields and writes the live records, at most
   max_records of them when above 0, into "<directory>/<table>%04d.txt"
   files from 0000, a new file whenever the open one has received more than
   file_size bytes; per field its prefix (when given), value, suffix (when
   given) and a line feed. *exported the records written. "too many fields
   to bind (%d, %d).", "unknown field name '%s'.", "cannot open file '%s".
   Prefixed. */
TS_EXPORT int ts_table_export_records(char* err, int handle, char* const directory, int max_records, int file_size,
                                      char** const field_names, char** const prefixes, char** const suffixes,
                                      int field_count, int* exported);
/* Stores the documents under directory (walked depth first, links to
   directories not followed) whose bare names match pattern ("*.txt",
   "a*", "*mid*", "a*c", a plain name; letters in any case; empty: every
   file) as records of the fields bound on the handle, in the order of the
   gateway's field list, then builds every index; inside a write
   transaction. The seven values after the pattern are the mark numbers,
   field count, start texts, end texts, value kinds, mark count and format
   kind of a file-system gateway (kinds 0-3 tagged text, 4 file
   attributes, 5 XML; 6 MARC is "not supported in this version.").
   The files are parsed and stored on the accelerator threads (or on the
   caller's thread without them); max_files above 0 limits the records
   stored. Only mode "INSERT" ("not supported in this version.").
   "cannot access '%s'." for a directory that cannot be read, and for a
   plain file name that matched nothing. Prefixed and clamped. */
TS_EXPORT int ts_table_import_from_file_system(char* err, int handle, char* directory, char* pattern,
                                               int* mark_numbers, int field_count, char** start_texts,
                                               char** end_texts, int* value_kinds, int mark_count, int format_kind,
                                               char* mode, int max_files, int language, int charset);
/* Gateway definitions, kept in the table's gateway page (4095 bytes for
   all of them). A definition is an array of pointer-sized words, each a
   number (cast to void*) or a pointer:
     type 0, file system, 10 words: 0 type, 1 name, 2 field list (names
       separated by blanks), 3 int[F] mark number of each field, 4 F,
       5 char*[M] start texts, 6 char*[M] end texts, 7 int[M] value kinds
       (0 LITERAL, 1 REFERENCE, 2 SHORT REFERENCE), 8 M, 9 format kind
       (0-3 tagged text, 4 file attributes, 5 XML, 6 MARC);
     types 1-5, 7, 8 (Oracle, MySQL, Microsoft SQL Server, DB2, Sybase,
       Exchange, CUBRID), 7 words: 0 type, 1 name, 2 source table, 3 N,
       4 char*[N] right names, 5 int[N] format codes, 6 char*[N] left names;
     type 6, Notes, 7 words: 0 type, 1 name, 2 last-update time (14
       characters, "00000000000000" for a new gateway), 3 table, 4 N,
       5 char*[N] values, 6 char*[N] field names.
   Create checks the words (the name argument and word 1, the type and
   word 0 must agree; mark numbers lie in 0..M-1; a name has at most
   TS_GATEWAY_NAME_SIZE - 1 bytes and the description fits
   TS_GATEWAY_TEXT_SIZE): "gateway '%s' already exists.", "gateway '%s'
   type unknown.", "gateway arg count not correct (%d).", "too many
   gateways created". Names compare without regard to case. A read puts the
   words into items (TS_GATEWAY_WORDS entries) and the texts and arrays
   they point to into buffer (*length bytes used; "gateway record too
   large, %d/%d bytes (C48320)."). Format gives the name into text1
   (TS_GATEWAY_NAME_SIZE bytes) and, when text2 is not null, the
   description into text2 (TS_GATEWAY_TEXT_SIZE bytes). The last-update
   time of a Notes gateway keeps its 14 characters: a shorter text is
   padded with '0', a longer one refused. A table without a gateway page:
   "no gateway created.", count 0. Views are refused. The read by name is
   prefixed, the others plain. */
#define TS_GATEWAY_WORDS 10
#define TS_GATEWAY_NAME_SIZE 256
#define TS_GATEWAY_TEXT_SIZE 16384
TS_EXPORT int ts_table_create_gateway(char* err, int handle, char* gateway_name, int type, void* values[],
                                      int value_count);
TS_EXPORT int ts_table_drop_gateway(char* err, int handle, char* gateway_name);
TS_EXPORT int ts_table_read_gateway_record(char* err, int handle, char* gateway_name, char* const buffer, int size,
                                           int* length, void** const items, int* item_count);
TS_EXPORT int ts_table_read_gateway_record_by_no(char* err, int handle, int gateway_no, char* const buffer,
                                                 int size, int* length, void** const items, int* item_count);
TS_EXPORT int ts_table_format_gateway_record(char* err, int handle, int gateway_no, char* const text1,
                                             char* const text2);
TS_EXPORT int ts_table_update_gateway_last_upd_time(char* err, int handle, char* const gateway_name,
                                                    char* const time_text);
TS_EXPORT int ts_table_get_gateway_count(char* err, int handle, int* count);
#ifdef __cplusplus
inline int ts_table_read_gateway_record(char* err, int handle, int gateway_no, char* const buffer, int size,
                                        int* length, void** const items, int* item_count) {
  return ts_table_read_gateway_record_by_no(err, handle, gateway_no, buffer, size, length, items, item_count);
}
#endif

/* ---- Search: query cooking ----
   The keywords of a user's query, as the language module of language finds
   them (mode 1: a query string; any other mode: the keywords for
   highlighting), blank-separated into keyword_text of keyword_size bytes:
   a keyword is written only while its blank, its length and 2 more fit,
   the first that does not ends the text; *keyword_length its length (0
   after a failure). Language and charset 0 are the configured ones; the
   compound level goes to the module as given. The session handle is not
   used; err must not be null. */
TS_EXPORT int ts2_session_cook_user_query(char* err, int session, char* keyword_text, int* keyword_length,
                                          char* query, int keyword_size, int mode, int language, int charset,
                                          int compound_level);

/* ---- Searches: key listing, statement retrieval and clustering ----

   Table-handle frame, views refused; language and charset 0 are the
   configured ones. */
/* Lists keys instead of records: the field conditions of the select
   queries of the list (joined by AND, OR, ANDNOT and parentheses) must lie
   on one index of exactly one field; its keys that satisfy them, at most
   max_keys, ascending (descending when asked), each into keys[k] (key_size
   bytes, cut there) with up to max_records of its record ids (trashed ones
   left out) in record_lists[k] and their number in record_counts[k].
   *key_count 0 without select queries. The query list, its clause text
   and the field weights are emptied afterwards. Prefixed. */
TS_EXPORT int ts2_table_select_entry(char* err, int handle, int max_keys, int max_records, int key_size,
                                     char** keys, int** record_lists, int* key_count, int* record_counts,
                                     int descending);
/* A statement (where text and clauses) evaluated as ts_table_retrieve does,
   with the number of the condition that matched each record in
   match_numbers (sign-extended, -1 for none) and the matched keywords in
   the caller's
   keyword_limit buffers of keyword_size bytes; *returned, *total and
   *keyword_count are 0 first. Prefixed. */
TS_EXPORT int ts_table_qx_retrieve(char* err, int handle, int* ids, unsigned int* ranks, int* match_numbers,
                                   int* returned, int* total, int start, int count, int keyword_limit,
                                   char** const keywords, int* const keyword_lengths, int* keyword_count,
                                   int keyword_size, char* const where_text, char* const clause_text, int language,
                                   int charset);
/* For each record of ids the named fields' texts joined by blanks (at most
   4093 bytes), or the one field's text, become a keyword text through the
   language module, and the first ("vrx004.mod"), or the second
   ("vrx065.mod"), clustering module gets the ids, the keyword texts and the
   module arguments; its outputs reach the caller as it wrote them. A
   module result other than 0 fails. */
TS_EXPORT int ts_table_cluster_record(char* err, int handle, int* out1, char** const out2, int** const out3,
                                      int* const out4, int* const ids, int id_count, char** const in1, int in2,
                                      char** const field_names, int field_count, char* const in3, int in4, int in5,
                                      int in6, int in7, int language, int charset);
TS_EXPORT int ts_table_cluster_record2(char* err, int handle, char* const field_name, int* const ids, int id_count,
                                       int language, int charset, char** const out1, int in1, int* const out2,
                                       int* const out3, int in2, int* out4);

/* Second forms of exports under the same names, for C++ callers. */
#ifdef __cplusplus
inline int ts_sys_get_info(char* msg, const char* item, int* out) { return ts_sys_get_info_int(msg, item, out); }
inline void* ts_usr_heap_alloc(int size) { return ts_usr_heap_alloc(size, nullptr); }
inline int ts_table_set_select_condition(char* err, int handle, char* field_name, int mode, char* lower,
                                         int lower_kind, char* key, char* key2, int count1, int count2,
                                         int upper_kind, char* upper) {
  return ts_table_set_select_condition_by_name(err, handle, field_name, mode, lower, lower_kind, key, key2, count1,
                                               count2, upper_kind, upper);
}
inline int ts_table_set_select_condition(char* err, int handle, char* const field_name, char* const pattern,
                                         int length) {
  return ts_table_set_select_condition_by_term(err, handle, field_name, pattern, length);
}
inline int ts_table_read_post_data(char* err, int handle, int key_no, int first, int count, int* const rowids,
                                   int* read) {
  return ts_table_read_post_ids(err, handle, key_no, first, count, rowids, read);
}
inline void ts_set_thread_context(const char* tag) { ts_set_thread_context(tag, nullptr, 0); }
inline int ts_sys_conf_get_value(char* message, char* item, char** value) {
  return ts_sys_conf_get_text_value(message, item, value);
}
inline int ts_table_get_field_schema(char* err, int handle, char* field_name, int* field_no, char** type_name,
                                     int* max_length, int* max_stale, int* min_length, int* min_stale,
                                     double* average) {
  return ts_table_get_field_schema_by_name(err, handle, field_name, field_no, type_name, max_length, max_stale,
                                           min_length, min_stale, average);
}
inline int ts_table_read_row(char* err, int handle, char* key_values[], int key_count, char* values[], int lengths[],
                             int* record_id, int* field_count) {
  return ts_table_read_row_by_key(err, handle, key_values, key_count, values, lengths, record_id, field_count);
}
inline int ts_table_update_record(char* err, int handle, int record_ids[], int count, char* values[], int lengths[],
                                  int language, int charset, int* updated) {
  return ts_table_update_records_by_ids(err, handle, record_ids, count, values, lengths, language, charset, updated);
}
inline int ts_table_update_record(char* err, int handle, char* selection, char* values[], int lengths[],
                                  int language, int charset, int* updated) {
  return ts_table_update_records_by_selection(err, handle, selection, values, lengths, language, charset, updated);
}
inline int ts_table_update_record(char* err, int handle, char* key_values[], int key_count, char* values[],
                                  int lengths[], int language, int charset) {
  return ts_table_update_record_by_primary_key(err, handle, key_values, key_count, values, lengths, language,
                                               charset);
}
inline int ts_table_update_record(char* err, int handle, int record_id, char* values[], int lengths[], int language,
                                  int charset) {
  return ts_table_update_record_by_id(err, handle, record_id, values, lengths, language, charset);
}
#endif

#endif
