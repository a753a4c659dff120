// Reading text posts over the index seams; see ts-fpst-text.h.
#include "src-ts/ts-fpst-text.h"

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-read-skip.h"
#include "src-ts/ts-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The high bits of the 16 bytes at p, byte i in bit i.
static inline unsigned high_bits16(const uint8_t* p) {
#if defined(__SSE2__)
  return (unsigned)_mm_movemask_epi8(_mm_loadu_si128((const __m128i*)p));
#else
  // The multiply gathers the eight high bits of a word into its top byte.
  const uint64_t gather = 0x0002040810204081ull, high = 0x8080808080808080ull;
  const unsigned lo = (unsigned)(((sy_get_le64(p) & high) * gather) >> 56);
  const unsigned hi = (unsigned)(((sy_get_le64(p + 8) & high) * gather) >> 56);
  return lo | hi << 8;
#endif
}

namespace {

// The bytes that the first n (up to 4) location deltas take, by the high
// bits of the first 8 bytes: a delta is one byte, or two when its first
// byte has the high bit. A table, so that a post whose deltas mix both
// sizes costs no more than one whose deltas are all one byte.
struct DeltaBytes {
  uint8_t n[5][256];
};
constexpr DeltaBytes make_delta_bytes() {
  DeltaBytes t{};
  for (int count = 0; count <= 4; count++)
    for (int high = 0; high < 256; high++) {
      int a = 0;
      for (int i = 0; i < count; i++) a += 1 + ((high >> a) & 1);
      t.n[count][high] = (uint8_t)a;
    }
  return t;
}
constexpr DeltaBytes kDeltaBytes = make_delta_bytes();

}  // namespace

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

namespace {

// One decoded post: where it starts, its first byte (form and deleted
// bits), its rowid, its count byte and its location deltas.
struct AreaPost {
  int offset;
  uint8_t b0, cb;
  int32_t rowid;
  const uint8_t* loc;
};

// Walks the posts of one data area. Every post of every read passes here,
// so a post that lies wholly FPST_ENTRY_MAX bytes or more before the
// area's end is decoded without a bound check on its bytes; only the
// posts near the end are checked against the length.
class AreaPosts {
 public:
  AreaPosts(const uint8_t* data, int length) : data_(data), length_(length), safe_end_(length - FPST_ENTRY_MAX) {}
  int at() const { return at_; }
  // 0 with the next post in *p, 1 at the area's end (fewer bytes than the
  // shortest post, or nothing but fill), -1 with the corruption message
  // when a post runs past the area.
  int next(char* msg, AreaPost* p) { return next_from(msg, INT32_MIN, p); }
  // The same for the next post whose rowid is at least limit: the posts
  // below it are passed over with nothing but their rowids kept.
  int next_from(char* msg, int32_t limit, AreaPost* p) {
    int a = at_;
    int32_t prev = prev_;
    for (;;) {
      if (a > safe_end_) {
        at_ = a;
        prev_ = prev;
        for (;;) {
          const int st = next_checked(msg, p);
          if (st != 0 || p->rowid >= limit) return st;
        }
      }
      const int offset = a;
      const uint8_t b0 = data_[a];
      if (b0 == 0xFF && fpst_area_ended(data_ + a, length_ - a, FPST_TYPE_TEXT)) {
        at_ = a;
        prev_ = prev;
        return 1;
      }
      if (b0 & FPST_FULL_BIT) {
        prev = (int32_t)(sy_get_be32(data_ + a) & FPST_ROWID_MASK);
        a += 4;
      } else {
        prev += (int32_t)(((b0 << 8) | data_[a + 1]) & 0x3FFF);
        a += 2;
      }
      const uint8_t cb = data_[a++];
      const uint8_t* loc = data_ + a;
      // Most posts have a few locations: the size of their deltas comes
      // from one look at the high bits; more than four take that look when
      // all are one byte, else a step per delta.
      const int count = cb & 15;
      const unsigned high = high_bits16(loc);
      if (count <= 4) {
        a += kDeltaBytes.n[count][high & 0xFF];
      } else if ((high & ((1u << count) - 1)) == 0) {
        a += count;
      } else {
        for (int i = 0; i < count; i++) a += 1 + (data_[a] >> 7);
      }
      if (prev >= limit) {
        at_ = a;
        prev_ = prev;
        *p = {offset, b0, cb, prev, loc};
        return 0;
      }
    }
  }

