// The query list of a search context: the queries added to one table
// handle between two runs, packed into one growing entry buffer.
//
// An entry is six 32-bit integers (method, rank option, exclude, verbatim,
// language, charset) followed by three NUL-terminated texts (index name,
// operator, value), starting at a multiple of 4 bytes from the buffer
// start; slot n of the offset table holds where entry n starts.
//
// Invariants:
// - initialised is 1 exactly when the entry buffer, the offset table and
//   the clause-text buffer exist; they come from the kernel heap and live
//   until qlist_release;
// - 0 <= count <= QLIST_MAX_ENTRIES; used is a multiple of 4; every entry
//   below count lies wholly inside the first min(used, capacity) bytes
//   (the buffer grows to exactly what an entry needs, so used may pass
//   the capacity by the last entry's padding, which is never written);
// - the capacity only grows while the list lives (a full list is cleared,
//   not shrunk);
// - the clause text is NUL-terminated within QLIST_CLAUSE_SIZE bytes;
// - a failing call leaves the list as it was, with one line in msg.
//
// Texts are bounded: an index name below QLIST_NAME_SIZE bytes, an
// operator below QLIST_OPERATOR_SIZE, a value at most QLIST_VALUE_MAX
// bytes; longer ones are refused, so no reader of an entry has to guess
// the room a text takes.
#ifndef SRC_TS2_TS2_QUERY_LIST_H
#define SRC_TS2_TS2_QUERY_LIST_H

#include <stdint.h>

#define QLIST_MAX_ENTRIES 50
#define QLIST_FIRST_CAPACITY 2048
#define QLIST_CLAUSE_SIZE 2048
#define QLIST_NAME_SIZE 256
#define QLIST_OPERATOR_SIZE 16
#define QLIST_VALUE_MAX (1 << 20)

// The search method that marks a select entry (a whole query expression).
#define QLIST_METHOD_SELECT 10

struct C_QUERY_LIST {
  int32_t initialised;
  char* msg;            // the session's message buffer
  char* entries;        // packed entries
  int32_t capacity;     // bytes of entries
  char* clause_text;    // QLIST_CLAUSE_SIZE bytes
  int32_t count;        // entries in the list
  int32_t used;         // bytes of entries in use
  int32_t* offsets;     // QLIST_MAX_ENTRIES slots
};

// One entry as read back: the texts point into the entry buffer and stay
// valid until the list changes.
struct T_QUERY_ENTRY {
  int32_t method;
  int32_t rank_option;  // -1 none
  int32_t exclude;      // 1: the entry's records are removed from the result
  int32_t verbatim;
  int32_t language;
  int32_t charset;
  const char* index_name;
  const char* op;
  const char* value;
};

// Empties every member; msg becomes the list's message buffer.
void qlist_construct(C_QUERY_LIST* q, char* msg);
// Frees the buffers that exist and empties the list, so that it can be
// initialised again.
void qlist_release(C_QUERY_LIST* q);
// Creates the buffers unless they exist: "cannot allocate %d bytes
// (C1561)" / "(C1562)" / "(C1563)".
int qlist_init(C_QUERY_LIST* q);
// Appends an entry: "cannot add more than %d queries (C8517)", "cannot
// allocate %d bytes (C1564)", or the over-long text's message.
int qlist_add(C_QUERY_LIST* q, const char* index_name, const char* op, const char* value, int method,
              int rank_option, int exclude, int verbatim, int language, int charset);
// Entry n: "out of range %d [%d,%d]" outside 0..49, "no query %d in the
// list (%d entries)" at or past the count.
int qlist_get(C_QUERY_LIST* q, int n, T_QUERY_ENTRY* out);
// No entries and an empty clause text; the buffers stay.
void qlist_clear(C_QUERY_LIST* q);
// Copies the text (null: empty); one of QLIST_CLAUSE_SIZE bytes or more
// with its NUL is refused with "clause text too long (%d bytes, at most
// %d) (C1565)" and the old text stays.
int qlist_set_clause_text(C_QUERY_LIST* q, const char* text);
// The clause text, "" before qlist_init.
const char* qlist_clause_text(const C_QUERY_LIST* q);

#endif
