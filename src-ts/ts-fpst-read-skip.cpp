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

// Hands a ring page's data area and its overflow records to the callback.
int read_page(const T_FPST_PAGES* pg, char* msg, int32_t page, int32_t ring_head, Ranged* r, int* stop) {
  T_CHAIN_HEADER links;
  if (fpst_visit_record(pg, msg, {page, 0}, 1, 0, ranged_fn, nullptr, r, &links, stop) < 0) return -1;
  T_RECORD_ADDR ov = {links.overflow_page, links.overflow_slot};
  for (int k = 0; !*stop && ov.page_id != -1; k++) {
    if (k >= FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", ring_head);
    if (fpst_visit_record(pg, msg, ov, 1, 0, ranged_fn, nullptr, r, &links, stop) < 0) return -1;
    ov = {links.overflow_page, links.overflow_slot};
  }
  return 0;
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
    int32_t p = form.first, p_first;
    T_CHAIN_HEADER h;
    if (fpst_chain_page_links(pg, msg, p, &h, &p_first) < 0) return -1;
    // The next run's first page, named by the SKIP of the run's first page,
    // with its links and first rowid (page -1 when unknown).
    int32_t run = -1, run_first = 0;
    T_CHAIN_HEADER run_h = {-1, -1, -1, -1};
    for (int steps = 0;; steps++) {
      if (steps >= FPST_WALK_LIMIT || p < 0) return sy_msg(msg, "post chain of page %d loops.", head.w0);
      c.pass_below(p_first);
      if (c.done()) break;
      const bool last = p == form.last || h.next == form.first;
      if (p == run) run = -1;
      if (!last && h.skip != -1 && run == -1) {
        run = h.skip;
        if (fpst_chain_page_links(pg, msg, run, &run_h, &run_first) < 0) return -1;
      }
      // The rest of a run below the next candidate is passed over: its
      // pages lie below the next run's first rowid.
      if (!last && run != -1 && run_first <= c.v[c.at]) {
        p = run;
        p_first = run_first;
        h = run_h;
        run = -1;
        continue;
      }
      // The page's range ends below the next page's first rowid.
      T_CHAIN_HEADER nh = {-1, -1, -1, -1};
      int32_t next_first = tail_first;
      if (!last && fpst_chain_page_links(pg, msg, h.next, &nh, &next_first) < 0) return -1;
      if (c.any_upto(next_first - 1)) {
        r.upper = next_first - 1;
        if (read_page(pg, msg, p, head.w0, &r, &stop) < 0) return -1;
        if (stop) return 0;
        c.pass_below(next_first);
      }
      if (last) break;
      p = h.next;
      p_first = next_first;
      h = nh;
    }
  }
  if (form.tail.page_id == -1) return 0;
  c.pass_below(tail_first);
  if (c.done()) return 0;
  r.upper = INT32_MAX;
  return read_record(pg, msg, form.tail, 1, &r, &stop);
}
