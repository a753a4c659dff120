// The post of a rowid in a data area; see ts-fpst-del-area.h.
#include "src-ts/ts-fpst-del-area.h"

#include "src-ts/ts-fpst-code.h"
#include "sys/sy-msg.h"

int fpst_find_area_rowid(int post_type, const uint8_t* data, int length, int32_t rowid, int* offset,
                         int* consumed) {
  *offset = -1;
  *consumed = 0;
  int pos = 0;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST post;
  // The walker's text has no reader here; the caller names the place.
  char ignored[SY_MSG_SIZE];
  for (;;) {
    int rc = fpst_next_area_post(ignored, post_type, data, length, &pos, &prev, &post);
    if (rc != 0) return rc;
    *consumed = pos;
    if (post.rowid == rowid) {
      *offset = post.offset;
      return 0;
    }
  }
}

int fpst_find_rowid_in_area(const uint8_t* data, int length, int* consumed, int32_t rowid, int* offset) {
  return fpst_find_area_rowid(FPST_TYPE_TEXT, data, length, rowid, offset, consumed);
}
