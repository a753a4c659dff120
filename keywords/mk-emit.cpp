// Found-term output; see mk-emit.h.
#include "keywords/mk-emit.h"

#include <string.h>

#include "keywords/mk-recognizer.h"
#include "keywords/mk-stem.h"
#include "keywords/mk-stopword.h"

// Turns one buffered term into found-term records. mardok_emit_term picks the spellings from the
// entry's type and the mode and option flags, then sends them through mardok_output_term,
// mardok_output_initials or plain_digits. These share one pattern: reserve a record in r->found,
// write its text into the arena, and raise found.count only if the record is kept, so a dropped
// spelling is not counted. Stemming and plain digits read back a record just written, so they run
// only when that output returned 0.
extern const uint8_t mardok_ksc_initial_table[18688];

namespace {

const int kAlphabetic = 11;
const int kNumberLike = 12;

// The compatibility jamo of the 19 initial consonants, code page 949.
const uint16_t kInitialJamo[19] = {0xA4A1, 0xA4A2, 0xA4A4, 0xA4A7, 0xA4A8, 0xA4A9, 0xA4B1, 0xA4B2, 0xA4B3, 0xA4B5,
                                   0xA4B6, 0xA4B7, 0xA4B8, 0xA4B9, 0xA4BA, 0xA4BB, 0xA4BC, 0xA4BD, 0xA4BE};

_term_data* record(mardok_recognizer* r, int i) { return mardok_array_at<_term_data>(&r->found, i); }

// Reserves a record with room for `length` + 2 bytes of text, at byte
// `offset` of the word (or, with `absolute`, of the input). -8, or its
// index (not yet counted).
int reserve(mardok_recognizer* r, int length, int offset, int32_t position, bool absolute = false) {
  int at = mardok_array_add(&r->found);
  if (at < 0) return -8;
  // The two spare bytes hold a possible type letter and the terminating zero.
  char* text = (char*)mardok_block_alloc(&r->arena, length + 2);
  if (text == nullptr) return -8;
  _term_data* t = record(r, at);
  t->text = text;
  t->length = 0;
  t->count = 1;
  t->positions = sy_term_slot_of(position);
  // An absolute offset already counts from the start of the input, so mapping it through the
  // word's places again would shift it.
  t->offsets = sy_term_slot_of(absolute ? offset : mardok_place_in_input(r->word.places, r->word.word_offset, offset));
  return at;
}

bool stop_word(const mardok_recognizer* r, const char* text) {
  char** list = *r->stop_words;
  return list != nullptr && mardok_find_stop_word(list, *r->stop_count, text);
}

// Full-width digits (0xA3 0xB0-0xB9) as ASCII, after the record at `from`.
int plain_digits(mardok_recognizer* r, int from, int32_t position) {
  const _term_data* f = record(r, from);
  int at = reserve(r, f->length, sy_term_slot_value(f->offsets), position, true);
  if (at < 0) return at;
  // Reserving adds to r->found, which may move its records, so the source pointer is taken again
  // before its text is read.
  f = record(r, from);
  _term_data* t = record(r, at);
  const uint8_t* s = (const uint8_t*)f->text;
  int n = 0;
  for (int i = 0; i < f->length; i++) {
    if (s[i] == 0xA3 && i + 1 < f->length && s[i + 1] >= 0xB0 && s[i + 1] <= 0xB9) {
      // The trail byte less 0x80 is the ASCII digit: 0xA3 0xB5 becomes 0x35, '5'. The output never
      // grows, so the source's length is room enough.
      t->text[n++] = (char)(s[i + 1] - 0x80);
      i++;
    } else {
      t->text[n++] = (char)s[i];
    }
  }
  t->text[n] = 0;
  t->length = n;
  if (!stop_word(r, t->text)) r->found.count++;
  return 0;
}

int emit_alphabetic(mardok_recognizer* r, const mardok_term_entry* e, int32_t position) {
  uint32_t o = r->option_flags;
  bool all = (r->mode_flags & MARDOK_MODE_ALL_FORMS) != 0;
  int a = -1, b = -1, rc = 0;
  if (o & MARDOK_OPT_UNSTEMMED) {
    rc = mardok_output_term(r, e->text, e->length, e->offset, e->term_type, e->char_kind, position, &a);
    // Without MARDOK_MODE_ALL_FORMS the unstemmed form is the only one written, even when stems
    // are asked for too.
    if (rc < 0 || !all) return rc < 0 ? rc : 0;
  }
  if (!(o & MARDOK_OPT_STEMMED)) return 0;
  rc = mardok_output_term(r, e->text, e->length, e->offset, e->term_type, e->char_kind, position, &b);
  if (rc < 0) return rc;
  // A stop word leaves b at -1, so there is no record to stem. The list is checked against the
  // unstemmed spelling, not the stem.
  if (rc == 1) return 0;
  _term_data* t = record(r, b);
  mardok_stem_term(t->text);
  t->length = (int32_t)strlen(t->text);
  if (a >= 0 && a != b) {
    const _term_data* u = record(r, a);
    // The stem is the last record counted, so lowering the count takes back exactly that one.
    if (u->length == t->length && memcmp(u->text, t->text, (size_t)t->length) == 0) r->found.count--;
  }
  return 0;
}

}  // namespace

// The pairs hold a place in the word and its place in the input, in ascending order; the last pair
// starting at or before `at` applies. With pairs (0, 10) and (4, 20), at 6 gives 20 + 2 = 22.
int32_t mardok_place_in_input(const mardok_text_places* places, int32_t word_offset, int32_t at) {
  if (places == nullptr || places->count == 0 || at < places->pairs[0]) return word_offset + at;
  int32_t k = 0;
  while (k + 1 < places->count && places->pairs[2 * (k + 1)] <= at) k++;
  return places->pairs[2 * k + 1] + (at - places->pairs[2 * k]);
}

