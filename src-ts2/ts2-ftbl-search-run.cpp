// Running the query list: full-text entries through the index (or
// query-expression) evaluator, select entries through the condition tree
// and the table evaluator, the sets combined and the result paged.
#include <string.h>

#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-ftbl-selexpr.h"
#include "src-ts2/ts2-grst-page.h"
#include "src-ts2/ts2-grst-rset.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

// What one run owns; freed by its destructor on every path, the query list
// cleared and the weights removed with it.
struct SearchRun {
  C_TABLE_HANDLE* h;
  char* msg;
  C_SEARCH_CONTEXT* c;
  const T_SEARCH_ENTRIES* ev;
  C_RECORD_SET acc;
  int evaluated = 0;  // sets combined so far
  C_INDEX_EVALUATOR* ix = nullptr;
  C_QX_EVALUATOR* qx = nullptr;
  C_TABLE_EVALUATOR* tb = nullptr;

  SearchRun(C_TABLE_HANDLE* handle, char* m, C_SEARCH_CONTEXT* ctx)
      : h(handle), msg(m), c(ctx), ev(ts2eval_entries()) {
    rset_init(&acc, msg);
    ts2ftbl_start_search(c);
  }
  ~SearchRun() {
    ev->ixeva_release(ix);
    ev->qxeva_release(qx);
    ev->tbeva_release(tb);
    rset_free(&acc);
    ts2ftbl_set_field_weights(c, msg, nullptr, 0);
    qlist_clear(&c->queries);
  }
  // An excluding entry takes its records away: evaluated after the search
  // was cut short by the time limit, its list may lack records, so the
  // search fails instead (the arrays are freed either way).
  int accumulate(int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes, int32_t n,
                 int exclude) {
    if (exclude && ts2ftbl_check_subtrahend(h, msg) < 0) {
      srch_heap_free(ids);
      srch_heap_free(ranks);
      srch_heap_free(field_bytes);
      srch_heap_free(match_bytes);
      return -1;
    }
    rset_accumulate(&acc, evaluated > 0, ids, ranks, field_bytes, match_bytes, n, exclude);
    evaluated++;
    return 0;
  }
  int has_full_text_entry() {
    T_QUERY_ENTRY e;
    for (int i = 0; i < c->queries.count; i++)
      if (qlist_get(&c->queries, i, &e) == 0 && e.method != QLIST_METHOD_SELECT) return 1;
    return 0;
  }
  // The select entries, each over every record or over the records found.
  int select_pass() {
    int full_text = has_full_text_entry();
    for (int i = 0; i < c->queries.count; i++) {
      T_QUERY_ENTRY e;
      if (qlist_get(&c->queries, i, &e) < 0) return -1;
      if (e.method != QLIST_METHOD_SELECT) continue;
      // An exclusion with nothing before it removes its records from the
      // whole table: a NOT LIKE condition alone is run this way, and must
      // give every record its LIKE leaves, not none.
      if (!full_text && evaluated == 0 && e.exclude) {
        int32_t* all = nullptr;
        int32_t n = 0;
        if (selexpr_live_ids(h, msg, &all, &n) < 0) return -1;
        accumulate(all, nullptr, nullptr, nullptr, n, 0);
      }
      if (tb == nullptr) {
        if (ev->tbeva_create(&tb, msg, h) < 0 || ev->tbeva_init(tb) < 0) return -1;
      }
      C_QUERY_EXPR_PARSER* parser = nullptr;
      C_COND_TREE_BUILDER* builder = nullptr;
      int r = ev->qexpr_create(&parser, msg, h);
      if (r == 0) r = ev->parse_search_expr(parser, e.value);
      if (r == 0) r = ev->ctree_create(&builder, msg, h);
      if (r == 0) r = ev->ctree_build(builder, msg, parser);
      if (r == 0) {
        int32_t* within = nullptr;
        int32_t within_count = -1;
        if (full_text) rset_peek(&acc, &within, nullptr, nullptr, nullptr, &within_count);
        r = ev->tbeva_eval(tb, within, within_count, ev->ctree_root(builder), nullptr, e.language, e.charset);
      }
      ev->ctree_release(builder);
      ev->qexpr_release(parser);
      if (r < 0) return -1;
      int32_t* ids = nullptr;
      uint32_t* ranks = nullptr;
      uint8_t *fb = nullptr, *mb = nullptr;
      int32_t n = 0;
      if (ev->tbeva_take_result(tb, &ids, &ranks, &fb, &mb, &n) < 0) return -1;
      if (accumulate(ids, ranks, fb, mb, n, e.exclude) < 0) return -1;
    }
    return 0;
  }
  // The page of the accumulated records.
  int page(int32_t* ids, int32_t* ranks, int32_t* field_bytes, int start, int count, int32_t* returned,
           int32_t* total) {
    // The build reads the options and clause keys from the search context.
    C_RESULT_SET rs;
    grst_init(&rs, msg, h);
    int32_t* set_ids = nullptr;
    uint32_t* set_ranks = nullptr;
    uint8_t *fb = nullptr, *mb = nullptr;
    int32_t n = 0;
    rset_take(&acc, &set_ids, &set_ranks, &fb, &mb, &n);
    grst_fill(&rs, set_ids, set_ranks, fb, mb, n);
    int r = grst_build_page(&rs, ids, ranks, field_bytes, total, start, count, returned);
    grst_free(&rs);
    return r;
  }
  int prepare_clauses() {
    ts2ftbl_clear_clause_keys(c);
    return ev->prepare_ordering(h, msg, qlist_clause_text(&c->queries));
  }
};

