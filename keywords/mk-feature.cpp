// Head and tail features and model scores of an analysis; see mk-feature.h.
#include "keywords/mk-feature.h"

#include <string.h>

namespace {

// Output tags (keywords/mk-tags.cpp).
enum {
  // The order of the values matters: the ranges NN to NU and AD to IJ are tested below, and a tag
  // doubles as a class number handed to the model.
  NN = 0, NP = 1, NX = 2, NU = 3, VV = 4, VX = 5, AJ = 6, AX = 7, AD = 8, DT = 9, DN = 10, IJ = 11,
  JO = 12, CP = 13, EM = 14, EP = 15, PF = 16, SF = 17, SV = 18, SJ = 19, SN = 20, SY = 21,
};

// KS C 5601 texts the rules compare.
const char kJeok[] = "\xC0\xFB";           // 적
const char kBigyo[] = "\xBA\xF1\xB1\xB3";  // 비교
const char kHa[] = "\xC7\xCF";             // 하
const char kGi[] = "\xB1\xE2";             // 기
const char kEum[] = "\xC0\xBD";            // 음
const char kMieum[] = "\xA4\xB1";          // ㅁ

// The particles after "기" that give a second tail class (the first of
// each pair; one more after a predicate of the adjective kind).
struct second_tail {
  const char* text;
  int tail;
};
const second_tail kSecond[] = {
    {"\xB4\xC2", 23},          // 는
    {"\xA4\xA4", 23},          // ㄴ
    {"\xB5\xB5", 25},          // 도
    {"\xB8\xB8", 27},          // 만
    {"\xB1\xEE\xC1\xF6", 29},  // 까지
    {"\xC1\xB6\xC2\xF7", 31},  // 조차
    {"\xC0\xCC\xB3\xAA", 33},  // 이나
    {"\xB3\xAA", 33},          // 나
};

int tag(const mardok_analysis* a, int i) { return a->morphemes[i].out_tag; }
const char* ksc(const mardok_analysis* a, int i) { return a->morphemes[i].ksc; }
bool is(const mardok_analysis* a, int i, const char* text) { return strcmp(ksc(a, i), text) == 0; }

bool predicate_like(int t) { return t == CP || t == AJ || t == AX || t == SJ; }

// The texts of morphemes first .. last joined in buf (cut to fit); a
// single morpheme's own text.
const char* joined(const mardok_analysis* a, int first, int last, char* buf) {
  // buf is left untouched here, so callers must use the returned pointer and not buf.
  if (first == last) return ksc(a, first);
  size_t used = 0;
  for (int i = first; i <= last; i++) {
    size_t n = strlen(ksc(a, i));
    // used never passes MARDOK_FEATURE_TEXT - 1, so the subtraction cannot wrap and the terminator
    // has room; once buf is full, later texts add nothing.
    if (n > MARDOK_FEATURE_TEXT - 1 - used) n = MARDOK_FEATURE_TEXT - 1 - used;
    memcpy(buf + used, ksc(a, i), n);
    used += n;
  }
  buf[used] = 0;
  return buf;
}

// The class of "적" ending a noun run: adverb after "비교", else determiner.
int jeok_class(const mardok_analysis* a, int at) { return at > 0 && is(a, at - 1, kBigyo) ? AD : DT; }

// The first morpheme before k that is not a pre-final ending, or -1.
int before_endings(const mardok_analysis* a, int k) {
  int q = k - 1;
  while (q >= 0 && tag(a, q) == EP) q--;
  return q;
}

int lookup(const mardok_analysis_model* m, int section, const mardok_analysis* a, int first) {
  char buf[MARDOK_FEATURE_TEXT];
  return mardok_find_class(m, section, joined(a, first, a->count - 1, buf));
}

// An ending from k to the end: its I class, one above it after a predicate
// of the adjective kind (so an absent ending there gives 0).
int ending_class(const mardok_analysis_model* m, const mardok_analysis* a, int k) {
  int q = before_endings(a, k);
  int c = lookup(m, MARDOK_SEC_I, a, k);
  // A class of 40 becomes 41 after AJ and stays 40 after VV; with no morpheme before the endings
  // nothing is added.
  return q >= 0 && predicate_like(tag(a, q)) ? (int16_t)(c + 1) : c;
}

}  // namespace

