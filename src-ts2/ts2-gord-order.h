// C_RESULT_ORDER: DISTINCT BY, GROUP BY and ORDER BY over the entries of a
// result page build (ts2-grst-page.h), by ordering keys: field numbers and
// the pseudo fields of ts2-ftbl-clause.h ($ROWID, $RELEVANCE, $RANKVALUE,
// $MATCHFIELD, $CATEGORYFIELD, $RANDOM).
//
// The entries are the build's parallel arrays (record ids, ranks, display
// ranks, field bytes, match-field bytes, category masks; any but the ids may
// be null). They stay the build's: an operation rewrites their contents in
// place and never replaces, frees or keeps a pointer to them past its return.
// Every array an operation makes (the permutation, loaded key values,
// random values, scratch of the gather) comes from the object's work memory,
// which is emptied at the start of each operation; META generations held
// for the comparator are dropped at the end of each operation.
//
// Invariants:
// - after order_distinct and order_group the first *out_count positions are
//   the entries kept, each once; after an ORDER BY by values every position
//   holds each entry once (a permutation of the input); after an ORDER BY
//   through a sorted index only the page positions are rewritten;
// - the comparator is a total order with the tie-break (record ids, signed
//   ascending), so the order does not depend on the sorting method; without
//   the tie-break (distinct and group walks) equal keys compare 0;
// - every sort goes through the one non-recursive introsort of the search
//   (ts-sort1-intro.h): a fixed stack, heap sort once a range runs out of
//   depth, so O(n log n) comparisons and no allocation inside the sort;
// - nothing here recurses; key lists are flat and at most ORDER_MAX_KEYS
//   long, every field number is checked against the schema;
// - GROUP BY keeps one DESC flag per key (no bit mask), so any number of
//   keys up to ORDER_MAX_KEYS groups soundly;
// - a record wiped out between the posting reads and the ordering orders by
//   empty values; it never fails the operation;
// - the time limit of the search (ts2ftbl_search_timed_out) is tested every
//   32 records while loading and every 32 comparisons while sorting. A
//   time-out fails GROUP BY, ORDER BY and DISTINCT BY alike ("retrieval
//   timed out (C814915)" loading, "(C814916)" sorting): a half-made order
//   is never handed back as a result.
//
// Each function returns 0 or a negative failure with its message in msg.
#ifndef SRC_TS2_TS2_GORD_ORDER_H
#define SRC_TS2_TS2_GORD_ORDER_H

#include <stdint.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-trec0.h"
#include "src-ts2/ts2-mem-pool.h"

// Keys of one operation; the clause lists hold at most as many.
#define ORDER_MAX_KEYS 100
// Lists at least this long order through a sorted index even when every key
// could be read from META arrays.
#define ORDER_INDEX_MIN_ENTRIES 100000

// The values of one field key, one per entry (by entry index): width 1, 2,
// 4 or 8 bytes of unsigned numbers, or 0 for NUL-terminated texts.
struct T_ORDER_VALUES {
  int32_t width;
  void* values;  // uint8_t / uint16_t / uint32_t / uint64_t, or const char*
};

struct C_RESULT_ORDER {
  char* msg;
  C_TABLE_HANDLE* handle;
  int session;
  C_STORAGE_FILE* table;  // null: only pseudo keys can be used
  const T_FIELD_INFO* fields;
  int32_t field_count;
  C_SEARCH_MEMORY memory;
  // The entries of the running operation.
  int32_t* ids;
  uint32_t* ranks;
  uint32_t* scaled;
  uint8_t* field_bytes;
  uint8_t* match_bytes;
  uint16_t* masks;
  int32_t count;
  uint32_t* random;  // with $RANDOM
  int32_t key_count;
  int32_t keys[ORDER_MAX_KEYS];
  int32_t desc[ORDER_MAX_KEYS];
  int32_t* perm;  // entry index at each position
  // The rank-value field's META values, held while an operation runs.
  C_META_ARRAY* rank_array;
  const T_META_VALUES* rank_values;
  int32_t rank_field;
  // Per key: its META generation when held, its loaded values when loaded.
  C_META_ARRAY* meta_arrays[ORDER_MAX_KEYS];
  const T_META_VALUES* meta_values[ORDER_MAX_KEYS];
  T_ORDER_VALUES loaded[ORDER_MAX_KEYS];
  int32_t all_meta;
  int32_t all_present;
  int32_t values_loaded;
  int32_t timed_out;
  // The comparator's record images when no values are loaded.
  C_RECORD_IMAGE images[2];
  int32_t image_ids[2];
  int32_t images_ready;
  // Comparisons made since order_init (tests and benchmarks read it).
  int64_t comparisons;
};

