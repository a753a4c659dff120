// One full-text condition with its synonyms and keyword slots.
#include "src-ts2/qx-teva-cond.h"

#include <string.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-pars-method.h"
#include "sys/sy-msg.h"

namespace {

// Evaluates one condition and collects its records in the evaluator's accumulator, first for the
// value itself and then, where options and method allow, for its synonyms. Each value goes through
// the index evaluator, its matched words go into a keyword slot whose number is noted on its
// records, and its list is united with the accumulator. The caller then takes the accumulator
// over; the next evaluation or a free drops what was not taken. The last function offers these
// steps through the table of search entries.
const char kQxTevaCondTag[] = "src-ts2/qx-teva-cond";

const T_QX_LIST kEmpty = {0, nullptr, nullptr, nullptr, nullptr};

// Compares whole blank-separated words byte by byte, so case counts and "cat" is not found in
// "cats".
bool word_in(const char* w, size_t n, const char* words) {
  for (const char* p = words; *p;) {
    while (*p == ' ') p++;
    const char* e = p;
    while (*e && *e != ' ') e++;
    if ((size_t)(e - p) == n && n > 0 && memcmp(p, w, n) == 0) return true;
    p = e;
  }
  return false;
}

}  // namespace

// Unites add into acc and uses add up. A record in both lists keeps the higher rank, not a
// combined one as in qxlist_or. If an array cannot be had, both lists are freed and acc is left
// empty.
int qxlist_unite(char* msg, T_QX_LIST* acc, T_QX_LIST* add) {
  if (add->count == 0) {
    qxlist_free(add);
    return 0;
  }
  if (acc->count == 0) {
    qxlist_free(acc);
    *acc = *add;
    *add = kEmpty;
    return 0;
  }
  int64_t n = (int64_t)acc->count + add->count;
  T_QX_LIST u = kEmpty;
  bool ranks = acc->ranks || add->ranks, bytes = acc->match_bytes || add->match_bytes;
  int r = 0;
  if ((u.ids = srch_alloc_int32(kQxTevaCondTag, __LINE__, n)) == nullptr ||
      (ranks && (u.ranks = srch_alloc_uint32(kQxTevaCondTag, __LINE__, n)) == nullptr) ||
      (bytes && (u.match_bytes = srch_alloc_uint8(kQxTevaCondTag, __LINE__, n)) == nullptr) ||
      (u.query_numbers = (int8_t*)srch_alloc_uint8(kQxTevaCondTag, __LINE__, n)) == nullptr)
    r = sy_msg(msg, "cannot allocate %d bytes (C1850)", (int)(n * 4));
  if (r == 0) {
    auto rk = [](const T_QX_LIST* l, int32_t x) { return l->ranks ? l->ranks[x] : 0u; };
    auto qn = [](const T_QX_LIST* l, int32_t x) { return l->query_numbers ? l->query_numbers[x] : (int8_t)-1; };
    auto mb = [](const T_QX_LIST* l, int32_t x) { return l->match_bytes ? l->match_bytes[x] : (uint8_t)0; };
    int32_t i = 0, j = 0, k = 0;
    while (i < acc->count || j < add->count) {
      bool a = j >= add->count || (i < acc->count && acc->ids[i] <= add->ids[j]);
      bool b = i >= acc->count || (j < add->count && add->ids[j] <= acc->ids[i]);
      if (a && b) {
        u.ids[k] = acc->ids[i];
        uint32_t x = rk(acc, i), y = rk(add, j);
        if (ranks) u.ranks[k] = x > y ? x : y;
        // The accumulator's number wins, so a record keeps the slot of the value that found it
        // first. Ranks 40 and 70 with numbers 0 and 1 give rank 70 and number 0.
        u.query_numbers[k] = qn(acc, i) != -1 ? qn(acc, i) : qn(add, j);
        if (bytes) u.match_bytes[k] = (uint8_t)(mb(acc, i) | mb(add, j));
        i++, j++;
      } else {
        const T_QX_LIST* s = a ? acc : add;
        int32_t x = a ? i++ : j++;
        u.ids[k] = s->ids[x];
        if (ranks) u.ranks[k] = rk(s, x);
        u.query_numbers[k] = qn(s, x);
        if (bytes) u.match_bytes[k] = mb(s, x);
      }
      k++;
    }
    u.count = k;
  } else {
    qxlist_free(&u);
  }
  qxlist_free(add);
  qxlist_free(acc);
  if (r == 0) *acc = u;
  return r;
}

