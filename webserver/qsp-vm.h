// The page-script virtual machine: runs a compiled program (qsp-program.h)
// against one page's variables and arrays, writing the page to an output
// text or to standard output.
//
// A QspVM is one run's state: the accumulator (a stack of values), the
// template's local variables, and references to the page's maps, which it
// never changes. The program is only read, so one cached program may be run
// by many machines on many threads at once; nothing is shared between runs.
//
// Every run is bounded (QspLimits): instructions executed, accumulator
// depth, length of any text built and length of the page. Passing a bound,
// like any failing instruction, writes a diagnostic and then
// "aborted at pc=N"; the page written so far stays, and execute is false.
// Integer arithmetic does not wrap: a result beyond 32 signed bits (ADD,
// SUB, MUL, DIV of INT32_MIN by -1, ++, --) fails the run with
// "<OP>: integer overflow". The remainder of INT32_MIN by -1 is 0.
#ifndef WEBSERVER_QSP_VM_H
#define WEBSERVER_QSP_VM_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "webserver/qsp-diag.h"
#include "webserver/qsp-program.h"
#include "webserver/qsp-value.h"

using QspVariables = std::map<std::string, QspValue, std::less<>>;
using QspArrays = std::map<std::string, VMArrayData, std::less<>>;

struct QspLimits {
  uint64_t maxSteps = 10'000'000;   // instructions per run
  uint32_t maxStack = 4096;         // values on the accumulator
  size_t maxText = 16u << 20;       // bytes of one text built by the run
  size_t maxOutput = 64u << 20;     // bytes the run writes
};

class QspVM {
 public:
  // `out` null means standard output. The maps must outlive the machine.
  QspVM(const QspVariables& vars, const QspArrays& arrays, std::string* out, const QspDiag& diag,
        const QspLimits& limits = QspLimits());
  QspVM(const QspVM&) = delete;
  QspVM& operator=(const QspVM&) = delete;
  ~QspVM();

  // True when `name` is one of the page's variables or arrays.
  bool isServerDefined(std::string_view name) const;
  // The compiler's name check for one use, given whether the name is
  // server-defined: on a mismatch, the two diagnostic lines and false.
  static bool checkNameUse(const QspProgram& prog, const QspNameUse& use, bool serverDefined,
                           const QspDiag& diag);
  // Every recorded use of a program compiled without this page's names, in
  // source order; false at the first mismatch.
  bool checkNames(const QspProgram& prog);

  // Runs `prog` from its first instruction: true when it ran to the end.
  bool execute(const QspProgram& prog);

  // Bytes written by the last run.
  size_t written() const { return written_; }

 private:
  struct Slot;
  struct Local;
  struct Run;

  // Finds each of the program's names among the page's maps, once per
  // program: the run and the name check index these by name number.
  void resolve(const QspProgram& prog);

  const QspVariables& vars_;
  const QspArrays& arrays_;
  const QspProgram* resolvedFor_ = nullptr;
  std::vector<const QspValue*> serverVar_;       // by name index, null when none
  std::vector<const VMArrayData*> serverArray_;  // by name index
  std::string* out_;
  QspDiag diag_;
  QspLimits limits_;
  size_t written_ = 0;
};

#endif
