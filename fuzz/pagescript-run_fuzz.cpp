// Any bytes as a page template, compiled and run against a small page with
// tight bounds: a run ends (no hang, the instruction budget stops loops),
// stays inside its bounds, says why when it fails, and gives the same result
// with and without the machine's fused steps.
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
  vars.insert_or_assign("s", QspValue(std::string("<a href='x'>&\"</script>")));
  vars.insert_or_assign("t", QspValue(true));
  QspArrays arrays;
  VMArrayData a(2, 3);
  a.set(1, 2, "\xb0\xa1\n\r");
  arrays.emplace("a", a);
  arrays.emplace("e", VMArrayData(-1, 0));
  QspLimits limits;
  limits.maxSteps = 20000;
  limits.maxStack = 256;
  limits.maxText = 1 << 16;
  limits.maxOutput = 1 << 18;

  std::string diag;
  QspDiag d{-1, &diag};
  QspProgram prog;
  std::string out;
  QspVM vm(vars, arrays, &out, d, limits);
  if (qspCompile(src, prog, d, &vm) != 0) return 0;
  // A compile that recovered from a lexical error has written its line
  // already; the runs compared below write only their own.
  const size_t compiled = diag.size();
  bool ok = vm.execute(prog);
  if (out.size() > limits.maxOutput) abort();
  if (!ok && diag.find("aborted at pc=") == std::string::npos) abort();

  // The machine's fused steps must not change a result: the same program
  // run instruction by instruction gives the same page, diagnostics and end.
  prog.fused.clear();
  std::string diag2, out2;
  QspDiag d2{-1, &diag2};
  QspVM plain(vars, arrays, &out2, d2, limits);
  if (plain.execute(prog) != ok || out2 != out || diag2 != diag.substr(compiled)) abort();
  return 0;
}
