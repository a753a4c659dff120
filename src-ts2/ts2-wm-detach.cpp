// Length setting and detaching of a work buffer; see ts2-wm-detach.h.
#include "src-ts2/ts2-wm-detach.h"

#include "sys/sy-msg.h"

int wmbuf_set_length(C_WORK_BUFFER* b, int32_t length) {
  // With capacity 16 the largest length is 15, since data[15] takes the NUL; 0 passes even at
  // capacity 0, where data may be null.
  if (length < 0 || (length > 0 && length >= b->capacity))
    return sy_msg(b->msg, "work buffer length %d beyond its capacity %d (C74654)", length, b->capacity);
  b->length = length;
  if (b->data != nullptr) b->data[length] = 0;
  return 0;
}

char* wmbuf_detach(C_WORK_BUFFER* b) {
  char* data = b->data;
  b->data = nullptr;
  b->length = 0;
  b->capacity = 0;
  return data;
}
