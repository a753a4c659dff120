// Writing merge-array posts at the end of a list; see ts-fpst-merge.h.
#include <string.h>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-merge.h"
#include "src-ts/ts-fpst-post-util.h"
#include "sys/sy-msg.h"

int fpst_store_first_posts(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, const uint8_t* const* locs,
                           const int* lens, int count, T_POST_HEAD* head, int* packed) {
  uint8_t area[FPST_AREA_SIZE];
  int used = 0;
  int n = fpst_pack_rowid_posts(rowids, locs, lens, count, area, FPST_AREA_SIZE, &used, nullptr);
  if (n <= 0) return sy_msg(msg, "%s post of %d bytes does not fit a data area.", w->ix->name, locs ? lens[0] : 0);
  // More to come: the area is made a whole one, so the rest follows it in
  // pieces instead of the area being copied once more.
  if (n < count) {
    memset(area + used, 0xFF, (size_t)(FPST_AREA_SIZE - used));
    used = FPST_AREA_SIZE;
  }
  if (fpst_store_post_data(&w->ix->pages, msg, area, used, head) < 0) return -1;
  *packed = n;
  return 0;
}

int fpst_append_packed_posts(const T_FPST_WRITER* w, char* msg, T_POST_HEAD head, const int32_t* rowids,
                             const uint8_t* const* locs, const int* lens, int count, T_POST_HEAD* new_head) {
  const T_FPST_PAGES* pg = &w->ix->pages;
  *new_head = head;
  if (count <= 0) return 0;
  int room = FPST_AREA_SIZE;
  if (fpst_chain_record_room(pg, msg, {head.w0, (int16_t)head.w1}, &room) < 0) return -1;
  // Every post takes at most 4 + 31 bytes and every area but the last
  // loses less than one post to its fill.
  int64_t bound = (int64_t)count * (4 + 1 + 2 * FPST_MAX_LOCATIONS);
  int64_t areas = bound / (FPST_AREA_SIZE - 35) + 2;
  size_t cap = (size_t)room + (size_t)areas * FPST_AREA_SIZE;
  uint8_t* buf = (uint8_t*)fpst_work_alloc(w, cap, __LINE__);
  if (!buf) return sy_msg(msg, "insufficient working memory %d (C1815).", (int)cap);
  int done = 0;
  size_t out = 0;
  while (done < count) {
    int used;
    int n = fpst_pack_rowid_posts(rowids + done, locs ? locs + done : nullptr, lens ? lens + done : nullptr,
                                  count - done, buf + out, room, &used, nullptr);
    if (n == 0 && room == FPST_AREA_SIZE) {
      fpst_work_free(w, buf);
      return sy_msg(msg, "%s post of %d bytes does not fit a data area.", w->ix->name, lens ? lens[done] : 0);
    }
    done += n;
    if (done < count) {
      memset(buf + out + used, 0xFF, (size_t)(room - used));
      used = room;
    }
    out += (size_t)used;
    room = FPST_AREA_SIZE;
  }
  // The list's messages name its pages, so no key is needed here.
  int rc = fpst_append_post_data(pg, msg, -1, head, buf, (int)out, new_head);
  fpst_work_free(w, buf);
  return rc < 0 ? -1 : 0;
}
