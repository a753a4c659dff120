// Aggregated tables: the paged selection over the members one after
// another, the ranked retrieval merged by score, and the search condition
// (see vrxc-vvol.h).
#include <stdint.h>

#include <new>

#include "client/api/vrxc-errors.h"
#include "client/local/vrxc-vvol.h"
#include "client/rpc/vrxc-rpc.h"
#include "src-ts/hwzl.h"

namespace {

int pass_on(char* err, const T_VRXC_VVOL_TABLE* t, size_t member, int rc) {
  if (rc < 0) vrxc_copy_message(err, t->volume->members[member].err);
  return rc;
}

int clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int>(v); }

// The global id of a member's row; -1 with the refusal when the row id is
// too large for the member bits (it would name another member's record).
int global_id(char* err, const T_VRXC_VVOL_TABLE* t, size_t member, int32_t row, int32_t* out) {
  if (!vrxc_split_fits(t->split, row)) {
    return vrxc_set_message(err, "row id %d of member %d does not fit the aggregated volume.", row,
                            static_cast<int>(member) + 1);
  }
  *out = vrxc_split_join(t->split, static_cast<uint32_t>(member), row);
  return 0;
}

int page_refused(char* err, int start, int count) {
  return vrxc_set_message(err, "page offset %d and length %d out of range for an aggregated table (at most %d rows).",
                          start, count, VRXC_VVOL_PAGE_MAX);
}

// One member's ranked rows.
struct RankBuffer {
  int32_t* ids = nullptr;
  unsigned int* scores = nullptr;
  int cursor = 0;
  int received = 0;
  int total = 0;
  bool pending = false;
};

struct RankBuffers {
  RankBuffer* b = nullptr;
  size_t n = 0;
  ~RankBuffers() {
    for (size_t i = 0; b != nullptr && i < n; i++) {
      if (b[i].ids != nullptr) ts_usr_heap_free(b[i].ids);
      if (b[i].scores != nullptr) ts_usr_heap_free(b[i].scores);
    }
    if (b != nullptr) ts_usr_heap_free(b);
  }
};

// Takes the next row of the merge: the member whose row at its cursor has
// the largest score, ties to the lowest member; -1 when every member's rows
// are used. A score of 0 is a row like any other.
int next_best(const RankBuffers& r) {
  int best = -1;
  for (size_t i = 0; i < r.n; i++) {
    const RankBuffer& b = r.b[i];
    if (b.cursor >= b.received) continue;
    if (best < 0 || b.scores[b.cursor] > r.b[best].scores[r.b[best].cursor]) best = static_cast<int>(i);
  }
  return best;
}

}  // namespace

int vrxc_vvol_select(char* err, T_VRXC_VVOL_TABLE* t, const char* where_text, const char* clause_text, int language,
                     int charset, int start, int* ids, int count, int* returned, int* total, char* text,
                     int text_size) {
  if (start < 0 || count < 0 || count > VRXC_VVOL_PAGE_MAX) return page_refused(err, start, count);
  if (count > 0 && ids == nullptr) return vrxc_set_message(err, "input argument value error.");
  // A member's text always has its NUL: a buffer without room takes none.
  if (text_size < 1) text = nullptr;
  const size_t n = t->members.size();
  int64_t seen = 0;  // the totals of the members before the current one
  size_t first = n;
  int64_t offset = start;
  // The members before the page give their totals only.
  for (size_t i = 0; i < n && first == n; i++) {
    int got = 0, member_total = 0;
    int rc = vrxc_rpc_table_select(t->members[i], where_text, clause_text, language, charset, 0, nullptr, 0, &got,
                                   &member_total, nullptr, 0);
    if (rc < 0) return pass_on(err, t, i, rc);
    if (seen + member_total > start) {
      first = i;
      offset = start - seen;
    } else {
      seen += member_total;
    }
  }
  int taken = 0;
  size_t i = first;
  for (; i < n && taken < count; i++) {
    int got = 0, member_total = 0;
    int rc = vrxc_rpc_table_select(t->members[i], where_text, clause_text, language, charset,
                                   static_cast<int>(offset), ids + taken, count - taken, &got, &member_total, text,
                                   text_size);
    if (rc < 0) return pass_on(err, t, i, rc);
    if (got < 0) got = 0;
    if (got > count - taken) got = count - taken;
    for (int k = 0; k < got; k++) {
      if (global_id(err, t, i, ids[taken + k], &ids[taken + k]) < 0) return -1;
    }
    taken += got;
    seen += member_total;
    // The next member starts at its first row once this one gave rows;
    // otherwise the rest of the offset carries over.
    offset = got > 0 ? 0 : (offset > member_total ? offset - member_total : 0);
  }
  // The members after the page give their totals only.
  for (; i < n; i++) {
    int got = 0, member_total = 0;
    int rc = vrxc_rpc_table_select(t->members[i], where_text, clause_text, language, charset, 0, nullptr, 0, &got,
                                   &member_total, nullptr, 0);
    if (rc < 0) return pass_on(err, t, i, rc);
    seen += member_total;
  }
  if (returned != nullptr) *returned = taken;
  if (total != nullptr) *total = clamp32(seen);
  return 0;
}

