// The query-expression parser, the tree preparation and the table
// evaluator as the search's entries (ts2-ftbl-eval.h): each entry object
// is one of them, made on the search layer's heap.
#include <string.h>

#include "src-ts2/qx-expr-parse.h"
#include "src-ts2/qx-expr-plan.h"
#include "src-ts2/qx-teva-cond.h"
#include "src-ts2/qx-teva-eval.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kQxTevaEntriesTag[] = "src-ts2/qx-teva-entries";

// Only raw memory comes back, with no constructor run, so each create entry must call the matching
// init before anything else uses the object. All three types share the one __LINE__ here; the code
// passed in is what tells their failure messages apart.
template <class T>
T* make(char* msg, const char* code) {
  T* p = (T*)srch_heap_alloc(kQxTevaEntriesTag, __LINE__, sizeof(T));
  if (p == nullptr) sy_msg(msg, "cannot allocate %d bytes (%s)", (int)sizeof(T), code);
  return p;
}

// The entry table's handle types are just other names for these objects, so the casts hold only
// for pointers that came from the matching create entry.
C_QUERY_PARSER* parser_of(C_QUERY_EXPR_PARSER* p) { return (C_QUERY_PARSER*)p; }
C_QUERY_PLANNER* planner_of(C_COND_TREE_BUILDER* b) { return (C_QUERY_PLANNER*)b; }
C_TABLE_EVA* eva_of(C_TABLE_EVALUATOR* e) { return (C_TABLE_EVA*)e; }

}  // namespace

void qexpr_fill_entries(T_SEARCH_ENTRIES* t) {
  t->qexpr_create = [](C_QUERY_EXPR_PARSER** out, char* msg, C_TABLE_HANDLE* h) {
    C_QUERY_PARSER* p = make<C_QUERY_PARSER>(msg, "C86830");
    *out = (C_QUERY_EXPR_PARSER*)p;
    // *out is already null at this point, so after a failure the caller holds a null handle, which
    // the release entry accepts.
    if (p == nullptr) return -1;
    qxeva_parser_init(p, msg, h);
    return 0;
  };
  t->qexpr_release = [](C_QUERY_EXPR_PARSER* pp) {
    if (pp == nullptr) return;
    // The members go first, since they are reached through the block that srch_heap_free then
    // gives back.
    qxeva_parser_free(parser_of(pp));
    srch_heap_free(pp);
  };
  // The driver and the statement evaluator hand over a condition text
  // whose clauses were taken before: whatever follows the expression
  // would be lost, so it is refused (semicolons alone may end it).
  t->parse_search_expr = [](C_QUERY_EXPR_PARSER* pp, const char* text) {
    C_QUERY_PARSER* p = parser_of(pp);
    if (parse_search_expr(p, text) < 0) return -1;
    const char* rest = qxeva_parser_rest(p);
    while (*rest == ';' || *rest == ' ' || *rest == '\t' || *rest == '\r' || *rest == '\n') rest++;
    if (*rest == 0) return 0;
    char b[64];
    // The parse itself succeeded, so its root is dropped here to keep a refused text from leaving
    // a tree behind. With a rest of "; x" the loop has already moved past "; ", and the message
    // quotes "x".
    p->root = nullptr;
    return sy_msg(p->msg, "unexpected text after query expression '%s'", sy_shorten_name(b, sizeof b, rest));
  };
  t->ctree_create = [](C_COND_TREE_BUILDER** out, char* msg, C_TABLE_HANDLE* h) {
    C_QUERY_PLANNER* p = make<C_QUERY_PLANNER>(msg, "C86831");
    *out = (C_COND_TREE_BUILDER*)p;
    if (p == nullptr) return -1;
    qxeva_planner_init(p, msg, h);
    return 0;
  };
  t->ctree_release = [](C_COND_TREE_BUILDER* b) {
    if (b == nullptr) return;
    qxeva_planner_free(planner_of(b));
    srch_heap_free(b);
  };
  // The failed index lookup's own code is positive; entries fail negative.
  t->ctree_build = [](C_COND_TREE_BUILDER* b, char* msg, C_QUERY_EXPR_PARSER* parsed) {
    return qxeva_prepare(planner_of(b), msg, qxeva_parser_root(parser_of(parsed))) != 0 ? -1 : 0;
  };
  t->ctree_root = [](C_COND_TREE_BUILDER* b) { return planner_of(b)->root; };
  t->tbeva_create = [](C_TABLE_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h) {
    C_TABLE_EVA* e = make<C_TABLE_EVA>(msg, "C86832");
    *out = (C_TABLE_EVALUATOR*)e;
    if (e == nullptr) return -1;
    tbeva_init(e, msg, h);
    return 0;
  };
  t->tbeva_release = [](C_TABLE_EVALUATOR* e) {
    if (e == nullptr) return;
    tbeva_free(eva_of(e));
    srch_heap_free(e);
  };
  // Despite the entry's name this runs tbeva_prepare; the function tbeva_init already ran in
  // tbeva_create, and running it again would zero pointers the evaluator still owns.
  t->tbeva_init = [](C_TABLE_EVALUATOR* e) { return tbeva_prepare(eva_of(e)); };
  t->tbeva_eval = [](C_TABLE_EVALUATOR* e, const int32_t* ids, int32_t count, T_COND_NODE* tree,
                     const T_KEYWORD_SLOTS* k, int language, int charset) {
    // Without slots the limit is 0 and the arrays are null. A negative count means no candidate
    // restriction, while 0 is an empty candidate set and leaves an empty result.
    if (k == nullptr) return tbeva_evaluate(eva_of(e), ids, count, tree, 0, nullptr, nullptr, nullptr, 0, language,
                                            charset);
    return tbeva_evaluate(eva_of(e), ids, count, tree, k->limit, k->slots, k->lengths, k->used, k->size, language,
                          charset);
  };
  t->tbeva_take_result = [](C_TABLE_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** query_numbers,
                            uint8_t** match_bytes, int32_t* count) {
    // The cast keeps the bytes as they are, so a query number of -1 reads as 255 through the
    // caller's unsigned type. The evaluator's result is emptied, so a second call yields null
    // arrays and count 0.
    tbeva_take_result(eva_of(e), ids, ranks, (int8_t**)query_numbers, match_bytes, count);
    return 0;
  };
  qxeva_fill_entries(t);
}
