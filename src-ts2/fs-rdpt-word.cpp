// Readers of one word's exact key: the ranked leaf of a word search, the
// repeat-filtered ids, and the exact-key read with locations that both
// share with the readers of UNIVERSAL words.
#include <string.h>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "sys/sy-msg.h"

namespace {

// The range test takes in every value between its two ends, so a method numbered inside it counts
// as natural too.
bool natural_method(int method) {
  return method == RDPT_METHOD_NATURAL || (method >= RDPT_METHOD_NATURAL1 && method <= RDPT_METHOD_NATURAL321);
}

int no_memory(C_POSTING_READER* r, int64_t bytes, const char* site) {
  return sy_msg(r->msg, "cannot allocate %lld bytes (%s)", (long long)bytes, site);
}

}  // namespace

const T_RDPT_SITES kRdptWordSites = {"C73562", "C73563", "C73513", "C73561", "C73564"};

// Reads one key into newly allocated arrays. A missing word, key or posting gives 0 with out
// empty; a failure gives -1 with everything allocated here released. After success the caller owns
// the arrays and the location buffer. key_no may be a known key, RDPT_KEY_LOOKUP to search for the
// word, or another negative value for a key known to be absent.
int rdpt_read_exact_postings(C_POSTING_READER* r, int field_no, const char* word, int32_t key_no, int count_rule,
                             bool with_locations, bool with_values, const T_RDPT_SITES* sites, T_RDPT_POSTS* out,
                             C_LOCATION_BUFFER** locations, int32_t* df, const int32_t* among, int32_t namong) {
  memset(out, 0, sizeof *out);
  *locations = nullptr;
  *df = 0;
  if (word == nullptr || word[0] == 0) return 0;  // no word selects no key
  int st = 0;
  if (key_no == RDPT_KEY_LOOKUP) {
    st = rdpt_find_exact_key(r, field_no, word, (int)strlen(word), &key_no);
    // A positive status means that the word has no key, which is an empty result and not an error.
    if (st != 0) return st < 0 ? -1 : 0;
  } else if (key_no < 0) {
    return 0;  // the caller found no key
  }
  int32_t n = 0;
  if (rdpt_key_counters(r, key_no, &n, df) < 0) return -1;
  // The full count is kept so that a cut by the stop or the damping shows up below as n != posts.
  const int32_t posts = n;
  // The stop applies to both cutting rules, and the damping works on the count the stop has left.
  if (count_rule != RDPT_COUNT_ALL) n = rdpt_stop_count(r, n);
  if (count_rule == RDPT_COUNT_STOP_DAMP) n = rdpt_damp_count(n);
  // A key cut by the stop is read from its first postings on, which a
  // read among ids cannot follow: it is read whole.
  if (among != nullptr && (n != posts || !rdpt_reads_among(r))) among = nullptr;
  // The arrays take every candidate: the read among them stores each at
  // most once.
  if (among != nullptr) n = namong;
  // Covers an empty candidate list as well as a key without postings; no array or location buffer
  // is created then.
  if (n <= 0) return 0;
  out->ids = (int32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__);
  if (out->ids == nullptr) return no_memory(r, 4 * (int64_t)n, sites->ids);
  out->counts = (uint8_t*)wnode_alloc_array((size_t)n, __LINE__);
  if (out->counts == nullptr) {
    rdpt_free_posts(out);
    return no_memory(r, n, sites->counts);
  }
  if (with_values && (out->values = (uint8_t*)wnode_alloc_array((size_t)n, __LINE__)) == nullptr) {
    rdpt_free_posts(out);
    return no_memory(r, n, sites->values);
  }
  if (with_locations) {
    if ((*locations = wnode_new_locations(n)) == nullptr) {
      rdpt_free_posts(out);
      return no_memory(r, (int64_t)sizeof(C_LOCATION_BUFFER), sites->locations);
    }
    if ((out->handles = (int32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__)) == nullptr) {
      rdpt_free_posts(out);
      wnode_free_locations(*locations);
      *locations = nullptr;
      return no_memory(r, 4 * (int64_t)n, sites->handles);
    }
  }
  // The read sets out->count, which can be lower than the n the arrays were sized for, so n must
  // not be used as the number of records afterwards.
  st = among != nullptr ? rdpt_read_key_among(r, key_no, among, namong, *locations, out->ids, out->counts, out->values,
                                             out->handles, &out->count)
                         : rdpt_read_key(r, key_no, n, *locations, out->ids, out->counts, out->values, out->handles,
                                         &out->count);
  if (st < 0) {
    rdpt_free_posts(out);
    wnode_free_locations(*locations);
    *locations = nullptr;
    return -1;
  }
  return 0;
}

// Finds the key and its full posting count ahead of a read, so that the key number can be handed
// to rdpt_read_exact_postings without a second lookup. The key number is stored only once the
// counters have been read; until then it stays RDPT_KEY_NONE.
int rdpt_word_posts(C_POSTING_READER* r, int field_no, const char* word, int32_t* posts, int32_t* key_no) {
  *posts = 0;
  *key_no = RDPT_KEY_NONE;
  if (word == nullptr || word[0] == 0) return 0;
  int32_t found = RDPT_KEY_NONE, df = 0;
  const int st = rdpt_find_exact_key(r, field_no, word, (int)strlen(word), &found);
  if (st != 0) return st < 0 ? -1 : 0;
  if (rdpt_key_counters(r, found, posts, &df) < 0) return -1;
  *key_no = found;
  return 0;
}

