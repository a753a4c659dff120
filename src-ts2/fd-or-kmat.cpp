// Key-match rewriters; see fd-or-kmat.h.
#include "src-ts2/fd-or-kmat.h"

#include <string.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/fd-or-wparse.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "sys/sy-msg.h"

namespace {

// 1 when the text is a key of the field with a post count above 0, 0 when
// not, -1 on a failure of the reader.
int is_key_with_posts(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* text, int32_t length) {
  if (length <= 0) return 0;
  int32_t key_no = -1;
  int st = rdpt_find_exact_key(b->reader, field_no, text, length, &key_no);
  if (st < 0) return -1;
  if (st != 0) return 0;
  int32_t posts = 0, df = 0;
  if (rdpt_key_counters(b->reader, key_no, &posts, &df) < 0) return -1;
  return posts > 0 ? 1 : 0;
}

char* pool_copy(C_WORD_EXPR_BUILDER* b, const char* text, int32_t length) {
  char* out = (char*)smem_alloc(&b->pool, (int64_t)length + 1);
  if (out == nullptr) return nullptr;
  memcpy(out, text, (size_t)length);
  out[length] = 0;
  return out;
}

int32_t cut_size(int32_t length) { return length == 8 ? 4 : 2; }

// The bytes of the whole characters that hold at least want bytes at the
// start of w[0..n), or at its end.
int32_t front_cut(const char* w, int32_t n, int charset, int32_t want) {
  int32_t c = 0;
  while (c < want && c < n) c += kmat_char_width(w, c, n, charset);
  return c;
}
int32_t end_cut(const char* w, int32_t n, int charset, int32_t want) {
  // Character starts are found from the front: the trail byte of a double-
  // byte character may look like a lead byte.
  int32_t keep = 0;
  for (int32_t i = 0; i < n && n - i >= want; i += kmat_char_width(w, i, n, charset)) keep = i;
  return n - keep;
}

}  // namespace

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

