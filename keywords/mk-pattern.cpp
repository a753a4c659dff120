// The pattern pass, dispatcher and fallback rows; see mk-pattern.h.
#include "keywords/mk-pattern.h"

#include <string.h>

#include "keywords/mk-locate.h"
#include "keywords/mk-recognizer.h"
#include "keywords/mk-tags.h"

namespace {

int32_t* ints(mardok_array* a) { return (int32_t*)a->data; }

// Only exact multiples count. In UTF-8 (syllable 3) 6 bytes give 2, while 15 bytes and an uneven 7
// bytes both give `over`.
int syllable_code(int bytes, int syllable, int over) {
  for (int k = 1; k <= 4; k++)
    if (bytes == k * syllable) return k;
  return over;
}

// Consulted only for classes that mardok_pattern_code has no case for. The length matters for the
// first three tags alone, and 0 means the morpheme has no code, which ends any pattern that
// reaches it.
int fine_code(int fine, int length) {
  switch (fine) {
    case MARDOK_TAG_DT:
    case MARDOK_TAG_DU:
    case MARDOK_TAG_DN: return length < 3 ? 14 : 15;
    case MARDOK_TAG_PN: return 27;
    case MARDOK_TAG_CP: return 30;
    case MARDOK_TAG_PF: return 24;
    case MARDOK_TAG_SV:
    case MARDOK_TAG_SJ: return 26;
    default: return 0;
  }
}

// The fallback rows: every known row counts as handled.
int fallback(mardok_recognizer* r, int32_t p, int s) {
  // The keys are packed codes, 64 * first + second: 386 is 6,2; 389 is 6,5; 449 is 7,1; 450 is
  // 7,2; 517 is 8,5; 2262 is 35,22. A row whose stop flag is set adds no term but still returns 0,
  // so the pass does not go on to try a shorter pattern.
  switch (p) {
    case 6:
    case 7:
    case 8:
      if (!r->stop_knx) mardok_add_term(r, s, 0, 18);
      return 0;
    case 19:
      if (!r->stop_kad) mardok_add_term(r, s, 7, 18);
      return 0;
    case 23:
      mardok_add_term(r, s, 0, 18);
      return 0;
    case 386:
    case 389:
    case 449:
      mardok_add_joined_term(r, s, s + 1, 0, 18);
      mardok_add_term(r, s + 1, 0, 18);
      return 0;
    case 450:
    case 517:
      mardok_add_term(r, s, 0, 18);
      mardok_add_term(r, s + 1, 0, 18);
      return 0;
    case 2262:
      if (!r->stop_enn) {
        mardok_add_term(r, s + 1, 11, 20);
        mardok_add_joined_term(r, s, s + 1, 11, 20);
      }
      return 0;
    default:
      break;
  }
  if ((r->option_flags & MARDOK_OPT_SYMBOL_PATTERNS) && !r->stop_knx) {
    if (p >= 41 && p <= 44) {
      // 182444 is 44 * 4096 + 34 * 64 + 44, three parts: the outer two become terms of their own,
      // then one term joins s to s + 2.
      mardok_add_term(r, s, 0, 18);
    } else if (p == 182444) {
      mardok_add_term(r, s, 0, 18);
      mardok_add_term(r, s + 2, 0, 18);
      mardok_add_joined_term(r, s, s + 2, 0, 18);
    }
  }
  return 1;
}

// Removes the entries marked in `gone`, keeping the order of the rest.
void remove_marked(mardok_term_buffer* b, const bool* gone) {
  int32_t k = 0;
  for (int32_t i = 0; i < b->count; i++)
    if (!gone[i]) b->entries[k++] = b->entries[i];
  b->count = k;
}

}  // namespace

