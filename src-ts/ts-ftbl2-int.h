// What the files of the table lifecycle share (not for other callers).
#ifndef SRC_TS_TS_FTBL2_INT_H
#define SRC_TS_TS_FTBL2_INT_H

#include <stdint.h>

// Destroys the index file of every field that the field page of file_no
// lists, the extra files given, and then the table's own file (by name when
// given, else by number).
int life_drop_files(int session, int volume_id, int file_no, const char* name, const int32_t* extra,
                    int extra_count);
// Destroy under the pool lock already held.
int life_destroy_locked(int session, int volume_id, const char* table_name);
// The temporary name of a table's truncation: byte 0x1F and the name's first
// 30 bytes, into out (32 bytes).
void life_temp_name(const char* table_name, char* out);
// Removes what a cut-short truncation of the name left: the temporary
// name, and its files unless another name points at them. 0 or negative.
int life_remove_leftover(int session, int volume_id, const char* table_name);

// Test seam: called at the named steps of a truncation; a negative answer
// (with a text in the session's buffer) fails the step. Null: none.
enum { LIFE_STEP_BUILT = 1, LIFE_STEP_TEMP_MOVED = 2 };
extern int (*life_step_fault)(int session, int step);

#endif