// Leading prefixes stay in the key, but the class comes from the first morpheme after them and
// from a verb or adjective suffix closing the stem. For PF NN SF SV EM the class is VV and the key
// joins the first four texts, leaving out the ending.
const char* mardok_head_key(const mardok_analysis* a, int* head_class, char* buf) {
  *head_class = -1;
  int n = a->count;
  if (n <= 0) return nullptr;
  int i = 0;
  if (tag(a, 0) == PF) {
    while (i < n && tag(a, i) == PF) i++;
    if (i == n) {
      *head_class = PF;
      return joined(a, 0, n - 1, buf);
    }
  }
  int end = i + 1;  // morphemes 0 .. end-1 form the key
  int t = tag(a, i);
  if (t == NN) {
    int next = i + 1 < n ? tag(a, i + 1) : -1;
    if (next < 0) {
      *head_class = NN;
    } else if (next == SV || next == SJ) {
      *head_class = next == SV ? VV : AJ;
      end = i + 2;
    } else if (next != SF && next != SN) {
      *head_class = NN;
    } else {
      // The whole run of suffixes is passed first, since what follows it decides the class: SV or
      // SJ joins the key, the end of the analysis calls for the test for 적, and anything else
      // leaves a noun.
      int j = i + 1;
      while (j < n && (tag(a, j) == SF || tag(a, j) == SN)) j++;
      end = j;
      if (j == n) {
        *head_class = is(a, j - 1, kJeok) ? jeok_class(a, j - 1) : NN;
      } else if (tag(a, j) == SV || tag(a, j) == SJ) {
        *head_class = tag(a, j) == SV ? VV : AJ;
        end = j + 1;
      } else {
        *head_class = NN;
      }
    }
  } else if (t == AD) {
    int next = i + 1 < n ? tag(a, i + 1) : -1;
    *head_class = AD;
    if (next == SV || next == SJ) {
      *head_class = next == SV ? VV : AJ;
      end = i + 2;
    }
  } else {
    *head_class = t;
  }
  return joined(a, 0, end - 1, buf);
}

// Class and key are looked up separately: a key absent from the model still returns its class,
// with *key_entry -1 and *flag 0, while a class without transitions returns -1 before the key is
// sought.
int mardok_head_feature(const mardok_analysis_model* m, const mardok_analysis* a, int32_t* key_entry, int* flag) {
  *key_entry = -1;
  *flag = 0;
  char buf[MARDOK_FEATURE_TEXT];
  int e;
  const char* key = mardok_head_key(a, &e, buf);
  if (key == nullptr || !mardok_head_class_modelled(m, e)) return -1;
  *key_entry = mardok_find_head_key(m, e, key);
  *flag = *key_entry >= 0 && strcmp(key, kHa) == 0 && (e == VX || e == AX);
  return e;
}

