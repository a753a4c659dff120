// The post of a rowid in a data area; see ts-fpst-del-area.h.
#include "src-ts/ts-fpst-del-area.h"

#include "src-ts/ts-fpst-area-step.h"
#include "src-ts/ts-fpst-code.h"
#include "sys/sy-msg.h"

int fpst_find_area_rowid(int post_type, const uint8_t* data, int length, int32_t rowid, int* offset,
                         int* consumed) {
  *offset = -1;
  *consumed = 0;
  // The walker's text has no reader here; the caller names the place.
  char ignored[SY_MSG_SIZE];
  if (post_type == FPST_TYPE_TEXT) {
    // Every deletion mark steps over its page's posts up to the rowid: the
    // inline steps, with the end rule and the checks of fpst_next_area_post.
    using namespace fpst_step;
    const int safe = safe_end(length);
    AreaSpot s = {0, FPST_RUN_START};
    PostBytes p = {};
    for (;;) {
      if (unchecked_next(data, safe, s)) {
        step_unchecked(data, &s, &p);
      } else {
        const Checked c = step_checked(ignored, data, length, s);
        if (c.st != 0) return c.st;
        s = c.s;
        p = c.p;
      }
      *consumed = s.at;
      if (s.rowid == rowid) {
        *offset = p.offset;
        return 0;
      }
    }
  }
  int pos = 0;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST post;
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
