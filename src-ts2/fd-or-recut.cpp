// Proximity past the occurrence cap; see fd-or-recut.h.
#include "src-ts2/fd-or-recut.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-oplan.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/fd-or-bytes.h"
#include "src-ts2/fd-or-gap.h"
#include "src-ts2/fd-or-loc.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

const char kFdOrRecutTag[] = "src-ts2/fd-or-recut.cpp";
constexpr int kUniversal = 5;
// The modules never keep more than this many locations of a keyword.
constexpr int32_t kModuleCap = 15;
constexpr int kUnknown = 2;
// Anchors of one tree kept at most; past that the values are cut whole.
constexpr int32_t kMaxAnchors = 16;
// A stretch reaches this many blank-separated pieces either way for each
// location the subtree's words may lie apart, and kSpanMargin more: a
// piece holds at least one location, a piece of a word and its sentence's
// full stop may hold two.
constexpr int32_t kPiecesPerLocation = 2;
constexpr int32_t kSpanMargin = 4;
// Before a stretch is cut, the words of the match must all stand within
// this many pieces more than the span either way of the rarest one: a
// piece holds at least one location, save the odd piece of marks the
// reader drops.
constexpr int32_t kTestMargin = 2;
// An anchor converted to the value's charset is at most this long.
constexpr int kAnchorRoom = FDOR_WORD_BYTES_MAX + 1;
// The verdicts of stretches of one tree kept by their bytes: so many at
// most, and their bytes at most so many, so a tree's memo stays small.
constexpr int32_t kMemoSlots = 8192;  // a power of two, twice the entries
constexpr int32_t kMemoEntries = kMemoSlots / 2;
constexpr int64_t kMemoBytes = 1 << 20;
constexpr int64_t kMemoFirstBytes = 1 << 14;

std::atomic<int> g_reference{0};
std::atomic<int64_t> g_bytes{0};
std::atomic<int64_t> g_values{0};

}  // namespace

// One verdict of the memo: the stretch's bytes are memo_text[from, from +
// length).
struct T_RECUT_MEMO {
  uint64_t hash;
  int64_t from;
  int32_t length;
  int16_t language, charset;
  int verdict;
};

// Every occurrence of one record's cut, in text order per stretch: term i
// is texts[from[i] .. from[i] + length[i]) at location place[i] of
// stretch[i], full[i] 1 where its word came with as many places as the
// module hands a call (some may be lost); whole is 1 when the one stretch
// is the whole value. A record
// judged as it was read (one top, fdor_recut_confirm) keeps no terms, only
// its verdict.
struct T_RECUT_RECORD {
  int32_t record;
  int verdict;  // -1, or the verdict of a record judged as it was read
  int32_t count;
  int32_t stretches;
  int whole;
  int state;  // 0 cut, kUnknown when the value could not be had or cut
  char* texts;
  int32_t* from;
  int32_t* length;
  int32_t* stretch;
  uint16_t* place;
  uint8_t* full;
  int32_t bytes;  // of texts
  int lines;      // places are (line, word) pairs, matched line by line
  // A merged cut hands at most so many places of a word a call (0: every
  // place): a word with as many in a stretch may have lost some there.
  int32_t cap;
};

struct T_RECUT_CACHE {
  int32_t field_no;
  // The plan of the tree: the anchors' texts (keyword charset), the widest
  // span in locations, or whole when the values are cut whole.
  char* anchors[kMaxAnchors];
  int32_t anchor_count;
  int32_t span;
  int whole;
  // Of a tree with one top: the words every match holds all of (its
  // leaves but those under an OR); a stretch without one of them as bytes
  // cannot hold a match and is not cut.
  char* required[kMaxAnchors];
  int32_t required_count;
  int32_t tops;
  // The anchors' and required words' bytes in the charset of the values,
  // converted once for the tree (bytes_from to bytes_to; -1 before the
  // first value); a word whose bytes cannot be had has length 0.
  int bytes_from, bytes_to;
  T_WORD_BYTES* anchor_bytes;
  T_WORD_BYTES* required_bytes;
  // Of a tree with one top: its verdicts on stretches already cut, by the
  // stretch's bytes, language and charset (the same bytes cut the same
  // way), in an open table of kMemoSlots (0 free, else entry + 1).
  T_RECUT_MEMO* memo;
  int32_t* memo_slots;
  char* memo_text;
  int32_t memo_count;
  int64_t memo_bytes, memo_room;
  // The cuts, ascending by record.
  T_RECUT_RECORD* records;
  int32_t count, room;
  // The records deferred to the top of a chain: the first deferred_sorted
  // ascending and distinct, those after them added since.
  int32_t* deferred;
  int32_t deferred_count, deferred_room;
  int32_t deferred_sorted;
  int failed;  // the callback could not keep the terms
};

