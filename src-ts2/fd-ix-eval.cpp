// The index evaluator: query entries, table conditions and SelectEntry over
// the fields of an index; see fd-ix-eval.h.
#include "src-ts2/fd-ix-eval.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts2/fs-syn-lookup.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "src-ts2/ts2-misc-selcond.h"
#include "src-ts2/ts2-rank.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kDefaultLevel = 2;
// A record's match byte has one bit per field, so only the first eight match fields can be told
// apart.
constexpr int kMatchFieldBits = 8;
constexpr int32_t kMinimumWords = 10;

C_TABLE_SCHEMA* schema_of(C_INDEX_EVALUATOR* e) {
  C_TABLE_SCHEMA* s = e->table != nullptr && e->table->state != nullptr ? ftbl_schema(e->table->table) : nullptr;
  if (s == nullptr) sy_msg(e->msg, "table closed or not opened.");
  return s;
}

// The index's field numbers into e->fields.
int read_fields(C_INDEX_EVALUATOR* e, const char* index_name, const char* site) {
  e->field_count = 0;
  C_TABLE_SCHEMA* s = schema_of(e);
  if (s == nullptr) return -1;
  int n = 0;
  // e->fields must already have room for IXEVA_MAX_FIELDS numbers, which is why the entries run
  // ixeva_init before this.
  int st = ftbl_get_index_field_schema(s, index_name != nullptr ? index_name : "", e->fields, &n);
  if (st != 0 || n < 0 || n > IXEVA_MAX_FIELDS) {
    char b[64];
    sy_msg(e->msg, "cannot get index field schema '%s' (%s)",
           sy_shorten_name(b, sizeof b, index_name != nullptr ? index_name : ""), site);
    return st < 0 ? st : -1;
  }
  e->field_count = n;
  return 0;
}

int operators(C_INDEX_EVALUATOR* e, int two_bounds, const char* op, const char* op2, int* code, int* code2) {
  *code = ixeva_operator_code(op);
  *code2 = 0;
  if (*code == 0) return sy_msg(e->msg, "unknown field operator '%s'\n", op != nullptr ? op : "");
  // A missing or empty second operator is no error: code2 stays 0, meaning no second bound.
  if (two_bounds && op2 != nullptr && op2[0] != 0) {
    *code2 = ixeva_operator_code(op2);
    if (*code2 == 0) return sy_msg(e->msg, "unknown field operator '%s'\n", op2);
  }
  return 0;
}

// The position in match_fields decides the bit, from the top down: entry 0 gives 0x80, entry 2
// gives 0x20. A field not listed, or listed ninth or later, gives 0.
uint8_t match_field_bit(C_SEARCH_CONTEXT* c, int32_t field_no) {
  if (c == nullptr || c->match_fields == nullptr) return 0;
  for (int i = 0; i < c->match_field_count && i < kMatchFieldBits; i++)
    if (c->match_fields[i] == field_no) return (uint8_t)(0x80 >> i);
  return 0;
}

// The first source that names a level wins: an option bit, the search context, the language's
// configuration, then the default. A language outside the configured range skips its step rather
// than index past the array.
int compound_level(C_INDEX_EVALUATOR* e, int options, int language) {
  // The shift relies on CL1 to CL5 being neighbouring bits; the lowest one set wins, so CL2 and
  // CL4 together give 2.
  for (int bit = IXEVA_OPTION_CL1, level = 1; bit <= IXEVA_OPTION_CL5; bit <<= 1, level++)
    if (options & bit) return level;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(e->table);
  if (c != nullptr && c->compound_level > 0) return c->compound_level;
  if (language >= 0 && language < CONF_LANG_COUNT) return ts_conf()->lang[language].query_compound_level;
  return kDefaultLevel;
}

