// Readers of a word over every key its condition selects: the ranked leaf
// of a BOOLEAN word, the ids of a word or comparison, the ids with ranks of
// a key selection, and the neighbouring keys of PROXKEYMATCH.
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-kcond.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-msg.h"

namespace {

// The size comes in 64 bits because four bytes for each record can exceed an int.
int no_memory(C_POSTING_READER* r, int64_t bytes, const char* site) {
  return sy_msg(r->msg, "cannot allocate %lld bytes (%s)", (long long)bytes, site);
}

// Against kIdWalk, this walk reads locations, counts and post values, which the rank needs, and
// leaves the damping out. Both apply the keyword stop and the time limit.
const T_RDPT_WALK kRankedWalk = {0,     RDPT_ALL_KEYS,     1,     0,     1,     1,  1,
                                 1,     65536, 16384, {"C73437", "C73438", "C73418", "C73566", "C73439"},
                                 nullptr};
const T_RDPT_WALK kIdWalk = {0, RDPT_ALL_KEYS, 1, 1, 1, 0, 0, 0, 65536, 16384, {"C73437", "", "", "", ""}, nullptr};

// Hands a walk's records to the caller's arrays: ids only.
void take_ids(T_RDPT_WALKED* w, int32_t** ids, int* count) {
  if (w->p.count > 0) {
    *ids = w->p.ids;
    *count = w->p.count;
    // The caller owns the array now; without this, rdpt_free_walked would free it too. For an
    // empty walk the outputs keep the values the caller set.
    w->p.ids = nullptr;
  }
  rdpt_free_walked(w);
}

}  // namespace

void rdpt_hand_walked_to_leaf(T_RDPT_WALKED* w, T_WORD_NODE* leaf, uint32_t* ranks, int32_t total) {
  fdor_release_list(leaf);
  // Set before the empty case, so a leaf without records still carries the total.
  leaf->total = total;
  if (w->p.count == 0) {
    wnode_free_array(ranks);
    rdpt_free_walked(w);
    return;
  }
  leaf->count = w->p.count;
  leaf->ids = w->p.ids;
  leaf->ranks = ranks;
  leaf->loc_counts = w->p.counts;
  leaf->loc_refs = w->p.handles;
  leaf->locations = w->locations;
  // Each pointer moved to the leaf is cleared, so rdpt_free_walked frees just what stayed behind,
  // such as the post values.
  w->p.ids = nullptr;
  w->p.counts = nullptr;
  w->p.handles = nullptr;
  w->locations = nullptr;
  rdpt_free_walked(w);
}

// Walks the keys, merges their postings to one record per id, computes a rank for each and moves
// the arrays to the leaf. Until that last step the walk owns everything, so each failure after the
// walk frees it and leaves the leaf's list empty.
int rdpt_read_word_keys_by_condition(C_POSTING_READER* r, const T_RDPT_KEYCOND* c, T_WORD_NODE* leaf,
                                     const char* word, int language) {
  fdor_release_list(leaf);
  T_RDPT_WALKED w;
  if (rdpt_walk_keys(r, c, &kRankedWalk, &w) < 0) return -1;
  if (rdpt_merge_walked(r, &w, "C73435") < 0) {
    rdpt_free_walked(&w);
    return -1;
  }
  // The leaf's total is 32 bits wide, so a larger sum is held at INT32_MAX. The frequency class
  // below uses the full sum.
  int32_t total = w.total_df > INT32_MAX ? INT32_MAX : (int32_t)w.total_df;
  int32_t weight = 0;
  uint32_t* ranks = nullptr;
  int st = w.p.count > 0 ? rdpt_word_weight(r, word, language, &weight) : 0;
  if (st == 0 && w.p.count > 0 && (ranks = (uint32_t*)wnode_alloc_array(4 * (size_t)w.p.count, __LINE__)) == nullptr)
    st = no_memory(r, 4 * (int64_t)w.p.count, "C73434");
  if (st < 0) {
    rdpt_free_walked(&w);
    return -1;
  }
  T_RDPT_SETTINGS s = rdpt_settings(r);
  // One class serves all records, taken from the sum over the keys: three keys of 900 make 2700
  // and class 2, though each alone would be class 3.
  int frequency = rdpt_frequency_class(w.total_df);
  for (int32_t i = 0; i < w.p.count; i++) {
    int first = 0;
    // The first location sets the low byte of the rank. A record without locations keeps first at
    // 0 and gets the full 255.
    if (w.p.handles[i] >= 0 && w.p.counts[i] > 0) first = *fpst_locbuf_item(w.locations, (uint32_t)w.p.handles[i]);
    ranks[i] =
        rdpt_rank(w.p.values[i], frequency, rdpt_occurrence_class(w.p.counts[i], s.tf_scale), weight, first);
  }
  rdpt_hand_walked_to_leaf(&w, leaf, ranks, total);
  return 0;
}

int rdpt_read_word_ids_by_condition(C_POSTING_READER* r, const T_RDPT_KEYCOND* c, int32_t** ids, int* count) {
  *ids = nullptr;
  *count = 0;
  T_RDPT_WALKED w;
  if (rdpt_walk_keys(r, c, &kIdWalk, &w) < 0) return -1;
  rdpt_merge_walked(r, &w, "");
  take_ids(&w, ids, count);
  return 0;
}

