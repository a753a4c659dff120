// The page-script scanner: cuts one template into tokens for the parser and
// fills the program's text table (template text, string literals) and name
// table (identifiers, and @names without the "@").
//
// Template text is copied unchanged; "<%=" opens an expression closed by
// "%>" (ENDEXPR), "<%" opens statements whose closing "%>" hands over no
// token, so consecutive blocks and the text between them form one stream.
// A rule matches the longest stretch of input; between equal lengths the
// earlier rule wins ("if" keyword, "ifx" identifier, "<%=" before "<%").
//
// All state belongs to one QspLexer, so any number of compilations may run
// at once. A lexical error (a byte no rule takes, an escaped line break, an
// unterminated string, a number beyond 32 signed bits) is written once with
// its line and column and ends the tokens, as the end of the template would
// (without its last text): the parser keeps the whole items before it. The line counts line feeds (CR LF once); the column counts bytes
// from 1.
#ifndef WEBSERVER_QSP_LEX_H
#define WEBSERVER_QSP_LEX_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "webserver/qsp-diag.h"
#include "webserver/qsp-program.h"

enum QspToken : int32_t {
  QT_END = 0,
  QT_TEXT = 257, QT_IDENT, QT_SVAR, QT_STRING, QT_NUMBER,
  QT_TRUE, QT_FALSE, QT_ENCODEURL, QT_ENCODEHTML, QT_ENCODEPRE, QT_ENCODEJSCRIPT,
  QT_ENDEXPR,
  QT_WRITE, QT_IF, QT_ELSE, QT_ENDIF, QT_WHILE, QT_END_KW,
  QT_ROWS, QT_COLS,
  QT_INCR, QT_DECR,
  QT_ANDAND, QT_OROR, QT_EQ, QT_NE, QT_LE, QT_GE, QT_LT, QT_GT,
  QT_PLUS, QT_MINUS, QT_STAR, QT_SLASH, QT_PERCENT, QT_BAR, QT_AMP, QT_CARET, QT_BANG,
  QT_ASSIGN,
  QT_SEMI,
  QT_LPAREN, QT_RPAREN, QT_LBRACKET, QT_RBRACKET,
};

struct QspTok {
  int32_t code = QT_END;
  int32_t value = 0;  // text index, name index or number
};

class QspLexer {
 public:
  // `src` must outlive the lexer; tables go into `prog`.
  QspLexer(std::string_view src, QspProgram& prog, const QspDiag& diag);
  QspLexer(const QspLexer&) = delete;
  QspLexer& operator=(const QspLexer&) = delete;

  // The next token; QT_END for ever once the tokens have ended.
  QspTok next();
  int32_t line() const { return line_; }
  // True once a lexical error has been reported.
  bool failed() const { return failed_; }

 private:
  enum State { TEXT, EXPR, CODE };

  QspTok code(State s);
  QspTok text();
  QspTok stringLiteral();
  QspTok handText(std::string&& t);
  QspTok error(const std::string& what, size_t at);
  int32_t column(size_t at) const;
  int32_t name(std::string_view n);
  void lineFeed(size_t lfAt);

  std::string_view src_;
  QspProgram& prog_;
  QspDiag diag_;
  std::unordered_map<std::string, int32_t> nameIndex_;
  size_t pos_ = 0;
  size_t lineStart_ = 0;  // offset of the current line's first byte
  int32_t line_ = 1;
  State state_ = TEXT;
  bool ended_ = false;
  bool failed_ = false;
};

#endif
