// Proximity past the occurrence cap; see fd-or-recut.h.
#include "src-ts2/fd-or-recut.h"

#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-oplan.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/fd-or-loc.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

const char kTag[] = "src-ts2/fd-or-recut.cpp";
constexpr int kUniversal = 5;
// The modules never keep more than this many locations of a keyword.
constexpr int32_t kModuleCap = 15;
constexpr int kUnknown = 2;

}  // namespace

// Every occurrence of the cut, in text order: term i is texts[from[i] ..
// from[i] + length[i]) at location place[i].
struct T_RECUT_CACHE {
  int32_t field_no;
  int32_t record;  // -1: nothing cut
  int32_t count;
  char* texts;
  int32_t* from;
  int32_t* length;
  uint16_t* place;
  int failed;  // the callback could not keep the terms
};

namespace {

void clear_cache(T_RECUT_CACHE* c) {
  srch_heap_free(c->texts);
  srch_heap_free(c->from);
  c->texts = nullptr;
  c->from = c->length = nullptr;
  c->place = nullptr;
  c->count = 0;
  c->record = -1;
  c->failed = 0;
}

// Keeps the occurrences of one callback after those of the calls before.
void keep_terms(_term_data* terms, int count, void* user) {
  T_RECUT_CACHE* c = (T_RECUT_CACHE*)user;
  if (terms == nullptr || count <= 0 || c->failed) return;
  const int32_t before = c->count, total = before + count;
  int64_t bytes = before > 0 ? (int64_t)c->from[before - 1] + c->length[before - 1] : 0;
  const int64_t old_bytes = bytes;
  for (int i = 0; i < count; i++) bytes += terms[i].length > 0 && terms[i].text != nullptr ? terms[i].length : 0;
  // One block for the three arrays: from, length (int32) and place.
  int32_t* arrays = (int32_t*)srch_heap_alloc(kTag, __LINE__, (int64_t)total * 10 + 8);
  char* texts = (char*)srch_heap_alloc(kTag, __LINE__, bytes + 1);
  if (arrays == nullptr || texts == nullptr) {
    srch_heap_free(arrays);
    srch_heap_free(texts);
    c->failed = 1;
    return;
  }
  uint16_t* place = (uint16_t*)(arrays + 2 * (int64_t)total);
  if (before > 0) {
    memcpy(texts, c->texts, (size_t)old_bytes);
    memcpy(arrays, c->from, 4 * (size_t)before);
    memcpy(arrays + total, c->length, 4 * (size_t)before);
    memcpy(place, c->place, 2 * (size_t)before);
  }
  int32_t at = (int32_t)old_bytes;
  for (int i = 0; i < count; i++) {
    const int32_t n = terms[i].length > 0 && terms[i].text != nullptr ? terms[i].length : 0;
    if (n > 0) memcpy(texts + at, terms[i].text, (size_t)n);
    arrays[before + i] = at;
    arrays[total + before + i] = n;
    // The highlighting call hands each occurrence with its location in
    // the record's slot.
    place[before + i] = (uint16_t)sy_term_slot_value(terms[i].positions);
    at += n;
  }
  srch_heap_free(c->texts);
  srch_heap_free(c->from);
  c->texts = texts;
  c->from = arrays;
  c->length = arrays + total;
  c->place = place;
  c->count = total;
}

// Cuts the stored value of the record again. 0, kUnknown when the value
// cannot be had or cut, -1 without memory.
int cut_record(C_WORD_EVALUATOR* ev, int32_t record) {
  T_RECUT_CACHE* c = ev->recut;
  if (c->record == record && c->field_no == ev->field_no) return 0;
  clear_cache(c);
  C_TABLE_HANDLE* h = ev->table;
  C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  if (s == nullptr) return kUnknown;
  char scratch[SY_MSG_SIZE] = "";
  C_RECORD_IMAGE img = {};
  if (trec_init_record_image(&img, scratch, s, wsp_heap()) < 0) return kUnknown;
  const char* value = nullptr;
  int32_t length = 0;
  int language = 0, charset = 0;
  int st = trio_read_stored_field(h->owner_session, h->table, &img, record, ev->field_no, &value, &length,
                                  &language, &charset);
  if (st == 0 && value != nullptr && length > 0) {
    if ((uint32_t)ev->field_type1 & FT_UNIVERSAL) language = kUniversal;
    if (language <= 0) language = ev->language;
    if (charset <= 0) charset = ev->charset;
    const int level =
        language > 0 && language < CONF_LANG_COUNT ? ts_conf()->lang[language].query_compound_level : 2;
    c->field_no = ev->field_no;
    st = oplan_extract_keyword_for_highlighting(scratch, keep_terms, c, value, length, language, charset, level,
                                                OPLAN_FLAG_PLAIN);
  } else {
    st = -1;
  }
  trec_free_record_image(&img);
  if (c->failed) {
    clear_cache(c);
    return sy_msg(ev->msg, "cannot allocate the keywords of record %d (C5986)", record);
  }
  if (st < 0) {
    clear_cache(c);
    return kUnknown;
  }
  c->record = record;
  c->field_no = ev->field_no;
  return 0;
}

// A leaf's word as the matcher reads it: quotes around it dropped, one
// final "*" a prefix. 0, or kUnknown for any other wildcard.
int leaf_word(const char* text, const char** word, int32_t* n, int* prefix) {
  const char* w = text != nullptr ? text : "";
  int32_t len = (int32_t)strlen(w);
  if (len >= 2 && w[0] == '"' && w[len - 1] == '"') {
    w++;
    len -= 2;
  }
  *prefix = len > 0 && w[len - 1] == '*';
  if (*prefix) len--;
  for (int32_t i = 0; i < len; i++)
    if (w[i] == '*' || w[i] == '?' || w[i] == '"') return kUnknown;
  if (len == 0) return kUnknown;
  *word = w;
  *n = len;
  return 0;
}

int same_text(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return 0;
  }
  return 1;
}

