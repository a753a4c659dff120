// The index evaluator's entries of the search driver's table
// (ts2-ftbl-eval.h): full-text entries of a query list, each over every
// field of its index.
#include "src-ts2/fd-ix-eval.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

// Allocates and constructs only; the field array comes later, from ixeva_init. When the allocation
// fails, *out is null and the message is set.
int create(C_INDEX_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h) {
  *out = (C_INDEX_EVALUATOR*)srch_heap_alloc("src-ts2/fd-ix-entries", __LINE__, (int64_t)sizeof(C_INDEX_EVALUATOR));
  if (*out == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C8510)", (int)sizeof(C_INDEX_EVALUATOR));
  ixeva_construct(*out, msg, h);
  return 0;
}

// Null is accepted. The evaluator's own arrays go first, since ixeva_destruct still reads the
// structure that srch_heap_free gives back.
void release(C_INDEX_EVALUATOR* e) {
  if (e == nullptr) return;
  ixeva_destruct(e);
  srch_heap_free(e);
}

// Narrows the evaluator's call to the table's signature: no second bound, and `verbatim` passed as
// keyword_list.
int eval_query(C_INDEX_EVALUATOR* e, const char** keywords, const char* index_name, const char* op,
               const char* value, int verbatim, int method, int distance, int options, int language, int charset) {
  return ixeva_eval_query(e, keywords, 0, index_name, op, value, nullptr, nullptr, verbatim, method, distance,
                          options, language, charset);
}

// Returns 0 in every case, as the call it wraps reports no status.
int take_result(C_INDEX_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** match_bytes, int32_t* count) {
  ixeva_take_result(e, ids, ranks, match_bytes, count);
  return 0;
}

}  // namespace

// Functions whose signatures already fit are stored without a wrapper.
void ixeva_fill_entries(T_SEARCH_ENTRIES* t) {
  t->ixeva_create = create;
  t->ixeva_release = release;
  t->ixeva_init = ixeva_init;
  t->ixeva_eval_query = eval_query;
  t->ixeva_take_result = take_result;
  t->ixeva_select_entry = ixeva_select_entry;
}
