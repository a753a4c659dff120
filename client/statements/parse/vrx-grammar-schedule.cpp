// The grammars of the configuration and schedule statements: SHOW CONF,
// SCHEDULE, SHOW SCHEDULES, ATTACH SCHEDULE and RECONFIGURE (see
// vrx-grammars.h for the slots they fill). Numbers of a schedule time are
// decimal; a number wider than 32 bits is refused by vrx_parse_number.
#include <string.h>
#include <strings.h>

#include <string>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-parser.h"
#include "sys/sy-file.h"

namespace {

// A decimal number token here, as a value; -16 for another token and at the
// end.
int time_number(char* err, T_VRX_PARSER* p, int* value) {
  // The token is read once to check its kind and to have its position for the message, then given
  // back so that vrx_parse_number does the conversion and the width check.
  VrxToken t;
  int rc = vrx_parse_token(err, p, 0, &t);
  if (rc < 0) return rc;
  if (t.kind != VRX_TOKEN_NUMBER) {
    char shown[64];
    vrx_parse_message_at(err, p, t.line, t.column, "'%s' misplaced (a number expected).",
                         sy_shorten_name(shown, sizeof shown, t.text));
    // The fixed code is returned here whatever vrx_parse_message_at returns.
    return -16;
  }
  vrx_lexer_unread_token(&p->lexer);
  return vrx_parse_number(err, p, value);
}

// Accepts 0 to 23 and returns 0; otherwise it writes the message and returns that call's result,
// so it fits into the `(rc = ...) < 0` chains.
int hour_in_range(char* err, T_VRX_PARSER* p, int hour) {
  return hour >= 0 && hour <= 23 ? 0 : vrx_parse_message(err, p, "hour %d out of range.", hour);
}

// Reads the part after the colon and accepts 0 to 59. Each clock form of vrx_parse_schedule_time
// ends with this call, which writes the slot only for a value in range.
int minute(char* err, T_VRX_PARSER* p, intptr_t* slot) {
  int m = 0, rc;
  if ((rc = time_number(err, p, &m)) < 0) return rc;
  if (m < 0 || m > 59) return vrx_parse_message(err, p, "minute %d out of range.", m);
  *slot = m;
  return 0;
}

}  // namespace

// Returns 0 for Sunday up to 6 for Saturday, and -1 for any other word. The row index is the
// result, so the rows must keep this order. Short and long names match in any case, for example
// `wed` and `Wednesday` both give 3.
int vrx_weekday_number(const char* word) {
  static const char* const names[][2] = {{"SUN", "SUNDAY"},   {"MON", "MONDAY"}, {"TUE", "TUESDAY"},
                                         {"WED", "WEDNESDAY"}, {"THU", "THURSDAY"}, {"FRI", "FRIDAY"},
                                         {"SAT", "SATURDAY"}};
  for (int i = 0; i < 7; i++)
    if (strcasecmp(word, names[i][0]) == 0 || strcasecmp(word, names[i][1]) == 0) return i;
  return -1;
}

// variant is set to 1 only for IN DETAIL; the plain form leaves it as it was.
int vrx_parse_show_conf(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  if (vrx_lexer_peek_word(&p->lexer, "IN")) {
    int rc;
    if ((rc = vrx_parse_expect(err, p, "IN")) < 0 || (rc = vrx_parse_expect(err, p, "DETAIL")) < 0) return rc;
    node->variant = 1;
  }
  return vrx_parse_expect(err, p, ";");
}