// A list of locations on the heap, ascending and distinct.
struct Places {
  uint16_t* at = nullptr;
  int32_t count = 0;
  ~Places() { srch_heap_free(at); }
};

int leaf_places(const T_RECUT_CACHE* c, const T_WORD_NODE* leaf, Places* out) {
  const char* w = nullptr;
  int32_t n = 0;
  int prefix = 0;
  if (leaf_word(leaf->text, &w, &n, &prefix) != 0) return kUnknown;
  out->at = (uint16_t*)srch_heap_alloc(kTag, __LINE__, 2 * (int64_t)c->count + 2);
  if (out->at == nullptr) return -1;
  for (int32_t i = 0; i < c->count; i++) {
    const int32_t len = c->length[i];
    if (prefix ? len < n : len != n) continue;
    if (!same_text(c->texts + c->from[i], w, n)) continue;
    const uint16_t p = c->place[i];
    // Parts of one compound share a location, and a module may hand a
    // later word at an earlier place: insert in order, once.
    int32_t k = out->count;
    while (k > 0 && out->at[k - 1] > p) k--;
    if (k > 0 && out->at[k - 1] == p) continue;
    memmove(out->at + k + 1, out->at + k, 2 * (size_t)(out->count - k));
    out->at[k] = p;
    out->count++;
  }
  return 0;
}

void take(Places* to, Places* from) {
  srch_heap_free(to->at);
  to->at = from->at;
  to->count = from->count;
  from->at = nullptr;
  from->count = 0;
}

