// The synonyms of a key condition's value; see fs-syn-keys.h.
#include "src-ts2/fs-syn-keys.h"

#include <string.h>

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

// Reuses the area from one call to the next, so refilling k overwrites the texts of its earlier
// list.
int keysyn_list(C_KEY_SYNONYMS* k, char* msg, C_TABLE_HANDLE* h, const char* value, int language, int charset) {
  k->count = 0;
  if (k->area == nullptr) {
    k->area = (char*)srch_heap_alloc("src-ts2/fs-syn-keys.cpp", __LINE__, KEYSYN_AREA);
    if (k->area == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C38158)", KEYSYN_AREA);
  }
  if (value == nullptr) value = "";
  C_SYNONYM_EXPANDER x;
  synx_init(&x, msg, h);
  int32_t n = 0;
  int st = synx_term_synonyms(&x, msg, &n, k->terms, SYNX_MODULE_TERMS, value, language, charset, k->area,
                              KEYSYN_AREA);
  // The expander can go before the terms are read, because their texts lie in k->area.
  synx_reset(&x, msg);
  if (st < 0) return st;
  // Filters in place: count never passes i. Value "a" with synonyms "a", "b" leaves just "b".
  for (int32_t i = 0; i < n; i++)
    if (k->terms[i] != nullptr && strcmp(k->terms[i], value) != 0) k->terms[k->count++] = k->terms[i];
  return 0;
}

void keysyn_free(C_KEY_SYNONYMS* k) {
  srch_heap_free(k->area);
  k->area = nullptr;
  k->count = 0;
}