int mardok_pattern_code(int c, int b, int fine, uint32_t mode, uint32_t options) {
  int syllable = (mode & MARDOK_MODE_UTF8) ? 3 : 2;
  int code = 0;
  switch (c) {
    case MARDOK_CLASS_NOUN:
    case MARDOK_CLASS_NUMERAL: code = syllable_code(b, syllable, 5); break;
    case MARDOK_CLASS_DEPENDENT: code = b == syllable ? 6 : b == 2 * syllable ? 7 : 8; break;
    case MARDOK_CLASS_VERB:
    case MARDOK_CLASS_AUXILIARY: code = b == 2 ? 9 : b == 4 ? 10 : 11; break;
    case MARDOK_CLASS_ENDING: code = fine == MARDOK_TAG_EP ? 28 : 29; break;
    case MARDOK_CLASS_ADVERB: code = 19; break;
    case MARDOK_CLASS_SUFFIX: code = 25; break;
    case MARDOK_CLASS_ALPHA: code = b == 1 ? 20 : b == 2 ? 21 : 22; break;
    case MARDOK_CLASS_DIGITS: code = b == 1 ? 16 : b == 2 ? 17 : 18; break;
    case MARDOK_CLASS_OTHER_NOUN: code = 23; break;
    default:
      if (c >= MARDOK_CLASS_PLUS && c <= MARDOK_CLASS_PERCENT) code = c + 17;
      else code = fine_code(fine, b);
      break;
  }
  // Runs after the switch and overrides whatever it chose: with the option on, classes 24-27
  // become 41-44, the codes the optional rows in fallback look for.
  if ((options & MARDOK_OPT_SYMBOL_PATTERNS) && c >= 24 && c <= 27) code = c + 17;
  return code;
}

// Codes must stay below 64 to fit their 6 bits. Codes 6, 2, 1 pack to (6 * 64 + 2) * 64 + 1 =
// 24705. A morpheme without a code cuts the pattern short there, and what lies beyond it is not
// looked at.
int32_t mardok_pattern_number(const mardok_morpheme* m, const int32_t* cls, const int32_t* len, int end, int start,
                              uint32_t mode, uint32_t options, int* first_code, int* parts) {
  int32_t result = 0;
  int j = start;
  while (j < end && j <= start + 3) {
    int code = mardok_pattern_code(cls[j], len[j], m[j].fine_tag, mode, options);
    if (code == 0) break;
    if (j == start) *first_code = code;
    result = result * 64 + code;
    j++;
  }
  *parts = j - start;
  return result;
}

// t is the first code, which stays the same as the pass shortens p from the end, so one family of
// actions is asked at every length. When the action declines, or no family owns t, the fallback
// rows decide.
int mardok_dispatch_pattern(mardok_recognizer* r, int32_t p, int t, int s, int length, int* advance) {
  *advance = 1;
  int rc = 1;
  if (t >= 1 && t <= 5) {
    if (length == 1) {
      mardok_add_term(r, s, 0, 18);
      rc = 0;
    } else {
      rc = mardok_compound_action(r, p, s, length);
    }
  } else if (t >= 9 && t <= 11) {
    rc = mardok_verb_action(r, p, s);
  } else if (t >= 16 && t <= 18) {
    rc = mardok_numeral_action(r, p, s, advance);
  } else if (t >= 20 && t <= 22) {
    rc = mardok_alpha_action(r, p, s, advance);
  } else if (t == 14 || t == 15) {
    rc = mardok_determiner_action(r, p, s);
  } else if (t == 24) {
    // A lone prefix counts as handled without adding a term, so the pass simply steps over it.
    rc = length == 1 ? 0 : mardok_prefix_action(r, p, s, length);
  }
  if (rc == 0) return 0;
  return fallback(r, p, s);
}

