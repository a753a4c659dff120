// The pair table.
#include "src-ts/ts-sys-pairs.h"

int pair_find(const T_PAIR_TABLE* t, int a, int b) {
  for (int i = 0; i < t->count; i++)
    if (t->first[i] == a && t->second[i] == b) return i;
  return -1;
}

int pair_append(T_PAIR_TABLE* t, int a, int b) {
  int i = pair_take(t);
  if (i < 0) return -1;
  t->first[i] = a;
  t->second[i] = b;
  return i;
}

int pair_store(T_PAIR_TABLE* t, int index, int a, int b) {
  if (index < 0 || index >= SYS_PAIR_CAPACITY) return -1;
  // Pairs between the old count and the index become (0, 0), never left as
  // whatever the memory held.
  for (int i = t->count; i < index; i++) t->first[i] = t->second[i] = 0;
  t->first[index] = a;
  t->second[index] = b;
  if (index >= t->count) t->count = index + 1;
  return 0;
}

int pair_take(T_PAIR_TABLE* t) {
  if (t->count < 0 || t->count >= SYS_PAIR_CAPACITY) return -1;
  int i = t->count++;
  t->first[i] = t->second[i] = 0;
  return i;
}
