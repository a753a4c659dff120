// Any bytes as a page template, compiled with and without a page's names:
// the compiler answers 0, 1 or 2, writes a diagnostic for every failure, and
// a program it accepts is whole (ends in NOP, every jump and text index in
// range).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "webserver/qsp-parse.h"
#include "webserver/qsp-vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src((const char*)data, size);
  QspVariables vars;
  vars.insert_or_assign("n", QspValue((int32_t)3));
  QspArrays arrays;
  arrays.emplace("a", VMArrayData(2, 2));
  for (int withNames = 0; withNames < 2; withNames++) {
    std::string diag;
    QspDiag d{-1, &diag};
    QspProgram prog;
    std::string out;
    QspVM vm(vars, arrays, &out, d);
    int r = qspCompile(src, prog, d, withNames ? &vm : nullptr);
    if (r < 0 || r > 2) abort();
    if (r != 0) {
      if (diag.empty()) abort();
      continue;
    }
    if (prog.code.empty() || prog.code.back().opcode != QSP_NOP) abort();
    for (const QspInstruction& in : prog.code) {
      int32_t v = in.operand.toInt();
      if ((in.opcode == QSP_BFLS || in.opcode == QSP_BRAN) && (v < 0 || (size_t)v > prog.code.size()))
        abort();
      if ((in.opcode == QSP_WRTI || in.opcode == QSP_PSHI) && (size_t)v >= prog.texts.size()) abort();
      if ((in.opcode == QSP_PSHV) && (in.name < 0 || (size_t)in.name >= prog.names.size())) abort();
    }
  }
  return 0;
}
