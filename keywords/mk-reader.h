// The text reader: decodes an extraction call's input into character codes,
// groups them into tokens by character kind and cuts the tokens into text
// runs (sentences in document mode, lines in line mode).
//
// Decoding. Charset 1 (code page 949): a byte below 0x80, or a lead byte at
// the last position, is a code by itself; else lead x 256 + trail. Charset 2
// (UTF-8): well-formed sequences of 1 to 4 bytes give their code point; every
// malformed sequence (stray continuation byte, bad lead, overlong form,
// surrogate, sequence cut by a bad byte or by the end) gives U+FFFD for its
// longest valid head and reading goes on with the next byte. The end of the
// input is MARDOK_END, which no character can have, so U+FFFF and the code
// page 949 pair FF FF are characters like any other. Code 0 is skipped, and
// with UTF-8 also U+FEFF and U+FFFE.
//
// Offsets are exact: a code pushed back remembers its byte length, so a
// token's offset is the byte where its first character starts whatever its
// length.
//
// Results of the last run (texts, kinds, offsets, count) live on the
// reader's block list and stay valid until the next run is read. A token
// text is a code string with a second 0 after its terminator; a kind has the
// character kind in its low byte and MARDOK_SPACE_BEFORE when white space
// came before the token.
//
// One reader per extractor; not thread-safe.
#ifndef KEYWORDS_MK_READER_H
#define KEYWORDS_MK_READER_H

#include <stdint.h>
#include <stdio.h>

#include "keywords/mk-array.h"
#include "sys/sy-buf-mbl.h"

struct C_PAGE_HEAP;

#define MARDOK_END 0xFFFFFFFFu
#define MARDOK_SPACE_BEFORE 0x80000000u
#define MARDOK_READER_DOCUMENT 0x1
#define MARDOK_READER_LINES 0x2
#define MARDOK_RUN_TOKENS 200
#define MARDOK_LINE_TOKENS 31
// The most codes of one digit or numeral token; a longer run goes on in the
// next token, with no blank before it.
#define MARDOK_NUMBER_TOKEN_MAX 256

struct mardok_reader {
  uint32_t flags;
  int charset;
  int (*kind_of)(uint32_t code);
  const uint8_t* kind_table;  // the same for codes below 0x10000, as a table
  // string source
  const uint8_t* text;
  // file source: descriptor (-1 none), 1024-byte buffer, fill and index
  int fd;
  uint8_t fbuf[1024];
  int32_t fill;
  int32_t fidx;
  int64_t length;   // input length in bytes
  int64_t stream;   // bytes taken from the source
  int64_t pos;      // byte offset of the next character (push-backs counted)
  uint32_t pushed[5];
  uint8_t pushed_len[5];
  int n_pushed;
  int32_t line;
  uint32_t kind;
  uint32_t prev_kind;
  int bracket;
  int32_t space_count;
  C_MBL mbl;
  // the last run
  uint32_t** texts;
  uint32_t* kinds;
  int32_t* offsets;
  // Per token: null, or for syllables written with blanks between them and
  // joined into one token, the byte offset of each of its codes (the
  // token's offset is only the first one's).
  int32_t** char_offsets;
  // Per token: the byte offset just past its last code, or -1 for a token
  // that is not the codes of its bytes alone (a sentence end put in for a
  // blank line, syllables joined). Zero bytes skipped inside a token count
  // in its bytes.
  int32_t* ends;
  int32_t count;
  char name[256];
};

// Zeroes the reader and creates its block list (2 blocks of 128 KiB on the
// heap, or the C run time with none). 0, or the list's negative code.
int mardok_reader_init(mardok_reader* r, C_PAGE_HEAP* heap);
// Closes a file still open and frees the block list. 0.
int mardok_reader_free(mardok_reader* r);

// Starts reading a string. 0; -1 for a charset other than 1 and 2. The mode
// flags are kept.
int mardok_reader_open_string(mardok_reader* r, const char* text, int64_t length, int charset);
// Starts reading a file in document mode. 0; -5 when it cannot be opened,
// -1 for another charset.
int mardok_reader_open_file(mardok_reader* r, const char* path, int charset);
void mardok_reader_close(mardok_reader* r);
// Sets document or line mode.
void mardok_reader_set_mode(mardok_reader* r, uint32_t mode);

// The next run: 0 with texts, kinds, offsets and count set; -4 when no
// token was read (the end of the input).
int mardok_reader_next_run(mardok_reader* r);

int mardok_reader_line_mode(const mardok_reader* r);
int64_t mardok_reader_length(const mardok_reader* r);

// "--------- input stream '<name>'" and the block list's state.
void mardok_reader_dump(const mardok_reader* r, FILE* out);

// The next code of the input (push-backs first), MARDOK_END at the end;
// open to tests of the decoders.
uint32_t mardok_reader_next_code(mardok_reader* r);

#endif
