// A sorted rowid list asked in ascending order; see ts-fpst-del.h.
#include "src-ts/ts-fpst-del.h"

#include <algorithm>

int rowid_list_contains(T_ROWID_LIST* list, int32_t rowid) {
  if (list == nullptr || list->rowids == nullptr || list->count <= 0) return 1;
  const int32_t* v = list->rowids;
  int n = list->count;
  int c = list->cursor;
  // The cursor rests on the first entry not below the last question; a
  // question below an entry before it cannot be answered from there.
  if (c < 0 || c > n || (c > 0 && v[c - 1] >= rowid)) {
    c = (int)(std::lower_bound(v, v + n, rowid) - v);
  } else {
    while (c < n && v[c] < rowid) c++;
  }
  list->cursor = c;
  return c < n && v[c] == rowid ? 0 : 1;
}
