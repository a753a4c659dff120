// Filling the query list: full-text entries, select entries (with the
// NOT LIKE rewriting, field weights and clause texts) and similar-record
// entries.
#include <string.h>
#include <strings.h>

#include "src-ts/ts-conf.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-mem-pool.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-pars-scan.h"
#include "sys/sy-msg.h"

namespace {

int need_context(C_TABLE_HANDLE* h, char* msg, C_SEARCH_CONTEXT** out) {
  *out = ts2ftbl_context(h);
  if (*out == nullptr) return sy_msg(msg, "table closed or not opened.");
  // qlist_add takes no message buffer, so the list is bound to this call's msg before an entry is
  // added.
  ts2ftbl_bind_query_messages(*out, msg);
  return 0;
}

// Connective words match in either case, and a piece that is none of these is parsed as a field
// condition.
bool is_connective(const char* piece) {
  return strcasecmp(piece, "AND") == 0 || strcasecmp(piece, "OR") == 0 || strcasecmp(piece, "ANDNOT") == 0 ||
         strcasecmp(piece, "AND NOT") == 0 || strcasecmp(piece, "NOT") == 0 || strcmp(piece, "(") == 0 ||
         strcmp(piece, ")") == 0;
}

// What the scan of a select text found: how many field conditions, and the
// index and value of a NOT LIKE one (pointers into scratch memory).
struct T_SELECT_SCAN {
  int conditions;
  const char* not_like_index;
  const char* not_like_value;
};

// Walks the text piece by piece until the scanner returns 0, and counts the field conditions on
// the way. An ordinary piece is overwritten by the next one; a NOT LIKE piece stays in the buffer
// because out points into it. The caller must therefore keep the buffer until it has used those
// pointers.
int scan_select_text(char* msg, const char* text, char* piece, int size, T_SELECT_SCAN* out) {
  *out = {0, nullptr, nullptr};
  C_QUERY_SCANNER scan;
  qscan_init(&scan, msg);
  qscan_set_text(&scan, text);
  for (;;) {
    int32_t not_like = 0;
    int r = qscan_condition(&scan, piece, size, &not_like);
    if (r < 0) return -1;
    if (r == 0) return 0;
    if (is_connective(piece)) continue;
    char *index = nullptr, *value = nullptr;
    int op = 0;
    // The piece stays cut in place: the NOT LIKE texts point into it.
    if (ts2misc_parse_field_condition(msg, &index, &op, &value, piece) < 0) return -1;
    out->conditions++;
    // A NOT LIKE can be told by the scanner's flag or by the parsed operator, so either one
    // counts.
    if (not_like || op == QOP_NOT_LIKE) {
      out->not_like_index = index;
      out->not_like_value = value;
      // The next piece goes after this one, which the entry still needs.
      piece += r + 1;
      // The room shrinks by as much as the pointer moved: after a piece with r = 10, the next
      // starts 11 bytes further on with 11 bytes less.
      size -= r + 1;
    }
  }
}

int add_select_entry(C_QUERY_LIST* q, const char* text, int exclude) {
  C_CONF* conf = ts_conf();
  // Index and operator stay empty because the text carries its own conditions. Language and
  // charset come from the configuration, as select queries are given none by the caller.
  return qlist_add(q, "", "", text, QLIST_METHOD_SELECT, -1, exclude, 1, conf->language, conf->charset);
}

// One select text: a single NOT LIKE condition becomes the LIKE entry with
// the opposite exclusion, NOT LIKE with other conditions is refused, any
// other text is an entry as it stands.
int add_select_text(C_SEARCH_CONTEXT* c, char* msg, const char* text, int exclude, char* piece, char* rewrite,
                    int size) {
  T_SELECT_SCAN s;
  if (scan_select_text(msg, text, piece, size, &s) < 0) return -1;
  if (s.not_like_index == nullptr) return add_select_entry(&c->queries, text, exclude);
  // The exclusion flag covers a whole entry, so a NOT LIKE can be turned into an excluded LIKE
  // only when it is the sole condition.
  if (s.conditions > 1) return sy_msg(msg, "'not like' can't be used with other select operation.");
  if (ts2ftbl_like_condition_text(msg, rewrite, size, s.not_like_index, s.not_like_value) < 0) return -1;
  // In a select text (exclude 0) the LIKE entry becomes an excluding one; in an exclusion text
  // (exclude 1) the two negations cancel and it becomes a choosing one.
  return add_select_entry(&c->queries, rewrite, !exclude);
}

}  // namespace

// Adds up to two entries on one text index: value as the query with the caller's rank option, and
// value2 as an exclusion with rank option -1. A null or empty text adds no entry, but the index is
// checked all the same.
int ts2ftbl_add_search_query(C_TABLE_HANDLE* h, char* msg, const char* index_name, const char* value,
                             const char* value2, int method, int rank_option, int verbatim, int verbatim2,
                             int language, int charset) {
  C_SEARCH_CONTEXT* c;
  if (need_context(h, msg, &c) < 0) return -1;
  // Select texts need the scan and rewriting of ts2ftbl_add_select_query, so that method is turned
  // away here.
  if (method == QLIST_METHOD_SELECT) return sy_msg(msg, "function not support select method (C5660)");
  uint32_t flags = 0, second = 0;
  if (ts2ftbl_index_type(h, msg, index_name, &flags, &second) != 0)
    return sy_msg(msg, "cannot get index field type for '%s' (C47922)", index_name ? index_name : "");
  if ((flags & (0x1u | 0x200u)) == 0) return sy_msg(msg, "function not applicable to non-text field (C5661)");
  if (value != nullptr && value[0] != 0 &&
      qlist_add(&c->queries, index_name, "=", value, method, rank_option, 0, verbatim, language, charset) < 0)
    return -1;
  if (value2 != nullptr && value2[0] != 0 &&
      qlist_add(&c->queries, index_name, "=", value2, method, -1, 1, verbatim2, language, charset) < 0)
    return -1;
  return 0;
}

