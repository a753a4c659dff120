// Checking one key's posting list; see ts-fpst-text.h.
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-text-int.h"
#include "src-ts/ts-fpst-text-state.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

// Checks that a key's stored post count, its head and its posting list agree.
// fpst_verify_key_posts looks up the key and settles counts of zero or less itself; otherwise
// read_all feeds each live post to Posts, and check compares the totals before it tests the kept
// rowids one by one. The result is 0 for a consistent key and 1 for a zero count with a head or
// for lack of memory; other failures return a negative value or that of sy_msg.
const char kSite[] = "src-ts/ts-fpst2";

// The longest keyword and its NUL.
constexpr int kTextMax = 4096;

// Every live post of a list in stored order, into room for the key's post
// count; those above the highest rowid or in the exclusion list, and those
// beyond the room, are only counted. The walk reads the whole list, past
// the count, so that a list longer than its count is seen too.
struct Posts {
  int post_type;
  int32_t highest;
  // Kept as a member so that its search cursor lasts from one post to the next.
  T_ROWID_LIST excl;
  int32_t* kept;
  int room;
  int n = 0;
  int64_t skipped = 0;
  int64_t beyond = 0;
  int areas = 0;

  void take(int32_t r) {
    // A negative highest sets no upper bound. A result of 0 from rowid_list_contains means that
    // the rowid is in the list.
    if (r < 0 || (highest >= 0 && r > highest) || rowid_list_contains(&excl, r) == 0) {
      skipped++;
      return;
    }
    if (n < room)
      kept[n++] = r;
    else
      beyond++;
  }
  // With room for 5, a list of 7 live posts of which one is excluded gives n 5, beyond 1 and
  // skipped 1, so 7.
  int64_t live() const { return (int64_t)n + beyond + skipped; }
};

int area_fn(void* ctx, char* msg, const uint8_t* area, int length) {
  Posts* p = (Posts*)ctx;
  p->areas++;
  int pos = 0, rc;
  // The rowid run starts afresh in each area.
  int32_t prev = FPST_RUN_START;
  T_AREA_POST post;
  while ((rc = fpst_next_area_post(msg, p->post_type, area, length, &pos, &prev, &post)) == 0)
    if (!post.deleted) p->take(post.rowid);
  return rc < 0 ? -1 : 0;
}

int read_all(const T_FPST_INDEX* ix, char* msg, T_POST_HEAD head, Posts* p) {
  // Must come before the test for negative heads: -1 is the empty head, any other negative value
  // holds the key's single post inline.
  if (head.w0 == -1) return 0;
  if (head.w0 < 0) {
    p->take(ix->post_type == FPST_TYPE_TEXT ? fpst_inline_entry_rowid(head.w0) : fpst_inline_rowid(head.w0));
    return 0;
  }
  return fpst_walk_areas(&ix->pages, msg, head, area_fn, p);
}