// Copies pointers, not arrays. After a call that may change the copy, store must write it back, or
// the evaluator could keep pointers to freed memory.
T_IXEVA_LIST accumulated(C_INDEX_EVALUATOR* e) {
  return T_IXEVA_LIST{e->count, e->ids, e->ranks, e->masks, e->match_bytes};
}
void store(C_INDEX_EVALUATOR* e, const T_IXEVA_LIST& l) {
  e->count = l.count;
  e->ids = l.ids;
  e->ranks = l.ranks;
  e->masks = l.masks;
  e->match_bytes = l.match_bytes;
}

int all_digits(const char* v) {
  for (const char* p = v; *p != 0; p++)
    if (*p < '0' || *p > '9') return 0;
  return 1;
}

// The keyword text of a stored record's field, through the similar-record
// query builder of the driver's table; copied into the builder's keyword
// buffer so that it outlives the builder.
int similar_keywords(C_INDEX_EVALUATOR* e, int32_t field_no, const char* value, int language, int charset,
                     C_WORK_BUFFER* out) {
  // A number past the largest record number is no record number either.
  const long long number = strtoll(value, nullptr, 10);
  // The digit test refuses signs and blanks, which strtoll would accept. 2147483647 passes,
  // 2147483648 fails against INT32_MAX, and an 11-character value fails by length even with
  // leading zeros.
  if (!all_digits(value) || strlen(value) > 10 || number > INT32_MAX)
    return sy_msg(e->msg, "record number required in similar search (C2714)");
  const int32_t record_no = (int32_t)number;
  C_TABLE_SCHEMA* s = schema_of(e);
  if (s == nullptr) return -1;
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  C_SIMILAR_QUERY_BUILDER* b = nullptr;
  const char* text = nullptr;
  // Each step runs only if the one before succeeded, while the release below runs on success and
  // failure alike.
  int st = ev->simq_create(&b, e->msg, e->table);
  if (st == 0) st = ev->simq_prepare(b);
  if (st == 0) st = ev->simq_keywords_of_record(b, s->fields[field_no].name, record_no, language, charset, &text);
  if (st == 0) st = wmbuf_set_text(out, text != nullptr ? text : "");
  ev->simq_release(b);
  return st < 0 ? -1 : 0;
}

// The pipeline at each level of a compound-level method, merged.
int run_levels(C_INDEX_EVALUATOR* e, T_IXEVA_LIST* hits, const char** keywords, int32_t field_no, uint32_t t1,
               uint32_t t2, int op, const char* value, int keyword_list, int method, int32_t distance, int language,
               int charset) {
  static const char* const kTwo[2] = {"C2831", "C2832"};
  static const char* const kFirst[2] = {"C2821", "C2822"};
  static const char* const kSecond[2] = {"C2823", "C2824"};
  // Levels are listed from highest to lowest and the merges below take them in that order, so
  // at[0] holds the highest level.
  int levels[3];
  int n = 0;
  if (method == FDEVA_NATURAL21) levels[n++] = 2, levels[n++] = 1;
  if (method == FDEVA_NATURAL32) levels[n++] = 3, levels[n++] = 2;
  if (method == FDEVA_NATURAL321) levels[n++] = 3, levels[n++] = 2, levels[n++] = 1;
  T_IXEVA_LIST at[3] = {};
  for (int i = 0; i < n; i++) {
    if (ixeva_run_word_query(e, &at[i].ids, &at[i].ranks, nullptr, &at[i].count, keywords, field_no, t1, t2, op,
                             value, keyword_list, method, distance, language, charset, levels[i]) < 0) {
      // Only the earlier levels hold lists: the failing run nulled its own outputs and fills them
      // only on success.
      for (int k = 0; k < i; k++) ixeva_free_list(&at[k]);
      return -1;
    }
  }
  if (n == 2) return ixeva_merge_levels(e->msg, &at[0], &at[1], hits, kTwo);
  // NATURAL321 merges from the tail: levels 2 and 1 become `later`, then level 3 is merged with
  // it.
  T_IXEVA_LIST later = {};
  if (ixeva_merge_levels(e->msg, &at[1], &at[2], &later, kSecond) < 0) {
    // at[0] has not been given to a merge yet, so it is still to be freed here.
    ixeva_free_list(&at[0]);
    return -1;
  }
  return ixeva_merge_levels(e->msg, &at[0], &later, hits, kFirst);
}

