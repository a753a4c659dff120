// The synonym-aware term lookup; see fs-syn-lookup.h.
#include "src-ts2/fs-syn-lookup.h"

#include <stdio.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-oplan.h"
#include "src-ts2/fd-ix-eval.h"
#include "src-ts2/fd-or-wnode.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-pars-method.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-term-data.h"

namespace {

const char kFsSynLookupTag[] = "src-ts2/ts2-fstsyn.cpp";
// Compound level for a language number outside the configuration's table; see keywords.
constexpr int kDefaultLevel = 2;
constexpr int32_t kSynonymTerms = 100;
// A record has a single match byte, so no more than eight match fields can have a bit in it.
constexpr int kMatchFieldBits = 8;

// A term cut from a text and the query word it came from.
struct Pair {
  // NUL-ended copy in the lookup's pool.
  char* text;
  // Slot value of the term's position; groups_of_terms takes neighbours with the same number as
  // parts of one compound.
  int32_t word;
};
struct Pairs {
  C_SYNONYM_TERM_LOOKUP* l;
  Pair* items;
  int32_t count;
  int32_t room;
  // Set to -1 by on_terms when an allocation fails, because the callback itself returns nothing;
  // keywords reads it after the extraction.
  int status;
};

// Takes a block from the lookup's pool; blocks are not freed singly but end together when the pool
// is reset or freed. A size of 0 is raised to 8, so null means failure even for an empty list, as
// when a text gives no terms in alternative_of_text.
void* take(C_SYNONYM_TERM_LOOKUP* l, int64_t size, const char* site) {
  void* p = smem_alloc(&l->pool, size > 0 ? size : 8);
  if (p == nullptr) sy_msg(l->msg, "cannot allocate %lld bytes (%s)", (long long)size, site);
  return p;
}

// Callback of the keyword extraction. Adds the terms to the Pairs behind user in the order they
// arrive, which groups_of_terms needs to see the parts of a compound side by side. After a
// failure, later calls return at once.
void on_terms(_term_data* terms, int n, void* user) {
  Pairs* p = (Pairs*)user;
  if (p->status < 0) return;
  for (int i = 0; i < n; i++) {
    if (terms[i].text == nullptr || terms[i].length <= 0) continue;
    if (p->count == p->room) {
      // Room goes 16, 32, 64: the 17th term moves the list to a new block. The old block simply
      // stays in the pool until its reset.
      const int32_t room = p->room > 0 ? p->room * 2 : 16;
      Pair* grown = (Pair*)take(p->l, (int64_t)room * (int64_t)sizeof(Pair), "C73161");
      if (grown == nullptr) {
        p->status = -1;
        return;
      }
      if (p->count > 0) memcpy(grown, p->items, (size_t)p->count * sizeof(Pair));
      p->items = grown;
      p->room = room;
    }
    char* t = (char*)take(p->l, (int64_t)terms[i].length + 1, "C73163");
    if (t == nullptr) {
      p->status = -1;
      return;
    }
    memcpy(t, terms[i].text, (size_t)terms[i].length);
    t[terms[i].length] = 0;
    p->items[p->count++] = Pair{t, sy_term_slot_value(terms[i].positions)};
  }
}

// Cuts a text into terms with their word numbers. An empty text succeeds with no terms and skips
// the extractor. Failure can show in two places, the extractor's own result and the status left by
// on_terms, and both must be checked.
int keywords(C_SYNONYM_TERM_LOOKUP* l, const char* text, int language, int charset, Pairs* out) {
  *out = Pairs{l, nullptr, 0, 0, 0};
  const size_t n = strlen(text);
  if (n == 0) return 0;
  // The extractor takes the length as an int; this bound keeps the cast below from overflowing.
  if (n > 0x7fffff00u) return sy_msg(l->msg, "query of %zu bytes too long (C73164)", n);
  int level = kDefaultLevel;
  if (language >= 0 && language < CONF_LANG_COUNT) level = ts_conf()->lang[language].query_compound_level;
  int st = oplan_extract_keyword_from_query_string(l->msg, on_terms, out, text, (int)n, language, charset, level,
                                                   OPLAN_FLAG_PLAIN);
  if (st < 0) return st;
  return out->status < 0 ? -1 : 0;
}

int alternative_of_text(C_SYNONYM_TERM_LOOKUP* l, const char* text, int language, int charset,
                        T_FSYN_ALTERNATIVE* a) {
  a->count = 0;
  a->terms = nullptr;
  Pairs p;
  if (keywords(l, text, language, charset, &p) < 0) return -1;
  a->terms = (char**)take(l, (int64_t)p.count * (int64_t)sizeof(char*), "C73165");
  if (a->terms == nullptr) return -1;
  // Shares the text pointers instead of copying: the texts already live in the same pool as the
  // alternative.
  for (int32_t i = 0; i < p.count; i++) a->terms[i] = p.items[i].text;
  a->count = p.count;
  return 0;
}

// The synonyms of a text; the texts live in the lookup's synonym area until
// the next call.
int synonyms(C_SYNONYM_TERM_LOOKUP* l, const char* text, int language, int charset, int32_t* count, char*** out) {
  *count = 0;
  // Both blocks are taken once per search and reused by later calls. prepare clears the two
  // pointers when it resets the pool, which makes the next search take new ones.
  if (l->area == nullptr) l->area = (char*)take(l, FSYN_SYNONYM_AREA, "C73166");
  if (l->area_terms == nullptr) l->area_terms = (char**)take(l, kSynonymTerms * (int64_t)sizeof(char*), "C73167");
  if (l->area == nullptr || l->area_terms == nullptr) return -1;
  *out = l->area_terms;
  return synx_term_synonyms(&l->expander, l->msg, count, l->area_terms, kSynonymTerms, text, language, charset,
                            l->area, FSYN_SYNONYM_AREA);
}

// A group: first the given terms, then each synonym's terms; synonyms
// that give no terms are left out.
int make_group(C_SYNONYM_TERM_LOOKUP* l, char** own, int32_t own_count, int32_t syn_count, char** syns,
               int language, int charset, T_FSYN_GROUP* g) {
  g->count = 0;
  // One slot more than there are synonyms, for the own terms.
  g->alternatives = (T_FSYN_ALTERNATIVE*)take(l, ((int64_t)syn_count + 1) * (int64_t)sizeof(T_FSYN_ALTERNATIVE),
                                              "C73168");
  if (g->alternatives == nullptr) return -1;
  if (own_count > 0) {
    T_FSYN_ALTERNATIVE* a = &g->alternatives[g->count++];
    a->terms = (char**)take(l, (int64_t)own_count * (int64_t)sizeof(char*), "C73169");
    if (a->terms == nullptr) return -1;
    // Copies the pointer array, since groups_of_terms reuses its own array for the next group.
    memcpy(a->terms, own, (size_t)own_count * sizeof(char*));
    a->count = own_count;
  }
  for (int32_t i = 0; i < syn_count; i++) {
    T_FSYN_ALTERNATIVE* a = &g->alternatives[g->count];
    // Cutting a synonym copies its terms into the pool, so the group outlives the next call of
    // synonyms, which overwrites the area that syns points into.
    if (alternative_of_text(l, syns[i] != nullptr ? syns[i] : "", language, charset, a) < 0) return -1;
    // A slot without terms is not counted and the next synonym overwrites it. Own terms plus
    // synonyms of 2, 0 and 1 terms give 3 alternatives.
    if (a->count > 0) g->count++;
  }
  return 0;
}

// Makes room for a group at index group_count but does not count it; the caller raises group_count
// once the group is filled. Room goes 8, 16, 32. Growing moves the array, so a pointer to a group
// must be taken after this call.
int add_group(C_SYNONYM_TERM_LOOKUP* l, int32_t* room, T_FSYN_GROUP** groups) {
  if (l->group_count < *room) return 0;
  const int32_t r = *room > 0 ? *room * 2 : 8;
  T_FSYN_GROUP* g = (T_FSYN_GROUP*)take(l, (int64_t)r * (int64_t)sizeof(T_FSYN_GROUP), "C73170");
  if (g == nullptr) return -1;
  if (l->group_count > 0) memcpy(g, *groups, (size_t)l->group_count * sizeof(T_FSYN_GROUP));
  *groups = g;
  *room = r;
  return 0;
}

// Tries the value as one phrase and expects group_count to be 0. When the value has no synonyms it
// returns success with no group, which tells fsyn_groups_of to go on word by word. Otherwise the
// whole query becomes a single group.
int groups_of_value(C_SYNONYM_TERM_LOOKUP* l, const char* value, int language, int charset) {
  int32_t n = 0;
  char** syns = nullptr;
  if (synonyms(l, value, language, charset, &n, &syns) < 0) return -1;
  if (n == 0) return 0;
  // The synonyms live in the synonym area: cut them into the pool first.
  T_FSYN_ALTERNATIVE own;
  if (alternative_of_text(l, value, language, charset, &own) < 0) return -1;
  int32_t room = 0;
  if (add_group(l, &room, &l->groups) < 0) return -1;
  if (make_group(l, own.terms, own.count, n, syns, language, charset, &l->groups[0]) < 0) return -1;
  // A group left without alternatives is not counted, so fsyn_groups_of still falls back to the
  // single words.
  l->group_count = l->groups[0].count > 0 ? 1 : 0;
  return 0;
}

// Builds a group per compound or single term. Parts a, b, c of one word are first looked up as
// "abc". With two or more synonyms they form one group whose first alternative needs a, b and c.
// With fewer, a gets a group of its own and the loop then tries "bc", so a compound is shortened
// from the front.
int groups_of_terms(C_SYNONYM_TERM_LOOKUP* l, const char* value, int language, int charset) {
  Pairs p;
  if (keywords(l, value, language, charset, &p) < 0) return -1;
  int32_t room = 0;
  // Large enough for the longest possible run, where all terms belong to one compound.
  char** own = (char**)take(l, ((int64_t)p.count + 1) * (int64_t)sizeof(char*), "C73171");
  if (own == nullptr) return -1;
  for (int32_t i = 0; i < p.count;) {
    int32_t end = i + 1;
    while (end < p.count && p.items[end].word == p.items[i].word) end++;
    if (add_group(l, &room, &l->groups) < 0) return -1;
    T_FSYN_GROUP* g = &l->groups[l->group_count];
    int32_t n = 0;
    char** syns = nullptr;
    if (end - i > 1) {
      // The compound as written.
      int64_t size = 1;
      // With the 1 for the NUL, this is exactly what the strcat calls below fill.
      for (int32_t k = i; k < end; k++) size += (int64_t)strlen(p.items[k].text);
      char* joined = (char*)take(l, size, "C73172");
      if (joined == nullptr) return -1;
      joined[0] = 0;
      for (int32_t k = i; k < end; k++) strcat(joined, p.items[k].text);
      if (synonyms(l, joined, language, charset, &n, &syns) < 0) return -1;
      // With fewer than two synonyms the compound makes no group; the look-up of the single term
      // below then replaces n and syns.
      if (n >= 2) {
        for (int32_t k = i; k < end; k++) own[k - i] = p.items[k].text;
        if (make_group(l, own, end - i, n, syns, language, charset, g) < 0) return -1;
        l->group_count++;
        i = end;
        continue;
      }
    }
    if (synonyms(l, p.items[i].text, language, charset, &n, &syns) < 0) return -1;
    own[0] = p.items[i].text;
    if (make_group(l, own, 1, n, syns, language, charset, g) < 0) return -1;
    l->group_count++;
    i++;
  }
  return 0;
}

// Gathers the terms of all alternatives, synonyms included, into the buffer whose text run hands
// to the caller. It needs finished groups, and as groups may share a term, the buffer goes through
// kwbuf_unique last.
int collect_terms(C_SYNONYM_TERM_LOOKUP* l) {
  kwbuf_clear(&l->keywords);
  for (int32_t g = 0; g < l->group_count; g++)
    for (int32_t a = 0; a < l->groups[g].count; a++)
      for (int32_t t = 0; t < l->groups[g].alternatives[a].count; t++)
        if (kwbuf_append_text(&l->keywords, l->msg, l->groups[g].alternatives[a].terms[t]) < 0) return -1;
  return kwbuf_unique(&l->keywords, l->msg);
}

// ---- record lists ----

struct List {
  // Number of entries in ids and, when present, in masks.
  int32_t count;
  // Ascending, on the search layer's heap. intersect, unite and the byte placement in add_field
  // walk lists side by side and give wrong results without this order.
  int32_t* ids;
  uint64_t* masks;  // or null
};

// Leaves an empty list behind, so a second drop on an error path does not free the arrays twice.
void drop(List* x) {
  srch_heap_free(x->ids);
  srch_heap_free(x->masks);
  *x = List{0, nullptr, nullptr};
}

// Allocates at least one id, so null means failure, not an empty list.
int32_t* new_ids(char* msg, int64_t n, const char* site) {
  int32_t* p = (int32_t*)srch_heap_alloc(kFsSynLookupTag, __LINE__, (n > 0 ? n : 1) * 4);
  if (p == nullptr) sy_msg(msg, "cannot allocate %lld bytes (%s)", (long long)(n > 0 ? n : 1) * 4, site);
  return p;
}

// a AND b, both taken over.
int intersect(char* msg, List* a, List* b, List* out) {
  *out = List{0, nullptr, nullptr};
  // An empty side settles the result without an allocation. Here and on the other paths both
  // inputs are dropped, so a caller must not use or free them afterwards.
  if (a->count == 0 || b->count == 0) {
    drop(a);
    drop(b);
    return 0;
  }
  // The result cannot be longer than the shorter list.
  const int64_t n = a->count < b->count ? a->count : b->count;
  int32_t* ids = new_ids(msg, n, "C73162");
  if (ids == nullptr) {
    drop(a);
    drop(b);
    return -1;
  }
  int32_t i = 0, j = 0, k = 0;
  // Lists 2 5 9 and 5 7 9 give 5 9. Masks are not carried over; the lists that come here have
  // none.
  while (i < a->count && j < b->count) {
    if (a->ids[i] < b->ids[j])
      i++;
    else if (a->ids[i] > b->ids[j])
      j++;
    else
      ids[k++] = a->ids[i], i++, j++;
  }
  drop(a);
  drop(b);
  out->ids = ids;
  out->count = k;
  return 0;
}

// a OR b, both taken over; masks ORed when both carry them.
int unite(char* msg, List* a, List* b, List* out, const char* site_ids, const char* site_masks) {
  *out = List{0, nullptr, nullptr};
  // One side with masks is enough to give the result masks; ids from a side without them count as
  // mask 0. groups_or_ids needs this in its first step, where the accumulated list is still empty
  // and has none.
  const bool masks = a->masks != nullptr || b->masks != nullptr;
  const int64_t n = (int64_t)a->count + b->count;
  int32_t* ids = new_ids(msg, n, site_ids);
  uint64_t* m = nullptr;
  if (ids != nullptr && masks) {
    m = (uint64_t*)srch_heap_alloc(kFsSynLookupTag, __LINE__, (n > 0 ? n : 1) * 8);
    if (m == nullptr) sy_msg(msg, "cannot allocate %lld bytes (%s)", (long long)(n > 0 ? n : 1) * 8, site_masks);
  }
  if (ids == nullptr || (masks && m == nullptr)) {
    srch_heap_free(ids);
    drop(a);
    drop(b);
    return -1;
  }
  auto mask_of = [](const List* x, int32_t i) -> uint64_t { return x->masks != nullptr ? x->masks[i] : 0; };
  int32_t i = 0, j = 0, k = 0;
  // Merges the lists and keeps an id found in both once. Ids 1 4 with masks 1 1 and ids 4 6 with
  // masks 2 2 give ids 1 4 6 with masks 1 3 2.
  while (i < a->count || j < b->count) {
    if (j >= b->count || (i < a->count && a->ids[i] < b->ids[j])) {
      if (m) m[k] = mask_of(a, i);
      ids[k++] = a->ids[i++];
    } else if (i >= a->count || b->ids[j] < a->ids[i]) {
      if (m) m[k] = mask_of(b, j);
      ids[k++] = b->ids[j++];
    } else {
      if (m) m[k] = mask_of(a, i) | mask_of(b, j);
      ids[k++] = a->ids[i];
      i++, j++;
    }
  }
  drop(a);
  drop(b);
  out->ids = ids;
  out->masks = m;
  out->count = k;
  return 0;
}

// Reads the records of one exact term. A failure whose message contains "not exists" counts as an
// empty list, and the message from before the read is put back so that a successful search shows
// no stray error. Other failures are passed on with their message.
int term_ids(C_SYNONYM_TERM_LOOKUP* l, int32_t field_no, const char* term, List* out) {
  *out = List{0, nullptr, nullptr};
  int32_t* ids = nullptr;
  int n = 0;
  char saved[SY_MSG_SIZE];
  snprintf(saved, sizeof saved, "%s", l->msg);
  int st = rdpt_read_exact(&l->reader, field_no, term, &ids, &n);
  if (st < 0) {
    if (strstr(l->msg, "not exists") == nullptr) return -1;
    snprintf(l->msg, SY_MSG_SIZE, "%s", saved);
    return 0;
  }
  // The list takes over the reader's array; drop later frees it with srch_heap_free.
  out->ids = ids;
  out->count = n;
  return 0;
}

int alternative_ids(C_SYNONYM_TERM_LOOKUP* l, int32_t field_no, const T_FSYN_ALTERNATIVE* a, List* out) {
  *out = List{0, nullptr, nullptr};
  if (a->count == 0) return 0;
  if (term_ids(l, field_no, a->terms[0], out) < 0) return -1;
  // Stops as soon as the intersection is empty, since further terms could not add a record.
  for (int32_t t = 1; t < a->count && out->count > 0; t++) {
    List next, both;
    if (term_ids(l, field_no, a->terms[t], &next) < 0) {
      drop(out);
      return -1;
    }
    // Nothing to drop on failure: intersect has already emptied both inputs.
    if (intersect(l->msg, out, &next, &both) < 0) return -1;
    *out = both;
  }
  return 0;
}

int group_ids(C_SYNONYM_TERM_LOOKUP* l, int32_t field_no, const T_FSYN_GROUP* g, List* out) {
  *out = List{0, nullptr, nullptr};
  for (int32_t a = 0; a < g->count; a++) {
    List next, both;
    if (alternative_ids(l, field_no, &g->alternatives[a], &next) < 0) {
      drop(out);
      return -1;
    }
    // unite takes over out and next, so the running result moves into both and back. The first
    // alternative is merged with an empty list.
    if (unite(l->msg, out, &next, &both, "C73368", "C73369") < 0) return -1;
    *out = both;
  }
  return 0;
}

int groups_and_ids(C_SYNONYM_TERM_LOOKUP* l, int32_t field_no, List* out) {
  *out = List{0, nullptr, nullptr};
  for (int32_t g = 0; g < l->group_count; g++) {
    List next, both;
    if (group_ids(l, field_no, &l->groups[g], &next) < 0) {
      drop(out);
      return -1;
    }
    // The first group is the starting value; ANDing it with the empty list would leave nothing.
    if (g == 0) {
      *out = next;
      continue;
    }
    if (intersect(l->msg, out, &next, &both) < 0) return -1;
    *out = both;
    // Later groups cannot bring a record back, so their postings are not read.
    if (out->count == 0) break;
  }
  return 0;
}

// Keeps records that meet just some of the groups and notes in a mask which ones. The AND waits
// until run has united the masks of all fields, because a group missing in this field may be met
// in another.
int groups_or_ids(C_SYNONYM_TERM_LOOKUP* l, int32_t field_no, List* out) {
  *out = List{0, nullptr, nullptr};
  for (int32_t g = 0; g < l->group_count; g++) {
    List next, both;
    if (group_ids(l, field_no, &l->groups[g], &next) < 0) {
      drop(out);
      return -1;
    }
    next.masks = (uint64_t*)srch_heap_alloc(kFsSynLookupTag, __LINE__, (next.count > 0 ? next.count : 1) * (int64_t)8);
    if (next.masks == nullptr) {
      sy_msg(l->msg, "cannot allocate %lld bytes (C13762)", (long long)(next.count > 0 ? next.count : 1) * 8);
      drop(&next);
      drop(out);
      return -1;
    }
    // Group g owns bit g: group 0 gives 1, group 2 gives 4. run has refused more than
    // FSYN_MAX_GROUPS groups, so the shift stays below 64.
    for (int32_t i = 0; i < next.count; i++) next.masks[i] = (uint64_t)1 << g;
    if (unite(l->msg, out, &next, &both, "C13368", "C23769") < 0) return -1;
    *out = both;
  }
  return 0;
}

// The bit follows the field's place in the context's match-field list, not in the index: first
// place 0x80, third 0x20. A field past the eighth place or not listed gives 0, which add_field
// takes as no bit.
uint8_t match_field_bit(C_TABLE_HANDLE* h, int32_t field_no) {
  C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
  if (c == nullptr || c->match_fields == nullptr) return 0;
  for (int i = 0; i < c->match_field_count && i < kMatchFieldBits; i++)
    if (c->match_fields[i] == field_no) return (uint8_t)(0x80 >> i);
  return 0;
}

int index_fields(C_SYNONYM_TERM_LOOKUP* l, const char* index_name) {
  // Zeroed first, so that a failure below leaves no fields of the previous search.
  l->field_count = 0;
  C_TABLE_SCHEMA* s = l->table != nullptr && l->table->state != nullptr ? ftbl_schema(l->table->table) : nullptr;
  if (s == nullptr) return sy_msg(l->msg, "table closed or not opened.");
  int n = 0;
  int st = ftbl_get_index_field_schema(s, index_name, l->fields, &n);
  if (st != 0 || n < 0 || n > FSYN_MAX_FIELDS) {
    char b[64];
    return sy_msg(l->msg, "cannot get index field schema '%s' (C81922)", sy_shorten_name(b, sizeof b, index_name));
  }
  l->field_count = n;
  return 0;
}

// Clears the previous search and then fills fields, groups and keywords, in that order because
// collect_terms reads the groups. The pool reset ends the blocks that area, area_terms and groups
// point to, so these must be cleared along with it.
int prepare(C_SYNONYM_TERM_LOOKUP* l, char* msg, const char* index_name, const char* value, int language,
            int charset) {
  l->msg = msg;
  // The reader has its own message pointer and must follow the caller's buffer, because term_ids
  // looks for the reader's text in l->msg.
  l->reader.msg = msg;
  smem_reset(&l->pool);
  l->area = nullptr;
  l->area_terms = nullptr;
  kwbuf_clear(&l->keywords);
  l->group_count = 0;
  l->groups = nullptr;
  if (index_fields(l, index_name != nullptr ? index_name : "") < 0) return -1;
  if (fsyn_groups_of(l, value, language, charset) < 0) return -1;
  return collect_terms(l);
}

// Unites per-field results: ids, masks (optional) and match bytes.
struct Acc {
  List list;
  // One byte per entry of list, at the same index; null until a field with a bit has been added.
  uint8_t* bytes;
  // Stays true once set: records of later fields without a bit still need a byte, if only 0.
  bool any_bit;
};

void drop_acc(Acc* a) {
  drop(&a->list);
  srch_heap_free(a->bytes);
  a->bytes = nullptr;
}

// Adds one field's list (taken over) with its bit.
int add_field(C_SYNONYM_TERM_LOOKUP* l, Acc* acc, List* field, uint8_t bit, const char* site_bytes) {
  if (bit != 0) acc->any_bit = true;
  List old = acc->list;
  uint8_t* old_bytes = acc->bytes;
  // The ids of the field, kept to place its bit after the union.
  int32_t* fids = nullptr;
  const int32_t fcount = field->count;
  if (bit != 0 && fcount > 0) {
    // Until both id copies are made, acc still owns its list, so a failure here leaves it whole
    // for drop_acc in run.
    fids = new_ids(l->msg, fcount, site_bytes);
    if (fids == nullptr) {
      drop(field);
      return -1;
    }
    memcpy(fids, field->ids, (size_t)fcount * 4);
  }
  // Old ids kept aside likewise for the old bytes.
  int32_t* oids = nullptr;
  if (old_bytes != nullptr && old.count > 0) {
    oids = new_ids(l->msg, old.count, site_bytes);
    if (oids == nullptr) {
      srch_heap_free(fids);
      drop(field);
      return -1;
    }
    memcpy(oids, old.ids, (size_t)old.count * 4);
  }
  List u;
  const int32_t ocount = old.count;
  // unite is about to take over the old list; if acc still pointed to it, drop_acc would free it a
  // second time after a failure.
  acc->list = List{0, nullptr, nullptr};
  int st = unite(l->msg, &old, field, &u, "C73368", "C74162");
  uint8_t* bytes = nullptr;
  if (st == 0 && (acc->any_bit)) {
    bytes = (uint8_t*)srch_heap_alloc(kFsSynLookupTag, __LINE__, u.count > 0 ? u.count : 1);
    if (bytes == nullptr) {
      sy_msg(l->msg, "cannot allocate %d bytes (%s)", u.count > 0 ? u.count : 1, site_bytes);
      st = -1;
      drop(&u);
    } else {
      memset(bytes, 0, (size_t)(u.count > 0 ? u.count : 1));
      // Both lists ascend and the union holds all their ids, so k moves only forward. In
      // hexadecimal, old ids 3 8 with bytes 80 80 and field ids 5 8 with bit 40 give ids 3 5 8
      // with bytes 80 40 C0.
      for (int32_t i = 0, k = 0; old_bytes != nullptr && i < ocount; i++) {
        while (u.ids[k] != oids[i]) k++;
        bytes[k] |= old_bytes[i];
      }
      for (int32_t i = 0, k = 0; fids != nullptr && i < fcount; i++) {
        while (u.ids[k] != fids[i]) k++;
        bytes[k] |= bit;
      }
    }
  }
  srch_heap_free(fids);
  srch_heap_free(oids);
  srch_heap_free(old_bytes);
  // Set on failure too, where it is null, because the old bytes are already freed.
  acc->bytes = bytes;
  if (st < 0) return -1;
  acc->list = u;
  return 0;
}

int hand_out(C_SYNONYM_TERM_LOOKUP* l, Acc* acc, const char** terms, int32_t* count, int32_t** ids,
             uint8_t** bytes) {
  *terms = kwbuf_text(&l->keywords);
  *count = acc->list.count;
  *ids = acc->list.ids;
  *bytes = acc->bytes;
  // The masks end here, while ids and bytes now belong to the caller. The terms text remains in
  // the keyword buffer.
  srch_heap_free(acc->list.masks);
  return 0;
}

// Shared body of both searches; they differ in where the groups are ANDed. Take a record with the
// first word in one field and the second in another. Without thru_index the AND happens inside
// each field and the record is missed; with it, the masks 1 and 2 unite to 3 and the record is
// found.
int run(C_SYNONYM_TERM_LOOKUP* l, char* msg, const char** terms, int32_t* count, int32_t** ids, uint8_t** bytes,
        const char* index_name, const char* value, int language, int charset, bool thru_index) {
  *terms = "";
  *count = 0;
  *ids = nullptr;
  *bytes = nullptr;
  if (prepare(l, msg, index_name, value, language, charset) < 0) return -1;
  // Checked before any posting is read. The plain search uses no masks and so has no such limit.
  if (thru_index && l->group_count > FSYN_MAX_GROUPS)
    return sy_msg(msg, "too many words in a synonym search through the index (%d, at most %d) (C74163)",
                  l->group_count, FSYN_MAX_GROUPS);
  Acc acc = {{0, nullptr, nullptr}, nullptr, false};
  // A value that gives no groups reads nothing and ends as a success without records.
  if (l->group_count > 0) {
    for (int32_t f = 0; f < l->field_count; f++) {
      List field;
      int st = thru_index ? groups_or_ids(l, l->fields[f], &field) : groups_and_ids(l, l->fields[f], &field);
      if (st < 0 || add_field(l, &acc, &field, match_field_bit(l->table, l->fields[f]),
                              thru_index ? "C733682" : "C733681") < 0) {
        drop_acc(&acc);
        return -1;
      }
    }
  }
  if (thru_index && acc.list.count > 0) {
    // Three groups give 7. Shifting a 64-bit value by 64 is undefined in C++, hence the separate
    // case.
    const uint64_t all = l->group_count >= 64 ? ~(uint64_t)0 : ((uint64_t)1 << l->group_count) - 1;
    int32_t k = 0;
    for (int32_t i = 0; i < acc.list.count; i++) {
      if (acc.list.masks == nullptr || acc.list.masks[i] != all) continue;
      // Moves ids and bytes together so that they keep the same index; k never passes i. The masks
      // stay put, as they are not read again for earlier entries.
      acc.list.ids[k] = acc.list.ids[i];
      if (acc.bytes != nullptr) acc.bytes[k] = acc.bytes[i];
      k++;
    }
    acc.list.count = k;
  }
  // No records is a success with null arrays, so the caller has nothing to free.
  if (acc.list.count == 0) {
    drop_acc(&acc);
    return 0;
  }
  return hand_out(l, &acc, terms, count, ids, bytes);
}

}  // namespace

