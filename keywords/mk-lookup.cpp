// Dictionary lookup; see mk-lookup.h and k0llf-format.md. The sections were
// checked when the file was loaded, so offsets read here stay inside them;
// only spans against the searched word are tested here.
#include "keywords/mk-lookup.h"

#include <stdio.h>
#include <string.h>

#include "keywords/mk-codes.h"
#include "keywords/mk-tags.h"
#include "sys/sy-bytes.h"

namespace {

// Finds dictionary words in a code string by walking a trie, then unpacks the analyses stored for
// each word found. A walk only records matches; decode_match later picks the analysis list that
// fits the match, and decode_analyses and decode_morpheme turn it into candidates. Forward lookup
// puts user dictionary matches first and appends the system ones, while backward lookup runs again
// to the left of analyses that begin with a copula tag. The result's entries and decoded count
// carry state between these steps, and the cursor's bits stop a position from being searched
// twice.
uint32_t get24(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16); }

// The pointer holds only until another match is added, which may move the array.
mardok_lookup_entry* match_at(mardok_lookup_result* r, int i) {
  return mardok_array_at<mardok_lookup_entry>(&r->entries, i);
}

// The child value for code c at node o, 0 when absent.
uint32_t find_child(const mardok_dic_trie* t, int64_t o, uint32_t c) {
  // A node is a 2-byte header, a 3-byte entry offset if the header's top bit is set, n sorted
  // 2-byte codes and n 3-byte values. With the bit set and n = 3, the codes start at o + 5 and the
  // values at o + 11, so the value of child 1 is at o + 14.
  const uint8_t* a = t->area;
  uint16_t h = sy_get_le16(a + o);
  int64_t p = o + 2 + ((h & 0x8000) ? 3 : 0);
  int n = h & 0x7FFF;
  if (c > 0xFFFF) return 0;
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    uint16_t k = sy_get_le16(a + p + 2 * mid);
    if (k == c) return get24(a + p + 2 * n + 3 * mid);
    if (k < c) lo = mid + 1; else hi = mid - 1;
  }
  return 0;
}

// At the top of the loop word[s] to word[p - 1] are matched and o is the node they lead to.
// Matches are added shortest first, an order mardok_search_forward depends on.
int walk_forward(const mardok_dic_trie* t, mardok_lookup_result* r, const uint32_t* word, int64_t o, int p, int s,
                 int e) {
  for (;;) {
    // A root with its sign bit set is no node but the entry of a one-character word, its offset in
    // the low 31 bits. This can hold only on the first round, because later steps add positive
    // values.
    if (o < 0) return mardok_add_match(r, o & 0x7FFFFFFF, p - s, s, p - 1, 0) < 0 ? -8 : 0;
    uint16_t h = sy_get_le16(t->area + o);
    if (h & 0x8000) {
      if (mardok_add_match(r, o + (get24(t->area + o + 2) & 0x7FFFFF), p - s, s, p - 1, 0) < 0) return -8;
    }
    // Tested after the node's own entry is recorded, so a word ending exactly at e still counts.
    if (p > e) return 0;
    uint32_t v = find_child(t, o, word[p]);
    if (v == 0) return 0;
    // A value with bit 23 set leads straight to an entry, without a node. The length includes
    // word[p], which has just matched. Like the other offsets, it is relative to the current node.
    if (v & 0x800000) return mardok_add_match(r, o + (v & 0x7FFFFF), p - s + 1, s, p, 0) < 0 ? -8 : 0;
    o += v;
    p++;
  }
}