// One field's hits of a query entry.
int field_hits(C_INDEX_EVALUATOR* e, T_IXEVA_LIST* hits, const char** keywords, int32_t field_no, int two_bounds,
               int code, const char* value, int code2, const char* value2, int keyword_list, int method,
               int32_t distance, int options, int language, int charset) {
  // The caller leaves `hits` uninitialised and frees it on failure, so it must be cleared before
  // the first return.
  memset(hits, 0, sizeof *hits);
  uint32_t t1 = 0, t2 = 0;
  if (ts2ftbl_field_type(e->table, e->msg, field_no, &t1, &t2) < 0) return -1;
  // Only text, image and audio fields hold words; any other is compared.
  if ((t1 & (FT_TEXT | FT_IMAGE | FT_AUDIO)) == 0) method = FDEVA_SELECT;
  // A select compares the value itself: no word tree is built and the keyword text is empty. The
  // second bound is passed on only when the entry has two.
  if (method == FDEVA_SELECT) {
    *keywords = "";
    if (fdeva_select_field(&e->words, field_no, code, value, two_bounds ? code2 : 0, two_bounds ? value2 : nullptr,
                           charset) < 0)
      return -1;
    fdeva_take_result(&e->words, &hits->ids, &hits->ranks, nullptr, &hits->count);
    return 0;
  }
  // The value is a record number here, not words. That record's keywords replace it and run as a
  // keyword list (the 1) through the same pipeline as a word query.
  if (method == FDEVA_SIMILAR) {
    C_WORK_BUFFER list;
    wmbuf_init(&list, e->msg);
    int st = similar_keywords(e, field_no, value, language, charset, &list);
    if (st == 0)
      st = ixeva_run_word_query(e, &hits->ids, &hits->ranks, nullptr, &hits->count, keywords, field_no, t1, t2,
                                code, list.data != nullptr ? list.data : "", 1, method, distance, language, charset,
                                kDefaultLevel);
    wmbuf_free(&list);
    return st;
  }
  // NATURAL1 is 30, so method 32 runs at level 32 - 30 + 1 = 3; neither options nor context
  // changes it.
  if (method >= FDEVA_NATURAL1 && method <= FDEVA_NATURAL3)
    return ixeva_run_word_query(e, &hits->ids, &hits->ranks, nullptr, &hits->count, keywords, field_no, t1, t2,
                                code, value, keyword_list, method, distance, language, charset,
                                method - FDEVA_NATURAL1 + 1);
  if (method >= FDEVA_NATURAL21 && method <= FDEVA_NATURAL321)
    return run_levels(e, hits, keywords, field_no, t1, t2, code, value, keyword_list, method, distance, language,
                      charset);
  // The only call that keeps the masks; the THRUINDEX methods come this way, and thru_index_filter
  // needs them.
  return ixeva_run_word_query(e, &hits->ids, &hits->ranks, &hits->masks, &hits->count, keywords, field_no, t1, t2,
                              code, value, keyword_list, method, distance, language, charset,
                              compound_level(e, options, language));
}

