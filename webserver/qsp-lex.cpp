/*
 * Cuts a page template into tokens on demand, one per call of next(), while filling the program's
 * tables; text and name tokens carry indexes into those tables. The scanner is in one of three
 * states: plain text, an expression, or statements. text() copies bytes until an opening mark and
 * sets the state for the following call; code() reads names, numbers, strings and operators, and
 * switches back at "%>". Position, line and line start must advance together, because diagnostics
 * compute the column from them. Once ended_ is set, by the end of the template or by an error,
 * next() hands out only QT_END.
 */
#include "webserver/qsp-lex.h"

#include <string.h>

namespace {

bool identStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool identByte(unsigned char c) { return identStart(c) || (c >= '0' && c <= '9'); }

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// With codeOnly set, the word is a keyword only in a statement block; in an expression it is an
// ordinary name, so "<%= end %>" yields QT_IDENT.
struct Keyword {
  const char* word;
  int32_t code;
  bool codeOnly;
};

const Keyword kKeywords[] = {
    {"write", QT_WRITE, true},          {"if", QT_IF, true},
    {"else", QT_ELSE, true},            {"endif", QT_ENDIF, true},
    {"while", QT_WHILE, true},          {"end", QT_END_KW, true},
    {"true", QT_TRUE, false},           {"false", QT_FALSE, false},
    {"encodeUrl", QT_ENCODEURL, false}, {"encodeHtml", QT_ENCODEHTML, false},
    {"encodePre", QT_ENCODEPRE, false}, {"encodeJscript", QT_ENCODEJSCRIPT, false},
};

// A byte as a diagnostic shows it: printable ASCII as itself, others in hex.
std::string showByte(unsigned char c) {
  if (c > 0x20 && c < 0x7f) return std::string(1, (char)c);
  static const char hex[] = "0123456789abcdef";
  return std::string("0x") + hex[c >> 4] + hex[c & 15];
}

}  // namespace

QspLexer::QspLexer(std::string_view src, QspProgram& prog, const QspDiag& diag)
    : src_(src), prog_(prog), diag_(diag) {
  // Names already in the program keep their indexes, so meeting one again in the template does not
  // add a second entry.
  for (size_t i = 0; i < prog_.names.size(); i++) nameIndex_.emplace(prog_.names[i], (int32_t)i);
}

int32_t QspLexer::column(size_t at) const { return (int32_t)(at - lineStart_ + 1); }

void QspLexer::lineFeed(size_t lfAt) {
  line_++;
  lineStart_ = lfAt + 1;
}

int32_t QspLexer::name(std::string_view n) {
  auto [it, added] = nameIndex_.emplace(std::string(n), (int32_t)prog_.names.size());
  if (added) prog_.names.emplace_back(n);
  return it->second;
}

QspTok QspLexer::handText(std::string&& t) {
  prog_.texts.push_back(std::move(t));
  return QspTok{QT_TEXT, (int32_t)prog_.texts.size() - 1};
}

QspTok QspLexer::error(const std::string& what, size_t at) {
  diag_.line(what + ": near line " + std::to_string(line_) + ", column " +
             std::to_string(column(at)) + ".");
  failed_ = true;
  ended_ = true;
  return QspTok{};
}

QspTok QspLexer::next() {
  if (ended_) return QspTok{};
  return state_ == TEXT ? text() : code(state_);
}