int32_t mardok_word_position(const mardok_recognizer* r) {
  // The run number goes into bits 5 to 14 and the word number into the low five: run 3, word 7
  // gives 96 + 7 = 103. Both wrap, so word 33 is stored as 1.
  if (r->line_by_line) return ((r->run_number << 5) & 0x7FE0) | (r->word_number & 0x1F);
  return r->word_number > 65535 ? 65535 : r->word_number;
}

void mardok_format_term(const mardok_recognizer* r, const char* text, int length, int type, int kind, char* out,
                        int* out_length) {
  memcpy(out, text, (size_t)length);
  out[length] = 0;
  if (type == kAlphabetic) kind = 6;
  if (kind == 6) {
    for (int i = 0; i < length; i++) {
      char c = out[i];
      if (r->option_flags & MARDOK_OPT_LOWERCASE) {
        if (c >= 'A' && c <= 'Z') out[i] = (char)(c + 32);
      } else if (r->option_flags & MARDOK_OPT_UPPERCASE) {
        if (c >= 'a' && c <= 'z') out[i] = (char)(c - 32);
      }
    }
  }
  int n = length;
  if (r->option_flags & MARDOK_OPT_TYPE_LETTER) {
    // The letter is added after folding, so it stays a capital even when the term is lowercased.
    char letter = type == 1 ? 'P' : type == 4 ? 'V' : type == 7 ? 'A' : type == 8 ? 'D' : 0;
    if (letter) {
      out[n++] = letter;
      out[n] = 0;
    }
  }
  *out_length = n;
}

int mardok_output_term(mardok_recognizer* r, const char* text, int length, int offset, int type, int kind,
                       int32_t position, int* index) {
  int at = reserve(r, length, offset, position);
  if (at < 0) return at;
  _term_data* t = record(r, at);
  int n = 0;
  mardok_format_term(r, text, length, type, kind, t->text, &n);
  t->length = n;
  if (stop_word(r, t->text)) return 1;
  r->found.count++;
  *index = at;
  return 0;
}

int mardok_output_initials(mardok_recognizer* r, const char* text, int length, int offset, int kind,
                           int32_t position, int* index) {
  if (kind != 2 && kind != 5) return 1;
  int at = reserve(r, length, offset, position);
  if (at < 0) return at;
  _term_data* t = record(r, at);
  const uint8_t* s = (const uint8_t*)text;
  int n = 0;
  for (int i = 0; i + 1 < length && s[i] != 0; i += 2) {
    if (s[i] < 0x80 || s[i] > 0xC8) return 1;
    // Lead bytes 0x80 to 0xC8 make 73 rows of 256, the table's 18688 bytes, so the check above
    // keeps the index in range.
    uint8_t initial = mardok_ksc_initial_table[(s[i] - 0x80) * 256 + s[i + 1]];
    if (initial == 0xFF) continue;
    t->text[n++] = (char)(kInitialJamo[initial] >> 8);
    t->text[n++] = (char)(kInitialJamo[initial] & 0xFF);
  }
  t->text[n] = 0;
  t->length = n;
  if (n > 0) r->found.count++;
  *index = at;
  return 0;
}

int mardok_emit_term(mardok_recognizer* r, int entry) {
  const mardok_term_entry* e = &r->buffer.entries[entry];
  if (e->text == nullptr || e->text[0] == 0 || e->length == 0) return 0;
  int32_t position = mardok_word_position(r);
  if (e->term_type == kAlphabetic) return emit_alphabetic(r, e, position);
  int at = -1;
  int rc;
  if (e->term_type == kNumberLike) {
    rc = mardok_output_term(r, e->text, e->length, e->offset, e->term_type, e->char_kind, position, &at);
    if (rc == 0 && (uint8_t)record(r, at)->text[0] == 0xA3 && (r->mode_flags & MARDOK_MODE_ALL_FORMS))
      rc = plain_digits(r, at, position);
    return rc < 0 ? rc : 0;
  }
  bool initials = (r->option_flags & MARDOK_OPT_INITIALS) != 0;
  if (!(r->mode_flags & MARDOK_MODE_ALL_FORMS)) {
    // The alternative text is read with e->length as well, so it must hold at least that many
    // bytes.
    const char* t = e->alt_text ? e->alt_text : e->text;
    rc = mardok_output_term(r, t, e->length, e->offset, e->term_type, e->char_kind, position, &at);
    return rc < 0 ? rc : 0;
  }
  if (e->alt_text && !(r->option_flags & MARDOK_OPT_BOTH_FORMS)) {
    rc = mardok_output_term(r, e->alt_text, e->length, e->offset, e->term_type, e->char_kind, position, &at);
    return rc < 0 ? rc : 0;
  }
  rc = mardok_output_term(r, e->text, e->length, e->offset, e->term_type, e->char_kind, position, &at);
  if (rc < 0) return rc;
  // A term dropped as a stop word gets no initials either.
  if (rc == 0 && initials) {
    int k = -1;
    int ri = mardok_output_initials(r, e->text, e->length, e->offset, e->char_kind, position, &k);
    if (ri < 0) return ri;
  }
  // An alternative identical to the text would only repeat the same spelling.
  if (e->alt_text && memcmp(e->alt_text, e->text, (size_t)e->length) != 0) {
    rc = mardok_output_term(r, e->alt_text, e->length, e->offset, e->term_type, e->char_kind, position, &at);
    if (rc < 0) return rc;
  }
  return 0;
}