// The field's match bit and weight on its hits, then the merge.
int merge_field(C_INDEX_EVALUATOR* e, T_IXEVA_LIST* hits, int32_t field_no, int method) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(e->table);
  const int has_weights = c != nullptr && ts2ftbl_has_field_weights(c);
  const int32_t weight = c != nullptr ? ts2ftbl_field_weight(c, field_no) : 0;
  const uint32_t w = rank_shift(weight, 20);
  const uint8_t bit = match_field_bit(c, field_no);
  // Every hit gets the same byte, as it only records which field matched. A field without a bit
  // keeps match_bytes null.
  if (bit != 0 && hits->count > 0) {
    hits->match_bytes = (uint8_t*)wnode_alloc_array((size_t)hits->count, __LINE__);
    if (hits->match_bytes == nullptr) {
      int n = hits->count;
      ixeva_free_list(hits);
      return sy_msg(e->msg, "cannot allocate %d bytes (C9422)", n);
    }
    memset(hits->match_bytes, bit, (size_t)hits->count);
  }
  // Hits of a select carry no ranks, yet a weight needs one per record to apply to, so they start
  // from zeros.
  if (hits->ranks == nullptr && weight > 0 && hits->count > 0) {
    hits->ranks = (uint32_t*)wnode_alloc_array(4 * (size_t)hits->count, __LINE__);
    if (hits->ranks == nullptr) {
      int n = hits->count;
      ixeva_free_list(hits);
      return sy_msg(e->msg, "cannot allocate %d bytes (C9532)", 4 * n);
    }
    memset(hits->ranks, 0, 4 * (size_t)hits->count);
  }
  T_IXEVA_LIST x = accumulated(e);
  int st = ixeva_merge_lists(e->msg, &x, hits, method, w, has_weights);
  // Stored before the status is returned, because the merge works on the copy and may have changed
  // its arrays even when it fails.
  store(e, x);
  return st;
}

// Applies the word minimum to the whole index instead of one field, so it must run after the last
// merge. With SOMEWORD and n = 5 the minimum is 3. n is 0 when no field ran a word query; SOMEWORD
// then gets a minimum of 1 and filters nothing.
void thru_index_filter(C_INDEX_EVALUATOR* e, int method) {
  const int32_t n = e->last_leaf_count;
  T_IXEVA_LIST l = accumulated(e);
  if (method == FDEVA_ALLWORDTHRUINDEX) {
    ixeva_keep_full_masks(&l, n);
  } else if (method == FDEVA_SOMEWORDTHRUINDEX) {
    int32_t m = fdeva_someword_minimum(n - 1);
    if (m > 1) ixeva_keep_min_mask_bits(&l, n, m);
  } else if (method == FDEVA_NATURALTHRUINDEX && n > 0) {
    int32_t m = ts2ftbl_relevant_entry(e->table, 0, n < kMinimumWords ? n : kMinimumWords);
    if (m > 1) ixeva_keep_min_mask_bits(&l, n, m);
  }
  store(e, l);
}

void free_result(C_INDEX_EVALUATOR* e) {
  T_IXEVA_LIST l = accumulated(e);
  ixeva_free_list(&l);
  store(e, l);
}

}  // namespace

// The reader is set up before the parts that are given its address. The word evaluator keeps that
// address, so the structure must not be moved or copied afterwards.
void ixeva_construct(C_INDEX_EVALUATOR* e, char* msg, C_TABLE_HANDLE* h) {
  memset(e, 0, sizeof *e);
  e->msg = msg;
  e->table = h;
  rdpt_init(&e->reader, msg, h);
  wexpr_builder_init(&e->builder, msg, h, &e->reader);
  wparse_init(&e->parser, msg, h);
  fdeva_init(&e->words, &e->reader, msg, h);
}

// The reader goes after the parts that were given its address. Clearing `prepared` together with
// the field array lets a later ixeva_init allocate it again.
void ixeva_destruct(C_INDEX_EVALUATOR* e) {
  free_result(e);
  fdeva_free(&e->words);
  wparse_free(&e->parser);
  wexpr_builder_free(&e->builder);
  rdpt_free(&e->reader);
  wnode_free_array(e->fields);
  e->fields = nullptr;
  e->field_count = 0;
  e->prepared = 0;
}

// Repeated calls do nothing, so the entries can call it on first use. After a failed allocation
// `prepared` stays 0 and the next call tries again.
int ixeva_init(C_INDEX_EVALUATOR* e) {
  if (e->prepared) return 0;
  e->fields = (int32_t*)wnode_alloc_array(4 * IXEVA_MAX_FIELDS, __LINE__);
  if (e->fields == nullptr) return sy_msg(e->msg, "cannot allocate %d bytes (C8511)", 4 * IXEVA_MAX_FIELDS);
  e->prepared = 1;
  return 0;
}

