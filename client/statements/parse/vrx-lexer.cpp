// The statement lexer (see vrx-lexer.h).
#include "client/statements/parse/vrx-lexer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/api/vrxc-errors.h"
#include "sys/sy-file.h"

namespace {

// Cuts a text or a regular file into tokens, one at a time. read_char hides which source is in
// use: a negative fd means the text, otherwise a buffer that is refilled from the file.
// vrx_lexer_next_token marks the position, skips blanks and comments, chooses the kind by the
// first character and collects the rest in the one token buffer. Unreading and look-ahead go back
// to that mark, which holds a single position. vrx_lexer_init must run before a source is opened,
// because opening first closes the former source through fd.
constexpr int kEnd = -1;
constexpr int kTokenRoom = 2048;
constexpr int kFileBuffer = 4096;

bool blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up count as letters, so names in UTF-8 are read as words without being decoded;
// the column then counts their bytes.
bool word_start(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool digit(int c) { return c >= '0' && c <= '9'; }
bool word_char(int c) { return word_start(c) || digit(c); }
bool hex_digit(int c) { return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The column counts the characters read on the line: the end of the input
// is none, so a message at the end points just after the last character.
int read_char(T_VRX_LEXER* lx) {
  if (lx->fd < 0) {
    if (lx->text_pos >= lx->text_length) return kEnd;
    lx->column++;
    // The cast keeps bytes from 0x80 up positive. With a signed char, 0xff would become -1, which
    // is kEnd, and would end the input early.
    return (unsigned char)lx->text[lx->text_pos++];
  }
  if (lx->buffer_pos >= lx->buffer_length) {
    // Moving the start on before the refill keeps buffer_start + buffer_length equal to the
    // descriptor's own file offset, which vrx_lexer_set_position relies on when it stays inside
    // the buffer.
    lx->buffer_start += lx->buffer_length;
    lx->buffer_pos = 0;
    lx->buffer_length = 0;
    ssize_t n = read(lx->fd, lx->buffer, kFileBuffer);
    if (n <= 0) return kEnd;
    lx->buffer_length = (int32_t)n;
  }
  lx->column++;
  return lx->buffer[lx->buffer_pos++];
}

// Steps back over the character just read (never over the end).
void unread_char(T_VRX_LEXER* lx) {
  // Must not follow newline(), which has already set the column to 0. One step back is possible
  // even after a refill, since the character just read then sits at index 0.
  lx->column--;
  if (lx->fd < 0)
    lx->text_pos--;
  else
    lx->buffer_pos--;
}

void newline(T_VRX_LEXER* lx) {
  lx->line++;
  lx->column = 0;
}

void clear_token(T_VRX_LEXER* lx) {
  lx->token_length = 0;
  lx->token[0] = 0;
}

// Appends one character, growing the buffer; -8 with the message when it
// cannot grow.
int append(char* err, T_VRX_LEXER* lx, int c) {
  // Leaves a place for the NUL: with a room of 2048 the buffer grows when 2047 characters are
  // held.
  if (lx->token_length + 1 >= lx->token_room) {
    // The largest room that still passes, 0x3fffffff, doubles to 0x7ffffffe, which fits an int.
    if (lx->token_room > 0x3fffffff) return vrxc_set_message(err, "insufficient working memory (C2618)."), -8;
    int room = lx->token_room * 2;
    // Held in a local pointer so that after a failed realloc the old buffer still belongs to the
    // lexer and vrx_lexer_free releases it.
    char* t = (char*)realloc(lx->token, (size_t)room);
    if (t == nullptr) return vrxc_set_message(err, "insufficient working memory (C2618)."), -8;
    lx->token = t;
    lx->token_room = room;
  }
  lx->token[lx->token_length++] = (char)c;
  lx->token[lx->token_length] = 0;
  return 0;
}

// Collects characters while keep(c); the first other one is unread.
template <class Keep>
int collect(char* err, T_VRX_LEXER* lx, Keep&& keep, bool end_is_end) {
  for (;;) {
    int c = read_char(lx);
    if (c == kEnd) return end_is_end ? 1 : 0;
    if (!keep(c)) {
      // A newline that ends a token is put back uncounted, so the line goes up once, when it is
      // read again.
      unread_char(lx);
      return 0;
    }
    int rc = append(err, lx, c);
    if (rc < 0) return rc;
  }
}

void set_mark(T_VRX_LEXER* lx) {
  lx->mark_offset = vrx_lexer_offset(lx);
  lx->mark_line = lx->line;
  lx->mark_column = lx->column;
}

int raw_word(char* err, T_VRX_LEXER* lx) {
  return collect(err, lx, [](int c) { return c != ';' && c != ',' && !blank(c); }, false);
}

// The contents up to the closing quote; a backslash takes the next
// character as it is. 1 when the input ends first.
int quoted(char* err, T_VRX_LEXER* lx, int close) {
  for (;;) {
    int c = read_char(lx);
    if (c == kEnd) return 1;
    if (c == close) return 0;
    if (c == '\\') {
      // So \' gives a quote that does not close the string, and \n gives the letter n. An escaped
      // newline is still counted as a line below.
      c = read_char(lx);
      if (c == kEnd) return 1;
    }
    if (c == '\n') newline(lx);
    int rc = append(err, lx, c);
    if (rc < 0) return rc;
  }
}

// Skips a comment after its "/*": it ends at the first "/" after a "*" of
// its own. 1 when the input ends first.
int comment(T_VRX_LEXER* lx) {
  bool star = false;
  for (;;) {
    int c = read_char(lx);
    if (c == kEnd) return 1;
    if (c == '\n') newline(lx);
    if (c == '*') star = true;
    else if (c == '/' && star) return 0;
  }
}

int finish(T_VRX_LEXER* lx, int kind, int column, VrxToken* out) {
  out->text = lx->token;
  out->length = lx->token_length;
  out->kind = kind;
  out->line = lx->line;
  out->column = column;
  return 0;
}

}  // namespace

int vrx_lexer_init(char* err, T_VRX_LEXER* lx) {
  memset(lx, 0, sizeof *lx);
  lx->fd = -1;
  lx->line = 1;
  lx->token = (char*)malloc(kTokenRoom);
  if (lx->token == nullptr) return vrxc_set_message(err, "insufficient working memory (C2197)."), -8;
  lx->token_room = kTokenRoom;
  lx->token[0] = 0;
  return 0;
}

void vrx_lexer_free(T_VRX_LEXER* lx) {
  vrx_lexer_close(lx);
  free(lx->token);
  free(lx->buffer);
  lx->token = nullptr;
  lx->buffer = nullptr;
  lx->token_room = 0;
}

int vrx_lexer_open_file(char* err, T_VRX_LEXER* lx, const char* path) {
  // The former file is closed even when the new one cannot be opened.
  vrx_lexer_close(lx);
  char shown[VRX_SOURCE_NAME_SIZE];
  sy_shorten_name(shown, sizeof shown, path);
  // The buffer is made for the first file and kept across closes, until vrx_lexer_free. If it
  // cannot be had, the call fails like a file that does not open.
  if (lx->buffer == nullptr) lx->buffer = (unsigned char*)malloc(kFileBuffer);
  // Without O_NONBLOCK a FIFO would hold the statement until some writer
  // came; a script is a regular file, anything else is refused.
  int fd = lx->buffer != nullptr ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd < 0) return vrxc_set_message(err, "cannot open file '%s'.", shown), -5;
  struct stat st;
  // Asks about the opened descriptor and not the path, so the answer holds for the very file that
  // will be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return vrxc_set_message(err, "'%s' is not a regular file.", shown), -5;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  lx->fd = fd;
  memcpy(lx->source_name, shown, sizeof shown);
  lx->text = nullptr;
  lx->text_length = lx->text_pos = 0;
  lx->buffer_start = 0;
  lx->buffer_length = lx->buffer_pos = 0;
  lx->line = 1;
  lx->column = 0;
  lx->mark_offset = 0;
  lx->mark_line = 1;
  lx->mark_column = 0;
  return 0;
}

void vrx_lexer_open_string(T_VRX_LEXER* lx, const char* text, int64_t length) {
  vrx_lexer_close(lx);
  lx->source_name[0] = 0;
  lx->text = text;
  // A negative length is taken as an empty text. The length alone sets the end, so the text needs
  // no NUL.
  lx->text_length = length < 0 ? 0 : length;
  lx->text_pos = 0;
  lx->line = 1;
  lx->column = 0;
  lx->mark_offset = 0;
  lx->mark_line = 1;
  lx->mark_column = 0;
}

void vrx_lexer_close(T_VRX_LEXER* lx) {
  if (lx->fd >= 0) close(lx->fd);
  // Makes a second close do nothing. The text and both buffers are left alone.
  lx->fd = -1;
}

int vrx_lexer_next_token(char* err, T_VRX_LEXER* lx, int raw, VrxToken* out) {
  set_mark(lx);
  clear_token(lx);
  for (;;) {
    int c;
    do {
      c = read_char(lx);
      if (c == kEnd) return 1;
      if (c == '\n') newline(lx);
    } while (blank(c));
    // Taken after the first character was read, so the first column of a line is 1.
    int column = lx->column;
    int rc;
    // A leading backslash stays in the token. With raw set, even a ";" or "," is taken as the
    // first character, since raw_word stops at them from the second one on.
    if (raw || c == '\\') {
      if ((rc = append(err, lx, c)) < 0 || (rc = raw_word(err, lx)) < 0) return rc;
      return finish(lx, VRX_TOKEN_RAW, column, out);
    }
    if (word_start(c)) {
      if ((rc = append(err, lx, c)) < 0 || (rc = collect(err, lx, word_char, false)) < 0) return rc;
      return finish(lx, VRX_TOKEN_WORD, column, out);
    }
    if (digit(c)) {
      if ((rc = append(err, lx, c)) < 0 || (rc = collect(err, lx, digit, false)) < 0) return rc;
      return finish(lx, VRX_TOKEN_NUMBER, column, out);
    }
    if (c == '/') {
      int next = read_char(lx);
      if (next == kEnd) return 1;
      if (next == '*') {
        if (comment(lx) != 0) return 1;
        // The mark is not moved, so unreading the token goes back to before the comment.
        continue;
      }
      if ((rc = append(err, lx, '/')) < 0) return rc;
      if (next == '/') {
        if ((rc = append(err, lx, '/')) < 0) return rc;
      } else {
        unread_char(lx);
      }
      return finish(lx, VRX_TOKEN_SYMBOL, column, out);
    }
    if (c == '#') {
      rc = collect(err, lx, hex_digit, true);
      if (rc != 0) return rc;
      return finish(lx, VRX_TOKEN_HEX, column, out);
    }
    if (c == '\'' || c == '"' || c == '^') {
      // A string opened by ' closes at '; one opened by " or ^ closes at ".
      rc = quoted(err, lx, c == '\'' ? '\'' : '"');
      if (rc != 0) return rc;
      return finish(lx, VRX_TOKEN_STRING, column, out);
    }
    if ((rc = append(err, lx, c)) < 0) return rc;
    // One more character decides between one-character and two-character symbols: "<=" and "<<"
    // are one token, while "<>" gives "<" and leaves ">" for the next read.
    if (c == '<' || c == '>') {
      int next = read_char(lx);
      if (next == '=' || next == c) {
        if ((rc = append(err, lx, next)) < 0) return rc;
      } else if (next != kEnd) {
        unread_char(lx);
      }
    }
    return finish(lx, VRX_TOKEN_SYMBOL, column, out);
  }
}

int vrx_lexer_read_word_until(char* err, T_VRX_LEXER* lx, const char* delimiters, int n, VrxToken* out) {
  set_mark(lx);
  clear_token(lx);
  int c;
  // A newline is not skipped here: on an empty line it is read, the word stays empty and the
  // result is 1.
  do c = read_char(lx);
  while (c == ' ' || c == '\t' || c == '\r');
  int column = lx->column;
  while (c != kEnd) {
    if (c == '\n') {
      newline(lx);
      break;
    }
    if (delimiters != nullptr && n > 0 && memchr(delimiters, c, (size_t)n) != nullptr) {
      // A delimiter is put back, while a blank or newline that ends the word stays read. With ","
      // as delimiter, "ab,c" gives ab and the next read starts at the ",".
      unread_char(lx);
      break;
    }
    if (c == ' ' || c == '\t' || c == '\r') break;
    int rc = append(err, lx, c);
    if (rc < 0) return rc;
    c = read_char(lx);
  }
  if (lx->token_length == 0) return 1;
  return finish(lx, VRX_TOKEN_RAW, column, out);
}

// A look-ahead sets the mark as well, so a token read before it can no longer be put back this
// way.
void vrx_lexer_unread_token(T_VRX_LEXER* lx) { vrx_lexer_set_position(lx, lx->mark_offset, lx->mark_line, lx->mark_column); }

void vrx_lexer_get_position(const T_VRX_LEXER* lx, int64_t* offset, int* line, int* column) {
  if (offset) *offset = vrx_lexer_offset(lx);
  if (line) *line = lx->line;
  if (column) *column = lx->column;
}

// The line and column are stored unchecked, so they must belong to the offset, as
// vrx_lexer_get_position gives them.
void vrx_lexer_set_position(T_VRX_LEXER* lx, int64_t offset, int line, int column) {
  if (offset < 0) offset = 0;
  if (lx->fd < 0) {
    lx->text_pos = offset > lx->text_length ? lx->text_length : offset;
  } else if (offset >= lx->buffer_start && offset <= lx->buffer_start + lx->buffer_length) {
    // An offset at the very end of the buffer is allowed: the next read_char refills from there.
    // With buffer_start 4096, offset 4100 gives index 4.
    lx->buffer_pos = (int32_t)(offset - lx->buffer_start);
  } else {
    lseek(lx->fd, (off_t)offset, SEEK_SET);
    lx->buffer_start = offset;
    lx->buffer_length = lx->buffer_pos = 0;
  }
  lx->line = line;
  lx->column = column;
}

int64_t vrx_lexer_offset(const T_VRX_LEXER* lx) {
  return lx->fd < 0 ? lx->text_pos : lx->buffer_start + lx->buffer_pos;
}

int vrx_lexer_copy_text(T_VRX_LEXER* lx, char* buffer, int64_t first, int64_t last) {
  // last equal to first - 1 is an empty range and gives just the NUL.
  if (first < 0 || last < first - 1) return -1;
  int64_t n = last - first + 1;
  if (lx->fd < 0) {
    if (last >= lx->text_length) return -1;
    memcpy(buffer, lx->text + first, (size_t)n);
  } else {
    // pread leaves the descriptor's offset alone, so the next refill goes on where the buffer
    // ended.
    ssize_t got = pread(lx->fd, buffer, (size_t)n, (off_t)first);
    if (got != (ssize_t)n) return -1;
  }
  buffer[n] = 0;
  return 0;
}

bool vrx_lexer_peek_kind(T_VRX_LEXER* lx, int kind) {
  char scratch[VRXC_ERROR_BUFFER_SIZE];
  VrxToken t;
  // A message goes into scratch, so a failed look-ahead does not overwrite the caller's own.
  if (vrx_lexer_next_token(scratch, lx, 0, &t) != 0) return false;
  vrx_lexer_unread_token(lx);
  return t.kind == kind;
}

bool vrx_lexer_peek_word(T_VRX_LEXER* lx, const char* word) {
  char scratch[VRXC_ERROR_BUFFER_SIZE];
  VrxToken t;
  if (vrx_lexer_next_token(scratch, lx, 0, &t) != 0) return false;
  vrx_lexer_unread_token(lx);
  // Stepping back moves the position but leaves the token buffer, so the text can still be
  // compared. The kind is not looked at.
  return strcasecmp(t.text, word) == 0;
}

int vrx_lexer_peek_token(char* err, T_VRX_LEXER* lx, char* buffer, int size, int* kind) {
  VrxToken t;
  int rc = vrx_lexer_next_token(err, lx, 0, &t);
  if (rc != 0) {
    // On a negative result the buffer is left as it was.
    if (rc == 1 && size > 0) buffer[0] = 0;
    return rc;
  }
  vrx_lexer_unread_token(lx);
  sy_shorten_name(buffer, (size_t)size, t.text);
  if (kind) *kind = t.kind;
  return 0;
}

const char* vrx_lexer_source_name(const T_VRX_LEXER* lx) { return sy_path_base_name(lx->source_name); }
int vrx_lexer_line(const T_VRX_LEXER* lx) { return lx->line; }
int vrx_lexer_column(const T_VRX_LEXER* lx) { return lx->column; }