// Mirror of walk_forward: word[p + 1] to word[e] are matched. With e = 5 and p = 3 that is
// characters 4 and 5, so the length is e - p = 2.
int walk_backward(const mardok_dic_trie* t, mardok_lookup_result* r, const uint32_t* word, int64_t o, int p, int s,
                  int e) {
  for (;;) {
    if (o < 0) return mardok_add_match(r, o & 0x7FFFFFFF, e - p, p + 1, e, 0) < 0 ? -8 : 0;
    uint16_t h = sy_get_le16(t->area + o);
    if (h & 0x8000) {
      if (mardok_add_match(r, o + (get24(t->area + o + 2) & 0x7FFFFF), e - p, p + 1, e, 0) < 0) return -8;
    }
    if (p < s) return 0;
    uint32_t v = find_child(t, o, word[p]);
    if (v == 0) return 0;
    if (v & 0x800000) return mardok_add_match(r, o + (v & 0x7FFFFF), e - p + 1, p, e, 0) < 0 ? -8 : 0;
    o += v;
    p--;
  }
}

// Joins na codes from a and nb stored 16-bit codes into a new block on the candidate's list. The
// morpheme is counted last, so a failed allocation leaves the candidate's count as it was.
int add_morpheme_codes(mardok_candidate* c, int tag, const uint32_t* a, int na, const uint8_t* le16, int nb) {
  int i = mardok_array_add(&c->morphemes);
  if (i < 0) return -8;
  uint32_t* d = (uint32_t*)mardok_alloc(c->mbl, (int64_t)sizeof(uint32_t) * (na + nb));
  if (d == nullptr) return -8;
  for (int k = 0; k < na; k++) d[k] = a[k];
  for (int k = 0; k < nb; k++) d[na + k] = sy_get_le16(le16 + 2 * k);
  mardok_lattice_morpheme* m = mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i);
  m->text = mardok_morpheme_text{d, na + nb};
  m->tag = (int8_t)tag;
  c->morphemes.count++;
  return 0;
}

// A morpheme whose codes stand in the word (or in another morpheme's text,
// which lives as long) as they are: its text is that span, not a copy.
int add_morpheme_span(mardok_candidate* c, int tag, const uint32_t* span, int n) {
  int i = mardok_array_add(&c->morphemes);
  if (i < 0) return -8;
  mardok_lattice_morpheme* m = mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i);
  m->text = mardok_morpheme_text{span, n};
  m->tag = (int8_t)tag;
  c->morphemes.count++;
  return 0;
}

// One morpheme reference of the match at `start` (length `len`) of word.
int decode_morpheme(const mardok_dic_trie* t, mardok_candidate* c, uint32_t ref, const uint32_t* word, int n,
                    int start, int len) {
  // The top two bits of the first byte choose the form: 0xC0 a span of the word plus x stored
  // codes, 0x80 a span alone, 0x40 k stored codes, 0 the whole match. The tag byte comes after
  // whatever the form stores.
  const uint8_t* m = t->morphs + sy_get_le16(t->offsets + 2 * ref);
  uint8_t u = m[0];
  int k = u & 0x3F;
  if ((u & 0xC0) == 0xC0) {
    int z = m[1], x = m[2];
    // z is the last position of the span, inclusive and counted from the match start, and it may
    // lie beyond the match, hence the test against the word's end. k = 0 and z = 1 give two codes.
    if (start + z >= n) return -9;
    return add_morpheme_codes(c, m[3 + 2 * x], word + start + k, z - k + 1, m + 3, x);
  }
  if (u & 0x80) {
    int z = m[1];
    if (start + z >= n) return -9;
    return add_morpheme_span(c, m[2], word + start + k, z - k + 1);
  }
  if (u & 0x40) return add_morpheme_codes(c, m[1 + 2 * k], nullptr, 0, m + 1, k);
  return add_morpheme_span(c, m[1], word + start, len);
}

mardok_lattice_morpheme* morpheme_at(const mardok_candidate* c, int i) {
  return mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i);
}

