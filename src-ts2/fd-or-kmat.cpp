// Key-match rewriters; see fd-or-kmat.h.
#include "src-ts2/fd-or-kmat.h"

#include <stdio.h>
#include <string.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "sys/sy-msg.h"

namespace {

// A pool block with the site's own failure text.
char* pool_text(C_KEY_MATCH_REWRITER* k, int64_t size, const char* site) {
  char* p = (char*)smem_alloc(&k->pool, size);
  if (p == nullptr) sy_msg(k->msg, "cannot allocate %d bytes (%s)", (int)size, site);
  return p;
}

// 1 when the text is a key of the field with a post count above 0, 0 when
// not (a failed lookup counts as none), -1 on a failure of the reader.
int is_key_with_posts(C_KEY_MATCH_REWRITER* k, int32_t field_no, const char* text, int32_t length) {
  if (length <= 0) return 0;
  int32_t key_no = -1;
  int st = rdpt_find_exact_key(k->reader, field_no, text, length, &key_no);
  if (st < 0) return -1;
  if (st != 0) return 0;
  int32_t posts = 0, df = 0;
  if (rdpt_key_counters(k->reader, key_no, &posts, &df) < 0) return -1;
  return posts > 0 ? 1 : 0;
}

// With single-byte text of 10 bytes, repeated cuts leave 8, then 4, then 2 bytes: the step from 8
// takes four bytes at once, so no window of 6 is tried on that path.
int32_t cut_size(int32_t length) { return length == 8 ? 4 : 2; }

// The bytes of the whole characters that hold at least want bytes at the
// start of w[0..n), or at its end.
int32_t front_cut(const char* w, int32_t n, int charset, int32_t want) {
  // The cut ends on a character boundary, so it may take more than want: with want 2, a three-byte
  // character gives 3, and a one-byte character followed by a three-byte one gives 4.
  int32_t c = 0;
  while (c < want && c < n) c += kmat_char_width(w, c, n, charset);
  return c;
}
int32_t end_cut(const char* w, int32_t n, int charset, int32_t want) {
  // Character starts are found from the front: the trail byte of a double-
  // byte character may look like a lead byte.
  int32_t keep = 0;
  // keep ends at the last character start that still has want bytes after it. For two three-byte
  // characters and want 2 it is 3, so 3 bytes are cut. When n is below want it stays 0 and the
  // whole word is cut.
  for (int32_t i = 0; i < n && n - i >= want; i += kmat_char_width(w, i, n, charset)) keep = i;
  return n - keep;
}

// The values index kSites, so the order here and the order of its rows must stay the same.
enum Kind { kBipart, kTripart, kQuadpart };

// One split rewriting: the word without quotes, its cut points, the part
// copies and the output text.
struct Split {
  C_KEY_MATCH_REWRITER* k;
  int32_t field_no;
  uint32_t type1, type2;
  int charset;
  char* t;         // T, quotes removed, a final "*" kept
  int32_t length;  // bytes of T
  int32_t n;       // bytes of T without a final "*"
  char* part[4];
  char* out;
  // Points to out once a candidate has hits. The next candidate call would overwrite that text, so
  // the search must stop at the first hit.
  const char* found;

  int32_t next(int32_t p) const { return p + kmat_char_width(t, p, length, charset); }
  // A cut point must leave at least two bytes before a final "*" for the last part: with n = 5 the
  // last valid point is 3.
  int valid(int32_t p) const { return p < n && n - p >= 2; }

  // The parts between the cut points (0, the points, length).
  void cut(const int32_t* points, int count, int32_t* lengths) {
    // The points must ascend. The last part runs to length, not n, so it carries the final "*",
    // and that byte counts in its length when the callers compare sizes.
    int32_t from = 0;
    for (int i = 0; i <= count; i++) {
      const int32_t to = i < count ? points[i] : length;
      memcpy(part[i], t + from, (size_t)(to - from));
      part[i][to - from] = 0;
      lengths[i] = to - from;
      from = to;
    }
  }

