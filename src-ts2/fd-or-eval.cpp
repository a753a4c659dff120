// The general evaluation of a word tree over the posting reader; see
// fd-or-ops.h (fdor_eval_node).
//
// The recursion is bounded by the tree's depth, which is checked against
// WNODE_MAX_DEPTH at every level before anything is read, so a tree built
// by any caller (the parser caps its own trees, other builders may not)
// never takes more than that many frames of the thread's stack.
#include <string.h>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts2/fd-or-ops.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "sys/sy-msg.h"

namespace {

constexpr int kAllWordNoRank = 15;
constexpr int kAnyWordNoRank = 16;
constexpr int kProxKeyMatch = 22;
// Neighbouring keys PROXKEYMATCH reads on each side of its word.
constexpr int kProximityKeys = 5;

int is_image_field(const C_WORD_EVALUATOR* ev) {
  return ev->field_type1 != -1 && ((uint32_t)ev->field_type1 & FT_BASE_MASK) == FT_IMAGE;
}

// Hands plain arrays to a leaf (its own list released first).
void give(T_WORD_NODE* leaf, int32_t* ids, uint32_t* ranks, int count) {
  fdor_release_list(leaf);
  if (count <= 0) {
    wnode_free_array(ids);
    wnode_free_array(ranks);
    return;
  }
  leaf->count = count;
  leaf->total = count;
  leaf->ids = ids;
  leaf->ranks = ranks;
}

// Whether a leaf goes to the ranked word read (rdpt_eval_word), the one
// read that can take only the records of given ids.
bool ranked_word_read(const C_WORD_EVALUATOR* ev, int method) {
  return !is_image_field(ev) && method != kAllWordNoRank && method != kAnyWordNoRank && method != kProxKeyMatch;
}

// among: only the records of those ids (the other word of an AND); null
// for the whole read. key_no: the word's key when the caller has found it
// (rdpt_word_posts), for the ranked read to use without a second search.
int read_leaf(C_WORD_EVALUATOR* ev, T_WORD_NODE* leaf, int32_t word_no, int method, int language, int charset,
              int32_t key_no = RDPT_KEY_LOOKUP, const int32_t* among = nullptr, int32_t namong = 0) {
  fdor_release_list(leaf);
  C_POSTING_READER* r = ev->reader;
  if (r == nullptr) return sy_msg(ev->msg, "word evaluator without a posting reader (C5985)");
  const char* word = leaf->text != nullptr ? leaf->text : "";
  int32_t* ids = nullptr;
  uint32_t* ranks = nullptr;
  int count = 0;
  if (is_image_field(ev)) {
    if (rdpt_read_key_select(r, ev->field_no, QOP_EQ, word, RDPT_RANK_ONE_WORD, 2, language, charset, &ids, &ranks,
                             &count) < 0)
      return -1;
    give(leaf, ids, ranks, count);
    return 0;
  }
  if (method == kAllWordNoRank || method == kAnyWordNoRank) {
    if (rdpt_read_norank(r, ev->field_no, QOP_EQ, word, leaf->repeat, charset, &ids, &count) < 0) return -1;
    give(leaf, ids, nullptr, count);
    return 0;
  }
  if (method == kProxKeyMatch) {
    if (rdpt_read_proximity_keys(r, ev->field_no, word, kProximityKeys, charset, &ids, &count) < 0) return -1;
    give(leaf, ids, nullptr, count);
    return 0;
  }
  return rdpt_eval_word(r, leaf, ev->field_no, (uint32_t)ev->field_type1, word, key_no, method, word_no, leaf->grade,
                        leaf->repeat, language, among, namong);
}

// An AND, NEAR or WITHIN of two words: the rarer word (by its key's
// postings) is read whole, then the other only among the rarer's ids, so
// that the pages of a frequent word's list that hold none of them stay
// unread. Each operator keeps only ids in both lists and reads a record's
// ranks and locations from that record's posts alone, so its result is
// that of the whole reads: the other word's records outside the rarer's
// ids have no partner. Each word keeps its number.
int read_word_pair(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int32_t* leaf_count, int32_t* word_no, int method,
                   int language, int charset) {
  T_WORD_NODE* l = node->left;
  T_WORD_NODE* r = node->right;
  int32_t lp = 0, rp = 0, lkey = RDPT_KEY_NONE, rkey = RDPT_KEY_NONE;
  if (rdpt_word_posts(ev->reader, ev->field_no, l->text, &lp, &lkey) < 0 ||
      rdpt_word_posts(ev->reader, ev->field_no, r->text, &rp, &rkey) < 0)
    return -1;
  const bool right_first = rp < lp;
  T_WORD_NODE* first = right_first ? r : l;
  T_WORD_NODE* second = right_first ? l : r;
  // Both keys were found in this field just now: the reads take them as
  // they are rather than search the key index for each word again.
  const int32_t first_key = right_first ? rkey : lkey;
  const int32_t second_key = right_first ? lkey : rkey;
  if (read_leaf(ev, first, *word_no + (right_first ? 1 : 0), method, language, charset, first_key) < 0) return -1;
  // Without records of the rarer word the pair is empty whatever the
  // other holds: it is not read.
  if (first->count == 0)
    fdor_release_list(second);
  else if (read_leaf(ev, second, *word_no + (right_first ? 0 : 1), method, language, charset, second_key, first->ids,
                     first->count) < 0)
    return -1;
  *leaf_count += 2;
  *word_no += 2;
  return fdor_apply(ev, node, method);
}

int eval(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int32_t* leaf_count, int32_t* word_no, int method, int language,
         int charset, int depth) {
  if (node == nullptr) return 0;
  if (depth > WNODE_MAX_DEPTH) return sy_msg(ev->msg, "word tree deeper than %d levels (C5984)", WNODE_MAX_DEPTH);
  if (node->type & WNODE_WORD) {
    if (read_leaf(ev, node, *word_no, method, language, charset) < 0) return -1;
    (*leaf_count)++;
    (*word_no)++;
    return 0;
  }
  if ((node->type & (WNODE_AND | WNODE_NEAR | WNODE_WITHIN)) && node->left != nullptr && node->right != nullptr &&
      (node->left->type & WNODE_WORD) && (node->right->type & WNODE_WORD) && ev->reader != nullptr &&
      ranked_word_read(ev, method))
    return read_word_pair(ev, node, leaf_count, word_no, method, language, charset);
  if (eval(ev, node->left, leaf_count, word_no, method, language, charset, depth + 1) < 0) return -1;
  if (eval(ev, node->right, leaf_count, word_no, method, language, charset, depth + 1) < 0) return -1;
  return fdor_apply(ev, node, method);
}

// 1 when the tree has more than `limit` levels; walks at most limit + 1
// levels deep, so the check itself stays bounded.
int deeper_than(const T_WORD_NODE* node, int limit) {
  if (node == nullptr) return 0;
  if (limit <= 0) return 1;
  return deeper_than(node->left, limit - 1) || deeper_than(node->right, limit - 1);
}

}  // namespace

int fdor_eval_node(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int32_t* leaf_count, int32_t* word_no, int method,
                   int language, int charset) {
  if (deeper_than(node, WNODE_MAX_DEPTH))
    return sy_msg(ev->msg, "word tree deeper than %d levels (C5984)", WNODE_MAX_DEPTH);
  ev->language = language;
  ev->charset = charset;
  return eval(ev, node, leaf_count, word_no, method, language, charset, 1);
}
