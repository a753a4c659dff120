// Inside record delete: the field pass with the size of its key hash
// given, so that a test can make the hash run full.
#ifndef SRC_TS_TS_TDEL_INT_H
#define SRC_TS_TS_TDEL_INT_H

#include <stdint.h>

#include "src-ts/ts-tdel.h"

// The size the field pass takes: 0 buffers means the kernel heap's rule
// (half its free memory in MiB, at least 8 buffers of 1 MiB).
struct T_DKH_SIZE {
  int32_t buffers;
  int32_t buffer_size;
};

int tdel_remove_field_terms_sized(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count,
                                  int field_no, tdel_compare_hook hook, void* ctx, int32_t* gathered,
                                  int* gathered_count, const T_DKH_SIZE* size);

// The size every later field pass of this process takes; null restores the
// kernel heap's rule. For tests.
void tdel_set_key_hash_size(const T_DKH_SIZE* size);

#endif
