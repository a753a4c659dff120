// The index inspection and editing statements over one index of a table of
// the current volume: VIEW INDEX (keys, keys of a pattern, the posts of a
// key, counts of the sub-patterns of a right-truncated term), EDIT INDEX
// (posts of an internal keyword inserted or deleted by hand) and PUT INDEX
// SUMMARY (every key with its posting count into text files).
//
// Invariants: an aggregated volume is refused before anything is opened;
// VIEW INDEX and PUT INDEX SUMMARY read in a read bracket, EDIT INDEX writes
// in a write bracket of its own, undone on any failure; a paged listing
// keeps nothing between its runs but the position word and the more flag;
// a page of posts that reads none ends the paging, so a caller that keeps
// continuing cannot loop for ever; the summary files hold whole lines of
// "<key> <count>\n" and none grows past its size limit.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_INDEX_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_INDEX_H

#include <stdint.h>

#include "client/statements/run/vrx-context.h"

// The page lengths VIEW INDEX takes; others are clamped to them.
constexpr int VRX_VIEW_MIN_PAGE = 1;
constexpr int VRX_VIEW_MAX_PAGE = 10000;
// The sub-pattern counters: one per character code after the prefix.
constexpr int VRX_SUB_PATTERN_CODES = 65536;
// The room of the key text VIEW INDEX shows for a key number.
constexpr int VRX_KEY_VALUE_SIZE = 128;

// VIEW INDEX with the grammar's slots (vrx-grammars.h); *position is the
// interpreter's position word, *more set while the listing goes on.
int vrx_exec_view_index(char* err, const char* volume, const intptr_t* args, int* position, VrxOutput* out,
                        int* more);

// EDIT INDEX with the grammar's slots: the positions of an insert are
// stored in ascending order; a delete without a list of row ids removes
// every post of the keyword.
int vrx_exec_edit_index(char* err, const char* volume, const intptr_t* args);
// Ascending as unsigned 16-bit numbers, for qsort.
int vrx_compare_positions(const void* a, const void* b);

// One summary entry: a key number and its posting count. Both stay 32-bit
// whatever the platform, so the work array holds exactly its count of
// entries.
struct VrxKeyCount {
  int32_t key_no;
  int32_t count;
};
static_assert(sizeof(VrxKeyCount) == 8, "summary entry layout");
// The work array of the summary, and the size at which a summary file is
// continued in the next one ("<name>.001", "<name>.002", ...).
constexpr int VRX_SUMMARY_WORK_BYTES = 1048576;
constexpr int VRX_SUMMARY_CHUNK_KEYS = VRX_SUMMARY_WORK_BYTES / (int)sizeof(VrxKeyCount);
constexpr int64_t VRX_SUMMARY_FILE_BYTES = 67108864;
static_assert(VRX_SUMMARY_CHUNK_KEYS == 131072, "summary chunk");
// Largest count first, for qsort.
int vrx_compare_key_counts(const void* a, const void* b);

// PUT INDEX SUMMARY with the grammar's slots.
int vrx_exec_put_index_summary(char* err, const char* volume, const intptr_t* args);
// The summary of the field's index on an open table: keys in chunks of
// chunk_keys consecutive key numbers, each chunk sorted by count (largest
// first) unless all its counts are equal, the lines written to file_name
// and continued in the next file before one would pass file_bytes. The
// executor passes the constants above; tests pass small limits.
int vrx_write_index_summary(char* err, int table, const char* field, const char* file_name, int chunk_keys,
                            int64_t file_bytes);

#endif