  // 1 found, 0 not, 2 out of work or time (the search stops trying), -1
  // failure. mask: bit i joins part i.
  int candidate(int mask) {
    // The count runs across all split rewritings since the last kmr_begin_value, not just this
    // word, so an earlier word can use up the work left for a later one.
    if (k->candidates >= KMAT_MAX_CANDIDATES) return 2;
    C_SEARCH_CONTEXT* c = ts2ftbl_context(k->table);
    if (c != nullptr && ts2ftbl_search_timed_out(c)) return 2;
    k->candidates++;
    char* w = out;
    // Joined parts are separated by " ~1 ": parts "ab", "cd", "ef" with mask 0x5 give "ab ~1 ef".
    for (int i = 0; i < 4; i++) {
      if (!(mask & (1 << i))) continue;
      if (w != out) {
        memcpy(w, " ~1 ", 4);
        w += 4;
      }
      const size_t m = strlen(part[i]);
      memcpy(w, part[i], m);
      w += m;
    }
    *w = 0;
    int32_t hits = 0;
    if (kmr_count_hits(k, &hits, field_no, type1, type2, out, charset) < 0) return -1;
    if (hits <= 0) return 0;
    found = out;
    return 1;
  }

  // Moves the cut from front to back and stops at the first hit. A second part of three bytes or
  // fewer is left out: "abcdef" is tried as "a ~1 bcdef", "ab ~1 cdef", "abc", "abcd".
  int bipart() {
    int32_t lengths[2];
    for (int32_t p = next(0); valid(p); p = next(p)) {
      cut(&p, 1, lengths);
      int st = candidate(lengths[1] > 3 ? 0x3 : 0x1);
      if (st != 0) return st;
    }
    return 0;
  }

  // The second cut point moves fastest. When it runs out, the first advances one character and the
  // second restarts just behind it; if that is already invalid, every split has been tried.
  int tripart() {
    int32_t p[2], lengths[3];
    p[0] = next(0);
    p[1] = next(p[0]);
    for (;;) {
      if (!valid(p[1])) {
        p[0] = next(p[0]);
        p[1] = next(p[0]);
        if (!valid(p[1])) return 0;
      }
      cut(p, 2, lengths);
      int st = candidate(lengths[2] > 3 ? 0x7 : 0x3);
      // Only when the first form had no hits is the middle part dropped, and only if it is at most
      // five bytes, so that a long piece of the word is not ignored.
      if (st == 0 && lengths[1] <= 5) st = candidate(0x5);
      if (st != 0) return st;
      p[1] = next(p[1]);
    }
  }

