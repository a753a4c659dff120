// C_RESULT_SET and the result-page builder: the combined record set of a
// search becomes the page the caller asked for (rank values, category
// marks, DISTINCT BY, the partial sort by rank, display ranks, GROUP BY,
// ORDER BY, and the copy of one page into the caller's arrays).
//
// Invariants: the result set's arrays are parallel, count long, from the
// kernel heap (ts2-mem-heap.h), and belong to the set from grst_fill until
// the page build, which frees them whatever its outcome; the set is empty
// afterwards. What the build reads of the search context comes in a
// T_PAGE_SETUP; the ordering of DISTINCT, GROUP and ORDER BY and the keys
// of category levels come through T_PAGE_SERVICES, so that the builder
// depends on neither. A step that is asked for and has no service fails
// the build; nothing is skipped silently.
//
// Display ranks: 10000 minus the low 8 bits of the first record id, then
// each position lower by the low 4 bits of its record id, held at the first
// value of 30 or less. They depend on the order only, never on the page
// asked for.
#ifndef SRC_TS2_TS2_GRST_PAGE_H
#define SRC_TS2_TS2_GRST_PAGE_H

#include <stdint.h>

#include "src-ts2/ts2-ftbl-context.h"

// The key buffer handed to the category service.
#define GRST_CATEGORY_KEY_BUFFER 2048

// What the page build reads of the search context.
struct T_PAGE_SETUP {
  int32_t absolute_ranks;  // option 6
  int32_t rank_mode;       // RANK_MODE_ bits
  int32_t rank_field;      // field of the rank values; -1 none
  int32_t result_flags;    // RESULT_ABSOLUTE
  int32_t category_count;  // at most SCTX_MAX_CATEGORIES
  const int32_t* category_fields;
  const int32_t* category_levels;
  const char* category_text;
  int32_t distinct_count;
  const int32_t* distinct_keys;
  int32_t group_count;
  const int32_t* group_keys;
  int32_t group_desc;
  int32_t order_count;
  const int32_t* order_keys;  // key codes
  const int32_t* order_desc;  // 1 descending
};

// Parallel entry arrays as the ordering services see them; any but ids may
// be null.
struct T_PAGE_ENTRIES {
  int32_t* ids;
  uint32_t* ranks;
  uint32_t* scaled;
  uint8_t* field_bytes;
  uint8_t* match_bytes;
  uint16_t* masks;
  int32_t count;
};

// The services the build calls; each returns 0 or negative with a message.
struct T_PAGE_SERVICES {
  // One ordering object per build, opened before DISTINCT BY and closed at
  // the end.
  int (*order_open)(char* msg, C_TABLE_HANDLE* h, void** order);
  void (*order_close)(void* order);
  // Keep one entry per distinct key tuple; *out_count the number kept.
  int (*order_distinct)(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t key_count, const int32_t* keys,
                        int32_t* out_count);
  // One representative per group with its size in scaled (and rank);
  // *out_count the number of groups.
  int (*order_group)(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t key_count, const int32_t* keys,
                     int32_t desc, int32_t* out_count);
  // Positions start .. start + length - 1 final.
  int (*order_page)(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t start, int32_t length, int32_t key_count,
                    const int32_t* keys, const int32_t* desc);
  // The keys of one category level: *count texts in *keys, inside
  // key_buffer (size bytes) or the service's own memory.
  int (*category_keys)(char* msg, int32_t level, const char* text, char* key_buffer, int32_t size, int32_t* count,
                       char*** keys);
  // The ascending record ids of the records whose category field holds the
  // key (an array from ts2-mem-heap.h the caller frees): 0, 1 when the key
  // is to be skipped (absent, or its list cannot be read), negative on a
  // failure that ends the step.
  int (*category_records)(char* msg, C_TABLE_HANDLE* h, int32_t field_no, const char* key, int32_t** ids,
                          int32_t* count);
};

struct C_RESULT_SET {
  char* msg;
  C_TABLE_HANDLE* handle;
  int32_t count;
  int32_t* ids;
  uint32_t* ranks;
  uint8_t* match_bytes;
  uint8_t* field_bytes;
  T_PAGE_SETUP setup;               // from the handle's search context
  const T_PAGE_SERVICES* services;  // may be null
};

// An empty set whose setup is read from the handle's search context (all
// zero, rank field -1, without a handle or context), with the kernel's
// ordering and category services (ts2-gord-services.h).
void grst_init(C_RESULT_SET* r, char* msg, C_TABLE_HANDLE* h);
// The setup of a context; the arrays stay the context's.
void grst_setup_from_context(T_PAGE_SETUP* setup, const C_SEARCH_CONTEXT* c);
// Replaces the setup and the services to call.
void grst_set_setup(C_RESULT_SET* r, const T_PAGE_SETUP* setup, const T_PAGE_SERVICES* services);
void grst_set_services(C_RESULT_SET* r, const T_PAGE_SERVICES* services);
// Takes over the arrays (freeing any it held).
void grst_fill(C_RESULT_SET* r, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
               int32_t count);
void grst_free(C_RESULT_SET* r);

// Builds the page of `count` records from position `start`: *total the
// result count (after DISTINCT BY or GROUP BY), *returned the records
// copied; each output only when given. Ranks are display ranks unless they
// are asked absolute; field bytes come out sign-extended (255 is -1).
// 0, or -1 with "out of record range: (%d,%d) (C3234)" for a negative start
// or count, or an allocation or service failure. The set is empty
// afterwards whatever the outcome.
int grst_build_page(C_RESULT_SET* r, int32_t* ids_out, int32_t* ranks_out, int32_t* field_bytes_out, int32_t* total,
                    int32_t start, int32_t count, int32_t* returned);

// Steps of the build, on the entries e.
// Sets bit (n - 1 - i) of each entry's mask whose record holds a key of
// category level i of n.
int grst_mark_categories(C_RESULT_SET* r, T_PAGE_ENTRIES* e);
// Rewrites the ranks from the rank-value field's META array.
int grst_load_rank_values(C_RESULT_SET* r, T_PAGE_ENTRIES* e);
// The rank rewrite itself, over value_count values of width 2 or 4 bytes
// indexed by record id (an id outside them reads 0); other widths change
// nothing.
void grst_apply_rank_values(T_PAGE_ENTRIES* e, const void* values, int32_t width, int32_t value_count,
                            int32_t rank_mode);
// Display ranks of positions 0 .. end - 1.
void grst_scale_ranks(const int32_t* ids, uint32_t* scaled, int32_t end);

#endif