// Decides whether analysis c, to the left, may be joined to the copula-initial analysis k that
// follows it. It must be marked joinable by right == 1 and end in a PP or EF morpheme.
bool keep_with_continuation(mardok_candidate* c, const mardok_lookup_entry* match, const mardok_candidate* k) {
  int nm = c->morphemes.count;
  if (nm == 0) return false;
  if (morpheme_at(c, 0)->tag == MARDOK_TAG_CP && nm > match->length) return false;
  const mardok_lattice_morpheme* last = morpheme_at(c, nm - 1);
  int ll = last->text.length;
  uint32_t last_char = ll > 0 ? last->text.codes[ll - 1] : 0;
  if (k->morphemes.count > 0) {
    const mardok_morpheme_text* first = &morpheme_at(k, 0)->text;
    // Rejects a join where the same code would end one side and begin the other. An empty text
    // counts as 0 here, so two empty texts are rejected as well.
    if (last_char == (first->length > 0 ? first->codes[0] : 0)) return false;
  }
  if (last_char == 0xB4C2 || last_char == 0xC0CC || last_char == 0xB5B5) return false;  // 는 이 도
  if (c->right != 1) return false;
  if (last->tag != MARDOK_TAG_PP && last->tag != MARDOK_TAG_EF) return false;
  return true;
}

// A list starts with a count in 6 bits. Each analysis has a byte g telling whether left and right
// bytes follow and how many morpheme references come after them. p must pass over every byte of an
// analysis, even one that is then dropped, to reach the next.
int decode_analyses(const mardok_dic_trie* t, int64_t list, const uint32_t* word, int n, mardok_lookup_entry* match,
                    const mardok_candidate* cont) {
  match->candidates.count = 0;
  const uint8_t* a = t->area;
  int count = a[list] & 0x3F;
  int64_t p = list + 1;
  for (int i = 0; i < count; i++) {
    uint8_t g = a[p++];
    mardok_candidate* c = mardok_add_candidate(match);
    if (c == nullptr) return -8;
    if (g & 0x80) c->left = (int8_t)a[p++];
    if (g & 0x40) c->right = (int8_t)a[p++];
    for (int j = 0; j < (g & 0x3F); j++) {
      uint32_t ref = a[p++];
      // References below 128 take one byte, larger ones two, high part first: 0x81 0x02 gives
      // 0x102, or 258.
      if (ref & 0x80) ref = ((ref & 0x7F) << 8) | a[p++];
      int rc = decode_morpheme(t, c, ref, word, n, match->start, match->length);
      if (rc < 0) return rc;
    }
    if (cont == nullptr) {
      // A right value of 1 matters only to a join, so it is cleared when there is nothing to join.
      if (c->right == 1) c->right = 0;
      continue;
    }
    if (!keep_with_continuation(c, match, cont)) {
      // Takes back the candidate just added; the next one reuses its slot and is reset by
      // mardok_add_candidate.
      match->candidates.count--;
      continue;
    }
    c->right = 0;
    // The joined morphemes share the codes of the continuation's texts, which must therefore live
    // as long as this result.
    for (int j = 0; j < cont->morphemes.count; j++) {
      const mardok_lattice_morpheme* km = morpheme_at(cont, j);
      if (add_morpheme_span(c, km->tag, km->text.codes, km->text.length) < 0) return -8;
    }
  }
  return 0;
}

// The entry's top two bits tell where the word may stand: 0x40 has one list for any position, 0x80
// one that counts only when the match is the whole word, 0xC0 both. With 0xC0 the list for a part
// starts at e + 4, and the 3 bytes before it lead to the list for the whole word.
int decode_match(const mardok_dic_trie* t, mardok_lookup_result* r, mardok_lookup_entry* match, const uint32_t* word,
                 int n, const mardok_candidate* cont) {
  int64_t e = match->entry;
  uint8_t f = t->area[e];
  bool whole = match->length == n;
  switch (f & 0xC0) {
    case 0x40:
      r->status = MARDOK_LOOKUP_PART;
      return decode_analyses(t, e, word, n, match, cont);
    case 0x80:
      if (!whole) {
        r->status = MARDOK_LOOKUP_PART;
        // The match stays in the result, but without analyses.
        match->candidates.count = 0;
        return 0;
      }
      r->status = MARDOK_LOOKUP_WHOLE;
      return decode_analyses(t, e, word, n, match, nullptr);
    case 0xC0:
      if (whole) {
        r->status = MARDOK_LOOKUP_WHOLE;
        return decode_analyses(t, e + get24(t->area + e + 1), word, n, match, nullptr);
      }
      r->status = MARDOK_LOOKUP_PART;
      return decode_analyses(t, e + 4, word, n, match, nullptr);
    default:
      r->status = MARDOK_LOOKUP_INVALID;
      return -9;
  }
}

