// Reading text posts over the index seams; see ts-fpst-text.h.
#include "src-ts/ts-fpst-text.h"

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

static bool excluded(T_POST_READ* rd, int32_t r) {
  if (rd->nexcl <= 0) return false;
  T_ROWID_LIST list = {rd->excl, rd->nexcl, rd->excl_cursor};
  const bool in = rowid_list_contains(&list, r) == 0;
  rd->excl_cursor = list.cursor;
  return in;
}

static int poll_abort(T_POST_READ* rd, char* msg) {
  return rd->abort_poll != nullptr && rd->abort_poll(rd->abort_ctx, msg) < 0 ? -1 : 0;
}

// Stores one live post at *stored; 0 stored or left out, -1 on failure.
static inline int keep(T_POST_READ* rd, char* msg, int* stored, int32_t rowid, int count, int klass,
                       const uint8_t* loc, int32_t lowest) {
  if (rowid < 0 || (rd->highest_rowid >= 0 && rowid > rd->highest_rowid)) {
    rd->skipped++;
    return 0;
  }
  if (rd->nexcl > 0 && excluded(rd, rowid)) {
    rd->skipped++;
    return 0;
  }
  if (rowid < lowest) return 0;
  const int i = *stored;
  rd->rowids[i] = rowid;
  if (rd->counts) rd->counts[i] = (uint8_t)count;
  if (rd->classes) rd->classes[i] = (uint8_t)klass;
  if (rd->handles && rd->locbuf) {
    if (fpst_locbuf_reserve(rd->locbuf, msg, count, &rd->handles[i]) < 0) return -1;
    fpst_decode_locations(loc, count, fpst_locbuf_item(rd->locbuf, rd->handles[i]));
  }
  *stored = i + 1;
  return 0;
}

namespace {

// The stored count of a context, kept in a local while an area is decoded
// (the stores into the caller's arrays could otherwise alias it) and
// written back on every way out.
struct StoredCount {
  T_POST_READ* rd;
  int n;
  explicit StoredCount(T_POST_READ* r) : rd(r), n(r->stored) {}
  ~StoredCount() { rd->stored = n; }
  StoredCount(const StoredCount&) = delete;
  StoredCount& operator=(const StoredCount&) = delete;
};

}  // namespace

// The posts of an area decoded in place: the steps of fpst_next_area_post
// for post type 0, with its end rule and its corruption message, in one
// loop, since every post of every read passes here.
int fpst_read_data_area(char* msg, const uint8_t* data, int length, int32_t lowest, int32_t highest_wanted,
                        T_POST_READ* rd, int* consumed) {
  *consumed = 0;
  if (poll_abort(rd, msg) < 0) return -1;
  StoredCount stored(rd);
  const int capacity = rd->capacity;
  // The usual read: every live post stored, only rowids, counts and classes.
  const bool plain = rd->highest_rowid < 0 && rd->nexcl <= 0 && lowest == 0 && (!rd->handles || !rd->locbuf);
  int32_t* const rowids = rd->rowids;
  uint8_t* const counts = rd->counts;
  uint8_t* const classes = rd->classes;
  int at = 0;
  int32_t prev = FPST_RUN_START;
  const bool bounded = highest_wanted != INT32_MAX;
  while (at < length) {
    const int remain = length - at;
    const uint8_t b0 = data[at];
    // Fewer bytes than the shortest post, or nothing but fill, end the
    // posts; only a post whose first byte looks like fill needs the scan.
    if (remain < 3 || (b0 == 0xFF && fpst_area_ended(data + at, remain, FPST_TYPE_TEXT))) break;
    const int offset = at;
    int32_t rowid;
    if (b0 & FPST_FULL_BIT) {
      if (remain < 4) return sy_msg(msg, "post data corrupt at offset %d.", offset);
      rowid = (int32_t)(sy_get_be32(data + at) & FPST_ROWID_MASK);
      at += 4;
    } else {
      rowid = prev + (int32_t)(((b0 << 8) | data[at + 1]) & 0x3FFF);
      at += 2;
    }
    prev = rowid;
    if (at >= length) return sy_msg(msg, "post data corrupt at offset %d.", offset);
    const uint8_t cb = data[at++];
    const int count = cb & 15;
    const uint8_t* loc = data + at;
    // A location delta is one byte, or two with the high bit of the first.
    if (at + 2 * count <= length) {
      for (int i = 0; i < count; i++) at += 1 + (data[at] >> 7);
    } else {
      for (int i = 0; i < count; i++) {
        if (at >= length) return sy_msg(msg, "post data corrupt at offset %d.", offset);
        at += 1 + (data[at] >> 7);
      }
      if (at > length) return sy_msg(msg, "post data corrupt at offset %d.", offset);
    }
    if (bounded && rowid > highest_wanted) {
      *consumed = offset;
      return 1;
    }
    if (b0 & FPST_DELETED_BIT) continue;
    // A full context takes no more: live posts beyond the count are not
    // the key's (the verification finds them), and a cut read is done.
    if (stored.n >= capacity) {
      *consumed = offset;
      return 1;
    }
    if (plain && rowid >= 0) {
      const int i = stored.n++;
      rowids[i] = rowid;
      if (counts) counts[i] = (uint8_t)count;
      if (classes) classes[i] = (uint8_t)((cb >> 4) & 7);
      continue;
    }
    if (keep(rd, msg, &stored.n, rowid, count, (cb >> 4) & 7, loc, lowest) < 0) return -1;
  }
  *consumed = at;
  return 0;
}

