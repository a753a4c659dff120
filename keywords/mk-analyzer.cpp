// The word analyser's front: word units, the choice between the lattice
// and a one-morpheme token, Hanja read as Hangul, and the charsets; see
// mk-analyzer.h.
#include "keywords/mk-analyzer.h"

#include <stdio.h>
#include <string.h>

#include "keywords/mk-codes.h"
#include "keywords/mk-conv.h"
#include "keywords/mk-kind.h"
#include "keywords/mk-reader.h"
#include "keywords/mk-tags.h"
#include "sys/sy-msg.h"

namespace {

// A run's block list: 8 blocks of 128 KiB, and more for a run of long
// tokens: 32 bytes a code for the texts of a unit in two charsets and each
// token's conversions, 512 for a syllable or Hanja, whose lattice
// candidates and morphemes take the most (a page of Hangul without blanks
// took 420). At most 200 tokens of 16 syllables or 256 digits: a few MiB.
constexpr int32_t kRunBlocks = 8;
constexpr int32_t kRunBlockSize = 0x20000;
constexpr int64_t kRunBytesPerCode = 32;
constexpr int64_t kRunBytesPerSyllable = 512;
// The token lengths of a run of this many tokens are kept on the stack.
constexpr int32_t kRunLengthsOnStack = 256;
// Tokens past the current one whose word cache entries are asked for
// before it is analysed.
constexpr int32_t kPrefetchAhead = 2;

int kind_of(uint32_t k) { return (int)(k & 0x7FFFFFFF); }
bool begins_word(uint32_t k) { return (k & MARDOK_SPACE_BEFORE) != 0; }

// Tokens that stand as a unit by themselves: commas, full stops, quotes,
// CJK brackets and quotes.
bool stands_alone(int k) {
  return k == MARDOK_KIND_COMMA || k == MARDOK_KIND_FULL_STOP || k == MARDOK_KIND_QUOTE || k == MARDOK_KIND_WIDE_OPEN ||
         k == MARDOK_KIND_WIDE_CLOSE;
}

int code_count(const uint32_t* s) {
  int n = 0;
  while (s[n]) n++;
  return n;
}

int unsupported(char* msg, const char* what, int cs) {
  snprintf(msg, 256, "unsupported %s charset %d.", what, cs);
  return -3;
}

// Codes written in a charset at the end of a byte buffer.
int append_codes(char* msg, int cs, mardok_array* buf, const uint32_t* codes, int n) {
  if (cs == MARDOK_CHARSET_KSC) return mardok_codes_to_ksc_buffer(buf, buf->count, nullptr, codes, n);
  if (cs == MARDOK_CHARSET_UTF8) return mardok_codes_to_utf8_buffer(buf, buf->count, nullptr, codes, n);
  return unsupported(msg, "input", cs);
}

int question_marks(const char* s, int n) {
  int count = 0;
  for (int i = 0; i < n; i++) count += s[i] == '?';
  return count;
}

// The length of the well-formed UTF-8 character at s (at most n bytes) and
// its code in *code; 1 for a byte that starts none.
int utf8_char(const char* s, int n, uint32_t* code) {
  unsigned char b = (unsigned char)s[0];
  int len = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  *code = 0;
  if (len == 0 || len > n) return 1;
  uint32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
  for (int i = 1; i < len; i++) {
    if (((unsigned char)s[i] & 0xC0) != 0x80) return 1;
    c = c << 6 | ((unsigned char)s[i] & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[len] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 1;
  *code = c;
  return len;
}

// A stand-in in KS C 5601 for a character code page 949 does not hold: the
// geta mark, which marks a character that cannot be set, then the code in
// full-width decimal digits ("〓２０２０６" for 仮, U+4EEE). Only bytes above
// 0x7F, which no query operator uses; no run of text reads as one token of
// a symbol and digits. Its length, at most 16 bytes.
// The most decimal digits a code point takes (U+10FFFF is 1114111), so that
// a stand-in fits the 16 bytes its callers hold.
constexpr int kStandInDigitsMax = 7;

int stand_in(char* out, uint32_t code) {
  char digits[kStandInDigitsMax];
  int n = 0;
  for (uint32_t v = code; n < kStandInDigitsMax; v /= 10) {
    digits[n++] = (char)('0' + v % 10);
    if (v < 10) break;
  }
  out[0] = (char)0xA1;
  out[1] = (char)0xEB;
  for (int i = 0; i < n; i++) {
    out[2 + 2 * i] = (char)0xA3;
    out[3 + 2 * i] = (char)(0xB0 + (digits[n - 1 - i] - '0'));
  }
  return 2 + 2 * n;
}

// A term's UTF-8 text in KS C 5601. The converter writes every character
// that code page 949 does not hold as '?', which would make all of them one
// term (仮, 们 and 亿 alike); each such character is written as its
// stand-in instead, the same for a document and for a query. The whole
// text is converted at once and only a text that gained question marks is
// taken again a character at a time. d holds 5 * len + 4 bytes.
int utf8_term_to_ksc(char* msg, const char* text, int len, char* d, int cap, int* out_len) {
  if (mardok_utf8_to_ksc(msg, text, len, d, cap, out_len) < 0) return -3;
  if (question_marks(d, *out_len) == question_marks(text, len)) return 0;
  int at = 0;
  for (int i = 0; i < len;) {
    uint32_t code = 0;
    int n = utf8_char(text + i, len - i, &code);
    char one[16];
    int got = 0;
    if (mardok_utf8_to_ksc(msg, text + i, n, one, (int)sizeof one, &got) < 0) return -3;
    if (code >= 0x80 && got == 1 && one[0] == '?') got = stand_in(one, code);
    if (at + got >= cap) return sy_msg(msg, "no room for the converted text (%d bytes).", cap);
    memcpy(d + at, one, (size_t)got);
    at += got;
    i += n;
  }
  d[at] = 0;
  *out_len = at;
  return 0;
}

// convert_text between two charsets that differ. Kept out of line, so
// that the common call, in the same charset, is not held up by what the
// conversion needs saved and set up.
__attribute__((noinline)) int convert_between(char* msg, C_MBL* mbl, int from, int to, char* text, int len,
                                              char** out, int* out_len) {
  if (to != MARDOK_CHARSET_KSC && to != MARDOK_CHARSET_UTF8) return unsupported(msg, "output", to);
  int cap = (to == MARDOK_CHARSET_UTF8 ? 4 : 5) * len + 4;
  char* d = (char*)mardok_alloc(mbl, cap);
  if (d == nullptr) return -1;
  int rc = from == MARDOK_CHARSET_KSC ? mardok_ksc_to_utf8(msg, text, len, d, cap, out_len)
                                      : utf8_term_to_ksc(msg, text, len, d, cap, out_len);
  if (rc < 0) return -3;
  *out = d;
  return 0;
}

// A text of `len` bytes in charset `from`, as a NUL-terminated text in
// charset `to`: the text itself when the two are the same.
inline int convert_text(char* msg, C_MBL* mbl, int from, int to, char* text, int len, char** out, int* out_len) {
  if (from == to) {
    *out = text;
    *out_len = len;
    return 0;
  }
  return convert_between(msg, mbl, from, to, text, len, out, out_len);
}

// KS C 5601 codes written in charset cs at the end of a buffer.
int append_ksc_codes(char* msg, C_MBL* mbl, int cs, mardok_array* buf, const uint32_t* codes, int n) {
  if (cs == MARDOK_CHARSET_KSC) return append_codes(msg, cs, buf, codes, n);
  if (cs != MARDOK_CHARSET_UTF8) return unsupported(msg, "input", cs);
  mardok_array tmp;
  mardok_array_attach(&tmp, mbl, 1);
  int rc = mardok_codes_to_ksc_buffer(&tmp, 0, nullptr, codes, n);
  if (rc < 0) return rc;
  char* text = nullptr;
  int len = 0;
  rc = convert_text(msg, mbl, MARDOK_CHARSET_KSC, MARDOK_CHARSET_UTF8, mardok_array_at<char>(&tmp, 0), tmp.count,
                    &text, &len);
  if (rc < 0) return rc;
  if (mardok_array_reserve(buf, buf->count + len + 1) < 0) return -8;
  memcpy(mardok_array_at<char>(buf, buf->count), text, (size_t)len + 1);
  buf->count += len;
  return 0;
}

// Whether the run's tokens can be taken from its input bytes at all: code
// page 949 input read from a string, handed over with the reader's ends.
bool has_source(const mardok_analyzer* a, const int32_t* offsets) {
  return a->token_source != nullptr && a->token_ends != nullptr && a->in_charset == MARDOK_CHARSET_KSC &&
         offsets != nullptr;
}

// The count of token t's input bytes when its codes written in code page
// 949 are those bytes again, else -1 (has_source holding). The reader's
// end of the token (-1 for a token put in or joined) against its codes
// tells it: as many bytes as codes are single-byte codes with no zero byte
// skipped between them; twice as many are, for a Hangul token, pairs with
// no zero in either byte (a Hangul code's trail byte is above 0x40) and
// none skipped. Any other token (a Hanja read as Hangul, a lead byte before
// a zero byte) is written from its codes.
int written_length(const mardok_analyzer* a, const int32_t* offsets, const int32_t* lengths, const uint32_t* kinds,
                   int t) {
  const int32_t end = a->token_ends[t], n = lengths[t], bytes = end - offsets[t];
  const int k = kind_of(kinds[t]);
  const bool pairs = k == MARDOK_KIND_HANGUL || k == MARDOK_KIND_HANGUL_EXT;
  return end >= 0 && (bytes == n || (pairs && bytes == 2 * n)) ? bytes : -1;
}

struct unit {
  mardok_analyzer* a;
  char* msg;
  mardok_word* w;
  mardok_array main;
  mardok_array second;
  bool has_second;
};

// A token kept as one morpheme: its text (in the input charset) in the
// output charset. `bytes`: the token's input bytes when they are its codes
// as written (see written_length), else null.
int add_plain_token(unit* u, const uint32_t* codes, int n, const char* bytes, int n_bytes, int tag, uint32_t kind,
                    int score) {
  mardok_analyzer* a = u->a;
  mardok_array buf;
  mardok_array_attach(&buf, &a->mbl, 1);
  if (mardok_array_reserve(&buf, (bytes != nullptr ? n_bytes : 0) + 1) < 0) return -1;
  *mardok_array_at<char>(&buf, 0) = 0;
  int rc = 0;
  if (bytes != nullptr) {
    memcpy(mardok_array_at<char>(&buf, 0), bytes, (size_t)n_bytes);
    *mardok_array_at<char>(&buf, n_bytes) = 0;
    buf.count = n_bytes;
  } else {
    rc = append_codes(u->msg, a->in_charset, &buf, codes, n);
  }
  if (rc < 0) return rc == -8 ? -1 : rc;
  char* text = nullptr;
  int len = 0;
  rc = convert_text(u->msg, &a->mbl, a->in_charset, a->out_charset, mardok_array_at<char>(&buf, 0), buf.count,
                    &text, &len);
  if (rc < 0) return rc;
  return mardok_word_add_token(u->w, u->msg, text, len, tag, kind_of(kind) & 0xFF, score, &a->mbl);
}

bool quick_candidate(const uint32_t* k, int n) {
  static const uint32_t particles[] = {0xB0A1, 0xB4C2, 0xC0BA, 0xC0BB, 0xB8A6, 0xB6F3,
                                       0xBFCD, 0xB0FA, 0xB7CE, 0xC0CC, 0xC0CE};
  if (n == 1)
    for (uint32_t p : particles)
      if (k[0] == p) return true;
  return n == 2 && (k[0] == 0xC0B8 || k[0] == 0xBFA1);  // 으 에
}

// The readings in the lattice's top cell; none when the cells are not laid
// out.
mardok_candidate_list top_readings(const mardok_lattice* l) {
  if (!l->ready) return {nullptr, 0};
  const mardok_cell* top = mardok_top_cell(l);
  return {mardok_array_at<mardok_candidate>(&top->candidates, 0), top->candidates.count};
}

bool caches_words(const mardok_analyzer* a) { return (a->flags & MARDOK_ANALYZER_UNCACHED) == 0; }

int word_key(const mardok_analyzer* a, bool written) {
  return (a->short_query ? MARDOK_WORD_KEY_SHORT_QUERY : 0) | (written ? MARDOK_WORD_KEY_WRITTEN : 0);
}

// A word's entry under its key; `hash` is the key's hash when the run has
// it already, else 0 (a key whose hash is 0 is hashed again, to 0).
const mardok_word_cache_entry* find_word(mardok_analyzer* a, uint32_t hash, const uint32_t* key, int n, int key_flags) {
  return hash != 0 ? mardok_word_cache_find_hashed(&a->cache, hash, key, n, key_flags)
                   : mardok_word_cache_find(&a->cache, key, n, key_flags);
}

// The readings a word's entry holds, with their texts.
mardok_candidate_list entry_readings(const mardok_word_cache_entry* e) {
  return {e->candidates, e->count, e->texts};
}

// The same, counted as the analysis that made them.
mardok_candidate_list cached_readings(const mardok_word_cache_entry* e) {
  mardok_count_cached_analysis(e->analysed, e->whole_hit);
  return entry_readings(e);
}

// A word's full analysis, from the word cache when the same key was
// analysed before (`key` names the word's codes as the cache knows them:
// its KS C codes, or its codes as written); a word analysed now is stored
// unless the analysis failed, and its readings are then the entry's, so
// that the word is built from the texts the entry keeps. The readings stay
// valid until the next word, or, when from the cache, until the next run.
// `hash` as find_word takes it.
int full_analysis(mardok_analyzer* a, const uint32_t* ksc, int nk, const uint32_t* key, int key_n, int key_flags,
                  uint32_t hash, bool looked_up, mardok_candidate_list* out) {
  bool cached = caches_words(a);
  const mardok_word_cache_entry* e = cached && !looked_up ? find_word(a, hash, key, key_n, key_flags) : nullptr;
  if (e != nullptr) {
    *out = cached_readings(e);
    return 0;
  }
  int count = 0;
  int rc = mardok_analyze_word(&a->lattice, &count, ksc, nk, a->short_query);
  if (rc < 0) return rc;
  *out = count > 0 ? top_readings(&a->lattice) : mardok_candidate_list{nullptr, 0};
  if (cached) {
    const int whole = a->lattice.whole_hit;
    e = hash != 0 ? mardok_word_cache_store_hashed(&a->cache, hash, key, key_n, key_flags, nk, whole, *out)
                  : mardok_word_cache_store(&a->cache, key, key_n, key_flags, nk, whole, *out);
    if (e != nullptr) *out = entry_readings(e);
  }
  return 0;
}

// A token's readings into its word; the codes as written become one noun
// when there are none.
int add_readings(unit* u, const uint32_t* codes, int n, uint32_t kind, mardok_candidate_list list) {
  if (list.count > 0) {
    int rc = mardok_word_add_candidates(u->w, u->msg, u->a->out_charset, list, kind_of(kind) & 0xFF, &u->a->mbl);
    if (rc == 0 || rc == -3) return rc;
  }
  return add_plain_token(u, codes, n, nullptr, 0, MARDOK_TAG_NN, kind, -30);
}

// A Hangul token through the lattice; `ksc` holds its codes in KS C 5601
// form when the caller has them (Hanja read as Hangul), else null. The
// original codes become one noun when the analysis finds nothing. `hash`:
// the run's hash of the codes under the run's key flags (see
// mardok_analyze_run), or 0.
int analyze_hangul_token(unit* u, const uint32_t* codes, int n, const uint32_t* ksc, uint32_t kind, int prev,
                         bool closes, uint32_t hash) {
  mardok_analyzer* a = u->a;
  int count = 0, rc = 0;
  mardok_candidate_list list{nullptr, 0};
  // A token of UTF-8 input that cannot take the quick path below is looked
  // up by its codes as written, so that a word met again is not converted
  // to KS C codes again either.
  bool may_be_quick = closes && !begins_word(kind);
  bool written = ksc == nullptr && a->in_charset == MARDOK_CHARSET_UTF8 && !may_be_quick;
  if (written && caches_words(a)) {
    const mardok_word_cache_entry* e = find_word(a, hash, codes, n, word_key(a, true));
    if (e != nullptr) return add_readings(u, codes, n, kind, cached_readings(e));
  }
  // A word of UTF-8 input looked up by its KS C codes has another key than
  // the one the run hashed.
  if (!written && (ksc != nullptr || a->in_charset != MARDOK_CHARSET_KSC)) hash = 0;
  if (ksc == nullptr) {
    if (a->in_charset == MARDOK_CHARSET_KSC) {
      ksc = codes;
    } else if (a->in_charset == MARDOK_CHARSET_UTF8) {
      mardok_array utf;
      mardok_array_attach(&utf, &a->mbl, 1);
      rc = mardok_codes_to_utf8_buffer(&utf, 0, nullptr, codes, n);
      if (rc < 0) return -8;
      int cap = 2 * n + 2, len = 0;
      char* bytes = (char*)mardok_alloc(&a->mbl, cap);
      uint32_t* k = (uint32_t*)mardok_alloc(&a->mbl, (int32_t)sizeof(uint32_t) * (cap + 1));
      if (bytes == nullptr || k == nullptr) return -8;
      if (mardok_utf8_to_ksc(u->msg, mardok_array_at<char>(&utf, 0), utf.count, bytes, cap, &len) < 0) return -3;
      bytes[len < cap ? len : cap - 1] = 0;
      mardok_bytes_to32(k, bytes);
      ksc = k;
    } else {
      return unsupported(u->msg, "input", a->in_charset);
    }
  }
  int nk = ksc == codes ? n : code_count(ksc);
  bool done = false;
  if (nk >= 1 && nk <= MARDOK_LATTICE_MAX && may_be_quick &&
      (prev == MARDOK_KIND_QUOTE || prev == MARDOK_KIND_CLOSE || prev == MARDOK_KIND_WIDE_CLOSE ||
       quick_candidate(ksc, nk))) {
    rc = mardok_analyze_word_quick(&a->lattice, &count, ksc, nk);
    done = rc < 0 || count > 0;
  }
  if (done && rc == 0) list = top_readings(&a->lattice);
  if (!done)
    rc = written ? full_analysis(a, ksc, nk, codes, n, word_key(a, true), hash, true, &list)
                 : full_analysis(a, ksc, nk, ksc, nk, word_key(a, false), hash, false, &list);
  return add_readings(u, codes, n, kind, rc == 0 ? list : mardok_candidate_list{nullptr, 0});
}

// The word's texts take codes as written: the main text and, once a Hanja
// was read, the second.
int append_written(unit* u, const uint32_t* codes, int n) {
  int rc = append_codes(u->msg, u->a->in_charset, &u->main, codes, n);
  if (rc == 0 && u->has_second) rc = append_codes(u->msg, u->a->in_charset, &u->second, codes, n);
  return rc;
}

// A Hanja's KS C 5601 code; 0 for a UTF-8 character without one.
uint32_t ksc_form(const mardok_analyzer* a, uint32_t code) {
  return a->in_charset == MARDOK_CHARSET_UTF8 ? mardok_unicode_to_ksc(code) : code;
}

// A run of Hanja that all have a KS C 5601 form, read as Hangul through the
// lattice. The word's texts: the reading in the main text, the Hanja as
// written in the second, which starts at the first Hanja read.
int analyze_hanja_run(unit* u, const uint32_t* codes, int n, uint32_t kind, int prev, bool closes) {
  mardok_analyzer* a = u->a;
  uint32_t* reading = (uint32_t*)mardok_alloc(&a->mbl, (int32_t)sizeof(uint32_t) * (n + 1));
  if (reading == nullptr) return -8;
  for (int i = 0; i < n; i++) reading[i] = mardok_hanja_reading(ksc_form(a, codes[i]));
  reading[n] = 0;
  int rc = analyze_hangul_token(u, codes, n, reading, kind, prev, closes, 0);
  if (rc < 0) return rc;
  if (!u->has_second) {
    u->has_second = true;
    if (mardok_array_reserve(&u->second, u->main.capacity) < 0) return -8;
    memcpy(mardok_array_at<char>(&u->second, 0), mardok_array_at<char>(&u->main, 0), (size_t)u->main.count + 1);
    u->second.count = u->main.count;
  }
  rc = append_ksc_codes(u->msg, &a->mbl, a->in_charset, &u->main, reading, n);
  if (rc == 0) rc = append_codes(u->msg, a->in_charset, &u->second, codes, n);
  return rc;
}

// Bytes of one code in the output charset, as the word's text has it.
int32_t output_bytes(const mardok_analyzer* a, uint32_t code) {
  if (code < 0x80) return 1;
  if (a->out_charset != MARDOK_CHARSET_UTF8) return 2;
  if (a->in_charset != MARDOK_CHARSET_UTF8) return 3;  // a KS C 5601 character in UTF-8
  return code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// The places of a unit's text when one of its tokens was joined from
// syllables written apart (`joined`, as analyze_unit found it): a pair for
// every code of a joined token and one for the start of every other token.
// Nothing for any other unit.
int unit_places(mardok_analyzer* a, uint32_t* const* tokens, const int32_t* lengths, const int32_t* offsets, int first,
                int end, bool joined, mardok_text_places* out) {
  out->pairs = nullptr;
  out->count = 0;
  if (!joined) return 0;
  int32_t* const* co = a->token_char_offsets;
  int32_t pairs = 0;
  for (int t = first; t < end; t++) pairs += co[t] != nullptr ? lengths[t] : 1;
  int32_t* p = (int32_t*)mardok_alloc(&a->mbl, (int64_t)sizeof(int32_t) * 2 * pairs);
  if (p == nullptr) return -8;
  int32_t at = 0, k = 0;
  for (int t = first; t < end; t++) {
    int n = lengths[t];
    for (int c = 0; c < (co[t] != nullptr ? n : 1); c++) {
      p[2 * k] = at;
      p[2 * k + 1] = co[t] != nullptr ? co[t][c] : offsets[t];
      k++;
      at += output_bytes(a, tokens[t][c]);
    }
    for (int c = 1; co[t] == nullptr && c < n; c++) at += output_bytes(a, tokens[t][c]);
  }
  out->pairs = p;
  out->count = k;
  return 0;
}

// hashes: the run's word-cache hashes of its tokens, or null.
// offsets: the tokens' input offsets, or null.
// source: has_source for the run. *joined: whether a token of the unit was
// joined from syllables written apart (see unit_places).
int analyze_unit(mardok_analyzer* a, char* msg, mardok_word* w, uint32_t* const* tokens, const int32_t* lengths,
                 const int32_t* offsets, const uint32_t* hashes, const uint32_t* kinds, int first, int end,
                 int prev, bool source, bool* joined) {
  unit u{a, msg, w, {}, {}, false};
  mardok_array_attach(&u.main, &a->mbl, 1);
  mardok_array_attach(&u.second, &a->mbl, 1);
  // One walk over the unit's tokens finds what the unit needs of them all:
  // - room for the whole unit at once (4 bytes a code at most): grown token
  //   by token, every step left a copy behind, so a unit of long tokens
  //   took the square of its length;
  // - whether the unit is its input bytes as written, every token's being
  //   so and each token starting where the one before ends: it then takes
  //   them in one copy at the end, and its tokens' texts are not written
  //   one by one;
  // - whether a token was joined.
  int32_t* const* co = offsets != nullptr ? a->token_char_offsets : nullptr;
  int64_t room = 1;
  bool as_written = source, any_joined = false;
  for (int t = first; t < end; t++) {
    room += 4 * (int64_t)lengths[t];
    if (as_written && (written_length(a, offsets, lengths, kinds, t) < 0 ||
                       (t + 1 < end && a->token_ends[t] != offsets[t + 1])))
      as_written = false;
    if (co != nullptr && co[t] != nullptr) any_joined = true;
  }
  *joined = any_joined;
  if (room > 0x7FFFFFFF || mardok_array_reserve(&u.main, (int32_t)room) < 0) return -8;
  *mardok_array_at<char>(&u.main, 0) = 0;
  int p = prev;
  for (int t = first; t < end; t++) {
    const uint32_t* codes = tokens[t];
    int n = lengths[t];
    int k = kind_of(kinds[t]);
    if ((a->flags & MARDOK_ANALYZER_HASH) && t > first && tokens[t - 1][0] == '#') k = 1;
    bool closes = end - first >= 2 && t == end - 1;
    int rc = 0;
    if ((k == MARDOK_KIND_HANGUL || k == MARDOK_KIND_HANGUL_EXT) && n <= MARDOK_LATTICE_MAX) {
      rc = analyze_hangul_token(&u, codes, n, nullptr, kinds[t], p, closes, hashes != nullptr ? hashes[t] : 0);
    } else if (k == MARDOK_KIND_HANJA && (a->flags & MARDOK_ANALYZER_HANJA) && n <= MARDOK_LATTICE_MAX) {
      // Runs of Hanja read as Hangul; in UTF-8 a character without a code
      // page 949 form has no reading (its code is no KS C 5601 code) and
      // stands as a foreign word of its own bytes.
      for (int i = 0; i < n && rc == 0;) {
        bool readable = ksc_form(a, codes[i]) != 0;
        int j = i + 1;
        while (readable && j < n && ksc_form(a, codes[j]) != 0) j++;
        rc = readable ? analyze_hanja_run(&u, codes + i, j - i, kinds[t], p, closes && j == n)
                      : add_plain_token(&u, codes + i, 1, nullptr, 0, MARDOK_TAG_NK, kinds[t], 0);
        if (rc == 0 && !readable) rc = append_written(&u, codes + i, 1);
        i = j;
      }
      if (rc < 0) return rc;
      p = k;
      continue;
    } else {
      int tag = k == MARDOK_KIND_CYRILLIC || k == MARDOK_KIND_GREEK || k == MARDOK_KIND_KANA ? MARDOK_TAG_NK
                : k >= 1 && k <= 11               ? MARDOK_TAG_NN
                : k >= 12 && k <= 17              ? MARDOK_TAG_ND
                                                  : MARDOK_TAG_SY;
      bool after_single = t > first && lengths[t - 1] == 1;
      if (after_single && tag == MARDOK_TAG_SY) mardok_keep_analysis_ending(w, 0);
      if (after_single && tag == MARDOK_TAG_ND && t == first + 1) mardok_keep_analysis_ending(w, 9);
      const int n_bytes = source ? written_length(a, offsets, lengths, kinds, t) : -1;
      rc = add_plain_token(&u, codes, n, n_bytes >= 0 ? a->token_source + offsets[t] : nullptr, n_bytes, tag,
                           kinds[t], 0);
    }
    if (rc < 0) return rc;
    if (!as_written) rc = append_written(&u, codes, n);
    if (rc < 0) return rc;
    p = k;
  }
  if (as_written) {
    const int bytes = a->token_ends[end - 1] - offsets[first];
    memcpy(mardok_array_at<char>(&u.main, 0), a->token_source + offsets[first], (size_t)bytes);
    *mardok_array_at<char>(&u.main, bytes) = 0;
    u.main.count = bytes;
  }
  int len = 0;
  int rc = convert_text(msg, &a->mbl, a->in_charset, a->out_charset, mardok_array_at<char>(&u.main, 0), u.main.count,
                        &w->text, &len);
  if (rc == 0) w->text_length = len;
  if (rc == 0 && u.has_second)
    rc = convert_text(msg, &a->mbl, a->in_charset, a->out_charset, mardok_array_at<char>(&u.second, 0),
                      u.second.count, &w->text2, &len);
  return rc;
}

}  // namespace

int mardok_analyzer_init(mardok_analyzer* a, char* msg, const mardok_system_dic* dic, C_PAGE_HEAP* heap) {
  memset(a, 0, sizeof *a);
  a->flags = MARDOK_ANALYZER_HANJA;
  int rc = sy_mbl_init(&a->mbl, kRunBlocks, kRunBlockSize, heap);
  if (rc == 0) rc = mardok_word_analyzer_init(&a->lattice, msg, dic, heap);
  if (rc == 0) rc = mardok_word_cache_init(&a->cache, heap);
  if (rc < 0) {
    mardok_analyzer_free(a);
    return rc;
  }
  mardok_array_attach(&a->words, &a->mbl, sizeof(mardok_word));
  return 0;
}

void mardok_analyzer_set_source(mardok_analyzer* a, int32_t* const* char_offsets, const char* text,
                                const int32_t* ends) {
  a->token_char_offsets = char_offsets;
  a->token_source = text;
  a->token_ends = ends;
}

void mardok_analyzer_clear_source(mardok_analyzer* a) { mardok_analyzer_set_source(a, nullptr, nullptr, nullptr); }

int mardok_analyzer_free(mardok_analyzer* a) {
  sy_mbl_finalize(&a->mbl);
  mardok_word_analyzer_free(&a->lattice);
  mardok_word_cache_free(&a->cache);
  a->words.count = 0;
  return 0;
}

int mardok_analyze_run(mardok_analyzer* a, char* msg, uint32_t* const* tokens, int32_t n, const uint32_t* kinds,
                       const int32_t* offsets, int in_cs, int out_cs, int short_query, mardok_sentence** out) {
  // The run's memory grows with its text: a run of long tokens (up to
  // MARDOK_RUN_TOKENS of them) needs more than the blocks a run of words does.
  // Every token's length is counted once here: a unit's room, its tokens
  // and their places all read it. The reader's runs fit the stack; a longer
  // run counts again on the run's list.
  int32_t counted[kRunLengthsOnStack];
  int32_t* lengths = n <= kRunLengthsOnStack ? counted : nullptr;
  // The word cache's hash of each Hangul token under the key its look-up
  // will most likely use (its codes as the reader gave them), 0 for none:
  // the table's lines are asked for now and the entries' a word ahead, so
  // that the look-ups find them in the processor's caches; a look-up under
  // that key takes the hash from here.
  uint32_t hashes[kRunLengthsOnStack];
  const bool prefetch = lengths != nullptr && caches_words(a);
  a->in_charset = in_cs;
  a->out_charset = out_cs;
  a->short_query = short_query;
  const int key_flags = word_key(a, in_cs == MARDOK_CHARSET_UTF8);
  int64_t bytes = 0;
  for (int32_t i = 0; i < n; i++) {
    int k = kind_of(kinds[i]);
    bool lattice = k == MARDOK_KIND_HANGUL || k == MARDOK_KIND_HANGUL_EXT || k == MARDOK_KIND_HANJA;
    const uint32_t* codes = tokens[i];
    int32_t length = 0;
    if (prefetch && lattice && k != MARDOK_KIND_HANJA) {
      // Counted and hashed in one walk over the codes.
      uint32_t h = mardok_word_cache_hash_start(key_flags);
      for (; codes[length] != 0; length++) h = mardok_word_cache_hash_add(h, codes[length]);
      hashes[i] = 0;
      if (length <= MARDOK_LATTICE_MAX) {
        hashes[i] = mardok_word_cache_hash_end(h);
        mardok_word_cache_prefetch_slot(&a->cache, hashes[i]);
      }
    } else {
      length = code_count(codes);
      if (prefetch) hashes[i] = 0;
    }
    if (lengths != nullptr) lengths[i] = length;
    bytes += length * (lattice ? kRunBytesPerSyllable : kRunBytesPerCode);
  }
  int64_t blocks = kRunBlocks + bytes / kRunBlockSize;
  if (blocks > a->mbl.max_n_mcb && blocks <= 0x7FFFFFFF) {
    C_PAGE_HEAP* heap = a->mbl.heap;
    sy_mbl_finalize(&a->mbl);
    if (sy_mbl_init(&a->mbl, (int32_t)blocks, kRunBlockSize, heap) < 0 &&
        sy_mbl_init(&a->mbl, kRunBlocks, kRunBlockSize, heap) < 0) {
      *out = nullptr;
      sy_msg(msg, "cannot allocate %lld blocks of memory for a text run.", (long long)blocks);
      return -8;
    }
  } else {
    sy_mbl_reset(&a->mbl);
  }
  mardok_array_attach(&a->words, &a->mbl, sizeof(mardok_word));
  mardok_array_attach(&a->word_places, &a->mbl, sizeof(mardok_text_places));
  // The last run's words are done with: the cache may empty itself now.
  mardok_word_cache_begin_run(&a->cache);
  if (lengths == nullptr) {
    lengths = (int32_t*)mardok_alloc(&a->mbl, (int64_t)sizeof(int32_t) * n);
    if (lengths == nullptr) {
      *out = nullptr;
      sy_msg(msg, "cannot allocate the lengths of a text run of %d tokens.", n);
      return -8;
    }
    for (int32_t i = 0; i < n; i++) lengths[i] = code_count(tokens[i]);
  }
  int rc = 0;
  if (in_cs != MARDOK_CHARSET_KSC && in_cs != MARDOK_CHARSET_UTF8 && n > 0) rc = unsupported(msg, "input", in_cs);
  int prev = 0;
  const bool source = has_source(a, offsets);
  int32_t fetched = 0;  // tokens whose entries were asked for
  for (int i = 0; i < n && rc == 0;) {
    for (; prefetch && fetched < n && fetched <= i + kPrefetchAhead; fetched++)
      if (hashes[fetched] != 0) mardok_word_cache_prefetch_entry(&a->cache, hashes[fetched], lengths[fetched]);
    int j = i + 1;
    if (!stands_alone(kind_of(kinds[i])))
      while (j < n && j - i < MARDOK_UNIT_TOKENS && !begins_word(kinds[j])) {
        int k = kind_of(kinds[j]), before = kind_of(kinds[j - 1]);
        if (k == MARDOK_KIND_SENTENCE_END) break;
        bool kept = (k == MARDOK_KIND_COMMA && before == MARDOK_KIND_DIGIT) ||
                    (stands_alone(k) && k != MARDOK_KIND_COMMA && k != MARDOK_KIND_FULL_STOP &&
                      before == MARDOK_KIND_LATIN);
        if (stands_alone(k) && !kept) break;
        j++;
      }
    int at = mardok_array_add(&a->words);
    if (at < 0) {
      rc = -8;
      break;
    }
    mardok_word* w = mardok_array_at<mardok_word>(&a->words, at);
    memset(w, 0, sizeof *w);
    w->offset = offsets ? offsets[i] : 0;
    bool joined = false;
    rc = analyze_unit(a, msg, w, tokens, lengths, offsets, prefetch ? hashes : nullptr, kinds, i, j, prev, source,
                      &joined);
    if (rc == 0 && w->count > 0) {
      mardok_text_places places;
      rc = unit_places(a, tokens, lengths, offsets, i, j, joined, &places);
      if (rc == 0 && mardok_array_reserve(&a->word_places, a->words.count + 1) < 0) rc = -8;
      if (rc == 0) {
        *mardok_array_at<mardok_text_places>(&a->word_places, a->words.count) = places;
        a->word_places.count = a->words.count + 1;
        a->words.count++;
      }
    }
    prev = kind_of(kinds[j - 1]);
    i = j;
  }
  a->sentence.zero = 0;
  a->sentence.words = mardok_array_at<mardok_word>(&a->words, 0);
  a->sentence.count = a->words.count;
  if (a->disambiguate != nullptr && a->sentence.count > 0) {
    char scratch[256];
    int d = a->disambiguate(a->disambiguator, rc == 0 ? msg : scratch, &a->sentence);
    if (rc == 0 && d < 0) rc = d;
  }
  *out = &a->sentence;
  return rc;
}