QspTok QspLexer::text() {
  std::string pending;
  const size_t n = src_.size();
  while (pos_ < n) {
    // Copy the run of bytes that no rule of this state treats specially.
    const char* p = src_.data() + pos_;
    size_t run = 0;
    while (pos_ + run < n && p[run] != '<' && p[run] != '\\' && p[run] != '\n') run++;
    pending.append(p, run);
    pos_ += run;
    if (pos_ >= n) break;
    char c = src_[pos_];
    if (c == '\n') {
      pending += '\n';
      lineFeed(pos_);
      pos_++;
    } else if (c == '\\') {
      // "\<%" and "\%>" stay as their three bytes and open or close nothing.
      if (pos_ + 2 < n && ((src_[pos_ + 1] == '<' && src_[pos_ + 2] == '%') ||
                           (src_[pos_ + 1] == '%' && src_[pos_ + 2] == '>'))) {
        pending.append(src_.data() + pos_, 3);
        pos_ += 3;
      } else {
        // Only the backslash is consumed, so the next byte is judged afresh: of two backslashes
        // before "<%", the second still protects the mark.
        pending += '\\';
        pos_++;
      }
    } else if (pos_ + 1 < n && src_[pos_ + 1] == '%') {
      // The "=" must touch the mark: "<%=" is three bytes and opens an expression, while "<% ="
      // opens statements. The text before the mark is handed over even when it is empty.
      bool expr = pos_ + 2 < n && src_[pos_ + 2] == '=';
      pos_ += expr ? 3 : 2;
      state_ = expr ? EXPR : CODE;
      return handText(std::move(pending));
    } else {
      pending += '<';
      pos_++;
    }
  }
  ended_ = true;
  return handText(std::move(pending));
}

QspTok QspLexer::stringLiteral() {
  const size_t n = src_.size();
  // The caller has already stepped past the opening quote. Its line and column are saved now
  // because a literal may span lines, and lineFeed() then moves the base that column() counts
  // from.
  const size_t quoteAt = pos_ - 1;
  const int32_t quoteLine = line_;
  const int32_t quoteCol = column(quoteAt);
  std::string value;
  while (pos_ < n) {
    char c = src_[pos_];
    if (c == '"') {
      pos_++;
      prog_.texts.push_back(std::move(value));
      return QspTok{QT_STRING, (int32_t)prog_.texts.size() - 1};
    }
    if (c == '\\') {
      if (pos_ + 1 >= n) break;
      char e = src_[pos_ + 1];
      if (e == '\n' || (e == '\r' && pos_ + 2 < n && src_[pos_ + 2] == '\n'))
        return error("lex: invalid backspace-escaping sequence", pos_);
      switch (e) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        default: value += e; break;  // '"', '\\' and any other byte stand for themselves
      }
      pos_ += 2;
      continue;
    }
    // A CR LF break keeps both bytes; a line feed counts once either way.
    value += c;
    if (c == '\n') lineFeed(pos_);
    pos_++;
  }
  failed_ = true;
  ended_ = true;
  diag_.line("lex: unterminated string literal: near line " + std::to_string(quoteLine) +
             ", column " + std::to_string(quoteCol) + ".");
  return QspTok{};
}

