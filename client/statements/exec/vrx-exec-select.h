// The executors of SELECT and RETRIEVE and their printers: one page of
// record ids fetched through the in-process client operations, printed as
// one block per record (LITERAL), one line per record (CSV) or grouped into
// categories by one field's text (CLUSTERED), and a paging line.
//
// Invariants: each run opens and closes its own brackets and frees its
// buffers; only the position word, the more flag and the output survive
// it; the position word takes the page offset when it is 0 and grows by the
// records of the page on success; a page that read no record ends the
// paging with the total line (a search cut short by its time-out can keep
// start below total without giving a record, and a caller would rerun the
// same page for ever).
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_SELECT_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_SELECT_H

#include <stdint.h>

#include "client/statements/run/vrx-context.h"

// The argument record of both statements (the grammar's slots 0 to 7).
struct VrxListing {
  const char* table;
  const char* fields;     // "*" or names joined by one blank
  const char* condition;  // "", "TRASHBOX" or the condition text
  int offset;
  int length;
  const char* format;  // "LITERAL", "CSV" or "CLUSTERED"
  const char* cluster_field;
  int cluster_count;
};
VrxListing vrx_listing_from_args(const intptr_t* args);

// The most records of one page.
constexpr int VRX_MAX_PAGE_LENGTH = 10000;

int vrx_exec_select(char* err, const char* volume, const VrxListing* a, VrxOutput* out, int* more, int* position);
int vrx_exec_retrieve(char* err, const char* volume, const VrxListing* a, VrxOutput* out, int* more,
                      int* position);

// One record's text: LITERAL (header line, "name (length): value" lines)
// or CSV (values joined by ","); zero bytes inside a value print as blanks.
int vrx_print_record(char* const* names, char* const* values, const int* lengths, int count, int member_index,
                     int row_id, unsigned relevance, const char* format, int position, int total, VrxOutput* out);

#endif
