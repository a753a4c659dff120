// Words of a UNIVERSAL field in both-sides truncation: the word is cut into
// keywords by the UNIVERSAL language module and a record is kept where all
// of them stand at one word position (or at neighbouring positions when
// the language numbers words by syllable).
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-oplan.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-misc-utf8.h"
#include "sys/sy-msg.h"

namespace {

const int kLanguageUniversal = 5;

const T_RDPT_SITES kLocationSites = {"C43562", "C43563", "", "C43561", "C43564"};

int no_memory(C_POSTING_READER* r, int64_t bytes, const char* site) {
  return sy_msg(r->msg, "cannot allocate %lld bytes (%s)", (long long)bytes, site);
}

// One keyword's records with their locations.
struct Keyword {
  T_RDPT_POSTS p = {};
  C_LOCATION_BUFFER* lb = nullptr;
  void release() {
    rdpt_free_posts(&p);
    wnode_free_locations(lb);
    lb = nullptr;
  }
};

}  // namespace

// Reads the key uncut, because the caller intersects the lists and a posting dropped by the stop
// would lose a record that matches. The arrays and the location buffer belong to the caller.
int rdpt_read_word_locations(C_POSTING_READER* r, int32_t* count, int32_t** ids, uint8_t** counts,
                             int32_t** handles, C_LOCATION_BUFFER** locations, int field_no, const char* word) {
  T_RDPT_POSTS p;
  int32_t df = 0;
  *count = 0;
  *ids = nullptr;
  *counts = nullptr;
  *handles = nullptr;
  *locations = nullptr;
  if (rdpt_read_exact_postings(r, field_no, word, RDPT_KEY_LOOKUP, RDPT_COUNT_ALL, true, false, &kLocationSites, &p,
                               locations, &df, nullptr, 0) < 0)
    return -1;
  *count = p.count;
  *ids = p.ids;
  *counts = p.counts;
  *handles = p.handles;
  return 0;
}

// Walks two ascending position lists and overwrites kept with the matching positions of added. For
// kept 3, 10 and added 4, 9, 20, distance 1 leaves 4, 9 and distance 0 leaves nothing.
int rdpt_match_positions(uint16_t* kept, int kept_count, const uint16_t* added, int added_count, int* out_count,
                         int distance) {
  int i = 0, j = 0, w = 0;
  while (i < kept_count && j < added_count) {
    // The sums are computed as int, so a position near 65535 does not wrap around.
    if (kept[i] + distance < added[j]) {
      i++;
      continue;
    }
    // Written at w <= i: the kept locations not yet passed stay unread.
    if (!(added[j] + distance < kept[i])) {
      // Storing the added position makes the next keyword compare with its direct predecessor, so
      // with distance 1 a run such as 4, 5, 6 matches.
      kept[w++] = added[j];
      i++;
    }
    j++;
  }
  *out_count = w;
  return w > 0 ? 1 : 0;
}

int rdpt_char_count(const char* text, int charset) {
  int n = 0;
  const unsigned char* s = (const unsigned char*)text;
  while (*s != 0) {
    if (*s >= 0x80 && charset == 4) {
      s += utf8_char_bytes(s);
    } else if (*s >= 0x80 && s[1] != 0) {
      s += 2;
    } else {
      s++;
    }
    n++;
  }
  return n;
}

// Packs the terms one behind another, each ended by a zero byte, with ? and * left out. The length
// is counted first so that a term is stored whole or not at all: "ab*" takes 3 bytes.
void rdpt_collect_keywords_cb(_term_data* terms, int count, void* user) {
  T_RDPT_KEYWORDS* list = (T_RDPT_KEYWORDS*)user;
  for (int i = 0; i < count && !list->full; i++) {
    const char* t = terms[i].text;
    int n = 0;
    for (int k = 0; k < terms[i].length && t[k] != 0; k++)
      if (t[k] != '?' && t[k] != '*') n++;
    if (list->used + n + 1 > list->size) {
      list->full = 1;
      break;
    }
    char* out = list->buffer + list->used;
    for (int k = 0; k < terms[i].length && t[k] != 0; k++)
      if (t[k] != '?' && t[k] != '*') *out++ = t[k];
    *out = 0;
    list->used += n + 1;
    list->count++;
  }
}

