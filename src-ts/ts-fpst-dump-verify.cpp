// Checking the posting lists of an index; see ts-fpst-dump.h.
#include <string.h>

#include <algorithm>
#include <vector>

#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kTextMax = 4096;  // the longest keyword and its NUL

// Every live post of a list, in stored order; those above the highest rowid
// or in the exclusion list are only counted.
struct Posts {
  int post_type;
  int32_t highest;
  const int32_t* excl;
  int nexcl;
  std::vector<int32_t> kept;
  int64_t skipped = 0;
  int areas = 0;

  void take(int32_t r) {
    if ((highest >= 0 && r > highest) || (nexcl > 0 && std::binary_search(excl, excl + nexcl, r))) {
      skipped++;
      return;
    }
    kept.push_back(r);
  }
  int64_t live() const { return (int64_t)kept.size() + skipped; }
};

int area_fn(void* ctx, char* msg, const uint8_t* area, int length) {
  Posts* p = (Posts*)ctx;
  p->areas++;
  int pos = 0, rc;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST post;
  while ((rc = fpst_next_area_post(msg, p->post_type, area, length, &pos, &prev, &post)) == 0)
    if (!post.deleted) p->take(post.rowid);
  return rc < 0 ? -1 : 0;
}

int read_all(const T_FPST_INDEX* ix, char* msg, T_POST_HEAD head, Posts* p) {
  if (head.w0 == -1) return 0;
  if (head.w0 < 0) {
    p->take(ix->post_type == FPST_TYPE_TEXT ? fpst_inline_entry_rowid(head.w0) : fpst_inline_rowid(head.w0));
    return 0;
  }
  return fpst_walk_areas(&ix->pages, msg, head, area_fn, p);
}

void key_text_or_dashes(C_POST_DESC* d, int session, int32_t key, char* text) {
  char* msg = session_message_buffer(session);
  char saved[SY_MSG_SIZE];
  snprintf(saved, sizeof saved, "%s", msg);
  if (fpst_key_text(d, session, key, text, kTextMax) < 0) snprintf(text, kTextMax, "---");
  snprintf(msg, SY_MSG_SIZE, "%s", saved);
}

// Holds the posting lock shared for one check.
struct SharedPosting {
  C_POST_DESC* d;
  int session;
  int rc;
  SharedPosting(C_POST_DESC* dd, int s) : d(dd), session(s) {
    rc = fpst_lock_posting_wait(d, session, 0, LOCKSET_NO_LIMIT);
  }
  ~SharedPosting() {
    if (rc == 0) fpst_unlock_posting(d, session);
  }
};

}  // namespace

int fpst_verify_key_posts(C_POST_DESC* d, int session, int32_t key, int32_t highest_rowid, const int32_t* excl,
                          int nexcl) {
  char* msg = session_message_buffer(session);
  SharedPosting hold(d, session);
  if (hold.rc < 0) return hold.rc;
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  if (fpst_store_bind(&store, d->file, session, &ix) < 0) return -1;
  T_KEY_POSTS kp;
  if (ix.keys.get(ix.keys.ctx, msg, key, &kp) < 0) return -1;
  if (kp.post_count == 0) {
    if (kp.head.w0 == -1) return 0;
    sy_msg(msg, "%s key %d: post count=%d but post_rid=[%d.%d]\n", ix.name, key, kp.post_count, kp.head.w0,
           (int16_t)kp.head.w1);
    return 1;
  }
  Posts p{ix.post_type == FPST_TYPE_TEXT ? FPST_TYPE_TEXT : FPST_TYPE_ROWID, highest_rowid, excl, nexcl, {}};
  if (read_all(&ix, msg, kp.head, &p) < 0) return -1;
  // Both directions count: a list longer than its count hides posts from
  // every reader that stops at the count.
  if (p.live() < kp.post_count)
    return sy_msg(msg, "%s key %d post chain corrupted (%d+%d=%d, %d).", ix.name, key, (int)p.kept.size(),
                  (int)p.skipped, (int)p.live(), kp.post_count);
  if (p.live() > kp.post_count) {
    char text[kTextMax];
    key_text_or_dashes(d, session, key, text);
    return sy_msg(msg, "%s verify: key %d(%s) data corrupted (%d,%d,%d,%d).", ix.name, key, text, kp.post_count,
                  kp.occurrences, (int)p.live(), p.areas);
  }
  const int n = (int)p.kept.size();
  for (int i = 0; i < n; i++) {
    const int32_t r = p.kept[(size_t)i];
    if (r < 0 || (highest_rowid >= 0 && r > highest_rowid))
      return sy_msg(msg, "%s %dth/%d: key %d invalid doc no %d/%d.\n", ix.name, i, n, key, r, highest_rowid);
    if (i > 0 && r <= p.kept[(size_t)i - 1])
      return sy_msg(msg, "%s %dth/%d: key %d invalid doc no %d, %d.\n", ix.name, i, n, key, p.kept[(size_t)i - 1], r);
  }
  return 0;
}