// The locations the subtree leaves, as the operators leave them on the
// right side (OR: both sides'). 0, kUnknown or -1.
int places_of(const T_RECUT_CACHE* c, const T_WORD_NODE* node, Places* out, int depth) {
  if (node == nullptr || depth > WNODE_MAX_DEPTH) return kUnknown;
  if (node->type & WNODE_WORD) return leaf_places(c, node, out);
  if (node->left == nullptr || node->right == nullptr) return kUnknown;
  Places l, r;
  int st = places_of(c, node->left, &l, depth + 1);
  if (st == 0) st = places_of(c, node->right, &r, depth + 1);
  if (st != 0) return st;
  if (node->type & (WNODE_NEAR | WNODE_WITHIN)) {
    int32_t kept = 0;
    if (l.count > 0 && r.count > 0) {
      if (node->type & WNODE_NEAR)
        loc_match_near(l.at, l.count, r.at, r.count, wnode_distance(node), 0, &kept);
      else
        loc_match_within(l.at, l.count, r.at, r.count, wnode_distance(node), 0, &kept);
    }
    r.count = kept;
    take(out, &r);
  } else if (node->type & WNODE_AND) {
    if (l.count == 0) r.count = 0;
    take(out, &r);
  } else if (node->type & WNODE_ANDNOT) {
    if (r.count > 0) l.count = 0;
    take(out, &l);
  } else if (node->type & WNODE_OR) {
    out->at = (uint16_t*)srch_heap_alloc(kTag, __LINE__, 2 * ((int64_t)l.count + r.count) + 2);
    if (out->at == nullptr) return -1;
    int32_t i = 0, j = 0, k = 0;
    while (i < l.count || j < r.count) {
      uint16_t v;
      if (j >= r.count || (i < l.count && l.at[i] < r.at[j]))
        v = l.at[i++];
      else if (i >= l.count || r.at[j] < l.at[i])
        v = r.at[j++];
      else {
        v = l.at[i++];
        j++;
      }
      out->at[k++] = v;
    }
    out->count = k;
  } else {
    return kUnknown;
  }
  return 0;
}

}  // namespace

int32_t fdor_recut_cap(const C_WORD_EVALUATOR* ev) {
  if (ev->table == nullptr || ev->table->table == nullptr || ev->field_type1 == -1) return 0;
  const uint32_t t = (uint32_t)ev->field_type1;
  if (!(t & FT_TEXT) || (t & (FT_LINE | FT_LINK))) return 0;
  int language = (t & FT_UNIVERSAL) ? kUniversal : ev->language;
  if (language <= 0 || language >= CONF_LANG_COUNT) language = ts_conf()->language;
  if (language <= 0 || language >= CONF_LANG_COUNT) return 0;
  int32_t cap = ts_conf()->lang[language].max_keyword_occurrence;
  if (cap <= 0) return 0;
  return cap < kModuleCap ? cap : kModuleCap;
}

int fdor_recut_confirm(C_WORD_EVALUATOR* ev, const T_WORD_NODE* node, int32_t record, uint16_t* slot,
                       int32_t* kept) {
  C_SEARCH_CONTEXT* ctx = ts2ftbl_context(ev->table);
  if (ctx != nullptr && ts2ftbl_search_timed_out(ctx)) return kUnknown;
  if (ev->recut == nullptr) {
    ev->recut = (T_RECUT_CACHE*)srch_heap_alloc(kTag, __LINE__, sizeof(T_RECUT_CACHE));
    if (ev->recut == nullptr)
      return sy_msg(ev->msg, "cannot allocate %d bytes (C5987)", (int)sizeof(T_RECUT_CACHE));
    memset(ev->recut, 0, sizeof(T_RECUT_CACHE));
    ev->recut->record = -1;
  }
  int st = cut_record(ev, record);
  if (st != 0) return st;
  Places full;
  st = places_of(ev->recut, node, &full, 1);
  if (st == -1) return sy_msg(ev->msg, "cannot allocate the locations of record %d (C5988)", record);
  if (st != 0) return kUnknown;
  if (full.count == 0) return 0;
  const int32_t room = *kept;
  const int32_t n = full.count < room ? full.count : room;
  memcpy(slot, full.at, 2 * (size_t)n);
  *kept = n;
  return 1;
}

void fdor_recut_forget(C_WORD_EVALUATOR* ev) {
  if (ev->recut == nullptr) return;
  clear_cache(ev->recut);
  srch_heap_free(ev->recut);
  ev->recut = nullptr;
}