// The schedules are chosen by number, number range, name or `*`, and then switched ON or OFF. A
// name goes to a[0], numbers go to a[1] and a[2], and the status text goes to a[3]. The forms
// exclude each other and each writes only its own slots.
int vrx_parse_schedule(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  int rc;
  if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_NUMBER)) {
    int first = 0, last = 0;
    if ((rc = vrx_parse_number(err, p, &first)) < 0) return rc;
    // A single number is stored as a range of one: `4` gives a[1] = 4 and a[2] = 4, while `4 - 7`
    // gives 4 and 7.
    last = first;
    if (vrx_lexer_peek_word(&p->lexer, "-")) {
      vrx_parse_expect(err, p, "-");
      if ((rc = vrx_parse_required_number(err, p, &last)) < 0) return rc;
    }
    a[1] = first;
    a[2] = last;
  } else if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_WORD)) {
    char* name = nullptr;
    if ((rc = vrx_parse_name(err, p, &name)) < 0) return rc;
    a[0] = (intptr_t)name;
  } else if (vrx_lexer_peek_word(&p->lexer, "*")) {
    vrx_parse_expect(err, p, "*");
    // -1 in both range slots stands for `*`.
    a[1] = a[2] = -1;
  } else {
    return vrx_parse_message(err, p, "*|<number>|<name> expected.");
  }
  VrxToken t;
  if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
  if (strcasecmp(t.text, "ON") != 0 && strcasecmp(t.text, "OFF") != 0)
    return vrx_parse_message_at(err, p, t.line, t.column, "ON|OFF expected.");
  // The status is stored in capitals whatever the case in the source, and the length passed must
  // agree with the chosen word: 2 for ON, 3 for OFF.
  char* status = vrx_parse_copy(p, strcasecmp(t.text, "ON") == 0 ? "ON" : "OFF", strcasecmp(t.text, "ON") == 0 ? 2 : 3);
  if (status == nullptr) return vrx_parse_message(err, p, "too many args %d (C287).", 4);
  a[3] = (intptr_t)status;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_show_schedules(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT*) { return vrx_parse_expect(err, p, ";"); }

// Tells four forms apart by their first tokens and fills only the slots of the form found: a[3]
// period in seconds, a[4] weekday, a[5] day, a[6] hour, a[7] minute. The caller must preset the
// others, as vrx_parse_attach_schedule does with -1. The closing semicolon is also left to the
// caller.
int vrx_parse_schedule_time(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  VrxToken t;
  int rc = vrx_parse_token(err, p, 0, &t);
  if (rc < 0) return rc;
  if (t.kind == VRX_TOKEN_NUMBER) {
    vrx_lexer_unread_token(&p->lexer);
    int n = 0;
    if ((rc = vrx_parse_number(err, p, &n)) < 0) return rc;
    // After a first number the next token decides: a colon makes it an hour, a second number makes
    // it a day, and anything else must be a unit. So `9:30` sets a[6] = 9 and a[7] = 30, and `15
    // 9:30` also sets a[5] = 15.
    if (vrx_lexer_peek_word(&p->lexer, ":")) {
      if ((rc = hour_in_range(err, p, n)) < 0) return rc;
      vrx_parse_expect(err, p, ":");
      a[6] = n;
      return minute(err, p, &a[7]);
    }
    if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_NUMBER)) {
      if (n < 0 || n > 31) return vrx_parse_message(err, p, "day %d out of range.", n);
      int h = 0;
      if ((rc = vrx_parse_number(err, p, &h)) < 0 || (rc = hour_in_range(err, p, h)) < 0 ||
          (rc = vrx_parse_expect(err, p, ":")) < 0)
        return rc;
      a[5] = n;
      a[6] = h;
      return minute(err, p, &a[7]);
    }
    VrxToken unit;
    if ((rc = vrx_parse_token(err, p, 0, &unit)) < 0) return rc;
    static const struct {
      const char* word;
      int64_t seconds;
    } units[] = {{"SEC", 1}, {"MIN", 60}, {"HOUR", 3600}, {"DAY", 86400}};
    for (const auto& u : units)
      if (strcasecmp(unit.text, u.word) == 0) {
        // A period past the kernel's 32-bit seconds would wrap into another.
        if ((int64_t)n * u.seconds > 0x7fffffff) return vrx_parse_message(err, p, "number too large.");
        // The product is formed in 64 bits, so the check above sees the true value. `5 MIN` stores
        // 300; `24855 DAY` is 2147472000 and fits, while `24856 DAY` is 2147558400 and is refused.
        a[3] = (intptr_t)((int64_t)n * u.seconds);
        return 0;
      }
    return vrx_parse_message_at(err, p, unit.line, unit.column, "use SEC, MIN, HOUR or DAY.");
  }
  // A first token that is not a number must be a weekday with a clock time: `MON 8:05` stores a[4]
  // = 1, a[6] = 8 and a[7] = 5.
  int day = vrx_weekday_number(t.text);
  if (day < 0) {
    char shown[64];
    return vrx_parse_message_at(err, p, t.line, t.column, "invalid day of week '%s'.",
                                sy_shorten_name(shown, sizeof shown, t.text));
  }
  int h = 0;
  if ((rc = time_number(err, p, &h)) < 0 || (rc = hour_in_range(err, p, h)) < 0 ||
      (rc = vrx_parse_expect(err, p, ":")) < 0)
    return rc;
  a[4] = day;
  a[6] = h;
  return minute(err, p, &a[7]);
}