// An empty object over the handle's table (h may be null: pseudo keys only).
void order_init(C_RESULT_ORDER* o, char* msg, C_TABLE_HANDLE* h);
void order_free(C_RESULT_ORDER* o);

// Orders the entries so that positions start .. start + length - 1 hold the
// entries of that page in key order (DESC flags per key; desc may be null).
int order_page(C_RESULT_ORDER* o, int32_t* ids, uint32_t* ranks, uint32_t* scaled, uint8_t* field_bytes,
               uint8_t* match_bytes, uint16_t* masks, int32_t count, int32_t start, int32_t length,
               const int32_t* keys, const int32_t* desc, int32_t key_count);
// Keeps one entry per distinct key tuple (the one of greatest rank, the
// lowest record id among equal ranks), in key order; *out_count kept.
int order_distinct(C_RESULT_ORDER* o, int32_t* out_count, int32_t count, int32_t* ids, uint32_t* ranks,
                   uint32_t* scaled, uint8_t* field_bytes, uint8_t* match_bytes, uint16_t* masks, int32_t key_count,
                   const int32_t* keys);
// One representative per group (its first record, or with the search's
// group representative mode 1 its highest-ranked), its group size in its
// rank and display rank, the groups by size (descending with desc 1),
// equal sizes in key order; *out_count the number of groups.
int order_group(C_RESULT_ORDER* o, int32_t* out_count, int32_t count, int32_t* ids, uint32_t* ranks,
                uint32_t* scaled, uint8_t* field_bytes, uint8_t* match_bytes, uint16_t* masks, int32_t key_count,
                const int32_t* keys, int32_t desc);

// Steps of the operations, on the object's current entries and keys.
// Compares the entries at two positions of the permutation.
int order_compare_entries(C_RESULT_ORDER* o, int32_t a, int32_t b, int* result, int no_tie_break);
// The same for two entry indexes.
int order_compare_items(C_RESULT_ORDER* o, int32_t a, int32_t b, int* result, int no_tie_break);
// Sorts the permutation so that positions 0 .. end - 1 are final.
int order_result_entries(C_RESULT_ORDER* o, int32_t end);
int order_check_keys(C_RESULT_ORDER* o, int32_t* all_meta, int32_t* all_present);
int order_make_random_values(C_RESULT_ORDER* o, int32_t count);
int order_load_meta_values(C_RESULT_ORDER* o);
int order_load_stored_values(C_RESULT_ORDER* o);
// Loads a record into img: 0, 1 when the record is gone (wiped out or never
// there: another session removed it since the search read its postings;
// it then orders by empty values), or < 0 with the message in o->msg.
int order_load_record(C_RESULT_ORDER* o, C_RECORD_IMAGE* img, int32_t id);
// Drops the META generations held by the running operation.
void order_release_values(C_RESULT_ORDER* o);

// -1, 0 or 1.
int order_cmp_int32(int32_t a, int32_t b);
int order_cmp_uint32(uint32_t a, uint32_t b);
int order_cmp_uint8(uint8_t a, uint8_t b);
int order_cmp_uint16(uint16_t a, uint16_t b);
int order_cmp_uint64(uint32_t low_a, uint32_t high_a, uint32_t low_b, uint32_t high_b);

#endif
