// Word-expression preparation; see fd-or-wexpr.h.
#include "src-ts2/fd-or-wexpr.h"

#include <stdio.h>
#include <string.h>

#include "src-ts2/fd-or-wnode.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-msg.h"

#define WEXPR_TAG "src-ts2/fd-or"

namespace {

// The operator of every method that joins words; "" for the others.
// Methods 7 and 8 take the query's distance and are written apart.
const char* const kOperators[38] = {
    " | ",   " | ",  " | ",  " & ",  " ~99 ", " ^25 ", " ~25 ", "",     "",     "",
    "",      " | ",  " | ",  " | ",  " | ",   " & ",   " | ",   " ^5 ", " ~5 ", "",
    " & ",   " & ",  " & ",  " & ",  " & ",   " & ",   " ^10 ", " ~10 ", "",    "",
    " | ",   " | ",  " | ",  " | ",  " | ",   " | ",   "",      "",
};

constexpr int kAllAdjacent = 7;
constexpr int kAllOrderAdjacent = 8;

// Relevant-keyword tables hold ten entries.
constexpr int32_t kRelevantEntries = 10;

}  // namespace

int wexpr_join_operator(int method, int32_t distance, char* out, int32_t* length) {
  if (method == kAllAdjacent || method == kAllOrderAdjacent) {
    if (distance < 0 || distance > 99) distance = 1;
    *length = snprintf(out, WEXPR_OPERATOR_SIZE, method == kAllAdjacent ? " ^%d " : " ~%d ", (int)distance);
    return 0;
  }
  if (method < 0 || method >= (int)(sizeof kOperators / sizeof kOperators[0]) || kOperators[method][0] == '\0') {
    out[0] = '\0';
    *length = 0;
    return -1;
  }
  *length = (int32_t)strlen(kOperators[method]);
  memcpy(out, kOperators[method], (size_t)*length + 1);
  return 0;
}

int wexpr_unknown_method(char* msg, int method) {
  return sy_msg(msg, "unknown search method %d (C18321)", method);
}

int32_t wexpr_relevant_entry(const int32_t* table, int32_t terms) {
  int32_t at = terms - 1;
  if (at >= kRelevantEntries) at = kRelevantEntries - 1;
  if (at < 0) at = 0;
  return table[at];
}

void wexpr_unescape(char* out, const char* value) {
  for (const char* p = value; *p != '\0'; p++) {
    if (*p == '\\' && p[1] != '\0') p++;
    *out++ = *p;
  }
  *out = '\0';
}

void wexpr_strip_operators(char* text) {
  char* out = text;
  for (const char* p = text; *p != '\0';) {
    const unsigned char c = (unsigned char)*p;
    if (c >= 0x80) {
      *out++ = *p++;
      if (*p != '\0') *out++ = *p++;
      continue;
    }
    if (c == ':' && p[1] >= '0' && p[1] <= '9' && (p[2] == ':' || p[2] == ';')) {
      p += 3;
      continue;
    }
    if (c == '^' || c == '~') {
      *out++ = ' ';
      p++;
      while (*p >= '0' && *p <= '9') p++;
      continue;
    }
    *out++ = strchr("&|!()\"'", c) != nullptr ? ' ' : *p;
    p++;
  }
  *out = '\0';
}

int wexpr_term_is_untagged(const char* term) {
  for (const char* p = term; *p != '\0'; p++)
    if (*p == 'A' || *p == 'V') return p[1] == '\0' ? 0 : 1;
  return 1;
}

namespace {

// grade[i]: the place of term i among the terms ordered by counter, equal
// counters in the module's order. 0, or -1 when no room.
int grade_terms(const T_WEXPR_TERM* terms, int32_t n, int32_t* grade, char* msg) {
  int32_t* order = srch_alloc_int32(WEXPR_TAG, __LINE__, 2 * (int64_t)n);
  if (order == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C57329)", (int)(8 * n));
  int32_t* keys = order + n;
  for (int32_t i = 0; i < n; i++) {
    order[i] = i;
    keys[i] = terms[i].counter;
  }
  nrqs_sort_by_int_key(order, keys, n);
  for (int32_t a = 0; a < n;) {
    int32_t b = a + 1;
    while (b < n && keys[b] == keys[a]) b++;
    nrqs_sort_int(order + a, b - a);  // ties in the module's order
    a = b;
  }
  for (int32_t r = 0; r < n; r++) grade[order[r]] = r;
  srch_heap_free(order);
  return 0;
}

}  // namespace

