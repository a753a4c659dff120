// What the files of the table lifecycle share (not for other callers).
#ifndef SRC_TS_TS_FTBL2_INT_H
#define SRC_TS_TS_FTBL2_INT_H

#include <stdint.h>

// Destroys the index file of every field that the field page of file_no
// lists (each reference cleared, on disk, before its file goes), the extra
// files given, and then the table's own file (its name, when given, removed
// and on disk first). A drop cut short is finished by the next one, which
// only destroys files the table still names.
int life_drop_files(int session, int volume_id, int file_no, const char* name, const int32_t* extra,
                    int extra_count);
// A lifecycle call's work under the volume's log when no transaction runs
// (disk_begin_logged_work): a kill in the middle of it then leaves the
// volume as it was before the call, and no file that nothing names. begin
// gives 1 (began), 0 or a failure; end gives r, or the commit's failure
// when r is 0.
int life_begin_work(int session, int volume_id, int32_t* ticket);
int life_end_work(int session, int volume_id, int began, int32_t ticket, int r);
// Every page the cache holds changed reaches the segment files, and they
// reach the disk: what follows cannot overtake it.
int life_barrier(int session, int volume_id);
// Destroy under the pool lock already held.
int life_destroy_locked(int session, int volume_id, const char* table_name);
// The temporary name of a table's truncation: byte 0x1F and the name's first
// 30 bytes, into out (32 bytes).
void life_temp_name(const char* table_name, char* out);
// Removes what a cut-short truncation of the name left: the temporary
// name, and its files unless another name points at them. 0 or negative.
int life_remove_leftover(int session, int volume_id, const char* table_name);

// Test seam: called before the record check loads each record there is; a
// negative answer (with a text in the session's buffer) is that load's
// failure. Null: none.
extern int (*ftbl_check_load_seam)(int session, int32_t rowid);

// Test seam: called at the named steps of a truncation; a negative answer
// (with a text in the session's buffer) fails the step. Null: none.
// INDEX_DROPPED follows each index file a drop destroys, NAME_REMOVED the
// removal of a dropped table's name.
enum { LIFE_STEP_BUILT = 1, LIFE_STEP_TEMP_MOVED = 2, LIFE_STEP_INDEX_DROPPED = 3, LIFE_STEP_NAME_REMOVED = 4 };
extern int (*life_step_fault)(int session, int step);
// The seam's answer at a step (0 without one).
int life_fault(int session, int step);

#endif
