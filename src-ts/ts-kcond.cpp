/*
 * Turns a keyword search condition (kind, keys, wildcard counts, bounds) into a start position for
 * a key walk and a verdict on each key text. kcond_set stores and validates the condition,
 * rewriting a plain prefix into a range; kcond_prepare then fixes the direction and derives start
 * key, length and code, and kcond_test_key judges the keys met on the way. That order matters,
 * because the directional test checks only the bound ahead and relies on the start position for
 * the one behind. kcond_match_key needs no preparation and checks both bounds itself. Everything
 * is kept in the caller's C_KEY_CONDITION, which borrows its texts and owns at most one built
 * upper bound.
 */
#include "src-ts/ts-kcond.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-msg.h"

// kcond_print recognises the two sentinels by address, not by content, so a start key must point
// at these very arrays. The extern declarations in the header give the const arrays external
// linkage and so one address for the whole program. The terminating NUL is not counted in
// FIRST_KEY_LEN or LAST_KEY_LEN.
const char FIRST_KEY[] = "\x01";
const char LAST_KEY[] = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";

// The owned bound comes from the kernel's working-memory heap once that heap
// is there; until then the C run time serves it. Both calls stay here, so the
// switch touches nothing else.
static void* kcond_heap_alloc(size_t n, const char* /*source*/, int /*line*/) {
  return malloc(n);
}
// Must remain the counterpart of kcond_heap_alloc: when one of them changes its heap, the other
// has to change with it.
static void kcond_heap_free(void* p) {
  free(p);
}

// Needed before the first kcond_set, which reads owned and owned_cap to decide whether the buffer
// can be reused. On a condition that already owns a buffer, call kcond_free first, or the pointer
// is lost.
void kcond_zero(C_KEY_CONDITION* c) {
  memset(c, 0, sizeof *c);
}

// Calling it twice is harmless, since pointer and capacity are reset together. After a prefix
// rewrite, upper (and perhaps start_key) still points into the released buffer, so the condition
// must be set again before further use.
void kcond_free(C_KEY_CONDITION* c) {
  if (c->owned != nullptr) kcond_heap_free(c->owned);
  c->owned = nullptr;
  c->owned_cap = 0;
}

// Ignores direction and the upper bound. The kinds with a fixed beginning start at a; the others
// start at the lower bound, or at the first key when there is none.
void kcond_init_traversal(C_KEY_CONDITION* c) {
  c->code = BTR_EQ;
  if (c->kind == FIND_EXACT || c->kind == FIND_R_TRUNC || c->kind == FIND_M_TRUNC) {
    c->start_key = c->key_a;
    c->start_len = c->len_a;
    return;
  }
  c->start_key = c->lower;
  c->start_len = c->len_lower;
  if (c->lower == nullptr || c->lower_kind == KCOND_BOUND_NONE)
    c->code = BTR_BFIRST;
  else
    c->code = c->lower_kind == KCOND_BOUND_EXCLUSIVE ? BTR_GT : BTR_GE;
}

int kcond_validate(const C_KEY_CONDITION* c, char* msg) {
  switch (c->kind) {
    case FIND_EXACT:
      if (c->key_a == nullptr) return sy_msg(msg, "no key specified.");
      break;
    case FIND_L_TRUNC:
      if (c->key_a == nullptr) return sy_msg(msg, "no suffix in '*a'.");
      break;
    case FIND_R_TRUNC:
      if (c->key_a == nullptr) return sy_msg(msg, "no prefix in 'a*'.");
      break;
    case FIND_LR_TRUNC:
      if (c->key_a == nullptr) return sy_msg(msg, "no suffix in '*a*'.");
      break;
    case FIND_M_TRUNC:
      if (c->key_a == nullptr || c->key_b == nullptr)
        return sy_msg(msg, "no prefix and/or suffix in 'a*b'.");
      break;
    default:
      break;
  }
  return 0;
}

