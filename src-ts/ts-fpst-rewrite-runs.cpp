// Adding rowids to a key by rewriting its posting in one walk over its
// data areas, the old posts copied in runs of their stored bytes; see
// ts-fpst-rewrite.h.
//
// The new posting is byte for byte the one that reading the posts into
// T_POST_ARRAYS, merging the rowids in and fpst_rewrite_key_posts write:
// the same areas (each filled while a post's full form and its location
// part still fit the room, fill to the end of every area but the last),
// the same rowid parts and count bytes. An old post keeps its stored
// rowid part where the packer would write those bytes again: a delta from
// the post packed just before it in the new area, or a full form no delta
// can replace. Its count byte and deltas are always kept. So a run of old
// posts is one copy; only the first post of a new area, a post behind a
// dropped (deleted) one and the first post of an old area whose rowid now
// follows a post of the new area get a rowid part of their own.
//
// Anything the arrays' way handles otherwise is left to it, before a byte
// is written: posts out of order or counted differently from the key, a
// damaged area, a page that cannot be read, a rowid the key holds when the
// writer does not replace posts (which the log warns of), a key of fewer
// than two posts. The walk's own messages stay out of the caller's buffer,
// since that way's reports depend on it being empty.
#include <string.h>

#include "src-ts/ts-fpst-area-step.h"
#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "sys/sy-msg.h"

namespace {

using namespace fpst_step;

// Areas the first work area is sized for: a post of the update's keys
// takes 4 to 6 bytes, so most rewrites never grow it.
constexpr int kBytesPerPostGuess = 8;
// A rewrite larger than this is left to the arrays' way, which refuses it
// with its own message.
constexpr size_t kWorkMax = (size_t)INT32_MAX / 2;

// The new posting while it is packed: the areas closed, the open one, and
// the run of old bytes not yet copied into it.
struct RunPacker {
  const T_FPST_WRITER* w;
  uint8_t* work = nullptr;
  size_t cap = 0;
  size_t len = 0;     // bytes of the closed areas, FPST_AREA_SIZE each
  int at = 0;         // bytes of the open area, the pending run included
  int room = 0;
  int32_t prev = FPST_RUN_START;  // rowid the next delta is taken from
  int posts = 0;
  int32_t last = -1;  // rowid of the last post packed
  const uint8_t* span = nullptr;  // old bytes of the pending run
  int span_at = 0;                // where they go in the open area

  uint8_t* area() const { return work + len; }

  void flush() {
    if (span == nullptr) return;
    memcpy(area() + span_at, span, (size_t)(at - span_at));
    span = nullptr;
  }

  // Closes the open area (fill to its end) and opens the next; false when
  // the work area cannot grow for it.
  bool next_area() {
    flush();
    memset(area() + at, 0xFF, (size_t)(FPST_AREA_SIZE - at));
    len += FPST_AREA_SIZE;
    at = 0;
    prev = FPST_RUN_START;
    if (len + FPST_AREA_SIZE <= cap) return true;
    const size_t want = cap * 2;
    if (want > kWorkMax) return false;
    uint8_t* grown = (uint8_t*)fpst_work_alloc(w, want, __LINE__);
    if (grown == nullptr) return false;
    memcpy(grown, work, len);
    fpst_work_free(w, work);
    work = grown;
    cap = want;
    return true;
  }

  // A new post: rowid part, count byte, deltas. False as next_area.
  bool put_new(int32_t rowid, uint8_t cb, const uint8_t* loc, int lb) {
    if (at + 5 + lb > room && !next_area()) return false;
    flush();
    uint8_t* a = area();
    at += fpst_put_rowid_part(a + at, rowid, &prev);
    a[at++] = cb;
    memcpy(a + at, loc, (size_t)lb);
    at += lb;
    last = rowid;
    posts++;
    return true;
  }

