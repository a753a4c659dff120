// The walk that reads only the records that can hold given rowids; see
// ts-fpst-read-skip.h.
#include "src-ts/ts-fpst-read-skip.h"

#include "src-ts/ts-fpst-chain-int.h"
#include "sys/sy-msg.h"

namespace {

// Where the walk stands: the candidates and the first one no record read
// or passed over has covered yet.
struct Candidates {
  const int32_t* v;
  int n;
  int at;
  // Passes over the candidates below rowid.
  void pass_below(int32_t rowid) {
    while (at < n && v[at] < rowid) at++;
  }
  // Whether a candidate lies at or below upper (after pass_below(lower)).
  bool any_upto(int32_t upper) const { return at < n && v[at] <= upper; }
  bool done() const { return at >= n; }
};

// The caller's callback with the range of the record at hand, in the
// form the record visit calls.
struct Ranged {
  fpst_ranged_area_fn fn;
  void* ctx;
  int32_t upper;
};
int ranged_fn(void* c, char* msg, const uint8_t* area, int length) {
  Ranged* r = (Ranged*)c;
  return r->fn(r->ctx, msg, area, length, r->upper);
}

int read_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, int chain, Ranged* r, int* stop) {
  T_CHAIN_HEADER links;
  return fpst_visit_record(pg, msg, a, chain, 0, ranged_fn, nullptr, r, &links, stop);
}

// A ring page held fixed while the walk decides about it: its links, first
// rowid and data area (frame null when none is held).
struct Held {
  C_BUFFER* f = nullptr;
  int32_t id = -1;
  T_CHAIN_HEADER h = {-1, -1, -1, -1};
  int32_t first = -1;
  const uint8_t* area = nullptr;
  int length = 0;
};

int hold(const T_FPST_PAGES* pg, char* msg, int32_t page, Held* out) {
  out->id = page;
  return fpst_hold_chain_page(pg, msg, page, &out->f, &out->h, &out->first, &out->area, &out->length);
}

void let_go(const T_FPST_PAGES* pg, Held* p) {
  if (p->f != nullptr) pg->unfix(pg->ctx, p->f);
  p->f = nullptr;
}

// The fix of from carries on in to (which holds none).
void hand_over(Held* to, Held* from) {
  *to = *from;
  from->f = nullptr;
}

// Hands a held ring page's data area to the callback and lets the page go,
// then hands out its overflow records (each fixed for its call).
int read_page(const T_FPST_PAGES* pg, char* msg, Held* p, int32_t ring_head, Ranged* r, int* stop) {
  const T_CHAIN_HEADER links = p->h;
  C_BUFFER* f = p->f;
  p->f = nullptr;
  if (fpst_area_visited(pg, f, ranged_fn(r, msg, p->area, p->length), stop) < 0) return -1;
  T_RECORD_ADDR ov = {links.overflow_page, links.overflow_slot};
  T_CHAIN_HEADER ol;
  for (int k = 0; !*stop && ov.page_id != -1; k++) {
    if (k >= FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", ring_head);
    if (fpst_visit_record(pg, msg, ov, 1, 0, ranged_fn, nullptr, r, &ol, stop) < 0) return -1;
    ov = {ol.overflow_page, ol.overflow_slot};
  }
  return 0;
}

// The walk over the ring pages: the page at hand stays fixed while the next
// one is fixed for its first rowid, which ends the page's range; the page
// is read from that fix or let go unread, and the next one's fix carries on
// as the page at hand. The same holds for the next run's first page, fixed
// at a run's first page for the first rowid that decides the jump over the
// run: taken there, the jump goes on from that fix; else the page is let go
// before the next ring page is fixed, and a jump from inside the run fixes
// it again. 0 when done or stopped (*stop), -1 on failure; no page stays
// fixed.
int walk_ring(const T_FPST_PAGES* pg, char* msg, const T_CHAIN_FORM& form, int32_t ring_head, int32_t tail_first,
              Candidates* c, Ranged* r, int* stop) {
  Held cur, nxt;
  if (hold(pg, msg, form.first, &cur) < 0) return -1;
  // The next run's first page, named by the SKIP of the run's first page,
  // with its first rowid (page -1 when unknown).
  int32_t run = -1, run_first = 0;
  int rc = 0;
  for (int steps = 0;; steps++) {
    if (steps >= FPST_WALK_LIMIT) {
      rc = sy_msg(msg, "post chain of page %d loops.", ring_head);
      break;
    }
    c->pass_below(cur.first);
    if (c->done()) break;
    const bool last = cur.id == form.last || cur.h.next == form.first;
    if (cur.id == run) run = -1;
    if (!last && cur.h.skip != -1 && run == -1) {
      run = cur.h.skip;
      if ((rc = hold(pg, msg, run, &nxt)) < 0) break;
      run_first = nxt.first;
    }
    // The rest of a run below the next candidate is passed over: its
    // pages lie below the next run's first rowid.
    if (!last && run != -1 && run_first <= c->v[c->at]) {
      let_go(pg, &cur);
      if (nxt.f != nullptr)
        hand_over(&cur, &nxt);
      else if ((rc = hold(pg, msg, run, &cur)) < 0)
        break;
      run = -1;
      continue;
    }
    let_go(pg, &nxt);
    // The page's range ends below the next page's first rowid.
    int32_t next_first = tail_first;
    if (!last) {
      if ((rc = hold(pg, msg, cur.h.next, &nxt)) < 0) break;
      next_first = nxt.first;
    }
    if (c->any_upto(next_first - 1)) {
      r->upper = next_first - 1;
      if ((rc = read_page(pg, msg, &cur, ring_head, r, stop)) < 0 || *stop) break;
      c->pass_below(next_first);
    }
    let_go(pg, &cur);
    if (last) break;
    hand_over(&cur, &nxt);
  }
  let_go(pg, &cur);
  let_go(pg, &nxt);
  return rc < 0 ? -1 : 0;
}

}  // namespace

int fpst_walk_areas_among(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, const int32_t* among, int n,
                          fpst_ranged_area_fn fn, void* ctx) {
  if (n <= 0) return 0;
  Ranged r = {fn, ctx, INT32_MAX};
  T_CHAIN_FORM form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  if (form.type <= 2) return 0;
  int stop = 0;
  if (form.type == 3) return read_record(pg, msg, form.tail, 0, &r, &stop);
  // The tail's lowest rowid bounds the last full page; without a tail the
  // last page reaches to the end.
  int32_t tail_first = INT32_MAX;
  if (form.tail.page_id != -1 && fpst_area_first_rowid(pg, msg, form.tail, 1, &tail_first) < 0) return -1;
  Candidates c = {among, n, 0};
  if (c.v[0] < tail_first) {
    if (walk_ring(pg, msg, form, head.w0, tail_first, &c, &r, &stop) < 0) return -1;
    if (stop) return 0;
  }
  if (form.tail.page_id == -1) return 0;
  c.pass_below(tail_first);
  if (c.done()) return 0;
  r.upper = INT32_MAX;
  return read_record(pg, msg, form.tail, 1, &r, &stop);
}
