/*
 * Turns «op value» pairs into one key condition held in the object's own pool. Both public add
 * calls meet in add, which checks the lengths, fixes the field or index with its type, and then
 * sends the value to the pattern or the range step. The range step compares by the type just
 * fetched, so the target has to be settled first. The pattern step cuts the value into segments
 * and derives the kind from their number and types. Resetting the condition invalidates the texts
 * handed out before, because the pool reuses their memory.
 */
#include "src-ts2/ts2-misc-selcond.h"

#include <string.h>

#include "src-ts/ts-btrcode.h"
#include "src-ts/ts-ftbl0-page.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-sfile.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-misc-utf8.h"
#include "sys/sy-msg.h"

namespace {

// A copy of length bytes and a NUL from the work memory, or null with the
// message of code.
char* copy_text(C_SELECT_CONDITION* c, const char* text, int length, int extra, const char* code) {
  // extra has to include at least the one byte for the NUL.
  char* p = (char*)smem_alloc(&c->memory, (int64_t)length + extra);
  if (p == nullptr) {
    sy_msg(c->msg, "cannot allocate %d bytes (%s)", length + extra, code);
    return nullptr;
  }
  memcpy(p, text, (size_t)length);
  p[length] = 0;
  return p;
}

// The field or index named, or -1 with the message; fixes it on the first
// condition and takes its type words.
int fix_target(C_SELECT_CONDITION* c, int field_no, const char* index_name) {
  const C_TABLE_SCHEMA* s = c->table->table != nullptr ? ftbl_schema(c->table->table) : nullptr;
  if (s == nullptr) return sy_msg(c->msg, "table closed or not opened.");
  if (index_name == nullptr) {
    // A field number of -1 means that none is fixed yet, so the first condition passes with any
    // number and later ones must repeat it.
    if (c->field_no >= 0 && c->field_no != field_no) return sy_msg(c->msg, "different field not allowed (C8312)");
    if (schema_get_field_type(s, field_no, &c->type) != 0)
      return sy_msg(c->msg, "field number %d out of range.", field_no);
    // Stored only after the lookup succeeded, so a number out of range does not become the fixed
    // field.
    c->field_no = field_no;
    return 0;
  }
  if (c->index_name != nullptr && strcmp(c->index_name, index_name) != 0)
    return sy_msg(c->msg, "different index name not allowed (C8313)");
  // Looked up into a local, so an unknown name leaves the condition's type as it was.
  T_FIELD_TYPE type = {};
  if (ftbl_get_index_type(s, index_name, &type) != 0) return sy_msg(c->msg, "unknown index name '%s'.", index_name);
  // The name is copied once; later conditions with the same name take no more pool memory.
  if (c->index_name == nullptr) {
    int n = (int)strlen(index_name);
    c->index_name = copy_text(c, index_name, n, 1, "C8314");
    if (c->index_name == nullptr) return -1;
  }
  c->type = type;
  return 0;
}

// Range step: the tighter bound wins, at equal values the exclusive one.
int add_range(C_SELECT_CONDITION* c, int op, const char* value, int length) {
  c->kind = FIND_ALL;
  // The copy is made before the comparison; when the old bound is kept, the new text simply stays
  // unused in the pool until the next reset.
  char* v = copy_text(c, value, length, 1, "C0043");
  if (v == nullptr) return -1;
  const bool upper = op == QOP_LT || op == QOP_LE;
  const bool exclusive = op == QOP_LT || op == QOP_GT;
  char** bound = upper ? &c->upper : &c->lower;
  int32_t* bound_kind = upper ? &c->upper_kind : &c->lower_kind;
  if (*bound != nullptr) {
    // The field's type flags go into the comparison. With "<= 20" stored, "< 30" is looser and
    // dropped, "< 20" is equal but exclusive and replaces it.
    int r = fval_compare(c->type.flags, v, length, *bound, (int)strlen(*bound));
    // The new value is looser: keep the bound there is.
    if (upper ? r > 0 : r < 0) return 0;
    // An equal inclusive value changes nothing, so a stored exclusive bound is not loosened.
    if (r == 0 && !exclusive) return 0;
  }
  *bound = v;
  *bound_kind = exclusive ? KCOND_BOUND_EXCLUSIVE : KCOND_BOUND_INCLUSIVE;
  return 0;
}

enum { SEG_TEXT, SEG_STAR, SEG_MARKS };

struct Segment {
  int type;
  char* text;  // SEG_TEXT: the literal characters, NUL-terminated
  int count;   // SEG_MARKS: the "?" count; SEG_STAR -1
};

// Cuts value into at most three segments; literals go into scratch.
int cut_segments(C_SELECT_CONDITION* c, const char* v, char* scratch, Segment* seg, int* count) {
  int n = 0, i = 0;
  char* out = scratch;
  // Neighbouring segments always alternate between text and wildcard: a text runs up to the next
  // wildcard, and adjoining wildcards are either one "?" run or refused. add_pattern relies on
  // this when it tests only the first type.
  while (v[i] != 0 && n < 3) {
    Segment& s = seg[n++];
    if (v[i] == '*') {
      if (v[i + 1] == '*') return sy_msg(c->msg, "illegal truncation expression (**) (C02355)");
      if (v[i + 1] == '?') return sy_msg(c->msg, "illegal truncation expression (*?) (C02356)");
      s = {SEG_STAR, nullptr, -1};
      i++;
    } else if (v[i] == '?') {
      int j = i;
      while (v[j] == '?') j++;
      if (v[j] == '*') return sy_msg(c->msg, "illegal truncation expression (?*) (C02357)");
      s = {SEG_MARKS, nullptr, j - i};
      i = j;
    } else {
      s = {SEG_TEXT, out, 0};
      while (v[i] != 0 && v[i] != '*' && v[i] != '?') {
        // The escaped character is copied without its backslash, so "a\*b" becomes the single text
        // "a*b". A lone backslash at the end is kept as an ordinary character.
        if (v[i] == '\\' && v[i + 1] != 0) {
          *out++ = v[i + 1];
          i += 2;
        } else if ((uint8_t)v[i] & 0x80) {
          // UTF-8 steps by each character's own length (a four-byte one
          // taken as three swallowed the byte after it, a wildcard too).
          int width = c->three_byte ? utf8_char_bytes((const unsigned char*)v + i) : 2;
          // The NUL test stops a character cut off at the end of the value from reading beyond it.
          for (int k = 0; k < width && v[i] != 0; k++) *out++ = v[i++];
        } else {
          *out++ = v[i++];
        }
      }
      *out++ = 0;
    }
  }
  *count = n;
  return 0;
}

// Sets all five pattern fields together, so nothing of an earlier pattern survives; the range
// bounds are left alone.
void set_pattern(C_SELECT_CONDITION* c, int kind, char* first, char* second, int leading, int trailing) {
  c->kind = kind;
  c->first = first;
  c->second = second;
  c->leading = leading;
  c->trailing = trailing;
}

// Pattern step (= and like).
int add_pattern(C_SELECT_CONDITION* c, const char* value, int length, int method) {
  if (value[0] == '"' && method != SELCOND_METHOD_SELECT) {
    const char* close = strchr(value + 1, '"');
    if (close == nullptr) return sy_msg(c->msg, "closing '\"' missing (C61223)");
    if (close == value + 1) return sy_msg(c->msg, "value not found between double quotation mark (C61234)");
    // Only the characters between the marks are taken and wildcards in them are not cut: "a*b" in
    // quotation marks is an exact search for those three characters.
    char* text = copy_text(c, value + 1, (int)(close - value - 1), 64, "C69231");
    if (text == nullptr) return -1;
    set_pattern(c, FIND_EXACT, text, nullptr, 0, 0);
    return 0;
  }
  // Literals never outgrow the value, and three alternating segments hold at most two texts, so
  // the spare bytes cover their NULs. "ab*cd" fills six bytes: ab, NUL, cd, NUL.
  char* scratch = (char*)smem_alloc(&c->memory, (int64_t)length + 16);
  if (scratch == nullptr) return sy_msg(c->msg, "cannot allocate %d bytes (C69230)", length + 16);
  Segment seg[3] = {};
  int n = 0;
  if (cut_segments(c, value, scratch, seg, &n) < 0) return -1;
  const int t0 = seg[0].type;
  // There is at least one segment, because add returns before this step for an empty value.
  if (n == 1) {
    if (t0 == SEG_TEXT) set_pattern(c, FIND_EXACT, seg[0].text, nullptr, 0, 0);
    else if (t0 == SEG_STAR) set_pattern(c, FIND_ALL, nullptr, nullptr, -1, 0);
    else set_pattern(c, FIND_R_TRUNC, nullptr, nullptr, seg[0].count, 0);
  } else if (n == 2) {
    if (t0 == SEG_TEXT) set_pattern(c, FIND_R_TRUNC, seg[0].text, nullptr, seg[1].count, 0);
    else set_pattern(c, FIND_L_TRUNC, seg[1].text, nullptr, seg[0].count, 0);
  } else if (t0 == SEG_TEXT) {
    set_pattern(c, FIND_M_TRUNC, seg[0].text, seg[2].text, seg[1].count, 0);
  } else {
    if (t0 != seg[2].type)
      return sy_msg(c->msg, t0 == SEG_STAR ? "invalid truncation expression (C418913)"
                                           : "invalid truncation expression (C418915)");
    set_pattern(c, FIND_LR_TRUNC, seg[1].text, nullptr, seg[0].count, seg[2].count);
  }
  return 0;
}

int add(C_SELECT_CONDITION* c, int field_no, const char* index_name, int op, const char* value, int method) {
  if (c->table == nullptr)
    return sy_msg(c->msg, index_name == nullptr ? "internal error, table not set (C39235)"
                                                : "internal error, table not set (C39236)");
  if (index_name != nullptr && strlen(index_name) >= INDEX_NAME_SIZE)
    return sy_msg(c->msg, "index name too long (%d bytes, at most %d).", (int)strlen(index_name),
                  INDEX_NAME_SIZE - 1);
  size_t length = value != nullptr ? strlen(value) : 0;
  // Checked before the casts to int further down, which therefore cannot lose anything.
  if (length > BTR_MAX_KEY_LEN)
    return sy_msg(c->msg, "value too long (%zu bytes, at most %d).", length, BTR_MAX_KEY_LEN);
  if (fix_target(c, field_no, index_name) < 0) return -1;
  // Comes after fix_target on purpose: a call without operator or value still fixes the field or
  // index and fetches its type.
  if (op == QOP_NONE || length == 0) return 0;
  switch (op) {
    case QOP_EQ:
    case QOP_LIKE:
      return add_pattern(c, value, (int)length, method);
    case QOP_LT:
    case QOP_GT:
    case QOP_LE:
    case QOP_GE:
      return add_range(c, op, value, (int)length);
    default:
      // The "not like" code ends here too, since a key condition has no kind for it in this
      // switch.
      return sy_msg(c->msg, "unknown field operator %d (C8310)", op);
  }
}

}  // namespace

