// Word-tree evaluation by search method; see fd-ev-tree.h.
#include "src-ts2/fd-ev-tree.h"

#include <string.h>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts2/fd-or-recut.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-wm-buffer.h"
#include "sys/sy-msg.h"

namespace {

// SIMILAR ranks each record of a keyword this much.
constexpr uint32_t kSimilarRank = 13;
// The query words a minimum is read for at most.
constexpr int32_t kMinimumWords = 10;

// Pointers are nulled as the arrays are freed, so emptying twice frees nothing twice. The entries
// that park a result call it first, and a failed one therefore leaves nothing of the previous
// query.
void empty_result(C_WORD_EVALUATOR* ev) {
  wnode_free_array(ev->result_ids);
  wnode_free_array(ev->result_ranks);
  wnode_free_array(ev->result_masks);
  ev->result_ids = nullptr;
  ev->result_ranks = nullptr;
  ev->result_masks = nullptr;
  ev->result_count = 0;
}

// Takes ownership of the arrays: a count of zero or less frees them at once, so nothing is parked
// without records. The old result is freed first, hence the arguments must not be the parked
// arrays themselves.
void park(C_WORD_EVALUATOR* ev, int32_t* ids, uint32_t* ranks, uint16_t* masks, int32_t count) {
  empty_result(ev);
  if (count <= 0) {
    wnode_free_array(ids);
    wnode_free_array(ranks);
    wnode_free_array(masks);
    return;
  }
  ev->result_ids = ids;
  ev->result_ranks = ranks;
  ev->result_masks = masks;
  ev->result_count = count;
}

int too_deep(C_WORD_EVALUATOR* ev) {
  return sy_msg(ev->msg, "word tree deeper than %d levels (C5984)", WNODE_MAX_DEPTH);
}

// Answers whether some path holds more than `limit` nodes. With limit 2 a root and its child pass,
// while a grandchild is reached with limit 0 and gives 1. The recursion stops there, so the test
// stays bounded on a tree of any depth.
int deeper_than(const T_WORD_NODE* node, int limit) {
  if (node == nullptr) return 0;
  if (limit <= 0) return 1;
  return deeper_than(node->left, limit - 1) || deeper_than(node->right, limit - 1);
}

void lower_text(char* text) {
  if (text == nullptr) return;
  // Read unsigned and changed in place: the leaf's own text is lower-cased, and bytes from 0x80
  // up, such as those of UTF-8 sequences, stay as they are.
  for (unsigned char* p = (unsigned char*)text; *p != 0; p++) *p = fdeva_lower_ascii(*p);
}

int is_natural(int method) {
  return method == FDEVA_NATURAL || (method >= FDEVA_NATURAL1 && method <= FDEVA_NATURAL321);
}

// The BOOLEAN evaluation of one tree over one field of an index.
struct BooleanRun {
  C_WORD_EVALUATOR* ev;
  const int32_t* field_nos;
  int32_t field_count;
  int language;
  int charset;

  int is_text() const { return ((uint32_t)ev->field_type1 & FT_TEXT) != 0; }

  int read_leaf(T_WORD_NODE* leaf) {
    fdor_release_list(leaf);
    if (is_text()) lower_text(leaf->text);
    const char* word = leaf->text != nullptr ? leaf->text : "";
    if ((uint32_t)ev->field_type1 & FT_UNIVERSAL)
      return rdpt_read_universal_word(ev->reader, leaf, ev->field_no, word, language, charset);
    return rdpt_read_word_keys(ev->reader, word, ev->field_no, leaf, language, charset);
  }