namespace {

void free_record(T_RECUT_RECORD* r) {
  srch_heap_free(r->texts);
  srch_heap_free(r->from);
  memset(r, 0, sizeof *r);
}

void clear_cache(T_RECUT_CACHE* c) {
  for (int32_t i = 0; i < c->anchor_count; i++) srch_heap_free(c->anchors[i]);
  for (int32_t i = 0; i < c->required_count; i++) srch_heap_free(c->required[i]);
  for (int32_t i = 0; i < c->count; i++) free_record(&c->records[i]);
  srch_heap_free(c->records);
  srch_heap_free(c->deferred);
  srch_heap_free(c->anchor_bytes);
  srch_heap_free(c->memo);
  srch_heap_free(c->memo_slots);
  srch_heap_free(c->memo_text);
  memset(c, 0, sizeof *c);
  c->field_no = -1;
  c->bytes_from = c->bytes_to = -1;
}

T_RECUT_CACHE* cache_of(C_WORD_EVALUATOR* ev) {
  if (ev->recut == nullptr) {
    ev->recut = (T_RECUT_CACHE*)srch_heap_alloc(kFdOrRecutTag, __LINE__, sizeof(T_RECUT_CACHE));
    if (ev->recut == nullptr) {
      sy_msg(ev->msg, "cannot allocate %d bytes (C5987)", (int)sizeof(T_RECUT_CACHE));
      return nullptr;
    }
    memset(ev->recut, 0, sizeof(T_RECUT_CACHE));
    ev->recut->field_no = -1;
    ev->recut->bytes_from = ev->recut->bytes_to = -1;
  }
  return ev->recut;
}

// The terms of one highlighting call, or of one cut as the index makes it
// (merged: each word once with its places), kept after those before them.
struct Keeper {
  T_RECUT_RECORD* r;
  int32_t stretch;
  int failed;
  int merged;
};

// The occurrences one term stands for; a merged term without its places
// stands for none.
int32_t occurrences_of(const Keeper* k, const _term_data& t) {
  if (!k->merged) return 1;
  return t.count > 0 && t.positions != nullptr ? t.count : 0;
}

// Whether the module may have dropped places of the term: the cap counts
// each word's own places, those the module already kept once.
int at_cap(const Keeper* k, const _term_data& t) { return k->merged && k->r->cap > 0 && t.count >= k->r->cap; }

void keep_terms(_term_data* terms, int count, void* user) {
  Keeper* k = (Keeper*)user;
  T_RECUT_RECORD* c = k->r;
  if (terms == nullptr || count <= 0 || k->failed) return;
  int32_t occurrences = 0;
  for (int i = 0; i < count; i++) occurrences += occurrences_of(k, terms[i]);
  const int32_t before = c->count, total = before + occurrences;
  int64_t bytes = c->bytes;
  for (int i = 0; i < count; i++)
    bytes += terms[i].length > 0 && terms[i].text != nullptr ? (int64_t)terms[i].length * occurrences_of(k, terms[i])
                                                              : 0;
  // One block for the five arrays: from, length, stretch (int32), place,
  // full.
  int32_t* arrays = (int32_t*)srch_heap_alloc(kFdOrRecutTag, __LINE__, (int64_t)total * 15 + 8);
  char* texts = (char*)srch_heap_alloc(kFdOrRecutTag, __LINE__, bytes + 1);
  if (arrays == nullptr || texts == nullptr) {
    srch_heap_free(arrays);
    srch_heap_free(texts);
    k->failed = 1;
    return;
  }
  uint16_t* place = (uint16_t*)(arrays + 3 * (int64_t)total);
  uint8_t* full = (uint8_t*)(place + total);
  if (before > 0) {
    memcpy(texts, c->texts, (size_t)c->bytes);
    memcpy(arrays, c->from, 4 * (size_t)before);
    memcpy(arrays + total, c->length, 4 * (size_t)before);
    memcpy(arrays + 2 * (int64_t)total, c->stretch, 4 * (size_t)before);
    memcpy(place, c->place, 2 * (size_t)before);
    memcpy(full, c->full, (size_t)before);
  }
  int32_t at = c->bytes, e = before;
  for (int i = 0; i < count; i++) {
    const int32_t n = terms[i].length > 0 && terms[i].text != nullptr ? terms[i].length : 0;
    const int32_t m = occurrences_of(k, terms[i]);
    const uint8_t capped = (uint8_t)at_cap(k, terms[i]);
    for (int32_t o = 0; o < m; o++, e++) {
      if (n > 0) memcpy(texts + at, terms[i].text, (size_t)n);
      arrays[e] = at;
      arrays[total + e] = n;
      arrays[2 * (int64_t)total + e] = k->stretch;
      // The highlighting call hands each occurrence with its location in
      // the record's slot, a merged term its places as an array.
      place[e] = k->merged ? ((const uint16_t*)terms[i].positions)[o]
                           : (uint16_t)sy_term_slot_value(terms[i].positions);
      full[e] = capped;
      at += n;
    }
  }
  srch_heap_free(c->texts);
  srch_heap_free(c->from);
  c->texts = texts;
  c->from = arrays;
  c->length = arrays + total;
  c->stretch = arrays + 2 * (int64_t)total;
  c->place = place;
  c->full = full;
  c->count = total;
  c->bytes = at;
}

int is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

unsigned char lower(unsigned char x) { return x >= 'A' && x <= 'Z' ? (unsigned char)(x - 'A' + 'a') : x; }

int same_text(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (lower((unsigned char)a[i]) != lower((unsigned char)b[i])) return 0;
  return 1;
}

// Back from `at` over `pieces` blank-separated pieces, to a piece's start.
int32_t reach_back(const char* v, int32_t at, int32_t pieces) {
  int32_t p = at;
  while (p > 0 && !is_blank(v[p - 1])) p--;
  for (int32_t k = 0; k < pieces && p > 0; k++) {
    while (p > 0 && is_blank(v[p - 1])) p--;
    while (p > 0 && !is_blank(v[p - 1])) p--;
  }
  return p;
}

// Forward from `at` over `pieces` pieces, to a piece's end.
int32_t reach_forward(const char* v, int32_t length, int32_t at, int32_t pieces) {
  int32_t p = at;
  while (p < length && !is_blank(v[p])) p++;
  for (int32_t k = 0; k < pieces && p < length; k++) {
    while (p < length && is_blank(v[p])) p++;
    while (p < length && !is_blank(v[p])) p++;
  }
  return p;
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

// A list of locations on the heap, ascending and distinct.
struct Places {
  uint16_t* at = nullptr;
  int32_t count = 0;
  ~Places() { srch_heap_free(at); }
};

int leaf_places(const T_RECUT_RECORD* c, int32_t stretch, const T_WORD_NODE* leaf, Places* out) {
  const char* w = nullptr;
  int32_t n = 0;
  int prefix = 0;
  if (leaf_word(leaf->text, &w, &n, &prefix) != 0) return kUnknown;
  out->at = (uint16_t*)srch_heap_alloc(kFdOrRecutTag, __LINE__, 2 * (int64_t)c->count + 2);
  if (out->at == nullptr) return -1;
  for (int32_t i = 0; i < c->count; i++) {
    if (c->stretch[i] != stretch) continue;
    const int32_t len = c->length[i];
    if (prefix ? len < n : len != n) continue;
    if (!same_text(c->texts + c->from[i], w, n)) continue;
    // One word of the leaf whose places may be lost leaves the stretch
    // untold; many words a prefix matches, each under the cap, do not.
    if (c->full[i]) return kUnknown;
    out->at[out->count++] = c->place[i];
  }
  // Parts of one compound share a location, and a module may hand a later
  // word at an earlier place: in order, once.
  std::sort(out->at, out->at + out->count);
  out->count = (int32_t)(std::unique(out->at, out->at + out->count) - out->at);
  return 0;
}

void take(Places* to, Places* from) {
  srch_heap_free(to->at);
  to->at = from->at;
  to->count = from->count;
  from->at = nullptr;
  from->count = 0;
}

// The locations the subtree leaves in one stretch, as the operators leave
// them on the right side (OR: both sides'). 0, kUnknown or -1.
int places_of(const T_RECUT_RECORD* c, int32_t stretch, const T_WORD_NODE* node, Places* out, int depth) {
  if (node == nullptr || depth > WNODE_MAX_DEPTH) return kUnknown;
  if (node->type & WNODE_WORD) return leaf_places(c, stretch, node, out);
  if (node->left == nullptr || node->right == nullptr) return kUnknown;
  Places l, r;
  int st = places_of(c, stretch, node->left, &l, depth + 1);
  if (st == 0) st = places_of(c, stretch, node->right, &r, depth + 1);
  if (st != 0) return st;
  if (node->type & (WNODE_NEAR | WNODE_WITHIN)) {
    int32_t kept = 0;
    if (l.count > 0 && r.count > 0) {
      if (node->type & WNODE_NEAR)
        loc_match_near(l.at, l.count, r.at, r.count, wnode_distance(node), c->lines, &kept);
      else
        loc_match_within(l.at, l.count, r.at, r.count, wnode_distance(node), c->lines, &kept);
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
    out->at = (uint16_t*)srch_heap_alloc(kFdOrRecutTag, __LINE__, 2 * ((int64_t)l.count + r.count) + 2);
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

// A word of the plan in the value's charset; 0, or -1 when it cannot be
// had.
int word_bytes(const char* word, int keyword_charset, int value_charset, T_WORD_BYTES* out) {
  const int32_t len = (int32_t)strlen(word);
  int ascii = 1;
  for (int32_t i = 0; i < len; i++)
    if ((unsigned char)word[i] >= 0x80) ascii = 0;
  if (ascii || keyword_charset == value_charset) return fdor_bytes_prepare(out, word, len);
  if (keyword_charset != CS_EUCKR || value_charset != CS_UTF8) return -1;
  char scratch[SY_MSG_SIZE] = "";
  char bytes[kAnchorRoom];
  int out_len = 0;
  if (mod_ucc_ksc_to_utf8(scratch, word, len, bytes, kAnchorRoom, &out_len) < 0 || out_len <= 0 ||
      out_len >= kAnchorRoom)
    return -1;
  return fdor_bytes_prepare(out, bytes, out_len);
}

// The plan's words in the value's charset, converted once for the tree
// and again only for a value of another charset. 0, or -1 without memory.
int words_in_charset(T_RECUT_CACHE* c, int keyword_charset, int value_charset) {
  if (c->anchor_bytes != nullptr && c->bytes_from == keyword_charset && c->bytes_to == value_charset) return 0;
  if (c->anchor_bytes == nullptr) {
    c->anchor_bytes =
        (T_WORD_BYTES*)srch_heap_alloc(kFdOrRecutTag, __LINE__, 2 * kMaxAnchors * (int64_t)sizeof(T_WORD_BYTES));
    if (c->anchor_bytes == nullptr) return -1;
    c->required_bytes = c->anchor_bytes + kMaxAnchors;
  }
  for (int32_t i = 0; i < c->anchor_count; i++)
    if (word_bytes(c->anchors[i], keyword_charset, value_charset, &c->anchor_bytes[i]) < 0)
      c->anchor_bytes[i].length = 0;
  for (int32_t i = 0; i < c->required_count; i++)
    if (word_bytes(c->required[i], keyword_charset, value_charset, &c->required_bytes[i]) < 0)
      c->required_bytes[i].length = 0;
  c->bytes_from = keyword_charset;
  c->bytes_to = value_charset;
  return 0;
}

// A growing array on the kernel heap.
template <typename T>
struct Grow {
  T* at = nullptr;
  int32_t count = 0, room = 0;
  Grow() = default;
  Grow(const Grow&) = delete;
  Grow& operator=(const Grow&) = delete;
  ~Grow() { srch_heap_free(at); }
  // 0, or -1 without memory.
  int add(const T& v) {
    if (count == room) {
      const int32_t more = room > 0 ? 2 * room : 16;
      T* bigger = (T*)srch_heap_alloc(kFdOrRecutTag, __LINE__, (int64_t)more * (int64_t)sizeof(T));
      if (bigger == nullptr) return -1;
      if (count > 0) memcpy(bigger, at, sizeof(T) * (size_t)count);
      srch_heap_free(at);
      at = bigger;
      room = more;
    }
    at[count++] = v;
    return 0;
  }
};

// One stretch of a value: [from, to).
struct Stretch {
  int32_t from, to;
};

// Every occurrence of the word in the value, ascending; 0, or -1 without
// memory.
int occurrences(const char* v, int32_t length, const T_WORD_BYTES* w, Grow<int32_t>* out) {
  for (int32_t at = fdor_bytes_next(v, 0, length, w); at >= 0; at = fdor_bytes_next(v, at + 1, length, w))
    if (out->add(at) < 0) return -1;
  return 0;
}

// The stretches in value order, those that meet merged.
void merge(Grow<Stretch>* s) {
  std::sort(s->at, s->at + s->count, [](const Stretch& x, const Stretch& y) { return x.from < y.from; });
  int32_t k = 0;
  for (int32_t i = 0; i < s->count; i++) {
    if (k > 0 && s->at[i].from <= s->at[k - 1].to)
      s->at[k - 1].to = std::max(s->at[k - 1].to, s->at[i].to);
    else
      s->at[k++] = s->at[i];
  }
  s->count = k;
}

// The stretches around every occurrence of the plan's anchors. 0, 1 when
// an anchor cannot be searched for (the whole value is cut), -1 without
// memory.
int anchor_stretches(const T_RECUT_CACHE* c, const char* v, int32_t length, Grow<Stretch>* out) {
  const int32_t reach = kPiecesPerLocation * c->span + kSpanMargin;
  for (int32_t a = 0; a < c->anchor_count; a++) {
    const T_WORD_BYTES* w = &c->anchor_bytes[a];
    if (w->length == 0) return 1;
    for (int32_t at = fdor_bytes_next(v, 0, length, w); at >= 0; at = fdor_bytes_next(v, at + 1, length, w))
      if (out->add({reach_back(v, at, reach), reach_forward(v, length, at + w->length, reach)}) < 0) return -1;
  }
  merge(out);
  return 0;
}

// Of a tree with one top: the occurrences in the value of each word every
// match holds (none for a word that cannot be searched for), and which of
// them is the rarest. 1 with *rarest, 0 when one is missing from the
// value, 2 when no word can be searched for, -1 without memory.
int required_occurrences(const T_RECUT_CACHE* c, const char* v, int32_t length, Grow<int32_t>* at,
                         int32_t* rarest) {
  *rarest = -1;
  for (int32_t w = 0; w < c->required_count; w++) {
    if (c->required_bytes[w].length == 0) continue;
    if (occurrences(v, length, &c->required_bytes[w], &at[w]) < 0) return -1;
    if (at[w].count == 0) return 0;
    if (*rarest < 0 || at[w].count < at[*rarest].count) *rarest = w;
  }
  return *rarest < 0 ? 2 : 1;
}

// Of a tree with one top: the stretches around the occurrences of the
// rarest of the words every match holds, where each other such word
// stands within the top's span of it; none where one of them is missing.
// A word that cannot be searched for is a word less to test. 0, 1 when
// no word can be searched for (the anchors decide), -1 without memory.
int top_stretches(const T_RECUT_CACHE* c, const char* v, int32_t length, Grow<Stretch>* out) {
  Grow<int32_t> at[kMaxAnchors];
  int32_t rarest = -1;
  const int found = required_occurrences(c, v, length, at, &rarest);
  if (found <= 0) return found;
  if (found == 2) return 1;
  const int32_t test = c->span + kTestMargin, reach = kPiecesPerLocation * c->span + kSpanMargin;
  const int32_t n = c->required_bytes[rarest].length;
  for (int32_t i = 0; i < at[rarest].count; i++) {
    const int32_t x = at[rarest].at[i];
    const int32_t from = reach_back(v, x, test), to = reach_forward(v, length, x + n, test);
    int near = 1;
    for (int32_t w = 0; w < c->required_count && near; w++)
      if (w != rarest && c->required_bytes[w].length > 0)
        near = fdor_bytes_within(at[w].at, at[w].count, c->required_bytes[w].length, from, to);
    if (near && out->add({reach_back(v, x, reach), reach_forward(v, length, x + n, reach)}) < 0) return -1;
  }
  merge(out);
  return 0;
}

// The line of the value that holds byte `at`: [from, to), its line feed
// left out.
Stretch line_of(const char* v, int32_t length, int32_t at) {
  int32_t from = at, to = at;
  while (from > 0 && v[from - 1] != '\n') from--;
  while (to < length && v[to] != '\n') to++;
  return {from, to};
}

// Of a line-structured value, whose words stand together only within one
// line: the lines that hold an occurrence of the plan's words. With one
// top, the lines of the rarest word every match holds that hold each
// other such word too (none where one is missing from the value); else the
// lines of every anchor's occurrences; every line where the values are
// cut whole or a word cannot be searched for. Each line is cut on its own,
// from its start, as the index numbers its lines. 0, or -1 without memory.
int line_stretches(const T_RECUT_CACHE* c, const char* v, int32_t length, int every, Grow<Stretch>* out) {
  int whole = every || c->whole;
  if (!whole && c->tops == 1 && c->required_count > 0) {
    Grow<int32_t> at[kMaxAnchors];
    int32_t rarest = -1;
    const int found = required_occurrences(c, v, length, at, &rarest);
    if (found <= 0) return found;
    if (found == 1) {
      // An occurrence inside the line last looked at is in that line: a
      // long line is scanned once, not once for each of its words.
      Stretch line = {0, -1};
      for (int32_t i = 0; i < at[rarest].count; i++) {
        if (at[rarest].at[i] <= line.to) continue;
        line = line_of(v, length, at[rarest].at[i]);
        int near = 1;
        for (int32_t w = 0; w < c->required_count && near; w++)
          if (w != rarest && c->required_bytes[w].length > 0)
            near = fdor_bytes_within(at[w].at, at[w].count, c->required_bytes[w].length, line.from, line.to);
        if (near && out->add(line) < 0) return -1;
      }
      return 0;
    }
  }
  for (int32_t a = 0; a < c->anchor_count && !whole; a++)
    if (c->anchor_bytes[a].length == 0) whole = 1;
  if (whole) {
    for (int32_t from = 0; from < length;) {
      const Stretch line = line_of(v, length, from);
      if (line.to > line.from && out->add(line) < 0) return -1;
      from = line.to + 1;
    }
    return 0;
  }
  for (int32_t a = 0; a < c->anchor_count; a++) {
    const T_WORD_BYTES* w = &c->anchor_bytes[a];
    Stretch line = {0, -1};
    for (int32_t at = fdor_bytes_next(v, 0, length, w); at >= 0; at = fdor_bytes_next(v, at + 1, length, w)) {
      if (at <= line.to) continue;
      line = line_of(v, length, at);
      if (out->add(line) < 0) return -1;
    }
  }
  merge(out);
  return 0;
}

uint64_t text_hash(const char* s, int32_t n) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (int32_t i = 0; i < n; i++) h = (h ^ (unsigned char)s[i]) * 1099511628211ull;
  return h;
}

// The memo's verdict on a stretch of these bytes, or -1.
int memo_find(const T_RECUT_CACHE* c, const char* s, int32_t n, int language, int charset, uint64_t h) {
  if (c->memo_slots == nullptr) return -1;
  for (uint32_t k = (uint32_t)h & (kMemoSlots - 1);; k = (k + 1) & (kMemoSlots - 1)) {
    const int32_t e = c->memo_slots[k];
    if (e == 0) return -1;
    const T_RECUT_MEMO& m = c->memo[e - 1];
    if (m.hash == h && m.length == n && m.language == language && m.charset == charset &&
        memcmp(c->memo_text + m.from, s, (size_t)n) == 0)
      return m.verdict;
  }
}

// Keeps a verdict unless the memo is full or memory short (a verdict less
// to find again, never a wrong one). The bytes' room starts small and
// doubles up to kMemoBytes.
void memo_keep(T_RECUT_CACHE* c, const char* s, int32_t n, int language, int charset, uint64_t h, int verdict) {
  if (c->memo_count >= kMemoEntries || c->memo_bytes + n > kMemoBytes) return;
  if (c->memo_slots == nullptr) {
    c->memo_slots = (int32_t*)srch_heap_alloc(kFdOrRecutTag, __LINE__, 4 * (int64_t)kMemoSlots);
    c->memo = (T_RECUT_MEMO*)srch_heap_alloc(kFdOrRecutTag, __LINE__, kMemoEntries * (int64_t)sizeof(T_RECUT_MEMO));
    if (c->memo_slots == nullptr || c->memo == nullptr) {
      srch_heap_free(c->memo_slots);
      srch_heap_free(c->memo);
      c->memo_slots = nullptr;
      c->memo = nullptr;
      return;
    }
    memset(c->memo_slots, 0, 4 * (size_t)kMemoSlots);
  }
  if (c->memo_bytes + n > c->memo_room) {
    int64_t room = c->memo_room > 0 ? c->memo_room : kMemoFirstBytes;
    while (room < c->memo_bytes + n) room *= 2;
    if (room > kMemoBytes) room = kMemoBytes;
    char* more = (char*)srch_heap_alloc(kFdOrRecutTag, __LINE__, room);
    if (more == nullptr) return;
    if (c->memo_bytes > 0) memcpy(more, c->memo_text, (size_t)c->memo_bytes);
    srch_heap_free(c->memo_text);
    c->memo_text = more;
    c->memo_room = room;
  }
  uint32_t k = (uint32_t)h & (kMemoSlots - 1);
  while (c->memo_slots[k] != 0) k = (k + 1) & (kMemoSlots - 1);
  memcpy(c->memo_text + c->memo_bytes, s, (size_t)n);
  c->memo[c->memo_count] = {h, c->memo_bytes, n, (int16_t)language, (int16_t)charset, verdict};
  c->memo_slots[k] = ++c->memo_count;
  c->memo_bytes += n;
}

// How one record's value is cut: its language, charset and level; a
// line-structured value as its index cuts it (the field's flags), where a
// word with the module's cap of places may have lost some.
struct Cut {
  int language, charset, level;
  int lines;
  uint32_t flags;
  int32_t cap;
};

// Cuts one stretch and appends its terms to r as stretch `index`. 0, -1
// without memory, kUnknown when the module fails on it.
int cut_stretch(T_RECUT_RECORD* r, int32_t index, const char* s, int32_t n, const Cut& how) {
  char scratch[SY_MSG_SIZE] = "";
  Keeper k = {r, index, 0, how.lines};
  r->lines = how.lines;
  r->cap = how.lines ? how.cap : 0;
  g_bytes.fetch_add(n, std::memory_order_relaxed);
  const int st = how.lines ? ftix_cut_text(scratch, how.flags, s, n, how.language, how.charset, keep_terms, &k)
                           : oplan_extract_keyword_for_highlighting(scratch, keep_terms, &k, s, n, how.language,
                                                                    how.charset, how.level, OPLAN_FLAG_PLAIN);
  if (k.failed) return -1;
  return st < 0 ? kUnknown : 0;
}

// The one top's verdict on the record: its stretches in value order, each
// cut (unless the tree met its bytes before) until one holds a match. 1, 0
// or kUnknown as fdor_recut_confirm answers; -1 without memory.
int judge(T_RECUT_CACHE* c, const T_WORD_NODE* node, const char* v, int32_t length, const Grow<Stretch>& s,
          const Cut& how, uint16_t* slot, int32_t* kept) {
  for (int32_t i = 0; i < s.count; i++) {
    const char* text = v + s.at[i].from;
    const int32_t n = s.at[i].to - s.at[i].from;
    const int whole = n == length;
    const uint64_t h = whole ? 0 : text_hash(text, n);
    int verdict = whole ? -1 : memo_find(c, text, n, how.language, how.charset, h);
    if (verdict < 0) {
      T_RECUT_RECORD one = {};
      int st = cut_stretch(&one, 0, text, n, how);
      Places full;
      if (st == 0) st = places_of(&one, 0, node, &full, 1);
      free_record(&one);
      if (st != 0) return st;
      verdict = full.count > 0;
      if (!whole) memo_keep(c, text, n, how.language, how.charset, h, verdict);
      // Locations of a stretch count from its start: only the whole
      // value's stand for the record's.
      if (verdict && whole) {
        const int32_t k = full.count < *kept ? full.count : *kept;
        if (k > 0) memcpy(slot, full.at, 2 * (size_t)k);
        *kept = k;
        return 1;
      }
    }
    if (verdict) {
      *kept = 0;
      return 1;
    }
  }
  return 0;
}

// Cuts the stored value of the record (its stretches, or the whole) into
// r, or, where one top asks and the reference form is off, judges it at
// once into r->verdict, writing the locations as fdor_recut_confirm does.
// 0, or -1 with the message without memory; r->state kUnknown when the
// value cannot be had or cut.
int cut_record(C_WORD_EVALUATOR* ev, T_RECUT_CACHE* c, T_RECUT_RECORD* r, const T_WORD_NODE* node,
               uint16_t* slot, int32_t* kept) {
  C_TABLE_HANDLE* h = ev->table;
  C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  r->state = kUnknown;
  r->verdict = -1;
  if (s == nullptr) return 0;
  char scratch[SY_MSG_SIZE] = "";
  C_RECORD_IMAGE img = {};
  if (trec_init_record_image(&img, scratch, s, wsp_heap()) < 0) return 0;
  const char* value = nullptr;
  int32_t length = 0;
  int language = 0, charset = 0;
  int st = trio_read_stored_field(h->owner_session, h->table, &img, r->record, ev->field_no, &value, &length,
                                  &language, &charset);
  g_values.fetch_add(1, std::memory_order_relaxed);
  int failed = 0;
  if (st == 0 && value != nullptr && length > 0) {
    if ((uint32_t)ev->field_type1 & FT_UNIVERSAL) language = kUniversal;
    if (language <= 0) language = ev->language;
    if (charset <= 0) charset = ev->charset;
    const int known = language > 0 && language < CONF_LANG_COUNT;
    const uint32_t flags = (uint32_t)ev->field_type1;
    const int lines = fdor_gap_lines(ev);
    const Cut how = {language, charset, known ? ts_conf()->lang[language].query_compound_level : 2, lines, flags,
                     fdor_recut_cap(ev)};
    const int keyword_charset = known ? ts_conf()->lang[language].keyword_charset : 0;
    const int reference = fdor_recut_reference();
    Grow<Stretch> found;
    int f = 1;  // 1: the whole value
    if (words_in_charset(c, keyword_charset, charset) < 0) {
      f = -1;
    } else if (lines) {
      f = line_stretches(c, value, length, reference, &found);
    } else if (!c->whole && !reference) {
      if (c->tops == 1 && c->required_count > 0) f = top_stretches(c, value, length, &found);
      if (f == 1) f = anchor_stretches(c, value, length, &found);
    }
    if (f == 1) {
      found.count = 0;
      if (found.add({0, length}) < 0) f = -1;
    }
    if (f < 0) {
      failed = 1;
    } else if (c->tops == 1 && !reference && node != nullptr) {
      st = judge(c, node, value, length, found, how, slot, kept);
      if (st == -1) failed = 1;
      if (st == 0 || st == 1) {
        r->verdict = st;
        r->state = 0;
      }
    } else {
      r->whole = found.count == 1 && found.at[0].from == 0 && found.at[0].to == length;
      st = 0;
      for (int32_t i = 0; i < found.count && st == 0; i++)
        st = cut_stretch(r, i, value + found.at[i].from, found.at[i].to - found.at[i].from, how);
      if (st == -1) failed = 1;
      r->stretches = found.count;
      if (st == 0) r->state = 0;
    }
  }
  trec_free_record_image(&img);
  if (failed) return sy_msg(ev->msg, "cannot allocate the keywords of record %d (C5986)", r->record);
  return 0;
}

// The cut of the record, made on first use (*fresh 1, the verdict of a
// judged record then written as cut_record says). Null with the message
// without memory.
T_RECUT_RECORD* record_cut(C_WORD_EVALUATOR* ev, T_RECUT_CACHE* c, int32_t record, const T_WORD_NODE* node,
                           uint16_t* slot, int32_t* kept, int* fresh) {
  *fresh = 0;
  // A record once cut is found again; the walks go up the ids.
  int32_t lo = 0, hi = c->count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (c->records[mid].record < record)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < c->count && c->records[lo].record == record) return &c->records[lo];
  if (c->count == c->room) {
    const int32_t room = c->room > 0 ? 2 * c->room : 16;
    T_RECUT_RECORD* more =
        (T_RECUT_RECORD*)srch_heap_alloc(kFdOrRecutTag, __LINE__, (int64_t)room * (int64_t)sizeof(T_RECUT_RECORD));
    if (more == nullptr) {
      sy_msg(ev->msg, "cannot allocate the keywords of record %d (C5986)", record);
      return nullptr;
    }
    if (c->count > 0) memcpy(more, c->records, sizeof(T_RECUT_RECORD) * (size_t)c->count);
    srch_heap_free(c->records);
    c->records = more;
    c->room = room;
  }
  memmove(c->records + lo + 1, c->records + lo, sizeof(T_RECUT_RECORD) * (size_t)(c->count - lo));
  c->count++;
  T_RECUT_RECORD* r = &c->records[lo];
  memset(r, 0, sizeof *r);
  r->record = record;
  if (cut_record(ev, c, r, node, slot, kept) < 0) {
    free_record(r);
    memmove(c->records + lo, c->records + lo + 1, sizeof(T_RECUT_RECORD) * (size_t)(c->count - lo - 1));
    c->count--;
    return nullptr;
  }
  *fresh = 1;
  return r;
}

// Adds a leaf's word to a list of the plan unless it is there; 0, or -1
// when the word cannot be read or the list is full.
int add_word(char** list, int32_t* count, const T_WORD_NODE* leaf) {
  const char* w = nullptr;
  int32_t n = 0;
  int prefix = 0;
  if (leaf_word(leaf->text, &w, &n, &prefix) != 0) return -1;
  for (int32_t i = 0; i < *count; i++)
    if ((int32_t)strlen(list[i]) == n && memcmp(list[i], w, (size_t)n) == 0) return 0;
  if (*count == kMaxAnchors) return -1;
  char* copy = (char*)srch_heap_alloc(kFdOrRecutTag, __LINE__, n + 1);
  if (copy == nullptr) return -1;
  memcpy(copy, w, (size_t)n);
  copy[n] = 0;
  list[(*count)++] = copy;
  return 0;
}

// The words every match of the subtree holds one of, added to the plan;
// 0, or -1 when they cannot be told (the values are then cut whole).
int add_anchors(T_RECUT_CACHE* c, const T_WORD_NODE* node, int depth) {
  if (node == nullptr || depth > WNODE_MAX_DEPTH) return -1;
  if (node->type & WNODE_WORD) return add_word(c->anchors, &c->anchor_count, node);
  if (node->type & WNODE_OR) {
    if (add_anchors(c, node->left, depth + 1) < 0) return -1;
    return add_anchors(c, node->right, depth + 1);
  }
  return add_anchors(c, node->left, depth + 1);
}

// The words every match of the subtree holds all of: its leaves through
// NEAR and WITHIN (those under an OR may stand in for each other).
void add_required(T_RECUT_CACHE* c, const T_WORD_NODE* node, int depth) {
  if (node == nullptr || depth > WNODE_MAX_DEPTH) return;
  if (node->type & WNODE_WORD) {
    // A word that cannot be kept is a word less to look for, never a
    // wrong answer.
    add_word(c->required, &c->required_count, node);
    return;
  }
  if (!(node->type & (WNODE_NEAR | WNODE_WITHIN))) return;
  add_required(c, node->left, depth + 1);
  add_required(c, node->right, depth + 1);
}

// How many locations apart the subtree's words may stand at most; -1
// without a bound.
int32_t span_of(const T_WORD_NODE* node, int depth) {
  if (node == nullptr || depth > WNODE_MAX_DEPTH) return -1;
  if (node->type & WNODE_WORD) return 0;
  const int32_t l = span_of(node->left, depth + 1), r = span_of(node->right, depth + 1);
  if (l < 0 || r < 0) return -1;
  if (node->type & WNODE_OR) return std::max(l, r);
  if (!(node->type & (WNODE_NEAR | WNODE_WITHIN))) return -1;
  const int32_t d = wnode_distance(node);
  if (d >= WNODE_DISTANCE_UNLIMITED) return -1;
  return l + r + d;
}

int is_proximity(const T_WORD_NODE* n) { return n != nullptr && (n->type & (WNODE_NEAR | WNODE_WITHIN)) != 0; }

// Marks what feeds a NEAR or WITHIN and plans the tops of the chains.
void plan_node(T_RECUT_CACHE* c, T_WORD_NODE* node, int feeds, int depth) {
  if (node == nullptr || depth > WNODE_MAX_DEPTH) return;
  node->feeds_proximity = feeds;
  if (node->type & WNODE_WORD) return;
  if (is_proximity(node)) {
    // Every top counts, also after one made the values be cut whole: a
    // record is judged for its one top only where the tree has one.
    if (!feeds && ++c->tops == 1) add_required(c, node, depth);
    if (!feeds && !c->whole) {
      const int32_t span = span_of(node, depth);
      if (span < 0 || add_anchors(c, node, depth) < 0)
        c->whole = 1;
      else
        c->span = std::max(c->span, span);
    }
    plan_node(c, node->left, 1, depth + 1);
    plan_node(c, node->right, 1, depth + 1);
    return;
  }
  // AND keeps the right side's locations, ANDNOT the left's, OR both.
  const int left = (node->type & (WNODE_OR | WNODE_ANDNOT)) ? feeds : 0;
  const int right = (node->type & (WNODE_OR | WNODE_AND)) ? feeds : 0;
  plan_node(c, node->left, left, depth + 1);
  plan_node(c, node->right, right, depth + 1);
}

}  // namespace

int32_t fdor_recut_cap(const C_WORD_EVALUATOR* ev) {
  if (ev->table == nullptr || ev->table->table == nullptr || ev->field_type1 == -1) return 0;
  const uint32_t t = (uint32_t)ev->field_type1;
  if (!(t & FT_TEXT) || (t & FT_LINK)) return 0;
  int language = (t & FT_UNIVERSAL) ? kUniversal : ev->language;
  if (language <= 0 || language >= CONF_LANG_COUNT) language = ts_conf()->language;
  if (language <= 0 || language >= CONF_LANG_COUNT) return 0;
  int32_t cap = ts_conf()->lang[language].max_keyword_occurrence;
  if (cap <= 0) return 0;
  return cap < kModuleCap ? cap : kModuleCap;
}

int fdor_recut_plan(C_WORD_EVALUATOR* ev, T_WORD_NODE* root) {
  T_RECUT_CACHE* c = cache_of(ev);
  if (c == nullptr) return -1;
  clear_cache(c);
  fdor_gap_reset(ev);
  c->field_no = ev->field_no;
  plan_node(c, root, 0, 1);
  return 0;
}

int fdor_recut_confirm(C_WORD_EVALUATOR* ev, const T_WORD_NODE* node, int32_t record, uint16_t* slot,
                       int32_t* kept) {
  C_SEARCH_CONTEXT* ctx = ts2ftbl_context(ev->table);
  if (ctx != nullptr && ts2ftbl_search_timed_out(ctx)) return kUnknown;
  T_RECUT_CACHE* c = cache_of(ev);
  if (c == nullptr) return -1;
  if (c->field_no != ev->field_no) {
    // A tree evaluated without a plan: every value is cut whole.
    clear_cache(c);
    c->field_no = ev->field_no;
    c->whole = 1;
  }
  int fresh = 0;
  T_RECUT_RECORD* r = record_cut(ev, c, record, node, slot, kept, &fresh);
  if (r == nullptr) return -1;
  if (r->state != 0) return kUnknown;
  if (r->verdict >= 0) {
    // Judged when it was cut, the locations written then.
    if (!fresh && r->verdict == 1) *kept = 0;
    return r->verdict;
  }
  for (int32_t s = 0; s < r->stretches; s++) {
    Places full;
    const int st = places_of(r, s, node, &full, 1);
    if (st == -1) return sy_msg(ev->msg, "cannot allocate the locations of record %d (C5988)", record);
    if (st != 0) return kUnknown;
    if (full.count == 0) continue;
    // Locations of a stretch count from its start: only the whole value's
    // stand for the record's.
    if (r->whole) {
      const int32_t n = full.count < *kept ? full.count : *kept;
      if (n > 0) memcpy(slot, full.at, 2 * (size_t)n);
      *kept = n;
    } else {
      *kept = 0;
    }
    return 1;
  }
  return 0;
}

int fdor_recut_defer(C_WORD_EVALUATOR* ev, int32_t record) {
  T_RECUT_CACHE* c = cache_of(ev);
  if (c == nullptr) return -1;
  if (c->deferred_count == c->deferred_room) {
    const int32_t room = c->deferred_room > 0 ? 2 * c->deferred_room : 64;
    int32_t* more = (int32_t*)srch_heap_alloc(kFdOrRecutTag, __LINE__, 4 * (int64_t)room);
    if (more == nullptr) return sy_msg(ev->msg, "cannot allocate %d bytes (C5989)", 4 * room);
    if (c->deferred_count > 0) memcpy(more, c->deferred, 4 * (size_t)c->deferred_count);
    srch_heap_free(c->deferred);
    c->deferred = more;
    c->deferred_room = room;
  }
  c->deferred[c->deferred_count++] = record;
  return 0;
}

void fdor_recut_settle(C_WORD_EVALUATOR* ev) {
  T_RECUT_CACHE* c = ev->recut;
  if (c == nullptr || c->deferred_sorted == c->deferred_count) return;
  std::sort(c->deferred, c->deferred + c->deferred_count);
  c->deferred_count = (int32_t)(std::unique(c->deferred, c->deferred + c->deferred_count) - c->deferred);
  c->deferred_sorted = c->deferred_count;
}

int fdor_recut_deferred(const C_WORD_EVALUATOR* ev, int32_t record) {
  const T_RECUT_CACHE* c = ev->recut;
  if (c == nullptr || c->deferred_sorted == 0) return 0;
  return std::binary_search(c->deferred, c->deferred + c->deferred_sorted, record) ? 1 : 0;
}

void fdor_recut_forget(C_WORD_EVALUATOR* ev) {
  fdor_gap_forget(ev);
  if (ev->recut == nullptr) return;
  clear_cache(ev->recut);
  srch_heap_free(ev->recut);
  ev->recut = nullptr;
}

void fdor_recut_set_reference(int on) { g_reference.store(on ? 1 : 0, std::memory_order_relaxed); }

int fdor_recut_reference() { return g_reference.load(std::memory_order_relaxed); }

int64_t fdor_recut_bytes() { return g_bytes.load(std::memory_order_relaxed); }

int64_t fdor_recut_values() { return g_values.load(std::memory_order_relaxed); }
