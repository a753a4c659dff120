// A compiled page template: the instruction list of the page-script virtual
// machine with its labels, the text table (every piece of template text and
// every string literal, by index) and the name table (every distinct name).
//
// A program is built by one compilation and is then read-only: any number of
// threads may run it at once, each with its own QspVM (qsp-vm.h), so a
// server compiles a template once and runs it for every request. A program
// compiled without a page's variables at hand records each use of a name
// (`uses`); a run checks them against its page before the first instruction.
//
// Invariants after a successful compilation: the last instruction is NOP,
// every label is posted and resolved (BFLS and BRAN carry instruction
// indexes), every WRTI and PSHI index lies in `texts`, and every PSHD or PSHV
// of a name carries that name's index in `names`.
#ifndef WEBSERVER_QSP_PROGRAM_H
#define WEBSERVER_QSP_PROGRAM_H

#include <stdint.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "webserver/qsp-diag.h"
#include "webserver/qsp-value.h"

enum QspOpcode : int32_t {
  QSP_WRTI, QSP_WRT, QSP_PSHD, QSP_PSHI, QSP_PSHV, QSP_PSHA, QSP_NROW, QSP_NCOL,
  QSP_STOR, QSP_INCR, QSP_DECR, QSP_OR, QSP_AND, QSP_NOT, QSP_BIOR, QSP_BXOR,
  QSP_BAND, QSP_EQ, QSP_NE, QSP_LT, QSP_GT, QSP_LE, QSP_GE, QSP_ADD, QSP_SUB,
  QSP_MUL, QSP_DIV, QSP_MOD, QSP_BFLS, QSP_BRAN, QSP_FURL, QSP_FHTM, QSP_FPRE,
  QSP_FJSC, QSP_NOP,
  QSP_OPCODE_COUNT  // 35
};

// The four-character name of an opcode ("WRT ", "OR  ", ...), or null.
const char* qspOpcodeName(int32_t opcode);

struct QspInstruction {
  int32_t opcode = QSP_NOP;
  QspValue operand{(int32_t)0};
  int32_t name = -1;  // index in the program's names for PSHD/PSHV of a name
};

// One use of a name as the parser checked it: `server` for @name, which must
// be one of the page's variables or arrays; a plain name must not be one.
struct QspNameUse {
  int32_t name;
  int32_t line;
  bool server;
};

// A run of instructions that the machine may take as one step: the forms
// that fill a results page. kind QSP_FUSE_CELL covers PSHD array, an operand,
// an operand, PSHA, then optionally a filter and optionally WRT; QSP_FUSE_VAR
// covers PSHV, optionally a filter, and WRT; QSP_FUSE_TEXT is one WRTI. An
// operand is a PSHD or a PSHV.
// The machine takes the step only when it would succeed; otherwise it runs
// the instructions one by one, so results and diagnostics are the same.
enum QspFuseKind : int8_t { QSP_FUSE_NONE, QSP_FUSE_CELL, QSP_FUSE_VAR, QSP_FUSE_TEXT };
struct QspFused {
  int8_t kind = QSP_FUSE_NONE;
  bool write = false;   // ends in WRT
  int8_t length = 0;    // instructions covered
  int32_t filter = -1;  // FURL, FHTM, FPRE or FJSC; -1 none
};

class QspProgram {
 public:
  std::vector<QspInstruction> code;
  std::vector<int32_t> labels;  // instruction index; -1 until posted
  std::vector<std::string> texts;
  std::vector<std::string> names;
  std::vector<QspNameUse> uses;
  std::vector<QspFused> fused;  // empty, or one entry per instruction
  bool resolved = false;

  void emit(int32_t opcode, int32_t value);
  void emit(int32_t opcode, bool value);
  // A text operand is a name: it joins the name table.
  void emit(int32_t opcode, std::string_view name);
  void emitName(int32_t opcode, int32_t nameIndex);

  int32_t newLabel();
  // The label's target becomes the next instruction; false for no such label.
  bool postLabel(int32_t label);
  // Replaces every BFLS and BRAN label number by its target, once.
  void resolveLabels();

  // Finds the runs of instructions the machine may take as one step.
  void prepare();

  // The index of `name` in the name table, appended when new.
  int32_t internName(std::string_view name);
  // The text of entry `index`; outside the table, a diagnostic and "".
  const std::string& text(int32_t index, const QspDiag& diag) const;

  // The listing: "===== QspVM::debug =====", one "%04d NAME [operand]" line
  // per instruction, "=========== end ==========".
  std::ostream& debug(std::ostream& os) const;
  // Empties instructions, labels and fused runs; the tables stay.
  void reset();
};

#endif