  // Adds to an excluded word's ids those of its key in every other field
  // of the index; the leaf keeps ids only.
  int widen(T_WORD_NODE* leaf) {
    if (is_text()) lower_text(leaf->text);
    const char* word = leaf->text != nullptr ? leaf->text : "";
    // These arrays describe the ids as first read from one field; they would no longer match once
    // ids of other fields are merged in.
    wnode_free_array(leaf->ranks);
    wnode_free_array(leaf->masks);
    wnode_free_array(leaf->loc_counts);
    wnode_free_array(leaf->loc_refs);
    wnode_free_locations(leaf->locations);
    leaf->ranks = nullptr;
    leaf->masks = nullptr;
    leaf->loc_counts = nullptr;
    leaf->loc_refs = nullptr;
    leaf->locations = nullptr;
    for (int32_t f = 0; f < field_count; f++) {
      // The leaf already holds this field's ids from read_leaf, so in an index of one field the
      // ids stay unchanged.
      if (field_nos[f] == ev->field_no) continue;
      int32_t* more = nullptr;
      int n = 0;
      if (rdpt_read_word_ids(ev->reader, field_nos[f], QOP_EQ, word, charset, &more, &n) < 0) {
        fdor_release_list(leaf);
        return -1;
      }
      if (n <= 0) {
        wnode_free_array(more);
        continue;
      }
      // Sized for the case that no id is shared, in 64 bits so that the sum of the two counts
      // cannot overflow.
      const int64_t bytes = 4 * ((int64_t)leaf->count + n);
      int32_t* merged = (int32_t*)wnode_alloc_array((size_t)bytes, __LINE__);
      if (merged == nullptr) {
        wnode_free_array(more);
        fdor_release_list(leaf);
        return sy_msg(ev->msg, "cannot allocate %lld bytes (C9531)", (long long)bytes);
      }
      int32_t i = 0, j = 0, k = 0;
      // Merges two ascending lists, writing an id found in both once: {3, 7} and {5, 7} give {3,
      // 5, 7} with k = 3. The bounds are tested before an element is read, as one list may run out
      // first. Unsorted input would break both the order and the removal of duplicates.
      while (i < leaf->count || j < n) {
        if (j >= n || (i < leaf->count && leaf->ids[i] < more[j]))
          merged[k++] = leaf->ids[i++];
        else if (i >= leaf->count || more[j] < leaf->ids[i])
          merged[k++] = more[j++];
        else {
          merged[k++] = leaf->ids[i++];
          j++;
        }
      }
      wnode_free_array(more);
      wnode_free_array(leaf->ids);
      leaf->ids = merged;
      leaf->count = k;
      leaf->total = k;
    }
    return 0;
  }

  // Works bottom up: both children's lists must stand before the operator combines them into this
  // node's. The first failure stops the walk, and fdeva_eval_tree then releases the whole tree.
  int eval(T_WORD_NODE* node) {
    if (node == nullptr) return 0;
    if (node->type & WNODE_WORD) return read_leaf(node);
    if (eval(node->left) < 0 || eval(node->right) < 0) return -1;
    // A null child evaluates as a success, so an operator lacking an operand has to be caught
    // here, before its function is called.
    if (node->left == nullptr || node->right == nullptr) return sy_msg(ev->msg, "unknown node type");
    const int32_t t = node->type;
    if (t & WNODE_AND) return fdor_and(ev, node);
    if (t & WNODE_OR) return fdor_or(ev, node, FDEVA_BOOLEAN);
    if (t & WNODE_ANDNOT) {
      // Only a single excluded word is widened; an excluded subexpression keeps the ids of this
      // field. If the word is in record 5 by this field and in record 8 by another, the right list
      // becomes {5, 8}.
      if ((node->right->type & WNODE_WORD) && widen(node->right) < 0) return -1;
      return fdor_and_not_boolean(ev, node);
    }
    if (t & WNODE_NEAR) return fdor_near_boolean(ev, node);
    if (t & WNODE_WITHIN) return fdor_within_boolean(ev, node);
    return sy_msg(ev->msg, "unknown node type");
  }
};

int eval_similar(C_WORD_EVALUATOR* ev, T_WORD_NODE* node, int language, int charset) {
  if (node->type & WNODE_WORD) {
    fdor_release_list(node);
    int32_t* ids = nullptr;
    uint32_t* ranks = nullptr;
    int n = 0;
    if (rdpt_read_key_select(ev->reader, ev->field_no, QOP_EQ, node->text != nullptr ? node->text : "", kSimilarRank,
                             1, language, charset, &ids, &ranks, &n) < 0)
      return -1;
    // The node takes the arrays only when there are hits; otherwise they are freed here and the
    // node keeps the state fdor_release_list left.
    if (n > 0) {
      node->ids = ids;
      node->ranks = ranks;
      node->count = n;
      node->total = n;
    } else {
      wnode_free_array(ids);
      wnode_free_array(ranks);
    }
    return 0;
  }
  // Operands are checked before the descent, since the recursive call reads node->type without a
  // null test.
  if ((node->type & WNODE_OR) && node->left != nullptr && node->right != nullptr) {
    if (eval_similar(ev, node->left, language, charset) < 0) return -1;
    if (eval_similar(ev, node->right, language, charset) < 0) return -1;
    return fdor_or(ev, node, FDEVA_SIMILAR);
  }
  return sy_msg(ev->msg, "unknown node type %d (C6832)", (int)node->type);
}

// The minimum of matched words of a general evaluation of `leaves` words.
int32_t minimum_words(C_WORD_EVALUATOR* ev, int method, int32_t leaves) {
  // 0 means no minimum. Methods that do not count their leaves arrive with 0 and stop here as
  // well.
  if (leaves <= 1) return 0;
  int32_t n = leaves < kMinimumWords ? leaves : kMinimumWords;
  if (is_natural(method)) return ts2ftbl_relevant_entry(ev->table, 0, n);
  // The table is indexed by words minus one: 5 words look up index 4 and need 3 matches; 12 words
  // are cut to 10, look up index 9 and need 5.
  if (method == FDEVA_SOMEWORD) return fdeva_someword_minimum(n - 1);
  return 0;
}

// The tree's words read and combined by the search method: exact and
// select read the one word's key, boolean and similar walk their own
// operators, every other method the location operators; the root's list
// holds the result.
int eval_by_method(C_WORD_EVALUATOR* ev, T_WORD_NODE* root, const int32_t* field_nos, int32_t field_count, int op,
                   int method, int language, int charset, int32_t* leaves) {
  *leaves = 0;
  if (method == FDEVA_EXACT || method == FDEVA_SELECT) {
    if (!(root->type & WNODE_WORD))
      return sy_msg(ev->msg, method == FDEVA_EXACT ? "unknown node type in exact operation (C4472)"
                                                   : "unknown node type in select operation (C4471)");
    fdor_release_list(root);
    int32_t* ids = nullptr;
    uint32_t* ranks = nullptr;
    int n = 0;
    const char* text = root->text != nullptr ? root->text : "";
    // The exact read yields no ranks, so `ranks` stays null and the result is parked without them.
    // Only SELECT passes the query's operator on.
    int st = method == FDEVA_EXACT
                 ? rdpt_read_exact(ev->reader, ev->field_no, text, &ids, &n)
                 : rdpt_read_key_select(ev->reader, ev->field_no, op, text, 0, 0, language, charset, &ids, &ranks, &n);
    if (st < 0) return -1;
    if (n > 0) {
      root->ids = ids;
      root->ranks = ranks;
      root->count = n;
      root->total = n;
    } else {
      wnode_free_array(ids);
      wnode_free_array(ranks);
    }
    return 0;
  }
  if (method == FDEVA_BOOLEAN) {
    BooleanRun run = {ev, field_nos, field_count, language, charset};
    return run.eval(root);
  }
  if (method == FDEVA_SIMILAR) return eval_similar(ev, root, language, charset);
  // Only this path hands `leaves` on to be counted, so the minimum of matched words applies to no
  // other method.
  int32_t word_no = 0;
  return fdor_eval_node(ev, root, leaves, &word_no, method, language, charset);
}

}  // namespace

