// Field weight lists from WEIGHT BY clauses; see ts2-fvl-weights.h.
#include "src-ts2/ts2-fvl-weights.h"

#include <string.h>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-misc-weight.h"
#include "src-ts2/ts2-pars-clause.h"
#include "sys/sy-msg.h"

namespace {

// Turns the WEIGHT BY pairs of a clause text into an array indexed by field number. The text is
// parsed first, then each name is resolved through ts2ftbl_field_by_name, and the outputs are set
// only once all names have been found. The entries let the search reach this through its evaluator
// table.
const char kTs2FvlWeightsTag[] = "src-ts2/ts2-fvl-weights";

// The parsed clauses, freed on every path.
struct Clauses {
  C_QUERY_CLAUSES q;
  explicit Clauses(char* msg) { pars_init(&q, msg); }
  ~Clauses() { pars_free(&q); }
};

}  // namespace

int fvl_parse_weights(char* msg, C_TABLE_HANDLE* h, const char* text, int32_t** weights, int32_t* count) {
  *weights = nullptr;
  *count = 0;
  C_TABLE_SCHEMA* s = h != nullptr && h->table != nullptr ? ftbl_schema(h->table) : nullptr;
  if (s == nullptr) return sy_msg(msg, "table closed or not opened.");
  Clauses c(msg);
  if (pars_parse_clauses(&c.q, msg, text) < 0) return -1;
  if (c.q.weight_count <= 0) return 0;
  int fields = s->field_count;
  // At least one element is requested, so a table without fields does not ask for an empty block.
  int32_t* values = srch_alloc_int32(kTs2FvlWeightsTag, __LINE__, fields > 0 ? fields : 1);
  if (values == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C9138)", 4 * fields);
  memset(values, 0, sizeof(int32_t) * (size_t)(fields > 0 ? fields : 1));
  for (int i = 0; i < c.q.weight_count; i++) {
    int field_no = -1;
    // Cleared so that the test after a failed lookup can tell whether the lookup left a message of
    // its own; only then is the general one omitted.
    msg[0] = 0;
    if (ts2ftbl_field_by_name(h, msg, c.q.weight_names[i], &field_no, nullptr, nullptr) < 0) {
      if (msg[0] == 0) sy_msg(msg, "cannot get field type for '%s' (C28095)", c.q.weight_names[i]);
      srch_heap_free(values);
      return -1;
    }
    // The number is about to index values, so it must lie in 0 to fields - 1.
    if (field_no < 0 || field_no >= fields) {
      srch_heap_free(values);
      return sy_msg(msg, "abnormal field no %d/%d (C28096)", field_no, fields);
    }
    // With 4 fields and a weight of 3 for field 2 the array reads 0, 0, 3, 0.
    values[field_no] = c.q.weights[i];
  }
  *weights = values;
  *count = fields;
  return 0;
}

void fvl_fill_entries(T_SEARCH_ENTRIES* t) {
  t->is_weight_clause_text = ts2misc_is_weight_clause_text;
  t->parse_weights = fvl_parse_weights;
}