// Lengths are kept in int16_t fields, so longer texts are capped. Without the cap a length of
// 40000 would be stored as -25536.
static int16_t text_len(const char* s) {
  size_t n = strlen(s);
  return (int16_t)(n > 32767 ? 32767 : n);
}

int kcond_set(C_KEY_CONDITION* c, char* msg, int kind, const char* lower, int lower_kind,
              const char* key_a, const char* key_b, int count1, int count2, int upper_kind,
              const char* upper) {
  c->kind = (uint8_t)kind;
  c->lower = lower;
  c->upper = upper;
  c->key_a = key_a;
  c->key_b = key_b;
  c->count1 = (int16_t)count1;
  c->count2 = (int16_t)count2;
  // A bound kind without a bound text would make every test read through a
  // null pointer; such a side simply has no bound. Lengths of missing texts
  // are 0 so that no stale length outlives its text.
  c->lower_kind = lower != nullptr ? (uint8_t)lower_kind : (uint8_t)KCOND_BOUND_NONE;
  c->upper_kind = upper != nullptr ? (uint8_t)upper_kind : (uint8_t)KCOND_BOUND_NONE;
  c->len_lower = lower != nullptr ? text_len(lower) : 0;
  c->len_upper = upper != nullptr ? text_len(upper) : 0;
  c->len_a = key_a != nullptr ? text_len(key_a) : 0;
  c->len_b = key_b != nullptr ? text_len(key_b) : 0;
  c->direction = 1;
  // Only provisional: it sees the kind and bounds as passed in, before the rewrite below.
  // kcond_prepare derives the start afresh from the final fields.
  kcond_init_traversal(c);
  // The fields are already stored at this point, so after a failure the condition holds the
  // rejected values and must not be used for a walk.
  if (kcond_validate(c, msg) < 0) return -1;

  if (c->kind == FIND_R_TRUNC && c->len_a > 0 && c->lower_kind == KCOND_BOUND_NONE &&
      c->upper_kind == KCOND_BOUND_NONE && c->count1 == -1) {
    // Keys beginning with a are exactly those in [a, a'). Trailing 0xFF
    // bytes cannot be raised; dropping them first keeps a' above every key
    // of the prefix, and a prefix of only 0xFF bytes has no upper end.
    int keep = c->len_a;
    while (keep > 0 && (uint8_t)c->key_a[keep - 1] == 0xFF) keep--;
    // Example: for a = "ab" followed by 0xFF, len_a is 3 and keep is 2, so the bound becomes "ac"
    // and the range runs from a up to but excluding "ac". At most len_a bytes plus the NUL are
    // written, which is what need allows for.
    if (keep > 0) {
      int need = c->len_a + 1;
      // A buffer from an earlier kcond_set is reused when large enough. If the allocation fails,
      // the condition is still an unrewritten FIND_R_TRUNC with no owned buffer.
      if (c->owned_cap < need) {
        kcond_free(c);
        c->owned = (char*)kcond_heap_alloc((size_t)need, "src-ts/ts-btr5", __LINE__);
        if (c->owned == nullptr) return sy_msg(msg, "insufficient working memory %d (C6512).", need);
        c->owned_cap = need;
      }
      memcpy(c->owned, c->key_a, (size_t)keep);
      // Cannot wrap to 0, because the loop above stopped at a byte other than 0xFF. The unsigned
      // cast keeps 0x7F rising to 0x80 where char is signed.
      c->owned[keep - 1] = (char)((uint8_t)c->owned[keep - 1] + 1);
      c->owned[keep] = '\0';
      c->upper = c->owned;
      c->len_upper = (int16_t)keep;
      c->upper_kind = KCOND_BOUND_EXCLUSIVE;
    }
    // From here on the bounds alone describe the prefix, so testing a key needs no pattern
    // comparison. With a prefix of only 0xFF bytes just the lower bound is set. key_a must be
    // handed to lower before it is cleared, and it has to be null for kcond_is_simple_range to
    // accept the result.
    c->kind = FIND_ALL;
    c->lower = c->key_a;
    c->len_lower = c->len_a;
    c->lower_kind = KCOND_BOUND_INCLUSIVE;
    c->key_a = nullptr;
    c->len_a = 0;
    c->count1 = 0;
  }
  return 0;
}

