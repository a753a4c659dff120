// The constraint page: adding, reading back and validating its records.
#include "src-ts/ts-ftbl2-cons.h"

#include <string.h>
#include <strings.h>

#include "src-ts/ts-ftbl0-page.h"
#include "src-ts/ts-intern.h"
#include "src-ts/ts-opref-kind.h"
#include "sys/sy-bytes.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Indexed by the type code as stored in a record. Codes start at 1, so entry 0 is a filler that
// type_code and cons_read both keep away from.
const char* const kTypeTexts[] = {nullptr, "PRIMARY KEY", "REFERENCE TYPE", "VALUE FORMAT"};

const char* shown(char* buf, size_t n, const char* text) { return sy_shorten_name(buf, n, text ? text : ""); }

const char* text_or_empty(const char* t) { return t != nullptr ? t : ""; }

// Appends the pieces of one record to a scratch copy of the free part of
// the page, refusing the first piece that would reach the page's end.
class RecordWriter {
 public:
  // Positions are page offsets in the scratch copy too: a record that will land at byte 48 is
  // built at byte 48 of the scratch, so the bounds check and the final copy need no conversion.
  RecordWriter(uint8_t* scratch, int start) : buf_(scratch), start_(start), pos_(start) {}
  void word(int32_t v) {
    if (!room(4)) return;
    sy_put_le32(buf_ + pos_, (uint32_t)v);
    pos_ += 4;
  }
  void text(const char* t) {
    t = text_or_empty(t);
    size_t n = strlen(t);
    // The 3 extra bytes are the two of the length and the NUL. "AB" takes 5 bytes: the length 3,
    // then A, B and NUL.
    if (!room(n + 3)) return;
    sy_put_le16(buf_ + pos_, (uint16_t)(n + 1));
    memcpy(buf_ + pos_ + 2, t, n + 1);
    pos_ += (int)n + 3;
  }
  // The names of a REMOTE reference: L (uint16) and L bytes.
  void name_block(const char* names, size_t length) {
    if (!room(length + 2)) return;
    sy_put_le16(buf_ + pos_, (uint16_t)length);
    if (length > 0) memcpy(buf_ + pos_ + 2, names, length);
    pos_ += (int)length + 2;
  }
  bool failed() const { return refused_ != 0; }
  size_t refused_size() const { return refused_; }
  int start() const { return start_; }
  int end() const { return pos_; }

 private:
  bool room(size_t size) {
    // The first refusal sticks. Without this a later, shorter piece could still fit and leave a
    // record with a hole in its middle.
    if (refused_ != 0) return false;
    // A piece may end at byte 4095 at the latest, since cons_used_length rejects a used length of
    // 4096. At position 4090 a word still fits (4094); at 4092 it is refused.
    if ((size_t)pos_ + size >= CONS_PAGE_SIZE) {
      refused_ = size;
      return false;
    }
    return true;
  }
  uint8_t* buf_;
  int start_;
  int pos_;
  size_t refused_ = 0;
};

// Reads the pieces of one record, each checked against the record's end.
class RecordReader {
 public:
  // The reader hands out pointers into the page and copies nothing. After the first bad piece the
  // later reads give 0 or "", so a caller may read a whole record and ask bad() once at the end.
  RecordReader(const uint8_t* page, int pos, int end) : p_(page), pos_(pos), end_(end) {}
  int32_t word() {
    if (bad_ || pos_ + 4 > end_) return fail();
    int32_t v = (int32_t)sy_get_le32(p_ + pos_);
    pos_ += 4;
    return v;
  }
  const char* text() {
    if (bad_ || pos_ + 2 > end_) return fail_text();
    int n = sy_get_le16(p_ + pos_);
    // The length counts the NUL, so 0 is invalid even for an empty text. Checking that the last
    // byte is NUL lets callers use the result as a C string without running past the record.
    if (n < 1 || pos_ + 2 + n > end_ || p_[pos_ + 2 + n - 1] != '\0') return fail_text();
    const char* t = (const char*)p_ + pos_ + 2;
    pos_ += 2 + n;
    return t;
  }
  // a NUL-ended names in a block of L bytes.
  const char* name_block(int count) {
    if (bad_ || count < 0 || pos_ + 2 > end_) return fail_text();
    int n = sy_get_le16(p_ + pos_);
    if (pos_ + 2 + n > end_) return fail_text();
    const char* names = (const char*)p_ + pos_ + 2;
    int at = 0;
    for (int i = 0; i < count; i++) {
      // Looks for the NUL of the next name only within the block. In a 5-byte block holding A and
      // BC, at goes 0, 2, 5; a count of 3 then finds at no longer below 5 and fails.
      const void* nul = at < n ? memchr(names + at, 0, (size_t)(n - at)) : nullptr;
      if (nul == nullptr) return fail_text();
      at = (int)((const char*)nul - names) + 1;
    }
    // The step goes by the stored block length, not by the names found, so bytes after the last
    // counted name are skipped.
    pos_ += 2 + n;
    return names;
  }
  bool bad() const { return bad_; }

