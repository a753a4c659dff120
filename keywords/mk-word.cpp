// Word analyses and output morphemes; see mk-word.h.
#include "keywords/mk-word.h"

#include <stdio.h>
#include <string.h>

#include "keywords/mk-conv.h"
#include "keywords/mk-kind.h"
#include "keywords/mk-tags.h"
#include "keywords/mardok.h"

namespace {

const mardok_lattice_morpheme* lattice_morpheme(const mardok_candidate* c, int i) {
  return mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i);
}

template <typename T>
T* take(C_MBL* mbl, int64_t n) {
  // A count of 0 still asks for one element, so null can be read as a lack of memory even for a
  // candidate without morphemes. The 64-bit product keeps large counts from overflowing.
  return (T*)mardok_alloc(mbl, (n <= 0 ? 1 : n) * (int64_t)sizeof(T));
}

// A morpheme whose KS C 5601 text is its output text as well: the common
// case of mardok_make_morpheme_from_ksc, inline for every morpheme of a
// reading.
inline void set_ksc_morpheme(mardok_morpheme* m, const char* ksc, int fine_tag, int kind) {
  m->out_tag = (uint8_t)mardok_output_tag(fine_tag);
  m->fine_tag = (uint8_t)fine_tag;
  m->kind = (uint8_t)kind;
  m->spare = 0;
  // Nothing writes through a morpheme's texts: the cache's are shared.
  m->ksc = (char*)ksc;
  m->text = m->ksc;
}

// Appends the candidate's morphemes (those tagged XX left out) at a->count,
// from their KS C 5601 texts when the caller has them.
int append_candidate(mardok_analysis* a, char* msg, int out_cs, const mardok_candidate* c, const char* const* texts,
                     int kind, C_MBL* mbl) {
  // The caller must have room for all the candidate's morphemes after a->count; those tagged XX
  // only leave slots unused at the end. The index i counts them too, so texts needs a place for
  // each lattice morpheme, XX or not.
  for (int i = 0; i < c->morphemes.count; i++) {
    const mardok_lattice_morpheme* lm = lattice_morpheme(c, i);
    if (lm->tag == MARDOK_TAG_XX) continue;
    int n = lm->text.length;
    mardok_morpheme* m = &a->morphemes[a->count];
    if (texts != nullptr && out_cs == MARDOK_CHARSET_KSC) {
      set_ksc_morpheme(m, texts[i], lm->tag, kind);
      a->count++;
      continue;
    }
    int rc = texts != nullptr
                 ? mardok_make_morpheme_from_ksc(m, msg, out_cs, texts[i], -1, lm->tag, kind, mbl)
                 : mardok_make_morpheme(m, msg, out_cs, lm->text.codes, n, lm->tag, kind, mbl);
    if (rc < 0) return rc;
    // Counted only once it is complete, so after a failure the count covers finished morphemes
    // only.
    a->count++;
  }
  return 0;
}

// The texts of the list's reading i, or null.
const char* const* texts_of(mardok_candidate_list list, int i) {
  if (list.texts == nullptr) return nullptr;
  const char* const* t = list.texts;
  // The texts of all readings stand in one flat list, so those of reading i follow the morphemes
  // of the readings before it. After readings of 2 and 3 morphemes, reading 2 starts at index 5.
  for (int k = 0; k < i; k++) t += list.items[k].morphemes.count;
  return t;
}

}  // namespace

int mardok_make_morpheme(mardok_morpheme* m, char* msg, int out_cs, const uint32_t* codes, int n, int fine_tag,
                         int kind, C_MBL* mbl) {
  mardok_array buf;
  // The buffer is on the caller's block list because the morpheme goes on pointing into it after
  // the return.
  mardok_array_attach(&buf, mbl, 1);
  int len = 0;
  int rc = mardok_codes_to_ksc_buffer(&buf, 0, &len, codes, n);
  if (rc < 0) return rc;
  return mardok_make_morpheme_from_ksc(m, msg, out_cs, mardok_array_at<char>(&buf, 0), len, fine_tag, kind, mbl);
}

