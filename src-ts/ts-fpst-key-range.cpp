// The posts of every key of a simple key range in one rowid set; see
// ts-fpst-key.h.
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-walk.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

// One key's posts by the index's post type; text indexes contribute
// nothing.
static int key_into_set(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high, C_BIT_ARRAY* set) {
  // Both readers take the posting lock themselves and, called without exclusions, only add bits,
  // so the posts of successive keys unite in the set.
  if (d->post_type == FPST_TYPE_UNIQUE) return fpst_unique_set_bit_locked(d, session, key, low, high, set);
  if (d->post_type == FPST_TYPE_ROWID) return fpst_read_rowid_list_locked(d, session, key, low, high, set);
  return 0;
}

int fpst_read_posts_by_range(C_POST_DESC* d, int session, C_KEY_CONDITION* c, int32_t low, int32_t high,
                             C_BIT_ARRAY* set) {
  int32_t n = 0;
  if (fpst_base_rowid_count(d, session, &n) < 0) return -1;
  if (barr_prepare(set, session_message_buffer(session), n) < 0) return -1;
  // The set must start empty because keys only add to it; a nonzero status from the key look-ups
  // below also returns with it cleared.
  barr_clear_all(set);
  C_BTREE_CURSOR cur, last_cur;
  int32_t first = -1, last = -1;
  int r = fpst_key_last(d, session, nullptr, &last, c, &last_cur);
  if (r == 0) r = fpst_key_first(d, session, nullptr, &first, c, &cur);
  if (r != 0) return r;
  r = key_into_set(d, session, first, low, high, set);
  int32_t batch[FPST_SCAN_BATCH];
  // The first key is already in the set, and each batch brings the keys after it. For keys 4, 7
  // and 9, 4 goes in above, the batch gives 7 and 9, and at = 9 ends the loop.
  for (int32_t at = first; r == 0 && at != last;) {
    int count = 0;
    r = fpst_key_next_n(d, session, last, &cur, batch, FPST_SCAN_BATCH, &count);
    // An empty batch must stop here, since batch[count - 1] would index before the array.
    if (r != 0 || count == 0) break;
    for (int i = 0; r == 0 && i < count; i++) r = key_into_set(d, session, batch[i], low, high, set);
    at = batch[count - 1];
  }
  return r < 0 ? r : 0;
}