int vrx_parse_attach_schedule(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  // Zero is a valid minute, hour and weekday (Sunday), so -1 marks the time slots that are not
  // given. This has to come before vrx_parse_schedule_time, which would otherwise have its results
  // overwritten.
  for (int i = 3; i <= 7; i++) a[i] = -1;
  char *name = nullptr, *action = nullptr;
  int rc;
  if ((rc = vrx_parse_name(err, p, &name)) < 0 || (rc = vrx_parse_expect(err, p, ",")) < 0 ||
      (rc = vrx_parse_string(err, p, &action)) < 0 || (rc = vrx_parse_expect(err, p, ",")) < 0)
    return rc;
  a[0] = (intptr_t)name;
  a[2] = (intptr_t)action;
  if (vrx_lexer_peek_word(&p->lexer, "EVERY")) {
    vrx_parse_expect(err, p, "EVERY");
    if ((rc = vrx_parse_schedule_time(err, p, node)) < 0) return rc;
  } else if (vrx_lexer_peek_word(&p->lexer, "ON")) {
    vrx_parse_expect(err, p, "ON");
    if (!vrx_lexer_peek_word(&p->lexer, "STARTUP")) return vrx_parse_message(err, p, "STARTUP expected.");
    vrx_parse_expect(err, p, "STARTUP");
    // The startup form sets this flag and leaves all the time slots at -1.
    a[1] = 1;
  } else {
    return vrx_parse_message(err, p, "EVERY|ON expected.");
  }
  return vrx_parse_expect(err, p, ";");
}

// Takes everything up to the semicolon as raw source text, in the same way as vrx_parse_where_text
// but without stop words. The lexer is still used token by token, so a semicolon inside a quoted
// string does not end the text.
int vrx_parse_reconfigure(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int64_t first = vrx_lexer_offset(&p->lexer);
  int64_t last = first - 1;
  VrxToken t;
  for (;;) {
    int rc = vrx_lexer_next_token(err, &p->lexer, 0, &t);
    if (rc < 0) return rc;
    // 1 is the end of the input. The text is still copied, but the final vrx_parse_expect then
    // finds no semicolon.
    if (rc == 1) break;
    if (t.kind == VRX_TOKEN_SYMBOL && strcmp(t.text, ";") == 0) {
      vrx_lexer_unread_token(&p->lexer);
      break;
    }
    last = vrx_lexer_offset(&p->lexer) - 1;
  }
  // When no token precedes the semicolon, last is still below first and n becomes 0, which skips
  // the copy from the lexer and stores an empty text.
  int64_t n = last >= first ? last - first + 1 : 0;
  std::string text((size_t)n + 1, '\0');
  if (n > 0 && vrx_lexer_copy_text(&p->lexer, text.data(), first, last) < 0)
    return vrx_parse_message(err, p, "arg too long %d (C253).", (int)(n + 1));
  // At most 32766 characters are accepted. A longer text and a failed copy both end in a null
  // pointer, so one test and one message serve for both.
  char* copy = n < 32767 ? vrx_parse_copy(p, text.data(), (int)n) : nullptr;
  if (copy == nullptr) return vrx_parse_message(err, p, "arg too long %d (C253).", (int)(n + 1));
  node->args[0] = (intptr_t)copy;
  return vrx_parse_expect(err, p, ";");
}
