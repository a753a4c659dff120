// Checking the posting lists of an index; see ts-fpst-dump.h.
#include <string.h>

#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-fpst-text-int.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kTextMax = 4096;  // the longest keyword and its NUL

// Holds the posting lock shared for one check.
struct SharedPosting {
  C_POST_DESC* d;
  int session;
  // 0 means the lock is held; the destructor unlocks only then, so a failed wait is never followed
  // by an unlock.
  int rc;
  SharedPosting(C_POST_DESC* dd, int s) : d(dd), session(s) {
    rc = fpst_lock_posting_wait(d, session, 0, LOCKSET_NO_LIMIT);
  }
  ~SharedPosting() {
    if (rc == 0) fpst_unlock_posting(d, session);
  }
};

}  // namespace

// The post of a UNIQUE-typed key is the rowid in word 0 of its head, so the check needs just the
// key's data, read under the shared posting lock, and walks no posting page. A head of -1 holds no
// post and passes.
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
  T_ROWID_LIST list = {excl, nexcl, -1};
  if (r == -1 || rowid_list_contains(&list, r) == 0) return 0;
  // A negative highest_rowid switches the upper bound off. With highest_rowid 100, rowid 100
  // passes and 101 fails; with -1 both pass, and only a negative rowid fails.
  if (r < 0 || (highest_rowid >= 0 && r > highest_rowid))
    return sy_msg(msg, "%s key %d: invalid doc no %d (unique post).", fpst_index_name(d), key, r);
  return 0;
}

int fpst_verify_posts(C_POST_DESC* d, int session, int32_t highest_rowid, int32_t first_key, int32_t key_limit,
                      int verbose, const int32_t* excl, int nexcl) {
  char* msg = session_message_buffer(session);
  int32_t total = 0;
  // The total is read once, before the loop, so keys added while the check runs are not visited. A
  // first_key at or past the total checks nothing and returns 0.
  if (fpst_key_total(d, session, &total) < 0) return -1;
  if (first_key < 0) first_key = 0;
  int32_t count = 0;
  char text[kTextMax];
  for (int32_t key = first_key; key < total; key++) {
    // Rowid lists get the text lists' check: a list that holds fewer or
    // more posts than it counts, or rowids out of order, is not sound
    // whatever its post type.
    const int rc = post_is_unique_typed(d)
                       ? fpst_verify_unique_key(d, session, key, highest_rowid, excl, nexcl)
                       : fpst_verify_key_posts_locked(d, session, key, highest_rowid, excl, nexcl);
    // Any nonzero status, positive ones included, ends the run. count has not been raised for this
    // key yet: if the third key fails the log says 2th, while a verbose success would say 3th.
    if (rc != 0) {
      log_error_site(msg, "src-ts/ts-fpst-dump", __LINE__);
      fpst_key_text_or_dashes(d, session, key, text, kTextMax);
      write_log_line(LOG_INFO, "%dth: key %d (%s) not OK.\n", count, key, text);
      write_log_line(LOG_INFO, "[%s] %d\n", msg, rc);
      return rc;
    }
    count++;
    // Without verbose, progress is logged every 1000 keys below 10000, every 10000 below 100000,
    // and then at multiples of 500000: after 90000 the next line comes at 500000.
    if (verbose) {
      fpst_key_text_or_dashes(d, session, key, text, kTextMax);
      write_log_line(LOG_INFO, "%dth: key %d (%s) OK.\n", count, key, text);
    } else if ((count < 10000 && count % 1000 == 0) || (count < 100000 && count % 10000 == 0) ||
               count % 500000 == 0) {
      write_log_line(LOG_INFO, "verified %d key (%d ~ %d) posts.\n", count, first_key, first_key + count - 1);
    }
    // Tested after the key is counted, so a key_limit of 1 checks exactly one key; 0 or less runs
    // to the last key.
    if (key_limit > 0 && count >= key_limit) break;
  }
  write_log_line(LOG_INFO, "all %d/%d key post verified.\n", count, total);
  return 0;
}

int fpst_describe_chain(C_POST_DESC* d, int session, int32_t key, char* out, int cap, int* length) {
  char* msg = session_message_buffer(session);
  // For a UNIQUE-typed index only the post type is filled in: no store is bound, and the
  // description gets an empty key text and file number -1.
  if (post_is_unique_typed(d)) {
    T_FPST_INDEX ix = {};
    ix.post_type = FPST_TYPE_UNIQUE;
    return fpst_describe_key_chain(&ix, msg, key, "", -1, out, cap, length);
  }
  int32_t total = 0;
  if (fpst_key_total(d, session, &total) < 0) return -1;
  // Key numbers run from 0 to total - 1; with a total of 5, key 5 is refused.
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
