// Appending runs of posts at the end of a rowid list, the inline head's
// move into a record, and the rewrites of a whole list; see
// ts-fpst-rowid.h.
//
// The post of a rowid, the input unit of an append (little-endian):
//
//   0   4   rowid | 0x80000000
//
// An appended run starts afresh (the previous rowid is -100000), so its
// first post always takes the 4-byte form on the page:
//
//   list 10, then 20 appended   80 00 00 0A | 80 00 00 14
//   list 10, then 19, 20        80 00 00 0A | 80 00 00 13 00 01
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-rowid-int.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

using namespace fpst_rowid;

int fpst_encode_rowid_run(const uint8_t* posts, int length, uint8_t* out, int room, int* consumed, int* written,
                          int* count) {
  int in = 0, at = 0, n = 0;
  int32_t prev = FPST_RUN_START;
  // The check keeps room for the 4-byte form whatever form the post takes.
  while (in + 4 <= length && room - at >= 4) {
    int32_t rowid = (int32_t)(sy_get_le32(posts + in) & FPST_ROWID_MASK);
    at += fpst_put_rowid_part(out + at, rowid, &prev);
    in += 4;
    n++;
  }
  *consumed = in;
  *written = at;
  *count = n;
  return n;
}

int fpst_inline_to_record(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head, int length,
                          T_POST_HEAD* new_head) {
  if (head.w0 >= 0 || head.w0 == -1) return sy_msg(msg, "%s key %d: no inline post to move.", ix->name, key);
  if (length != 4) return sy_msg(msg, "%s key %d: inline post of %d bytes.", ix->name, key, length);
  // The head word's bytes reversed: the rowid big-endian with bit 31 set,
  // one post in the 4-byte form.
  uint8_t post[4];
  sy_put_be32(post, (uint32_t)head.w0);
  T_POST_HEAD fresh;
  if (fpst_store_post_data(&ix->pages, msg, post, 4, &fresh) < 0) return -1;
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0 ||
      (kp.head = fresh, ix->keys.set(ix->keys.ctx, msg, key, &kp)) < 0) {
    char ignored[SY_MSG_SIZE];
    fpst_free_key_chain(&ix->pages, ignored, fresh, key);
    return -1;
  }
  *new_head = fresh;
  return 0;
}

namespace {

// Appends a run of posts to the list's end record where its page has room
// and the record stays below a full data area: 0 when done, 1 when it does
// not fit (nothing changed).
int grow_in_place(const T_FPST_INDEX* ix, char* msg, T_RECORD_ADDR at, int single, const uint8_t* posts,
                  int length) {
  uint8_t run[FPST_AREA_SIZE];
  int consumed, used, n;
  fpst_encode_rowid_run(posts, length, run, FPST_AREA_SIZE, &consumed, &used, &n);
  if (consumed < length) return 1;
  C_BUFFER* f;
  if (ix->pages.fix(ix->pages.ctx, msg, at.page_id, 1, &f) < 0) return -1;
  int len = page_record_length(f->page, at.slot);
  int area = len - (single ? 0 : FPST_CHAIN_HEADER);
  int need = ((len + used + 3) & ~3) - ((len + 3) & ~3);
  int rc = 1;
  if (page_record_ptr(f->page, at.slot) && area >= 0 && area + used < FPST_AREA_SIZE &&
      page_free_space(f->page) >= need) {
    int taken;
    rc = rpage_grow_record(msg, f->page, at.slot, run, used, &taken) < 0 ? -1 : 0;
    if (rc == 0) ix->pages.note_free(ix->pages.ctx, at.page_id, page_free_space(f->page));
  }
  ix->pages.unfix(ix->pages.ctx, f);
  return rc;
}

// The list's end takes ascending rowids, all above every rowid it holds.
int append_rowids(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS kp, const RowidVec& add,
                  const uint8_t* posts, int length) {
  T_CHAIN_FORM form;
  if (fpst_chain_type(&ix->pages, msg, kp.head, &form) < 0) return -1;
  if (form.type == 3 || form.tail.page_id != -1) {
    int rc = grow_in_place(ix, msg, form.tail, form.type == 3, posts, length);
    if (rc < 0) return -1;
    if (rc == 0) {
      kp.post_count += add.n;
      kp.occurrences += add.n;
      kp.last_rowid = add.v[add.n - 1];
      return ix->keys.set(ix->keys.ctx, msg, key, &kp);
    }
  }
  if (form.type == 1 || form.type == 2 || form.type == 3) return merge_path(ix, msg, key, kp, add);
  if (form.type < 4 || form.type > 7) return sy_msg(msg, "no such chain type %d.", form.type);
  if (form.tail.page_id != -1) return merge_into_tail(ix, msg, key, kp, form, add);
  uint8_t* buf;
  int len;
  if (fpst_build_rewrite_chunks(msg, add.v, add.n, 0, &buf, &len) < 0) return -1;
  T_POST_HEAD fresh;
  int rc = fpst_write_chain_pieces(&ix->pages, msg, form.first, form.last, buf, len, &fresh);
  fpst_free_rewrite_chunks(buf);
  if (rc < 0) return -1;
  // No posting record lives in segment 0: a head there would send every
  // later reader and writer of the key into the volume's header pages.
  if ((fresh.w0 != kp.head.w0 || fresh.w1 != kp.head.w1) && fpst_head_in_segment0(fresh))
    return sy_msg(msg, "%s POST ERROR3-1: key %d ([%d.%d]=>[%d.%d], %d+%d).", ix->name, key, kp.head.w0,
                  kp.head.w1, fresh.w0, fresh.w1, kp.post_count, add.n);
  kp.head = fresh;
  kp.post_count += add.n;
  kp.occurrences += add.n;
  kp.last_rowid = add.v[add.n - 1];
  return ix->keys.set(ix->keys.ctx, msg, key, &kp);
}

}  // namespace

