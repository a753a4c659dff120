// The table layer's delete by post type; see ts-fpst-del.h.
#include "src-ts/ts-fpst-del.h"

#include "src-ts/ts-abort.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

static const char kSite[] = "src-ts/ts-fpst2";

namespace {

struct AbortCtx {
  int session;
};

int poll_abort(void* c, char* msg) {
  if (!task_abort_pending()) return 0;
  return task_abort_check_session(msg, ((AbortCtx*)c)->session);
}

int delete_text(C_POST_DESC* d, int session, int32_t key, const int32_t* rowids, int count) {
  char* msg = session_message_buffer(session);
  // The posting cache of a bulk run may still hold posts of the key that
  // a delete of the written posting would miss, to be written after it.
  if (d->post_cache != nullptr) return sy_msg(msg, "%s is in bulk indexing mode.", d->index_name);
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  if (fpst_store_bind(&store, d->file, session, &ix) < 0) return -1;
  T_FPST_DESC_WRITER dw;
  fpst_writer_bind(&dw, &ix, d, session);
  AbortCtx ac = {session};
  dw.w.abort_poll = poll_abort;
  dw.w.abort_ctx = &ac;
  return fpst_delete_rowids_by_key(&dw.w, msg, key, rowids, count);
}

// The key's one rowid goes only when the list names it: the key may hold
// another record's rowid by now, or none.
int delete_unique(C_POST_DESC* d, int session, int32_t key, const int32_t* rowids, int count) {
  AbortCtx ac = {session};
  if (poll_abort(&ac, session_message_buffer(session)) < 0) return -1;
  if (fpst_hold_key_for_update(d, session, key) < 0) return -1;
  T_POST_HEAD head;
  int rc = fpst_key_head(d, session, key, &head);
  if (rc == 0 && head.w0 != -1) {
    bool listed = count == FPST_DELETE_ALL;
    for (int i = 0; !listed && i < count; i++) listed = rowids[i] == head.w0;
    if (listed) rc = fpst_drop_key_posts(d, session, key);
  }
  fpst_release_key_update(d, session);
  return rc < 0 ? -1 : 0;
}

}  // namespace

int fpst_delete_rowids(C_POST_DESC* d, int session, int32_t key, const int32_t* rowids, int count) {
  int rc;
  switch (d->post_type) {
    case FPST_TYPE_TEXT:
      rc = delete_text(d, session, key, rowids, count);
      break;
    case FPST_TYPE_UNIQUE:
      rc = delete_unique(d, session, key, rowids, count);
      break;
    default:
      if (count == FPST_DELETE_ALL) {
        rc = sy_msg(session_message_buffer(session), "%s: a rowid list takes its rowids one by one.", d->index_name);
        break;
      }
      rc = fpst_delete_rowids_of_key(d, session, key, rowids, count);
      break;
  }
  if (rc < 0) log_error_site(session_message_buffer(session), kSite, __LINE__);
  return rc < 0 ? -1 : 0;
}
