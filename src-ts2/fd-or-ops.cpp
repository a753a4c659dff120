// Word-list operators; see fd-or-ops.h.
#include "src-ts2/fd-or-ops.h"

#include <string.h>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts2/fd-or-gap.h"
#include "src-ts2/fd-or-loc.h"
#include "src-ts2/fd-or-recut.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-rank.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kAllWordThruIndex = 12;
constexpr int kNaturalThruIndex = 14;

inline uint32_t rank_of(const T_WORD_NODE* n, int32_t i) { return n->ranks ? n->ranks[i] : 0; }
inline uint16_t mask_of(const T_WORD_NODE* n, int32_t i) { return n->masks ? n->masks[i] : 0; }
inline int has_locations(const T_WORD_NODE* n) {
  return n->locations != nullptr && n->loc_refs != nullptr && n->loc_counts != nullptr;
}

int is_image(const C_WORD_EVALUATOR* ev) {
  return ev->field_type1 != -1 && ((uint32_t)ev->field_type1 & FT_BASE_MASK) == FT_IMAGE;
}

// The locations of record i, or null when it has none.
uint16_t* locs(T_WORD_NODE* n, int32_t i) { return has_locations(n) ? wnode_record_locations_rw(n, i) : nullptr; }

// Gives back one array of a list and forgets it.
template <typename T>
void drop(T*& p) {
  wnode_free_array(p);
  p = nullptr;
}

void drop_locations(T_WORD_NODE* n) {
  drop(n->loc_counts);
  drop(n->loc_refs);
  wnode_free_locations(n->locations);
  n->locations = nullptr;
}

// How an intersection treats its pairs.
enum Join { kAnd, kNear, kWithin };

// 1 when record i of a list, its locations at `at`, may have lost some
// past a gap of its post (fd-or-gap.h; a post may have kept none), 0, or
// -1 with the message.
int lost_past_gap(C_WORD_EVALUATOR* ev, const T_WORD_NODE* n, int32_t i, const uint16_t* at) {
  return fdor_gap_may_have_lost(ev, n->ids[i], at, n->loc_counts[i]);
}