int kcond_set_all(C_KEY_CONDITION* c, char* msg) {
  return kcond_set(c, msg, FIND_ALL, nullptr, KCOND_BOUND_NONE, nullptr, nullptr, -1, -1,
                   KCOND_BOUND_NONE, nullptr);
}

int kcond_is_exact(const C_KEY_CONDITION* c) {
  return c->kind == FIND_EXACT;
}

int kcond_is_simple_range(const C_KEY_CONDITION* c) {
  if (c->kind == FIND_ALL) return c->key_a == nullptr && c->key_b == nullptr;
  // kcond_set turns such conditions into FIND_ALL except when the prefix is empty, so after a
  // successful set this branch answers for the empty prefix.
  if (c->kind == FIND_R_TRUNC)
    return c->count1 == -1 && c->lower_kind == KCOND_BOUND_NONE &&
           c->upper_kind == KCOND_BOUND_NONE;
  return 0;
}

// May be called again to turn a walk round, since it reads nothing that an earlier call derived.
// When it returns 1 the direction is already stored, but start key, length and code keep their
// former values.
int kcond_prepare(C_KEY_CONDITION* c, int direction) {
  c->direction = direction ? 1 : 0;
  const bool has_l = c->lower != nullptr && c->lower_kind != KCOND_BOUND_NONE;
  const bool has_u = c->upper != nullptr && c->upper_kind != KCOND_BOUND_NONE;
  switch (c->kind) {
    case FIND_EXACT:
      if (c->key_a == nullptr || c->len_a == 0) return 1;
      c->start_key = c->key_a;
      c->start_len = c->len_a;
      c->code = BTR_EQ;
      return 0;
    case FIND_R_TRUNC:
    case FIND_M_TRUNC: {
      if (c->key_a == nullptr) return 1;
      // Only the first len_a bytes are compared, so a bound that itself begins with a does not
      // rule the pattern out. With a = "ab", a lower bound "b" leaves no possible key, while "abc"
      // merely cuts the range short.
      if (has_l && btr_key_compare_n(c->key_a, c->lower, c->len_a) < 0) return 1;
      if (has_u && btr_key_compare_n(c->key_a, c->upper, c->len_a) > 0) return 1;
      if (c->direction) {
        // The start is the tighter of prefix and bound. With a = "ab", a lower bound "abc" becomes
        // the start, whereas "aa" lies before all keys of the prefix and the walk starts at "ab".
        // The length test comes first so that memcmp stays within the bound text.
        if (has_l && c->len_lower >= c->len_a && memcmp(c->lower, c->key_a, (size_t)c->len_a) == 0) {
          c->start_key = c->lower;
          c->start_len = c->len_lower;
          c->code = c->lower_kind == KCOND_BOUND_EXCLUSIVE ? BTR_GT : BTR_GE;
        } else {
          c->start_key = c->key_a;
          c->start_len = c->len_a;
          c->code = BTR_GE;
        }
      } else {
        // Mirror of the forward case: an upper bound "abm" inside prefix "ab" is the start, while
        // for "b" the walk starts from the prefix itself. That second start compares only len_a
        // bytes, so it lands on the last key beginning with a; kcond_start_is_prefix tells the two
        // apart.
        if (has_u && c->len_upper >= c->len_a && memcmp(c->upper, c->key_a, (size_t)c->len_a) == 0) {
          c->start_key = c->upper;
          c->start_len = c->len_upper;
          c->code = c->upper_kind == KCOND_BOUND_EXCLUSIVE ? BTR_LT : BTR_LE;
        } else {
          c->start_key = c->key_a;
          c->start_len = c->len_a;
          c->code = BTR_LE;
        }
      }
      return 0;
    }
    // Also serves *a and *a*, whose fixed text says nothing about where a key sorts. Such walks
    // cover everything between the bounds and test each key.
    default:
      if (c->direction) {
        if (has_l) {
          c->start_key = c->lower;
          c->start_len = c->len_lower;
          c->code = c->lower_kind == KCOND_BOUND_EXCLUSIVE ? BTR_GT : BTR_GE;
        } else {
          c->start_key = FIRST_KEY;
          c->start_len = FIRST_KEY_LEN;
          c->code = BTR_GE;
        }
      } else {
        if (has_u) {
          c->start_key = c->upper;
          c->start_len = c->len_upper;
          c->code = c->upper_kind == KCOND_BOUND_EXCLUSIVE ? BTR_LT : BTR_LE;
        } else {
          c->start_key = LAST_KEY;
          c->start_len = LAST_KEY_LEN;
          c->code = BTR_LE;
        }
      }
      return 0;
  }
}

