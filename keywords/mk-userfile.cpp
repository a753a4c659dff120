// The user dictionary text file: one entry per line, in code page 949.
//
//   W                      title W, one morpheme W/NN
//   W .                    the same, a match counts as a whole word
//   W1 W2 ... Wk           title W1W2...Wk, morphemes W1 ... Wk, each NN
//   W [ M1/T1 M2/T2 ... ]  title W with the morphemes given
//   W { M1/T1 ... }        the same, a match counts as a whole word
//
// Tokens: blanks (space, tab, CR, LF) separate; "[", "]", "{", "}", "/" and
// "." are symbols; a word is at most 127 bytes (the rest starts the next
// token). Titles hold at most 127 bytes, entries at most 24 morphemes of at
// most 31 characters; longer ones are refused with a message.
#include <stdio.h>
#include <string.h>

#include "keywords/mk-codes.h"
#include "keywords/mk-tags.h"
#include "keywords/mk-userdic.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const int kMaxMorphemes = 24;
const int kMaxCodes = 31;

// One line after parsing: text and tag are parallel arrays with n entries in use, and flag is 1
// when a match counts as a whole word.
struct parsed_line {
  char title[128];
  int n;
  char text[kMaxMorphemes][128];
  int tag[kMaxMorphemes];
  int flag;
};

// tok is overwritten by every call of next, so a caller that needs a token later must copy it.
// symbol tells a one-character symbol from a word; a word with no characters means the end of the
// line.
struct lexer {
  const char* line;
  int pos;
  char tok[128];
  bool symbol;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The test of c is needed because strchr also finds the terminator, which would turn the end of
// the line into a symbol. Scanning by bytes does not split a character, since second bytes in code
// page 949 are letters or values from 0x81 up.
bool is_symbol(char c) { return c && strchr("[]{}/.", c) != nullptr; }

// The next token; an empty word at the end of the line.
void next(lexer* l) {
  while (is_blank(l->line[l->pos])) l->pos++;
  l->symbol = false;
  char c = l->line[l->pos];
  if (is_symbol(c)) {
    l->tok[0] = c;
    l->tok[1] = 0;
    l->symbol = true;
    l->pos++;
    return;
  }
  int n = 0;
  while (n < 127 && l->line[l->pos] && !is_blank(l->line[l->pos]) && !is_symbol(l->line[l->pos]))
    l->tok[n++] = l->line[l->pos++];
  l->tok[n] = 0;
}

bool empty(const lexer* l) { return !l->symbol && l->tok[0] == 0; }

// Returns -1 in every case, so a caller can report and leave in one statement. For errors met
// while parsing, pos is the number of bytes read up to the end of the current token.
int fail(char* msg, const char* path, int line_no, int pos, const char* what) {
  char name[64];
  sy_msg(msg, "%s(%d:%d) %s", sy_shorten_name(name, sizeof name, path), line_no, pos, what);
  return -1;
}

int codes_of(const char* text) {
  uint32_t codes[256];
  mardok_bytes_to32(codes, text);
  return mardok_len32(codes);
}

// Both limits are checked before anything is written, so n never passes the arrays. The length
// limit counts character codes, not bytes.
int add_morpheme(parsed_line* p, char* msg, const char* path, int line_no, int pos, const char* text, int tag) {
  if (p->n >= kMaxMorphemes) return fail(msg, path, line_no, pos, "too many morphemes (<= 24).");
  if (codes_of(text) > kMaxCodes) return fail(msg, path, line_no, pos, "morpheme too long (<= 31).");
  snprintf(p->text[p->n], sizeof p->text[0], "%s", text);
  p->tag[p->n] = tag;
  p->n++;
  return 0;
}

int join_title(parsed_line* p, char* msg, const char* path, int line_no, int pos, const char* word) {
  // The terminator needs the 128th byte: a title of 100 bytes takes a word of 27 but not one of
  // 28.
  if (strlen(p->title) + strlen(word) >= 128) {
    char text[64];
    snprintf(text, sizeof text, "title word too long (<= %d).", 127);
    return fail(msg, path, line_no, pos, text);
  }
  strcat(p->title, word);
  return 0;
}

// Gives 0 for a parsed line, 1 for a blank one and -1 after a message. The token after the title
// picks the form: nothing or "." makes the title its own morpheme, a word starts a compound, and
// an opening bracket starts a list with tags.
int parse(char* msg, const char* path, int line_no, const char* line, parsed_line* p) {
  memset(p, 0, sizeof *p);
  lexer l{line, 0, {0}, false};
  next(&l);
  if (empty(&l)) return 1;
  if (l.symbol) return fail(msg, path, line_no, l.pos, "no title word.");
  snprintf(p->title, sizeof p->title, "%s", l.tok);
  char first[128];
  snprintf(first, sizeof first, "%s", l.tok);
  next(&l);
  if (empty(&l) || (l.symbol && l.tok[0] == '.')) {
    p->flag = l.symbol ? 1 : 0;
    return add_morpheme(p, msg, path, line_no, l.pos, first, MARDOK_TAG_NN);
  }
  if (!l.symbol) {
    if (add_morpheme(p, msg, path, line_no, l.pos, first, MARDOK_TAG_NN) < 0) return -1;
    // Each turn adds the current word to the title and to the morphemes: "ab cd ef" gives the
    // title "abcdef" and three morphemes. The first word was added before the loop because the
    // title already holds it.
    for (;;) {
      if (join_title(p, msg, path, line_no, l.pos, l.tok) < 0) return -1;
      if (add_morpheme(p, msg, path, line_no, l.pos, l.tok, MARDOK_TAG_NN) < 0) return -1;
      next(&l);
      if (empty(&l)) return 0;
      if (l.symbol) return fail(msg, path, line_no, l.pos, "word required.");
    }
  }
  char close;
  if (l.tok[0] == '[') close = ']';
  else if (l.tok[0] == '{') close = '}';
  else return fail(msg, path, line_no, l.pos, "syntax error.");
  p->flag = close == '}';
  for (;;) {
    next(&l);
    if (l.symbol && l.tok[0] == close) return 0;
    if (empty(&l)) return fail(msg, path, line_no, l.pos, "']' required.");
    if (l.symbol) return fail(msg, path, line_no, l.pos, "word required.");
    // The morpheme's text is copied because reading "/" and the tag overwrites the token.
    char text[128];
    snprintf(text, sizeof text, "%s", l.tok);
    next(&l);
    if (!(l.symbol && l.tok[0] == '/')) return fail(msg, path, line_no, l.pos, "'/' required.");
    next(&l);
    if (l.symbol || empty(&l)) return fail(msg, path, line_no, l.pos, "symbol required.");
    int tag = mardok_find_tag(l.tok);
    if (tag < 0) {
      char what[200];
      snprintf(what, sizeof what, "unknown tag '%s'.", l.tok);
      return fail(msg, path, line_no, l.pos, what);
    }
    if (add_morpheme(p, msg, path, line_no, l.pos, text, tag) < 0) return -1;
  }
}

int pack(char* msg, const char* path, int line_no, const parsed_line* p, uint8_t* buf, int* length) {
  int n = 0;
  buf[n++] = (uint8_t)p->flag;
  buf[n++] = (uint8_t)p->n;
  for (int i = 0; i < p->n; i++) {
    uint32_t codes[256];
    mardok_bytes_to32(codes, p->text[i]);
    int k = mardok_len32(codes);
    // Needed besides the morpheme limits, because 24 morphemes of 31 codes would take 2 + 24 * 126
    // = 3026 bytes. Eight such morphemes end at byte 1010; a ninth gives 1010 + 124 + 2 = 1136 and
    // is refused.
    if (n + 4 * k + 2 >= 1024) return fail(msg, path, line_no, 1, "entry too big.");
    // The order of count, codes and tag must stay as decode_user_entry in mk-userdic.cpp reads it.
    buf[n++] = (uint8_t)k;
    for (int j = 0; j < k; j++, n += 4) sy_put_le32(buf + n, codes[j]);
    buf[n++] = (uint8_t)p->tag[i];
  }
  *length = n;
  return 0;
}

}  // namespace

