// The synonym lister of the SYNONYM option; see fd-ix-syn.h.
#include "src-ts2/fd-ix-syn.h"

#include <stdio.h>
#include <string.h>

#include "src-ts2/qx-cook-query.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-msg.h"

namespace {

// Turns a query value into a list of synonyms: the value is rewritten as finder text, the finder
// is asked, the answers are optionally replaced by their own synonyms, and entries matching the
// value are dropped. Working buffers and texts made here come from the lister's one pool, so error
// paths just return and nothing is released piece by piece. synlist_init must run first, and each
// request empties the pool, ending the life of the previous list.
constexpr int kCookLevel = 2;

// Four characters count as blank for the sort key, whereas ixeva_same_but_blanks folds only the
// space.
int is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void* take(C_SYNONYM_LISTER* l, char* msg, int64_t bytes, const char* site) {
  void* p = smem_alloc(&l->pool, bytes);
  if (p == nullptr) sy_msg(msg, "cannot allocate %lld bytes (%s)", (long long)bytes, site);
  return p;
}

// The text to ask the finder for: cooked by the language module, or with
// its commas turned into blanks.
int query_text(C_SYNONYM_LISTER* l, char* msg, const char* value, int language, int charset, const char* site,
               char** out) {
  // The comma branch needs only the text's length plus one; the doubled size leaves the language
  // module room for a longer cooked text.
  const int64_t size = 2 * (int64_t)strlen(value) + 128;
  char* buf = (char*)take(l, msg, size, site);
  if (buf == nullptr) return -1;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(l->table);
  if (c != nullptr && c->cook_synonym_values) {
    int length = 0;
    int st = cook_user_query(msg, 0, buf, &length, value, (int)size, COOK_MODE_HIGHLIGHTING, language, charset,
                             kCookLevel);
    if (st < 0) return st;
  } else {
    size_t i = 0;
    for (; value[i] != 0; i++) buf[i] = value[i] == ',' ? ' ' : value[i];
    buf[i] = 0;
  }
  *out = buf;
  return 0;
}

char* copy(C_SYNONYM_LISTER* l, char* msg, const char* text, const char* site) {
  const size_t n = strlen(text);
  char* out = (char*)take(l, msg, (int64_t)n + 1, site);
  if (out != nullptr) memcpy(out, text, n + 1);
  return out;
}

// The synonyms of every synonym, sorted and without repeats, at most k.
int expand(C_SYNONYM_LISTER* l, char* msg, char** list, int32_t* count, int language, int charset) {
  const int32_t n = *count;
  char** given = (char**)take(l, msg, (int64_t)sizeof(char*) * (n > 0 ? n : 1), "C68321");
  if (given == nullptr) return -1;
  // The results are written into list from slot 0 while later inputs are still to be read, so the
  // inputs are first copied aside.
  for (int32_t i = 0; i < n; i++)
    if ((given[i] = copy(l, msg, list[i], "C68324")) == nullptr) return -1;
  char* area = (char*)take(l, msg, IXEVA_SYNONYM_AREA, "C68311");
  char** found = (char**)take(l, msg, (int64_t)sizeof(char*) * IXEVA_DEEP_SYNONYMS, "C68312");
  int32_t* lengths = (int32_t*)take(l, msg, 4 * IXEVA_DEEP_SYNONYMS, "C68313");
  if (area == nullptr || found == nullptr || lengths == nullptr) return -1;
  int32_t k = 0;
  // The original synonyms are replaced and remain only if found again. list must have
  // IXEVA_MAX_SYNONYMS slots: 20 inputs with 80 answers each would make 1600, so the loops stop at
  // 1000 and the remaining inputs are not asked.
  for (int32_t i = 0; i < n && k < IXEVA_MAX_SYNONYMS; i++) {
    char* text = nullptr;
    if (query_text(l, msg, given[i], language, charset, "C68311", &text) < 0) return -1;
    int32_t m = 0;
    int st = synx_text_synonyms(&l->finder, msg, &m, found, lengths, IXEVA_DEEP_SYNONYMS, text, language, charset,
                                1, area, IXEVA_SYNONYM_AREA);
    if (st < 0) return st;
    // found and area are passed to the finder again for the next input, so each text is copied out
    // first.
    for (int32_t j = 0; j < m && k < IXEVA_MAX_SYNONYMS; j++)
      if ((list[k++] = copy(l, msg, found[j], "C68325")) == nullptr) return -1;
  }
  *count = ixeva_dedupe_synonyms(l, msg, list, k);
  return *count < 0 ? -1 : 0;
}

}  // namespace

int ixeva_same_but_blanks(const char* a, const char* b) {
  for (;;) {
    // A run of spaces matches a run of any other length but not its absence: "a  b" equals "a b",
    // while "ab" and "a b" differ, as do "a" and "a ".
    if (*a == ' ' && *b == ' ') {
      while (*a == ' ') a++;
      while (*b == ' ') b++;
      continue;
    }
    if (*a != *b) return 0;
    if (*a == 0) return 1;
    a++;
    b++;
  }
}

