// Readers of what agents and module programs hand back: the agent's
// 16-byte reply and the answer file it names, the status line it writes
// into a request file, count answers and the NOTES modules' update time.
// Everything they read comes from outside programs and is taken as
// hostile: each reader looks only inside the bytes it is given and
// accepts only the exact form below.
//
// Request (16 bytes, the engine's):
//   0-3   "DBWC"
//   4     the command letter (P Q C D R U N T O I 1 2 3 4)
//   5-12  the request file's name: 8 upper-case hexadecimal digits
//   13    0
//   14-15 0
// Reply (16 bytes, the agent's):
//   0-3   "DBWS"
//   4     status: 0 success, anything else failure
//   5-15  the answer file's name, ended by a 0 byte (at most 10 bytes),
//         then anything
// Status line (the first bytes of a request file): 0-7 "DBWCSTAT", 8 any
// byte, 9 the state 'B' (working) or 'E' (finished), 10 any byte, 11 on the
// agent's process id in decimal, up to the first other byte.
#ifndef CLIENT_GATEWAYS_GW_REPLIES_H
#define CLIENT_GATEWAYS_GW_REPLIES_H

#include <stddef.h>
#include <stdint.h>

constexpr int GW_MESSAGE_SIZE = 16;       // request and reply
constexpr int GW_ANSWER_NAME_MAX = 10;    // characters of an answer name
constexpr int GW_TEXT_READ_MAX = 127;     // bytes read of an answer or status
constexpr int GW_COUNT_DIGITS_MAX = 10;
constexpr int GW_NOTES_TIME_DIGITS = 14;  // "YYYYMMDDhhmmss"

// Whether reply begins with "DBWS".
bool gw_reply_well_formed(const unsigned char reply[GW_MESSAGE_SIZE]);

// The answer name of a reply into name (GW_ANSWER_NAME_MAX + 1 bytes): 0
// when it ends with its 0 byte inside the reply and holds 1 to 10
// letters, digits, ".", "_" or "-" and does not begin with "." (so it
// names a file of the agents' folder and nothing outside it); 1 for an
// empty name; -1 for any other name.
int gw_reply_answer_name(const unsigned char reply[GW_MESSAGE_SIZE], char* name);

// The state ('B' or 'E') and process id of a status line among the n bytes
// of text: 1 with both, 0 when the bytes hold no status line (another
// state, no digit, an id of more than nine digits or of 0).
int gw_parse_agent_status(const char* text, size_t n, char* state, int* pid);

// A count answer: blanks, one to ten decimal digits, blanks, an optional
// line end ("\n" or "\r\n"), nothing else. 0 with the count, else -1.
int gw_parse_count(const char* text, int64_t* count);

// A NOTES update time: exactly fourteen digits, optionally followed by a
// line end. 0 with the digits in out (15 bytes), else -1.
int gw_parse_notes_time(const char* text, char* out);

#endif
