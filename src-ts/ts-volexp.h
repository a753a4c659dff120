/* The volume exports of libhwzl.so: volume handles, their transactions, and
   the state, files, ages, pages and dumps of a volume.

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
#ifndef SRC_TS_TS_VOLEXP_H
#define SRC_TS_TS_VOLEXP_H

#include "src-ts/ts-visibility.h"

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

/* Name listing: a cursor over the names of the volume's tables and views,
   passed as a long; it stays usable after the handle is closed, until
   ts_dir_close or the end of the kernel's run. read gives 0 with the next
   name (at most 31 characters) and 1 when none is left; a zero cursor gives
   -1 without a text, a closed one "invalid directory cursor %lX.". */
TS_EXPORT int ts_dir_open(char* err, int handle, long* cursor);
TS_EXPORT int ts_dir_read_curr_entry(char* err, long cursor, char* name);
TS_EXPORT int ts_dir_close(char* err, long cursor);

#endif
