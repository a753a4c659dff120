// Morpheme classes and places; see mk-locate.h.
#include "keywords/mk-locate.h"

#include <string.h>

#include "keywords/mk-pattern.h"
#include "keywords/mk-recognizer.h"
#include "keywords/mk-seqrule.h"
#include "keywords/mk-tags.h"

namespace {

// Prepares one analysis for the term rules: each morpheme gets a byte length, a class and a
// stretch of the word, all kept in arrays of the recognizer's word context. mardok_term_rules
// drives this and fills the lengths and classes first, because mardok_locate_morphemes reads the
// lengths from the context instead of measuring the texts. Locating takes two passes, one that
// finds texts standing in the word and one that gives the rest the bytes between. The pattern pass
// then runs on the finished arrays, and the class rules follow unless it returns 0.
bool is_ascii_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The kind decides before the fine tag and the text do. Lengths are bytes, not characters: a kind
// 3 text of 6 bytes is OTHER_NOUN, one of 7 is NONE. An empty text of an unlisted kind has t[0] ==
// 0 and ends as NONE unless its fine tag is NK.
int noun_class(const uint8_t* t, int length, int fine, int kind) {
  switch (kind) {
    case 2:
    case 5:
      return MARDOK_CLASS_NOUN;
    case 3:
      return length <= 6 ? MARDOK_CLASS_OTHER_NOUN : MARDOK_CLASS_NONE;
    case 4:
      return length <= 2 ? MARDOK_CLASS_OTHER_NOUN : MARDOK_CLASS_NONE;
    case 7:
    case 8:
    case 10:
      return MARDOK_CLASS_OTHER_NOUN;
    default:
      if (fine == MARDOK_TAG_NK) return MARDOK_CLASS_OTHER_NOUN;
      if (is_ascii_letter(t[0])) return MARDOK_CLASS_ALPHA;
      if (t[0] >= 0x80) return MARDOK_CLASS_NOUN;
      return MARDOK_CLASS_NONE;
  }
}

int symbol_class(const uint8_t* t, int length) {
  // The order must match the enum from MARDOK_CLASS_PLUS on, since the index is added to it: '.'
  // stands at 4, and 14 + 4 = 18 is MARDOK_CLASS_DOT.
  static const char one[] = "+-*/.,&#";
  // strchr also finds the closing 0, so without the test an empty text would get index 8 and come
  // out as 22, the quote class.
  const char* at = t[0] ? strchr(one, t[0]) : nullptr;
  if (at != nullptr) {
    int limit = t[0] == '+' ? 2 : 1;
    return length <= limit ? MARDOK_CLASS_PLUS + (int)(at - one) : MARDOK_CLASS_NONE;
  }
  if (t[0] == '\'' && length <= 2) return MARDOK_CLASS_QUOTE;
  if (t[0] == '%' && length <= 2) return MARDOK_CLASS_PERCENT;
  return MARDOK_CLASS_NONE;
}

int32_t* ints(mardok_array* a) { return (int32_t*)a->data; }

// Bytes of the character at p, of which left bytes remain: 1 for ASCII and
// a stray byte, 2 for a code page 949 lead byte, the lead's count in UTF-8.
int32_t char_bytes(const uint8_t* p, int32_t left, bool utf8) {
  int32_t n = p[0] < 0x80 ? 1 : !utf8 ? 2 : p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
  // Cuts a character that the end of the text splits. With left at 1 or more the result is at
  // least 1, so the loops that step by it advance and stop at the end.
  return n <= left ? n : left;
}

// The first place at or after from, on a character boundary, where the
// needle stands; -1. A byte search would match the trail byte of one code
// page 949 character and the lead of the next ("씀만" holds 만 at 1).
int32_t find_on_boundary(const char* word, int32_t length, int32_t from, const char* needle, int32_t n, bool utf8) {
  const uint8_t* w = (const uint8_t*)word;
  // Boundaries are counted from the start position, so from must already be on one.
  for (int32_t at = from; at + n <= length; at += char_bytes(w + at, length - at, utf8))
    if (memcmp(word + at, needle, (size_t)n) == 0) return at;
  return -1;
}

// The most bytes, up to n, from at that end on a character boundary.
int32_t whole_characters(const char* word, int32_t length, int32_t at, int32_t n, bool utf8) {
  const uint8_t* w = (const uint8_t*)word;
  int32_t k = 0;
  while (at + k < length) {
    int32_t c = char_bytes(w + at + k, length - at - k, utf8);
    // A character that would pass n is left out whole: with n = 4 over two 3-byte UTF-8 characters
    // the result is 3.
    if (k + c > n) break;
    k += c;
  }
  return k;
}

}  // namespace

