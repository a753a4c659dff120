// The schema of a table: the definition of a new table's storage file and
// schema pages, and the in-memory schema (C_TABLE_SCHEMA) that the first
// acquisition of an open table loads and the last release frees.
//
// A table is a storage file with a rowid store; its directory entry names
// the field page (word 24), the first index page (28), the gateway page
// (32) and the constraint page (36) (formats in ts-ftbl0-page.h). A file
// whose field-page or index-page word is -1 is no table. Every field owns
// an index file, a storage file with a B-tree whose entry carries the
// field's type words as its 64-bit type flags (flags word low, second word
// high); a META field also owns a meta value store, a page array of the
// type's fixed width inside the table's own file.
//
// Invariants of a loaded schema:
// - it belongs to one open table object (C_STORAGE_FILE.table_desc) and is
//   shared, read without a lock, by every session holding that object;
// - field_count <= MAX_N_FIELD, declared_count <= field_count, every key
//   member, the primary key field and the ROWID field are below
//   field_count (checked when the field page is read);
// - index_files[n] is field n's index file, acquired with the field's post
//   type and the table as its owner, and released with the schema;
// - fields, arg_fields and index_files come from the schema's block list
//   and go with it; indexes comes from the kernel's working memory;
// - meta_arrays holds one meta value array per field (ts-ftbl1.h): the
//   pointer table from the block list, the arrays from the kernel heap,
//   all freed with the schema.
//
// Loading and releasing run under the open table's mutex, so concurrent
// first opens build one schema and the last release frees it once.
#ifndef SRC_TS_TS_FTBL0_H
#define SRC_TS_TS_FTBL0_H

#include <stdint.h>

#include "src-ts/ts-ftbl0-page.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl2-cons.h"
#include "src-ts/ts-lock.h"
#include "src-ts/ts-sfile.h"
#include "sys/sy-buf-mbl.h"

struct C_META_ARRAY;

#define SCHEMA_MBL_BLOCKS 64
#define SCHEMA_MBL_BLOCK_SIZE 32768
#define TABLE_NAME_SIZE 32
// The hidden last field that holds a composite primary key.
#define HIDDEN_KEY_FIELD_NAME "PRIMARY"
#define HIDDEN_KEY_FIELD_TYPE "STRING VERBATIM"

// The in-memory copy of a field descriptor: the stored words before the
// field statistics, with the run-time words the load resets and the
// constraint binding fills.
struct T_FIELD_INFO {
  T_FIELD_TYPE type;
  int32_t index_file_no;
  char name[FIELD_NAME_SIZE];
  int32_t meta_record;
  uint8_t indexed;
  uint8_t value_format;  // run time; bit 7 marks a derived field
  uint8_t ref_kind;      // run time; bit 7 marks a derived field
  uint8_t path_rule;     // run time
  int16_t value_source;  // run time; -1 none
  uint16_t ref_field;
  const char* path_text;  // run time; null
  int32_t post_type;      // of its index file
};

// Fields that a REMOTE reference takes its arguments from.
struct T_ARG_FIELDS {
  int32_t* fields;
  int32_t count;
};

struct C_TABLE_SCHEMA {
  T_FIELD_INFO* fields;
  T_INDEX_DESC* indexes;        // every descriptor of the index page chain
  C_META_ARRAY** meta_arrays;   // one per field (ts-ftbl1.h), made with the schema
  C_STORAGE_FILE** index_files; // one per field
  int32_t field_count;
  int32_t declared_count;
  int32_t index_count;
  int32_t key_members[MAX_N_KEY_MEMBER];
  int32_t key_member_count;
  int32_t primary_field;  // -1 none
  int32_t rowid_field;    // first declared ROWID field, -1 none
  T_ARG_FIELDS* arg_fields;
  char table_name[TABLE_NAME_SIZE];
  C_LOCK_SET clob_lock;   // record writes exclusive against record reads shared ("clob busy.")
  C_MBL mbl;
  int32_t volume_id;
  int32_t table_file_no;
  // Loads not yet released (ftbl_load_schema, ftbl_release_schema), under
  // the table's sfile_lock. Not the file's use count: that one drops outside
  // the lock, so two sessions releasing at once could each see the other's
  // use, neither free the schema, and its index files stay held for ever.
  int32_t users;
  int32_t field_page;
  int32_t index_page;
  int32_t constraint_page;  // -1 none
  int32_t gateway_page;     // -1 none
  uint8_t aged;             // the warm-up (ftbl_age) has run on this open table
};

