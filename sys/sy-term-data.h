// The keyword record that a language module hands to a term callback, laid
// out once for the modules and the kernel, which pass the same records on.
//
// The last two fields are pointer slots: in merged records (the indexing
// calls and the query-document call) they point to `count` 16-bit word
// positions and `count` 32-bit byte offsets; in found-term records (the
// query-string and highlighting calls) they hold the position and the
// offset themselves as 32-bit values. The records and their texts belong to
// the module and are valid only during the callback, which may reorder and
// overwrite them.
#ifndef SYS_SY_TERM_DATA_H
#define SYS_SY_TERM_DATA_H

#include <stddef.h>
#include <stdint.h>

struct _term_data {
  char* text;       // zero-ended
  int32_t length;   // bytes of text, without the zero
  int32_t count;    // occurrences kept (1 in found-term records)
  void* positions;  // pointer slot
  void* offsets;    // pointer slot
};

static_assert(sizeof(void*) != 8 || sizeof(_term_data) == 32, "keyword record layout");
static_assert(offsetof(_term_data, positions) == 2 * sizeof(void*), "keyword record layout");

// A value held in a pointer slot, and the slot for a value.
static inline int32_t sy_term_slot_value(const void* slot) { return (int32_t)(intptr_t)slot; }
static inline void* sy_term_slot_of(int32_t value) { return (void*)(intptr_t)value; }

// Called once per extraction call with the records found (none and 0 when
// the call found nothing or failed) and the caller's pointer.
typedef void (*term_callback)(_term_data* terms, int count, void* user);

#endif
