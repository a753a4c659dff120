// Export of the record filter by field values.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts2/ts-tsort-filter.h"
#include "sys/sy-msg.h"

// The filter is given the caller's int arrays through casts to int32_t pointers. If the two sizes
// differed, it would step through ids and ids_out at the wrong width.
static_assert(sizeof(int) == sizeof(int32_t), "record ids cross the interface as int");

int ts_table_filter_record_by_field_value(char* err, int handle, int* ids, int count, int* ids_out, int capacity,
                                          int* kept, int* examined, int condition_count, int* const field_nos,
                                          int* const modes, char** const lowers, int* const lower_kinds,
                                          char** const keys, char** const keys2, int* const counts1,
                                          int* const counts2, int* upper_kinds, char** const uppers,
                                          int* const negate) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP | FRAME_PREFIX, [&](TsFrame& f) {
    // One message serves both counts, and a negative count is named before a negative capacity.
    // With count 5 and capacity -2 it reports -2; with count -1 and capacity -2 it reports -1.
    if (count < 0 || capacity < 0)
      return sy_msg(f.msg(), "record count %d out of range.", count < 0 ? count : capacity);
    // The condition arrays and condition_count are passed on unchecked, and ids_out, kept and
    // examined go to the filter directly, without locals in between.
    return tsort_filter_record_by_field_value(f.session(), api_table(f), (const int32_t*)ids, count,
                                              (int32_t*)ids_out, capacity, kept, examined, condition_count,
                                              field_nos, modes, lowers, lower_kinds, keys, keys2, counts1, counts2,
                                              upper_kinds, uppers, negate);
  });
}