  // Works like an odometer over three cut points: the last moves fastest, and each one that runs
  // out advances the point before it and restarts those behind it.
  int quadpart() {
    int32_t p[3], lengths[4];
    p[0] = next(0);
    p[1] = next(p[0]);
    p[2] = next(p[1]);
    for (;;) {
      if (!valid(p[2])) {
        p[1] = next(p[1]);
        p[2] = next(p[1]);
        if (!valid(p[2])) {
          p[0] = next(p[0]);
          p[1] = next(p[0]);
          p[2] = next(p[1]);
          if (!valid(p[2])) return 0;
        }
      }
      cut(p, 3, lengths);
      // For one set of cut points, state 1 joins all four parts and the later states leave parts
      // out. The lengths decide which states are visited, and any nonzero result ends the whole
      // search.
      for (int state = 1; state != 0; state = kmr_quadpart_next(state, lengths)) {
        int st = candidate(kmr_quadpart_state(state, lengths));
        if (st != 0) return st;
      }
      p[2] = next(p[2]);
    }
  }
};

// The site codes of a split rewriter's blocks.
struct SplitSites {
  const char* copy;
  const char* parts[4];
  const char* out;
};

const SplitSites kSites[3] = {
    {"C720111", {"C72011", "C72012", nullptr, nullptr}, "C720121"},
    {"C720112", {"C71911", "C71912", "C71913", nullptr}, "C71519"},
    {"C720113", {"C71911", "C71912", "C71913", "C75913"}, "C71519"},
};

// The returned text lives in the rewriter's pool, which the next rewriting resets, so a caller
// must be done with it by then. When no candidate hits, or the limit on work or time is met, the
// result is the word with its quotes removed.
int split(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset, Kind kind) {
  smem_reset(&k->pool);
  *out = word;
  if (word == nullptr) word = "";
  const SplitSites& sites = kSites[kind];
  const int64_t size = (int64_t)strlen(word);
  Split s;
  memset(&s, 0, sizeof s);
  s.k = k;
  s.field_no = field_no;
  s.charset = charset;
  if ((s.t = pool_text(k, size + 1, sites.copy)) == nullptr) return -1;
  for (const char* c = word; *c != 0; c++)
    if (*c != '"') s.t[s.length++] = *c;
  s.t[s.length] = 0;
  *out = s.t;
  // For "abc*" length is 4 and n is 3: cut points are judged against n, while the star stays with
  // the last part.
  s.n = s.length > 0 && s.t[s.length - 1] == '*' ? s.length - 1 : s.length;
  const int parts = kind == kBipart ? 2 : kind == kTripart ? 3 : 4;
  for (int i = 0; i < parts; i++)
    if ((s.part[i] = pool_text(k, (int64_t)s.length + 1, sites.parts[i])) == nullptr) return -1;
  for (int i = parts; i < 4; i++) s.part[i] = s.t + s.length;  // never joined
  // The parts together never exceed the word's size and at most three separators of four bytes are
  // added, so the joined text fits.
  if ((s.out = pool_text(k, 2 * size + 1024, sites.out)) == nullptr) return -1;
  int32_t chars = 0;
  for (int32_t i = 0; i < s.n; i = s.next(i)) chars++;
  // The number of splits grows with the square or cube of the character count for three and four
  // parts, so a longer word is returned uncut, without quotes.
  if (chars > KMAT_MAX_CUT_CHARACTERS) return 0;
  if (ts2ftbl_field_type(k->table, k->msg, field_no, &s.type1, &s.type2) < 0) return -1;
  const int st = kind == kBipart ? s.bipart() : kind == kTripart ? s.tripart() : s.quadpart();
  if (st < 0) return -1;
  if (st == 1) *out = s.found;
  return 0;
}

}  // namespace

// Charset 4 is read as UTF-8; in any other, a byte from 0x80 up starts a two-byte character. A
// malformed or truncated sequence counts as one byte. The result is never 0, which the loops that
// step by it need to end.
int32_t kmat_char_width(const char* w, int32_t i, int32_t n, int charset) {
  const unsigned char c = (unsigned char)w[i];
  if (c < 0x80) return 1;
  if (charset != 4) return i + 1 < n ? 2 : 1;
  const int32_t width = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 1) : c >= 0xC2 ? 2 : 1;
  if (i + width > n) return 1;
  for (int32_t k = 1; k < width; k++)
    if (((unsigned char)w[i + k] & 0xC0) != 0x80) return 1;
  return width;
}

