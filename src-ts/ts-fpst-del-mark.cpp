// Marking the posts of single rowids deleted; see ts-fpst-del.h.
#include "src-ts/ts-fpst-del.h"

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-del-int.h"
#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-rowid.h"
#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

int fpst_locate_rowid(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, T_RECORD_ADDR* addr,
                      int* offset) {
  *addr = {-1, -1};
  *offset = -1;
  if (head.w0 < 0) return 1;
  T_CHAIN_FORM form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  // Runs by SKIP, pages by NEXT, then the page reached with its overflow
  // records and the tail; a single record is a tail without pages.
  if (fpst_find_rowid_entry_from(pg, msg, 1, form.first, form.tail, rowid, addr, offset) < 0) return -1;
  if (*offset >= 0) return 0;
  *addr = {-1, -1};
  return 1;
}

int fpst_mark_rowid_deleted(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD head, int32_t rowid) {
  const T_FPST_INDEX* ix = w->ix;
  T_KEY_POSTS kp;
  if (head.w0 == -1) return 1;
  if (head.w0 < 0) {
    if ((fpst_inline_entry_rowid(head.w0) & FPST_ROWID_MASK) != rowid) return 1;
    if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
    kp.head = {-1, 0};
    kp.post_count = kp.post_count > 0 ? kp.post_count - 1 : 0;
    kp.occurrences = kp.occurrences > 0 ? kp.occurrences - 1 : 0;
    return fpst_set_key(w, msg, key, &kp);
  }
  T_RECORD_ADDR a;
  int offset;
  int rc = fpst_locate_rowid(&ix->pages, msg, head, rowid, &a, &offset);
  if (rc != 0) return rc;
  C_BUFFER* f;
  if (ix->pages.fix(ix->pages.ctx, msg, a.page_id, 1, &f) < 0) {
    sy_msg(msg, "cannot read page %d (key %d, delete %d, first=[%d,%d] curr=[%d,%d]) (C6218).", a.page_id, key,
           rowid, head.w0, (int16_t)head.w1, a.page_id, a.slot);
    log_error_text("%s", msg);
    return -1;
  }
  uint8_t* rec;
  int len, chain;
  rc = fpst_chain_record(msg, f->page, a.page_id, a.slot, &rec, &len, &chain);
  if (rc == 0 && offset >= len) rc = sy_msg(msg, "post record %d.%d changed under the delete.", a.page_id, a.slot);
  bool marked = false;
  if (rc == 0 && !(rec[offset] & FPST_DELETED_BIT)) {
    rec[offset] |= FPST_DELETED_BIT;
    buf_set_dirty(f, 1);
    marked = true;
  }
  ix->pages.unfix(ix->pages.ctx, f);
  if (rc < 0 || !marked) return rc;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.post_count <= 1) return fpst_del_release_emptied(ix, msg, key, &kp);
  kp.post_count--;
  kp.occurrences = kp.occurrences > 0 ? kp.occurrences - 1 : 0;
  return fpst_set_key(w, msg, key, &kp);
}

int fpst_mark_rowids_deleted(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD head,
                             const int32_t* rowids, int n) {
  for (int i = 0; i < n; i++) {
    int rc = fpst_mark_rowid_deleted(w, msg, key, head, rowids[i]);
    if (rc < 0) return rc;
    if (rc != 0) continue;
    // The last live post takes the key's records with it: the rest of the
    // list must not walk pages that went back to the file.
    T_KEY_POSTS kp;
    if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
    if (kp.head.w0 == -1) return 0;
    head = kp.head;
  }
  return 0;
}
