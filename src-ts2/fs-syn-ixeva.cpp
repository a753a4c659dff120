// ALLWORDSYN and ALLWORDTHRUINDEXSYN entries of the index evaluator, run
// by the synonym-aware term lookup instead of a word tree. Each record
// found is ranked by the query words (groups) it matched, as a word tree's
// merge would count them (at most 15 in the rank's top four bits).
#include <string.h>

#include "src-ts2/fd-ix-eval.h"
#include "src-ts2/fs-syn-lookup.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-pars-method.h"
#include "src-ts2/ts2-wm-buffer.h"
#include "sys/sy-msg.h"

int fsyn_method(int method) { return method == SM_ALLWORDSYN || method == SM_ALLWORDTHRUINDEXSYN; }

int fsyn_eval_index_entry(C_INDEX_EVALUATOR* e, const char** keywords, const char* index_name, const char* value,
                          int method, int language, int charset) {
  C_SYNONYM_TERM_LOOKUP* l =
      (C_SYNONYM_TERM_LOOKUP*)srch_heap_alloc("src-ts2/fs-syn-ixeva", __LINE__, (int64_t)sizeof *l);
  if (l == nullptr) return sy_msg(e->msg, "cannot allocate %d bytes (C73160)", (int)sizeof *l);
  fsyn_init(l, e->msg, e->table);
  const char* terms = "";
  int32_t count = 0;
  int32_t* ids = nullptr;
  uint8_t* bytes = nullptr;
  int st = method == SM_ALLWORDTHRUINDEXSYN
               ? fsyn_all_words_thru_index(l, e->msg, &terms, &count, &ids, &bytes, index_name, value, language,
                                           charset)
               : fsyn_all_words(l, e->msg, &terms, &count, &ids, &bytes, index_name, value, language, charset);
  const int32_t groups = l->group_count;
  if (st == 0) st = wmbuf_set_text(&e->builder.keywords, terms);
  fsyn_reset(l);
  srch_heap_free(l);
  if (st == 0) *keywords = wexpr_keyword_text(&e->builder);
  uint32_t* ranks = nullptr;
  if (st == 0 && count > 0) {
    ranks = srch_alloc_uint32("src-ts2/fs-syn-ixeva", __LINE__, count);
    if (ranks == nullptr) st = sy_msg(e->msg, "cannot allocate %lld bytes (C73159)", 4LL * count);
  }
  if (st < 0) {
    srch_heap_free(ids);
    srch_heap_free(bytes);
    return -1;
  }
  const uint32_t rank = (uint32_t)(groups < 15 ? groups : 15) << 28;
  for (int32_t i = 0; i < count; i++) ranks[i] = rank;
  T_IXEVA_LIST hits = {count, ids, ranks, nullptr, bytes};
  T_IXEVA_LIST x = {e->count, e->ids, e->ranks, e->masks, e->match_bytes};
  st = ixeva_merge_lists(e->msg, &x, &hits, method, 0, 1);
  e->count = x.count;
  e->ids = x.ids;
  e->ranks = x.ranks;
  e->masks = x.masks;
  e->match_bytes = x.match_bytes;
  return st < 0 ? -1 : 0;
}
