// Sorts of parallel arrays; see ts2-nrqs-sort.h.
#include "src-ts2/ts2-nrqs-sort.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts2/ts2-nrqs-core.h"

namespace {

template <class T>
struct Values {
  // Each struct here pairs a less over two positions with a swap that moves one element in all of
  // its arrays, so nrqs_run is given positions only and the arrays stay parallel.
  T* v;
  bool less(int32_t i, int32_t j) const { return v[i] < v[j]; }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, v); }
};

struct ByKey {
  int32_t* items;
  int32_t* keys;
  bool less(int32_t i, int32_t j) const { return keys[i] < keys[j]; }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, items, keys); }
};

// Only the record id is compared, so postings of one record are equal to the sort and their
// handles and counts play no part in the order.
struct Postings {
  int32_t* ids;
  uint32_t* handles;
  uint8_t* counts;
  bool less(int32_t i, int32_t j) const { return ids[i] < ids[j]; }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, ids, handles, counts); }
};

struct Page {
  int32_t* ids;
  uint32_t* ranks;
  uint8_t* field_bytes;
  uint8_t* match_bytes;
  uint16_t* masks;
  bool less(int32_t i, int32_t j) const {
    // The id breaks ties, which makes the order total for distinct ids: ranks 7, 9, 7 with ids 30,
    // 12, 10 end as ids 12, 10, 30.
    return ranks[i] != ranks[j] ? ranks[i] > ranks[j] : ids[i] < ids[j];
  }
  void swap(int32_t i, int32_t j) {
    nrqs_swap(i, j, ids, ranks);
    // The three optional arrays are tested one by one, so a caller may leave out whichever it does
    // not keep.
    if (field_bytes != nullptr) nrqs_swap(i, j, field_bytes);
    if (match_bytes != nullptr) nrqs_swap(i, j, match_bytes);
    if (masks != nullptr) nrqs_swap(i, j, masks);
  }
};

// Swapping exchanges row pointers only; the strings and the column list stay where they are.
struct Rows {
  const char*** rows;
  const int32_t* columns;
  int32_t column_count;
  bool less(int32_t i, int32_t j) const { return nrqs_compare_rows(rows[i], rows[j], columns, column_count) < 0; }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, rows); }
};

template <class T>
int32_t compact_sorted(T* v, int32_t count) {
  // Returned as it is, because the loop below starts from one kept value and would report 1 for an
  // empty array.
  if (count < 2) return count;
  int32_t kept = 1;
  // Equal values must be adjacent. kept never exceeds i, so a write cannot hit a value still to be
  // read: 3, 3, 5, 5, 9 becomes 3, 5, 9 at the front and gives 3.
  for (int32_t i = 1; i < count; i++)
    if (v[i] != v[kept - 1]) v[kept++] = v[i];
  return kept;
}

// Compares without subtracting: a difference of two 32-bit values can
// overflow and turn the order round.
int compare_int(const void* a, const void* b) {
  const int32_t x = *(const int32_t*)a, y = *(const int32_t*)b;
  return (x > y) - (x < y);
}

}  // namespace

int nrqs_sort_int(int32_t* values, int32_t count) {
  Values<int32_t> a{values};
  nrqs_run(a, count, count);
  return 0;
}

int nrqs_sort_uint16(uint16_t* values, int32_t count) {
  Values<uint16_t> a{values};
  nrqs_run(a, count, count);
  return 0;
}

int nrqs_sort_by_int_key(int32_t* items, int32_t* keys, int32_t count) {
  ByKey a{items, keys};
  nrqs_run(a, count, count);
  return 0;
}

int nrqs_sort_postings_by_record(int32_t* record_ids, uint32_t* handles, uint8_t* counts, int32_t count) {
  Postings a{record_ids, handles, counts};
  nrqs_run(a, count, count);
  return 0;
}

int nrqs_sort_page_by_rank(int32_t* record_ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
                           uint16_t* masks, int32_t count, int32_t end) {
  Page a{record_ids, ranks, field_bytes, match_bytes, masks};
  nrqs_run(a, count, end);
  return 0;
}

int nrqs_sort_rows_by_strings(const char** rows[], int32_t count, const int32_t* columns, int32_t column_count) {
  Rows a{rows, columns, column_count};
  nrqs_run(a, count, count);
  return 0;
}

int nrqs_compare_rows(const char* const* a, const char* const* b, const int32_t* columns, int32_t column_count) {
  for (int32_t c = 0; c < column_count; c++) {
    // A null string is compared as "", since strcmp must not get a null pointer. Later columns
    // matter only while the earlier ones are equal.
    const char* x = a[columns[c]];
    const char* y = b[columns[c]];
    const int r = strcmp(x != nullptr ? x : "", y != nullptr ? y : "");
    if (r != 0) return r;
  }
  return 0;
}

int nrqs_unique_int(int32_t* values, int32_t* out_count, int32_t count) {
  nrqs_sort_int(values, count);
  *out_count = compact_sorted(values, count);
  return 0;
}

int nrqs_unique_uint16(uint16_t* values, int32_t* out_count, int32_t count) {
  nrqs_sort_uint16(values, count);
  *out_count = compact_sorted(values, count);
  return 0;
}

// Unlike its two siblings it takes out_count first; both leading parameters are int32_t pointers,
// so the compiler will not notice swapped arguments.
int nrqs_unique_int_qsort(int32_t* out_count, int32_t* values, int32_t count) {
  if (count >= 2) qsort(values, (size_t)count, sizeof(int32_t), compare_int);
  *out_count = compact_sorted(values, count);
  return 0;
}
