// The term separator; see fs-syn-sep.h.
#include "src-ts2/fs-syn-sep.h"

#include <stdio.h>
#include <string.h>

#include "src-ts2/ts2-nrqs-core.h"
#include "sys/sy-msg.h"

namespace {

// Numbers that at() writes into the message to show which step failed.
constexpr int kSiteText = 506;
constexpr int kSiteCombine = 510;
constexpr int kSiteSplit = 266;
constexpr int kSiteWord = 277;

// Appends a mark to the message and passes the status through, so it can stand in a return
// statement. Marks add up on the way out: a failed split in combine ends with
// "(sep:266)(sep:510)". The length check keeps the remaining size from wrapping around.
int at(char* msg, int line, int status) {
  if (msg != nullptr) {
    const size_t n = strlen(msg);
    if (n < SY_MSG_SIZE) snprintf(msg + n, SY_MSG_SIZE - n, "(sep:%d)", line);
  }
  return status;
}

// NUL is not a blank, so loops that skip blanks stop at the end of a text.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void* take(C_TERM_SEPARATOR* s, char* msg, int64_t size, const char* site) {
  void* p = smem_alloc(&s->pool, size);
  if (p == nullptr) sy_msg(msg, "cannot allocate %lld bytes (%s)", (long long)size, site);
  return p;
}

// A NUL-ended copy of length bytes in the pool.
char* copy_text(C_TERM_SEPARATOR* s, char* msg, const char* text, int32_t length, const char* site) {
  char* c = (char*)take(s, msg, (int64_t)length + 1, site);
  if (c == nullptr) return nullptr;
  memcpy(c, text, (size_t)length);
  c[length] = 0;
  return c;
}

// The look-up's synonyms of one text, as NUL-ended copies in the pool.
int look_up(C_TERM_SEPARATOR* s, char* msg, const char* text, int32_t length, int32_t capacity, char*** terms,
            int32_t** lengths, int32_t* count, const char* site_terms, const char* site_lengths) {
  *count = 0;
  *terms = (char**)take(s, msg, (int64_t)capacity * (int64_t)sizeof(char*), site_terms);
  // From here on a result of 0 comes with both arrays in place, even with no synonyms or no
  // look-up function. combine depends on this when it writes a word into slot 0 itself.
  if (*terms == nullptr) return -1;
  *lengths = (int32_t*)take(s, msg, (int64_t)capacity * 4, site_lengths);
  if (*lengths == nullptr) return -1;
  if (s->lookup == nullptr) return 0;
  int32_t n = 0;
  int st = s->lookup(msg, s->user, text, length, *terms, *lengths, capacity, &n);
  if (st < 0) return st;
  // The count comes from the callback, so it is held within the arrays before it is used as a
  // bound.
  if (n < 0) n = 0;
  if (n > capacity) n = capacity;
  for (int32_t i = 0; i < n; i++) {
    if ((*terms)[i] == nullptr || (*lengths)[i] < 0) {
      (*terms)[i] = (char*)"";
      (*lengths)[i] = 0;
    }
    // The copy frees the result from the callback's own buffers, which a later look-up might
    // reuse, and adds the NUL that sorting and comparing need.
    char* c = copy_text(s, msg, (*terms)[i], (*lengths)[i], "C98124");
    if (c == nullptr) return -1;
    (*terms)[i] = c;
  }
  *count = n;
  return 0;
}

// Splits at spaces only, so a tab stays inside its word. Words past max_words are dropped without
// an error.
int split_words(C_TERM_SEPARATOR* s, char* msg, const char* text, int32_t max_words, char** words, int32_t* n) {
  *n = 0;
  // No word is longer than the whole text, so one block size fits each of them.
  const int64_t block = (int64_t)strlen(text) + 16;
  for (const char* p = text; *n < max_words;) {
    while (*p == ' ') p++;
    if (*p == 0) break;
    const char* e = p;
    while (*e != 0 && *e != ' ') e++;
    char* w = (char*)take(s, msg, block, "C2863");
    if (w == nullptr) return -1;
    memcpy(w, p, (size_t)(e - p));
    w[e - p] = 0;
    words[(*n)++] = w;
    p = e;
  }
  return 0;
}