int mardok_morpheme_class(uint32_t, const char* text, int length, int out_tag, int fine, int kind) {
  const uint8_t* t = (const uint8_t*)text;
  int c = MARDOK_CLASS_NONE;
  switch (out_tag) {
    case MARDOK_OUT_NN: c = noun_class(t, length, fine, kind); break;
    case MARDOK_OUT_NP: c = MARDOK_CLASS_NOUN; break;
    case MARDOK_OUT_NX: c = MARDOK_CLASS_DEPENDENT; break;
    case MARDOK_OUT_NU: c = fine == MARDOK_TAG_ND ? MARDOK_CLASS_DIGITS : MARDOK_CLASS_NUMERAL; break;
    case MARDOK_OUT_VV:
    case MARDOK_OUT_AJ: c = MARDOK_CLASS_VERB; break;
    case MARDOK_OUT_VX:
    case MARDOK_OUT_AX: c = MARDOK_CLASS_AUXILIARY; break;
    case MARDOK_OUT_AD:
    case MARDOK_OUT_IJ: c = MARDOK_CLASS_ADVERB; break;
    case MARDOK_OUT_DT:
    case MARDOK_OUT_PF: c = MARDOK_CLASS_DETERMINER; break;
    case MARDOK_OUT_DN: c = MARDOK_CLASS_DN; break;
    case MARDOK_OUT_EM:
    case MARDOK_OUT_EP: c = MARDOK_CLASS_ENDING; break;
    case MARDOK_OUT_SF:
    case MARDOK_OUT_SN: c = MARDOK_CLASS_SUFFIX; break;
    case MARDOK_OUT_SY: c = symbol_class(t, length); break;
    default: break;
  }
  // The kind is a fallback for texts the tag left without a class. A symbol "--" fails the
  // one-byte limit, so with kind 28 it becomes 27, while a noun already classed keeps its class
  // whatever its kind.
  if (c == MARDOK_CLASS_NONE && length >= 2) {
    if (kind == 28) c = 27;
    else if (kind == 30) c = 26;
    else if (kind == 34) c = 24;
    else if (kind == 35) c = 25;
  }
  return c;
}

int mardok_locate_morphemes(mardok_recognizer* r, const char* word, int32_t word_length,
                            const mardok_morpheme* m, int32_t count) {
  mardok_word_context* w = &r->word;
  if (mardok_array_reserve(&w->located_offset, count + 10) < 0 ||
      mardok_array_reserve(&w->located_length, count + 10) < 0)
    return -8;
  int32_t* off = ints(&w->located_offset);
  int32_t* len = ints(&w->located_length);
  const int32_t* own = ints(&w->morpheme_length);
  bool utf8 = (r->mode_flags & MARDOK_MODE_UTF8) != 0;
  int32_t pos = 0;
  for (int32_t i = 0; i < count; i++) {
    // -1 marks a morpheme as not found; the search below and the second pass both rely on it.
    off[i] = len[i] = -1;
    int32_t n = own[i];
    if (pos + n <= word_length && memcmp(word + pos, m[i].text, (size_t)n) == 0) {
      off[i] = pos;
    } else if (i > 0 && off[i - 1] < 0 && n > 0) {
      off[i] = find_on_boundary(word, word_length, pos, m[i].text, n, utf8);
    }
    if (off[i] >= 0) {
      len[i] = n;
      // Moves only on a find, so found morphemes keep their order and never overlap.
      pos = off[i] + n;
    }
  }
  // Second pass: at is the end of the previous stretch. For "했다" as 하, 었, 다 in code page 949, only
  // 다 is found, at 2; 하 then takes bytes 0 to 2 and 었 gets length 0 at 2.
  int32_t at = 0;
  for (int32_t i = 0; i < count; i++) {
    if (off[i] >= 0) {
      at = off[i] + len[i];
      continue;
    }
    int32_t j = i + 1;
    while (j < count && off[j] < 0) j++;
    int32_t n;
    if (j < count) {
      n = at + own[i] < off[j] ? own[i] : off[j] - at;
    } else {
      n = own[i];
      // No found morpheme follows. If the next text begins with the bytes standing here, this
      // morpheme takes none and leaves them to it.
      if (i + 1 < count && own[i + 1] >= 3 && at + 2 <= word_length && memcmp(word + at, m[i + 1].text, 2) == 0)
        n = 0;
      if (at + n > word_length) n = word_length - at;
    }
    if (n < 0) n = 0;
    // Keeps the next stretch on a character boundary: 3 bytes over two 2-byte characters shrink to
    // 2.
    n = whole_characters(word, word_length, at, n, utf8);
    off[i] = at;
    len[i] = n;
    at += n;
  }
  return 0;
}

int mardok_term_rules(mardok_recognizer* r) {
  mardok_word_context* w = &r->word;
  // Emptied before anything can fail, so a -8 return leaves no old contents counted.
  r->buffer.count = 0;
  int32_t n = w->morpheme_count;
  if (mardok_array_reserve(&w->morpheme_class, n) < 0 || mardok_array_reserve(&w->morpheme_length, n) < 0) return -8;
  for (int32_t i = 0; i < n; i++) {
    const mardok_morpheme* m = &w->morphemes[i];
    int len = (int)strlen(m->text);
    ints(&w->morpheme_length)[i] = len;
    ints(&w->morpheme_class)[i] = mardok_morpheme_class(r->mode_flags, m->text, len, m->out_tag, m->fine_tag, m->kind);
  }
  int rc = mardok_locate_morphemes(r, w->word_text, w->word_length, w->morphemes, n);
  if (rc < 0) return rc;
  if (mardok_pattern_pass(r) == 0) return 0;
  mardok_class_rules(r, 0);
  return 0;
}
