// The user dictionary trie; see mk-userdic.h.
#include "keywords/mk-userdic.h"

#include <stdlib.h>
#include <string.h>

#include "keywords/mk-lookup.h"
#include "keywords/mk-wordcache.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Index of code in the array, or -(insert position) - 1 when absent.
int find_code(const mardok_user_array* a, uint32_t code) {
  int lo = 0, hi = a->count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint32_t c = a->items[mid].code;
    if (c == code) return mid;
    if (c < code) lo = mid + 1; else hi = mid - 1;
  }
  // When the loop ends, lo is the place that keeps the array sorted. The extra -1 tells "insert at
  // 0" from "found at 0". With codes 10, 20, 30, a search for 25 ends with lo = 2 and returns -3;
  // the caller gets 2 back from -i - 1.
  return -lo - 1;
}

// Grows the array by exactly one node through a new block. The old block is freed only after the
// copy, so on -8 the array is unchanged; on success pointers to its nodes are no longer valid. The
// position must come from find_code, or the sorted order that the binary search relies on is lost.
int insert_at(mardok_user_array* a, int at, const mardok_user_node& node) {
  mardok_user_node* items = (mardok_user_node*)malloc(sizeof(mardok_user_node) * (size_t)(a->count + 1));
  if (items == nullptr) return -8;
  if (at > 0) memcpy(items, a->items, sizeof(mardok_user_node) * (size_t)at);
  items[at] = node;
  if (a->count > at) memcpy(items + at + 1, a->items + at, sizeof(mardok_user_node) * (size_t)(a->count - at));
  free(a->items);
  a->items = items;
  a->count++;
  a->capacity = a->count;
  return 0;
}

// Recurses once per level, so the depth is that of the longest title. The array structure itself
// is left to the caller, because the root is a member of the dictionary and not an allocation.
// Entry records are not touched: they belong to the block list.
void free_array(mardok_user_array* a) {
  for (int i = 0; i < a->count; i++) {
    if (a->items[i].child) {
      free_array(a->items[i].child);
      free(a->items[i].child);
    }
  }
  free(a->items);
  a->items = nullptr;
  a->count = a->capacity = 0;
}

// Adds title[pos..len) at index `at` of a: the chain below is built first.
int add_chain(mardok_user_array* a, int at, const uint32_t* title, int pos, int len, uint8_t* entry) {
  mardok_user_array* below = nullptr;
  // Runs from the last code back to the one after pos, so each new array can point to the finished
  // one below it. For codes A, B, C at pos 0, C is built with the entry, then B above it.
  for (int i = len - 1; i > pos; i--) {
    mardok_user_array* arr = (mardok_user_array*)calloc(1, sizeof *arr);
    if (arr == nullptr) {
      if (below) {
        free_array(below);
        free(below);
      }
      return -8;
    }
    mardok_user_node n{title[i], below, i == len - 1 ? entry : nullptr};
    if (insert_at(arr, 0, n) < 0) {
      free(arr);
      if (below) {
        free_array(below);
        free(below);
      }
      return -8;
    }
    below = arr;
  }
  // Only this insertion makes the chain reachable from the trie, so a failure before or in it
  // leaves the trie as it was. When pos is the last code the loop did not run, and this node
  // carries the entry itself.
  mardok_user_node n{title[pos], below, pos == len - 1 ? entry : nullptr};
  if (insert_at(a, at, n) < 0) {
    if (below) {
      free_array(below);
      free(below);
    }
    return -8;
  }
  return 0;
}

}  // namespace

int mardok_load_user_dic(mardok_user_dic* d, char* msg) {
  mardok_word_cache_invalidate_all();
  // Reads d->loaded, so the structure must be zeroed or loaded before the first call.
  mardok_user_dic_free(d);
  memset(d, 0, sizeof *d);
  int rc = sy_mbl_init(&d->entries, 4096, 65536, nullptr);
  if (rc < 0) {
    sy_mbl_finalize(&d->entries);
    sy_msg(msg, "failed to load user dictionary (lack of memory).");
    return rc;
  }
  d->loaded = 1;
  return 0;
}