  // An old live post of data (p, ending at end), whose area's previous
  // post (deleted or not) had the rowid before. False as next_area.
  [[gnu::always_inline]] inline bool put_old(const uint8_t* data, const PostBytes& p, int end, int32_t before,
                                             int32_t rowid) {
    const bool full = (p.b0 & FPST_FULL_BIT) != 0;
    const int part = full ? 4 : 2;
    const int lb = end - p.offset - part - 1;
    if (at + 5 + lb > room && !next_area()) return false;
    const int64_t delta = (int64_t)rowid - prev;
    const bool fits_delta = delta >= 0 && delta <= FPST_DELTA_MAX;
    const bool as_stands = (full ? !fits_delta : before == prev && fits_delta) && !(p.cb & 0x80);
    if (as_stands) {
      if (span == nullptr) {
        span = data + p.offset;
        span_at = at;
      }
      at += end - p.offset;
      prev = rowid;
    } else {
      flush();
      uint8_t* a = area();
      at += fpst_put_rowid_part(a + at, rowid, &prev);
      // The packer keeps the count and the class, nothing of bit 7.
      a[at++] = (uint8_t)(p.cb & 0x7F);
      span = data + p.offset + part + 1;
      span_at = at;
      at += lb;
    }
    last = rowid;
    posts++;
    return true;
  }
};

// The walk over the old areas with the new rowids merged in.
struct RunMerge {
  RunPacker out;
  const int32_t* rowids;
  int n;
  int next = 0;          // first new rowid not yet packed
  uint8_t cb;            // the new posts' count byte and deltas
  const uint8_t* loc;
  int lb;
  bool replacing;
  int32_t post_count;    // live posts the key counts
  int32_t live = 0;      // live old posts seen
  int32_t last_old = -1;
  bool refused = false;  // a post or an area this way does not take

  // 0 packed, 1 this way does not take the post (the walk stops).
  int live_post(const uint8_t* data, const PostBytes& p, int end, int32_t before, int32_t rowid) {
    if (rowid <= last_old || rowid > FPST_ROWID_MASK || ++live > post_count) return 1;
    last_old = rowid;
    while (next < n && rowids[next] < rowid)
      if (!out.put_new(rowids[next++], cb, loc, lb)) return 1;
    if (next < n && rowids[next] == rowid) {
      if (!replacing) return 1;
      next++;
      return out.put_new(rowid, cb, loc, lb) ? 0 : 1;
    }
    return out.put_old(data, p, end, before, rowid) ? 0 : 1;
  }

  // The posts that join the open run as they stand, stepped over with
  // every test in registers: delta-form live posts that follow the post
  // packed last (the run is open, so its rowid is the one they count
  // from), below the next new rowid, with a delta the packer would write
  // again and room for their full form in the area. The first post that
  // is not one of them is left in *q and *t for the way of every post
  // (true), or the area's unchecked part ends (false).
  [[gnu::always_inline]] inline bool run_on(const uint8_t* data, int safe, AreaSpot* s, AreaSpot* t, PostBytes* q) {
    // Offsets of the run in the old area and in the new one differ by
    // base; a post fits while its end plus the two bytes its full form
    // would take more stays within the room.
    const int base = out.at - s->at;
    const int end_max = out.room - 2 - base;
    const int32_t limit = next < n ? rowids[next] : FPST_ROWID_MASK + 1;
    AreaSpot at = *s;
    int k = 0;
    bool other = false;
    while (unchecked_next(data, safe, at)) {
      AreaSpot u = at;
      step_unchecked(data, &u, q);
      const uint32_t d = (uint32_t)(u.rowid - at.rowid) - 1u;
      if (((q->b0 & (FPST_FULL_BIT | FPST_DELETED_BIT)) | (q->cb & 0x80)) != 0 || d >= (uint32_t)FPST_DELTA_MAX ||
          u.rowid >= limit || u.at > end_max) {
        *t = u;
        other = true;
        break;
      }
      at = u;
      k++;
    }
    if (k > 0) {
      out.at = at.at + base;
      out.prev = out.last = last_old = at.rowid;
      out.posts += k;
      live += k;
    }
    *s = at;
    return other;
  }

