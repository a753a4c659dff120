// C_LIST: a fixed number of entries of the owner's entry type plus a closed
// ring over all their numbers, used as a least-recently-used order. The head
// is the entry moved to the front most recently, the tail (prev[head]) the one
// moved there longest ago. Every entry is always in the ring, except for the
// moment between sy_list_unlink and sy_list_insert_head.
//
// Entries are not cleared: the owner initialises them. Not thread-safe: the
// owner serialises access.
#ifndef SYS_SY_LIST_H
#define SYS_SY_LIST_H

#include <stdint.h>

#include "sys/sy-heap.h"

#define SY_LIST_TAG "./../mod/all-temp\\sy-list"

struct C_LIST {
  void* entries;
  int32_t* prev;
  int32_t* next;
  int32_t head;
  int32_t n;           // number of entries
  int32_t entry_size;  // bytes per entry
  int32_t pad_;
  C_PAGE_HEAP* heap;   // null until initialisation succeeded
};

// Empties msg, allocates entries, prev and next from the heap and links all
// entries in order. 0, or -1 with "insufficient working memory." (the
// arrays already allocated are given back); n below 1 is refused with
// "invalid list size %d.".
int sy_list_init(char* msg, C_LIST* list, int32_t n, int32_t entry_size, C_PAGE_HEAP* heap);

// Gives the arrays back and forgets the heap; nothing when there is none.
void sy_list_free(C_LIST* list);

// The order becomes 0, 1, ..., n - 1 in a ring with head 0 (n at most the
// list's size).
void sy_list_link_all(C_LIST* list, int32_t n);

static inline void* sy_list_entry(const C_LIST* list, int32_t i) {
  return (uint8_t*)list->entries + (int64_t)i * list->entry_size;
}

// Takes entry i out of the ring; when i was the head its successor becomes
// the head.
static inline void sy_list_unlink(C_LIST* list, int32_t i) {
  int32_t p = list->prev[i], q = list->next[i];
  list->next[p] = q;
  list->prev[q] = p;
  if (list->head == i) list->head = q;
}

// Puts entry i between the tail and the head and makes it the head.
static inline void sy_list_insert_head(C_LIST* list, int32_t i) {
  int32_t h = list->head;
  int32_t t = list->prev[h];
  list->next[t] = i;
  list->prev[i] = t;
  list->next[i] = h;
  list->prev[h] = i;
  list->head = i;
}

static inline void sy_list_move_to_head(C_LIST* list, int32_t i) {
  sy_list_unlink(list, i);
  sy_list_insert_head(list, i);
}

static inline int32_t sy_list_tail(const C_LIST* list) { return list->prev[list->head]; }

#endif