void mardok_user_dic_free(mardok_user_dic* d) {
  if (!d->loaded) return;
  mardok_word_cache_invalidate_all();
  free_array(&d->root);
  sy_mbl_finalize(&d->entries);
  d->loaded = 0;
}

// Follows the nodes that exist already and adds a chain at the first code that is missing. The
// entry is stored as a pointer, so it must live as long as the trie.
int mardok_user_dic_insert(mardok_user_dic* d, const uint32_t* title, int len, uint8_t* entry) {
  if (len <= 0) return 0;
  // A new title changes the analyses of the words it is found in.
  mardok_word_cache_invalidate_all();
  mardok_user_array* a = &d->root;
  for (int pos = 0; pos < len; pos++) {
    int i = find_code(a, title[pos]);
    if (i < 0) return add_chain(a, -i - 1, title, pos, len, entry);
    mardok_user_node* node = &a->items[i];
    if (pos == len - 1) {
      if (node->entry == nullptr) node->entry = entry;
      return 0;
    }
    // The title goes on below a node that had nothing under it, such as ABC after AB. If add_chain
    // then fails, the empty child array stays; find_code finds nothing in it and a later insert
    // starts at its position 0.
    if (node->child == nullptr) {
      node->child = (mardok_user_array*)calloc(1, sizeof(mardok_user_array));
      if (node->child == nullptr) return -8;
      return add_chain(node->child, 0, title, pos + 1, len, entry);
    }
    a = node->child;
  }
  return 0;
}

// One candidate of score 5 from a packed entry.
static int decode_user_entry(mardok_lookup_entry* m, const uint8_t* e, int* status) {
  m->candidates.count = 0;
  mardok_candidate* c = mardok_add_candidate(m);
  if (c == nullptr) return -8;
  c->score = 5;
  int count = e[1];
  const uint8_t* p = e + 2;
  for (int i = 0; i < count; i++) {
    int n = *p++;
    // The code count is one byte, at most 255, so the array holds any morpheme.
    uint32_t codes[256];
    for (int k = 0; k < n; k++) codes[k] = sy_get_le32(p + 4 * k);
    p += 4 * n;
    if (mardok_add_morpheme(c, codes, n, *p++) < 0) return -8;
  }
  *status = e[0] ? MARDOK_LOOKUP_WHOLE : MARDOK_LOOKUP_PART;
  return 0;
}

int mardok_search_user_dic(const mardok_user_dic* d, mardok_lookup_result* r, const uint32_t* word, int n, int s,
                           int* n_matches) {
  *n_matches = 0;
  r->status = MARDOK_LOOKUP_PART;
  if (!d->loaded) return 0;
  // Entries already in the result are left alone; only those from here on are counted and decoded.
  int first = r->entries.count;
  const mardok_user_array* a = &d->root;
  for (int i = s; i < n && a != nullptr; i++) {
    int k = find_code(a, word[i]);
    if (k < 0) break;
    const mardok_user_node* node = &a->items[k];
    if (node->entry && mardok_add_match(r, (intptr_t)node->entry, i - s + 1, s, i, 1) < 0) return -8;
    a = node->child;
  }
  *n_matches = r->entries.count - first;
  // The walk down the trie added the shorter titles first, so going backwards decodes the longest
  // first. If A and AB both match and AB is a whole word, A stays undecoded but is still in the
  // match count.
  for (int i = r->entries.count - 1; i >= first; i--) {
    mardok_lookup_entry* m = mardok_array_at<mardok_lookup_entry>(&r->entries, i);
    int status = MARDOK_LOOKUP_PART;
    if (decode_user_entry(m, (const uint8_t*)m->entry, &status) < 0) return -8;
    r->status = status;
    if (status == MARDOK_LOOKUP_WHOLE) break;
  }
  return 0;
}