// The reader is kept by address, not copied, so it must outlive the evaluator.
void fdeva_init(C_WORD_EVALUATOR* ev, C_POSTING_READER* reader, char* msg, C_TABLE_HANDLE* h) {
  fdor_init_operators(ev, msg, h);
  ev->reader = reader;
}

void fdeva_free(C_WORD_EVALUATOR* ev) {
  empty_result(ev);
  fdor_recut_forget(ev);
}

int fdeva_someword_minimum(int i) {
  static const int kTable[10] = {1, 2, 2, 2, 3, 3, 4, 4, 4, 5};
  // A caller passing n - 1 with no words counted arrives with -1; the answer 1 filters nothing
  // there and keeps the index inside the table.
  if (i < 0) return 1;
  return kTable[i < 9 ? i : 9];
}

void fdeva_release_tree(T_WORD_NODE* root) { wnode_release_tree(root); }

// The order matters: the depth test guards the later recursions, the method is normalised before
// it selects a walk, and the field is set before a leaf is read, because BooleanRun takes its
// number and type from the evaluator. The root's list then becomes the result.
int fdeva_eval_tree(C_WORD_EVALUATOR* ev, T_WORD_NODE* root, const int32_t* field_nos, int32_t field_count,
                    int32_t field_no, int32_t type1, int32_t type2, int op, int method, int language, int charset) {
  empty_result(ev);
  if (root == nullptr) return 0;
  // Nothing is read of a tree the walks below could not finish.
  if (deeper_than(root, WNODE_MAX_DEPTH)) return too_deep(ev);
  // The range also covers 24, which has no enumerator of its own. PROXKEYMATCH, 22, is left out
  // and goes on to fdor_eval_node.
  if (method == FDEVA_SUBKEYMATCH || method == FDEVA_SUPERKEYMATCH ||
      (method >= FDEVA_BIPARTKEYMATCH && method <= FDEVA_QUADRAPARTKEYMATCH))
    method = FDEVA_BOOLEAN;
  fdor_set_field(ev, field_no, type1, type2);
  ev->language = language;
  ev->charset = charset;
  if (ev->reader == nullptr) return sy_msg(ev->msg, "word evaluator without a posting reader (C5985)");
  // Records may have changed since the last evaluation cut them again.
  if (fdor_recut_plan(ev, root) < 0) {
    fdeva_release_tree(root);
    return -1;
  }
  int32_t leaves = 0;
  if (eval_by_method(ev, root, field_nos, field_count, op, method, language, charset, &leaves) < 0) {
    fdeva_release_tree(root);
    return -1;
  }
  int32_t count = root->count;
  const int32_t g = minimum_words(ev, method, leaves);
  // Minimums of 0 and 1 skip the filter. The new length goes to `count`, while root->count still
  // gives the filter the original one.
  if (g > 1) fdor_filter_min_words(&count, root->ids, root->ranks, root->masks, root->count, g);
  park(ev, root->ids, root->ranks, root->masks, count);
  // The arrays now belong to the parked result or were freed by park; without these lines
  // fdeva_release_tree would free them a second time.
  root->ids = nullptr;
  root->ranks = nullptr;
  root->masks = nullptr;
  root->count = 0;
  fdeva_release_tree(root);
  return 0;
}