int ixeva_operator_code(const char* op) {
  if (op == nullptr) return 0;
  // The position is the code: "<=" at index 3 gives 4. Reordering the table would change the codes
  // the readers receive.
  static const char* const kExact[] = {"=", "<", ">", "<=", ">="};
  for (int i = 0; i < 5; i++)
    if (strcmp(op, kExact[i]) == 0) return i + 1;
  if (strcasecmp(op, "like") == 0) return 6;
  if (strcasecmp(op, "not like") == 0) return 7;
  return 0;
}

// Turns one value into one field's lists: the builder writes an expression, the parser makes its
// tree, and the word evaluator reduces that to the result taken over at the end. Outputs are
// cleared first, so a failure at an earlier stage leaves them null with a count of 0.
int ixeva_run_word_query(C_INDEX_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint16_t** masks, int32_t* count,
                         const char** keywords, int32_t field_no, uint32_t type1, uint32_t type2, int op,
                         const char* value, int keyword_list, int method, int32_t distance, int language,
                         int charset, int compound_level) {
  *ids = nullptr;
  *ranks = nullptr;
  if (masks != nullptr) *masks = nullptr;
  *count = 0;
  if (wexpr_prepare(&e->builder, value, method, distance, field_no, keyword_list, language, charset,
                    compound_level) < 0)
    return -1;
  *keywords = wexpr_keyword_text(&e->builder);
  const int32_t types[2] = {(int32_t)type1, (int32_t)type2};
  if (parse_word_expr(&e->parser, types, wexpr_expression(&e->builder), method) < 0) return -1;
  // Overwritten by each field's run; thru_index_filter later uses the value of the last one.
  e->last_leaf_count = wparse_leaf_count(&e->parser);
  if (fdeva_eval_tree(&e->words, wparse_root(&e->parser), e->fields, e->field_count, field_no, (int32_t)type1,
                      (int32_t)type2, op, method, language, charset) < 0)
    return -1;
  fdeva_take_result(&e->words, ids, ranks, masks, count);
  return 0;
}

// Hits are merged into what the evaluator already holds, so entries add up until ixeva_take_result
// empties it; a failure here does not clear them. Outside the synonym methods, *keywords ends as
// the text of the last field evaluated.
int ixeva_eval_query(C_INDEX_EVALUATOR* e, const char** keywords, int two_bounds, const char* index_name,
                     const char* op, const char* value, const char* op2, const char* value2, int keyword_list,
                     int method, int32_t distance, int options, int language, int charset) {
  static const char kEmpty[] = "";
  *keywords = kEmpty;
  if (!e->prepared && ixeva_init(e) < 0) return -1;
  // Synonym-aware methods read their terms without a word tree.
  if (fsyn_method(method)) return fsyn_eval_index_entry(e, keywords, index_name, value, method, language, charset);
  if (read_fields(e, index_name, "C5831") < 0) return -1;
  int code = 0, code2 = 0;
  if (operators(e, two_bounds, op, op2, &code, &code2) < 0) return -1;
  if (value == nullptr) value = "";
  e->last_leaf_count = 0;
  // Every field is asked the same value: the language module analyses it
  // once for them all, and nothing of it is kept past this entry.
  struct SharedAnalysis {
    C_WORD_EXPR_BUILDER* b;
    // The destructor ends the sharing on every way out of the loop, the early returns included.
    ~SharedAnalysis() { wexpr_share_analysis(b, 0); }
  } shared{&e->builder};
  wexpr_share_analysis(&e->builder, 1);
  for (int32_t f = 0; f < e->field_count; f++) {
    T_IXEVA_LIST hits;
    if (field_hits(e, &hits, keywords, e->fields[f], two_bounds, code, value, code2, value2, keyword_list, method,
                   distance, options, language, charset) < 0) {
      ixeva_free_list(&hits);
      return -1;
    }
    if (merge_field(e, &hits, e->fields[f], method) < 0) return -1;
  }
  thru_index_filter(e, method);
  return 0;
}