// Intersects the two children's lists by id into the right list's arrays
// (a field the right lacks comes from the left arrays, which the walk also
// reads no further back than it writes), and hands the result to the node.
// Made once for line-structured fields and once for the others, so that a
// walk over the others' pairs tests nothing of the lines' rules.
template <bool kLines>
int intersect_lists(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, Join join) {
  T_WORD_NODE L{}, R{};
  fdor_take_list(&L, node->left);
  fdor_take_list(&R, node->right);
  fdor_release_list(node);

  const int with_locations = join != kAnd || (L.locations != nullptr && R.locations != nullptr);
  const int with_ranks = with_locations ? (L.ranks || R.ranks) : (L.ranks && R.ranks);
  const int with_masks = (join != kAnd || with_locations || with_ranks) && (L.masks || R.masks);
  const int bonus = join == kAnd && with_locations && has_locations(&L) && has_locations(&R);
  const int32_t distance = wnode_distance(node);
  const int lines = kLines ? 1 : 0;
  const int32_t cap = join != kAnd ? fdor_recut_cap(ev) : 0;
  const int reference = cap > 0 && fdor_recut_reference();
  if (cap > 0) fdor_recut_settle(ev);

  uint32_t* ranks = !with_ranks ? nullptr : R.ranks ? R.ranks : L.ranks;
  uint16_t* masks = !with_masks ? nullptr : R.masks ? R.masks : L.masks;
  int32_t i = 0, j = 0, k = 0;
  while (i < L.count && j < R.count) {
    if (L.ids[i] < R.ids[j]) {
      i++;
      continue;
    }
    if (L.ids[i] > R.ids[j]) {
      j++;
      continue;
    }
    uint32_t rank = rank_add(rank_of(&L, i), rank_of(&R, j));
    const uint16_t mask = mask_of(&L, i) | mask_of(&R, j);
    uint8_t count = R.loc_counts ? R.loc_counts[j] : 0;
    int32_t ref = R.loc_refs ? R.loc_refs[j] : -1;
    uint16_t* l = locs(&L, i);
    uint16_t* r = locs(&R, j);
    if (join == kAnd) {
      if (bonus && l != nullptr && r != nullptr)
        rank = rank_add(rank, (uint32_t)loc_proximity_bonus(l, L.loc_counts[i], r, R.loc_counts[j]));
    } else {
      int32_t kept = 0;
      int hit =
          l != nullptr && r != nullptr &&
          (join == kNear ? loc_match_near(l, L.loc_counts[i], r, R.loc_counts[j], distance, lines, &kept)
                         : loc_match_within(l, L.loc_counts[i], r, R.loc_counts[j], distance, lines, &kept));
      // A side at the cap may have lost the locations that stand together.
      // The cap only ever drops locations, so a match of the stored ones
      // stands; where they show none, the stored value's match decides
      // (fd-or-recut.h), here or, where these locations feed a NEAR or
      // WITHIN above, at the top of that chain.
      int capped = cap > 0 && l != nullptr && r != nullptr &&
                   (L.loc_counts[i] >= cap || R.loc_counts[j] >= cap || fdor_recut_deferred(ev, R.ids[j]));
      // In a line-structured field the places of a record that may hold a
      // line past the last its places can name stand for other lines too:
      // its stored match proves nothing either way, and its lines decide
      // wherever their cut can tell.
      const int stored_hit = hit;
      int unplaced = 0;
      if (kLines && cap > 0 && l != nullptr && r != nullptr) {
        unplaced = fdor_gap_may_pass_named_lines(ev, R.ids[j]);
        if (unplaced < 0) {
          fdor_release_list(&L);
          fdor_release_list(&R);
          return -1;
        }
        if (unplaced) {
          hit = 0;
          capped = 1;
        }
      }
      // A list under the cap may have lost the locations past a gap wider
      // than a post's delta, or all of them: it is treated as one at the
      // cap wherever the stored match would not already settle the record.
      // (A record without a location list never had one here, as an OR
      // side's: nothing is near anything there.) A line-structured list
      // cannot lose places that way.
      if (!kLines && cap > 0 && !capped && l != nullptr && r != nullptr &&
          (reference || !hit || node->feeds_proximity)) {
        capped = lost_past_gap(ev, &L, i, l);
        if (capped == 0) capped = lost_past_gap(ev, &R, j, r);
        if (capped < 0) {
          fdor_release_list(&L);
          fdor_release_list(&R);
          return -1;
        }
      }
      if (capped && (reference || (!hit && !node->feeds_proximity))) {
        // The reference form cuts at every capped pair and carries the
        // full locations up; the stored match stands where the cut names
        // none of the words (it names words as they are written, and
        // misses a posted term the indexing made of another form).
        int32_t room = R.loc_counts[j];
        const int st = fdor_recut_confirm(ev, node, R.ids[j], r, &room);
        if (st < 0) {
          fdor_release_list(&L);
          fdor_release_list(&R);
          return -1;
        }
        if (st == 1) {
          hit = 1;
          kept = room;
        } else if (st != 0 && unplaced) {
          hit = stored_hit;
        }
      } else if (capped && node->feeds_proximity) {
        if (fdor_recut_defer(ev, R.ids[j]) < 0) {
          fdor_release_list(&L);
          fdor_release_list(&R);
          return -1;
        }
        if (!hit) {
          hit = 1;
          kept = 0;
        }
      }
      if (!hit) {
        i++;
        j++;
        continue;
      }
      count = (uint8_t)kept;
    }
    R.ids[k] = R.ids[j];
    if (ranks) ranks[k] = rank;
    if (masks) masks[k] = mask;
    if (with_locations && R.loc_counts) {
      R.loc_counts[k] = count;
      R.loc_refs[k] = ref;
    }
    k++;
    i++;
    j++;
  }

  // The result is the right list with the arrays chosen above.
  if (ranks == L.ranks) L.ranks = nullptr;
  if (masks == L.masks) L.masks = nullptr;
  if (ranks != R.ranks) drop(R.ranks);
  if (masks != R.masks) drop(R.masks);
  if (!with_locations) drop_locations(&R);
  R.ranks = ranks;
  R.masks = masks;
  R.count = k;
  R.total = k;
  fdor_release_list(&L);
  fdor_take_list(node, &R);
  return 0;
}

int intersect(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, Join join) {
  return fdor_gap_lines(ev) ? intersect_lists<true>(ev, node, join) : intersect_lists<false>(ev, node, join);
}

int near_or_within(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, Join join, int image_rule) {
  if (image_rule && is_image(ev)) return intersect(ev, node, kAnd);
  T_WORD_NODE* l = node->left;
  T_WORD_NODE* r = node->right;
  if (l->count == 0 || r->count == 0 || l->loc_refs == nullptr || r->loc_refs == nullptr) {
    // Lists without locations (an id-only read, an OR side) cannot show
    // where their words stand: nothing is near anything there.
    fdor_release_list(node);
    fdor_release_list(l);
    fdor_release_list(r);
    return 0;
  }
  return intersect(ev, node, join);
}