  // The posts of one old area: 0 to go on, 1 to stop the walk.
  int area(char* msg, const uint8_t* data, int length) {
    const int safe = safe_end(length);
    AreaSpot s = {0, FPST_RUN_START};
    PostBytes p = {};
    int rc = 0;
    for (;;) {
      // The rowid the next post's delta counts from.
      int32_t prior;
      AreaSpot t;
      if (out.span != nullptr && run_on(data, safe, &s, &t, &p)) {
        prior = s.rowid;
        s = t;
      } else {
        prior = s.rowid;
        if (unchecked_next(data, safe, s)) {
          step_unchecked(data, &s, &p);
        } else {
          const Checked c = step_checked(msg, data, length, s);
          if (c.st != 0) {
            rc = c.st < 0 ? 1 : 0;
            break;
          }
          s = c.s;
          p = c.p;
        }
      }
      if (p.b0 & FPST_DELETED_BIT) {
        // The post behind it takes a rowid part of its own.
        out.flush();
        continue;
      }
      if (live_post(data, p, s.at, prior, s.rowid) != 0) {
        rc = 1;
        break;
      }
    }
    // The run's bytes lie in the page, which the walk gives back next.
    out.flush();
    return rc;
  }
};

int walk_area(void* ctx, char* msg, const uint8_t* area, int length) {
  RunMerge* m = (RunMerge*)ctx;
  if (m->area(msg, area, length) == 0) return 0;
  m->refused = true;
  return 1;
}

}  // namespace

int fpst_insert_rowids_by_runs(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS* kp,
                               const uint8_t* entry, const int32_t* rowids, int n) {
  // An inline head, no posts, or a single post: the arrays' way.
  if (kp->head.w0 < 0 || kp->post_count < 2 || n <= 0) return 1;
  for (int i = 0; i < n; i++)
    if (rowids[i] < 0 || rowids[i] > FPST_ROWID_MASK || (i > 0 && rowids[i] <= rowids[i - 1])) return 1;
  const int lb = post_entry_length(entry) - 5;
  if (lb < 0 || lb > 2 * FPST_MAX_LOCATIONS) return 1;
  RunMerge m;
  m.out.w = w;
  m.out.room = fpst_rewrite_room(w);
  m.rowids = rowids;
  m.n = n;
  m.cb = (uint8_t)(entry[4] & 0x7F);
  m.loc = entry + 5;
  m.lb = lb;
  m.replacing = w->replacing != 0;
  m.post_count = kp->post_count;
  const size_t guess = ((size_t)kp->post_count + (size_t)n) * kBytesPerPostGuess;
  size_t cap = (guess / (size_t)(m.out.room - FPST_ENTRY_MAX) + 2) * FPST_AREA_SIZE;
  if (cap > kWorkMax) return 1;
  m.out.work = (uint8_t*)fpst_work_alloc(w, cap, __LINE__);
  if (m.out.work == nullptr) return 1;
  m.out.cap = cap;
  char quiet[SY_MSG_SIZE] = "";
  int rc = fpst_walk_areas(&w->ix->pages, quiet, kp->head, walk_area, &m);
  // A walk stopped by a post, or one that failed: the arrays' way reads
  // the posting again and says what it finds.
  if (rc != 0 || m.refused || m.live != kp->post_count) rc = 1;
  while (rc == 0 && m.next < n)
    if (!m.out.put_new(rowids[m.next++], m.cb, m.loc, m.lb)) rc = 1;
  if (rc != 0) {
    fpst_work_free(w, m.out.work);
    return 1;
  }
  m.out.flush();
  const int length = (int)(m.out.len + (size_t)m.out.at);
  if (w->abort_poll && w->abort_poll(w->abort_ctx, msg) < 0) rc = -1;
  T_POST_HEAD head = {-1, 0};
  if (rc == 0 && fpst_write_runs(&w->ix->pages, w->ix->extents, msg, m.out.work, length, &head) < 0) rc = -1;
  fpst_work_free(w, m.out.work);
  if (rc < 0) return -1;
  return fpst_switch_key_posting(w, msg, key, kp->head, kp->post_count, kp->occurrences, head, true, false,
                                 m.out.posts, m.out.last) < 0
             ? -1
             : 0;
}