int mardok_add_user_line(mardok_user_dic* d, char* msg, const char* path, int line_no, const char* line) {
  parsed_line p;
  int rc = parse(msg, path, line_no, line, &p);
  if (rc == 1) return 0;
  if (rc < 0) return -1;
  uint8_t buf[1024];
  int length = 0;
  if (pack(msg, path, line_no, &p, buf, &length) < 0) return -1;
  // The line is packed in a local buffer first, so a line refused by the parser or by pack takes
  // nothing from the block list, and the record gets exactly its length. The trie keeps this
  // pointer, so the record has to be in the dictionary's own list and not on the stack.
  uint8_t* entry = (uint8_t*)sy_mbl_alloc(&d->entries, length);
  if (entry == nullptr) return fail(msg, path, line_no, 1, "too big to load.");
  memcpy(entry, buf, (size_t)length);
  uint32_t title[256];
  mardok_bytes_to32(title, p.title);
  if (mardok_user_dic_insert(d, title, mardok_len32(title), entry) < 0)
    return fail(msg, path, line_no, 1, "too big to load.");
  return 0;
}

int mardok_read_text_file(mardok_user_dic* d, char* msg, const char* path) {
  // The old entries are dropped before the path is looked at, so a missing name or a file that
  // cannot be opened leaves an empty dictionary.
  int rc = mardok_load_user_dic(d, msg);
  if (rc < 0) return rc;
  if (path == nullptr || path[0] == 0) {
    sy_msg(msg, "file name not specified.");
    return -5;
  }
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    sy_msg(msg, "cannot open file '%s'.", path);
    return -5;
  }
  char line[2048];
  int line_no = 0;
  rc = 0;
  while (fgets(line, sizeof line, f)) {
    line_no++;
    if (mardok_add_user_line(d, msg, path, line_no, line) < 0) {
      rc = -1;
      break;
    }
  }
  fclose(f);
  return rc;
}