int mardok_tail_class(const mardok_analysis_model* m, const mardok_analysis* a, int* second) {
  *second = -1;
  int n = a->count;
  if (n <= 0) return -1;
  int last = n - 1;
  int t = tag(a, last);
  if (t == JO) {
    int k = last;
    while (k >= 0 && tag(a, k) == JO) k--;
    if (k < 0) return lookup(m, MARDOK_SEC_J, a, 0);
    int tk = tag(a, k);
    if (tk == EM && is(a, k, kGi)) {
      // Only a single particle can give a second class. A predicate of the adjective kind before
      // the endings raises it by one, so 는 gives 23 or 24.
      if (last - k == 1) {
        for (const second_tail& s : kSecond)
          if (is(a, last, s.text)) {
            *second = s.tail;
            break;
          }
        int q = before_endings(a, k);
        if (*second >= 0 && q >= 0 && predicate_like(tag(a, q))) *second += 1;
      }
      return lookup(m, MARDOK_SEC_J, a, k + 1);
    }
    // After these endings the particles alone decide, as they do after a noun, and no second class
    // is set.
    if (tk == EM && (is(a, k, kEum) || is(a, k, kMieum))) return lookup(m, MARDOK_SEC_J, a, k + 1);
    // Any other ending is looked up joined with its particles as one text.
    if (tk == EM) return ending_class(m, a, k);
    if (tk == AD) return AD;
    if (tk == SF && k > 0 && is(a, k, kJeok) && is(a, k - 1, kBigyo)) return AD;
    return lookup(m, MARDOK_SEC_J, a, k + 1);
  }
  if (t == EM) return ending_class(m, a, last);
  if (t == SY) return mardok_find_class(m, MARDOK_SEC_K, ksc(a, last));
  if (t == SF || t == SN) {
    if (n == 1) return NN;
    if (is(a, last, kJeok)) return jeok_class(a, last);
    // Other suffixes pass on the class of the morpheme before them if it lies in one of the two
    // ranges: NU SN gives NU, but VV SF falls back to NN.
    int before = tag(a, last - 1);
    return (before >= NN && before <= NU) || (before >= AD && before <= IJ) ? before : NN;
  }
  return t;
}

// Orders by morpheme count first, then by the tag and text of each morpheme in turn, so two
// morphemes sort before three whatever their texts. The binary search in range_scores needs the
// model's entries sorted this way.
int mardok_compare_analysis_key(const mardok_analysis* a, const uint8_t* encoded) {
  int n = (int8_t)encoded[0];
  if (a->count != n) return a->count < n ? -1 : 1;
  const uint8_t* p = encoded + 1;
  for (int i = 0; i < n; i++) {
    int t = *p++;
    if (tag(a, i) != t) return tag(a, i) - t;
    int c = strcmp(ksc(a, i), (const char*)p);
    if (c != 0) return c;
    p += strlen((const char*)p) + 1;
  }
  return 0;
}

namespace {

// The range runs from lo to hi - 1; if it is empty, or an analysis is not found in it, the score
// is dflt.
void range_scores(const mardok_analysis_model* m, int section, int32_t lo, int32_t hi, float dflt,
                  mardok_analysis* analyses, int count) {
  for (int k = 0; k < count; k++) {
    float score = dflt;
    int32_t l = lo, h = hi - 1;
    while (l <= h) {
      int32_t mid = l + (h - l) / 2;
      int c = mardok_compare_analysis_key(&analyses[k], mardok_model_encoded(m, section, mid));
      if (c == 0) {
        score = mardok_model_score(m, section, mid);
        break;
      }
      if (c < 0) h = mid - 1;
      else l = mid + 1;
    }
    analyses[k].score = score;
  }
}

}  // namespace

// Entry w of section A bounds the stretch of section C to search for this word's analyses and
// supplies the default score.
void mardok_word_scores(const mardok_analysis_model* m, mardok_analysis* analyses, int count, int32_t w) {
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_A, w, MARDOK_SEC_C, &lo, &hi);
  range_scores(m, MARDOK_SEC_C, lo, hi, mardok_model_default(m, MARDOK_SEC_A, w), analyses, count);
}

// The same search for a word pair, with sections B and D in place of A and C.
void mardok_pair_scores(const mardok_analysis_model* m, mardok_analysis* analyses, int count, int32_t p) {
  int32_t lo, hi;
  mardok_model_range(m, MARDOK_SEC_B, p, MARDOK_SEC_D, &lo, &hi);
  range_scores(m, MARDOK_SEC_D, lo, hi, mardok_model_default(m, MARDOK_SEC_B, p), analyses, count);
}
