// A small fixed table of up to 128 pairs of ints. No kernel path uses it;
// it is kept for callers of the kernel's own code.
#ifndef SRC_TS_TS_SYS_PAIRS_H
#define SRC_TS_TS_SYS_PAIRS_H

#define SYS_PAIR_CAPACITY 128

struct T_PAIR_TABLE {
  int count;  // pairs held at 0 .. count - 1
  int first[SYS_PAIR_CAPACITY];
  int second[SYS_PAIR_CAPACITY];
};

// The index of the pair (a, b), -1 when it is not held.
int pair_find(const T_PAIR_TABLE* t, int a, int b);
// Appends the pair: its index, or -1 when 128 are held.
int pair_append(T_PAIR_TABLE* t, int a, int b);
// Stores the pair at index (below 128; the count grows to cover it): 0, or
// -1 for an index outside the table.
int pair_store(T_PAIR_TABLE* t, int index, int a, int b);
// Takes the next free index (the count grows by one): the index, or -1 when
// 128 are taken.
int pair_take(T_PAIR_TABLE* t);

#endif