// Keeps the given text by pointer, so it must live as long as the morpheme. For UTF-8 output only
// the output text is replaced by a converted copy; ksc stays, since mardok_same_morpheme compares
// it. A negative len means that the text is terminated and is to be measured.
int mardok_make_morpheme_from_ksc(mardok_morpheme* m, char* msg, int out_cs, const char* ksc, int len, int fine_tag,
                                  int kind, C_MBL* mbl) {
  set_ksc_morpheme(m, ksc, fine_tag, kind);
  if (out_cs == MARDOK_CHARSET_KSC) return 0;
  if (out_cs != MARDOK_CHARSET_UTF8) {
    snprintf(msg, 256, "unsupported output charset %d.", out_cs);
    return -3;
  }
  if (len < 0) len = (int)strlen(ksc);
  // Ample for the conversion: three Hangul syllables are 6 bytes in KS C 5601 and get 28 here,
  // while UTF-8 needs 9 and a terminator.
  int cap = len * 4 + 4;
  char* out = take<char>(mbl, cap);
  if (out == nullptr) return -1;
  int out_len = 0;
  int rc = mardok_ksc_to_utf8(msg, m->ksc, len, out, cap, &out_len);
  if (rc < 0) return rc;
  // Set after the conversion has succeeded; until then the output text is the KS C 5601 one.
  m->text = out;
  return 0;
}

// Uses one text for both the output and the KS C 5601 form, without conversion or copy, so the
// caller must keep it alive.
int mardok_set_morpheme(mardok_morpheme* m, char*, char* text, int, int fine_tag, int kind) {
  m->text = text;
  m->ksc = text;
  m->out_tag = (uint8_t)mardok_output_tag(fine_tag);
  m->fine_tag = (uint8_t)fine_tag;
  m->kind = (uint8_t)kind;
  m->spare = 0;
  return 0;
}

// Compares the output tag, not the fine tag or the kind, so readings that differ only in those
// count as the same.
bool mardok_same_morpheme(const mardok_morpheme* a, const mardok_morpheme* b) {
  return a->out_tag == b->out_tag && strcmp(a->ksc, b->ksc) == 0;
}

bool mardok_same_analysis(const mardok_analysis* a, const mardok_analysis* b) {
  if (a->count != b->count) return false;
  for (int i = 0; i < a->count; i++)
    if (!mardok_same_morpheme(&a->morphemes[i], &b->morphemes[i])) return false;
  return true;
}

int mardok_analysis_from_candidate(mardok_analysis* a, char* msg, int out_cs, const mardok_candidate* c,
                                   const char* const* texts, int kind, C_MBL* mbl) {
  a->morphemes = take<mardok_morpheme>(mbl, c->morphemes.count);
  if (a->morphemes == nullptr) return -8;
  a->count = 0;
  a->score = 0;
  // Keeps the lattice's score apart from score, which starts at 0.
  a->lattice_score = c->score;
  return append_candidate(a, msg, out_cs, c, texts, kind, mbl);
}

int mardok_extend_analysis(mardok_analysis* a, char* msg, int out_cs, const mardok_candidate* c,
                           const char* const* texts, int kind, C_MBL* mbl) {
  // A new array is taken at each extension, and the old one stays on the block list.
  mardok_morpheme* m = take<mardok_morpheme>(mbl, (int64_t)a->count + c->morphemes.count);
  if (m == nullptr) return -8;
  if (a->count > 0) memcpy(m, a->morphemes, sizeof *m * (size_t)a->count);
  // The work is done on a copy of the analysis and assigned at the end, so a failure leaves the
  // original with its old array and count. The scores carry over unchanged.
  mardok_analysis grown = *a;
  grown.morphemes = m;
  int rc = append_candidate(&grown, msg, out_cs, c, texts, kind, mbl);
  if (rc < 0) return rc;
  *a = grown;
  return 0;
}

int mardok_append_morpheme(mardok_analysis* a, char* msg, char* text, int length, int fine_tag, int kind,
                           C_MBL* mbl) {
  mardok_morpheme* m = take<mardok_morpheme>(mbl, (int64_t)a->count + 1);
  if (m == nullptr) return -8;
  if (a->count > 0) memcpy(m, a->morphemes, sizeof *m * (size_t)a->count);
  mardok_set_morpheme(&m[a->count], msg, text, length, fine_tag, kind);
  a->morphemes = m;
  a->count++;
  return 0;
}

// Gives the index of the first reading whose first morpheme suits the end of the word, or 0 when
// none does, so the result is a valid index for a list that is not empty. Only the first analysis
// is asked. If it ends in output tag 3 and the readings start with NN and NX, the result is 1.
int mardok_choose_continuation(const mardok_word* w, mardok_candidate_list list) {
  if (list.count <= 1 || w->count == 0) return 0;
  const mardok_analysis* a0 = &w->analyses[0];
  // An empty first analysis gives -1, which falls to the last case below.
  int a = a0->count > 0 ? a0->morphemes[a0->count - 1].out_tag : -1;
  for (int i = 0; i < list.count; i++) {
    const mardok_candidate* c = &list.items[i];
    if (c->morphemes.count == 0) continue;
    int b = lattice_morpheme(c, 0)->tag;
    bool fits;
    if (a == 0 || a == 21) fits = b == MARDOK_TAG_PP;                              // NN, SY
    else if (a == 3) fits = b == MARDOK_TAG_NX || b == MARDOK_TAG_NT;              // NU
    else fits = b == MARDOK_TAG_NN || b == MARDOK_TAG_NC || b == MARDOK_TAG_NR;
    if (fits) return i;
  }
  return 0;
}

