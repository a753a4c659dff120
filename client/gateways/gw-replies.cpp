// Readers of agent and program answers (see gw-replies.h).
#include "client/gateways/gw-replies.h"

#include <string.h>

namespace {

// Checks and takes apart the bytes and texts that agents and programs hand back, without touching
// files or shared state. The reply readers work on a fixed 16-byte block, the status reader on a
// counted text, and the count and time readers on texts ended by 0. The last two share
// line_end_then_end, so that one trailing line end is accepted and nothing after it.
bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The optional line end and the end of the text at p.
bool line_end_then_end(const char* p) {
  if (p[0] == '\r' && p[1] == '\n') p += 2;
  else if (p[0] == '\n') p++;
  return *p == 0;
}

bool name_char(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || is_digit((char)ch) || ch == '.' || ch == '_' ||
         ch == '-';
}

}  // namespace

bool gw_reply_well_formed(const unsigned char reply[GW_MESSAGE_SIZE]) { return memcmp(reply, "DBWS", 4) == 0; }

int gw_reply_answer_name(const unsigned char reply[GW_MESSAGE_SIZE], char* name) {
  name[0] = 0;
  int n = 0;
  while (5 + n < GW_MESSAGE_SIZE && reply[5 + n] != 0) n++;
  // With no 0 byte the scan stops at n = 11, since 5 + 11 = 16. The longest name that passes has
  // 10 bytes, at 5 to 14, with its 0 at 15.
  if (5 + n >= GW_MESSAGE_SIZE) return -1;  // no terminator inside the reply
  if (n == 0) return 1;
  if (n > GW_ANSWER_NAME_MAX || reply[5] == '.') return -1;
  for (int i = 0; i < n; i++)
    if (!name_char(reply[5 + i])) return -1;
  memcpy(name, reply + 5, (size_t)n);
  name[n] = 0;
  return 0;
}

int gw_parse_agent_status(const char* text, size_t n, char* state, int* pid) {
  // Twelve bytes are the least that reach index 11, the first digit, so the fixed positions below
  // need no checks of their own.
  if (n < 12 || memcmp(text, "DBWCSTAT", 8) != 0) return 0;
  if (text[9] != 'B' && text[9] != 'E') return 0;
  int value = 0, digits = 0;
  for (size_t i = 11; i < n && is_digit(text[i]); i++) {
    // Nine digits give at most 999999999, which fits an int; a longer number is refused, not cut.
    if (++digits > 9) return 0;
    value = value * 10 + (text[i] - '0');
  }
  if (digits == 0 || value <= 0) return 0;
  *state = text[9];
  *pid = value;
  return 1;
}

int gw_parse_count(const char* text, int64_t* count) {
  const char* p = text;
  while (is_blank(*p)) p++;
  int64_t value = 0;
  int digits = 0;
  while (is_digit(*p)) {
    // Ten digits can reach 9999999999, beyond 32 bits, so the sum is kept in an int64_t.
    if (++digits > GW_COUNT_DIGITS_MAX) return -1;
    value = value * 10 + (*p - '0');
    p++;
  }
  if (digits == 0) return -1;
  while (is_blank(*p)) p++;
  if (!line_end_then_end(p)) return -1;
  *count = value;
  return 0;
}

int gw_parse_notes_time(const char* text, char* out) {
  // A text that is too short stops here at its ending 0, which is no digit, so nothing behind it
  // is read.
  for (int i = 0; i < GW_NOTES_TIME_DIGITS; i++)
    if (!is_digit(text[i])) return -1;
  if (!line_end_then_end(text + GW_NOTES_TIME_DIGITS)) return -1;
  memcpy(out, text, GW_NOTES_TIME_DIGITS);
  out[GW_NOTES_TIME_DIGITS] = 0;
  return 0;
}
