// Parsing, blanking and writing back the inline markup of a TEXT value.
#include "src-ts/ts-rtm.h"

#include <string.h>
#include <strings.h>

#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

// Blanks the inline markup of a text in place and can write it back later. rtm_parse takes on only
// a text with an opening wrapper, blanks the wrappers, then has scan walk the bytes and hand each
// value tag, comment and highlight to a helper. The helper notes the piece in a list on the
// C_MARKUP before it alters the text, which lets put_back restore it after a failure or in
// rtm_free. The two lookups read the results between rtm_parse and rtm_free. The markup object and
// its records share one chain of blocks.
struct T_RTM_BLOCK {
  T_RTM_BLOCK* next;
  int32_t size;  // bytes after the header
  int32_t used;
};

namespace {

const int kBlockSize = 1000;
const char kRtmTag[] = "src-ts/ts-rtm";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

uint8_t* block_data(T_RTM_BLOCK* b) { return (uint8_t*)(b + 1); }

T_RTM_BLOCK* new_block(int32_t size) {
  T_RTM_BLOCK* b = (T_RTM_BLOCK*)sfile_mem_alloc(wsp_heap(), kRtmTag, __LINE__, sizeof(T_RTM_BLOCK) + (size_t)size);
  if (b == nullptr) return nullptr;
  b->next = nullptr;
  b->size = size;
  b->used = 0;
  return b;
}

// Memory from the chain, rounded up to 8 bytes so that every record is
// aligned for its pointers; null when none is left.
void* take(C_MARKUP* m, int32_t n) {
  n = (n + 7) & ~7;
  T_RTM_BLOCK* b = m->blocks;
  // Only the front block is tried, so once a new one goes in front, the rest of the older block
  // stays unused. A request above 1000 bytes gets a block of its own size. n is already rounded
  // here: 13 bytes count as 16.
  if (b->size - b->used < n) {
    T_RTM_BLOCK* nb = new_block(n > kBlockSize ? n : kBlockSize);
    if (nb == nullptr) return nullptr;
    nb->next = m->blocks;
    m->blocks = nb;
    b = nb;
  }
  void* p = block_data(b) + b->used;
  b->used += n;
  return p;
}

// The C_MARKUP lies in the first block made, which is the last of the chain, so callers must not
// touch it after this.
void free_chain(T_RTM_BLOCK* b) {
  while (b != nullptr) {
    T_RTM_BLOCK* next = b->next;
    sfile_mem_free(wsp_heap(), b);
    b = next;
  }
}

bool at(const char* t, int n, int i, const char* word, bool any_case) {
  int w = (int)strlen(word);
  // Tested first, so that the comparison stays within the n bytes when a tag is cut off at the
  // end.
  if (i + w > n) return false;
  return any_case ? strncasecmp(t + i, word, (size_t)w) == 0 : memcmp(t + i, word, (size_t)w) == 0;
}

// The first place from `from` where word stands, or -1.
int find(const char* t, int n, int from, const char* word) {
  int w = (int)strlen(word);
  for (int i = from; i + w <= n; i++)
    if (memcmp(t + i, word, (size_t)w) == 0) return i;
  return -1;
}

// Keeps the bytes as written, letter case included, without a NUL. length must fit the 8 bytes of
// saved; the longest wrapper, "</rtml>", takes 7.
void save_wrapper(char* text, T_RTM_WRAPPER* w, int place, int length) {
  w->place = place;
  w->length = length;
  memcpy(w->saved, text + place, (size_t)length);
  memset(text + place, ' ', (size_t)length);
}

// The lists can be written in any order: the wrappers are blanked before scan runs and scan steps
// past each piece it takes, so no two pieces overlap. The offsets are used unchecked and rely on
// the text being where it was parsed.
void put_back(C_MARKUP* m) {
  char* t = m->text;
  for (T_RTM_TAG* g = m->tags; g != nullptr; g = g->next) {
    memcpy(t + g->place, "<vt>", 4);
    memcpy(t + g->place + 4, g->value, (size_t)g->length);
    memcpy(t + g->place + 4 + g->length, "</vt>", 5);
  }
  for (T_RTM_COMMENT* c = m->comments; c != nullptr; c = c->next)
    if (c->saved != nullptr) memcpy(t + c->place, c->saved, (size_t)c->length);
  for (T_RTM_SPAN* s = m->spans; s != nullptr; s = s->next) {
    memcpy(t + s->open, "<em0>", 5);
    t[s->open + 3] = (char)('0' + s->level);
    memcpy(t + s->close, "</em>", 5);
  }
  if (m->opening.place >= 0) memcpy(t + m->opening.place, m->opening.saved, (size_t)m->opening.length);
  if (m->closing.place >= 0) memcpy(t + m->closing.place, m->closing.saved, (size_t)m->closing.length);
}

int fail(C_MARKUP* m) {
  if (m->restore) put_back(m);
  free_chain(m->blocks);
  return -1;
}

// Length of the opening wrapper at i, or 0.
int opening_at(const char* t, int n, int i) {
  if (at(t, n, i, "<rtml>", true)) return 6;
  if (at(t, n, i, "<tm>", true)) return 4;
  return 0;
}

int value_tag(char* msg, C_MARKUP* m, int i, int close) {
  char* t = m->text;
  int vlen = close - (i + 4);
  const T_RTM_TAG* first = nullptr;
  // A repeat shares the first tag's value and number, so both stand for one term. tag_count still
  // grows: the values a, a, b get 0040000, 0040000 and 0040002.
  for (const T_RTM_TAG* g = m->tags; g != nullptr && first == nullptr; g = g->next)
    if (g->length == vlen && memcmp(g->value, t + i + 4, (size_t)vlen) == 0) first = g;
  T_RTM_TAG* g = (T_RTM_TAG*)take(m, (int32_t)sizeof(T_RTM_TAG));
  if (g == nullptr) return sy_msg(msg, "insufficient working memory %d (C8928).", (int)sizeof(T_RTM_TAG));
  g->place = i;
  g->length = vlen;
  g->next = nullptr;
  if (first != nullptr) {
    g->value = first->value;
    memcpy(g->number, first->number, sizeof g->number);
  } else {
    char* copy = (char*)take(m, vlen + 1);
    if (copy == nullptr) return sy_msg(msg, "insufficient working memory %d (C8921).", vlen + 1);
    memcpy(copy, t + i + 4, (size_t)vlen);
    copy[vlen] = '\0';
    g->value = copy;
    // The 4 digits repeat after 9999 tags.
    int k = m->tag_count % 10000;
    memcpy(g->number, "004", 3);
    for (int d = RTM_NUMBER_LENGTH - 1; d >= 3; d--, k /= 10) g->number[d] = (char)('0' + k % 10);
    g->number[RTM_NUMBER_LENGTH] = '\0';
  }
  // Listed before the text changes, so that a later failure puts it back.
  if (m->last_tag) m->last_tag->next = g;
  else m->tags = g;
  m->last_tag = g;
  m->tag_count++;
  // The tag keeps its length. For "<vt>ab</vt>" at 10, close is 16: "<" stays at 10, the number
  // fills 11 to 17, two blanks follow at 18 and 19, and ">" lands on 20, where the closing tag
  // ended. An empty value leaves no blanks.
  memcpy(t + i + 1, g->number, RTM_NUMBER_LENGTH);
  memset(t + i + 1 + RTM_NUMBER_LENGTH, ' ', (size_t)(close + 4 - (i + 1 + RTM_NUMBER_LENGTH)));
  t[close + 4] = '>';
  return 0;
}

int comment(char* msg, C_MARKUP* m, int i, int end) {
  int len = end + 3 - i;
  T_RTM_COMMENT* c = (T_RTM_COMMENT*)take(m, (int32_t)sizeof(T_RTM_COMMENT));
  if (c == nullptr) return sy_msg(msg, "insufficient working memory %d (C8928).", (int)sizeof(T_RTM_COMMENT));
  c->place = i;
  c->length = len;
  c->saved = nullptr;
  c->next = nullptr;
  // The copy must be taken before the memset below wipes the bytes. The record is listed only once
  // the copy exists, so put_back never meets a comment that was not yet blanked.
  if (m->restore) {
    c->saved = (char*)take(m, len);
    if (c->saved == nullptr) return sy_msg(msg, "insufficient working memory %d (C8928).", len);
    memcpy(c->saved, m->text + i, (size_t)len);
  }
  if (m->last_comment) m->last_comment->next = c;
  else m->comments = c;
  m->last_comment = c;
  memset(m->text + i, ' ', (size_t)len);
  return 0;
}

int span(char* msg, C_MARKUP* m, int open, int close, int level) {
  T_RTM_SPAN* s = (T_RTM_SPAN*)take(m, (int32_t)sizeof(T_RTM_SPAN));
  if (s == nullptr) return sy_msg(msg, "insufficient working memory %d (C8929).", (int)sizeof(T_RTM_SPAN));
  s->open = open;
  s->close = close;
  s->level = level;
  s->next = nullptr;
  if (m->last_span) m->last_span->next = s;
  else m->spans = s;
  m->last_span = s;
  m->span_count++;
  // Just the two 5-byte tags are blanked; the words between them stay and are matched to the level
  // by offset.
  memset(m->text + open, ' ', 5);
  memset(m->text + close, ' ', 5);
  return 0;
}

int scan(char* msg, C_MARKUP* m, int n) {
  char* t = m->text;
  int open_em = -1, open_level = 0;
  int i = 0;
  while (i < n) {
    if (t[i] != '<') {
      i++;
      continue;
    }
    if (at(t, n, i, "<vt>", true)) {
      int close = find(t, n, i + 4, "</vt>");
      // Without a closing tag the "<vt>" stays as plain text and scanning resumes right behind it.
      // With one, the value is skipped whole, so markup inside it is part of the value.
      if (close < 0) {
        i += 4;
        continue;
      }
      if (value_tag(msg, m, i, close) < 0) return -1;
      i = close + 5;
    } else if (!at(t, n, i, "<!--", false)) {
      if (at(t, n, i, "<em", true) && i + 4 < n && t[i + 3] >= '0' && t[i + 3] <= '9' && t[i + 4] == '>') {
        // A later opening tag replaces one still open, whose bytes then stay in the text.
        // "<em2>a<em3>b</em>" gives one span of level 3, from 6 to 12.
        open_em = i;
        open_level = t[i + 3] - '0';
        i += 5;
      } else if (at(t, n, i, "</em>", true)) {
        if (open_em >= 0) {
          if (span(msg, m, open_em, i, open_level) < 0) return -1;
          open_em = -1;
        }
        i += 5;
      } else {
        i++;
      }
    } else {
      // The search starts behind "<!--", so its own dashes cannot serve as the end: "<!-->" alone
      // is not a comment.
      int end = find(t, n, i + 4, "-->");
      if (end < 0) {
        i += 4;
        continue;
      }
      if (comment(msg, m, i, end) < 0) return -1;
      i = end + 3;
    }
  }
  // A flat copy for rtm_emphasis_of_term to index. Without spans it stays null, and the count of 0
  // keeps the lookup away from it.
  if (m->span_count > 0) {
    m->span_array = (T_RTM_SPAN*)take(m, m->span_count * (int32_t)sizeof(T_RTM_SPAN));
    if (m->span_array == nullptr)
      return sy_msg(msg, "insufficient working memory %d (C8924).", m->span_count * (int)sizeof(T_RTM_SPAN));
    int k = 0;
    for (T_RTM_SPAN* s = m->spans; s != nullptr; s = s->next) m->span_array[k++] = *s;
  }
  return 0;
}

int leading(const char* text, int length) {
  int i = 0;
  while (i < length && blank(text[i])) i++;
  return i;
}

}  // namespace

