// The statement evaluator: splits a statement at its end and its clauses,
// lets the clause parser set the ordering and field weights, evaluates the
// where part and pages the result.
#include "src-ts2/ts2-gneva.h"

#include <string.h>

#include "src-ts2/qx-chain-eval.h"
#include "src-ts2/qx-chain-parse.h"
#include "src-ts2/qx-stmt-weva.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-ftbl-selexpr.h"
#include "src-ts2/ts2-gneva-text.h"
#include "src-ts2/ts2-grst-page.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

struct C_STATEMENT_EVALUATOR {
  char* msg;
  C_TABLE_HANDLE* h;
  char* copy;  // the statement being evaluated, search-layer heap
};

namespace {

const char kTs2GnevaTag[] = "src-ts2/ts2-gneva";

// The parts of one evaluation that the page build needs.
struct Statement {
  const char* where;   // inside the copy; null when blank
  const char* clause;  // the clause text in force, or null
};

// Copies and splits the statement. allocation_code tells the two callers'
// failures apart.
int split(C_STATEMENT_EVALUATOR* e, const char* text, const char* clause_text, int allocation_code, Statement* s) {
  srch_heap_free(e->copy);
  size_t length = strlen(text);
  if (length >= (size_t)INT32_MAX) return sy_msg(e->msg, "cannot allocate %d bytes (C%d)", INT32_MAX, allocation_code);
  e->copy = (char*)srch_heap_alloc(kTs2GnevaTag, __LINE__, (int64_t)length + 1);
  if (e->copy == nullptr) return sy_msg(e->msg, "cannot allocate %d bytes (C%d)", (int)length + 1, allocation_code);
  memcpy(e->copy, text, length + 1);
  char* end = (char*)gneva_find_statement_end(e->copy);
  if (end != nullptr) *end = 0;
  char* clauses = (char*)gneva_find_clause_start(e->copy);
  s->clause = clause_text != nullptr && clause_text[0] != 0 ? clause_text : clauses;
  // The where part ends at the blank in front of the first keyword, so the
  // clauses in the same copy stay whole; clauses at the first character
  // leave no where part.
  if (clauses != nullptr && clauses > e->copy) clauses[-1] = 0;
  s->where = clauses == e->copy || gneva_text_is_blank(e->copy) ? nullptr : e->copy;
  return 0;
}

// The clauses' ordering and field weights into the search context.
int apply_clauses(C_STATEMENT_EVALUATOR* e, const char* clause) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(e->h);
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  int32_t* weights = nullptr;
  int32_t count = 0;
  bool has_clauses = clause != nullptr && !gneva_text_is_blank(clause);
  if (has_clauses && ev->parse_weights(e->msg, e->h, clause, &weights, &count) < 0) return -1;
  ts2ftbl_clear_clause_keys(c);
  int r = ev->prepare_ordering(e->h, e->msg, has_clauses ? clause : "");
  if (r >= 0) r = ts2ftbl_set_field_weights(c, e->msg, count > 0 ? weights : nullptr, count > 0 ? count : 0);
  srch_heap_free(weights);
  return r < 0 ? -1 : 0;
}

