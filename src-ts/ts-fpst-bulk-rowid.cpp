// The posting cache of rowid-list indexes in bulk mode; see ts-fpst-bulk.h.
#include <stdlib.h>

#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

int rowid_write_back(void* ctx, char* msg, int32_t key, const uint8_t* data, int length) {
  T_FPST_ROWID_SINK* s = (T_FPST_ROWID_SINK*)ctx;
  const int n = length / 4;
  int32_t* rowids = (int32_t*)malloc((size_t)(n > 0 ? n : 1) * sizeof(int32_t));
  if (rowids == nullptr) return sy_msg(msg, "insufficient working memory %d (C9290).", length);
  for (int i = 0; i < n; i++) rowids[i] = (int32_t)(sy_get_le32(data + 4 * i) & FPST_ROWID_MASK);
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  int rc = fpst_store_bind(&store, s->d->file, s->session, &ix);
  if (rc == 0) rc = fpst_hold_key_for_update(s->d, s->session, key);
  if (rc == 0) {
    rc = fpst_merge_rowids(&ix, msg, key, rowids, n);
    fpst_release_key_update(s->d, s->session);
  } else {
    snprintf(msg, SY_MSG_SIZE, "%s", session_message_buffer(s->session));
  }
  free(rowids);
  return rc < 0 ? -1 : 0;
}

}  // namespace

void fpst_rowid_sink_init(T_FPST_ROWID_SINK* s, C_POST_DESC* d, int session) {
  s->d = d;
  s->session = session;
  s->sink = {s, rowid_write_back};
}

int fpst_bulk_offer_rowid(C_POST_DESC* d, int session, const T_CPOST_SINK* sink, int32_t key, int32_t rowid) {
  C_POST_CACHE* c = d->post_cache;
  if (c == nullptr || !cpost_covers(c, key)) return 1;
  uint8_t post[4];
  fpst_post_of_rowid(post, rowid);
  return cpost_cache_add(c, session_message_buffer(session), sink, key, post, 4);
}