// Lists shrinking windows, two cut at the end, then two cut at the front, in turn. Ten single-byte
// characters give (0,8), (0,4), (2,8), (6,4), (0,2) as (from, length). The first side that cannot
// be cut further ends the list for both.
int32_t kmat_sub_key_windows(const char* word, int32_t n, int charset, int32_t* from, int32_t* length,
                             int32_t room) {
  int32_t count = 0;
  int32_t a_len = n;
  int32_t b_from = 0, b_len = n;
  for (;;) {
    for (int k = 0; k < 2; k++) {
      if (a_len <= 2 || count >= room) return count;
      const int32_t c = end_cut(word, a_len, charset, cut_size(a_len));
      // A cut that would take everything left, as with one three-byte character, stops here rather
      // than list an empty window.
      if (c >= a_len) return count;
      a_len -= c;
      from[count] = 0;
      length[count++] = a_len;
    }
    for (int k = 0; k < 2; k++) {
      if (b_len <= 2 || count >= room) return count;
      const int32_t c = front_cut(word + b_from, b_len, charset, cut_size(b_len));
      if (c >= b_len) return count;
      b_from += c;
      b_len -= c;
      from[count] = b_from;
      length[count++] = b_len;
    }
  }
}

// Releases nothing, so on a rewriter already in use it must follow the frees that kmr_reset does.
// The reader starts null and has to be set before any lookup or count.
void kmr_init(C_KEY_MATCH_REWRITER* k, char* msg, C_TABLE_HANDLE* h) {
  k->msg = msg;
  k->table = h;
  k->reader = nullptr;
  smem_init(&k->pool, msg);
  wparse_init(&k->parser, msg, h);
  fdeva_init(&k->evaluator, nullptr, msg, h);
  k->candidates = 0;
}

void kmr_reset(C_KEY_MATCH_REWRITER* k) {
  // kmr_init clears the reader, so it is kept aside and put back; the candidate count does start
  // again from 0.
  C_POSTING_READER* reader = k->reader;
  smem_free(&k->pool);
  wparse_free(&k->parser);
  fdeva_free(&k->evaluator);
  kmr_init(k, k->msg, k->table);
  k->reader = reader;
}

void kmr_begin_value(C_KEY_MATCH_REWRITER* k) { k->candidates = 0; }

// A word that is itself a key with posts is returned as it stands. Otherwise the first window that
// is such a key wins, so the window order decides which shorter key is preferred. Without one the
// word is returned unchanged. The word must not be null.
int kmr_subkey(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset) {
  smem_reset(&k->pool);
  *out = word;
  const int32_t n = (int32_t)strlen(word);
  int st = is_key_with_posts(k, field_no, word, n);
  if (st != 0) return st < 0 ? -1 : 0;
  // The two working copies: A loses characters at its end, B at its start.
  char* a = pool_text(k, (int64_t)n + 1, "C71811");
  char* b = a != nullptr ? pool_text(k, (int64_t)n + 1, "C71812") : nullptr;
  if (b == nullptr) return -1;
  memcpy(a, word, (size_t)n + 1);
  memcpy(b, word, (size_t)n + 1);
  // Every cut takes at least one byte off one of the two copies.
  const int32_t room = 2 * n + 2;
  // One block holds both arrays of room entries, four bytes an entry: from first, length behind
  // it.
  int32_t* from = (int32_t*)smem_alloc(&k->pool, 8 * (int64_t)room);
  if (from == nullptr) return sy_msg(k->msg, "cannot allocate %d bytes (C71811)", (int)(8 * room));
  int32_t* length = from + room;
  const int32_t count = kmat_sub_key_windows(word, n, charset, from, length, room);
  for (int32_t i = 0; i < count; i++) {
    const char* w = (from[i] == 0 ? a : b) + from[i];
    if ((st = is_key_with_posts(k, field_no, w, length[i])) < 0) return -1;
    if (st == 1) {
      char* r = pool_text(k, (int64_t)length[i] + 1, "C1823");
      if (r == nullptr) return -1;
      memcpy(r, w, (size_t)length[i]);
      r[length[i]] = 0;
      *out = r;
      return 0;
    }
  }
  return 0;
}

int kmr_superkey(C_KEY_MATCH_REWRITER* k, const char** out, int32_t /*field_no*/, const char* word) {
  smem_reset(&k->pool);
  *out = word;
  const int64_t size = (int64_t)strlen(word) + 16;
  char* r = pool_text(k, size, "C2823");
  if (r == nullptr) return -1;
  snprintf(r, (size_t)size, "%s*", word);
  *out = r;
  return 0;
}

