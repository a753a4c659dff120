// Between a table's stored definition and its loaded schema: the
// constraints bound into the in-memory field descriptors when the schema is
// loaded, and the whole definition of an open table copied into one caller
// buffer (what truncation defines again and a view's tables compare).
//
// Binding sets, per field: value_format (low byte of the format code of a
// VALUE FORMAT), value_source (its source field, -1 none), ref_kind (the
// code of a LOCAL or REMOTE reference), path_rule ('P' PREFIX, 'U' USERDEF,
// 0 none) with path_text (copied into the schema's block list), and
// arg_fields (a REMOTE reference's argument fields). INTERNAL and PLAIN
// references and primary keys set nothing here.
//
// The definition copy: four sections laid end to end from the given
// offset, every piece on a multiple of 8 bytes from the buffer's start (so
// the buffer must be 8-byte aligned):
//   fields      n name references, n type-name references (static texts),
//               the n names
//   indexes     of the explicit indexes only (implicit flag 0, not named
//               PRIMARY in any case): references to their names and their
//               member counts (both arrays sized for every descriptor), the
//               names, one array of member field-name references for all
//               listed indexes in order, those field names
//   constraints the constraint page's used bytes, references to the parsed
//               constraints, one T_CONSTRAINT_DEF each, parsed from the copy
//   gateways    references to the names, the types and the word counts of
//               the definitions, all their words end to end, then each
//               definition as the gateway read decodes it (ts-ftbl0-gway.h)
// Without a buffer nothing is written and the offset only grows by the size
// needed; with one, a piece that does not fit fails with "insufficient
// memory %d (C2918)." (the buffer size) and the buffer's contents are of no
// use. Both passes see the same size: the definition does not change while
// the table is held.
//
// A field that is the single member of a PRIMARY KEY constraint is listed
// with its type before the key was declared on it (PRIMARY taken away,
// UNIQUE kept), so that defining the table again from the copy gives the
// same schema rather than a key declared twice.
#ifndef SRC_TS_TS_FTBL2_BIND_H
#define SRC_TS_TS_FTBL2_BIND_H

#include <stdint.h>

#include "src-ts/ts-ftbl2-cons.h"

struct C_STORAGE_FILE;
struct C_TABLE_SCHEMA;

// Sets the attributes above from the table's constraints; the schema load
// fails when this fails ("unknown field name '%s'.", "unknown
// path-formation rule '%s'.", the reader's messages, memory messages).
int ftbl_bind_constraints(int session, C_TABLE_SCHEMA* s);
int ftbl_bind_local_reference(int session, C_TABLE_SCHEMA* s, const T_CONSTRAINT_DEF* def);
int ftbl_bind_remote_reference(int session, C_TABLE_SCHEMA* s, const T_CONSTRAINT_DEF* def);

// Where the definition reader puts what it lays out; every member points
// into the caller's buffer (type names to static texts). Counts are set in
// both passes, pointers only when a buffer is given.
struct T_TABLE_DEFINITION {
  char** field_names;
  const char** type_names;
  int32_t field_count;
  T_CONSTRAINT_DEF** constraints;  // constraints[i]->w is what ftbl_define_table takes
  int32_t constraint_count;
  int32_t index_count;  // explicit indexes
  char** index_names;
  int32_t* index_field_counts;
  char** index_field_names;  // all members of all listed indexes, in order
  int32_t gateway_count;
  char** gateway_names;          // word 1 of each
  int32_t* gateway_types;        // word 0 of each
  int32_t* gateway_value_counts; // 10 or 7
  void** gateway_values;         // the words of all, end to end
};

// The definition of an open table whose schema is loaded, laid out from
// *offset; *offset is advanced past it. out may be null.
int ftbl_read_table_definition(int session, C_STORAGE_FILE* table, char* buffer, int32_t* offset, int32_t size,
                               T_TABLE_DEFINITION* out);

#endif