int vrxc_vvol_set_search_condition(char* err, T_VRXC_VVOL_TABLE* t, int type, int value) {
  int rc = 0;
  for (size_t i = 0; i < t->members.size(); i++) {
    if (!vrxc_table_chain_ok(t->members[i])) return vrxc_set_message(err, "invalid table handle"), -99;
    rc = vrxc_rpc_table_set_search_condition(t->members[i], type, value);
    if (rc < 0) return pass_on(err, t, i, rc);
  }
  return rc;
}

int vrxc_vvol_retrieve(char* err, T_VRXC_VVOL_TABLE* t, const char* where_text, const char* clause_text,
                       int language, int charset, int start, int* ids, unsigned int* ranks, int count, int* returned,
                       int* total, char* text, int text_size) {
  // Every member is asked for the whole depth of the page.
  int64_t depth = static_cast<int64_t>(start) + count;
  if (start < 0 || count < 0 || depth > VRXC_VVOL_PAGE_MAX) return page_refused(err, start, count);
  if (count > 0 && ids == nullptr) return vrxc_set_message(err, "input argument value error.");
  if (text_size < 1) text = nullptr;
  int rc = vrxc_vvol_set_search_condition(err, t, -1, 6);
  if (rc < 0) return rc;
  RankBuffers r;
  r.n = t->members.size();
  int64_t bytes = static_cast<int64_t>(r.n) * static_cast<int64_t>(sizeof(RankBuffer));
  r.b = static_cast<RankBuffer*>(ts_usr_heap_alloc(static_cast<int>(bytes), nullptr));
  if (r.b == nullptr) return vrxc_set_message(err, "insufficient working memory %d (C1673).", static_cast<int>(bytes));
  for (size_t i = 0; i < r.n; i++) new (&r.b[i]) RankBuffer();
  int cap = static_cast<int>(depth);
  for (size_t i = 0; i < r.n; i++) {
    r.b[i].ids = static_cast<int32_t*>(ts_usr_heap_alloc((cap > 0 ? cap : 1) * static_cast<int>(sizeof(int32_t)), nullptr));
    r.b[i].scores =
        static_cast<unsigned*>(ts_usr_heap_alloc((cap > 0 ? cap : 1) * static_cast<int>(sizeof(unsigned)), nullptr));
    if (r.b[i].ids == nullptr || r.b[i].scores == nullptr) {
      return vrxc_set_message(err, "insufficient working memory %d (C1672).", cap);
    }
  }
  // All members work at once: every request goes out before a reply is
  // read, and every reply that was asked for is read, so no member session
  // is left with one pending.
  int failed = 0;
  for (size_t i = 0; i < r.n; i++) {
    int sent = vrxc_rpc_table_retrieve_send(t->members[i], where_text, clause_text, language, charset, 0, cap,
                                            text_size);
    if (sent < 0 && failed == 0) failed = pass_on(err, t, i, sent);
    r.b[i].pending = sent == 0;
  }
  int64_t sum = 0;
  for (size_t i = 0; i < r.n; i++) {
    if (!r.b[i].pending) continue;
    RankBuffer& b = r.b[i];
    int got = vrxc_rpc_table_retrieve_recv(t->members[i], b.ids, b.scores, cap, &b.received, &b.total, text,
                                           text_size);
    if (got < 0 && failed == 0) failed = pass_on(err, t, i, got);
    if (got != 0) b.received = 0;
    if (b.received > cap) b.received = cap;
    sum += b.total;
  }
  if (failed < 0) return failed;
  int out = 0;
  int64_t skipped = 0;
  while (out < count) {
    int k = next_best(r);
    if (k < 0) break;
    RankBuffer& b = r.b[k];
    int32_t row = b.ids[b.cursor];
    unsigned score = b.scores[b.cursor];
    b.cursor++;
    if (skipped < start) {
      skipped++;
      continue;
    }
    if (global_id(err, t, static_cast<size_t>(k), row, &ids[out]) < 0) return -1;
    if (ranks != nullptr) ranks[out] = score;
    out++;
  }
  if (returned != nullptr) *returned = out;
  if (total != nullptr) *total = clamp32(sum);
  return 0;
}