namespace {

// The matched words into the slots: the number of the slot they took, or -1.
int8_t keep_words(const T_QX_SLOTS* s, const char* words, int exclude) {
  if (s == nullptr || s->texts == nullptr || s->lengths == nullptr || s->used == nullptr || words == nullptr ||
      words[0] == 0 || s->size <= 0)
    return -1;
  if (exclude) {
    // An excluded condition takes its words out of the slots filled so far and uses no slot
    // itself.
    for (int32_t i = 0; i < *s->used && i < s->limit; i++) s->lengths[i] = qxeva_remove_words(s->texts[i], words);
    return -1;
  }
  int32_t at = *s->used;
  // The number must fit an int8_t, so no slot above 127 is used even if limit is larger. Full
  // slots are no error: the records stay, with -1 as their number.
  if (at < 0 || at >= s->limit || at > 127) return -1;
  size_t n = strlen(words);
  if (n > (size_t)s->size - 1) n = (size_t)s->size - 1;
  memcpy(s->texts[at], words, n);
  s->texts[at][n] = 0;
  s->lengths[at] = (int32_t)n;
  *s->used = at + 1;
  return (int8_t)at;
}

// One value through the index evaluator, united into the accumulator.
int index_step(C_QUERY_EVA* e, const char* index, const char* op, const char* value, int verbatim, int method,
               int distance, int levels, const T_QX_SLOTS* slots, int exclude, int synonym, int language,
               int charset) {
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  const char* words = nullptr;
  if (ev->ixeva_eval_query(e->index_eva, &words, index, op, value, verbatim, method, distance, levels, language,
                           charset) < 0)
    return -1;
  T_QX_LIST l = kEmpty;
  if (ev->ixeva_take_result(e->index_eva, &l.ids, &l.ranks, &l.match_bytes, &l.count) < 0) return -1;
  int8_t q = keep_words(slots, words, exclude);
  if (l.count > 0) {
    l.query_numbers = (int8_t*)srch_alloc_uint8(kQxTevaCondTag, __LINE__, l.count);
    if (l.query_numbers == nullptr) {
      qxlist_free(&l);
      return sy_msg(e->msg, "cannot allocate %d bytes (C1851)", l.count);
    }
    // A q of -1 is stored as byte 255 and reads back as -1 from the signed array.
    memset(l.query_numbers, (uint8_t)q, (size_t)l.count);
  }
  // Synonym hits carry no rank and count as 0 in the union, so a record that the value itself also
  // found keeps its own rank.
  if (synonym) {
    srch_heap_free(l.ranks);
    l.ranks = nullptr;
  }
  return qxlist_unite(e->msg, &e->acc, &l);
}

}  // namespace

// Compacts the text in place: the write position never passes the word being read, and runs of
// blanks shrink to one. "red green blue" without "green" becomes "red blue", length 8.
int32_t qxeva_remove_words(char* text, const char* words) {
  size_t out = 0;
  for (const char* p = text; *p;) {
    while (*p == ' ') p++;
    const char* w = p;
    while (*p && *p != ' ') p++;
    size_t n = (size_t)(p - w);
    if (n == 0 || word_in(w, n, words)) continue;
    if (out > 0) text[out++] = ' ';
    memmove(text + out, w, n);
    out += n;
  }
  text[out] = 0;
  return (int32_t)out;
}

void qxeva_eva_init(C_QUERY_EVA* e, char* msg, C_TABLE_HANDLE* table) {
  // Zeroing gives an empty accumulator, a null index evaluator and prepared 0, the state that free
  // and prepare test for. Anything held before is overwritten, so a used evaluator must be freed
  // first.
  memset(e, 0, sizeof *e);
  e->msg = msg;
  e->table = table;
  synlist_init(&e->synonyms, msg, table);
}

void qxeva_eva_free(C_QUERY_EVA* e) {
  qxlist_free(&e->acc);
  if (e->index_eva != nullptr) ts2eval_entries()->ixeva_release(e->index_eva);
  e->index_eva = nullptr;
  synlist_reset(&e->synonyms, e->msg);
  smem_free(&e->synonyms.pool);
  e->prepared = 0;
}

int qxeva_eva_prepare(C_QUERY_EVA* e) {
  if (e->prepared) return 0;
  const T_SEARCH_ENTRIES* ev = ts2eval_entries();
  if (ev->ixeva_create(&e->index_eva, e->msg, e->table) < 0) {
    // Null keeps qxeva_eva_free from releasing an evaluator that was never created.
    e->index_eva = nullptr;
    return -1;
  }
  if (ev->ixeva_init(e->index_eva) < 0) return -1;
  e->prepared = 1;
  return 0;
}

