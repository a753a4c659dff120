/*
 * Builds the closed ring that orders a list's entries: sy_list_init takes three arrays from one
 * heap and has sy_list_link_all join the numbers in a circle, and sy_list_free hands the arrays
 * back and zeroes the struct.
 */
#include "sys/sy-list.h"

#include <string.h>

#include "sys/sy-msg.h"

int sy_list_init(char* msg, C_LIST* list, int32_t n, int32_t entry_size, C_PAGE_HEAP* heap) {
  if (msg != nullptr) msg[0] = '\0';
  memset(list, 0, sizeof *list);
  if (n < 1) return sy_msg(msg, "invalid list size %d.", n);
  if (heap == nullptr || entry_size < 0) return sy_msg(msg, "insufficient working memory.");
  size_t entry_bytes = (size_t)n * (size_t)entry_size;
  size_t link_bytes = (size_t)n * sizeof(int32_t);
  // Each allocation is tried only when the one before it worked, so a null next afterwards stands
  // for a failure at any step.
  list->entries = sy_heap_alloc_at(heap, SY_LIST_TAG, 102, entry_bytes);
  if (list->entries != nullptr) list->prev = (int32_t*)sy_heap_alloc_at(heap, SY_LIST_TAG, 107, link_bytes);
  if (list->prev != nullptr) list->next = (int32_t*)sy_heap_alloc_at(heap, SY_LIST_TAG, 112, link_bytes);
  if (list->next == nullptr) {
    sy_heap_free(heap, list->prev);
    sy_heap_free(heap, list->entries);
    memset(list, 0, sizeof *list);
    return sy_msg(msg, "insufficient working memory.");
  }
  list->n = n;
  list->entry_size = entry_size;
  list->heap = heap;
  sy_list_link_all(list, n);
  return 0;
}

void sy_list_free(C_LIST* list) {
  // The final memset clears heap, so a second call returns here.
  if (list->heap == nullptr) return;
  sy_heap_free(list->heap, list->next);
  sy_heap_free(list->heap, list->prev);
  sy_heap_free(list->heap, list->entries);
  memset(list, 0, sizeof *list);
}

void sy_list_link_all(C_LIST* list, int32_t n) {
  if (n > list->n) n = list->n;
  if (n < 1) return;
  for (int32_t i = 0; i < n; i++) {
    list->prev[i] = i - 1;
    list->next[i] = i + 1;
  }
  // Closes the ring: for n = 3, prev is 2, 0, 1 and next is 1, 2, 0.
  list->prev[0] = n - 1;
  list->next[n - 1] = 0;
  list->head = 0;
}
