// Compiling and running templates in memory for the page-script tests: a
// page with a few variables and arrays, diagnostics kept, nothing written to
// standard error.
#ifndef TESTS_WEBSERVER_QSP_FIXTURE_H
#define TESTS_WEBSERVER_QSP_FIXTURE_H

#include <sstream>
#include <string>

#include "webserver/qsp-parse.h"
#include "webserver/qsp-program.h"
#include "webserver/qsp-vm.h"

struct QspPage {
  QspVariables vars;
  QspArrays arrays;
  QspLimits limits;

  // The page most cases use: n = 2 (integer), s = "a<b" and z = "0" (texts),
  // t = true, and the 2 x 3 array items with "r0c0" .. "r1c2", neg with -1
  // rows.
  static QspPage standard() {
    QspPage p;
    p.vars.insert_or_assign("n", QspValue((int32_t)2));
    p.vars.insert_or_assign("s", QspValue(std::string("a<b")));
    p.vars.insert_or_assign("z", QspValue(std::string("0")));
    p.vars.insert_or_assign("t", QspValue(true));
    VMArrayData items(2, 3);
    for (int r = 0; r < 2; r++)
      for (int c = 0; c < 3; c++) items.set(r, c, "r" + std::to_string(r) + "c" + std::to_string(c));
    p.arrays.emplace("items", items);
    p.arrays.emplace("neg", VMArrayData(-1, 2));
    return p;
  }
};

struct QspResult {
  int compiled = -1;  // qspCompile's result
  bool ran = false;
  std::string out;
  std::string diag;
  std::string listing;
};

// `fused` false runs every instruction on its own, without the machine's
// fused steps, which must not change any result.
inline QspResult qspRender(const std::string& src, const QspPage& page = QspPage::standard(),
                           bool fused = true) {
  QspResult r;
  QspDiag diag{-1, &r.diag};
  QspProgram prog;
  QspVM vm(page.vars, page.arrays, &r.out, diag, page.limits);
  r.compiled = qspCompile(src, prog, diag, &vm);
  if (!fused) prog.fused.clear();
  std::ostringstream os;
  prog.debug(os);
  r.listing = os.str();
  if (r.compiled == 0) r.ran = vm.execute(prog);
  return r;
}

#endif