// The check proper, over the arrays the caller allocated.
int check(C_POST_DESC* d, int session, const T_FPST_INDEX* ix, int32_t key, const T_KEY_POSTS& kp, Posts* p) {
  char* msg = session_message_buffer(session);
  if (read_all(ix, msg, kp.head, p) < 0) return -1;
  // Filtered posts are part of the total, so the caller's exclusions cannot make a sound list look
  // short.
  if (p->live() != kp.post_count) {
    write_log_line(LOG_ERROR, "msg=[%s]\n", msg);
    write_log_line(LOG_ERROR, "verify: data corrupted (%d,%d).\n", kp.post_count, kp.occurrences);
  }
  if (p->live() < kp.post_count)
    return sy_msg(msg, "%s key %d post chain corrupted (%d+%d=%d, %d).", ix->name, key, p->n, (int)p->skipped,
                  (int)p->live(), kp.post_count);
  // A list longer than its count hides posts from every reader that stops
  // at the count.
  if (p->live() > kp.post_count) {
    char text[kTextMax];
    fpst_key_text_or_dashes(d, session, key, text, kTextMax);
    return sy_msg(msg, "%s verify: key %d(%s) data corrupted (%d,%d,%d,%d).", ix->name, key, text, kp.post_count,
                  kp.occurrences, (int)p->live(), p->areas);
  }
  // The totals agree from here on, so nothing went beyond the room and kept holds every live post
  // that was not filtered out.
  for (int i = 0; i < p->n; i++) {
    const int32_t r = p->kept[i];
    if (d->owner != nullptr) {
      int state = 0;
      // Only a look-up that fails ends the check; the state it finds does not.
      if (sfile_rowid_state(d->owner, session, r, &state) < 0) {
        log_error_site(msg, kSite, __LINE__);
        return -1;
      }
    }
    if (r < 0 || (p->highest >= 0 && r > p->highest))
      return sy_msg(msg, "%s %dth/%d: key %d invalid doc no %d/%d.\n", ix->name, i, p->n, key, r, p->highest);
    // Rowids must rise strictly, so a repeated one such as 12, 12 fails as well.
    if (i > 0 && r <= p->kept[i - 1])
      return sy_msg(msg, "%s %dth/%d: key %d invalid doc no %d, %d.\n", ix->name, i, p->n, key, p->kept[i - 1], r);
  }
  return 0;
}

}  // namespace

void fpst_key_text_or_dashes(C_POST_DESC* d, int session, int32_t key, char* text, int cap) {
  char* msg = session_message_buffer(session);
  char saved[SY_MSG_SIZE];
  // Saved because a failing fpst_key_text may overwrite the message, which the caller may still
  // need.
  snprintf(saved, sizeof saved, "%s", msg);
  if (fpst_key_text(d, session, key, text, cap) < 0) snprintf(text, (size_t)cap, "---");
  snprintf(msg, SY_MSG_SIZE, "%s", saved);
}

int fpst_verify_key_posts(C_POST_DESC* d, int session, int32_t key, int32_t highest_rowid, const int32_t* excl,
                          int nexcl) {
  char* msg = session_message_buffer(session);
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  if (fpst_store_bind(&store, d->file, session, &ix) < 0) return -1;
  T_KEY_POSTS kp;
  if (ix.keys.get(ix.keys.ctx, msg, key, &kp) < 0) return -1;
  if (kp.post_count == 0) {
    // A key without posts must have the empty head; any other head is reported with result 1.
    if (kp.head.w0 == -1) return 0;
    sy_msg(msg, "%s key %d: post count=%d but post_rid=[%d.%d]\n", ix.name, key, kp.post_count, kp.head.w0,
           (int16_t)kp.head.w1);
    return 1;
  }
  if (kp.post_count < 0)
    return sy_msg(msg, "%s key %d: post count=%d.", ix.name, key, kp.post_count);
  T_TEXT_WORK w;
  if (fpst_text_work_alloc(&w, kp.post_count) < 0) {
    sy_msg(msg, "in post_test: insufficient working memory.");
    return 1;
  }
  // The room is the key's own post count, so one surplus live post is enough to show up in the
  // total.
  Posts p{ix.post_type == FPST_TYPE_TEXT ? FPST_TYPE_TEXT : FPST_TYPE_ROWID, highest_rowid, {excl, nexcl, -1},
          w.rowids, w.n};
  const int rc = check(d, session, &ix, key, kp, &p);
  fpst_text_work_free(&w);
  if (rc != 0 && msg[0] != '\0') write_log_line(LOG_ERROR, "%s\n", msg);
  return rc;
}

// The lock spans both the count look-up and the walk; a change between them could make a sound
// list look corrupted.
int fpst_verify_key_posts_locked(C_POST_DESC* d, int session, int32_t key, int32_t highest_rowid,
                                 const int32_t* excl, int nexcl) {
  if (fpst_lock_posting_wait(d, session, 0, LOCKSET_NO_LIMIT) < 0) return -1;
  const int rc = fpst_verify_key_posts(d, session, key, highest_rowid, excl, nexcl);
  fpst_unlock_posting(d, session);
  return rc;
}
