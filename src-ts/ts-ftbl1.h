// Meta value arrays: the in-memory values of a table's fields, one fixed-
// width value per rowid (META fields, from their meta value store) or one
// text per rowid (STRING fields, from the field's index or its records),
// that the search reads in bulk.
//
// Every field of an open table has one C_META_ARRAY, made empty with the
// schema (meta_arrays_create) and freed with it. The values live in a
// generation (T_META_VALUES): a block of capacity values of which the first
// count are valid, and for a STRING field the text pool its texts lie in.
//
// Invariants:
// - a generation is never resized, moved or freed while a reader may hold
//   it. A change that needs more room, a reload and a compaction of a text
//   pool build a new generation and publish it whole (one atomic pointer
//   store); the old one is retired. A reader therefore sees the old values
//   or the new ones, never a half-copied block;
// - a retired generation is freed once no reader holds the array (readers
//   count themselves in with meta_array_hold), unless its values were
//   handed out as a bare pointer (ftbl_get_meta_field_array and the load
//   exports): such a generation is kept until the field's next explicit
//   reload that loads anew (which hands out the new pointer in its place)
//   or until the schema is freed, as its pointer has no release. Growth
//   doubles the capacity, so the generations kept that way never outweigh
//   the live one, and repeated reloads keep none of the old ones;
// - count only grows within a generation, and a value below count is
//   written before count is raised (release / acquire), so a reader that
//   reads count first reads only written values;
// - writers (loads, record I/O's value writes, compaction) are serialised by
//   the array's mutex; the lock set (C_LOCK_SET) is the sessions' hold that
//   orders an explicit reload (exclusive) against record I/O's meta readers
//   (shared), taken before the CLOB lock;
// - a STRING generation owns its text pool: texts go with their generation,
//   so a reload gives back every text of the one it replaces, and texts of
//   cleared values (record I/O clears a rowid's text when its record is
//   deleted, or replaced with another text) are given back by the
//   compaction that their share of the pool triggers.
//
// Value widths: INT8 1, INT16 2, INT32 4, INT64 8, DATE 2, DATE LONG 4 and
// TIME 8 (the width of the meta value store, ts-ftbl3-fval.h: TIME values
// are 64-bit second counts); a STRING value is a text pointer.
#ifndef SRC_TS_TS_FTBL1_H
#define SRC_TS_TS_FTBL1_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-lock.h"
#include "sys/sy-buf-mbl.h"

#define META_TEXT_BLOCK 131072
#define META_TEXT_REF_SIZE ((int)sizeof(const char*))

struct T_META_VALUES {
  int32_t width;                 // bytes per value
  int32_t capacity;              // values the block holds
  std::atomic<int32_t> count;    // values valid: rowids 0 .. count - 1
  uint8_t* values;               // capacity x width bytes
  C_MBL texts;                   // STRING: the pool of its texts
  int32_t text_bytes;            // STRING: bytes taken from the pool
  int32_t dead_bytes;            // STRING: bytes of texts cleared since
  uint8_t exposed;               // handed out as a bare pointer
  T_META_VALUES* next_retired;
};

struct C_META_ARRAY {
  std::atomic<T_META_VALUES*> current;  // null while not loaded
  std::atomic<int32_t> holds;           // readers inside meta_array_hold
  int32_t load_stamp;                   // volume age at the last explicit reload
  int32_t field_no;
  pthread_mutex_t mutex;                // writers
  C_LOCK_SET lock;                      // sessions: reload exclusive, readers shared
  T_META_VALUES* retired;               // under the mutex
};

// Bytes per value of a type's meta array, or -1 for a type without one.
int ftbl_meta_value_width(uint32_t flags, uint32_t second);

// The shared empty text of STRING arrays.
extern const char META_EMPTY_TEXT[1];

// ---- arrays of a schema ------------------------------------------------------

int meta_array_init(char* msg, C_META_ARRAY* a, int field_no);
void meta_array_free(C_META_ARRAY* a);
// One empty array per field of a schema being built (s->meta_arrays), and
// their release; harmless on a schema without them.
int meta_arrays_create(char* msg, C_TABLE_SCHEMA* s);
void meta_arrays_free(C_TABLE_SCHEMA* s);
// The field's array, or null with a message.
C_META_ARRAY* ftbl_meta_array(int session, C_TABLE_SCHEMA* s, int field_no);

// ---- readers -------------------------------------------------------------------

// The published generation, held until meta_array_drop; null while not
// loaded (drop is still due).
const T_META_VALUES* meta_array_hold(C_META_ARRAY* a);
void meta_array_drop(C_META_ARRAY* a);

// ---- writers (record I/O) --------------------------------------------------------

// Puts one value (width bytes) at a rowid when the array is loaded; a rowid
// at or past the capacity moves the values into a generation of at least
// twice the room, published whole. Values between the old count and the
// rowid read as zeros. "cannot allocate memory %d (C892)." when the room
// cannot be had; the loaded values then stay as they were.
int meta_array_set_value(int session, C_META_ARRAY* a, int32_t rowid, const void* value, int width);
// A STRING array: the rowid's text becomes the empty text; its bytes count
// towards the pool's compaction.
int meta_array_clear_text(int session, C_META_ARRAY* a, int32_t rowid);
// The same unless the rowid's text is value (length bytes) already: a record
// replaced with its text unchanged keeps it.
int meta_array_clear_changed_text(int session, C_META_ARRAY* a, int32_t rowid, const char* value, int32_t length);
// An explicit reload hands out the new values in place of the old: the
// generations handed out before are no longer kept for their bare pointers
// and go once no reader holds the array.
void meta_array_withdraw_exposed(C_META_ARRAY* a);

// ---- loading ----------------------------------------------------------------------

// Loads or reloads the array of a field (numeric: from its meta value
// store; STRING: from the index or the records): *values and *bytes are
// the values and their byte count, none and 0 for a table without rowids.
int ftbl_load_meta_values(int session, C_STORAGE_FILE* table, int field_no, void** values, int32_t* bytes);
// The loaded values, loading them first when they are not in memory.
int ftbl_get_meta_field_array(int session, C_STORAGE_FILE* table, int field_no, void** values);
int ftbl_load_meta_field_data(int session, C_STORAGE_FILE* table, const char* field_name, void** values);
// Loads again when the volume's age differs from the array's load stamp.
int ftbl_reload_meta_field_array(int session, C_STORAGE_FILE* table, int field_no, void** values);
int ftbl_reload_meta_field_data(int session, C_STORAGE_FILE* table, const char* field_name, void** values);
// After a volume patch: every loaded numeric array is loaded again and the
// trash box is marked for reloading. Reports nothing.
void ftbl_reload_loaded_meta_fields(int session, C_STORAGE_FILE* table);

#endif
