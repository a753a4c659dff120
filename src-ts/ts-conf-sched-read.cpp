// The SCHEDULE statement:
//   SCHEDULE = [name ,] "statement" , EVERY time | ON STARTUP
//              [ ( "pattern" "statement" [, "pattern" "statement"]... ) ]
// with time one of: weekday h:m, h:m, day h:m, n unit [BUT h:m - h:m].
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-conf-parse.h"
#include "src-ts/ts-conf-sched.h"

namespace {

// Accepts 0 to 23, so midnight is written 0:00 and 24:00 is refused. On failure out keeps its
// earlier value.
int read_hour(T_CONF_PARSER* p, int* out) {
  int32_t v;
  if (conf_read_int(p, &v) != 0) return -1;
  if (v < 0 || v > 23) return conf_error(p, "hour value out of range.");
  *out = v;
  return 0;
}

int read_minute(T_CONF_PARSER* p, int* out) {
  int32_t v;
  if (conf_read_int(p, &v) != 0) return -1;
  if (v < 0 || v > 59) return conf_error(p, "minute value out of range.");
  *out = v;
  return 0;
}

int read_clock(T_CONF_PARSER* p, int* hour, int* minute) {
  if (read_hour(p, hour) != 0) return -1;
  if (conf_expect(p, ":") != 0) return -1;
  return read_minute(p, minute);
}

// The value of an integer token already read.
int token_int(T_CONF_PARSER* p, int64_t* v) {
  int64_t n = 0;
  for (const char* c = p->tok; *c; ++c) {
    // The limit is tested after each digit, so n never grows far beyond 32 bits and cannot
    // overflow int64_t however long the token is. 2147483647 passes; 2147483648 fails on its last
    // digit.
    n = n * 10 + (*c - '0');
    if (n > 0x7fffffff) {
      char shown[64];
      return conf_error(p, "number '%s' too large.", conf_shown_token(p, shown, sizeof shown));
    }
  }
  *v = n;
  return 0;
}

}  // namespace

// Tells the four forms apart by looking ahead, and fills only the outputs of the form found; the
// others stay -1. A first token that is not an integer must be a weekday. Otherwise "8:30" is
// daily, "15 8:30" sets day 15 with hour 8 and minute 30, and "10 MIN" sets a period of 600
// seconds.
int conf_read_schedule_time(T_CONF_PARSER* p, int* period, int* bsh, int* bsm, int* beh, int* bem, int* weekday,
                            int* day, int* hour, int* minute) {
  *period = *bsh = *bsm = *beh = *bem = *weekday = *day = *hour = *minute = -1;
  if (conf_peek_kind(p) != CONF_TK_INTEGER) {
    if (conf_next(p) != 0) return -1;
    int wd = conf_weekday_code(p->tok);
    if (wd < 0) {
      char shown[64];
      return conf_error(p, "invalid day of week '%s'.", conf_shown_token(p, shown, sizeof shown));
    }
    *weekday = wd;
    return read_clock(p, hour, minute);
  }
  // The second token decides: ":" daily, an integer monthly, else periodic.
  T_CONF_SRC at = p->src;
  int line = p->line;
  if (conf_next(p) != 0) return -1;
  int second = conf_peek_kind(p);
  bool colon = conf_peek_is(p, ":");
  // Goes back to before the first integer, since each branch below reads it again as an hour, a
  // day or a count. The line is restored with the source, or line ends crossed by the look-ahead
  // would be counted twice.
  p->src = at;
  p->line = line;
  if (colon) return read_clock(p, hour, minute);
  if (second == CONF_TK_INTEGER) {
    int32_t d;
    if (conf_read_int(p, &d) != 0) return -1;
    if (d < 0 || d > 31) return conf_error(p, "day value out of range.");
    *day = d;
    return read_clock(p, hour, minute);
  }
  int64_t n = 0;
  if (conf_next(p) != 0 || token_int(p, &n) != 0) return -1;
  if (conf_next(p) != 0) return -1;
  static const char* const units[] = {"SEC", "MIN", "HOUR", "DAY"};
  static const int64_t factors[] = {1, 60, 3600, 86400};
  int64_t seconds = -1;
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(p->tok, units[i]) == 0) seconds = n * factors[i];
  // Still -1 only when no unit matched, as the count is built from digits and a matched unit
  // cannot give a negative product.
  if (seconds < 0) return conf_error(p, "use SEC, MIN, HOUR or DAY.");
  if (seconds > 0x7fffffff) return conf_error(p, "period too long.");
  *period = (int)seconds;
  // Without BUT the four window outputs stay -1. The order of the two times is not checked here,
  // so 22:00 - 6:00 is accepted.
  if (conf_peek_is(p, "BUT")) {
    if (conf_next(p) != 0) return -1;
    if (read_clock(p, bsh, bsm) != 0) return -1;
    if (conf_expect(p, "-") != 0) return -1;
    if (read_clock(p, beh, bem) != 0) return -1;
  }
  return 0;
}

