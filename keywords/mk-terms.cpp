// The term buffer; see mk-terms.h.
#include "keywords/mk-terms.h"

#include <string.h>

#include "keywords/mk-recognizer.h"
#include "keywords/mk-word.h"

namespace {

// Turns stretches of an analysed word into entries of the recognizer's term buffer. Morpheme
// positions become a span, the span's first byte is checked, and the result is stored whole or cut
// into pieces at character boundaries. Extending reads the buffer back: it finds entries that end
// at the morpheme before and stores them again, longer. store does not test for room, so each path
// to it tests full first.
struct span {
  const char* text;
  const char* alt_text;
  int32_t length;
  int32_t offset;
  int32_t last;
};

int32_t loc_offset(const mardok_recognizer* r, int i) { return mardok_int_at(&r->word.located_offset, i); }
int32_t loc_length(const mardok_recognizer* r, int i) { return mardok_int_at(&r->word.located_length, i); }
bool located(const mardok_recognizer* r, int i) { return loc_offset(r, i) >= 0 && loc_length(r, i) >= 0; }
uint8_t kind_of(const mardok_recognizer* r, int i) { return r->word.morphemes[i].kind; }
bool full(const mardok_recognizer* r) { return r->buffer.count >= MARDOK_TERM_BUFFER_SIZE; }

// Control characters, blanks and the symbols below "0" (but ".") never
// start a term.
int first_byte_check(const span& s) {
  uint8_t c = (uint8_t)s.text[0];
  return c < 0x30 && c != 0x2E ? 1 : 0;
}

int morpheme_span(const mardok_recognizer* r, int i, span* s) {
  if (!located(r, i)) return 1;
  int32_t off = loc_offset(r, i);
  s->text = r->word.word_text + off;
  s->alt_text = r->word.word_as_written ? r->word.word_as_written + off : nullptr;
  s->length = loc_length(r, i);
  s->offset = off;
  s->last = i;
  return first_byte_check(*s);
}

// Takes the morphemes as one unbroken stretch from first and sums their lengths: 4, 0 and 2 give
// 6. Only the first may not be empty.
int joined_span(const mardok_recognizer* r, int first, int last, span* s) {
  if (loc_length(r, first) == 0) return 1;
  int32_t length = 0;
  for (int k = first; k <= last; k++) {
    if (!located(r, k)) return 1;
    length += loc_length(r, k);
  }
  int rc = morpheme_span(r, first, s);
  s->length = length;
  s->last = last;
  return rc;
}

// Writes the entry at count and counts it in unless an earlier entry has
// the same text pointer and length.
void store(mardok_recognizer* r, const char* text, const char* alt, int32_t length, int32_t offset, int32_t last,
           int type, int kind) {
  mardok_term_buffer* b = &r->buffer;
  // Compares pointers, not letters: the same word at another place is a separate term.
  for (int32_t k = b->count - 1; k >= 0; k--)
    if (b->entries[k].text == text && b->entries[k].length == length) return;
  mardok_term_entry* e = &b->entries[b->count];
  e->text = text;
  e->alt_text = alt;
  e->length = length;
  e->offset = offset;
  e->last_morpheme = last;
  e->term_type = (uint8_t)type;
  e->char_kind = (uint8_t)kind;
  b->count++;
}

// Bytes of a piece that starts `done` bytes into the text and wants `want`
// bytes: whole characters only, at least one.
int32_t piece_bytes(const char* text, int32_t done, int32_t rest, int32_t want, bool utf8) {
  int32_t n = 0;
  while (n < rest) {
    int c = mardok_char_bytes(text + done + n, rest - n, utf8);
    // n > 0 lets the first character in even when it is wider than want, so each piece moves on.
    // With want 4 and 3-byte characters a piece is 3 bytes.
    if (n > 0 && n + c > want) break;
    n += c;
  }
  return n;
}

int add_cut_term(mardok_recognizer* r, const span& s, int type, int kind, int cut) {
  bool utf8 = (r->mode_flags & MARDOK_MODE_UTF8) != 0;
  int32_t done = 0;
  while (done < s.length) {
    if (full(r)) return 0;
    int32_t rest = s.length - done;
    int32_t piece = piece_bytes(s.text, done, rest, cut, utf8);
    // A tail shorter than cut joins the last piece: 10 one-byte characters with cut 4 give 4 and
    // 6.
    if (rest - piece > 0 && rest - piece < cut) piece = rest;
    // -1 as the last morpheme keeps cut pieces from being extended by morpheme 1 or later.
    store(r, s.text + done, s.alt_text ? s.alt_text + done : nullptr, piece, s.offset + done, -1, type, kind);
    done += piece;
  }
  return 0;
}

void store_or_cut(mardok_recognizer* r, const span& s, int type, int kind, int cut) {
  // Below twice the cut a term stays whole and keeps its last morpheme, so it can still be
  // extended.
  if (s.length >= 2 * cut) add_cut_term(r, s, type, kind, cut);
  else store(r, s.text, s.alt_text, s.length, s.offset, s.last, type, kind);
}

int extend(mardok_recognizer* r, int i, int type, int cut, bool replacing) {
  if (!located(r, i)) return 0;
  // Fixed before the loop, so terms stored by it are not visited in turn.
  int32_t n = r->buffer.count;
  int32_t add = loc_length(r, i);
  for (int32_t k = 0; k < n; k++) {
    if (full(r)) return MARDOK_TERM_FULL;
    mardok_term_entry* e = &r->buffer.entries[k];
    if (e->last_morpheme != i - 1) continue;
    span s{e->text, e->alt_text, e->length + add, e->offset, i};
    store_or_cut(r, s, type, kind_of(r, i), cut);
    // A morpheme that covers no byte (contracted into its neighbour) gives
    // the same stretch again: blanking the term would leave nothing of it.
    if (replacing && add > 0) {
      e->text = nullptr;
      e->alt_text = nullptr;
    }
  }
  return 0;
}

}  // namespace

