// Words of a BOOLEAN expression on a UNIVERSAL field: a both-sides
// truncated word goes to the compound match; any other word is looked up
// with its truncation in its short form or, when it has more characters
// than the language's NGRAM_LEVEL, in the long form a UNIVERSAL index keeps
// for whole words (two 0xFF bytes in front), without ranks.
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-kcond.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "sys/sy-msg.h"

namespace {

// No keyword stop, no damping, no post values; the time limit holds.
const T_RDPT_WALK kPatternWalk = {0,    RDPT_ALL_KEYS, 0, 0, 1, 1, 1, 0, 32768, 8192,
                                  {"C73437", "C73438", "", "", "C73439"}, nullptr};

}  // namespace

int rdpt_read_universal_word(C_POSTING_READER* r, T_WORD_NODE* leaf, int field_no, const char* word, int language,
                             int charset) {
  fdor_release_list(leaf);
  T_RDPT_KEYCOND c;
  int st = rdpt_word_condition(r, field_no, QOP_EQ, word, RDPT_METHOD_BOOLEAN, charset, &c);
  if (st != 0) return st < 0 ? -1 : 0;
  if (c.kind == FIND_LR_TRUNC) return rdpt_match_compound(r, leaf, field_no, word, language, charset);
  return rdpt_read_pattern_keys(r, leaf, field_no, word, language, charset);
}

int rdpt_read_pattern_keys(C_POSTING_READER* r, T_WORD_NODE* leaf, int field_no, const char* word, int language,
                           int charset) {
  fdor_release_list(leaf);
  if (word == nullptr || word[0] == 0) return 0;
  int ngram = language >= 0 && language < CONF_LANG_COUNT ? ts_conf()->lang[language].ngram_level : 0;
  int length = (int)strlen(word);
  char* key = nullptr;
  if (rdpt_char_count(word, charset) > ngram) {
    key = (char*)wnode_alloc_array((size_t)length + 32, __LINE__);
    if (key == nullptr) return sy_msg(r->msg, "cannot allocate %d bytes (C71266)", length + 32);
    key[0] = (char)0xFF;
    key[1] = (char)0xFF;
    memcpy(key + 2, word, (size_t)length + 1);
  }
  T_RDPT_KEYCOND c;
  int st = rdpt_word_condition(r, field_no, QOP_EQ, key != nullptr ? key : word, RDPT_METHOD_BOOLEAN, charset, &c);
  T_RDPT_WALKED w;
  if (st == 0) st = rdpt_walk_keys(r, &c, &kPatternWalk, &w);
  wnode_free_array(key);
  if (st != 0) return st < 0 ? -1 : 0;
  if (rdpt_merge_walked(r, &w, "") < 0) {
    rdpt_free_walked(&w);
    return -1;
  }
  uint32_t* ranks = nullptr;
  if (w.p.count > 0) {
    ranks = (uint32_t*)wnode_alloc_array(4 * (size_t)w.p.count, __LINE__);
    if (ranks == nullptr) {
      int n = w.p.count;
      rdpt_free_walked(&w);
      return sy_msg(r->msg, "cannot allocate %lld bytes", 4 * (long long)n);
    }
    memset(ranks, 0, 4 * (size_t)w.p.count);
  }
  rdpt_hand_walked_to_leaf(&w, leaf, ranks, w.total_df > INT32_MAX ? INT32_MAX : (int32_t)w.total_df);
  return 0;
}
