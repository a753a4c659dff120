// Select conditions of a table handle: by field number, by field name and
// from a term pattern with the wildcards "*" and "?".
//
// The key condition keeps pointers to its key texts, so every text it gets
// lies in the handle's own buffers (the condition buffer, the encoded key
// buffers), never in the caller's: the condition stays usable by the key
// walk after the call returns.
#include <string.h>

#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Passed with each allocation made by reserve(), together with the line number.
const char kFtbl2SelectTag[] = "src-ts/ts-ftbl2";

// Makes *buf hold at least need bytes, dropping its content.
int reserve(char** buf, int32_t* cap, int need) {
  // The null test makes a handle that has no buffer yet allocate one, whatever its stored capacity
  // says.
  if (*cap >= need && *buf != nullptr) return 0;
  // The old block goes before the new one is asked for, so nothing is carried over. If the
  // allocation fails, the capacity is already 0 and the pointer null, and the next call simply
  // tries again.
  sfile_mem_free(wsp_heap(), *buf);
  *cap = 0;
  *buf = (char*)sfile_mem_alloc(wsp_heap(), kFtbl2SelectTag, __LINE__, (size_t)need);
  if (*buf == nullptr) return -1;
  *cap = need;
  return 0;
}

bool ordinary(char c) { return c != '*' && c != '?'; }

// Returns the index just past the run, so run_of minus from is the number of repeats, and from
// itself means there was none.
int run_of(const char* s, int from, int length, char c) {
  int i = from;
  while (i < length && s[i] == c) i++;
  return i;
}

int ordinary_run(const char* s, int from, int length) {
  int i = from;
  while (i < length && ordinary(s[i])) i++;
  return i;
}

// The first wildcard from `from` on, or length.
int first_wildcard(const char* s, int from, int length) { return ordinary_run(s, from, length); }

// After "*a": the end, "*", or a run of "?" reaching the end.
int parse_tail(char* msg, const char* s, int j, int length, const char* star_error, const char* mark_error,
               T_TERM_SPEC* out) {
  if (j == length) {
    out->mode = 0x100;
    return 0;
  }
  out->mode = 0x101;
  if (s[j] == '*') {
    if (j != length - 1) return sy_msg(msg, "%s", star_error);
    out->count2 = -1;
    return 0;
  }
  int k = run_of(s, j, length, '?');
  if (k != length) return sy_msg(msg, "%s", mark_error);
  out->count2 = k - j;
  return 0;
}

}  // namespace

int term_spec_parse(char* msg, const char* pattern, int length, T_TERM_SPEC* out) {
  // The exact case relies on this: a pattern without wildcards returns with mode and both counts
  // still 0.
  memset(out, 0, sizeof *out);
  if (pattern == nullptr || length <= 0) return sy_msg(msg, "empty term spec.");
  const char* s = pattern;
  if (s[0] == '*') {
    out->count1 = -1;
    if (length == 1) {
      out->mode = 0x111;
      return 0;
    }
    // Reading s[1] is within the pattern because length 1 has returned above. Once both wildcards
    // are refused here, the literal that follows has at least one character.
    if (s[1] == '*') return sy_msg(msg, "illegal expression '**'.");
    if (s[1] == '?') return sy_msg(msg, "illegal expression '*?'.");
    int j = ordinary_run(s, 1, length);
    out->key = s + 1;
    out->key_length = j - 1;
    return parse_tail(msg, s, j, length, "illegal expression '*a*x'.", "illegal expression '*a?x'.", out);
  }
  if (s[0] == '?') {
    int n = run_of(s, 0, length, '?');
    out->count1 = n;
    if (n == length) {
      out->mode = 0x111;
      return 0;
    }
    if (s[n] == '*') return sy_msg(msg, "illegal expression '?*'.");
    int j = ordinary_run(s, n, length);
    out->key = s + n;
    out->key_length = j - n;
    return parse_tail(msg, s, j, length, "illegal expression '?a*x'.", "illegal expression '?a?x'.", out);
  }
  int j = ordinary_run(s, 0, length);
  out->key = s;
  out->key_length = j;
  if (j == length) return 0;
  int rest = j;
  if (s[j] == '*') {
    out->count1 = -1;
    if (j == length - 1) {
      out->mode = 0x1;
      return 0;
    }
    if (s[j + 1] == '*') return sy_msg(msg, "illegal expression 'a**'.");
    if (s[j + 1] == '?') return sy_msg(msg, "illegal expression 'a*?'.");
    rest = j + 1;
    // A middle wildcard must be the last one, so the second literal has to run to the end of the
    // pattern. In "a*b?" the scan stops at index 3, below length 4, and the pattern is refused.
    int w = first_wildcard(s, rest, length);
    if (w < length) return sy_msg(msg, "%s", s[w] == '*' ? "illegal expression 'a*a*'." : "illegal expression 'a*a?'.");
  } else {
    int k = run_of(s, j, length, '?');
    out->count1 = k - j;
    if (k == length) {
      out->mode = 0x1;
      return 0;
    }
    if (s[k] == '*') return sy_msg(msg, "illegal expression 'a?*'.");
    rest = k;
    int w = first_wildcard(s, rest, length);
    if (w < length) return sy_msg(msg, "%s", s[w] == '*' ? "illegal expression 'a?a*'." : "illegal expression 'a?a?'.");
  }
  out->mode = 0x10;
  out->key2 = s + rest;
  out->key2_length = length - rest;
  return 0;
}

