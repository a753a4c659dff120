// Views: a named storage file of kind 1 whose one definition page lists the
// tables it merges, each by volume name (empty: the view's own volume) and
// table name. Every listed table has the schema of the first; the check is
// made when the view is created, and the list is written once then.
//
// Definition page (the page whose id the view's entry holds in table_page1),
// zeros but for the merge list, which starts at the page's first zero byte:
//
//   +0  4   "MTL" and a NUL
//   +4  2   int16 count n (little-endian)
//   +6  ..  n pairs of NUL-terminated strings: volume name, table name
//
// Reading a page checks the marker, the count and every string against the
// page's end: a page that does not hold them whole is refused, never read
// past.
//
// An open view carries its descriptor (VIEW_DESC) in the storage file's
// table_desc; it is loaded by the first view_open under the file's lock,
// shared by every opener and freed by the last view_close. The openers are
// counted in the descriptor, not by the file's use count, so that any other
// hold on the view's file neither frees the descriptor nor keeps it past
// the last view_close. Creation and
// destruction run under the table pool lock. Texts go to the session's
// message buffer; 0 success, negative failure.
#ifndef SRC_TS_TS_VIEW_H
#define SRC_TS_TS_VIEW_H

#include <stdint.h>

#include "src-ts/ts-sfile.h"

enum { VIEW_NAME_SIZE = 32 };

struct VIEW_DESC {
  int32_t count;
  int32_t openers;          // view_open calls not yet closed
  C_STORAGE_FILE** tables;  // the merged tables, open (ftbl_acquire_table)
  char name[VIEW_NAME_SIZE];
};

int vol_create_view(int session, int volume_id, const char* view_name, const char* const* volume_names,
                    const char* const* table_names, int count);
int vol_destroy_view(int session, int volume_id, const char* view_name);
int view_open(int session, int volume_id, const char* view_name, C_STORAGE_FILE** out);
void view_close(int session, C_STORAGE_FILE* view);
// For each merged table: the registered name of its volume (empty for the
// view's own volume) and the open table's name, as pointers into the
// volume registry and the view's descriptor, valid while the view stays
// open; at most `room` of each. The view must be open (view_open).
int view_get_base_table_name(C_STORAGE_FILE* view, int session, const char** volume_names,
                             const char** table_names, int room, int* count);

// The pairs of a definition page: count and pointers into the page.
// "base table schema not found." without the marker, a corruption text
// when the count or a string runs past the page.
int view_read_definition(char* msg, const uint8_t* page, int32_t page_id, int max_pairs, const char** volume_names,
                         const char** table_names, int* count);
// Appends the merge list at the page's first zero byte; "too many tables
// to merge." when it does not fit.
int view_write_definition(char* msg, uint8_t* page, const char* const* volume_names, const char* const* table_names,
                          int count);

#endif