// Every analysis gets the same reading, so their number does not change. After a failure, the
// analyses before the failing one are already extended.
int mardok_word_extend(mardok_word* w, char* msg, int out_cs, const mardok_candidate* c, const char* const* texts,
                       int kind, C_MBL* mbl) {
  for (int i = 0; i < w->count; i++) {
    int rc = mardok_extend_analysis(&w->analyses[i], msg, out_cs, c, texts, kind, mbl);
    if (rc < 0) return rc;
  }
  return 0;
}

int mardok_word_append_morpheme(mardok_word* w, char* msg, char* text, int length, int fine_tag, int kind,
                                C_MBL* mbl) {
  for (int i = 0; i < w->count; i++) {
    int rc = mardok_append_morpheme(&w->analyses[i], msg, text, length, fine_tag, kind, mbl);
    if (rc < 0) return rc;
  }
  return 0;
}

int mardok_word_add_candidates(mardok_word* w, char* msg, int out_cs, mardok_candidate_list list, int kind,
                               C_MBL* mbl) {
  if (list.count <= 0) return 0;
  // A word that has analyses is continued with one chosen reading; only an empty word takes the
  // readings as alternatives. This keeps the number of analyses from multiplying with each part
  // added.
  if (w->count > 0) {
    int c = mardok_choose_continuation(w, list);
    return mardok_word_extend(w, msg, out_cs, &list.items[c], texts_of(list, c), kind, mbl);
  }
  int room = list.count < MARDOK_MAX_ANALYSES ? list.count : MARDOK_MAX_ANALYSES;
  mardok_analysis* slots = take<mardok_analysis>(mbl, room);
  if (slots == nullptr) return -8;
  int kept = 0;
  const char* const* texts = list.texts;
  for (int i = 0; i < list.count && kept < MARDOK_MAX_ANALYSES; i++) {
    int rc = mardok_analysis_from_candidate(&slots[kept], msg, out_cs, &list.items[i], texts, kind, mbl);
    // Moves past this reading's texts even when the reading is then dropped as a duplicate, as the
    // next reading's texts follow them in the list.
    if (texts != nullptr) texts += list.items[i].morphemes.count;
    if (rc < 0) return rc;
    bool seen = false;
    for (int k = 0; k < kept && !seen; k++) seen = mardok_same_analysis(&slots[k], &slots[kept]);
    // A duplicate is not counted, so the next reading overwrites its slot. Readings A, A, B leave
    // A and B in slots 0 and 1.
    if (!seen) kept++;
  }
  // The word is changed only after all readings went through, so on an error it is still empty.
  w->analyses = slots;
  w->count = kept;
  return 0;
}

// Adds a token to every analysis, or makes it the first analysis of an empty word. The lattice
// score is used only in the second case.
int mardok_word_add_token(mardok_word* w, char* msg, char* text, int length, int fine_tag, int kind,
                          int32_t lattice_score, C_MBL* mbl) {
  if (w->count > 0) return mardok_word_append_morpheme(w, msg, text, length, fine_tag, kind, mbl);
  // The analysis and its one morpheme in one allocation.
  struct one {
    mardok_analysis a;
    mardok_morpheme m;
  };
  one* both = take<one>(mbl, 1);
  if (both == nullptr) return -8;
  mardok_analysis* a = &both->a;
  mardok_morpheme* m = &both->m;
  // Points into the same allocation. A later append copies the morphemes to a new array, so this
  // one never has to grow.
  a->morphemes = m;
  a->count = 1;
  a->score = 0;
  a->lattice_score = lattice_score;
  mardok_set_morpheme(m, msg, text, length, fine_tag, kind);
  w->analyses = a;
  w->count = 1;
  return 0;
}

// Reduces the word to its first analysis that ends in out_tag and returns 0; with no such analysis
// it returns 1 and leaves the word as it was.
int mardok_keep_analysis_ending(mardok_word* w, int out_tag) {
  for (int i = 0; i < w->count; i++) {
    const mardok_analysis* a = &w->analyses[i];
    // The test for an empty analysis must come first, as the index would otherwise be -1.
    if (a->count == 0 || a->morphemes[a->count - 1].out_tag != out_tag) continue;
    // Copies the structure only; the morphemes stay where they are and are now reached from slot
    // 0.
    if (i != 0) w->analyses[0] = *a;
    w->count = 1;
    return 0;
  }
  return 1;
}