// Every combination of one synonym per word, in odometer order, at most
// capacity of them.
int combine(C_TERM_SEPARATOR* s, char* msg, const char* text, int32_t max_words, int32_t capacity, char*** out,
            int32_t* out_count) {
  *out_count = 0;
  const int64_t size = (int64_t)max_words * 4;
  char** words = (char**)take(s, msg, (int64_t)max_words * (int64_t)sizeof(char*), "C63861");
  // Each allocation is tried only if the one before succeeded, so the single test of position
  // covers all five.
  int32_t* counts = words ? (int32_t*)take(s, msg, size, "C63862") : nullptr;
  char*** lists = counts ? (char***)take(s, msg, (int64_t)max_words * (int64_t)sizeof(char**), "C63863") : nullptr;
  int32_t** lengths = lists ? (int32_t**)take(s, msg, (int64_t)max_words * (int64_t)sizeof(int32_t*), "C63864")
                            : nullptr;
  int32_t* position = lengths ? (int32_t*)take(s, msg, size, "C63865") : nullptr;
  if (position == nullptr) return -1;
  int32_t n = 0;
  if (split_words(s, msg, text, max_words, words, &n) < 0) return at(msg, kSiteSplit, -1);
  if (n == 0) return 0;
  // The number of combinations, bounded by the capacity as it grows.
  int64_t product = 1;
  for (int32_t i = 0; i < n; i++) {
    int st = look_up(s, msg, words[i], (int32_t)strlen(words[i]), capacity, &lists[i], &lengths[i], &counts[i],
                     "C63866", "C3864");
    if (st < 0) return at(msg, kSiteWord, st);
    // A word without synonyms stands for itself, which keeps it in each combination and keeps the
    // product from becoming 0.
    if (counts[i] == 0) {
      lists[i][0] = words[i];
      lengths[i][0] = (int32_t)strlen(words[i]);
      counts[i] = 1;
    }
    // Both factors are at most capacity, a 32-bit value, so the product fits in 64 bits before it
    // is cut back. Counts 2 and 3 with capacity 4 give 2, then 6, cut to 4.
    product *= counts[i];
    if (product > capacity) product = capacity;
    position[i] = 0;
  }
  char** texts = (char**)take(s, msg, product * (int64_t)sizeof(char*), "C93863");
  if (texts == nullptr) return -1;
  int32_t made = 0;
  for (bool more = true; more && made < product;) {
    // The n + 4 covers the n - 1 spaces between words and the NUL.
    int64_t total = n + 4;
    for (int32_t i = 0; i < n; i++) total += lengths[i][position[i]];
    char* t = (char*)take(s, msg, total, "C4861");
    if (t == nullptr) return -1;
    char* w = t;
    for (int32_t i = 0; i < n; i++) {
      if (i > 0) *w++ = ' ';
      memcpy(w, lists[i][position[i]], (size_t)lengths[i][position[i]]);
      w += lengths[i][position[i]];
    }
    *w = 0;
    texts[made++] = t;
    more = false;
    // Advances the last word first and carries to the left when a word's list is used up. Lists a1
    // a2 and b1 b2 give "a1 b1", "a1 b2", "a2 b1", "a2 b2". When the carry leaves the first word,
    // more stays false and the loop ends.
    for (int32_t i = n - 1; i >= 0 && !more; i--) {
      if (position[i] + 1 < counts[i]) {
        position[i]++;
        more = true;
      } else {
        position[i] = 0;
      }
    }
  }
  *out = texts;
  *out_count = made;
  return 0;
}

// Bytes of a text other than blanks, compared as signed values, in
// descending order; equal content puts the longer text first.
int compare_desc(const char* a, const char* b) {
  for (;;) {
    while (*a != 0 && blank(*a)) a++;
    while (*b != 0 && blank(*b)) b++;
    if (*a == 0 || *b == 0) {
      if (*a != 0) return -1;
      if (*b != 0) return 1;
      return 0;
    }
    // As signed values, bytes from 0x80 up are negative and so come after ASCII in this descending
    // order.
    const signed char x = (signed char)*a, y = (signed char)*b;
    if (x != y) return x > y ? -1 : 1;
    a++;
    b++;
  }
}

// Equal when the same after every run of blanks is one blank.
bool same_text(const char* a, const char* b) {
  // "a  b" equals "a b", but "ab" does not, and neither does "a " equal "a".
  for (;;) {
    if (blank(*a) && blank(*b)) {
      while (blank(*a)) a++;
      while (blank(*b)) b++;
      continue;
    }
    if (*a != *b) return false;
    if (*a == 0) return true;
    a++;
    b++;
  }
}