// extra is the length of the continuation standing to the right of e, 0 in the first pass. Only
// matches from before on are new and get decoded here.
int search_backward_from(const mardok_dic_trie* t, mardok_lookup_result* r, const uint32_t* word, int n, int s, int e,
                         const mardok_candidate* cont, int extra) {
  if (e < s) return 0;
  r->status = MARDOK_LOOKUP_PART;
  int32_t root = mardok_root_of(t, word[e]);
  if (root == -1) return 0;
  int before = r->entries.count;
  int rc = walk_backward(t, r, word, root, e - 1, s, e);
  if (rc < 0) return rc;
  if (r->entries.count == 0) return 0;
  // Marks the lengths that decoded matches already cover. With extra = 1, a new match of length 2
  // makes 3 in total and is left without analyses if a match of length 3 was there before.
  uint8_t marked[256] = {0};
  for (int i = 0; i < r->decoded && i < before; i++) {
    int len = match_at(r, i)->length;
    if (len >= 0 && len < 256) marked[len] = 1;
  }
  for (int i = before; i < r->entries.count; i++) {
    mardok_lookup_entry* m = match_at(r, i);
    int total = extra + m->length;
    if (total < 256 && marked[total]) continue;
    rc = decode_match(t, r, m, word, n, cont);
    if (rc < 0) return rc;
    // Widened only after decoding, since decode_morpheme takes the text of a plain reference from
    // the match's own length.
    if (cont != nullptr) {
      m->length += extra;
      m->end += extra;
    }
  }
  r->decoded = r->entries.count;
  return 0;
}

// Tests and sets in one step, so asking also marks the position. Position 10 is byte 1, mask 0x20.
// Positions from 64 on are not remembered and are searched every time.
bool searched(mardok_lookup_cursor* c, int i) {
  if (i < 0 || i >= 64) return false;
  uint8_t bit = (uint8_t)(0x80 >> (i % 8));
  bool was = (c->searched[i / 8] & bit) != 0;
  c->searched[i / 8] |= bit;
  return was;
}

// Resets only the counts; the blocks stay on the list until its owner empties it.
void empty(mardok_lookup_result* r) {
  r->entries.count = 0;
  r->decoded = 0;
  r->user_matches = 0;
}

// The trie a cursor's look-ups walk: the one it was bound to, else the
// system dictionary's trie of the look-up's direction.
const mardok_dic_trie* cursor_trie(const mardok_lookup_cursor* c, const mardok_dic_trie* dic_trie) {
  return c->trie != nullptr ? c->trie : dic_trie;
}

}  // namespace

void mardok_lookup_result_init(mardok_lookup_result* r, C_MBL* mbl) {
  memset(r, 0, sizeof *r);
  r->mbl = mbl;
  mardok_array_attach(&r->entries, mbl, sizeof(mardok_lookup_entry));
}

// Clears the marks but keeps the trie binding. The marks know positions, not words, so they must
// be cleared before the cursor serves another word.
void mardok_lookup_cursor_clear(mardok_lookup_cursor* c) { memset(c->searched, 0, sizeof c->searched); }

// Copies the codes, so the caller's buffer need not outlive the call, unlike with
// add_morpheme_span.
int mardok_add_morpheme(mardok_candidate* c, const uint32_t* codes, int len, int tag) {
  return add_morpheme_codes(c, tag, codes, len, nullptr, 0);
}

