// Named indexes of a table: explicit indexes created by name over member
// fields and dropped by name, their implicit companions (one per member
// field, named as the caller spelled it), and the open table's in-memory
// index list.
//
// An index holds no postings of its own: a field's postings are kept while
// its indexed flag is set, so creating an index marks its members indexed
// (records already stored get their postings from a batch build), and
// dropping one removes its descriptor only.
//
// Invariants:
// - a creation is checked whole (name, members, types, the name not taken)
//   before the first page changes, so a refused creation leaves the pages
//   as they were;
// - the open schema follows the pages: a creation sets the members'
//   indexed flags in the loaded schema too, so that every session holding
//   the table sees them at once, and every change republishes the list;
// - a list is published as one pointer to an array that carries its own
//   count, so a reader taking it with schema_indexes sees the old list or
//   the new one, whole. The schema's index_count word follows the pointer;
//   as an array's capacity never falls below any count published before
//   (its tail zeroed), a reader of the two plain words never reads past an
//   array, though it may see blank descriptors at the end. Replaced arrays
//   are kept until the schema is freed, as a reader may still be inside
//   one;
// - creations and drops of all tables are serialised by one mutex (they
//   are rare; page I/O runs under it);
// - the chain has at most TIDX_MAX_PAGES pages, the most a load accepts.
#ifndef SRC_TS_TS_TIDX_H
#define SRC_TS_TS_TIDX_H

#include <stdint.h>

struct C_STORAGE_FILE;
struct C_TABLE_SCHEMA;
struct T_INDEX_DESC;

#define TIDX_MAX_PAGES 64

// Creates index name over the member fields (names looked up in any case).
// -1 with "too many index fields (<= %d).", "index '%s' has no fields.",
// "index name identical to field %s.", "unknown field name '%s'.", "unable
// to create an index to %s (BLOB-typed).", "'%s' duplicated.", "index type
// conflict (%s, %s).", "index name too long (<= %d).", "index '%s' already
// exists." or a page failure.
int tidx_create_index(C_STORAGE_FILE* table, int session, const char* name, const char* const* members, int count);
// Removes the explicit index of that name (any case); "index '%s' not
// exists." when there is none (an implicit index cannot be dropped).
int tidx_drop_index(C_STORAGE_FILE* table, int session, const char* name);
// *flag 1 when any page of the chain holds the name (any case), else 0.
int tidx_index_exists(C_STORAGE_FILE* table, int session, const char* name, int* flag);
// Appends a descriptor to the first page with room, chaining a new page
// when all are full. "index '%s' already exists.", "attempted to create too
// many indexes (<= %d).", tdef_add_index's messages, page failures.
int tidx_add_index_desc(C_STORAGE_FILE* table, int session, const char* name, const uint16_t* members, int count,
                        int implicit);
// Rebuilds and publishes the loaded schema's list from the chain; 0 when
// no schema is loaded. A page failure keeps the old list.
int tidx_reload_index_list(C_STORAGE_FILE* table, int session);
// Frees the loaded schema's lists (count 0); for a schema no session reads.
void tidx_free_index_list(C_STORAGE_FILE* table);

// The list of schema s built from its chain and published (the loader's
// and the reload's worker); "insufficient working memory (C313).".
int tidx_build_index_list(C_TABLE_SCHEMA* s, int session);
// Frees every list s ever published.
void tidx_free_schema_index_lists(C_TABLE_SCHEMA* s);

#endif