// Post type of a field's index file: TEXT 0 (LIST 1), AUDIO 0, UNIQUE 2,
// else 1.
int ftbl_post_type(uint32_t flags);

// ---- definition --------------------------------------------------------

// Creates the table's storage file (file number table_file_no, or a new
// one with -1) with its rowid store and its four schema pages, then its
// fields in order. index_file_nos, when given, holds the former index file
// number of every field and one more for a hidden key field (a truncated
// table keeps its numbers). The constraints (each an array of words,
// ts-ftbl2-cons.h) are stored on the constraint page and validated before
// the fields are added; then a composite primary key adds the hidden key
// field, the primary key and the INTERNAL references are declared, and
// every field a constraint names must exist (so that the table can be
// loaded). Steps already done are not undone on a failure. *file_no gets
// the table's file number as soon as its storage file exists, also when a
// later step fails, so that the caller can remove what was made.
int ftbl_define_table(int session, int volume_id, int table_file_no, const char* table_name,
                      const int32_t* index_file_nos, const char* const* field_names,
                      const char* const* type_texts, int field_count,
                      const T_CONSTRAINT_WORD* const* constraints, int constraint_count, int* file_no);

// The constraints' part of a definition, after the fields: the hidden key
// field of a composite key (index file hidden_index_file_no or a new one),
// the primary key, INTERNAL reference fields, and the check that every
// field a constraint names exists.
int ftbl_apply_key_constraints(int session, int volume_id, int table_file_no, int32_t hidden_index_file_no);

// Parses the type, creates the field's index file (index_file_no or a new
// one) with the type in its entry, a meta value store for a META type, and
// appends the descriptor; PRIMARY in the type declares the primary key.
int ftbl_add_field(int session, int volume_id, int table_file_no, const char* name, const char* type_text,
                   int32_t index_file_no);

// ---- schema of an open table --------------------------------------------

// Builds the schema of the open table unless it has one, and counts the
// caller as one of its users; 0, or -1 with the open table left without a
// schema and the caller not counted.
int ftbl_load_schema(C_STORAGE_FILE* table, int session, const char* table_name);
// Once for each load that succeeded, before the session gives up its
// acquisition: frees the schema when its last user releases it.
int ftbl_release_schema(C_STORAGE_FILE* table, int session);
// The schema of an open table, or null.
C_TABLE_SCHEMA* ftbl_schema(const C_STORAGE_FILE* table);

int schema_init(char* msg, C_TABLE_SCHEMA* s);
// Releases every index file, the block list, the index descriptors and
// the lock.
void schema_free(C_TABLE_SCHEMA* s, int session);

// Field number of a name in any case; -1 with "unknown field name '%s'.".
int schema_find_field(char* msg, const C_TABLE_SCHEMA* s, const char* name);
// Position of an index name, compared exactly; -1 with "unknown index name
// '%s'.".
int schema_find_index(char* msg, const C_TABLE_SCHEMA* s, const char* name);
int schema_get_field_type(const C_TABLE_SCHEMA* s, int field_no, T_FIELD_TYPE* type);
int schema_get_field_ref_kind(const C_TABLE_SCHEMA* s, int field_no, int* code);
// The field's name, "Unknown" out of range.
const char* schema_field_name(const C_TABLE_SCHEMA* s, int field_no);

// Copies every index descriptor of the chain from first_page into the
// schema (the array is rebuilt whenever an index is created or dropped).
int ftbl_load_index_descs(C_TABLE_SCHEMA* s, int session);
// The index descriptors as published now and their count, taken together.
// Sessions read the list without a lock while an index creation may
// publish a new one: read it through this rather than the two words
// (ts-tidx.h).
const T_INDEX_DESC* schema_indexes(const C_TABLE_SCHEMA* s, int* count);

#endif