 private:
  int32_t fail() {
    bad_ = true;
    return 0;
  }
  const char* fail_text() {
    bad_ = true;
    return "";
  }
  const uint8_t* p_;
  int pos_;
  int end_;
  bool bad_ = false;
};

// Matches in any case and gives the code that goes into the record, or -1 for a text that is none
// of the three types.
int type_code(const char* text) {
  for (int t = CONS_PRIMARY_KEY; t <= CONS_VALUE_FORMAT; t++)
    if (strcasecmp(text, kTypeTexts[t]) == 0) return t;
  return -1;
}

// Bytes of the first count names of a REMOTE argument block, NULs
// included; stops once the block cannot fit a page.
size_t name_block_length(const char* names, intptr_t count) {
  size_t total = 0;
  for (intptr_t i = 0; i < count && total < CONS_PAGE_SIZE; i++) {
    // The search for a NUL is bounded. A name with none in 4096 bytes counts as 4097, which ends
    // the loop and gives a length that RecordWriter is bound to refuse.
    size_t n = strnlen(names + total, CONS_PAGE_SIZE) + 1;
    total += n;
  }
  return total;
}

int corrupt(char* msg, int number, const char* what) {
  return sy_msg(msg, "constraint %d corrupt (%s).", number, what);
}

}  // namespace

void cons_init_page(uint8_t* page) {
  // The bytes after these 52 keep what they held. They are not read as records, because the
  // readers stop at the used length.
  memset(page, 0, CONS_PAGE_HEADER + 4);
  sy_put_le32(page, CONS_PAGE_HEADER);
  sy_put_le32(page + 8, (uint32_t)-1);
}

int cons_used_length(char* msg, const uint8_t* page, int* used) {
  int32_t u = (int32_t)sy_get_le32(page);
  if (u < CONS_PAGE_HEADER || u >= CONS_PAGE_SIZE) return sy_msg(msg, "constraint page corrupt (%s).", "used length");
  *used = u;
  return 0;
}

int cons_count(char* msg, const uint8_t* page, int* count) {
  int used = 0;
  if (cons_used_length(msg, page, &used) < 0) return -1;
  int32_t n = (int32_t)sy_get_le32(page + 4);
  // Every record takes at least its two words and an empty name.
  if (n < 0 || n > (used - CONS_PAGE_HEADER) / 11) return sy_msg(msg, "constraint page corrupt (%s).", "count");
  *count = n;
  return 0;
}

