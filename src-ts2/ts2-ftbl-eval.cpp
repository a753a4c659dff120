// The table of the search's evaluator entries, started with "not
// available" entries for the evaluators that are not built and with the
// kernel's own select-expression evaluator.
#include "src-ts2/ts2-ftbl-eval.h"

#include "src-ts2/fd-ix-eval.h"
#include "src-ts2/fs-simq-builder.h"
#include "src-ts2/qx-teva-eval.h"
#include "src-ts2/ts2-ftbl-selexpr.h"
#include "src-ts2/ts2-fvl-weights.h"
#include "src-ts2/ts2-gneva.h"
#include "src-ts2/ts2-gord-entries.h"
#include "sys/sy-msg.h"

namespace {

int missing(char* msg, const char* what) { return sy_msg(msg, "%s not available.", what); }

// Objects of unbuilt evaluators are never made, so the entries that take
// one are never reached with one; they answer as their create did.
template <class T>
int no_object(T*) {
  return -1;
}

T_SEARCH_ENTRIES make_defaults() {
  T_SEARCH_ENTRIES t = {};
  t.ixeva_create = [](C_INDEX_EVALUATOR** out, char* msg, C_TABLE_HANDLE*) {
    *out = nullptr;
    return missing(msg, "index evaluator");
  };
  t.ixeva_release = [](C_INDEX_EVALUATOR*) {};
  t.ixeva_init = no_object<C_INDEX_EVALUATOR>;
  t.ixeva_eval_query = [](C_INDEX_EVALUATOR*, const char**, const char*, const char*, const char*, int, int, int,
                          int, int, int) { return -1; };
  t.ixeva_take_result = [](C_INDEX_EVALUATOR*, int32_t**, uint32_t**, uint8_t**, int32_t*) { return -1; };
  t.ixeva_select_entry = [](C_INDEX_EVALUATOR*, int, int, int, char*, int32_t**, int32_t*, int32_t*, int,
                            C_SELECT_CONDITION*) { return -1; };
  ixeva_fill_entries(&t);

  selexpr_fill_entries(&t);

  t.qxeva_create = [](C_QX_EVALUATOR** out, char* msg, C_TABLE_HANDLE*) {
    *out = nullptr;
    return missing(msg, "query-expression evaluator");
  };
  t.qxeva_release = [](C_QX_EVALUATOR*) {};
  t.qxeva_init = no_object<C_QX_EVALUATOR>;
  t.qxeva_eval_condition = [](C_QX_EVALUATOR*, const char*, const char*, const char*, int, int, int, int, int,
                              char**, int32_t*, int32_t*, int, int, int, int) { return -1; };
  t.qxeva_take_result = [](C_QX_EVALUATOR*, int32_t**, uint32_t**, uint8_t**, uint8_t**, int32_t*) { return -1; };

  qexpr_fill_entries(&t);
  gneva_fill_entries(&t);

  t.simq_create = [](C_SIMILAR_QUERY_BUILDER** out, char* msg, C_TABLE_HANDLE*) {
    *out = nullptr;
    return missing(msg, "similar-record query builder");
  };
  t.simq_release = [](C_SIMILAR_QUERY_BUILDER*) {};
  t.simq_prepare = no_object<C_SIMILAR_QUERY_BUILDER>;
  t.simq_keywords_of_record = [](C_SIMILAR_QUERY_BUILDER*, const char*, int32_t, int, int, const char**) {
    return -1;
  };
  t.simq_keywords_of_value = [](C_SIMILAR_QUERY_BUILDER*, const char*, const char*, int, int, int, const char**) {
    return -1;
  };
  simq_fill_entries(&t);

  // The clause entries' stand-ins, replaced just below by the WEIGHT BY
  // reader and the clause parser: a table left with them takes no select
  // text for clauses and refuses a run with clauses rather than run
  // without them.
  t.is_weight_clause_text = [](const char*) { return 0; };
  t.parse_weights = [](char* msg, C_TABLE_HANDLE*, const char*, int32_t** weights, int32_t* count) {
    *weights = nullptr;
    *count = 0;
    return missing(msg, "WEIGHT BY reader");
  };
  t.parse_select_clauses = [](char*, const char*) { return 0; };
  t.prepare_ordering = [](C_TABLE_HANDLE*, char* msg, const char* clause_text) {
    if (clause_text == nullptr || clause_text[0] == 0) return 0;
    return missing(msg, "clause parser");
  };
  fvl_fill_entries(&t);
  gord_fill_entries(&t);
  return t;
}

const T_SEARCH_ENTRIES kDefaults = make_defaults();
T_SEARCH_ENTRIES g_entries = kDefaults;

}  // namespace

T_SEARCH_ENTRIES* ts2eval_entries(void) { return &g_entries; }

const T_SEARCH_ENTRIES* ts2eval_default_entries(void) { return &kDefaults; }
