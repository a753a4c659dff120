// Reading text posts over the index seams; see ts-fpst-text.h.
#include "src-ts/ts-fpst-text.h"

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-read-skip.h"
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

// Whether a read among candidates keeps rowid r: the cursor moves past the
// candidates below it, which no later post can match.
static inline bool candidate(T_POST_READ* rd, int32_t r) {
  int at = rd->among_cursor;
  while (at < rd->namong && rd->among[at] < r) at++;
  rd->among_cursor = at;
  return at < rd->namong && rd->among[at] == r;
}

static int poll_abort(T_POST_READ* rd, char* msg) {
  return rd->abort_poll != nullptr && rd->abort_poll(rd->abort_ctx, msg) < 0 ? -1 : 0;
}

// Stores one live post at *stored; 0 stored or left out, -1 on failure.
static inline int keep(T_POST_READ* rd, char* msg, int* stored, int32_t rowid, int count, int klass,
                       const uint8_t* loc, int32_t lowest) {
  if (rd->among != nullptr && !candidate(rd, rowid)) return 0;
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

// Whether the first count (at most 15) of the 16 bytes at p all lack the
// high bit, that is, are count one-byte location deltas.
static inline bool one_byte_deltas(const uint8_t* p, int count) {
  const uint64_t high = 0x8080808080808080ull;
  const uint64_t w0 = sy_get_le64(p), w1 = sy_get_le64(p + 8);
  const uint64_t m0 = count >= 8 ? ~0ull : (1ull << (8 * count)) - 1;
  const uint64_t m1 = count <= 8 ? 0 : (1ull << (8 * (count - 8))) - 1;
  return (((w0 & m0) | (w1 & m1)) & high) == 0;
}

// The rowid below which a read passes over posts unchecked: the next
// candidate not yet passed, or one above highest_wanted when that is
// lower; INT32_MIN for a read of every rowid.
static inline int32_t pass_limit(const T_POST_READ* rd, int32_t highest_wanted) {
  if (rd->among == nullptr) return INT32_MIN;
  const int32_t next = rd->among_cursor < rd->namong ? rd->among[rd->among_cursor] : INT32_MAX;
  return highest_wanted < next ? highest_wanted + 1 : next;
}

// Whether the posts of an area end at `at`: fewer bytes than the shortest
// post, or nothing but fill; only a post whose first byte looks like fill
// needs the scan.
static inline bool area_ends(const uint8_t* data, int at, int length) {
  const int remain = length - at;
  return remain < 3 || (data[at] == 0xFF && fpst_area_ended(data + at, remain, FPST_TYPE_TEXT));
}

// The rowid part and the count byte of the post at *at (not at the area's
// end): *rowid from *prev, which becomes it, *cb the count byte, *at past
// it; -1 with the corruption message when the post runs past the area.
static inline int post_head(char* msg, const uint8_t* data, int length, int* at, int32_t* prev, int32_t* rowid,
                            uint8_t* cb) {
  int a = *at;
  const int offset = a;
  const uint8_t b0 = data[a];
  if (b0 & FPST_FULL_BIT) {
    if (length - a < 4) return sy_msg(msg, "post data corrupt at offset %d.", offset);
    *rowid = (int32_t)(sy_get_be32(data + a) & FPST_ROWID_MASK);
    a += 4;
  } else {
    *rowid = *prev + (int32_t)(((b0 << 8) | data[a + 1]) & 0x3FFF);
    a += 2;
  }
  *prev = *rowid;
  if (a >= length) return sy_msg(msg, "post data corrupt at offset %d.", offset);
  *cb = data[a++];
  *at = a;
  return 0;
}

// Steps *at over the count location deltas of the post at offset; -1 with
// the corruption message when they run past the area.
static inline int step_locations(char* msg, const uint8_t* data, int length, int* at, int count, int offset) {
  int a = *at;
  // A location delta is one byte, or two with the high bit of the first.
  // Mostly all of a post's deltas are one byte: 16 bytes looked at as two
  // words show that without a step per delta.
  if (a + 16 <= length && one_byte_deltas(data + a, count)) {
    a += count;
  } else if (a + 2 * count <= length) {
    for (int i = 0; i < count; i++) a += 1 + (data[a] >> 7);
  } else {
    for (int i = 0; i < count; i++) {
      if (a >= length) return sy_msg(msg, "post data corrupt at offset %d.", offset);
      a += 1 + (data[a] >> 7);
    }
    if (a > length) return sy_msg(msg, "post data corrupt at offset %d.", offset);
  }
  *at = a;
  return 0;
}

// A post of a read among candidates at or above the next candidate: 1
// when the area is done (a rowid above highest_wanted, or a full
// context), 0 when the post is stored or left out, -1 on failure.
static int among_post(char* msg, T_POST_READ* rd, int32_t rowid, uint8_t b0, uint8_t cb, const uint8_t* loc,
                      int32_t lowest, int32_t highest_wanted) {
  if (rowid > highest_wanted) return 1;
  if (b0 & FPST_DELETED_BIT) return 0;
  if (rd->stored >= rd->capacity) return 1;
  return keep(rd, msg, &rd->stored, rowid, cb & 15, (cb >> 4) & 7, loc, lowest) < 0 ? -1 : 0;
}

// fpst_read_data_area for a read among candidates: the posts below the
// next candidate (and at or below highest_wanted), most of those it
// decodes, are passed over with no check at all.
static int read_among_area(char* msg, const uint8_t* data, int length, int32_t lowest, int32_t highest_wanted,
                           T_POST_READ* rd, int* consumed) {
  int at = 0;
  int32_t prev = FPST_RUN_START;
  int32_t pass_below = pass_limit(rd, highest_wanted);
  while (at < length) {
    if (area_ends(data, at, length)) break;
    const int offset = at;
    const uint8_t b0 = data[at];
    int32_t rowid = 0;
    uint8_t cb = 0;
    if (post_head(msg, data, length, &at, &prev, &rowid, &cb) < 0) return -1;
    const uint8_t* loc = data + at;
    if (step_locations(msg, data, length, &at, cb & 15, offset) < 0) return -1;
    if (rowid < pass_below) continue;
    const int rc = among_post(msg, rd, rowid, b0, cb, loc, lowest, highest_wanted);
    if (rc != 0) {
      if (rc > 0) *consumed = offset;
      return rc;
    }
    pass_below = pass_limit(rd, highest_wanted);
  }
  *consumed = at;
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
  if (rd->among != nullptr) return read_among_area(msg, data, length, lowest, highest_wanted, rd, consumed);
  StoredCount stored(rd);
  const int capacity = rd->capacity;
  // The usual read: every live post stored, only rowids, counts and classes.
  const bool plain = rd->highest_rowid < 0 && rd->nexcl <= 0 && lowest == 0 && rd->among == nullptr &&
                     (!rd->handles || !rd->locbuf);
  int32_t* const rowids = rd->rowids;
  uint8_t* const counts = rd->counts;
  uint8_t* const classes = rd->classes;
  int at = 0;
  int32_t prev = FPST_RUN_START;
  const bool bounded = highest_wanted != INT32_MAX;
  while (at < length) {
    if (area_ends(data, at, length)) break;
    const int offset = at;
    const uint8_t b0 = data[at];
    int32_t rowid = 0;
    uint8_t cb = 0;
    if (post_head(msg, data, length, &at, &prev, &rowid, &cb) < 0) return -1;
    const int count = cb & 15;
    const uint8_t* loc = data + at;
    if (step_locations(msg, data, length, &at, count, offset) < 0) return -1;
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

namespace {

// What the whole read and the read among candidates share: the capacity,
// an empty head and an inline head. 2 when the key's records are still to
// be walked, else the read's result.
int read_head(char* msg, T_POST_HEAD head, int32_t post_count, int32_t lowest, int32_t highest_wanted,
              T_POST_READ* rd) {
  rd->stored = rd->skipped = rd->pages_read = 0;
  rd->excl_cursor = -1;
  rd->among_cursor = 0;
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
  return poll_abort(rd, msg) < 0 ? -1 : 2;
}

// An area of a read among candidates: decoded up to the last candidate its
// record's range can hold, since no later post of the record is wanted;
// the walk goes on to the next record that holds one unless the read as a
// whole is done.
int among_area_fn(void* c, char* msg, const uint8_t* area, int length, int32_t upper) {
  AreaCtx* a = (AreaCtx*)c;
  T_POST_READ* rd = a->rd;
  rd->pages_read++;
  int32_t last = a->highest_wanted;
  if (upper < last) {
    int hi = rd->namong;
    int lo = rd->among_cursor;
    // The last candidate at or below upper: the walk handed this record
    // out because there is one.
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (rd->among[mid] <= upper)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo > rd->among_cursor) last = rd->among[lo - 1];
  }
  int consumed;
  const int rc = fpst_read_data_area(msg, area, length, 0, last, rd, &consumed);
  if (rc == 1 && last < a->highest_wanted && rd->stored < rd->capacity) return 0;
  return rc;
}

}  // namespace

int fpst_read_chain_posts(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head, int32_t post_count,
                          int32_t lowest, int32_t highest_wanted, T_POST_READ* rd) {
  rd->among = nullptr;
  const int rc = read_head(msg, head, post_count, lowest, highest_wanted, rd);
  if (rc != 2) return rc;
  const int capacity = rd->capacity;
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

int fpst_read_chain_posts_among(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head,
                                int32_t post_count, int32_t highest_wanted, T_POST_READ* rd) {
  (void)key;
  if (rd->among == nullptr || rd->namong <= 0) {
    rd->stored = rd->skipped = rd->pages_read = 0;
    return 0;
  }
  // No more posts than candidates can be stored, and none past the last.
  if (rd->capacity > rd->namong) rd->capacity = rd->namong;
  if (highest_wanted > rd->among[rd->namong - 1]) highest_wanted = rd->among[rd->namong - 1];
  const int rc = read_head(msg, head, post_count, 0, highest_wanted, rd);
  if (rc != 2) return rc;
  AreaCtx a = {rd, 0, highest_wanted};
  return fpst_walk_areas_among(&ix->pages, msg, head, rd->among, rd->namong, among_area_fn, &a) < 0 ? -1 : 0;
}