int kmr_same(C_KEY_MATCH_REWRITER* k, const char** out, int32_t /*field_no*/, const char* word) {
  smem_reset(&k->pool);
  *out = word;
  return 0;
}

int kmr_bipart(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset) {
  return split(k, out, field_no, word, charset, kBipart);
}

int kmr_tripart(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset) {
  return split(k, out, field_no, word, charset, kTripart);
}

int kmr_quadpart(C_KEY_MATCH_REWRITER* k, const char** out, int32_t field_no, const char* word, int charset) {
  return split(k, out, field_no, word, charset, kQuadpart);
}

// Parses and evaluates the text as a boolean expression on one field and keeps only the number of
// results. A parse status above 0 leaves the count at 0 and is not a failure.
int kmr_count_hits(C_KEY_MATCH_REWRITER* k, int32_t* count, int32_t field_no, uint32_t type1, uint32_t type2,
                   const char* text, int charset) {
  *count = 0;
  k->evaluator.reader = k->reader;
  const int32_t types[2] = {(int32_t)type1, (int32_t)type2};
  const int32_t fields[1] = {field_no};
  int st = parse_word_expr(&k->parser, types, text, FDEVA_BOOLEAN);
  if (st == 0)
    st = fdeva_eval_tree(&k->evaluator, wparse_root(&k->parser), fields, 1, field_no, (int32_t)type1,
                         (int32_t)type2, 1, FDEVA_BOOLEAN, 0, charset);
  // Read before the result arrays are taken from the evaluator. They are taken and freed after a
  // failure too, so that nothing is carried into the next candidate.
  if (st == 0) *count = k->evaluator.result_count;
  int32_t* ids = nullptr;
  uint32_t* ranks = nullptr;
  uint16_t* masks = nullptr;
  int32_t n = 0;
  fdeva_take_result(&k->evaluator, &ids, &ranks, &masks, &n);
  wnode_free_array(ids);
  wnode_free_array(ranks);
  wnode_free_array(masks);
  return st < 0 ? -1 : 0;
}

// Each state from 2 on leaves out one part: the fourth, third, second, then first. The last part
// still in the mask is dropped as well when it has two bytes or fewer, so state 2 with a two-byte
// third part gives 0x3.
int kmr_quadpart_state(int state, const int32_t* l) {
  switch (state) {
    case 1:
      return 0xF;
    case 2:
      return l[2] > 2 ? 0x7 : 0x3;
    case 3:
      return l[3] > 2 ? 0xB : 0x3;
    case 4:
      return l[3] > 2 ? 0xD : 0x5;
    case 5:
      return l[3] > 2 ? 0xE : 0x6;
    default:
      return 0;
  }
}

// Moving to state r + 1 requires that the part it leaves out has at most four bytes and that some
// other part has more than two; states that fail this are skipped. Lengths {1, 6, 2, 5} visit
// states 1, 3 and 5, giving masks 0xF, 0xB and 0xE.
int kmr_quadpart_next(int state, const int32_t* l) {
  for (int r = state; r >= 1 && r <= 4; r++) {
    bool holds = false;
    switch (r) {
      case 1:
        holds = l[3] <= 4 && !(l[0] <= 2 && l[1] <= 2 && l[2] <= 2);
        break;
      case 2:
        holds = l[2] <= 4 && (l[0] > 2 || l[1] > 2 || l[3] > 2);
        break;
      case 3:
        holds = l[1] <= 4 && (l[0] > 2 || l[2] > 2 || l[3] > 2);
        break;
      case 4:
        holds = l[0] <= 4 && (l[1] > 2 || l[2] > 2 || l[3] > 2);
        break;
    }
    if (holds) return r + 1;
  }
  return 0;
}
