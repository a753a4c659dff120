// The tokenizer of the engine configuration files (the kernel's sys.rc and
// the volume files). The text is held wholly in memory, read from a file or
// given by the caller, so a reconfiguration never goes through a file.
//
// Lexical rules: blanks, tabs, CR and LF separate tokens (each LF outside a
// string counts a line); ";" comments to the end of the line and "/* */"
// comments; "..." strings with the escapes \" \' \f \n \r \t \\; identifiers
// of letters, digits, "_", "." and bytes 0x80 and above, starting with a
// letter, "_" or such a byte; integers, 0x hexadecimal numbers and reals;
// the punctuation ( ) , - : < = > [ ] { } . / and "//"; every other
// character is skipped like a blank. The end of the text ends a number, an
// identifier or a "/" like any separator.
#ifndef SRC_TS_TS_CONF_TOKEN_H
#define SRC_TS_TS_CONF_TOKEN_H

#include <stddef.h>

// Room of a token's text, NUL included; a longer token is an error.
#define CONF_TOKEN_SIZE 1024

#define CONF_TK_INTEGER 1
#define CONF_TK_HEX 2
#define CONF_TK_STRING 3
#define CONF_TK_IDENT 4
#define CONF_TK_PUNCT 5
#define CONF_TK_REAL 6

// Results of the readers besides 0.
#define CONF_TK_END 1        // no token left (or the text ends inside a string or comment)
#define CONF_TK_TOO_LONG -1  // the token does not fit CONF_TOKEN_SIZE

// A text being tokenized. Not copyable in meaning: close what you open.
struct T_CONF_SRC {
  const char* data;
  size_t size;
  size_t pos;
  char* owned;  // the loaded file, freed by conf_src_close
};

// Loads a whole file; 0, or -1 with "cannot open file '%s'.".
int conf_src_open_file(char* msg, T_CONF_SRC* src, const char* path);
// Tokenizes the caller's text, which must outlive the source.
void conf_src_from_text(T_CONF_SRC* src, const char* text, size_t size);
void conf_src_close(T_CONF_SRC* src);

// Reads the next token into text (CONF_TOKEN_SIZE bytes): 0, CONF_TK_END
// or CONF_TK_TOO_LONG. *line is advanced by the newlines passed; *offset
// gets the position of the token's first character.
int read_conf_token(T_CONF_SRC* src, char* text, int* length, int* kind, int* line, int* offset);
// The next token, consuming nothing; lines are not counted.
int conf_peek_token(T_CONF_SRC* src, char* text, int* length, int* kind);
// 1 when the next token exists and equals word (any case).
int conf_next_token_is(T_CONF_SRC* src, const char* word);
// 1 when the next token exists and has the kind.
int conf_next_token_kind_is(T_CONF_SRC* src, int kind);
// 1 when no token is left.
int conf_at_end(T_CONF_SRC* src);
// Skips blanks, tabs and CRs, then takes characters up to a newline
// (consumed, counted), the stop character (left), a blank, tab or CR
// (consumed) or the end. 1 when it took nothing, CONF_TK_TOO_LONG when the
// value does not fit, else 0.
int conf_read_line_value(T_CONF_SRC* src, int stop, char* text, int* length, int* line);

#endif
