// The page-script compiler: parses the tokens of one template and, in the
// same pass, appends the virtual machine's instructions to a program. No
// syntax tree is built; operands are emitted before their operators.
//
// Recursive descent over the language's grammar: items (template text,
// "<%= expression %>", write(e);, assignments, ++ and --, if/else/endif and
// while/end) and expressions with C's precedence, every two-operand operator
// left-associative, prefix "!", array cells @a[i][j], @a.rows, @a.cols and the
// four filters. A syntax or naming error ends the compilation. A lexical
// error ends the tokens: when it came between two whole items, the items
// before it are the page (the rest of the template is left out, its
// diagnostic written); inside an item, "parse error" follows and the
// compilation fails.
//
// Nesting (parentheses, filter and index arguments, if and while bodies) is
// bounded by QSP_MAX_NESTING, so the compiler's own stack stays small on any
// thread; deeper input is refused as a parser stack overflow.
//
// The compiler keeps no state outside its call.
#ifndef WEBSERVER_QSP_PARSE_H
#define WEBSERVER_QSP_PARSE_H

#include <string_view>

#include "webserver/qsp-diag.h"
#include "webserver/qsp-program.h"

class QspVM;

constexpr int QSP_MAX_NESTING = 256;

// Compiles `src` into `prog` (which should be empty). With `names`, every
// name is checked as it is met: @name must be server-defined there, a plain
// name must not be. Without, the uses are only recorded in `prog.uses`, for
// a run to check (QspVM::checkNames). Returns 0 on success (also after a
// lexical error between two whole items), 1 after a syntax or naming error, 2 when nesting passes QSP_MAX_NESTING;
// each failure has written its diagnostic lines.
int qspCompile(std::string_view src, QspProgram& prog, const QspDiag& diag,
               const QspVM* names = nullptr);

#endif