// Appends to the result without emptying it, which keeps the user matches that
// mardok_lookup_forward placed ahead.
int mardok_search_forward(const mardok_dic_trie* t, mardok_lookup_result* r, const uint32_t* word, int n, int s,
                          int e, int m) {
  r->status = MARDOK_LOOKUP_PART;
  if (s < 0 || s >= n || t->root == nullptr) return 0;
  if (e >= n) e = n - 1;
  int32_t root = mardok_root_of(t, word[s]);
  if (root == -1) return 0;
  int first = r->entries.count;
  int rc = walk_forward(t, r, word, root, s + 1, s, e);
  if (rc < 0) return rc;
  // Drops short matches by moving the others down in order. It starts at first, so earlier entries
  // are untouched.
  if (m > 1) {
    int k = first;
    for (int i = first; i < r->entries.count; i++)
      if (match_at(r, i)->length >= m) *match_at(r, k++) = *match_at(r, i);
    r->entries.count = k;
  }
  // Decodes from the longest match down and stops at one that is the whole word, or that has 5 or
  // more characters and some analysis. Shorter matches then stay without analyses. Stopping at the
  // whole word also keeps its status, which decoding a shorter match would overwrite.
  for (int i = r->entries.count - 1; i >= first; i--) {
    mardok_lookup_entry* mt = match_at(r, i);
    rc = decode_match(t, r, mt, word, n, nullptr);
    if (rc < 0) return rc;
    if ((s == 0 && mt->length == n) || (mt->length >= 5 && mt->candidates.count > 0)) break;
  }
  return 0;
}

void mardok_prefetch_forward(const mardok_lookup_cursor* c, const mardok_system_dic* d, const uint32_t* word,
                             int n) {
  const mardok_dic_trie* t = cursor_trie(c, &d->forward);
  if (t->root == nullptr) return;
  for (int s = 0; s < n; s++) {
    int32_t o = mardok_root_of(t, word[s]);
    // Negative roots stand for an absent character or a direct entry, so there is no node to ask
    // for.
    if (o >= 0 && o < t->area_size) __builtin_prefetch(t->area + o);
  }
}

int mardok_lookup_forward(const mardok_system_dic* d, mardok_lookup_cursor* c, mardok_lookup_result* r,
                          const uint32_t* word, int n, int s, int e, int m) {
  empty(r);
  // Marks are read and set only when m is 0; a call with a minimum length always searches. The
  // mark ignores e, so a repeat from the same s with another e also returns SEARCHED.
  if (m == 0 && searched(c, s)) {
    r->status = MARDOK_LOOKUP_SEARCHED;
    return 0;
  }
  int u = 0;
  int rc = mardok_search_user_dic(&d->user, r, word, n, s, &u);
  if (rc < 0) return rc;
  r->user_matches = u;
  if (u > 0 && s == 0) {
    int longest = 0;
    for (int i = 0; i < u; i++)
      if (match_at(r, i)->length > longest) longest = match_at(r, i)->length;
    // The system dictionary is skipped when user words starting at 0 cover the whole word, or all
    // but one character of a word of 6 or more. With n = 7 a user word of 6 is enough; with n = 5
    // one of 4 is not.
    if (longest == n || (n >= 6 && longest >= n - 1)) return 0;
  }
  return mardok_search_forward(cursor_trie(c, &d->forward), r, word, n, s, e, m);
}

int mardok_search_backward(const mardok_dic_trie* t, mardok_lookup_result* r, const uint32_t* word, int n, int s,
                           int e) {
  empty(r);
  if (t->root == nullptr || e < 0 || e >= n) return 0;
  int rc = search_backward_from(t, r, word, n, s, e, nullptr, 0);
  if (rc < 0) return rc;
  // Fixed before the second pass, so matches added by it are not extended again.
  int count = r->entries.count;
  for (int i = 0; i < count; i++) {
    mardok_lookup_entry* m = match_at(r, i);
    if (m->length == 1) continue;
    for (int j = 0; j < m->candidates.count; j++) {
      m = match_at(r, i);  // the entries array may have moved
      mardok_candidate* k = mardok_array_at<mardok_candidate>(&m->candidates, j);
      if (k->morphemes.count == 0 || morpheme_at(k, 0)->tag != MARDOK_TAG_CP) continue;
      if (m->length == 2 && k->morphemes.count >= 3) continue;
      // The copy stays in place while the search below adds matches.
      mardok_candidate copy = *k;
      // Searches for words ending just before this match. With e = 7 and length 2 they end at 5,
      // and one of length 3 becomes a match of length 5 ending at 7.
      rc = search_backward_from(t, r, word, n, s, e - m->length, &copy, m->length);
      if (rc < 0) return rc;
    }
  }
  r->status = MARDOK_LOOKUP_PART;
  return 0;
}