int mardok_pattern_pass(mardok_recognizer* r) {
  bool query = (r->mode_flags & MARDOK_MODE_INDEX) == 0;
  int32_t saved_level = r->index_compound_level;
  // From here to the restore below the recognizer holds borrowed settings, so a return added in
  // between would leave a query recognizer in indexing mode.
  if (query) {
    r->index_compound_level = r->query_compound_level;
    r->mode_flags |= MARDOK_MODE_INDEX;
  }
  mardok_word_context* w = &r->word;
  const int32_t* cls = ints(&w->morpheme_class);
  const int32_t* len = ints(&w->morpheme_length);
  bool handled = false;
  int s = 0;
  while (s < w->morpheme_count) {
    int t = 0, n = 0;
    int32_t p = mardok_pattern_number(w->morphemes, cls, len, w->morpheme_count, s, r->mode_flags, r->option_flags,
                                      &t, &n);
    if (p == 0) {
      s++;
      continue;
    }
    bool done = false;
    // Dividing by 64 drops the last part: 24705 (6, 2, 1) becomes 386 (6, 2), then 6. The first
    // length handled ends the search.
    for (int L = n; L >= 1 && !done; L--, p /= 64) {
      int advance = 1;
      if (mardok_dispatch_pattern(r, p, t, s, L, &advance) == 0) {
        handled = done = true;
        // The advance is 1 unless a numeral or alphabetic action raises it, so the later parts of
        // a handled pattern normally start patterns of their own.
        s += advance;
      }
    }
    if (!done) s++;
  }
  if (query) {
    mardok_drop_covered_terms(r);
    r->mode_flags &= ~MARDOK_MODE_INDEX;
    r->index_compound_level = saved_level;
  }
  return handled ? 0 : 1;
}

// Works on the whole term buffer in two steps: first terms lying inside a longer or equal one go,
// then terms whose bytes are used up by partly overlapping neighbours.
void mardok_drop_covered_terms(mardok_recognizer* r) {
  mardok_term_buffer* b = &r->buffer;
  if (b->count < 2) return;
  bool gone[MARDOK_TERM_BUFFER_SIZE];
  bool kept[MARDOK_TERM_BUFFER_SIZE];
  memset(gone, 0, sizeof gone);
  memset(kept, 0, sizeof kept);
  mardok_term_entry* e = b->entries;
  for (;;) {
    int best = -1;
    // Picks the longest undecided term; on a tie the earlier entry wins, so of two terms with the
    // same span the first stays. Each round keeps one more entry, which ends the loop.
    for (int32_t i = 0; i < b->count; i++)
      if (!kept[i] && !gone[i] && e[i].length > 0 && (best < 0 || e[i].length > e[best].length)) best = i;
    if (best < 0) break;
    kept[best] = true;
    int32_t ks = e[best].offset, ke = e[best].offset + e[best].length - 1;
    // With 0-8 kept, a term at 3-8 goes, but one at 6-11 stays for the overlap step.
    for (int32_t i = 0; i < b->count; i++)
      if (!kept[i] && !gone[i] && e[i].offset >= ks && e[i].offset + e[i].length - 1 <= ke) gone[i] = true;
  }
  remove_marked(b, gone);
  // The shared bytes are added up in a counter wide enough for any sum:
  // a small one would wrap and drop a term that is not taken up.
  int32_t taken[MARDOK_TERM_BUFFER_SIZE] = {};
  for (int32_t i = 0; i < b->count; i++) {
    if (taken[i] == e[i].length) continue;
    int32_t si = e[i].offset, ei = e[i].offset + e[i].length - 1;
    for (int32_t j = i + 1; j < b->count; j++) {
      if (taken[j] == e[j].length) continue;
      int32_t sj = e[j].offset, ej = e[j].offset + e[j].length - 1;
      int32_t d;
      // These two cases suffice, and d is the true overlap, because no term of positive length
      // lies inside another any more.
      if (sj <= si && si <= ej) d = ej - si + 1;
      else if (sj <= ei && ei <= ej) d = ei - sj + 1;
      else continue;
      taken[i] += d;
      // A term just used up is going to be dropped, so it does not charge its neighbour. With 0-5,
      // 3-8 and 6-11, the middle term loses 3 bytes to each side and reaches its length of 6; the
      // last is not charged, and both outer terms stay.
      if (taken[i] != e[i].length) taken[j] += d;
    }
  }
  memset(gone, 0, sizeof gone);
  // An entry of length 0 matches with nothing taken, so it is dropped here too.
  for (int32_t i = 0; i < b->count; i++) gone[i] = taken[i] == e[i].length;
  remove_marked(b, gone);
}