namespace {
struct AreaCtx {
  T_POST_READ* rd;
  int32_t lowest, highest_wanted;
};
int area_fn(void* c, char* msg, const uint8_t* area, int length) {
  AreaCtx* a = (AreaCtx*)c;
  a->rd->pages_read++;
  int consumed;
  return fpst_read_data_area(msg, area, length, a->lowest, a->highest_wanted, a->rd, &consumed);
}
}  // namespace

int fpst_read_chain_posts(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head, int32_t post_count,
                          int32_t lowest, int32_t highest_wanted, T_POST_READ* rd) {
  rd->stored = rd->skipped = rd->pages_read = 0;
  rd->excl_cursor = -1;
  if (lowest < 0 || lowest > highest_wanted) return 0;
  int capacity = rd->capacity;
  rd->capacity_cut = capacity < post_count;
  if (!rd->capacity_cut) capacity = post_count;
  rd->capacity = capacity;
  if (head.w0 == -1 || capacity == 0) return capacity != 0 ? 1 : 0;
  if (head.w0 < 0) {
    uint8_t entry[FPST_INLINE_BYTES];
    sy_put_le32(entry, (uint32_t)head.w0);
    sy_put_le32(entry + 4, (uint32_t)head.w1);
    int32_t rowid;
    int count, klass;
    fpst_decode_post(entry, &rowid, &count, &klass, nullptr);
    // Element 0 shows the post even when it is not stored: callers that
    // look at a key's only post find it there.
    rd->rowids[0] = rowid;
    if (rd->counts) rd->counts[0] = (uint8_t)count;
    if (rd->classes) rd->classes[0] = (uint8_t)klass;
    if (rowid > highest_wanted) return 0;
    return keep(rd, msg, &rd->stored, rowid, count, klass, entry + 5, lowest) < 0 ? -1 : 0;
  }
  if (poll_abort(rd, msg) < 0) return -1;
  AreaCtx a = {rd, lowest, highest_wanted};
  if (fpst_walk_areas_from(&ix->pages, msg, head, lowest, area_fn, &a) < 0) return -1;
  if (lowest == 0 && highest_wanted == INT32_MAX && rd->stored + rd->skipped < capacity &&
      !ts_conf()->ignore_post_corruption) {
    if (msg[0] != '\0') write_log_line(LOG_ERROR, "%s.\n", msg);
    return sy_msg(msg, "%s key %d post chain corrupted (%d+%d=%d, %d).", ix->name, key, rd->stored, rd->skipped,
                  rd->stored + rd->skipped, capacity);
  }
  return 0;
}
