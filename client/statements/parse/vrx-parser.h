// The statement parser core: one statement of the statement language from
// a lexer source into a statement node, the top-level grammar of leading
// keywords, and the reading helpers every statement grammar uses.
//
// Invariants:
// - every parse message begins "<source>(<line>:<column>) ", the source
//   being the script's file name without its folder (empty for a text);
// - the reading helpers return -16 for an unexpected end or a misplaced
//   token, -1 for the other parse failures, and copy what they return into
//   the node pool, which the next vrx_parse_statement releases at once;
// - a helper compares keywords without regard to letter case, whatever the
//   token's kind.
#ifndef CLIENT_STATEMENTS_PARSE_VRX_PARSER_H
#define CLIENT_STATEMENTS_PARSE_VRX_PARSER_H

#include <stdint.h>

#include "client/statements/parse/vrx-lexer.h"
#include "client/statements/parse/vrx-statement.h"
#include "sys/sy-buf-mbl.h"

struct T_VRX_PARSER {
  T_VRX_LEXER lexer;
  C_MBL node_pool;  // up to 512 buffers of 32768 bytes
  uint8_t last_name_kind;  // of the last name vrx_parse_name read; 0 before any
  int32_t last_name_length;
  int32_t last_name_column;
  int32_t last_name_line;
};

int vrx_parser_init(char* err, T_VRX_PARSER* p);
void vrx_parser_free(T_VRX_PARSER* p);
void vrx_parser_open_string(T_VRX_PARSER* p, const char* text, int64_t length);
int vrx_parser_open_file(char* err, T_VRX_PARSER* p, const char* path);
void vrx_parser_close(T_VRX_PARSER* p);

// 0 with the node filled, 1 when only blanks and comments remain,
// negative with the message on a parse failure. Releases the previous
// statement's nodes and texts first.
int vrx_parse_statement(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);
// Reads the leading keyword and runs the statement's grammar; 1 at the
// end of the input.
int vrx_parse_keyword_statement(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// A grammar of one statement, run after its leading keywords; it reads the
// rest of the statement with its final ";".
typedef int (*VrxGrammar)(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node);

// Formats "<source>(<line>:<column>) <text>" into err at the lexer's
// current position. -1.
int vrx_parse_message(char* err, T_VRX_PARSER* p, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same at a given line and column.
int vrx_parse_message_at(char* err, T_VRX_PARSER* p, int line, int column, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// A NUL-terminated copy of n characters in the node pool; null when the
// pool has no room.
char* vrx_parse_copy(T_VRX_PARSER* p, const char* text, int n);

// The next token (raw: in raw mode); -16 with "unexpected end of input."
// at the end.
int vrx_parse_token(char* err, T_VRX_PARSER* p, int raw, VrxToken* t);
// A number that must stand here: -16 with "'%s' misplaced (a number
// expected)." for another token.
int vrx_parse_required_number(char* err, T_VRX_PARSER* p, int* value);

int vrx_parse_expect(char* err, T_VRX_PARSER* p, const char* keyword);
int vrx_parse_name(char* err, T_VRX_PARSER* p, char** name);
int vrx_parse_string(char* err, T_VRX_PARSER* p, char** text);
int vrx_parse_value(char* err, T_VRX_PARSER* p, char** text);
// 0 with the value, 1 (the token unread) when the next token is no number.
// A decimal number that does not fit 32 bits is refused: "number too
// large.", -1. A hexadecimal one is a signed 32-bit value, 2147483647 for
// anything above 7FFFFFFF.
int vrx_parse_number(char* err, T_VRX_PARSER* p, int* value);
// 0 with n for "LIMIT n", 1 without LIMIT; LIMIT without a number leaves n.
int vrx_parse_limit(char* err, T_VRX_PARSER* p, int* n);
// 0 with the id for "LANGUAGE = name" ("CHARSET = name"), 1 when absent.
int vrx_parse_language(char* err, T_VRX_PARSER* p, int* id);
int vrx_parse_charset(char* err, T_VRX_PARSER* p, int* id);
int vrx_parse_word_until(char* err, T_VRX_PARSER* p, const char* delimiters, int n, char** word);

#endif