int kcond_start_is_prefix(const C_KEY_CONDITION* c) {
  if (c->kind != FIND_R_TRUNC && c->kind != FIND_M_TRUNC) return 0;
  // BTR_LE alone does not settle it, because an inclusive upper bound yields the same code; the
  // bound test below must therefore match the one in kcond_prepare.
  if (c->direction || c->key_a == nullptr || c->code != BTR_LE) return 0;
  // The upper bound is the start whenever it begins with a (prepare's rule),
  // even when it is the very same text as a.
  const bool has_u = c->upper != nullptr && c->upper_kind != KCOND_BOUND_NONE;
  if (has_u && c->len_upper >= c->len_a && memcmp(c->upper, c->key_a, (size_t)c->len_a) == 0) return 0;
  return 1;
}

// Equality decides between the bound kinds: in the range from "ab" to exclusive "ac", the key "ac"
// is already past, "abz" is not.
static bool above_upper(const C_KEY_CONDITION* c, const char* text) {
  if (c->upper == nullptr) return false;
  int r = btr_key_compare(text, c->upper);
  if (c->upper_kind == KCOND_BOUND_INCLUSIVE) return r > 0;
  if (c->upper_kind == KCOND_BOUND_EXCLUSIVE) return r >= 0;
  return false;
}

static bool below_lower(const C_KEY_CONDITION* c, const char* text) {
  if (c->lower == nullptr) return false;
  int r = btr_key_compare(text, c->lower);
  if (c->lower_kind == KCOND_BOUND_INCLUSIVE) return r < 0;
  if (c->lower_kind == KCOND_BOUND_EXCLUSIVE) return r <= 0;
  return false;
}

// The length test guards the pointer arithmetic, which would otherwise point before the text.
static bool ends_with(const char* text, int n, const char* tail, int m) {
  return n >= m && memcmp(text + n - m, tail, (size_t)m) == 0;
}

static bool stands_at(const char* text, int n, int at, const char* a, int m) {
  return at >= 0 && at + m <= n && memcmp(text + at, a, (size_t)m) == 0;
}

// *a* with any number of characters on both sides. When a is one
// double-byte character, an occurrence counts only where a character
// starts: bytes below 0x80 are one character, others lead two. Every
// occurrence is tried, so a character that also appears straddling an
// earlier boundary is still found.
static bool contains(const char* text, int n, const char* a, int m) {
  if (n < m) return false;
  if (m == 0) return true;
  const bool one_wide_char = m == 2 && ((uint8_t)a[0] & 0x80) != 0;
  int boundary = 0;
  for (int at = 0; at + m <= n; at++) {
    const void* hit = memmem(text + at, (size_t)(n - at), a, (size_t)m);
    if (hit == nullptr) return false;
    // Jumps to the occurrence; the loop then resumes one byte further, so overlapping occurrences
    // are tried too. boundary only moves forward. Example: seeking A1 B0 in B0 A1 B0 C0 A1 B0
    // first hits at 1, where boundary steps from 0 to 2 and rejects it; the next hit at 4 meets
    // boundary 4 and counts.
    at = (int)((const char*)hit - text);
    if (!one_wide_char) return true;
    while (boundary < at) boundary += (uint8_t)text[boundary] < 0x80 ? 1 : 2;
    if (boundary == at) return true;
  }
  return false;
}

