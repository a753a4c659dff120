/*
 * Compiles a template in a single pass: the Parser pulls tokens from its own QspLexer and appends
 * instructions to the program as it recognises each construct. A grammar method starts with tok_
 * on the first token of its construct and, when it returns true, leaves tok_ on the first token
 * after it. A false return means the compilation has failed, and it is passed up until compile()
 * turns it into a result code. Jumps are emitted with label numbers, which become instruction
 * indexes only at the end.
 */
#include "webserver/qsp-parse.h"

#include <string>

#include "webserver/qsp-lex.h"
#include "webserver/qsp-vm.h"

namespace {

// Two-operand operators: precedence (loosest 1) and instruction.
struct BinOp {
  int prec;
  int32_t opcode;
};

// Precedence 0 marks a token that is no two-operand operator, which ends the loop in binary(); the
// QSP_NOP beside it is not emitted.
BinOp binOp(int32_t tok) {
  switch (tok) {
    case QT_OROR: return {1, QSP_OR};
    case QT_ANDAND: return {2, QSP_AND};
    case QT_BAR: return {3, QSP_BIOR};
    case QT_CARET: return {4, QSP_BXOR};
    case QT_AMP: return {5, QSP_BAND};
    case QT_EQ: return {6, QSP_EQ};
    case QT_NE: return {6, QSP_NE};
    case QT_LT: return {7, QSP_LT};
    case QT_GT: return {7, QSP_GT};
    case QT_LE: return {7, QSP_LE};
    case QT_GE: return {7, QSP_GE};
    case QT_PLUS: return {8, QSP_ADD};
    case QT_MINUS: return {8, QSP_SUB};
    case QT_STAR: return {9, QSP_MUL};
    case QT_SLASH: return {9, QSP_DIV};
    case QT_PERCENT: return {9, QSP_MOD};
    default: return {0, QSP_NOP};
  }
}

int32_t filterOp(int32_t tok) {
  switch (tok) {
    case QT_ENCODEURL: return QSP_FURL;
    case QT_ENCODEHTML: return QSP_FHTM;
    case QT_ENCODEPRE: return QSP_FPRE;
    case QT_ENCODEJSCRIPT: return QSP_FJSC;
    default: return -1;
  }
}

class Parser {
 public:
  Parser(std::string_view src, QspProgram& prog, const QspDiag& diag, const QspVM* names)
      : lex_(src, prog, diag), prog_(prog), diag_(diag), names_(names) {
    tok_ = lex_.next();
  }

  int compile() {
    if (!itemList()) return result();
    if (tok_.code != QT_END) {
      syntaxError();
      return 1;
    }
    // The closing NOP gives a target to labels posted after the last real instruction. It must
    // precede prepare(), which sizes its table by the code, so nothing may be appended afterwards.
    prog_.emit(QSP_NOP, (int32_t)0);
    prog_.resolveLabels();
    prog_.prepare();
    return 0;
  }

 private:
  // The result of a failed compilation, its diagnostic written.
  int result() const { return overflow_ ? 2 : 1; }

  void advance() {
    if (has2_) {
      tok_ = tok2_;
      has2_ = false;
    } else {
      tok_ = lex_.next();
    }
  }

  // Looks one token past tok_ without consuming it. Repeated calls return the same token, so
  // item() and then postfix() may both peek behind one name.
  const QspTok& peek2() {
    if (!has2_) {
      tok2_ = lex_.next();
      has2_ = true;
    }
    return tok2_;
  }

  bool syntaxError() {
    // After a lexical error too: the end of tokens it left came inside an
    // item, which is then incomplete.
    diag_.line("parse error: near line " + std::to_string(lex_.line()) + ".");
    return false;
  }

  bool expect(int32_t code) {
    if (tok_.code != code) return syntaxError();
    advance();
    return true;
  }

  bool enter() {
    // Failing paths do not lower depth_ again, as the first false ends the compilation. An if or
    // while holds one level for its whole body, and its condition takes another while it is
    // parsed.
    if (++depth_ <= QSP_MAX_NESTING) return true;
    diag_.line("parser stack overflow: near line " + std::to_string(lex_.line()) + ".");
    overflow_ = true;
    return false;
  }