int ts2ftbl_add_select_query(C_TABLE_HANDLE* h, char* msg, const char* select_text, const char* exclusion_text) {
  C_SEARCH_CONTEXT* c;
  if (need_context(h, msg, &c) < 0) return -1;
  if (select_text == nullptr) select_text = "";
  if (exclusion_text == nullptr) exclusion_text = "";
  // Each scratch buffer gets twice both lengths plus 64: texts of 10 and 5 bytes give 94. The sum
  // is made in 64 bits so that the limit below is tested on the true size.
  int64_t size = 2 * ((int64_t)strlen(select_text) + (int64_t)strlen(exclusion_text)) + 64;
  // The test fails exactly when the two lengths together pass QLIST_VALUE_MAX, since both sides
  // carry the same factor and the same 64.
  if (size > QLIST_VALUE_MAX * 2 + 64)
    return sy_msg(msg, "select text too long (at most %d bytes) (C5663)", QLIST_VALUE_MAX);
  C_SEARCH_MEMORY pool;
  smem_init(&pool, msg);
  char* piece = (char*)smem_alloc(&pool, size);
  char* rewrite = (char*)smem_alloc(&pool, size);
  char* spare = (char*)smem_alloc(&pool, size);
  // From here on errors travel in r instead of returning, so that smem_free below is reached on
  // every path.
  int r = piece != nullptr && rewrite != nullptr && spare != nullptr ? 0 : -1;
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  if (r == 0 && select_text[0] != 0) {
    bool applied = false;
    // The answer has three values: 1 for a weight clause, 0 for none, and a negative one that is
    // reported as a failed allocation.
    int weighted = ev->is_weight_clause_text(select_text);
    if (weighted < 0) r = sy_msg(msg, "cannot allocate %d bytes (C5664)", (int)(2 * strlen(select_text) + 64));
    if (r == 0 && weighted == 1) {
      int32_t* weights = nullptr;
      int32_t count = 0;
      r = ev->parse_weights(msg, h, select_text, &weights, &count);
      if (r == 0 && weights != nullptr && count > 0) r = ts2ftbl_set_field_weights(c, msg, weights, count);
      // Freed whether parsing or setting succeeded or not; weights starts as null for the case
      // where nothing was handed back.
      srch_heap_free(weights);
      applied = true;
    }
    // Tested independently of the weights, so one text can set both. Any answer but 1 is no error
    // here and leaves the text to the plain path, unless weights already applied it.
    if (r == 0 && ev->parse_select_clauses(msg, select_text) == 1) {
      r = qlist_set_clause_text(&c->queries, select_text);
      applied = true;
    }
    if (r == 0 && !applied) r = add_select_text(c, msg, select_text, 0, piece, rewrite, (int)size);
  }
  // An exclusion text is not tried as a weight or clause text; it goes straight to the condition
  // path with exclude 1, and only if the select text succeeded.
  if (r == 0 && exclusion_text[0] != 0) r = add_select_text(c, msg, exclusion_text, 1, piece, rewrite, (int)size);
  smem_free(&pool);
  return r < 0 ? -1 : 0;
}

namespace {

// Builds the similar-record entry with the builder's keyword text.
template <class Keywords>
int add_similar(C_TABLE_HANDLE* h, char* msg, const char* index_name, int language, int charset, Keywords keywords) {
  C_SEARCH_CONTEXT* c;
  if (need_context(h, msg, &c) < 0) return -1;
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  C_SIMILAR_QUERY_BUILDER* b = nullptr;
  // Each step runs only while r is 0. A positive result also skips the remaining steps, yet is
  // returned as 0, so success does not prove that an entry was added.
  int r = ev->simq_create(&b, msg, h);
  if (r == 0) r = ev->simq_prepare(b);
  const char* text = nullptr;
  if (r == 0) r = keywords(ev, b, &text);
  if (r == 0)
    r = qlist_add(&c->queries, index_name, "=", text != nullptr ? text : "", 0, -1, 0, 1, language, charset);
  // The builder is released only after qlist_add has read the text obtained from it. This also
  // runs when creation failed, when b may still be null.
  ev->simq_release(b);
  return r < 0 ? -1 : 0;
}

}  // namespace

int ts2ftbl_add_search_query_by_record_no(C_TABLE_HANDLE* h, char* msg, const char* index_name,
                                          const char* field_name, int32_t record_no, int language, int charset) {
  // The lambda may capture the arguments by reference because add_similar calls it before
  // returning. Here the keywords come from a record named by its number.
  return add_similar(h, msg, index_name, language, charset,
                     [&](const T_SEARCH_ENTRIES* ev, C_SIMILAR_QUERY_BUILDER* b, const char** text) {
                       return ev->simq_keywords_of_record(b, field_name, record_no, language, charset, text);
                     });
}

int ts2ftbl_add_search_query_by_record_value(C_TABLE_HANDLE* h, char* msg, const char* index_name,
                                             const char* field_name, const char* value, int length, int language,
                                             int charset) {
  // Same path as the record number call, but the keywords are drawn from the value and length the
  // caller passes.
  return add_similar(h, msg, index_name, language, charset,
                     [&](const T_SEARCH_ENTRIES* ev, C_SIMILAR_QUERY_BUILDER* b, const char** text) {
                       return ev->simq_keywords_of_value(b, field_name, value, length, language, charset, text);
                     });
}