// Fills the leaf in steps: read the postings under the stop rule, filter repeats, work out one
// rank per record, then move the arrays into the leaf. Until that last step everything belongs to
// the locals, so a failure can release it without touching the leaf.
int rdpt_eval_word(C_POSTING_READER* r, T_WORD_NODE* leaf, int field_no, uint32_t field_flags, const char* word,
                   int32_t key_no, int method, int word_no, int word_class, int repeat, int language,
                   const int32_t* among, int32_t namong) {
  // The old list goes first, so a failed evaluation does not leave earlier results in the leaf.
  fdor_release_list(leaf);
  T_RDPT_SETTINGS s = rdpt_settings(r);
  // Without locations the handles stay null, the repeat filter is skipped and the ranks are
  // computed with a first position of 0.
  bool with_locations = !(s.level_clamp && natural_method(method) && word_class == 9) &&
                        !((field_flags & FT_TEXT) && (field_flags & FT_LIST));
  T_RDPT_POSTS p;
  C_LOCATION_BUFFER* lb = nullptr;
  int32_t df = 0;
  if (rdpt_read_exact_postings(r, field_no, word, key_no, RDPT_COUNT_STOP, with_locations, true, &kRdptWordSites, &p,
                               &lb, &df, among, namong) < 0)
    return -1;
  // Must run before the ranks are allocated and computed, since it can lower p.count and the
  // arrays below follow that count.
  if (s.same_position && repeat > 1 && with_locations) rdpt_same_position_filter(&p, lb, repeat);
  // Classes 1, 2 and 3 give frequencies 3, 2 and 1, and 4 or more gives 0. Without a positive
  // class the frequency is derived from df.
  int frequency = word_class > 0 ? 4 - (word_class < 4 ? word_class : 4) : rdpt_frequency_class(df);
  int32_t weight = 0;
  uint32_t* ranks = nullptr;
  uint16_t* masks = nullptr;
  bool thru_index = method >= RDPT_METHOD_ALLWORDTHRUINDEX && method <= RDPT_METHOD_NATURALTHRUINDEX;
  int st = p.count > 0 ? rdpt_word_weight(r, word, language, &weight) : 0;
  if (st == 0 && p.count > 0) {
    ranks = (uint32_t*)wnode_alloc_array(4 * (size_t)p.count, __LINE__);
    if (ranks == nullptr) st = no_memory(r, 4 * (int64_t)p.count, "C73565");
  }
  if (st == 0 && p.count > 0 && thru_index) {
    masks = (uint16_t*)wnode_alloc_array(2 * (size_t)p.count, __LINE__);
    if (masks == nullptr) st = no_memory(r, 2 * (int64_t)p.count, "C73566");
  }
  if (st < 0) {
    wnode_free_array(ranks);
    rdpt_free_posts(&p);
    wnode_free_locations(lb);
    return -1;
  }
  uint16_t mask = rdpt_word_mask(word_no);
  for (int32_t i = 0; i < p.count; i++) {
    int first = 0;
    // A record with a negative handle or a zero count has no first location to read, so it keeps
    // 0.
    if (p.handles != nullptr && p.handles[i] >= 0 && p.counts[i] > 0)
      first = *fpst_locbuf_item(lb, (uint32_t)p.handles[i]);
    ranks[i] = rdpt_rank(p.values[i], frequency, rdpt_occurrence_class(p.counts[i], s.tf_scale), weight, first);
    if (masks) masks[i] = mask;
  }
  // The post values have gone into the ranks and the leaf does not take them, so they are freed
  // here while the other arrays change owner.
  wnode_free_array(p.values);
  leaf->count = p.count;
  // total is the df read with the key, so it can differ from count after the stop, the candidate
  // list or the repeat filter.
  leaf->total = df;
  leaf->ids = p.ids;
  leaf->ranks = ranks;
  leaf->masks = masks;
  leaf->loc_counts = p.counts;
  leaf->loc_refs = p.handles;
  leaf->locations = lb;
  if (leaf->count == 0) {
    // An empty read hands over no arrays, so the list stays in its empty
    // form (every pointer null).
    int32_t total = leaf->total;
    // The release would lose the total, so it is saved and put back: the leaf then still reports
    // the word's df without holding any record.
    fdor_release_list(leaf);
    leaf->total = total;
  }
  return 0;
}

// Returns ids only. Locations are read just to feed the repeat filter, so they are not requested
// when the setting is off or repeat is 1 or less.
int rdpt_read_word_repeat(C_POSTING_READER* r, int field_no, const char* word, int repeat, int32_t** ids,
                          int* count) {
  *ids = nullptr;
  *count = 0;
  T_RDPT_SETTINGS s = rdpt_settings(r);
  bool filter = s.same_position && repeat > 1;
  T_RDPT_POSTS p;
  C_LOCATION_BUFFER* lb = nullptr;
  int32_t df = 0;
  if (rdpt_read_exact_postings(r, field_no, word, RDPT_KEY_LOOKUP, RDPT_COUNT_STOP_DAMP, filter, false, &kRdptWordSites,
                               &p, &lb, &df, nullptr, 0) < 0)
    return -1;
  if (filter) rdpt_same_position_filter(&p, lb, repeat);
  wnode_free_locations(lb);
  if (p.count > 0) {
    *ids = p.ids;
    *count = p.count;
    // Cleared so that rdpt_free_posts below does not free the array now owned by the caller.
    p.ids = nullptr;
  }
  rdpt_free_posts(&p);
  return 0;
}
