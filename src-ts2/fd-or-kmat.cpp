// Key-match rewriters; see fd-or-kmat.h.
#include "src-ts2/fd-or-kmat.h"

#include <string.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/fd-or-wparse.h"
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

}  // namespace

int kmat_sub_key(C_WORD_EXPR_BUILDER* b, int32_t field_no, const char* word, const char** out) {
  *out = word;
  const int32_t n = (int32_t)strlen(word);
  int st = is_key_with_posts(b, field_no, word, n);
  if (st != 0) return st < 0 ? -1 : 0;
  // The end of copy a is cut, the start of copy b; each copy is a window of
  // the word.
  int32_t a_len = n;
  int32_t b_from = 0, b_len = n;
  for (;;) {
    for (int k = 0; k < 2; k++) {
      if (a_len <= 2) return 0;
      a_len -= cut_size(a_len);
      if ((st = is_key_with_posts(b, field_no, word, a_len)) < 0) return -1;
      if (st == 1) {
        if ((*out = pool_copy(b, word, a_len)) == nullptr) return -1;
        return 0;
      }
    }
    for (int k = 0; k < 2; k++) {
      if (b_len <= 2) return 0;
      const int32_t c = cut_size(b_len);
      b_from += c;
      b_len -= c;
      if ((st = is_key_with_posts(b, field_no, word + b_from, b_len)) < 0) return -1;
      if (st == 1) {
        if ((*out = pool_copy(b, word + b_from, b_len)) == nullptr) return -1;
        return 0;
      }
    }
  }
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

// The character starts of a word: a byte of 0x80 or more starts a
// character of two bytes (three for charset 4, UTF-8).
int32_t character_starts(const char* w, int32_t n, int charset, int32_t* starts, int32_t room) {
  int32_t k = 0;
  for (int32_t i = 0; i < n && k < room;) {
    starts[k++] = i;
    const int width = (unsigned char)w[i] >= 0x80 ? (charset == 4 ? 3 : 2) : 1;
    i += width;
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

  // 1 found, 0 not, -1 failure.
  int try_cuts() {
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