int32_t ixeva_dedupe_synonyms(C_SYNONYM_LISTER* l, char* msg, char** texts, int32_t n) {
  if (n <= 1) return n;
  // Each row: the order key (the bytes without blanks, each as two letters
  // of its signed value plus 128, so that a byte-wise compare orders them
  // as signed bytes), the length with blanks, the text.
  const char*** rows = (const char***)take(l, msg, (int64_t)sizeof(char**) * n, "C682351");
  if (rows == nullptr) return -1;
  for (int32_t i = 0; i < n; i++) {
    const size_t len = strlen(texts[i]);
    const char** row = (const char**)take(l, msg, (int64_t)sizeof(char*) * 3, "C682351");
    char* key = (char*)take(l, msg, 2 * (int64_t)len + 1, "C682351");
    char* size = (char*)take(l, msg, 24, "C682351");
    if (row == nullptr || key == nullptr || size == nullptr) return -1;
    size_t k = 0;
    for (size_t j = 0; j < len; j++) {
      if (is_blank(texts[i][j])) continue;
      // The letter 'a' is 97, plus 128 is 0xE1, written "OB". Byte 0xE9 is -23 as a signed value,
      // giving 0x69, "GJ", and so sorts before it.
      const unsigned v = (unsigned)((int)(signed char)texts[i][j] + 128);
      key[k++] = (char)('A' + (v >> 4));
      key[k++] = (char)('A' + (v & 15));
    }
    key[k] = 0;
    // Zero padding makes the string order of lengths their numeric order, so 9 sorts before 10.
    snprintf(size, 24, "%020llu", (unsigned long long)len);
    row[0] = key;
    row[1] = size;
    row[2] = texts[i];
    rows[i] = row;
  }
  static const int32_t kColumns[2] = {0, 1};
  nrqs_sort_rows_by_strings(rows, n, kColumns, 2);
  // Of every run equal but for repeated blanks the last (the longest)
  // stays.
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    char* t = (char*)rows[i][2];
    // Comparing with the last kept text is enough once sorted. "newyork", "new york" and "new
    // york" share a key and come in that order by length; the first stays, and the third replaces
    // the second.
    if (kept > 0 && ixeva_same_but_blanks(texts[kept - 1], t)) {
      texts[kept - 1] = t;
      continue;
    }
    texts[kept++] = t;
  }
  return kept;
}

void synlist_init(C_SYNONYM_LISTER* l, char* msg, C_TABLE_HANDLE* h) {
  l->table = h;
  smem_init(&l->pool, msg);
  synx_init(&l->finder, msg, h);
}

void synlist_reset(C_SYNONYM_LISTER* l, char* msg) {
  smem_free(&l->pool);
  smem_init(&l->pool, msg);
  synx_reset(&l->finder, msg);
}

int ixeva_synonym_list(C_SYNONYM_LISTER* l, char* msg, char*** list, int32_t* count, const char* value,
                       int language, int charset) {
  *list = nullptr;
  *count = 0;
  if (value == nullptr) value = "";
  smem_reset(&l->pool);
  // Messages from the pool go to this call's buffer, not the one given at synlist_init.
  l->pool.msg = msg;
  char** texts = (char**)take(l, msg, (int64_t)sizeof(char*) * IXEVA_MAX_SYNONYMS, "C68881");
  int32_t* lengths = (int32_t*)take(l, msg, 4 * IXEVA_MAX_SYNONYMS, "C68882");
  char* area = (char*)take(l, msg, IXEVA_SYNONYM_AREA, "C68883");
  if (texts == nullptr || lengths == nullptr || area == nullptr) return -1;
  char* text = nullptr;
  int st = query_text(l, msg, value, language, charset, "C18391", &text);
  if (st < 0) return st;
  int32_t n = 0;
  st = synx_text_synonyms(&l->finder, msg, &n, texts, lengths, IXEVA_MAX_SYNONYMS, text, language, charset, 0, area,
                          IXEVA_SYNONYM_AREA);
  if (st < 0) return st;
  C_SEARCH_CONTEXT* c = ts2ftbl_context(l->table);
  // On failure the caller's list stays null with count 0, because both are set only at the end.
  if (c != nullptr && c->expand_synonyms_again && (st = expand(l, msg, texts, &n, language, charset)) < 0) return st;
  int32_t kept = 0;
  // This runs after the expansion, since a synonym's synonyms can include the value again. The
  // comparison uses the value as given, not the rewritten text.
  for (int32_t i = 0; i < n; i++)
    if (!ixeva_same_but_blanks(texts[i], value)) texts[kept++] = texts[i];
  *list = texts;
  *count = kept;
  return 0;
}