QspTok QspLexer::code(State s) {
  const size_t n = src_.size();
  const bool inCode = s == CODE;
  while (pos_ < n) {
    const size_t at = pos_;
    const unsigned char c = (unsigned char)src_[pos_];
    const unsigned char d = pos_ + 1 < n ? (unsigned char)src_[pos_ + 1] : 0;
    auto op = [&](int32_t code, size_t len) {
      pos_ += len;
      return QspTok{code, 0};
    };
    if (identStart(c)) {
      size_t e = pos_ + 1;
      while (e < n && identByte((unsigned char)src_[e])) e++;
      std::string_view w = src_.substr(pos_, e - pos_);
      pos_ = e;
      for (const Keyword& k : kKeywords)
        if ((inCode || !k.codeOnly) && w == k.word) return QspTok{k.code, 0};
      return QspTok{QT_IDENT, name(w)};
    }
    if (c >= '0' && c <= '9') {
      int64_t v = 0;
      size_t e = pos_;
      // Hexadecimal needs a lower-case x and at least one digit: "0x1f" gives 1 * 16 + 15 = 31,
      // but "0x" alone gives the number 0 and then the name x. A leading zero otherwise has no
      // effect, so "010" is ten.
      if (c == '0' && d == 'x' && pos_ + 2 < n && hexDigit((unsigned char)src_[pos_ + 2]) >= 0) {
        for (e = pos_ + 2; e < n && hexDigit((unsigned char)src_[e]) >= 0; e++) {
          v = v * 16 + hexDigit((unsigned char)src_[e]);
          // Tested after each digit, so v is at most INT32_MAX before the next multiplication and
          // the 64-bit sum cannot overflow, however many digits follow.
          if (v > INT32_MAX) return error("lex: number out of range", at);
        }
      } else {
        for (; e < n && src_[e] >= '0' && src_[e] <= '9'; e++) {
          v = v * 10 + (src_[e] - '0');
          if (v > INT32_MAX) return error("lex: number out of range", at);
        }
      }
      pos_ = e;
      return QspTok{QT_NUMBER, (int32_t)v};
    }
    // Inside this switch `continue` goes on with the input, while `break` leads to the bad-input
    // error below; a lone CR and a "@" without a name end there.
    switch (c) {
      case ' ': case '\t': pos_++; continue;
      case '\n': lineFeed(pos_); pos_++; continue;
      case '\r':
        if (d != '\n') break;
        lineFeed(pos_ + 1);
        pos_ += 2;
        continue;
      case '@':
        if (!identStart(d)) break;
        {
          size_t e = pos_ + 2;
          while (e < n && identByte((unsigned char)src_[e])) e++;
          // The "@" is dropped, so @a and a share one name index; only the token code tells them
          // apart.
          std::string_view w = src_.substr(pos_ + 1, e - pos_ - 1);
          pos_ = e;
          return QspTok{QT_SVAR, name(w)};
        }
      case '.':
        if (src_.compare(pos_, 5, ".rows") == 0) return op(QT_ROWS, 5);
        if (src_.compare(pos_, 5, ".cols") == 0) return op(QT_COLS, 5);
        break;
      case '%':
        if (d != '>') return op(QT_PERCENT, 1);
        pos_ += 2;
        // The state changes before text() runs, as text() may itself meet the next "<%" and change
        // it again. An expression reports its end because the parser must then emit the write; a
        // statement block goes straight on to the text after it.
        state_ = TEXT;
        if (!inCode) return QspTok{QT_ENDEXPR, 0};
        return text();
      case '/':
        if (inCode && d == '/') {
          // A comment runs to the end of its line, past any "%>" on it.
          const char* lf = (const char*)memchr(src_.data() + pos_, '\n', n - pos_);
          if (lf == nullptr) {
            pos_ = n;
            continue;
          }
          // Stops on the line feed rather than after it, so that the next turn of the loop counts
          // the line.
          pos_ = (size_t)(lf - src_.data());
          continue;
        }
        return op(QT_SLASH, 1);
      case '+': return inCode && d == '+' ? op(QT_INCR, 2) : op(QT_PLUS, 1);
      case '-': return inCode && d == '-' ? op(QT_DECR, 2) : op(QT_MINUS, 1);
      case ';':
        if (!inCode) break;
        return op(QT_SEMI, 1);
      case '|': return d == '|' ? op(QT_OROR, 2) : op(QT_BAR, 1);
      case '&': return d == '&' ? op(QT_ANDAND, 2) : op(QT_AMP, 1);
      case '=': return d == '=' ? op(QT_EQ, 2) : op(QT_ASSIGN, 1);
      case '!': return d == '=' ? op(QT_NE, 2) : op(QT_BANG, 1);
      case '<': return d == '=' ? op(QT_LE, 2) : op(QT_LT, 1);
      case '>': return d == '=' ? op(QT_GE, 2) : op(QT_GT, 1);
      case '*': return op(QT_STAR, 1);
      case '^': return op(QT_CARET, 1);
      case '(': return op(QT_LPAREN, 1);
      case ')': return op(QT_RPAREN, 1);
      case '[': return op(QT_LBRACKET, 1);
      case ']': return op(QT_RBRACKET, 1);
      case '"': pos_++; return stringLiteral();
      default: break;
    }
    return error("lex: bad input (" + showByte(c) + ")", at);
  }
  // The template ends inside a code block: one last, empty, text.
  ended_ = true;
  return handText(std::string());
}
