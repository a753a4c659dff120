// The statement lexer: statement-language text, from a text in memory or a
// script file, as tokens with their line and column.
//
// Invariants:
// - a position is (offset, line, column): the offset indexes the text, or
//   counts bytes from the start of the file; the line counts from 1; the
//   column is the number of characters read on the line;
// - every token read sets the mark to the position before it (and before
//   the blanks and comments skipped), so vrx_lexer_unread_token undoes
//   exactly one token, and the look-ahead calls read one and step back;
// - the token text lives in the lexer's own growing buffer, NUL-terminated,
//   until the next read; it has no fixed length limit;
// - a text source is not copied: the caller keeps it alive while the lexer
//   reads it.
#ifndef CLIENT_STATEMENTS_PARSE_VRX_LEXER_H
#define CLIENT_STATEMENTS_PARSE_VRX_LEXER_H

#include <stdint.h>

enum VrxTokenKind {
  VRX_TOKEN_NUMBER = 1,  // a run of decimal digits
  VRX_TOKEN_HEX = 2,     // the hexadecimal digits after "#" (may be empty)
  VRX_TOKEN_STRING = 3,  // a quoted string's contents, escapes resolved
  VRX_TOKEN_WORD = 4,    // a keyword or name
  VRX_TOKEN_SYMBOL = 5,  // one punctuation character, "<=", "<<", ">=", ">>", "//"
  VRX_TOKEN_RAW = 6,     // every character up to ";", ",", a blank or the end
};

// Room of the source name, terminator included.
constexpr int VRX_SOURCE_NAME_SIZE = 64;

struct T_VRX_LEXER {
  int fd;  // file source; -1 for a text source
  char source_name[VRX_SOURCE_NAME_SIZE];
  const char* text;
  int64_t text_length;
  int64_t text_pos;
  // The file source's read buffer: buffer[0] is the byte at file offset
  // buffer_start.
  unsigned char* buffer;
  int64_t buffer_start;
  int32_t buffer_length;
  int32_t buffer_pos;
  int64_t mark_offset;
  int32_t mark_line;
  int32_t mark_column;
  char* token;
  int32_t token_length;
  int32_t token_room;
  int32_t line;
  int32_t column;
};

// One token as vrx_lexer_next_token hands it out; text stays valid until
// the next read.
struct VrxToken {
  const char* text;
  int length;
  int kind;
  int line;    // at the token's last character
  int column;  // of its first character (the opening quote of a string)
};

// Clears the lexer and makes its token buffer. -8 with "insufficient
// working memory (C2197)." when it cannot be had.
int vrx_lexer_init(char* err, T_VRX_LEXER* lx);
// Frees the token buffer and closes a file source.
void vrx_lexer_free(T_VRX_LEXER* lx);

// The file becomes the source; -5 with "cannot open file '%s'." (the path
// shortened to 64 characters).
int vrx_lexer_open_file(char* err, T_VRX_LEXER* lx, const char* path);
// The text (length characters, not copied) becomes the source.
void vrx_lexer_open_string(T_VRX_LEXER* lx, const char* text, int64_t length);
void vrx_lexer_close(T_VRX_LEXER* lx);

// 0 with the next token, 1 at the end of the input (an open string or
// comment included), negative on failure. raw: any first character starts
// a raw word.
int vrx_lexer_next_token(char* err, T_VRX_LEXER* lx, int raw, VrxToken* out);
// A word up to a blank, a newline or one of the n delimiter characters
// (unread); 1 when it is empty.
int vrx_lexer_read_word_until(char* err, T_VRX_LEXER* lx, const char* delimiters, int n, VrxToken* out);
void vrx_lexer_unread_token(T_VRX_LEXER* lx);

void vrx_lexer_get_position(const T_VRX_LEXER* lx, int64_t* offset, int* line, int* column);
void vrx_lexer_set_position(T_VRX_LEXER* lx, int64_t offset, int line, int column);
int64_t vrx_lexer_offset(const T_VRX_LEXER* lx);
// The characters from first to last, both included, and a NUL into buffer
// (last - first + 2 bytes). -1 when the range lies outside the source.
int vrx_lexer_copy_text(T_VRX_LEXER* lx, char* buffer, int64_t first, int64_t last);

// Look-ahead: true when the next token has the kind / equals the word in
// any letter case; the position stays (except at the end or on failure,
// where it stays after the blanks skipped).
bool vrx_lexer_peek_kind(T_VRX_LEXER* lx, int kind);
bool vrx_lexer_peek_word(T_VRX_LEXER* lx, const char* word);
// The next token's text shortened to size into buffer, and its kind; 1
// with an empty buffer at the end.
int vrx_lexer_peek_token(char* err, T_VRX_LEXER* lx, char* buffer, int size, int* kind);

// The source's file name after its last '/'; empty for a text.
const char* vrx_lexer_source_name(const T_VRX_LEXER* lx);
int vrx_lexer_line(const T_VRX_LEXER* lx);
int vrx_lexer_column(const T_VRX_LEXER* lx);

#endif