// Starts with the records of the first keyword and narrows them in place with each further one. No
// keyword or no common record leaves the leaf empty and returns 0.
int rdpt_match_compound(C_POSTING_READER* r, T_WORD_NODE* leaf, int field_no, const char* word, int language,
                        int charset) {
  fdor_release_list(leaf);
  if (word == nullptr || word[0] == 0) return 0;
  int length = (int)strlen(word);
  char* bare = (char*)wnode_alloc_array((size_t)length + 1024, __LINE__);
  if (bare == nullptr) return no_memory(r, (int64_t)length + 1024, "C71266");
  int n = 0;
  for (int i = 0; i < length; i++)
    if (word[i] != '*') bare[n++] = word[i];
  bare[n] = 0;
  T_RDPT_KEYWORDS list = {};
  // A word of 20 bytes gets 1224 bytes, as its keywords together can be longer than the word
  // itself.
  list.size = 10 * length + 1024;
  list.buffer = (char*)wnode_alloc_array((size_t)list.size, __LINE__);
  if (list.buffer == nullptr) {
    wnode_free_array(bare);
    return no_memory(r, list.size, "C71166");
  }
  int st = oplan_extract_keyword_from_query_string(r->msg, rdpt_collect_keywords_cb, &list, bare, n,
                                                   kLanguageUniversal, charset, 0, OPLAN_FLAG_PLAIN);
  wnode_free_array(bare);
  if (st < 0 || list.count == 0) {
    wnode_free_array(list.buffer);
    return st < 0 ? -1 : 0;
  }
  int distance = 0;
  // The language is checked against the table's range before it is used as an index.
  if (language >= 0 && language < CONF_LANG_COUNT && ts_conf()->lang[language].use_syllable_based_word_no)
    distance = 1;
  Keyword cur;
  const char* kw = list.buffer;
  st = rdpt_read_word_locations(r, &cur.p.count, &cur.p.ids, &cur.p.counts, &cur.p.handles, &cur.lb, field_no, kw);
  // Stops as soon as no record is left, since further keywords can only remove records.
  for (int k = 1; st == 0 && k < list.count && cur.p.count > 0; k++) {
    // Steps over the terminator to the next packed keyword, so the buffer must live until the loop
    // is done.
    kw += strlen(kw) + 1;
    Keyword next;
    st = rdpt_read_word_locations(r, &next.p.count, &next.p.ids, &next.p.counts, &next.p.handles, &next.lb,
                                  field_no, kw);
    // The failed read has already released its own arrays, so next holds nothing to free.
    if (st < 0) break;
    int32_t i = 0, j = 0, w = 0;
    // This intersection needs both id lists in ascending order: 2, 5, 9 against 5, 9, 12 leaves 5
    // and 9 for the position test.
    while (i < cur.p.count && j < next.p.count) {
      if (cur.p.ids[i] < next.p.ids[j]) {
        i++;
      } else if (cur.p.ids[i] > next.p.ids[j]) {
        j++;
      } else {
        int kept = 0;
        if (cur.p.handles[i] >= 0 && next.p.handles[j] >= 0) {
          uint16_t* a = fpst_locbuf_item(cur.lb, (uint32_t)cur.p.handles[i]);
          const uint16_t* b = fpst_locbuf_item(next.lb, (uint32_t)next.p.handles[j]);
          rdpt_match_positions(a, cur.p.counts[i], b, next.p.counts[j], &kept, distance);
        }
        // Since w never passes i, unread entries are not overwritten. The handle still names the
        // same list in cur.lb, whose leading entries now hold the matches, and kept is at most the
        // old count, so it fits in a byte.
        if (kept > 0) {
          cur.p.ids[w] = cur.p.ids[i];
          cur.p.counts[w] = (uint8_t)kept;
          cur.p.handles[w] = cur.p.handles[i];
          w++;
        }
        i++;
        j++;
      }
    }
    cur.p.count = w;
    next.release();
  }
  wnode_free_array(list.buffer);
  uint32_t* ranks = nullptr;
  if (st == 0 && cur.p.count > 0) {
    ranks = (uint32_t*)wnode_alloc_array(4 * (size_t)cur.p.count, __LINE__);
    if (ranks == nullptr) st = no_memory(r, 4 * (int64_t)cur.p.count, "C58914");
  }
  // In both cases ranks is still null, so only the records need releasing.
  if (st < 0 || cur.p.count == 0) {
    cur.release();
    return st < 0 ? -1 : 0;
  }
  // The match yields no ranking, so each record gets rank 0.
  memset(ranks, 0, 4 * (size_t)cur.p.count);
  leaf->count = cur.p.count;
  leaf->total = cur.p.count;
  leaf->ids = cur.p.ids;
  leaf->ranks = ranks;
  leaf->loc_counts = cur.p.counts;
  leaf->loc_refs = cur.p.handles;
  leaf->locations = cur.lb;
  return 0;
}