int mardok_lookup_backward(const mardok_system_dic* d, mardok_lookup_cursor* c, mardok_lookup_result* r,
                           const uint32_t* word, int n, int s, int e) {
  // Uses the same bits as the forward lookup, with nothing to tell directions apart, so each
  // direction needs its own cursor. The mark also ignores s.
  if (searched(c, e)) {
    empty(r);
    r->status = MARDOK_LOOKUP_SEARCHED;
    return 0;
  }
  return mardok_search_backward(cursor_trie(c, &d->backward), r, word, n, s, e);
}

int mardok_check_word(const mardok_dic_trie* t, const char* word, char* out, int size) {
  out[0] = 0;
  uint32_t codes[128];
  int n = 0;
  const uint8_t* b = (const uint8_t*)word;
  // Stops at 127 codes to keep a place for the closing 0. out[0] is written before any test, so
  // size must be at least 1.
  while (*b && n < 127) {
    // A high byte and the byte after it form one code, 0xB4 0xC2 giving 0xB4C2. A high byte at the
    // very end stands alone.
    if ((*b & 0x80) && b[1]) {
      codes[n++] = (uint32_t)(b[0] * 256 + b[1]);
      b += 2;
    } else {
      codes[n++] = *b++;
    }
  }
  codes[n] = 0;
  if (*b || n == 0) return 0;  // longer than any dictionary word
  // Everything the search allocates goes on this local list. Once it is set up, all paths must
  // reach the finalize call, so the loops below leave by break and not by return.
  C_MBL mbl;
  if (sy_mbl_init(&mbl, 16, 0x10000, nullptr) < 0) return -8;
  mardok_lookup_result r;
  mardok_lookup_result_init(&r, &mbl);
  int rc = mardok_search_forward(t, &r, codes, n, 0, n - 1, 0);
  int used = 0;
  // After a failed search nothing is written and out stays empty.
  for (int i = 0; rc == 0 && i < r.entries.count; i++) {
    mardok_lookup_entry* m = match_at(&r, i);
    for (int j = 0; j < m->candidates.count; j++) {
      mardok_candidate* c = mardok_array_at<mardok_candidate>(&m->candidates, j);
      // One analysis a piece, "[" and "]" around it; a morpheme that would
      // not fit whole ends the piece (four long ones pass 512 bytes).
      char piece[512];
      int k = snprintf(piece, sizeof piece, "[");
      for (int q = 0; q < c->morphemes.count; q++) {
        mardok_lattice_morpheme* lm = morpheme_at(c, q);
        char text[256];
        uint32_t tmp[64];
        // The text has no closing 0 and mardok_32_to_bytes gets no length, so the codes pass
        // through tmp, cut to 63 to leave one place free.
        int len = lm->text.length < 63 ? lm->text.length : 63;
        mardok_ncopy32(tmp, lm->text.codes, len);
        mardok_32_to_bytes(text, tmp);
        char one[300];
        int w = snprintf(one, sizeof one, "%s%s%s", q ? " " : "", text, mardok_fine_tag_name(lm->tag));
        // The 2 leaves room for "]" and the closing 0.
        if (w < 0 || w >= (int)sizeof one || k + w + 2 > (int)sizeof piece) break;
        memcpy(piece + k, one, (size_t)w + 1);
        k += w;
      }
      snprintf(piece + k, sizeof piece - k, "]");
      int plen = (int)strlen(piece);
      // Pieces are written whole or not at all, with 1 byte kept for the closing 0: with size 20
      // and 12 used, a piece of 8 is left out.
      if (used + plen + 1 > size) break;
      memcpy(out + used, piece, (size_t)plen + 1);
      used += plen;
    }
  }
  sy_mbl_finalize(&mbl);
  return rc;
}
