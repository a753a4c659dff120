// The spelling-variant module ("vrx061.mod"): a query term and every
// spelling that replacing the loan words and foreign names in it with
// their variants gives ('카페' also yields '까페').
//
// A search grows a table of at most 128 items from the query. Each round
// takes every item that still has open bytes, finds its best match (the
// longest variant of the table whose first occurrence starts on an open
// byte; of equal ones the earlier group, then the earlier variant), adds
// one item per other variant of that group and closes the match in the
// item. Replaced bytes are closed in the new items, so no spelling is
// replaced twice and the rounds end. The module keeps no state.
#include <stdlib.h>
#include <string.h>

#include "modules/thesaurus2/syn2.h"

namespace {

const char* const kGroups[] = {
#include "variants.inc"
};
const int kGroupCount = (int)(sizeof kGroups / sizeof kGroups[0]);

// Walks the variants of a group: they are separated by spaces or commas.
bool next_variant(const char** p, const char** start, int* length) {
  const char* s = *p;
  while (*s == ' ' || *s == ',') s++;
  if (!*s) return false;
  const char* e = s;
  while (*e && *e != ' ' && *e != ',') e++;
  *start = s;
  *length = (int)(e - s);
  *p = e;
  return true;
}

struct T_MATCH {
  int group;  // -1: none
  int at;
  const char* text;
  int length;
};

T_MATCH best_match(const T_SYN2_ITEM* item) {
  T_MATCH best = {-1, 0, nullptr, 0};
  for (int g = 0; g < kGroupCount; g++) {
    const char* p = kGroups[g];
    const char* v;
    int n;
    while (next_variant(&p, &v, &n)) {
      if (n <= best.length) continue;
      const void* hit = memmem(item->text, (size_t)item->length, v, (size_t)n);
      if (!hit) continue;
      int at = (int)((const char*)hit - item->text);
      if (item->marks[at] == SYN2_OPEN) best = {g, at, v, n};
    }
  }
  return best;
}

bool any_open(const T_SYN2_ITEM* item) {
  return memchr(item->marks, SYN2_OPEN, (size_t)item->length) != nullptr;
}

// The rounds of the expansion: items[0] is the query; *n grows.
int expand(char* msg, T_SYN2_ITEM* items, int* n) {
  int finished = 0;
  while (*n < SYN2_MAX_ITEMS && *n > finished) {
    int m = *n;
    bool added = false;
    for (int i = 0; i < m && *n < SYN2_MAX_ITEMS; i++) {
      T_SYN2_ITEM* item = &items[i];
      if (!any_open(item)) {
        finished++;
        continue;
      }
      T_MATCH match = best_match(item);
      if (match.group < 0) {
        if (syn2_item_mark(msg, item, 0, item->length) < 0) return -1;
        finished++;
        continue;
      }
      const char* p = kGroups[match.group];
      const char* v;
      int len;
      while (*n < SYN2_MAX_ITEMS && next_variant(&p, &v, &len)) {
        if (len == match.length && memcmp(v, match.text, (size_t)len) == 0) continue;
        if (syn2_item_replace(msg, &items[*n], item, match.at, match.length, v, len) < 0)
          return -1;
        ++*n;
        added = true;
      }
      if (syn2_item_mark(msg, item, match.at, match.at + match.length) < 0) return -1;
    }
    if (added) finished = 0;
  }
  return 0;
}

int compare(const void* a, const void* b) {
  auto* x = static_cast<const T_SYN2_ITEM*>(a);
  auto* y = static_cast<const T_SYN2_ITEM*>(b);
  int n = x->length < y->length ? x->length : y->length;
  int c = memcmp(x->text, y->text, (size_t)n);
  return c ? c : x->length - y->length;
}

}  // namespace

SYN2_ENTRY int syn2_initialize(void) { return 0; }
SYN2_ENTRY int syn2_finalize(void) { return 0; }

SYN2_ENTRY int syn2_search(char* msg, const char* query, int query_length,
                           const char* charset_name, char* out, int out_size, char** words,
                           int* lengths, int max, int* count) {
  (void)charset_name;
  if (count) *count = 0;
  if (max == 0) return 0;
  if (query_length <= 0) return syn2_msg(msg, "invalid query length (e0001)");
  if (!query || !query[0]) return syn2_msg(msg, "invalid query (e0002)");
  if (out_size <= 0 || !out) return syn2_msg(msg, "invalid buffer (e0003)");
  if (max < 0) return syn2_msg(msg, "invalid max. alias count (e0004)");
  if (!words || !lengths || !count) return syn2_msg(msg, "invalid alias arrays.");

  auto* items = static_cast<T_SYN2_ITEM*>(calloc(SYN2_MAX_ITEMS, sizeof(T_SYN2_ITEM)));
  if (!items)
    return syn2_msg(msg, "cannot allocate %d bytes", (int)(SYN2_MAX_ITEMS * sizeof(T_SYN2_ITEM)));
  int n = 0;
  int r = syn2_item_make(msg, &items[0], query, query_length);
  if (r == 0) {
    n = 1;
    r = expand(msg, items, &n);
  }
  if (r == 0) {
    qsort(items, (size_t)n, sizeof *items, compare);
    int used = 0, held = 0;
    for (int i = 0; i < n && held < max; i++) {
      if (items[i].length + 1 > out_size - used) break;
      memcpy(out + used, items[i].text, (size_t)items[i].length + 1);
      words[held] = out + used;
      lengths[held] = items[i].length;
      used += items[i].length + 1;
      held++;
    }
    *count = held;
  }
  for (int i = 0; i < SYN2_MAX_ITEMS; i++) syn2_item_free(&items[i]);
  free(items);
  return r;
}