void fdeva_take_result(C_WORD_EVALUATOR* ev, int32_t** ids, uint32_t** ranks, uint16_t** masks, int32_t* count) {
  *ids = ev->result_ids;
  *ranks = ev->result_ranks;
  if (masks != nullptr)
    *masks = ev->result_masks;
  else
    wnode_free_array(ev->result_masks);
  *count = ev->result_count;
  // Ownership has passed to the caller. If the pointers stayed, the next empty_result would free
  // arrays the caller still uses.
  ev->result_ids = nullptr;
  ev->result_ranks = nullptr;
  ev->result_masks = nullptr;
  ev->result_count = 0;
}

int fdeva_select_field(C_WORD_EVALUATOR* ev, int32_t field_no, int op1, const char* v1, int op2, const char* v2,
                       int charset) {
  empty_result(ev);
  if (ev->reader == nullptr) return sy_msg(ev->msg, "word evaluator without a posting reader (C5985)");
  int32_t* ids = nullptr;
  int n = 0;
  uint32_t flags = 0;
  if (rdpt_field_flags(ev->reader, field_no, &flags) < 0) return -1;
  // Word fields are read by their keys; the range reader serves the
  // others, whose keys encode a value.
  const int words = (flags & (FT_TEXT | FT_IMAGE | FT_AUDIO)) != 0 && (op2 == 0 || v2 == nullptr || v2[0] == 0);
  // A null v1 becomes an empty word for the key reader, while the range reader gets it as it is. A
  // word field with a real second bound goes to the range reader too.
  const int st = words ? rdpt_read_word_ids(ev->reader, field_no, op1, v1 != nullptr ? v1 : "", charset, &ids, &n)
                       : rdpt_read_range(ev->reader, field_no, op1, v1, op2, v2, charset, &ids, &n);
  if (st < 0) return -1;
  park(ev, ids, nullptr, nullptr, n);
  return 0;
}

int fdeva_select_among(C_WORD_EVALUATOR* ev, const int32_t* ids, int32_t count, int32_t field_no, int op1,
                       const char* v1, int op2, const char* v2, int charset) {
  empty_result(ev);
  if (ev->reader == nullptr) return sy_msg(ev->msg, "word evaluator without a posting reader (C5985)");
  C_WORK_BUFFER kept;
  wmbuf_init(&kept, ev->msg);
  int n = 0;
  int st = rdpt_filter_by_range(ev->reader, ids, count, field_no, op1, v1, op2, v2, charset, &kept, &n);
  if (st == 0 && n > 0) {
    int32_t* out = (int32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__);
    if (out == nullptr)
      st = sy_msg(ev->msg, "cannot allocate %lld bytes (C9533)", 4 * (long long)n);
    else {
      // Copied because the work buffer is freed below, while a parked array must live on and be
      // one that wnode_free_array can release.
      memcpy(out, kept.data, 4 * (size_t)n);
      park(ev, out, nullptr, nullptr, n);
    }
  }
  wmbuf_free(&kept);
  return st < 0 ? -1 : 0;
}