 private:
  int next_checked(char* msg, AreaPost* p) {
    int a = at_;
    if (a >= length_ || area_ends(data_, a, length_)) return 1;
    const int offset = a;
    const uint8_t b0 = data_[a];
    p->offset = offset;
    p->b0 = b0;
    if (b0 & FPST_FULL_BIT) {
      if (length_ - a < 4) return sy_msg(msg, "post data corrupt at offset %d.", offset);
      prev_ = (int32_t)(sy_get_be32(data_ + a) & FPST_ROWID_MASK);
      a += 4;
    } else {
      prev_ += (int32_t)(((b0 << 8) | data_[a + 1]) & 0x3FFF);
      a += 2;
    }
    p->rowid = prev_;
    if (a >= length_) return sy_msg(msg, "post data corrupt at offset %d.", offset);
    const uint8_t cb = data_[a++];
    p->cb = cb;
    p->loc = data_ + a;
    const int count = cb & 15;
    for (int i = 0; i < count; i++) {
      if (a >= length_) return sy_msg(msg, "post data corrupt at offset %d.", offset);
      a += 1 + (data_[a] >> 7);
    }
    if (a > length_) return sy_msg(msg, "post data corrupt at offset %d.", offset);
    at_ = a;
    return 0;
  }

  const uint8_t* data_;
  int length_;
  int safe_end_;
  int at_ = 0;
  int32_t prev_ = FPST_RUN_START;
};

}  // namespace

// A post of a read among candidates at or above the next candidate: 1
// when the area is done (a rowid above highest_wanted, or a full
// context), 0 when the post is stored or left out, -1 on failure.
static int among_post(char* msg, T_POST_READ* rd, const AreaPost& p, int32_t lowest, int32_t highest_wanted) {
  if (p.rowid > highest_wanted) return 1;
  if (p.b0 & FPST_DELETED_BIT) return 0;
  if (rd->stored >= rd->capacity) return 1;
  return keep(rd, msg, &rd->stored, p.rowid, p.cb & 15, (p.cb >> 4) & 7, p.loc, lowest) < 0 ? -1 : 0;
}

// fpst_read_data_area for a read among candidates: the posts below the
// next candidate (and at or below highest_wanted), most of those it
// decodes, are passed over with no check at all.
static int read_among_area(char* msg, const uint8_t* data, int length, int32_t lowest, int32_t highest_wanted,
                           T_POST_READ* rd, int* consumed) {
  AreaPosts posts(data, length);
  int32_t pass_below = pass_limit(rd, highest_wanted);
  AreaPost p = {};
  for (;;) {
    const int st = posts.next_from(msg, pass_below, &p);
    if (st < 0) return -1;
    if (st > 0) break;
    const int rc = among_post(msg, rd, p, lowest, highest_wanted);
    if (rc != 0) {
      if (rc > 0) *consumed = p.offset;
      return rc;
    }
    pass_below = pass_limit(rd, highest_wanted);
  }
  *consumed = posts.at();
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
  // The usual read: every live post up to the table's highest rowid
  // stored, only rowids, counts and classes. A rowid above that (or a
  // negative one) goes the long way, which counts it as skipped.
  const bool plain = rd->nexcl <= 0 && lowest == 0 && rd->among == nullptr && (!rd->handles || !rd->locbuf);
  const uint32_t plain_top = rd->highest_rowid < 0 ? (uint32_t)INT32_MAX : (uint32_t)rd->highest_rowid;
  int32_t* const rowids = rd->rowids;
  uint8_t* const counts = rd->counts;
  uint8_t* const classes = rd->classes;
  const bool bounded = highest_wanted != INT32_MAX;
  AreaPosts posts(data, length);
  AreaPost p = {};
  for (;;) {
    const int st = posts.next(msg, &p);
    if (st < 0) return -1;
    if (st > 0) break;
    const int32_t rowid = p.rowid;
    if (bounded && rowid > highest_wanted) {
      *consumed = p.offset;
      return 1;
    }
    if (p.b0 & FPST_DELETED_BIT) continue;
    // A full context takes no more: live posts beyond the count are not
    // the key's (the verification finds them), and a cut read is done.
    if (stored.n >= capacity) {
      *consumed = p.offset;
      return 1;
    }
    const int count = p.cb & 15;
    if (plain && (uint32_t)rowid <= plain_top) {
      const int i = stored.n++;
      rowids[i] = rowid;
      if (counts) counts[i] = (uint8_t)count;
      if (classes) classes[i] = (uint8_t)((p.cb >> 4) & 7);
      continue;
    }
    if (keep(rd, msg, &stored.n, rowid, count, (p.cb >> 4) & 7, p.loc, lowest) < 0) return -1;
  }
  *consumed = posts.at();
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