// Must run before the first search: prepare resets the pool and the keyword buffer but does not
// initialise them.
void fsyn_init(C_SYNONYM_TERM_LOOKUP* l, char* msg, C_TABLE_HANDLE* h) {
  l->msg = msg;
  l->table = h;
  smem_init(&l->pool, msg);
  kwbuf_init(&l->keywords);
  synx_init(&l->expander, msg, h);
  rdpt_init(&l->reader, msg, h);
  l->field_count = 0;
  l->group_count = 0;
  l->groups = nullptr;
  l->area = nullptr;
  l->area_terms = nullptr;
}

// Ends the groups and the terms text of the last search; id and byte arrays already handed out
// stay with the caller.
void fsyn_reset(C_SYNONYM_TERM_LOOKUP* l) {
  smem_free(&l->pool);
  kwbuf_free(&l->keywords);
  synx_reset(&l->expander, l->msg);
  rdpt_free(&l->reader);
  l->field_count = 0;
  l->group_count = 0;
  l->groups = nullptr;
  l->area = nullptr;
  l->area_terms = nullptr;
}

// Forgets the old groups without freeing their blocks, which stay in the pool; prepare resets the
// pool before it calls this.
int fsyn_groups_of(C_SYNONYM_TERM_LOOKUP* l, const char* value, int language, int charset) {
  if (value == nullptr) value = "";
  l->group_count = 0;
  l->groups = nullptr;
  if (groups_of_value(l, value, language, charset) < 0) return -1;
  if (l->group_count == 0 && groups_of_terms(l, value, language, charset) < 0) return -1;
  return 0;
}

// All groups must be met within one and the same field; results of the fields are then united.
int fsyn_all_words(C_SYNONYM_TERM_LOOKUP* l, char* msg, const char** terms, int32_t* count, int32_t** ids,
                   uint8_t** bytes, const char* index_name, const char* value, int language, int charset) {
  return run(l, msg, terms, count, ids, bytes, index_name, value, language, charset, false);
}

int fsyn_all_words_thru_index(C_SYNONYM_TERM_LOOKUP* l, char* msg, const char** terms, int32_t* count,
                              int32_t** ids, uint8_t** bytes, const char* index_name, const char* value,
                              int language, int charset) {
  return run(l, msg, terms, count, ids, bytes, index_name, value, language, charset, true);
}
