// Two operations on a work buffer (ts2-wm-buffer.h) for callers that fill
// its data as an array of their own and then keep it: setting the used
// length after writing into the reserved room, and taking the data out.
#ifndef SRC_TS2_TS2_WM_DETACH_H
#define SRC_TS2_TS2_WM_DETACH_H

#include <stdint.h>

#include "src-ts2/ts2-wm-buffer.h"

// The used length becomes length, which must leave room for the NUL that
// follows it: 0, or -1 with "work buffer length %d beyond its capacity %d
// (C74654)".
int wmbuf_set_length(C_WORK_BUFFER* b, int32_t length);
// The data (null when there is none), now the caller's, to be freed with
// srch_heap_free; the buffer is left empty with length and capacity 0.
char* wmbuf_detach(C_WORK_BUFFER* b);

#endif