int need_context(C_TABLE_HANDLE* h, char* msg, C_SEARCH_CONTEXT** out) {
  *out = ts2ftbl_context(h);
  if (*out == nullptr) return sy_msg(msg, "table closed or not opened.");
  ts2ftbl_bind_query_messages(*out, msg);
  return 0;
}

void zero_counts(int32_t* returned, int32_t* total) {
  if (returned) *returned = 0;
  if (total) *total = 0;
}

}  // namespace

int ts2ftbl_search(C_TABLE_HANDLE* h, char* msg, int32_t* ids, int32_t* ranks, int start, int count,
                   int32_t* returned, int32_t* total, char* keyword_text, int32_t* keyword_length,
                   int keyword_size) {
  C_SEARCH_CONTEXT* c;
  if (need_context(h, msg, &c) < 0) return -1;
  zero_counts(returned, total);
  if (keyword_length) *keyword_length = 0;
  SearchRun run(h, msg, c);
  bool keywords_kept = keyword_text != nullptr && keyword_size > 0;
  if (keywords_kept) keyword_text[0] = 0;
  if (run.prepare_clauses() < 0) return -1;
  int first_entry = 1;
  for (int i = 0; i < c->queries.count; i++) {
    T_QUERY_ENTRY e;
    if (qlist_get(&c->queries, i, &e) < 0) return -1;
    if (e.method == QLIST_METHOD_SELECT) continue;
    // Made at the first full-text entry: a list of select entries alone
    // needs no index evaluator.
    if (run.ix == nullptr && (run.ev->ixeva_create(&run.ix, msg, h) < 0 || run.ev->ixeva_init(run.ix) < 0))
      return -1;
    const char* keywords = nullptr;
    if (run.ev->ixeva_eval_query(run.ix, &keywords, e.index_name, e.op, e.value, e.verbatim, e.method,
                                 e.rank_option, 0, e.language, e.charset) < 0)
      return -1;
    if (keywords_kept && keywords != nullptr) {
      if (e.exclude)
        ts2ftbl_subtract_keywords(keyword_text, keywords);
      else
        ts2ftbl_append_keywords(keyword_text, keyword_size, keywords, first_entry);
    }
    if (!e.exclude) first_entry = 0;
    int32_t* set_ids = nullptr;
    uint32_t* set_ranks = nullptr;
    uint8_t* mb = nullptr;
    int32_t n = 0;
    if (run.ev->ixeva_take_result(run.ix, &set_ids, &set_ranks, &mb, &n) < 0) return -1;
    if (run.accumulate(set_ids, set_ranks, nullptr, mb, n, e.exclude) < 0) return -1;
  }
  if (run.select_pass() < 0) return -1;
  if (keywords_kept && keyword_length) *keyword_length = (int32_t)strlen(keyword_text);
  return run.page(ids, ranks, nullptr, start, count, returned, total) < 0 ? -1 : 0;
}

int ts2ftbl_qx_search(C_TABLE_HANDLE* h, char* msg, int32_t* ids, int32_t* ranks, int32_t* field_bytes,
                      int32_t* returned, int32_t* total, int start, int count, int keyword_limit, char** keywords,
                      int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size) {
  C_SEARCH_CONTEXT* c;
  if (need_context(h, msg, &c) < 0) return -1;
  zero_counts(returned, total);
  int32_t collected = 0;
  if (keyword_count) *keyword_count = 0;
  SearchRun run(h, msg, c);
  if (run.prepare_clauses() < 0) return -1;
  for (int i = 0; i < c->queries.count; i++) {
    T_QUERY_ENTRY e;
    if (qlist_get(&c->queries, i, &e) < 0) return -1;
    if (e.method == QLIST_METHOD_SELECT) continue;
    if (run.qx == nullptr && (run.ev->qxeva_create(&run.qx, msg, h) < 0 || run.ev->qxeva_init(run.qx) < 0))
      return -1;
    if (run.ev->qxeva_eval_condition(run.qx, e.index_name, e.op, e.value, e.verbatim, e.method, e.rank_option,
                                     !e.exclude, keyword_limit, keywords, keyword_lengths, &collected, keyword_size,
                                     e.exclude, e.language, e.charset) < 0)
      return -1;
    int32_t* set_ids = nullptr;
    uint32_t* set_ranks = nullptr;
    uint8_t *fb = nullptr, *mb = nullptr;
    int32_t n = 0;
    if (run.ev->qxeva_take_result(run.qx, &set_ids, &set_ranks, &fb, &mb, &n) < 0) return -1;
    if (run.accumulate(set_ids, set_ranks, fb, mb, n, e.exclude) < 0) return -1;
  }
  if (keyword_count) *keyword_count = collected;
  if (run.select_pass() < 0) return -1;
  return run.page(ids, ranks, field_bytes, start, count, returned, total) < 0 ? -1 : 0;
}