// Turns the mode set by term_spec_parse into a search kind. A mode outside the list, such as 0x11,
// is reported as an error instead of falling back to some kind.
int term_spec_kind(char* msg, int mode) {
  switch (mode) {
    case 0: return FIND_EXACT;
    case 0x1: return FIND_R_TRUNC;
    case 0x10: return FIND_M_TRUNC;
    case 0x100: return FIND_L_TRUNC;
    case 0x101: return FIND_LR_TRUNC;
    case 0x111: return FIND_ALL;
    default: return sy_msg(msg, "unknown search mode 0x%X", (unsigned)mode);
  }
}

// Replaces the condition of one indexed field. The four optional values are first written as text
// into slots of cond_buf, then encoded, then handed to the selection; a null value stays null all
// the way. A negative length means the text is NUL-terminated.
int ftbl_set_select_condition(C_TABLE_HANDLE* h, int field_no, int kind, const T_SELECT_VALUES* v, int lower_kind,
                              int count1, int count2, int upper_kind) {
  char* msg = session_message_buffer(h->owner_session);
  C_HANDLE_STATE* st = h->state;
  C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  if (st == nullptr || s == nullptr) return sy_msg(msg, "table closed or not opened.");
  // The number indexes both the schema's fields and the handle's selections, so it has to lie
  // within both counts.
  if (field_no < 0 || field_no >= s->field_count || field_no >= st->selection_count)
    return sy_msg(msg, "field number %d out of range.", field_no);
  const T_FIELD_INFO& f = s->fields[field_no];
  if (!f.indexed || st->selections[field_no].file == nullptr)
    return sy_msg(msg, "no index defined for field %s.", f.name);
  // Set before the values are checked: if one of them is refused below, the handle already stands
  // on this field with no current key.
  st->current_field = field_no;
  st->current_key = -1;
  // The order here must match the SEL_ indexes, since the encoded keys are picked by those names
  // at the end.
  const char* in[SEL_VALUES] = {v->lower, v->key, v->key2, v->upper};
  int len[SEL_VALUES] = {v->lower_length, v->key_length, v->key2_length, v->upper_length};
  uint32_t flags = f.type.flags;
  bool compact = (flags & FT_STRING) && (flags & FT_PARA);
  int64_t sum = 0;
  for (int i = 0; i < SEL_VALUES; i++) {
    if (in[i] == nullptr) len[i] = 0;
    if (len[i] < 0) len[i] = (int)strlen(in[i]);
    sum += len[i];
  }
  // Each value's slot holds its compacted or plain text and a NUL.
  int64_t need = compact ? (sum + 4) * 3 / 2 : sum + 4;
  if (need > INT32_MAX || reserve(&st->cond_buf, &st->cond_cap, (int)need) < 0)
    return sy_msg(msg, "insufficient working memory (C19823).");
  // The condition pointed into the buffer: it is not to be used again.
  kcond_free(&st->selections[field_no].cond);
  // An early return in the loop below then leaves an empty condition, not one with pointers to
  // freed memory.
  kcond_zero(&st->selections[field_no].cond);
  const char* keys[SEL_VALUES] = {nullptr, nullptr, nullptr, nullptr};
  int at = 0;
  for (int i = 0; i < SEL_VALUES; i++) {
    if (in[i] == nullptr) continue;
    char* slot = st->cond_buf + at;
    int n = len[i];
    if (compact) {
      n = fval_compact_text(in[i], len[i], slot);
      // The slot advances by the room reserved for the worst case, not by the compacted length.
      // Values of 4 and 6 bytes take 7 and 10 bytes, 17 in all, within the (10 + 4) * 3 / 2 = 21
      // reserved.
      at += len[i] + len[i] / 2 + 1;
    } else {
      if (n > 0) memcpy(slot, in[i], (size_t)n);
      at += n + 1;
    }
    slot[n] = 0;
    const char* key = nullptr;
    int key_length = 0;
    int r = fval_validate_and_encode(msg, f.name, flags, slot, n, st->keys[i], &key, &key_length);
    // A value left out would change what the condition selects.
    if (r != 0) return r < 0 ? r : -1;
    // Only a key written to the handle's own key buffer gets a NUL; a length that fills the buffer
    // puts it on the last byte instead of past the end.
    if (key == st->keys[i]) st->keys[i][key_length < HANDLE_KEY_SIZE ? key_length : HANDLE_KEY_SIZE - 1] = 0;
    // When the encoder returns no key, the text in the slot serves as the key.
    keys[i] = key != nullptr ? key : slot;
  }
  st->cond_used = at;
  return fpst_selection_set_condition(&st->selections[field_no], kind, keys[SEL_LOWER], lower_kind, keys[SEL_KEY],
                                      keys[SEL_KEY2], count1, count2, upper_kind, keys[SEL_UPPER]);
}