int cons_add(char* msg, uint8_t* page, const T_CONSTRAINT_WORD* def) {
  char b[64];
  const char* type_text = text_or_empty(def[CW_TYPE].text);
  int type = type_code(type_text);
  if (type < 0) return sy_msg(msg, "constraint '%s' not supported.", shown(b, sizeof b, type_text));
  int used = 0, count = 0;
  // The header is checked before it is built upon: used gives the new record's offset, and count
  // is written back raised by one.
  if (cons_count(msg, page, &count) < 0 || cons_used_length(msg, page, &used) < 0) return -1;
  int32_t code = 0;
  if (type == CONS_REFERENCE_TYPE) {
    code = opref_kind_code(def[CW_KIND].text);
    if (code < 0) return sy_msg(msg, "unknown reference type '%s'.", shown(b, sizeof b, def[CW_KIND].text));
  } else if (type == CONS_VALUE_FORMAT) {
    code = bop_format_flags(def[CW_FORMAT].text);
    if (code < 0) return sy_msg(msg, "unknown format '%s'.", shown(b, sizeof b, def[CW_FORMAT].text));
  } else {
    intptr_t m = def[CW_MEMBER_COUNT].number;
    if (m < 1)
      return sy_msg(msg, "primary key constraint '%s' has no member field.", shown(b, sizeof b, def[CW_NAME].text));
    // This limit is tighter than the 13 members cons_read accepts, so a key added here also fits
    // the parsed form.
    if (m > MAX_N_KEY_MEMBER) return sy_msg(msg, "too many composite key fields (>%d).", MAX_N_KEY_MEMBER);
  }
  // The record is built in a copy and lands on the page only whole.
  uint8_t scratch[CONS_PAGE_SIZE];
  RecordWriter w(scratch, used);
  // Holds the place of the record length, which is known only after the last piece and is filled
  // in below.
  w.word(0);
  w.word(type);
  w.text(def[CW_NAME].text);
  if (type == CONS_PRIMARY_KEY) {
    intptr_t m = def[CW_MEMBER_COUNT].number;
    w.word((int32_t)m);
    for (intptr_t i = 0; i < m; i++) w.text(def[CW_MEMBERS + i].text);
  } else if (type == CONS_REFERENCE_TYPE) {
    w.text(def[CW_FIELD].text);
    w.word(code);
    switch (code & REF_KIND_MASK) {
      case REF_LOCAL:
        w.text(def[CW_RULE].text);
        w.text(def[CW_RULE_TEXT].text);
        break;
      case REF_REMOTE: {
        intptr_t a = def[CW_ARG_COUNT].number;
        const char* names = def[CW_ARGS].text;
        // The count is stored as an int32, so a larger one is refused rather than cut. Returning
        // in the middle of the record is harmless, as only the scratch has been written.
        if (a < 0 || a > INT32_MAX || (a > 0 && names == nullptr))
          return sy_msg(msg, "invalid argument count %ld.", (long)a);
        w.word((int32_t)a);
        w.name_block(names, a > 0 ? name_block_length(names, a) : 0);
        break;
      }
      case REF_INTERNAL:
        w.text(def[CW_TARGET].text);
        break;
      default:
        break;
    }
  } else {
    w.text(def[CW_FIELD].text);
    w.word(code);
    w.text(def[CW_SOURCE].text);
  }
  // One check covers all the pieces above, since a refusal sticks. The number in the message is
  // the size of the refused piece in bytes, not a count of constraints.
  if (w.failed()) return sy_msg(msg, "too many constraints defined (%d).", (int)w.refused_size());
  sy_put_le32(scratch + w.start(), (uint32_t)(w.end() - w.start()));
  // Only the new record's bytes are copied; the scratch below start was never filled. The used
  // length and count follow, and they are what make the record visible to readers.
  memcpy(page + w.start(), scratch + w.start(), (size_t)(w.end() - w.start()));
  sy_put_le32(page, (uint32_t)w.end());
  sy_put_le32(page + 4, (uint32_t)(count + 1));
  return 0;
}