void selcond_init(C_SELECT_CONDITION* c, char* msg, C_TABLE_HANDLE* table) {
  memset(c, 0, sizeof *c);
  c->msg = msg;
  c->table = table;
  // The pool must be set up before selcond_reset, which walks its chunk list.
  smem_init(&c->memory, msg);
  selcond_reset(c);
}

void selcond_reset(C_SELECT_CONDITION* c) {
  // Chunks are kept for reuse, so every pointer into them is cleared below.
  smem_reset(&c->memory);
  c->field_no = -1;
  c->index_name = nullptr;
  c->kind = FIND_EXACT;
  c->lower = c->upper = c->first = c->second = nullptr;
  c->lower_kind = c->upper_kind = KCOND_BOUND_NONE;
  c->leading = c->trailing = 0;
  // The flag does not outlast a reset; a caller that needs it has to set it again before adding
  // patterns, as it is read while the value is cut.
  c->three_byte = 0;
  c->type = T_FIELD_TYPE{0, 0};
}

void selcond_free(C_SELECT_CONDITION* c) {
  smem_free(&c->memory);
  // Clears the pointers into the freed chunks. The emptied pool opens a new chunk on demand, so
  // the condition can be filled again.
  selcond_reset(c);
}

int selcond_add_by_field(C_SELECT_CONDITION* c, int field_no, int op, const char* value, int method) {
  return add(c, field_no, nullptr, op, value, method);
}

int selcond_add_by_index(C_SELECT_CONDITION* c, const char* index_name, int op, const char* value, int method) {
  // A null name becomes "" because add takes null as the sign of a condition by field.
  return add(c, -1, index_name != nullptr ? index_name : "", op, value, method);
}