int qxeva_eval_condition(C_QUERY_EVA* e, const char* index, const char* op, const char* value, int verbatim,
                         int method, int word_distance, uint32_t options, const T_QX_SLOTS* slots, int exclude,
                         int language, int charset) {
  // Drops a result nobody took, so that the records of two conditions never mix.
  qxlist_free(&e->acc);
  if (qxeva_eva_prepare(e) < 0) return -1;
  // The condition's CL1..CL5 option sets the compound level of its words.
  const int levels = (int)(options & (SO_CL1 | SO_CL2 | SO_CL3 | SO_CL4 | SO_CL5));
  int r = index_step(e, index, op, value, verbatim, method, word_distance, levels, slots, exclude, 0, language,
                     charset);
  // These three methods get no synonym step, whatever the option says. Synonyms run with verbatim
  // 0, and the first failure ends the loop.
  if (r == 0 && (options & SO_SYNONYM) && method != SM_SIMILAR && method != SM_ALLWORDSYN &&
      method != SM_ALLWORDTHRUINDEXSYN) {
    char** list = nullptr;
    int32_t count = 0;
    r = ixeva_synonym_list(&e->synonyms, e->msg, &list, &count, value, language, charset);
    for (int32_t i = 0; r == 0 && i < count; i++)
      r = index_step(e, index, op, list[i], 0, method, word_distance, levels, slots, exclude, 1, language, charset);
  }
  // Records collected before the failure are dropped, but words already put into slots stay there.
  // A positive status becomes -1, so callers can test for a negative one.
  if (r != 0) {
    qxlist_free(&e->acc);
    return r < 0 ? r : -1;
  }
  return 0;
}

// Moves the arrays to the caller, who must free them. ids and count must be given; any other part
// passed as null is freed here, because the accumulator is emptied afterwards and its pointer
// would be lost.
void qxeva_take_result(C_QUERY_EVA* e, int32_t** ids, uint32_t** ranks, int8_t** query_numbers,
                       uint8_t** match_bytes, int32_t* count) {
  T_QX_LIST& l = e->acc;
  *ids = l.ids;
  *count = l.count;
  if (ranks != nullptr) *ranks = l.ranks; else srch_heap_free(l.ranks);
  if (query_numbers != nullptr) *query_numbers = l.query_numbers; else srch_heap_free(l.query_numbers);
  if (match_bytes != nullptr) *match_bytes = l.match_bytes; else srch_heap_free(l.match_bytes);
  l = kEmpty;
}

// The entries hand the evaluator out as a C_QX_EVALUATOR pointer and cast it back to C_QUERY_EVA,
// so they accept only a handle made by this qxeva_create.
void qxeva_fill_entries(T_SEARCH_ENTRIES* t) {
  t->qxeva_create = [](C_QX_EVALUATOR** out, char* msg, C_TABLE_HANDLE* h) {
    C_QUERY_EVA* e = (C_QUERY_EVA*)srch_heap_alloc(kQxTevaCondTag, __LINE__, sizeof(C_QUERY_EVA));
    *out = (C_QX_EVALUATOR*)e;
    if (e == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C86833)", (int)sizeof(C_QUERY_EVA));
    qxeva_eva_init(e, msg, h);
    return 0;
  };
  t->qxeva_release = [](C_QX_EVALUATOR* e) {
    if (e == nullptr) return;
    qxeva_eva_free((C_QUERY_EVA*)e);
    srch_heap_free(e);
  };
  t->qxeva_init = [](C_QX_EVALUATOR* e) { return qxeva_eva_prepare((C_QUERY_EVA*)e); };
  t->qxeva_eval_condition = [](C_QX_EVALUATOR* e, const char* index_name, const char* op, const char* value,
                               int verbatim, int method, int rank_option, int, int keyword_limit, char** keywords,
                               int32_t* keyword_lengths, int32_t* keyword_count, int keyword_size, int exclude,
                               int language, int charset) {
    T_QX_SLOTS s{keyword_limit, keywords, keyword_lengths, keyword_count, keyword_size};
    // The options are 0 here, so a condition evaluated through the table gets no synonyms and no
    // compound level; rank_option is passed on as the word distance.
    return qxeva_eval_condition((C_QUERY_EVA*)e, index_name, op, value, verbatim, method, rank_option, 0, &s,
                                exclude, language, charset);
  };
  t->qxeva_take_result = [](C_QX_EVALUATOR* e, int32_t** ids, uint32_t** ranks, uint8_t** query_numbers,
                            uint8_t** match_bytes, int32_t* count) {
    // The query numbers go out as unsigned bytes, so the caller reads 255 where there is none.
    qxeva_take_result((C_QUERY_EVA*)e, ids, ranks, (int8_t**)query_numbers, match_bytes, count);
    return 0;
  };
}