int ftbl_set_select_condition_by_name(C_TABLE_HANDLE* h, const char* field_name, int kind, const T_SELECT_VALUES* v,
                                      int lower_kind, int count1, int count2, int upper_kind) {
  char* msg = session_message_buffer(h->owner_session);
  C_TABLE_SCHEMA* s = ftbl_schema(h->table);
  if (s == nullptr) return sy_msg(msg, "table closed or not opened.");
  // A null field name skips the search and ends in the unknown-name message with an empty name.
  for (int i = 0; field_name != nullptr && i < s->field_count; i++)
    if (strcmp(s->fields[i].name, field_name) == 0) {
      if (!s->fields[i].indexed) return sy_msg(msg, "no index defined for field %s.", s->fields[i].name);
      return ftbl_set_select_condition(h, i, kind, v, lower_kind, count1, count2, upper_kind);
    }
  char b[64];
  return sy_msg(msg, "unknown field name '%s'.", sy_shorten_name(b, sizeof b, field_name ? field_name : ""));
}

// Parses the pattern, copies its literals into term_buf as two NUL-terminated strings, and goes on
// through the lookup by name. term_buf is separate from cond_buf because setting the condition may
// free or overwrite cond_buf while it still reads these literals.
int ftbl_set_select_condition_by_term(C_TABLE_HANDLE* h, const char* field_name, const char* pattern, int length) {
  char* msg = session_message_buffer(h->owner_session);
  C_HANDLE_STATE* st = h->state;
  if (st == nullptr) return sy_msg(msg, "table closed or not opened.");
  T_TERM_SPEC t;
  if (term_spec_parse(msg, pattern, length, &t) < 0) return -1;
  int kind = term_spec_kind(msg, t.mode);
  if (kind < 0) return kind;
  // The 2 extra bytes are the two NULs: "ab*c" needs 2 + 1 + 2 = 5 bytes, with key2 starting at
  // offset 3.
  if (reserve(&st->term_buf, &st->term_cap, t.key_length + t.key2_length + 2) < 0)
    return sy_msg(msg, "insufficient working memory (C6819).");
  char* key = st->term_buf;
  if (t.key_length > 0) memcpy(key, t.key, (size_t)t.key_length);
  key[t.key_length] = 0;
  char* key2 = key + t.key_length + 1;
  if (t.key2_length > 0) memcpy(key2, t.key2, (size_t)t.key2_length);
  key2[t.key2_length] = 0;
  T_SELECT_VALUES v = {};
  // A literal the pattern lacks stays null, so "*" passes no key at all rather than an empty one.
  if (t.key != nullptr) {
    v.key = key;
    v.key_length = t.key_length;
  }
  if (t.key2 != nullptr) {
    v.key2 = key2;
    v.key2_length = t.key2_length;
  }
  return ftbl_set_select_condition_by_name(h, field_name, kind, &v, KCOND_BOUND_NONE, t.count1, t.count2,
                                           KCOND_BOUND_NONE);
}