int32_t kmat_sub_key_windows(const char* word, int32_t n, int charset, int32_t* from, int32_t* length,
                             int32_t room) {
  int32_t count = 0;
  int32_t a_len = n;
  int32_t b_from = 0, b_len = n;
  for (;;) {
    for (int k = 0; k < 2; k++) {
      if (a_len <= 2 || count >= room) return count;
      const int32_t c = end_cut(word, a_len, charset, cut_size(a_len));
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

int kmat_sub_key(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* word, int charset, const char** out) {
  *out = word;
  const int32_t n = (int32_t)strlen(word);
  int st = is_key_with_posts(b, field_no, word, n);
  if (st != 0) return st < 0 ? -1 : 0;
  // Every cut takes at least one byte off one of the two copies.
  const int32_t room = 2 * n + 2;
  int32_t* from = (int32_t*)smem_alloc(&b->pool, 8 * (int64_t)room);
  if (from == nullptr) return -1;
  int32_t* length = from + room;
  const int32_t count = kmat_sub_key_windows(word, n, charset, from, length, room);
  for (int32_t i = 0; i < count; i++) {
    if ((st = is_key_with_posts(b, field_no, word + from[i], length[i])) < 0) return -1;
    if (st == 1) {
      if ((*out = pool_copy(b, word + from[i], length[i])) == nullptr) return -1;
      return 0;
    }
  }
  return 0;
}

int kmat_count_hits(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* text, int language, int charset,
                    int32_t* hits) {
  *hits = 0;
  uint32_t t1 = 0, t2 = 0;
  if (ts2ftbl_field_type(b->table, b->msg, field_no, &t1, &t2) < 0) return -1;
  C_WORD_PARSER p;
  wparse_init(&p, b->msg, b->table);
  C_WORD_EVALUATOR ev;
  fdeva_init(&ev, b->reader, b->msg, b->table);
  const int32_t types[2] = {(int32_t)t1, (int32_t)t2};
  const int32_t fields[1] = {field_no};
  int st = parse_word_expr(&p, types, text, FDEVA_BOOLEAN);
  if (st == 0)
    st = fdeva_eval_tree(&ev, wparse_root(&p), fields, 1, field_no, (int32_t)t1, (int32_t)t2, 1, FDEVA_BOOLEAN,
                         language, charset);
  if (st == 0) *hits = ev.result_count;
  fdeva_free(&ev);
  wparse_free(&p);
  return st < 0 ? -1 : 0;
}

namespace {

// The character starts of a word (kmat_char_width).
int32_t character_starts(const char* w, int32_t n, int charset, int32_t* starts, int32_t room) {
  int32_t k = 0;
  for (int32_t i = 0; i < n && k < room;) {
    starts[k++] = i;
    i += kmat_char_width(w, i, n, charset);
  }
  return k;
}

struct CutSearch {
  C_WORD_EXPR_BUILDER* b;
  int32_t field_no;
  int language, charset;
  const char* word;  // quotes removed
  int32_t length;
  int32_t starts[KMAT_MAX_CUT_CHARACTERS + 1];
  int32_t chars;
  int parts;
  int32_t cuts[3];  // character indexes where parts 2.. begin
  C_WORK_BUFFER text;
  const char* found;

  // 1 found, 0 not, 2 out of work or time (the search stops trying), -1
  // failure.
  int try_cuts() {
    if (b->candidates >= KMAT_MAX_CANDIDATES) return 2;
    C_SEARCH_CONTEXT* c = ts2ftbl_context(b->table);
    if (c != nullptr && ts2ftbl_search_timed_out(c)) return 2;
    b->candidates++;
    wmbuf_set_text(&text, "");
    int32_t from = 0;
    for (int i = 0; i < parts; i++) {
      const int32_t to = i + 1 < parts ? starts[cuts[i]] : length;
      const int32_t n = to - from;
      if (i > 0 && n <= 3) {
        from = to;
        continue;
      }
      if (i > 0 && wmbuf_append_text(&text, " ~1 ") < 0) return -1;
      if (wmbuf_append(&text, word + from, n) < 0) return -1;
      from = to;
    }
    int32_t hits = 0;
    if (kmat_count_hits(b, field_no, text.data, language, charset, &hits) < 0) return -1;
    if (hits <= 0) return 0;
    found = pool_copy(b, text.data, text.length);
    return found != nullptr ? 1 : -1;
  }
  // Cut points in increasing order, the earliest first.
  int choose(int i, int32_t first) {
    if (i == parts - 1) return try_cuts();
    // parts is at most 4, so i stays below the cut array's size; said here
    // so that no compiler reads an unbounded walk into it.
    if (i >= (int)(sizeof cuts / sizeof cuts[0])) return 0;
    for (int32_t c = first; c < chars; c++) {
      cuts[i] = c;
      int st = choose(i + 1, c + 1);
      if (st != 0) return st;
    }
    return 0;
  }
};

}  // namespace

int kmat_cut_parts(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* word, int parts, int language,
                   int charset, const char** out) {
  *out = word;
  const int32_t n = (int32_t)strlen(word);
  char* plain = (char*)smem_alloc(&b->pool, (int64_t)n + 1);
  if (plain == nullptr) return -1;
  int32_t k = 0;
  for (int32_t i = 0; i < n; i++)
    if (word[i] != '"') plain[k++] = word[i];
  plain[k] = 0;
  CutSearch s;
  s.b = b;
  s.field_no = field_no;
  s.language = language;
  s.charset = charset;
  s.word = plain;
  s.length = k;
  s.parts = parts;
  s.found = nullptr;
  s.chars = character_starts(plain, k, charset, s.starts, KMAT_MAX_CUT_CHARACTERS + 1);
  // A final "*" stays with the last part: it is no place to cut.
  if (s.chars > 0 && plain[k - 1] == '*' && s.starts[s.chars - 1] == k - 1) s.chars--;
  if (s.chars > KMAT_MAX_CUT_CHARACTERS || parts < 2 || parts > 4 || s.chars < parts) return 0;
  wmbuf_init(&s.text, b->msg);
  // Cuts begin after the first character: parts are never empty.
  int st = s.choose(0, 1);
  wmbuf_free(&s.text);
  if (st < 0) return -1;
  if (st == 1) *out = s.found;
  return 0;
}
