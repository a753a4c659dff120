// The text form of a constraint, and the count and the texts of an open
// table's constraints (the workers of the exported description).
#include <string.h>

#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl2-cons.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Appends texts to a buffer of fixed room, cutting what does not fit.
class Appender {
 public:
  // With room for at least one byte the text starts out empty, so the buffer is a proper string
  // even if nothing is appended; with room 0 the buffer is not touched at all.
  Appender(char* out, int room) : out_(out), room_(room) {
    if (room_ > 0) out_[0] = '\0';
  }
  Appender& operator<<(const char* t) {
    if (t == nullptr) return *this;
    size_t n = strlen(t);
    // One byte is kept back for the NUL, so len_ stays at most room_ - 1 and the subtraction
    // cannot wrap. With room 8, "PRIMARY KEY" is cut to "PRIMARY" and later texts find 0 bytes
    // free.
    size_t free = room_ > 0 ? (size_t)room_ - 1 - len_ : 0;
    if (n > free) n = free;
    memcpy(out_ + len_, t, n);
    len_ += n;
    if (room_ > 0) out_[len_] = '\0';
    return *this;
  }

 private:
  char* out_;
  int room_;
  size_t len_ = 0;
};

}  // namespace

int cons_format(char* msg, const T_CONSTRAINT_DEF* def, int type, char* text, int room) {
  Appender a(text, room);
  const T_CONSTRAINT_WORD* w = def->w;
  switch (type) {
    case CONS_PRIMARY_KEY: {
      a << "PRIMARY KEY" << " (";
      // The second bound keeps the index inside the word array whatever the count says: members
      // start at word 3 of 16, so at most 13 are read.
      for (intptr_t i = 0; i < w[CW_MEMBER_COUNT].number && i < CONSTRAINT_MAX_MEMBERS; i++)
        a << (i > 0 ? ", " : "") << w[CW_MEMBERS + i].text;
      a << ")";
      return 0;
    }
    case CONS_REFERENCE_TYPE: {
      a << "REFERENCE TYPE" << " (" << w[CW_FIELD].text << ") = ";
      // The canonical kind name already carries the flags its kind shows.
      int code = opref_kind_code(w[CW_KIND].text);
      // A negative code is not masked, because its low bits could match a real kind. It takes the
      // default branch instead, and the text ends after "= ".
      switch (code < 0 ? -1 : code & REF_KIND_MASK) {
        case REF_LOCAL:
          a << w[CW_KIND].text;
          if (w[CW_RULE].text != nullptr && w[CW_RULE].text[0] != '\0')
            a << " (" << w[CW_RULE].text << " " << w[CW_RULE_TEXT].text << ")";
          break;
        case REF_REMOTE: {
          a << w[CW_KIND].text;
          const char* names = w[CW_ARGS].text;
          intptr_t n = w[CW_ARG_COUNT].number;
          if (n > 0 && names != nullptr) {
            a << " (";
            for (intptr_t i = 0; i < n; i++) {
              // names steps over one name and its NUL per round: for the names A and BC it moves
              // by 2, then by 3. The block must really hold n names, which cons_read has checked
              // for a parsed constraint.
              a << (i > 0 ? ", " : "") << names;
              names += strlen(names) + 1;
            }
            a << ")";
          }
          break;
        }
        case REF_INTERNAL:
          a << "INTERNAL" << " " << w[CW_TARGET].text;
          break;
        default:
          break;
      }
      return 0;
    }
    case CONS_VALUE_FORMAT:
      a << "VALUE FORMAT" << " (" << w[CW_FIELD].text << ") = " << w[CW_FORMAT].text;
      if (w[CW_SOURCE].text != nullptr && w[CW_SOURCE].text[0] != '\0') a << "[" << w[CW_SOURCE].text << "]";
      return 0;
    default:
      return sy_msg(msg, "invalid constraint type %d.", type);
  }
}

int ftbl_get_constraint_count(int session, C_STORAGE_FILE* table, int* count) {
  char* msg = session_message_buffer(session);
  *count = 0;
  int32_t id = table->entry.table_page3;
  if (id == -1) return 0;
  FixedPage fx(session);
  int r = fx.fix(table->volume_id, table->entry.file_no, id, 0);
  if (r < 0) {
    log_error_site(msg, __FILE__, __LINE__);
    return r;
  }
  return cons_count(msg, fx.page(), count);
}

int ftbl_format_constraint(int session, C_STORAGE_FILE* table, int number, char* name, int name_room,
                           char* text, int text_room) {
  char* msg = session_message_buffer(session);
  // Both outputs are emptied first, so the caller finds empty strings, not old contents, when the
  // page cannot be fixed or the constraint cannot be read.
  if (name_room > 0) name[0] = '\0';
  if (text_room > 0) text[0] = '\0';
  int32_t id = table->entry.table_page3;
  if (id == -1) return sy_msg(msg, "no constraints.");
  FixedPage fx(session);
  int r = fx.fix(table->volume_id, table->entry.file_no, id, 0);
  if (r < 0) return r;
  T_CONSTRAINT_DEF d;
  int type;
  if (cons_read(fx.page(), msg, number, &d, &type) < 0) return -1;
  Appender(name, name_room) << d.w[CW_NAME].text;
  // The texts in d point into the fixed page, so the formatting has to be finished before fx goes
  // out of scope.
  return cons_format(msg, &d, type, text, text_room);
}