void ixeva_take_result(C_INDEX_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** match_bytes,
                       int32_t* count) {
  *ids = e->ids;
  *count = e->count;
  if (ranks != nullptr)
    *ranks = e->ranks;
  else
    wnode_free_array(e->ranks);
  if (match_bytes != nullptr)
    *match_bytes = e->match_bytes;
  else
    wnode_free_array(e->match_bytes);
  // The masks serve only the filters inside the evaluator, so they are freed, never handed out.
  wnode_free_array(e->masks);
  T_IXEVA_LIST empty = {};
  store(e, empty);
}

// Each field filters the same given ids, not the hits of the field before, and the results are
// merged as selects. Nothing is cleared beforehand, so they join whatever the evaluator already
// holds.
int ixeva_eval_condition(C_INDEX_EVALUATOR* e, const int32_t* ids, int32_t count, int two_bounds,
                         const char* index_name, const char* op, const char* value, const char* op2,
                         const char* value2, int charset) {
  if (!e->prepared && ixeva_init(e) < 0) return -1;
  if (read_fields(e, index_name, "C5822") < 0) return -1;
  int code = 0, code2 = 0;
  if (operators(e, two_bounds, op, op2, &code, &code2) < 0) return -1;
  for (int32_t f = 0; f < e->field_count; f++) {
    if (fdeva_select_among(&e->words, ids, count, e->fields[f], code, value, two_bounds ? code2 : 0,
                           two_bounds ? value2 : nullptr, charset) < 0)
      return -1;
    T_IXEVA_LIST hits = {};
    fdeva_take_result(&e->words, &hits.ids, &hits.ranks, nullptr, &hits.count);
    T_IXEVA_LIST x = accumulated(e);
    int st = ixeva_merge_lists(e->msg, &x, &hits, FDEVA_SELECT, 0, 1);
    store(e, x);
    if (st < 0) return -1;
  }
  return 0;
}

int ixeva_select_entry(C_INDEX_EVALUATOR* e, int max_keys, int max_records, int key_size, char* keys,
                       int32_t** record_lists, int32_t* key_count, int32_t* record_counts, int descending,
                       C_SELECT_CONDITION* cond) {
  *key_count = 0;
  if (!e->prepared && ixeva_init(e) < 0) return -1;
  // An index of no field or of several lists no key: the message says why,
  // and the listing is empty, not failed.
  if (cond == nullptr) return sy_msg(e->msg, "index must have one field in SelectEntry"), 0;
  int32_t field_no = cond->field_no;
  // A named index overrides the condition's own field number and must resolve to exactly one
  // field; without a name the number is used directly.
  if (cond->index_name != nullptr) {
    if (read_fields(e, cond->index_name, "C5831") < 0) return -1;
    if (e->field_count == 0) return sy_msg(e->msg, "index must have one field in SelectEntry"), 0;
    if (e->field_count > 1) return sy_msg(e->msg, "index can't have more than one field in SelectEntry"), 0;
    field_no = e->fields[0];
  }
  if (field_no < 0) return sy_msg(e->msg, "index must have one field in SelectEntry"), 0;
  if (max_keys <= 0) return 0;
  char** texts = (char**)wnode_alloc_array(sizeof(char*) * (size_t)max_keys, __LINE__);
  if (texts == nullptr) return sy_msg(e->msg, "cannot allocate %d bytes (C8512)", (int)(sizeof(char*) * max_keys));
  // Key k starts at k * key_size in the caller's buffer: with a size of 64, key 2 starts at byte
  // 128. The buffer must hold max_keys * key_size bytes, and size_t arithmetic keeps the offset
  // from overflowing an int.
  for (int k = 0; k < max_keys; k++) texts[k] = keys + (size_t)k * (size_t)key_size;
  int n = 0;
  int st = rdpt_list_keys(&e->reader, field_no, max_keys, max_records, key_size, texts, record_lists, &n,
                          record_counts, descending, cond);
  wnode_free_array(texts);
  if (st < 0) return -1;
  *key_count = n;
  return 0;
}