// ANDNOT over the left arrays; `keep_masks` and `keep_locations` say what
// survives besides ids and ranks.
int subtract(T_WORD_NODE* node, int keep_masks, int keep_locations) {
  T_WORD_NODE L{}, R{};
  fdor_take_list(&L, node->left);
  fdor_take_list(&R, node->right);
  fdor_release_list(node);
  if (!keep_masks) drop(L.masks);
  if (!keep_locations) drop_locations(&L);
  int32_t j = 0, k = 0;
  for (int32_t i = 0; i < L.count; i++) {
    while (j < R.count && R.ids[j] < L.ids[i]) j++;
    if (j < R.count && R.ids[j] == L.ids[i]) continue;
    L.ids[k] = L.ids[i];
    if (L.ranks) L.ranks[k] = L.ranks[i];
    if (L.masks) L.masks[k] = L.masks[i];
    if (L.loc_counts) L.loc_counts[k] = L.loc_counts[i];
    if (L.loc_refs) L.loc_refs[k] = L.loc_refs[i];
    k++;
  }
  L.count = k;
  L.total = k;
  fdor_release_list(&R);
  fdor_take_list(node, &L);
  return 0;
}

// Which side's locations an OR keeps, and the site codes of its arrays.
struct OrVariant {
  const T_WORD_NODE* keep;  // null: none
  const char* ids;
  const char* ranks;
  const char* masks;
  const char* counts;
  const char* refs;
};

void* or_array(C_WORD_EVALUATOR* ev, int64_t bytes, const char* site, int* failed) {
  if (*failed || bytes <= 0) return nullptr;
  void* p = wnode_alloc_array((size_t)bytes, __LINE__);
  if (p == nullptr) {
    sy_msg(ev->msg, "cannot allocate %d bytes (%s)", (int)bytes, site);
    *failed = 1;
  }
  return p;
}

}  // namespace

void fdor_init_operators(C_WORD_EVALUATOR* ev, char* msg, C_TABLE_HANDLE* table) {
  memset(ev, 0, sizeof(*ev));
  ev->msg = msg;
  ev->table = table;
  ev->field_no = -1;
  ev->field_type1 = -1;
  ev->field_type2 = -1;
}

void fdor_set_field(C_WORD_EVALUATOR* ev, int32_t field_no, int32_t type1, int32_t type2) {
  // The phrase-gap bounds learnt so far are the old field's.
  if (ev->field_no != field_no) fdor_gap_reset(ev);
  ev->field_no = field_no;
  ev->field_type1 = type1;
  ev->field_type2 = type2;
}

int fdor_and(C_WORD_EVALUATOR* ev, T_WORD_NODE* node) { return intersect(ev, node, kAnd); }
int fdor_near(C_WORD_EVALUATOR* ev, T_WORD_NODE* node) { return near_or_within(ev, node, kNear, 1); }
int fdor_within(C_WORD_EVALUATOR* ev, T_WORD_NODE* node) { return near_or_within(ev, node, kWithin, 1); }
int fdor_near_boolean(C_WORD_EVALUATOR* ev, T_WORD_NODE* node) { return near_or_within(ev, node, kNear, 0); }
int fdor_within_boolean(C_WORD_EVALUATOR* ev, T_WORD_NODE* node) {
  return near_or_within(ev, node, kWithin, 0);
}

int fdor_and_not(C_WORD_EVALUATOR* ev, T_WORD_NODE* node) {
  if (ts2ftbl_check_subtrahend(ev->table, ev->msg) < 0) return -1;
  const int image = is_image(ev);
  return subtract(node, !image, !image);
}

int fdor_and_not_boolean(C_WORD_EVALUATOR* ev, T_WORD_NODE* node) {
  if (ts2ftbl_check_subtrahend(ev->table, ev->msg) < 0) return -1;
  return subtract(node, 0, 1);
}