// Evaluates and pages: ranks and query numbers only when asked for.
int evaluate(C_STATEMENT_EVALUATOR* e, int allocation_code, int32_t* ids, int32_t* ranks, int32_t* query_numbers,
             int32_t* returned, int32_t* total, int start, int count, int keyword_limit, char** keywords,
             int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size, const char* text,
             const char* clause_text, int language, int charset) {
  if (returned) *returned = 0;
  if (total) *total = 0;
  if (ts2ftbl_context(e->h) == nullptr) return sy_msg(e->msg, "table closed or not opened.");
  Statement s = {};
  if (split(e, text ? text : "", clause_text, allocation_code, &s) < 0) return -1;
  if (apply_clauses(e, s.clause) < 0) return -1;
  C_RECORD_SET list;
  rset_init(&list, e->msg);
  // The slots fill from the first; the count reaches the caller only with
  // the whole evaluation's success.
  int32_t used = 0;
  T_KEYWORD_SLOTS slots = {keyword_limit > 0 ? keyword_limit : 0, keywords, keyword_lengths, &used,
                           keyword_size > 0 ? keyword_size : 0};
  if (s.where == nullptr) {
    int32_t* all = nullptr;
    int32_t n = 0;
    if (selexpr_live_ids(e->h, e->msg, &all, &n) < 0) return -1;
    list.ids = all;
    list.count = n;
  } else if (gneva_where_eval_text(e->h, e->msg, s.where, language, charset, &slots, &list) < 0) {
    return -1;
  }
  C_RESULT_SET rs;
  grst_init(&rs, e->msg, e->h);
  grst_fill(&rs, list.ids, list.ranks, list.field_bytes, list.match_bytes, list.count);
  int r = grst_build_page(&rs, ids, ranks, query_numbers, total, start, count, returned);
  grst_free(&rs);
  if (r < 0) return -1;
  if (keyword_count) *keyword_count = used;
  return 0;
}

}  // namespace

int gneva_eval_where(C_TABLE_HANDLE* h, char* msg, const char* where, int language, int charset,
                     const T_KEYWORD_SLOTS* keywords, C_RECORD_SET* out) {
  // A condition list is one query expression, whose evaluator joins its
  // conditions itself, or, when it reaches into other tables, a chain
  // list for the chain evaluator.
  if (cneva_is_chain_list(where)) return cneva_eval_text(h, msg, where, language, charset, keywords, out);
  return cneva_eval_expression(h, msg, where, language, charset, keywords, out);
}

int gneva_selection_ids(C_TABLE_HANDLE* h, char* msg, const char* text, int language, int charset, int start,
                        int32_t* ids, int room, int* count, int* total) {
  int32_t returned = 0, all = 0;
  int r = ts2ftbl_select(h, msg, text, nullptr, language, charset, start, ids, room, &returned, &all, nullptr, 0);
  *count = r < 0 ? 0 : returned;
  *total = r < 0 ? 0 : all;
  return r;
}

void gneva_fill_entries(T_SEARCH_ENTRIES* t) {
  t->gneva_create = [](C_STATEMENT_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h) {
    C_STATEMENT_EVALUATOR* e =
        (C_STATEMENT_EVALUATOR*)srch_heap_alloc(kTs2GnevaTag, __LINE__, sizeof(C_STATEMENT_EVALUATOR));
    *out = e;
    if (e == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C1680)", (int)sizeof(C_STATEMENT_EVALUATOR));
    *e = {msg, h, nullptr};
    return 0;
  };
  t->gneva_release = [](C_STATEMENT_EVALUATOR* e) {
    if (e == nullptr) return;
    srch_heap_free(e->copy);
    srch_heap_free(e);
  };
  // The where and chain evaluators are made per evaluation, so there is
  // nothing to prepare.
  t->gneva_prepare = [](C_STATEMENT_EVALUATOR*) { return 0; };
  t->gneva_select = [](C_STATEMENT_EVALUATOR* e, int32_t* ids, int32_t*, int32_t* returned, int32_t* total,
                       int start, int count, int keyword_limit, char** keywords, int32_t* keyword_lengths,
                       int32_t* keyword_count, int keyword_size, const char* text, const char* clause_text,
                       int language, int charset) {
    return evaluate(e, 1683, ids, nullptr, nullptr, returned, total, start, count, keyword_limit, keywords,
                    keyword_lengths, keyword_count, keyword_size, text, clause_text, language, charset);
  };
  t->gneva_retrieve = [](C_STATEMENT_EVALUATOR* e, int32_t* ids, int32_t* ranks, int32_t* query_numbers,
                         int32_t* returned, int32_t* total, int start, int count, int keyword_limit,
                         char** keywords, int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size,
                         const char* text, const char* clause_text, int language, int charset) {
    return evaluate(e, 1682, ids, ranks, query_numbers, returned, total, start, count, keyword_limit, keywords,
                    keyword_lengths, keyword_count, keyword_size, text, clause_text, language, charset);
  };
}