int fpst_verify_unique_key(C_POST_DESC* d, int session, int32_t key, int32_t highest_rowid, const int32_t* excl,
                           int nexcl) {
  char* msg = session_message_buffer(session);
  SharedPosting hold(d, session);
  if (hold.rc < 0) return hold.rc;
  T_POST_HEAD head;
  int32_t count = 0, occurrences = 0;
  if (fpst_key_data(d, session, key, &head, &count, &occurrences) < 0) return -1;
  if (count >= 2) return sy_msg(msg, "%s key %d: post count = %d.", fpst_index_name(d), key, count);
  const int32_t r = head.w0;
  if (r == -1 || (nexcl > 0 && std::binary_search(excl, excl + nexcl, r))) return 0;
  if (r < 0 || (highest_rowid >= 0 && r > highest_rowid))
    return sy_msg(msg, "%s key %d: invalid doc no %d (unique post).", fpst_index_name(d), key, r);
  return 0;
}

int fpst_verify_posts(C_POST_DESC* d, int session, int32_t highest_rowid, int32_t first_key, int32_t key_limit,
                      int verbose, const int32_t* excl, int nexcl) {
  char* msg = session_message_buffer(session);
  int32_t total = 0;
  if (fpst_key_total(d, session, &total) < 0) return -1;
  if (first_key < 0) first_key = 0;
  int32_t count = 0;
  char text[kTextMax];
  for (int32_t key = first_key; key < total; key++) {
    const int rc = post_is_unique_typed(d) ? fpst_verify_unique_key(d, session, key, highest_rowid, excl, nexcl)
                                           : fpst_verify_key_posts(d, session, key, highest_rowid, excl, nexcl);
    if (rc != 0) {
      log_error_site(msg, "src-ts/ts-fpst-dump", __LINE__);
      key_text_or_dashes(d, session, key, text);
      write_log_line(LOG_INFO, "%dth: key %d (%s) not OK.\n", count, key, text);
      write_log_line(LOG_INFO, "[%s] %d\n", msg, rc);
      return rc;
    }
    count++;
    if (verbose) {
      key_text_or_dashes(d, session, key, text);
      write_log_line(LOG_INFO, "%dth: key %d (%s) OK.\n", count, key, text);
    } else if ((count < 10000 && count % 1000 == 0) || (count < 100000 && count % 10000 == 0) ||
               count % 500000 == 0) {
      write_log_line(LOG_INFO, "verified %d key (%d ~ %d) posts.\n", count, first_key, first_key + count - 1);
    }
    if (key_limit > 0 && count >= key_limit) break;
  }
  write_log_line(LOG_INFO, "all %d/%d key post verified.\n", count, total);
  return 0;
}

int fpst_describe_chain(C_POST_DESC* d, int session, int32_t key, char* out, int cap, int* length) {
  char* msg = session_message_buffer(session);
  if (post_is_unique_typed(d)) {
    T_FPST_INDEX ix = {};
    ix.post_type = FPST_TYPE_UNIQUE;
    return fpst_describe_key_chain(&ix, msg, key, "", -1, out, cap, length);
  }
  int32_t total = 0;
  if (fpst_key_total(d, session, &total) < 0) return -1;
  if (key < 0 || key >= total) return sy_msg(msg, "%s key count = %d.", fpst_index_name(d), total);
  char text[kTextMax];
  if (fpst_key_text(d, session, key, text, kTextMax) < 0) {
    log_error_site(msg, "src-ts/ts-fpst-dump", __LINE__);
    return -1;
  }
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  if (fpst_store_bind(&store, d->file, session, &ix) < 0) return -1;
  return fpst_describe_key_chain(&ix, msg, key, text, d->file->entry.file_no, out, cap, length);
}