int rtm_has_markup(const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  return opening_at(text, length, leading(text, length)) > 0 ? 1 : 0;
}

int rtm_parse(char* msg, char* text, int length, int restore, C_MARKUP** out) {
  *out = nullptr;
  if (text == nullptr || length <= 0) return 0;
  int n = (int)strnlen(text, (size_t)length);
  int start = leading(text, n);
  int open_len = opening_at(text, n, start);
  if (open_len == 0) return 0;
  T_RTM_BLOCK* first = new_block(kBlockSize);
  if (first == nullptr) return sy_msg(msg, "insufficient working memory (C8921).");
  // The object is laid by hand at the start of the first block, because take needs an existing
  // markup with a block. used is rounded as take does, to keep later records aligned.
  C_MARKUP* m = (C_MARKUP*)block_data(first);
  memset(m, 0, sizeof *m);
  first->used = ((int32_t)sizeof(C_MARKUP) + 7) & ~7;
  m->blocks = first;
  m->text = text;
  m->length = length;
  m->restore = restore;
  // Offset 0 is a valid place for a wrapper, so the zeroes from memset cannot mean absent.
  m->opening.place = m->closing.place = -1;
  save_wrapper(text, &m->opening, start, open_len);
  int end = n;
  while (end > start + open_len && blank(text[end - 1])) end--;
  for (const char* w : {"</rtml>", "</tm>"}) {
    int wl = (int)strlen(w);
    // Either closing form is accepted whatever the opening one was, but it may not reach into the
    // opening wrapper. For "<tm>ab</tm>" with two trailing blanks, end is 11 and "</tm>" is found
    // at 6.
    if (m->closing.place < 0 && end - wl >= start + open_len && at(text, n, end - wl, w, true))
      save_wrapper(text, &m->closing, end - wl, wl);
  }
  if (scan(msg, m, n) < 0) return fail(m);
  *out = m;
  return 0;
}

void rtm_free(C_MARKUP* m) {
  if (m == nullptr) return;
  if (m->restore) put_back(m);
  free_chain(m->blocks);
}

void rtm_value_of_term(const C_MARKUP* m, const char* term, int length, const char** text, int* text_length) {
  *text = term;
  *text_length = length;
  if (m == nullptr || length != RTM_NUMBER_LENGTH) return;
  for (const T_RTM_TAG* g = m->tags; g != nullptr; g = g->next)
    if (memcmp(g->number, term, RTM_NUMBER_LENGTH) == 0) {
      *text = g->value;
      *text_length = g->length;
      return;
    }
}

void rtm_emphasis_of_term(const C_MARKUP* m, const uint32_t* offsets, int count, int* level) {
  if (m == nullptr) return;
  *level = 0;
  // Occurrences come before spans: with spans 10 to 20 of level 1 and 35 to 50 of level 2, the
  // offsets 40, 12 give level 2.
  for (int k = 0; k < count; k++)
    for (int s = 0; s < m->span_count; s++) {
      const T_RTM_SPAN& sp = m->span_array[s];
      if ((int64_t)offsets[k] > sp.open && (int64_t)offsets[k] < sp.close) {
        *level = sp.level;
        return;
      }
    }
}
