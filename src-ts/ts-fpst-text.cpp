// Reading text posts over the index seams; see ts-fpst-text.h.
#include "src-ts/ts-fpst-text.h"

#include <algorithm>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-area-step.h"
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
static inline bool candidate_at(const int32_t* among, int n, int* cursor, int32_t r) {
  int at = *cursor;
  while (at < n && among[at] < r) at++;
  *cursor = at;
  return at < n && among[at] == r;
}
static inline bool candidate(T_POST_READ* rd, int32_t r) {
  return candidate_at(rd->among, rd->namong, &rd->among_cursor, r);
}

static int poll_abort(T_POST_READ* rd, char* msg) {
  return rd->abort_poll != nullptr && rd->abort_poll(rd->abort_ctx, msg) < 0 ? -1 : 0;
}

// Stores one live post at *stored unless the read's filters leave it out:
// a rowid beyond the table or excluded (both counted as skipped), or below
// lowest. 0 stored or left out, -1 on failure.
[[gnu::noinline]] static int keep_live(T_POST_READ* rd, char* msg, int* stored, int32_t rowid, int count,
                                       int klass, const uint8_t* loc, int32_t lowest) {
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
  if (rd->handles && rd->locbytes) {
    // The area was checked to hold the post, so its deltas end inside it.
    int n = 0;
    for (int k = 0; k < count; k++) n += 1 + (loc[n] >> 7);
    if (fpst_locbytes_keep(rd->locbytes, msg, loc, n, &rd->handles[i]) < 0) return -1;
  } else if (rd->handles && rd->locbuf) {
    if (fpst_locbuf_reserve(rd->locbuf, msg, count, &rd->handles[i]) < 0) return -1;
    fpst_decode_locations(loc, count, fpst_locbuf_item(rd->locbuf, rd->handles[i]));
  }
  *stored = i + 1;
  return 0;
}

// The same for a post of any read: a read among candidates keeps only the
// candidates.
static inline int keep(T_POST_READ* rd, char* msg, int* stored, int32_t rowid, int count, int klass,
                       const uint8_t* loc, int32_t lowest) {
  if (rd->among != nullptr && !candidate(rd, rowid)) return 0;
  return keep_live(rd, msg, stored, rowid, count, klass, loc, lowest);
}

using namespace fpst_step;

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

// What the usual read stores of a live post without a look at the
// filters: its rowid, count and class, and its location part as stored
// when the read keeps parts (locbytes), when the read has no exclusions,
// wants no decoded locations and the rowid is in [0, the table's highest
// rowid]. A rowid outside goes the long way (keep), which counts it as
// skipped.
struct PlainStore {
  bool plain;
  uint32_t top;
  int32_t* rowids;
  uint8_t* counts;
  uint8_t* classes;
  uint32_t* handles;
  C_LOCATION_BYTES* parts;  // null: no location parts kept
  PlainStore(const T_POST_READ* rd, int32_t lowest)
      : plain(rd->nexcl <= 0 && lowest == 0 && (!rd->handles || rd->locbytes || !rd->locbuf)),
        top(rd->highest_rowid < 0 ? (uint32_t)INT32_MAX : (uint32_t)rd->highest_rowid),
        rowids(rd->rowids),
        counts(rd->counts),
        classes(rd->classes),
        handles(rd->handles),
        parts(rd->handles ? rd->locbytes : nullptr) {}
  // 1 when the post p of data, ending at end, was stored at *n; 0 when it
  // takes the long way; -1 when its location part cannot be kept.
  [[gnu::always_inline]] inline int store(char* msg, int* n, int32_t rowid, const uint8_t* data, const PostBytes& p,
                                          int end) const {
    if (!plain || (uint32_t)rowid > top) return 0;
    return put(msg, n, rowid, data, p, end) < 0 ? -1 : 1;
  }
  // Stores it at *n, unasked: 0, or -1 when its part cannot be kept. wide:
  // the post took the unchecked step, so its area holds the longest part
  // behind its deltas.
  template <bool wide = false>
  [[gnu::always_inline]] inline int put(char* msg, int* n, int32_t rowid, const uint8_t* data, const PostBytes& p,
                                        int end) const {
    const int i = *n;
    if (parts) {
      const uint8_t* loc = p.loc(data);
      const int len = (int)(data + end - loc);
      if ((wide ? fpst_locbytes_put_wide(parts, msg, loc, len, &handles[i])
                : fpst_locbytes_put(parts, msg, loc, len, &handles[i])) < 0)
        return -1;
    }
    *n = i + 1;
    rowids[i] = rowid;
    if (counts) counts[i] = (uint8_t)(p.cb & 15);
    if (classes) classes[i] = (uint8_t)((p.cb >> 4) & 7);
    return 0;
  }
};

}  // namespace

