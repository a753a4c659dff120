/*
 * Cuts a select text into words and feeds them one by one to a machine of numbered states, which
 * accepts or rejects the text by the state it ends in. The word reader and the state function keep
 * nothing between calls: the cursor, the state number and the weight flag belong to the calling
 * loop, which also owns the one scratch buffer that each word overwrites.
 */
#include "src-ts2/ts2-misc-weight.h"

#include <string.h>
#include <strings.h>

#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/ts2-pars-clause.h"

static bool skip(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
static bool separator(char c) { return c == ';' || c == '(' || c == ')'; }
static bool ends(char c) { return c == '\0' || skip(c) || c == ',' || separator(c); }

int ts2misc_next_word(const char** cursor, char* word) {
  const char* p = *cursor;
  while (skip(*p) || separator(*p)) p++;
  const char* start = p;
  if (*p == ',') {
    p++;
  } else if (strncasecmp(p, "$MATCHFIELD", 11) == 0) {
    // Only these 11 characters are tested, so letters that directly follow them start the next
    // word.
    p += 11;
    const char* q = p;
    while (skip(*q)) q++;
    if (*q == '(') {
      // The list to its closing parenthesis (or the end of the text).
      while (*q != '\0' && *q != ')') q++;
      // The blanks before the parenthesis join the word only when a list follows; otherwise p
      // stays right behind the name. An unclosed list runs to the end of the text.
      p = *q == ')' ? q + 1 : q;
    }
  } else {
    while (!ends(*p)) p++;
  }
  // The length is 0 only at the end of the text: at any other character the comma, $MATCHFIELD or
  // plain branch takes at least one byte, so a loop over the words always ends.
  int n = (int)(p - start);
  memcpy(word, start, (size_t)n);
  word[n] = '\0';
  *cursor = p;
  return n;
}

namespace {

bool is(const char* w, const char* k) { return strcasecmp(w, k) == 0; }
bool direction(const char* w) { return is(w, "ASC") || is(w, "DESC"); }
bool match_field(const char* w) { return strncasecmp(w, "$MATCHFIELD", 11) == 0; }

// The state after a weight pair's word in states 12 and 16.
int weight_word(const char* w) {
  // "a=2" is a whole pair (15), "a=" still needs its value (14), and "a" needs the equals sign
  // first (13).
  const char* eq = strchr(w, '=');
  if (eq == nullptr) return 13;
  return eq[1] != '\0' && eq[1] != ' ' && eq[1] != '\t' ? 15 : 14;
}

// The next state, -1 to reject.
int step(int state, const char* w, bool* weight) {
  // The flag is never cleared, so a WEIGHT clause still counts after a following ORDER BY has
  // moved the state on.
  auto to_weight = [&] {
    *weight = true;
    return 11;
  };
  // "ORDER BY a WEIGHT BY b=2" runs 0, 1, 2, 4, 11, 12, 15; written "b = 2", the pair goes 13, 14,
  // 15 instead.
  switch (state) {
    case 0:
      if (is(w, "ORDER")) return 1;
      if (is(w, "WEIGHT")) return to_weight();
      if (is(w, "ABSOLUTE")) return 22;
      if (is(w, "NO")) return 41;
      if (is(w, "GROUP")) return 31;
      return -1;
    case 1:
      return is(w, "BY") ? 2 : -1;
    case 2:
    case 21:
      return match_field(w) ? 8 : 4;
    case 8:
      if (direction(w)) return 9;
      if (is(w, ",")) return 10;
      if (is(w, "ABSOLUTE")) return 62;
      return is(w, "WEIGHT") ? to_weight() : -1;
    case 9:
      if (is(w, "WEIGHT")) return to_weight();
      if (is(w, "ABSOLUTE")) return 62;
      return is(w, ",") ? 10 : -1;
    case 62:
      return is(w, "WEIGHT") ? to_weight() : -1;
    case 10:
    case 5:
      // After this comma any word is a field name, even one spelled like a keyword; state 35
      // differs and tests for ORDER and WEIGHT first.
      return 4;
    case 11:
      return is(w, "BY") ? 12 : -1;
    case 12:
    case 16:
      return weight_word(w);
    case 13:
      if (w[0] != '=') return -1;
      return w[1] != '\0' ? 15 : 14;
    case 14:
      return 15;
    case 15:
      if (is(w, ",")) return 16;
      if (is(w, "ABSOLUTE")) return 52;
      return is(w, "ORDER") ? 1 : -1;
    case 52:
      return is(w, "ORDER") ? 1 : -1;
    case 4:
      if (is(w, ",")) return 5;
      if (direction(w)) return 20;
      return is(w, "WEIGHT") ? to_weight() : -1;
    case 20:
      if (is(w, ",")) return 21;
      return is(w, "WEIGHT") ? to_weight() : -1;
    case 22:
      if (is(w, "NO")) return 41;
      if (is(w, "ORDER")) return 1;
      if (is(w, "GROUP")) return 31;
      return is(w, "WEIGHT") ? to_weight() : -1;
    case 41:
      return is(w, "ORDER") ? 42 : -1;
    case 42:
      return is(w, "ABSOLUTE") ? 43 : -1;
    case 31:
      return is(w, "BY") ? 32 : -1;
    case 32:
      return 34;
    case 34:
      if (is(w, ",")) return 35;
      if (direction(w)) return 50;
      if (is(w, "WEIGHT")) return to_weight();
      return is(w, "ORDER") ? 1 : -1;
    case 35:
      if (is(w, "ORDER")) return 1;
      if (is(w, "WEIGHT")) return to_weight();
      return 34;
    case 50:
      if (is(w, "ORDER")) return 1;
      return is(w, "WEIGHT") ? to_weight() : -1;
    default:
      return -1;
  }
}

}  // namespace

int ts2misc_is_weight_clause_text(const char* text) {
  if (text == nullptr) return 0;
  size_t length = strlen(text);
  if (length > PARS_MAX_TEXT) return 0;
  // One word can be the whole text, which needs length + 1 bytes; the reader checks no bound
  // itself, so this size must never fall below that.
  size_t bytes = 2 * length + 64;
  char* word = (char*)sfile_mem_alloc(wsp_heap(), "src-ts2/misc", __LINE__, bytes);
  if (word == nullptr) return -1;
  int state = 0;
  bool weight = false;
  const char* cursor = text;
  while (state >= 0 && ts2misc_next_word(&cursor, word) > 0) state = step(state, word, &weight);
  sfile_mem_free(wsp_heap(), word);
  // State 15 is reached only through state 11, which sets the flag, so it needs no test of weight.
  if (state == 15) return 1;
  if (!weight) return 0;
  switch (state) {
    case 4: case 8: case 9: case 20: case 22: case 34: case 42: case 43: case 50: case 52: case 62:
      return 1;
    default:
      return 0;
  }
}
