// Touching keys and reading a key's head; see ts-fpst-touch.h.
#include "src-ts/ts-fpst-touch.h"

#include "src-ts/ts-btrcode.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-wsp-env.h"

namespace {

// Reading the areas fixes every page of the list once; nothing is decoded.
int touch_area(void*, char*, const uint8_t*, int) { return 0; }

}  // namespace

int fpst_touch_key_chain(C_POST_DESC* d, int session, int32_t key) {
  T_POST_HEAD head;
  if (fpst_key_head(d, session, key, &head) < 0) return -1;
  // A negative w0 gives no record to start from, so the call ends as a success before any page is
  // asked for.
  if (head.w0 < 0) return 0;
  T_FPST_STORE store;
  T_FPST_PAGES pages;
  fpst_store_pages(&store, d->file, session, &pages);
  return fpst_walk_areas(&pages, session_message_buffer(session), head, touch_area, nullptr);
}

void fpst_release_keys(C_POST_DESC* d, int session, int32_t step) {
  int32_t total = 0;
  if (fpst_key_total(d, session, &total) < 0) return;
  if (step < 1) step = 1;
  const bool lists = !post_is_unique_typed(d);
  // The counter is 64 bits wide because key + step can pass the 32-bit limit: key 2000000000 with
  // step 1000000000 gives 3000000000, which ends the loop instead of wrapping negative. The casts
  // lose nothing, since key stays below total.
  for (int64_t key = 0; key < total; key += step) {
    int32_t posts = 0, occurrences = 0;
    // A key whose counters cannot be read is passed over whole, text page and list included, and
    // the loop goes on.
    if (fpst_key_counts(d, session, (int32_t)key, &posts, &occurrences) < 0) continue;
    fpst_touch_key_text(d, session, (int32_t)key);
    if (lists) fpst_touch_key_chain(d, session, (int32_t)key);
  }
}

int fpst_get_key_head(C_POST_DESC* d, int session, int32_t key, char* keyword, T_POST_HEAD* head,
                      T_POST_HEAD* head_copy) {
  if (fpst_key_head(d, session, key, head) < 0) return -1;
  *head_copy = *head;
  // Both heads are already filled when the keyword copy fails.
  if (keyword != nullptr && fpst_key_text(d, session, key, keyword, BTR_MAX_KEY_LEN + 1) < 0) return -1;
  return 0;
}
