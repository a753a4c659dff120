// The posting cache of rowid-list indexes in bulk mode; see ts-fpst-bulk.h.
#include <stdio.h>

#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// A bucket's 4-byte posts go to the key's list as one appended run, under
// the posting lock with the key marked, both counters raised.
int rowid_write_back(void* ctx, char* msg, int32_t key, const uint8_t* data, int length) {
  T_FPST_ROWID_SINK* s = (T_FPST_ROWID_SINK*)ctx;
  if (fpst_append_posts_locked(s->d, s->session, key, data, length) == 0) return 0;
  char* own = session_message_buffer(s->session);
  if (msg != own) snprintf(msg, SY_MSG_SIZE, "%s", own);
  return -1;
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