int rdpt_read_key_select_by_condition(C_POSTING_READER* r, const T_RDPT_KEYCOND* c, const char* word,
                                      uint32_t base_rank, int rank_mode, int language, int32_t** ids,
                                      uint32_t** ranks, int* count) {
  *ranks = nullptr;
  if (rdpt_read_word_ids_by_condition(r, c, ids, count) < 0) return -1;
  // Without ids there is nothing to rank: *ranks stays null and the call succeeds.
  if (*count == 0) return 0;
  uint32_t rank = 0;
  if (rank_mode == 1) {
    rank = base_rank;
  } else if (rank_mode == 2) {
    // The class is added at the low end of the base, not at the rank word's own frequency bits:
    // 3000 ids give base_rank + 2.
    rank = base_rank + (uint32_t)rdpt_frequency_class(*count);
  } else {
    int32_t weight = 0;
    int st = 0;
    // Without a dictionary the rank stays 0, while a word missing from an existing dictionary
    // still gets RDPT_RANK_ONE_WORD with weight 0.
    if (language >= 0 && language < CONF_LANG_COUNT && ts_conf()->lang[language].user_dic_word_weight != nullptr &&
        ts_conf()->lang[language].user_dic_word_weight[0] != 0) {
      st = rdpt_word_weight(r, word, language, &weight);
      rank = RDPT_RANK_ONE_WORD + (uint32_t)weight;
    }
    if (st < 0) {
      // The ids were already handed out above, so they are taken back: a failure must leave the
      // caller nothing to free.
      wnode_free_array(*ids);
      *ids = nullptr;
      *count = 0;
      return -1;
    }
  }
  uint32_t* out = (uint32_t*)wnode_alloc_array(4 * (size_t)*count, __LINE__);
  if (out == nullptr) {
    wnode_free_array(*ids);
    *ids = nullptr;
    // The count is saved for the message before it is cleared.
    int n = *count;
    *count = 0;
    return no_memory(r, 4 * (int64_t)n, "C73568");
  }
  for (int i = 0; i < *count; i++) out[i] = rank;
  *ranks = out;
  return 0;
}

int rdpt_read_proximity_keys(C_POSTING_READER* r, int field_no, const char* word, int key_count, int charset,
                             int32_t** ids, int* count) {
  (void)charset;
  *ids = nullptr;
  *count = 0;
  // A negative count must not reach key_limit, where -1 is RDPT_ALL_KEYS and would lift the limit.
  if (key_count < 0) key_count = 0;
  // Forward from the word (the word's own key counts one more), then as
  // many keys backward from the key before it: the word with key_count
  // neighbours on either side. Keys are stop-counted and damped only on the
  // way forward.
  T_RDPT_KEYCOND c = {field_no, FIND_ALL, nullptr, nullptr, word, KCOND_BOUND_INCLUSIVE, nullptr, KCOND_BOUND_NONE,
                      -1, -1};
  T_RDPT_WALK fw = kIdWalk;
  fw.timeout = 0;
  fw.sites.ids = "C73438";
  fw.key_limit = key_count;
  // With key_count 3 and a word that is itself a key, four keys are read forward and three
  // backward.
  fw.bonus_key = word;
  T_RDPT_WALKED ahead;
  if (rdpt_walk_keys(r, &c, &fw, &ahead) < 0) return -1;
  // The upper bound excludes the word, whose own key belongs to the forward walk.
  T_RDPT_KEYCOND b = {field_no, FIND_ALL, nullptr, nullptr, nullptr, KCOND_BOUND_NONE, word, KCOND_BOUND_EXCLUSIVE,
                      -1, -1};
  T_RDPT_WALK bw = kIdWalk;
  bw.timeout = 0;
  bw.stop = 0;
  bw.damp = 0;
  bw.backward = 1;
  bw.sites.ids = "C73439";
  bw.key_limit = key_count;
  T_RDPT_WALKED behind;
  if (rdpt_walk_keys(r, &b, &bw, &behind) < 0) {
    // The first walk has succeeded by now and its arrays would leak without this.
    rdpt_free_walked(&ahead);
    return -1;
  }
  int64_t n = (int64_t)ahead.p.count + behind.p.count;
  int32_t* all = n > 0 ? (int32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__) : nullptr;
  if (n > 0 && all == nullptr) {
    rdpt_free_walked(&ahead);
    rdpt_free_walked(&behind);
    return no_memory(r, 4 * n, "C73438");
  }
  // The guards keep memcpy from being given the null array of an empty walk.
  if (ahead.p.count > 0) memcpy(all, ahead.p.ids, 4 * (size_t)ahead.p.count);
  if (behind.p.count > 0) memcpy(all + ahead.p.count, behind.p.ids, 4 * (size_t)behind.p.count);
  rdpt_free_walked(&ahead);
  rdpt_free_walked(&behind);
  if (n == 0) return 0;
  int32_t unique = 0;
  // The walks were not merged, and one record may stand under several keys on both sides. Sorting
  // both together here gives the ascending, unique ids the reader promises.
  nrqs_unique_int_qsort(&unique, all, (int32_t)n);
  *ids = all;
  *count = unique;
  return 0;
}