// Judges by the lead byte alone and clips to left, so a character broken off at the end is not
// counted past it. With bytes left it answers at least 1, which lets piece_bytes finish.
int mardok_char_bytes(const char* p, int left, bool utf8) {
  if (left <= 0) return 0;
  uint8_t c = (uint8_t)p[0];
  int n = 1;
  if (utf8) {
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
  } else if (c >= 0x81 && c <= 0xFE) {
    n = 2;
  }
  return n > left ? left : n;
}

int mardok_add_term(mardok_recognizer* r, int i, int type, int cut) {
  if (loc_length(r, i) < 2 * cut) {
    if (full(r)) return MARDOK_TERM_FULL;
    span s;
    if (morpheme_span(r, i, &s) != 0) return 1;
    store(r, s.text, s.alt_text, s.length, s.offset, s.last, type, kind_of(r, i));
    return 0;
  }
  span s;
  if (morpheme_span(r, i, &s) != 0) return 1;
  return add_cut_term(r, s, type, kind_of(r, i), cut);
}

int mardok_add_joined_term(mardok_recognizer* r, int first, int last, int type, int cut) {
  if (full(r)) return MARDOK_TERM_FULL;
  span s;
  if (joined_span(r, first, last, &s) != 0) return 1;
  store_or_cut(r, s, type, kind_of(r, first), cut);
  return 0;
}

// The entry keeps the pointer, so the text is copied into the arena first. It has no as-written
// form, and its first byte is not checked.
int mardok_add_built_term(mardok_recognizer* r, const char* text, int i, int last, int type, int cut) {
  if (full(r)) return MARDOK_TERM_FULL;
  size_t n = strlen(text);
  char* copy = (char*)mardok_block_alloc(&r->arena, (int32_t)n + 1);
  if (copy == nullptr) return -8;
  memcpy(copy, text, n + 1);
  span s{copy, nullptr, (int32_t)n, loc_offset(r, i), last};
  store_or_cut(r, s, type, kind_of(r, i), cut);
  return 0;
}

int mardok_extend_terms(mardok_recognizer* r, int i, int type, int cut) { return extend(r, i, type, cut, false); }

int mardok_extend_terms_replacing(mardok_recognizer* r, int i, int type, int cut) {
  return extend(r, i, type, cut, true);
}