// KCOND_PAST and KCOND_MATCH are both nonzero, so callers must compare with the constant instead
// of testing for truth.
int kcond_test_key(const C_KEY_CONDITION* c, const char* text, int with_direction) {
  if (text == nullptr) text = "";
  if (with_direction) {
    if (c->direction ? above_upper(c, text) : below_lower(c, text)) return KCOND_PAST;
  }
  const int n = (int)strlen(text);
  const int la = c->len_a;
  switch (c->kind) {
    case FIND_ALL:
      return KCOND_MATCH;
    case FIND_EXACT:
      // Only one key can equal a, so any other key ends the walk.
      return btr_key_compare(text, c->key_a) == 0 ? KCOND_MATCH : KCOND_PAST;
    case FIND_L_TRUNC:
      if (c->count1 == -1) return ends_with(text, n, c->key_a, la) ? KCOND_MATCH : KCOND_NO_MATCH;
      return n == la + c->count1 && ends_with(text, n, c->key_a, la) ? KCOND_MATCH : KCOND_NO_MATCH;
    case FIND_R_TRUNC:
    case FIND_M_TRUNC: {
      int r = btr_key_compare_n(text, c->key_a, la);
      // Larger keys cannot begin with a again. A smaller prefix on a forward walk is only a miss,
      // since the matching keys may still lie ahead.
      if (r > 0) return KCOND_PAST;
      // Walking backward, keys whose prefix sorts below a only get smaller:
      // none of them can begin with a again.
      if (r < 0) return with_direction && !c->direction ? KCOND_PAST : KCOND_NO_MATCH;
      if (c->kind == FIND_R_TRUNC) {
        if (c->count1 == -1) return KCOND_MATCH;
        return n == la + c->count1 ? KCOND_MATCH : KCOND_NO_MATCH;
      }
      // Prefix and suffix may not share characters: "ab*ba" rejects "aba", because 3 is less than
      // 2 + 2. With count1 = 1 exactly 5 bytes are required, as in "abxba".
      const int lb = c->len_b;
      if (c->count1 == -1)
        return n >= la + lb && ends_with(text, n, c->key_b, lb) ? KCOND_MATCH : KCOND_NO_MATCH;
      return n == la + lb + c->count1 && ends_with(text, n, c->key_b, lb) ? KCOND_MATCH
                                                                          : KCOND_NO_MATCH;
    }
    case FIND_LR_TRUNC: {
      // A fixed count pins a to one offset. With a = "bc", c1 = -1 and c2 = 1, the text "abcd" is
      // checked at 4 - 1 - 2 = 1 and matches. Counts below -1 match nothing.
      const int c1 = c->count1, c2 = c->count2;
      bool hit = false;
      if (c1 == -1 && c2 == -1)
        hit = contains(text, n, c->key_a, la);
      else if (c1 == -1 && c2 >= 0)
        hit = n >= la + c2 && stands_at(text, n, n - c2 - la, c->key_a, la);
      else if (c1 >= 0 && c2 == -1)
        hit = n >= la + c1 && stands_at(text, n, c1, c->key_a, la);
      else if (c1 >= 0 && c2 >= 0)
        hit = n == c1 + la + c2 && stands_at(text, n, c1, c->key_a, la);
      return hit ? KCOND_MATCH : KCOND_NO_MATCH;
    }
    default:
      return KCOND_NO_MATCH;
  }
}

int kcond_match_key(const C_KEY_CONDITION* c, const char* text) {
  if (text == nullptr) text = "";
  // A single text has no scan direction, so both bounds are checked here and the directional check
  // is switched off in the call below.
  if (below_lower(c, text) || above_upper(c, text)) return KCOND_PAST;
  return kcond_test_key(c, text, 0);
}