// Gives nrqs_run its comparison and exchange by index; just the pointers in t move, not the texts.
struct TextOrder {
  char** t;
  bool less(int32_t i, int32_t j) const {
    int c = compare_desc(t[i], t[j]);
    if (c != 0) return c < 0;
    return strlen(t[i]) > strlen(t[j]);
  }
  void swap(int32_t i, int32_t j) { nrqs_swap(i, j, t); }
};

}  // namespace

void sep_init(C_TERM_SEPARATOR* s, char* msg, T_SEP_LOOKUP lookup, void* user) {
  smem_init(&s->pool, msg);
  s->lookup = lookup;
  s->user = user;
}

// Initialises the pool again after freeing it, so the separator can still be used. With the
// look-up cleared, words then stand for themselves.
void sep_reset(C_TERM_SEPARATOR* s, char* msg) {
  smem_free(&s->pool);
  smem_init(&s->pool, msg);
  s->lookup = nullptr;
  s->user = nullptr;
}

// Sorts the array in place and moves the kept texts to its front, so the result is in descending
// order, not in the order of the combinations. The limit cuts after the sort. Texts "a b", "a  b",
// "b" sort to "b", "a  b", "a b" and leave "b" and "a  b".
int32_t sep_unique(char** texts, int32_t count, int32_t limit) {
  if (count <= 0 || limit <= 0) return 0;
  TextOrder order{texts};
  nrqs_run(order, count, count);
  int32_t kept = 1;
  // Compares with the last kept text alone, which is why the sort must come first.
  for (int32_t i = 1; i < count && kept < limit; i++)
    if (!same_text(texts[i], texts[kept - 1])) texts[kept++] = texts[i];
  return kept;
}

namespace {

// The expansion of a NUL-ended text of length bytes: the whole text looked
// up first, else the combinations of its words' synonyms, then each text
// kept once.
int split_text(C_TERM_SEPARATOR* s, char* msg, int32_t* count, char*** texts, const char* text, int32_t length,
               int32_t max_words, int32_t capacity) {
  char** terms = nullptr;
  int32_t* lengths = nullptr;
  int32_t n = 0;
  int st = look_up(s, msg, text, length, capacity, &terms, &lengths, &n, "C98122", "C98123");
  if (st < 0) return at(msg, kSiteText, st);
  // Words are combined only when the whole text has no synonyms; a hit for the whole text is used
  // as it is.
  if (n == 0) {
    st = combine(s, msg, text, max_words, capacity, &terms, &n);
    if (st < 0) return at(msg, kSiteCombine, st);
  }
  n = sep_unique(terms, n, capacity);
  *count = n;
  *texts = terms;
  return 0;
}

}  // namespace

int sep_split_terms(C_TERM_SEPARATOR* s, char* msg, int32_t* count, char*** texts, const char* text,
                    int32_t max_words, int32_t capacity) {
  *count = 0;
  *texts = nullptr;
  // Ends the texts of the previous call, so text must not point into an earlier result.
  smem_reset(&s->pool);
  if (text == nullptr) text = "";
  // Guarantees at least one slot per look-up, which combine needs for words without synonyms.
  if (capacity <= 0 || max_words <= 0) return 0;
  const size_t length = strlen(text);
  // The bound keeps the cast to 32 bits below from overflowing.
  if (length > 0x7fffff00u) return at(msg, kSiteText, sy_msg(msg, "text of %zu bytes too long (C98121)", length));
  return split_text(s, msg, count, texts, text, (int32_t)length, max_words, capacity);
}

int sep_split_terms_n(C_TERM_SEPARATOR* s, char* msg, int32_t* count, char*** texts, const char* text,
                      int32_t length, int32_t max_words, int32_t capacity) {
  *count = 0;
  *texts = nullptr;
  smem_reset(&s->pool);
  if (text == nullptr || length <= 0 || capacity <= 0 || max_words <= 0) return 0;
  // The expansion reads its text up to a NUL: it gets a copy that has one.
  const int32_t n = (int32_t)strnlen(text, (size_t)length);
  // A NUL inside the given length ends the text early: "ab", NUL, "c" with length 4 is expanded as
  // "ab". The copy is made after the pool reset, which would otherwise end it.
  char* copy = copy_text(s, msg, text, n, "C98125");
  if (copy == nullptr) return at(msg, kSiteText, -1);
  return split_text(s, msg, count, texts, copy, n, max_words, capacity);
}