// Collects the whole statement in locals and attaches it to the schedule only at the end, so a
// syntax error adds no entry. Texts read before the error stay in the pool until it is finalised.
int conf_read_schedule(T_CONF_PARSER* p) {
  char* name = nullptr;
  // The statement must be a quoted string, so a leading identifier can only be the optional name;
  // without one, name stays null.
  if (conf_peek_kind(p) == CONF_TK_IDENT) {
    if (conf_read_symbol(p, &name) != 0) return -1;
    if (conf_expect(p, ",") != 0) return -1;
  }
  char* statement = nullptr;
  if (conf_read_string(p, &statement) != 0) return -1;
  if (conf_expect(p, ",") != 0) return -1;
  int period = 0, bsh = -1, bsm = -1, beh = -1, bem = -1, weekday = -1, day = 0, hour = 0, minute = 0;
  int at_startup = 0;
  if (conf_peek_is(p, "EVERY")) {
    if (conf_next(p) != 0) return -1;
    if (conf_read_schedule_time(p, &period, &bsh, &bsm, &beh, &bem, &weekday, &day, &hour, &minute) != 0) return -1;
  } else if (conf_peek_is(p, "ON")) {
    if (conf_next(p) != 0) return -1;
    if (!conf_peek_is(p, "STARTUP")) {
      // Consumes the wrong token before reporting, so the message shows that token's line, and a
      // text that stops here gives the end-of-file message instead.
      if (conf_next(p) != 0) return -1;
      return conf_error(p, "STARTUP expected.");
    }
    if (conf_next(p) != 0) return -1;
    at_startup = 1;
  } else {
    if (conf_next(p) != 0) return -1;
    return conf_error(p, "EVERY|ON expected.");
  }
  char* patterns[CONF_MAX_EXCEPTIONS];
  char* statements[CONF_MAX_EXCEPTIONS];
  int pairs = 0;
  if (conf_peek_is(p, "(")) {
    if (conf_next(p) != 0) return -1;
    for (;;) {
      // Tested before the pair is read, so neither array is written past its end. A comma must be
      // followed by another pair, and only the first pairs entries of the arrays are set.
      if (pairs == CONF_MAX_EXCEPTIONS) return conf_error(p, "too many exceptions (>%d).", CONF_MAX_EXCEPTIONS);
      if (conf_read_string(p, &patterns[pairs]) != 0) return -1;
      if (conf_read_string(p, &statements[pairs]) != 0) return -1;
      ++pairs;
      if (conf_peek_is(p, ",")) {
        if (conf_next(p) != 0) return -1;
        continue;
      }
      if (conf_expect(p, ")") != 0) return -1;
      break;
    }
  }
  return sched_table_attach(&p->conf->sched, p->msg, name, at_startup, statement, period, bsh, bsm, beh, bem, weekday,
                            day, hour, minute, patterns, statements, pairs);
}