int cons_read(const uint8_t* page, char* msg, int number, T_CONSTRAINT_DEF* def, int* type) {
  int used = 0, count = 0;
  if (cons_count(msg, page, &count) < 0 || cons_used_length(msg, page, &used) < 0) return -1;
  if (number < 0 || number >= count) return sy_msg(msg, "consraint %d not exists.", number);
  int pos = CONS_PAGE_HEADER;
  // Records have no index, so the walk follows their lengths from byte 48. With lengths 20 and 30,
  // constraint 2 starts at byte 98.
  for (int i = 0;; i++) {
    if (pos + 8 > used) return corrupt(msg, i, "record length");
    int32_t len = (int32_t)sy_get_le32(page + pos);
    // A length of at least 8 makes the walk move forward, and the upper bound keeps the next
    // position within the used length.
    if (len < 8 || len > used - pos) return corrupt(msg, i, "record length");
    if (i == number) break;
    pos += len;
  }
  int end = pos + (int32_t)sy_get_le32(page + pos);
  // Reading starts behind the length word, so the first word is the type. The end is this record's
  // own, so a damaged text cannot reach into the next record.
  RecordReader r(page, pos + 4, end);
  int t = r.word();
  memset(def, 0, sizeof *def);
  if (t < CONS_PRIMARY_KEY || t > CONS_VALUE_FORMAT) return sy_msg(msg, "invalid constraint type %d.", t);
  def->w[CW_TYPE].text = kTypeTexts[t];
  def->w[CW_NAME].text = r.text();
  if (t == CONS_PRIMARY_KEY) {
    int32_t m = r.word();
    // Checked before the loop, since the count decides how many words of def are written. A count
    // that could not be read is 0 and is reported as "fields" below.
    if (!r.bad() && (m < 0 || m > CONSTRAINT_MAX_MEMBERS)) return corrupt(msg, number, "member count");
    def->w[CW_MEMBER_COUNT].number = m;
    for (int i = 0; i < m && !r.bad(); i++) def->w[CW_MEMBERS + i].text = r.text();
  } else if (t == CONS_REFERENCE_TYPE) {
    def->w[CW_FIELD].text = r.text();
    int32_t code = r.word();
    def->w[CW_KIND].text = opref_kind_name(code);
    switch (code & REF_KIND_MASK) {
      case REF_LOCAL:
        def->w[CW_RULE].text = r.text();
        def->w[CW_RULE_TEXT].text = r.text();
        break;
      case REF_REMOTE: {
        int32_t a = r.word();
        def->w[CW_ARG_COUNT].number = a;
        def->w[CW_ARGS].text = r.name_block(a);
        break;
      }
      case REF_INTERNAL:
        def->w[CW_TARGET].text = r.text();
        break;
      default:
        break;
    }
  } else {
    def->w[CW_FIELD].text = r.text();
    def->w[CW_FORMAT].text = bop_format_name(r.word());
    def->w[CW_SOURCE].text = r.text();
  }
  // A record found short in any of its pieces gives no half-filled result: def is zeroed again and
  // *type is not set.
  if (r.bad()) {
    memset(def, 0, sizeof *def);
    return corrupt(msg, number, "fields");
  }
  *type = t;
  return 0;
}

int cons_validate(char* msg, const uint8_t* page) {
  int count;
  if (cons_count(msg, page, &count) < 0) return -1;
  int keys = 0;
  // At most (4096 - 48) / 11 records fit a page.
  static_assert((CONS_PAGE_SIZE - CONS_PAGE_HEADER) / 11 < 400, "name table size");
  // The names outlive each d because they point into the page, not into the parsed copy. At most
  // 368 records fit, so 400 entries are enough.
  const char* names[400];
  for (int i = 0; i < count; i++) {
    T_CONSTRAINT_DEF d;
    int type;
    if (cons_read(page, msg, i, &d, &type) < 0) return -1;
    names[i] = d.w[CW_NAME].text;
    if (type == CONS_PRIMARY_KEY) keys++;
  }
  for (int i = 0; i < count; i++)
    for (int j = i + 1; j < count; j++)
      if (strcasecmp(names[i], names[j]) == 0) {
        char b[64];
        return sy_msg(msg, "constraint name '%s' duplicated.", shown(b, sizeof b, names[i]));
      }
  // Reported only after the name check, so a page with both defects gives the duplicated name.
  if (keys > 1) return sy_msg(msg, "primary key constraint defined more than once.");
  return 0;
}

// The answer is the letter itself as an int, which leaves 0 for no rule and negative values for an
// unknown word.
int cons_path_rule(char* msg, const char* word) {
  if (word == nullptr || word[0] == '\0') return 0;
  if (strcasecmp(word, "PREFIX") == 0) return 'P';
  if (strcasecmp(word, "USERDEF") == 0) return 'U';
  char b[64];
  return sy_msg(msg, "unknown path-formation rule '%s'.", shown(b, sizeof b, word));
}