  // A name met as @name (server) or plain; checked now when the page's names
  // are at hand, always recorded for a later run.
  bool checkName(int32_t name, bool server) {
    int32_t line = lex_.line();
    prog_.uses.push_back(QspNameUse{name, line, server});
    if (names_ == nullptr) return true;
    return QspVM::checkNameUse(prog_, prog_.uses.back(), names_->isServerDefined(prog_.names[(size_t)name]),
                               diag_);
  }

  bool isItemStart(int32_t code) const {
    switch (code) {
      case QT_TEXT: case QT_WRITE: case QT_IF: case QT_WHILE: case QT_IDENT: case QT_SVAR:
      case QT_NUMBER: case QT_STRING: case QT_TRUE: case QT_FALSE: case QT_LPAREN: case QT_BANG:
      case QT_ENCODEURL: case QT_ENCODEHTML: case QT_ENCODEPRE: case QT_ENCODEJSCRIPT:
        return true;
      default: return false;
    }
  }

  bool itemList() {
    while (isItemStart(tok_.code))
      if (!item()) return false;
    return true;
  }

  bool item() {
    switch (tok_.code) {
      case QT_TEXT:
        prog_.emit(QSP_WRTI, tok_.value);
        advance();
        return true;
      case QT_WRITE:
        advance();
        if (!expect(QT_LPAREN) || !expression() || !expect(QT_RPAREN) || !expect(QT_SEMI))
          return false;
        prog_.emit(QSP_WRT, (int32_t)0);
        return true;
      case QT_IF: return ifStatement();
      case QT_WHILE: return whileStatement();
      case QT_IDENT: case QT_SVAR: {
        int32_t next = peek2().code;
        if (next == QT_ASSIGN || next == QT_INCR || next == QT_DECR) return assignment(next);
        break;
      }
      default: break;
    }
    // The scanner gives no token for "<%=", so an expression item is recognised by the QT_ENDEXPR
    // behind it. A bare "<% x %>" yields none and is a syntax error.
    if (!expression() || !expect(QT_ENDEXPR)) return false;
    prog_.emit(QSP_WRT, (int32_t)0);
    return true;
  }

  // name "=" expression ";" | name "++" ";" | name "--" ";"
  bool assignment(int32_t op) {
    // Pushes the variable's name, not its value, so the instruction that changes it knows its
    // target.
    if (!name()) return false;
    advance();
    if (op == QT_ASSIGN) {
      if (!expression() || !expect(QT_SEMI)) return false;
      prog_.emit(QSP_STOR, (int32_t)0);
      return true;
    }
    if (!expect(QT_SEMI)) return false;
    prog_.emit(op == QT_INCR ? QSP_INCR : QSP_DECR, (int32_t)0);
    return true;
  }

  // The current IDENT or SVAR as a name: checked, pushed as a text.
  bool name() {
    if (!checkName(tok_.value, tok_.code == QT_SVAR)) return false;
    prog_.emitName(QSP_PSHD, tok_.value);
    advance();
    return true;
  }

  bool ifStatement() {
    advance();
    if (!enter() || !expect(QT_LPAREN) || !expression() || !expect(QT_RPAREN)) return false;
    // For if (c) A else B endif the code is: c, BFLS to B, A, BRAN past B, B. The BRAN must be
    // emitted before the first label is posted, so that a false condition lands behind it. Without
    // an else, `pending` is still the BFLS label at the endif.
    int32_t pending = prog_.newLabel();
    prog_.emit(QSP_BFLS, pending);
    if (!itemList()) return false;
    if (tok_.code == QT_ELSE) {
      advance();
      int32_t end = prog_.newLabel();
      prog_.emit(QSP_BRAN, end);
      prog_.postLabel(pending);
      pending = end;
      if (!itemList()) return false;
    }
    if (!expect(QT_ENDIF)) return false;
    prog_.postLabel(pending);
    depth_--;
    return true;
  }