int fpst_append_posts(const T_FPST_INDEX* ix, char* msg, int32_t key, const uint8_t* posts, int length) {
  if (ix->post_type != FPST_TYPE_ROWID) return sy_msg(msg, "%s is no rowid-list index.", ix->name);
  if (length < 0 || length % 4 != 0) return sy_msg(msg, "%s key %d: posts of %d bytes.", ix->name, key, length);
  if (length == 0) return 0;
  RowidVec add;
  if (add.reserve(msg, length / 4) < 0) return -1;
  int ascending = 1;
  for (int i = 0; i < length; i += 4) {
    int32_t r = (int32_t)(sy_get_le32(posts + i) & FPST_ROWID_MASK);
    if (add.n > 0 && r <= add.v[add.n - 1]) ascending = 0;
    add.v[add.n++] = r;
  }
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  // Appending is sound only above the key's last rowid: a duplicate or a
  // rowid out of order at the end would break the list's order, and every
  // reader's range stop with it. Such posts are merged instead.
  if (kp.head.w0 == -1 || !ascending || add.v[0] <= kp.last_rowid)
    return fpst_merge_rowid_list(ix, msg, key, add.v, add.n);
  if (kp.head.w0 < 0 && fpst_inline_to_record(ix, msg, key, kp.head, 4, &kp.head) < 0) return -1;
  return append_rowids(ix, msg, key, kp, add, posts, length);
}

int fpst_rewrite_small(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS kp, int n, int32_t rowid) {
  if (n < 0 || n > 1) return sy_msg(msg, "%s key %d: small rewrite of %d rowids.", ix->name, key, n);
  T_POST_HEAD old = kp.head;
  if (n == 0 && old.w0 == -1 && kp.post_count == 0) return 0;
  if (n == 0) {
    kp.head = {-1, 0};
    kp.post_count = kp.occurrences = 0;
    kp.last_rowid = -1;
  } else {
    kp.head = {(int32_t)((uint32_t)rowid | 0x80000000u), 0};
    kp.post_count = kp.occurrences = 1;
    kp.last_rowid = rowid;
  }
  // The key leaves the old list before its records go.
  if (ix->keys.set(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  if (old.w0 >= 0) return fpst_free_key_chain(&ix->pages, msg, old, key);
  return 0;
}

int fpst_compact_key_posts(const T_FPST_INDEX* ix, char* msg, int32_t key) {
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  if (kp.post_count <= 1 || kp.head.w0 < 0) return 0;
  // Stored gathered posts may stand in any order and twice: the rewrite
  // takes them as a set.
  RowidVec all, set;
  if (read_all(ix, msg, key, kp, &all) < 0) return -1;
  if (sorted_unique(msg, all.v, all.n, &set) < 0) return -1;
  return replace_list(ix, msg, key, kp, set.v, set.n);
}