// fpst_read_data_area for a read among candidates, as one merge of the
// area's posts with the candidates: the posts below the next candidate
// (most of those it decodes) cost nothing but their decoding, in a loop
// of their own; at or above it the cursor moves past the candidates below
// the post, and a post equal to one is kept (through the filters of keep,
// less the candidate test). The cursor stays in a local, written back on
// every way out.
[[gnu::noinline]] static int read_among_area(char* msg, const uint8_t* data, int length, int32_t lowest,
                                             int32_t highest_wanted, T_POST_READ* rd, int* consumed) {
  StoredCount stored(rd);
  const PlainStore plain(rd, lowest);
  const int32_t* const among = rd->among;
  const int namong = rd->namong;
  const int capacity = rd->capacity;
  const int safe = safe_end(length);
  int cursor = rd->among_cursor;
  // Posts below the limit are passed over: the next candidate, or one
  // above highest_wanted when that is lower.
  auto limit_at = [&](int c) {
    const int32_t next = c < namong ? among[c] : INT32_MAX;
    return highest_wanted < next ? highest_wanted + 1 : next;
  };
  int32_t limit = limit_at(cursor);
  AreaSpot s = {0, FPST_RUN_START};
  PostBytes p = {};
  int rc = 0;
  for (;;) {
    bool found = false;
    while (unchecked_next(data, safe, s)) {
      step_unchecked(data, &s, &p);
      if (s.rowid >= limit) {
        found = true;
        break;
      }
    }
    if (!found) {
      const Checked c = step_checked(msg, data, length, s);
      const int st = c.st;
      if (st == 0) {
        s = c.s;
        p = c.p;
      } else {
        rc = st < 0 ? -1 : 0;
        if (st > 0) *consumed = s.at;
        break;
      }
      if (s.rowid < limit) continue;
    }
    const int32_t rowid = s.rowid;
    const bool live = !(p.b0 & FPST_DELETED_BIT);
    if (rowid > highest_wanted || (live && stored.n >= capacity)) {
      *consumed = p.offset;
      rc = 1;
      break;
    }
    if (!live) continue;
    if (candidate_at(among, namong, &cursor, rowid)) {
      const int kept = plain.store(msg, &stored.n, rowid, data, p, s.at);
      if (kept < 0 ||
          (kept == 0 && keep_live(rd, msg, &stored.n, rowid, p.cb & 15, (p.cb >> 4) & 7, p.loc(data), lowest) < 0)) {
        rc = -1;
        break;
      }
    }
    limit = limit_at(cursor);
  }
  rd->among_cursor = cursor;
  return rc;
}

// The posts of an area decoded in place: the steps of fpst_next_area_post
// for post type 0, with its end rule and its corruption message, since
// every post of every read passes here.
int fpst_read_data_area(char* msg, const uint8_t* data, int length, int32_t lowest, int32_t highest_wanted,
                        T_POST_READ* rd, int* consumed) {
  *consumed = 0;
  if (poll_abort(rd, msg) < 0) return -1;
  if (rd->among != nullptr) return read_among_area(msg, data, length, lowest, highest_wanted, rd, consumed);
  StoredCount stored(rd);
  const int capacity = rd->capacity;
  const PlainStore plain(rd, lowest);
  const int safe = safe_end(length);
  AreaSpot s = {0, FPST_RUN_START};
  PostBytes p = {};
  // 0 to go on, 1 when the area is done (*consumed set), -1 on failure.
  auto take = [&]() {
    const int32_t rowid = s.rowid;
    if (rowid > highest_wanted) {
      *consumed = p.offset;
      return 1;
    }
    if (p.b0 & FPST_DELETED_BIT) return 0;
    // A full context takes no more: live posts beyond the count are not
    // the key's (the verification finds them), and a cut read is done.
    if (stored.n >= capacity) {
      *consumed = p.offset;
      return 1;
    }
    const int kept = plain.store(msg, &stored.n, rowid, data, p, s.at);
    if (kept != 0) return kept < 0 ? -1 : 0;
    // Reads among candidates took the other way above.
    return keep_live(rd, msg, &stored.n, rowid, p.cb & 15, (p.cb >> 4) & 7, p.loc(data), lowest) < 0 ? -1 : 0;
  };
  // The usual post of the usual read (live, wanted, room left, within the
  // table) is stored in the loop of the unchecked step; any other post
  // leaves it for take().
  const bool usual = plain.plain && highest_wanted >= 0;
  const uint32_t top = std::min(plain.top, (uint32_t)highest_wanted);
  for (;;) {
    bool other = false;
    while (unchecked_next(data, safe, s)) {
      step_unchecked(data, &s, &p);
      if (!usual || (p.b0 & FPST_DELETED_BIT) || (uint32_t)s.rowid > top || stored.n >= capacity) {
        other = true;
        break;
      }
      if (plain.put<true>(msg, &stored.n, s.rowid, data, p, s.at) < 0) return -1;
    }
    if (!other) {
      const Checked c = step_checked(msg, data, length, s);
      if (c.st < 0) return -1;
      if (c.st > 0) break;
      s = c.s;
      p = c.p;
    }
    const int rc = take();
    if (rc != 0) return rc;
  }
  *consumed = s.at;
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
      !conf_live(ts_conf()->ignore_post_corruption)) {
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
