// The value check of record writes (see vrxc-dispatch.h).
#include <stdint.h>

#include "client/api/vrxc-dispatch.h"

// Returns 0 when every value passes, otherwise the negative result of vrxc_set_message for the
// first bad one.
int vrxc_check_values(char* err, char* const* values, const int* lengths, int field_count, int record_count) {
  if (record_count <= 0 || field_count <= 0) return 0;
  if (values == nullptr || lengths == nullptr)
    return vrxc_set_message(err, "invalid value at %dth field (%lX, %d).", 0, 0ul, 0);
  for (int r = 0; r < record_count; r++)
    for (int i = 0; i < field_count; i++) {
      // Widened before multiplying, since record times field count can exceed an int.
      int64_t at = (int64_t)r * field_count + i;
      const char* v = values[at];
      int n = lengths[at];
      // Null with length 0 is accepted as an empty value.
      if (v == nullptr && n != 0)
        return vrxc_set_message(err, "invalid value at %dth field (%lX, %d).", i, (unsigned long)(uintptr_t)v, n);
      // A negative length gets this message too; exactly VRXC_MAX_VALUE_LENGTH passes.
      if (n < 0 || n > VRXC_MAX_VALUE_LENGTH)
        return vrxc_set_message(err, "too large value at field %d (%lX, %d).", i, (unsigned long)(uintptr_t)v, n);
    }
  return 0;
}
