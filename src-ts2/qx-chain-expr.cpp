// The own expression of a chain part: a plain query expression evaluated
// over one table through the search's evaluator entries, the same road a
// statement's where part takes, without ever reading the text as a chain
// again (so a chain never evaluates itself).
#include "src-ts2/qx-chain-eval.h"

#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-gneva-text.h"
#include "sys/sy-msg.h"

int cneva_eval_expression(C_TABLE_HANDLE* h, char* msg, const char* text, int language, int charset,
                          const T_KEYWORD_SLOTS* keywords, C_RECORD_SET* out) {
  rset_init(out, msg);
  // An absent expression selects nothing; it never stands for every record.
  if (gneva_text_is_blank(text)) return 0;
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  C_QUERY_EXPR_PARSER* parser = nullptr;
  C_COND_TREE_BUILDER* builder = nullptr;
  C_TABLE_EVALUATOR* tb = nullptr;
  int r = ev->qexpr_create(&parser, msg, h);
  if (r == 0) r = ev->parse_search_expr(parser, text);
  if (r == 0) r = ev->ctree_create(&builder, msg, h);
  if (r == 0) r = ev->ctree_build(builder, msg, parser);
  if (r == 0) r = ev->tbeva_create(&tb, msg, h);
  if (r == 0) r = ev->tbeva_init(tb);
  if (r == 0) r = ev->tbeva_eval(tb, nullptr, -1, ev->ctree_root(builder), keywords, language, charset);
  if (r == 0)
    r = ev->tbeva_take_result(tb, &out->ids, &out->ranks, &out->field_bytes, &out->match_bytes, &out->count);
  ev->tbeva_release(tb);
  ev->ctree_release(builder);
  ev->qexpr_release(parser);
  if (r < 0) {
    rset_free(out);
    if (msg != nullptr && msg[0] == 0) sy_msg(msg, "expression could not be evaluated.");
    return -1;
  }
  return 0;
}