int fdor_or(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int method) {
  T_WORD_NODE* L = node->left;
  T_WORD_NODE* R = node->right;
  fdor_release_list(node);
  const int64_t n = (int64_t)L->count + R->count;
  const int with_ranks = L->ranks != nullptr || R->ranks != nullptr;
  const int with_masks = method >= kAllWordThruIndex && method <= kNaturalThruIndex;
  OrVariant v;
  if (has_locations(L) && has_locations(R))
    v = {R, "C7311", "C7312", "C7313", "C7313", "C7314"};
  else if (has_locations(R))
    v = {R, "C97311", "C97312", "C97313", "C97313", "C97314"};
  else if (has_locations(L))
    v = {L, "C27311", "C27312", "C27313", "C27313", "C27314"};
  else if (with_ranks)
    v = {nullptr, "C7311", "C7311", "C7312", nullptr, nullptr};
  else
    v = {nullptr, "C7311", nullptr, "C7312", nullptr, nullptr};
  const int bonus = has_locations(L) && has_locations(R);

  int failed = 0;
  T_WORD_NODE out{};
  out.ids = (int32_t*)or_array(ev, n * 4, v.ids, &failed);
  if (with_ranks) out.ranks = (uint32_t*)or_array(ev, n * 4, v.ranks, &failed);
  if (with_masks) out.masks = (uint16_t*)or_array(ev, n * 2, v.masks, &failed);
  if (v.keep != nullptr) {
    out.loc_counts = (uint8_t*)or_array(ev, n, v.counts, &failed);
    out.loc_refs = (int32_t*)or_array(ev, n * 4, v.refs, &failed);
  }
  if (failed) {
    fdor_release_list(&out);
    return -1;
  }

  int32_t i = 0, j = 0, k = 0;
  while (i < L->count || j < R->count) {
    const int from_l = i < L->count && (j >= R->count || L->ids[i] <= R->ids[j]);
    const int from_r = j < R->count && (i >= L->count || R->ids[j] <= L->ids[i]);
    uint32_t rank = 0;
    uint16_t mask = 0;
    uint8_t count = 0;
    int32_t ref = -1;
    if (from_l) {
      rank = rank_add(rank, rank_of(L, i));
      mask |= mask_of(L, i);
    }
    if (from_r) {
      rank = rank_add(rank, rank_of(R, j));
      mask |= mask_of(R, j);
    }
    if (from_l && from_r && bonus) {
      const uint16_t* l = wnode_record_locations(L, i);
      const uint16_t* r = wnode_record_locations(R, j);
      if (l != nullptr && r != nullptr)
        rank = rank_add(rank, (uint32_t)loc_proximity_bonus(l, L->loc_counts[i], r, R->loc_counts[j]));
    }
    if (v.keep == R && from_r) {
      count = R->loc_counts[j];
      ref = R->loc_refs[j];
    } else if (v.keep == L && from_l) {
      count = L->loc_counts[i];
      ref = L->loc_refs[i];
    }
    out.ids[k] = from_l ? L->ids[i] : R->ids[j];
    if (out.ranks) out.ranks[k] = rank;
    if (out.masks) out.masks[k] = mask;
    if (out.loc_counts) {
      out.loc_counts[k] = ref >= 0 ? count : 0;
      out.loc_refs[k] = ref;
    }
    k++;
    if (from_l) i++;
    if (from_r) j++;
  }
  if (v.keep != nullptr) {
    T_WORD_NODE* kept = v.keep == R ? R : L;
    out.locations = kept->locations;
    kept->locations = nullptr;
  }
  out.count = k;
  out.total = k;
  fdor_release_list(L);
  fdor_release_list(R);
  fdor_take_list(node, &out);
  return 0;
}

int fdor_apply(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int method) {
  const int32_t t = node->type;
  if ((t & (WNODE_AND | WNODE_OR | WNODE_ANDNOT | WNODE_NEAR | WNODE_WITHIN)) &&
      (node->left == nullptr || node->right == nullptr))
    return sy_msg(ev->msg, "operator node without two operands (C5982)");
  if (t & WNODE_AND) return fdor_and(ev, node);
  if (t & WNODE_OR) return fdor_or(ev, node, method);
  if (t & WNODE_ANDNOT) return fdor_and_not(ev, node);
  if (t & WNODE_NEAR) return fdor_near(ev, node);
  if (t & WNODE_WITHIN) return fdor_within(ev, node);
  return sy_msg(ev->msg, "unknown node type (C5981)");
}

int fdor_filter_min_words(int32_t* result_count, int32_t* ids, uint32_t* ranks, uint16_t* masks,
                          int32_t count, int32_t minimum) {
  if (ranks == nullptr) {
    *result_count = count;
    return 0;
  }
  int32_t k = 0;
  for (int32_t i = 0; i < count; i++) {
    if ((int32_t)(ranks[i] >> 28) < minimum) continue;
    ids[k] = ids[i];
    ranks[k] = ranks[i];
    if (masks) masks[k] = masks[i];
    k++;
  }
  *result_count = k;
  return 0;
}