int wexpr_write_terms(C_WORK_BUFFER* out, const T_TERM_WRITE* how, const T_WEXPR_TERM* terms, int32_t n,
                      int32_t* written) {
  *written = 0;
  if (n <= 0) return 0;
  // grade[i], then kept[i]: the fold count + 1 of a term written, 0 for a
  // term left out or folded into the one before.
  int32_t* grade = srch_alloc_int32(WEXPR_TAG, __LINE__, 2 * (int64_t)n);
  if (grade == nullptr) return sy_msg(out->msg, "cannot allocate %d bytes (C57329)", (int)(8 * n));
  int32_t* kept = grade + n;
  if (grade_terms(terms, n, grade, out->msg) != 0) {
    srch_heap_free(grade);
    return -1;
  }
  // The entry of a query of n terms; past ten terms the tenth, the last
  // the table has.
  const int32_t bound = how->relevant != nullptr ? wexpr_relevant_entry(how->relevant, n) : 0;
  const int32_t threshold = how->stop_threshold != 0 ? how->stop_threshold : 524288;
  for (int32_t i = 0; i < n; i++) {
    const T_WEXPR_TERM& t = terms[i];
    kept[i] = 0;
    // Terms folded into this one: same text, same place, right after it.
    int32_t k = 0;
    while (i + k + 1 < n && terms[i + k + 1].position == t.position && strcmp(terms[i + k + 1].text, t.text) == 0) k++;
    int32_t g = grade[i];
    const int cut = how->cut_off && how->relevant != nullptr && g >= bound;
    if (how->grading && how->relevant != nullptr) g = g >= bound ? 8 : (g > 7 ? 7 : g);
    grade[i] = g;
    const int skip = cut || (how->skip_tagged && !wexpr_term_is_untagged(t.text)) ||
                     (how->stop_action == 2 && t.counter > threshold);
    if (!skip) kept[i] = k + 1;
    for (int32_t f = 1; f <= k; f++) kept[i + f] = 0;
    i += k;  // the folded copies stand for the same word
  }
  const int widen = strcmp(how->op, " ^1 ") == 0 || strcmp(how->op, " ~1 ") == 0;
  int32_t last_position = 0;
  int status = 0;
  for (int32_t i = 0; i < n && status == 0; i++) {
    if (kept[i] == 0) continue;
    const T_WEXPR_TERM& t = terms[i];
    // The written terms of this place, when they are parts of one word.
    int32_t group = 1, end = i + 1;
    if (how->join_split)
      for (; end < n && terms[end].position == t.position; end++)
        if (kept[end] > 0) group++;
    char head[32];
    int len = 0;
    if (*written > 0) {
      int32_t d = t.position - last_position;
      // 99 is already anywhere; more digits would be cut to two by the
      // word reader and ask for less than the gap.
      if (d > WNODE_DISTANCE_UNLIMITED) d = WNODE_DISTANCE_UNLIMITED;
      if (widen && d > 1)
        len = snprintf(head, sizeof head, " %c%d ", how->op[1], (int)d);
      else
        len = snprintf(head, sizeof head, "%s", how->op);
    }
    if (group > 1) len += snprintf(head + len, sizeof head - (size_t)len, "( ");
    status = wmbuf_append(out, head, len);
    int32_t in_group = 0;
    for (int32_t j = i; j < (group > 1 ? end : i + 1) && status == 0; j++) {
      if (kept[j] == 0) continue;
      const int32_t g = grade[j];
      len = snprintf(head, sizeof head, "%s:%d:", in_group > 0 ? " ~0 " : "", 1 + (g < 8 ? g : 8));
      if (kept[j] > 1) len += snprintf(head + len, sizeof head - (size_t)len, ":%d;", 1 + (kept[j] - 1 < 8 ? kept[j] - 1 : 8));
      status = wmbuf_append(out, head, len);
      if (status == 0) status = wmbuf_append_text(out, terms[j].text);
      in_group++;
      (*written)++;
    }
    if (status == 0 && group > 1) status = wmbuf_append_text(out, " )");
    last_position = t.position;
    if (group > 1) i = end - 1;
  }
  srch_heap_free(grade);
  return status;
}