static const char* kind_name(int kind) {
  switch (kind) {
    case FIND_ALL: return "FIND_ALL";
    case FIND_EXACT: return "FIND_EXACT";
    case FIND_L_TRUNC: return "FIND_L_TRUNC";
    case FIND_R_TRUNC: return "FIND_R_TRUNC";
    case FIND_LR_TRUNC: return "FIND_LR_TRUNC";
    case FIND_M_TRUNC: return "FIND_M_TRUNC";
    default: return "FIND_XX";
  }
}

static const char* key_format_name(int kind) {
  switch (kind) {
    case FIND_ALL: return "*";
    case FIND_EXACT: return "Exact";
    case FIND_L_TRUNC: return "*a";
    case FIND_R_TRUNC: return "a*";
    case FIND_LR_TRUNC: return "*a*";
    case FIND_M_TRUNC: return "a*b";
    default: return "XXX";
  }
}

static const char* code_name(int code) {
  switch (code) {
    case BTR_EQ: return "EQ";
    case BTR_GT: return "GT";
    case BTR_GE: return "GE";
    case BTR_LT: return "LT";
    case BTR_LE: return "LE";
    case BTR_FIRST: return "FIRST";
    case BTR_LAST: return "LAST";
    case BTR_BFIRST: return "BFIRST";
    case BTR_BLAST: return "BLAST";
    default: return "XXX";
  }
}

static const char* range_kind(int kind) {
  switch (kind) {
    case KCOND_BOUND_NONE: return ".";
    case KCOND_BOUND_INCLUSIVE: return "<=";
    case KCOND_BOUND_EXCLUSIVE: return "<";
    default: return "XX";
  }
}

static const char* closing_kind(int kind) {
  if (kind == KCOND_BOUND_INCLUSIVE) return "<=";
  if (kind == KCOND_BOUND_EXCLUSIVE) return "<";
  return "_";
}

// Four marks stand for four or more characters, which keeps the index within the table.
static const char* wildcard_shown(int count) {
  if (count == -1) return "*";
  if (count <= 0) return ".";
  static const char* const marks[] = {"?", "??", "???", "????"};
  return marks[count >= 4 ? 3 : count - 1];
}

static const char* wildcard_closing(int count) {
  if (count == -1) return "*";
  return count < 1 ? "" : "?";
}

// Passing a null pointer for %s is undefined, so optional texts go through here before printing.
static const char* or_text(const char* s, const char* none) {
  return s != nullptr ? s : none;
}

void kcond_print(const C_KEY_CONDITION* c, FILE* out) {
  fprintf(out, "---------- search condition ------------------------\n");
  fprintf(out, "KEY_RANGE: [%s  %s(%d) %s [%s%s%s%s] %s %s(%d)]\n", kind_name(c->kind),
          or_text(c->lower, "."), c->len_lower, range_kind(c->lower_kind), or_text(c->key_a, "."),
          wildcard_shown(c->count1), or_text(c->key_b, "."), wildcard_shown(c->count2),
          range_kind(c->upper_kind), or_text(c->upper, "."), c->len_upper);
  fprintf(out, c->direction ? "search => => =>\n" : "search <= <= <=\n");
  fprintf(out, "key_format = [%s]\n", key_format_name(c->kind));
  // The sentinels consist of unprintable bytes and are shown by name.
  const char* start = c->start_key == nullptr ? "(nil)"
                      : c->start_key == FIRST_KEY ? "FIRST_KEY"
                      : c->start_key == LAST_KEY  ? "LAST_KEY"
                                                  : c->start_key;
  fprintf(out, "traverse = X %s '%s'\n", code_name(c->code), start);
  fprintf(out, "[%s %s %s%s%s%s %s %s ]\n", or_text(c->lower, "(nil)"), closing_kind(c->lower_kind),
          or_text(c->key_a, "(nil)"), wildcard_closing(c->count1), or_text(c->key_b, "(nil)"),
          wildcard_closing(c->count2), closing_kind(c->upper_kind), or_text(c->upper, "(nil)"));
}