  bool whileStatement() {
    advance();
    if (!enter()) return false;
    int32_t test = prog_.newLabel();
    int32_t done = prog_.newLabel();
    prog_.postLabel(test);
    if (!expect(QT_LPAREN) || !expression() || !expect(QT_RPAREN)) return false;
    prog_.emit(QSP_BFLS, done);
    if (!itemList() || !expect(QT_END_KW)) return false;
    prog_.emit(QSP_BRAN, test);
    prog_.postLabel(done);
    depth_--;
    return true;
  }

  bool expression() {
    if (!enter() || !binary(1)) return false;
    depth_--;
    return true;
  }

  // Precedence climbing: operands at `minPrec` or tighter.
  bool binary(int minPrec) {
    if (!unary()) return false;
    for (;;) {
      BinOp op = binOp(tok_.code);
      if (op.prec < minPrec || op.prec == 0) return true;
      advance();
      // The right operand takes only tighter operators, so equal ones group to the left: 8 - 3 - 2
      // emits 8, 3, SUB, 2, SUB, and 1 + 2 * 3 emits 1, 2, 3, MUL, ADD. "&&" and "||" go the same
      // way: no branch is emitted to skip their right operand.
      if (!binary(op.prec + 1)) return false;
      prog_.emit(op.opcode, (int32_t)0);
    }
  }

  bool unary() {
    // Counted in a loop, so a long row of "!" uses no stack and no nesting level. The NOTs
    // directly follow the operand, so !a == b compares the negated a.
    int nots = 0;
    for (; tok_.code == QT_BANG; nots++) advance();
    if (!postfix()) return false;
    while (nots-- > 0) prog_.emit(QSP_NOT, (int32_t)0);
    return true;
  }

  bool postfix() {
    int32_t f = filterOp(tok_.code);
    if (f >= 0) {
      advance();
      if (!expect(QT_LPAREN) || !expression() || !expect(QT_RPAREN)) return false;
      prog_.emit(f, (int32_t)0);
      return true;
    }
    switch (tok_.code) {
      case QT_NUMBER:
        prog_.emit(QSP_PSHD, tok_.value);
        advance();
        return true;
      case QT_STRING:
        prog_.emit(QSP_PSHI, tok_.value);
        advance();
        return true;
      case QT_TRUE: case QT_FALSE:
        // The comparison has type bool and so picks the emit() overload that stores a truth value,
        // not a number.
        prog_.emit(QSP_PSHD, tok_.code == QT_TRUE);
        advance();
        return true;
      case QT_LPAREN:
        advance();
        return expression() && expect(QT_RPAREN);
      case QT_IDENT: case QT_SVAR: break;
      default: return syntaxError();
    }
    int32_t next = peek2().code;
    if (next == QT_LBRACKET) {
      if (!name()) return false;
      advance();
      if (!expression() || !expect(QT_RBRACKET) || !expect(QT_LBRACKET) || !expression() ||
          !expect(QT_RBRACKET))
        return false;
      prog_.emit(QSP_PSHA, (int32_t)0);
      return true;
    }
    if (next == QT_ROWS || next == QT_COLS) {
      if (!name()) return false;
      advance();
      prog_.emit(next == QT_ROWS ? QSP_NROW : QSP_NCOL, (int32_t)0);
      return true;
    }
    if (!checkName(tok_.value, tok_.code == QT_SVAR)) return false;
    prog_.emitName(QSP_PSHV, tok_.value);
    advance();
    return true;
  }

  QspLexer lex_;
  QspProgram& prog_;
  const QspDiag& diag_;
  const QspVM* names_;
  QspTok tok_;
  QspTok tok2_;
  bool has2_ = false;
  int depth_ = 0;
  bool overflow_ = false;
};

}  // namespace

// After a non-zero result `prog` still holds the instructions emitted so far, with unresolved
// labels, so it must not be run.
int qspCompile(std::string_view src, QspProgram& prog, const QspDiag& diag, const QspVM* names) {
  Parser p(src, prog, diag, names);
  return p.compile();
}
