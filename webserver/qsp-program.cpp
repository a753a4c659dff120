/*
 * Holds one compiled template and finishes it for running. The compiler appends with the emit
 * methods and marks jump targets with newLabel() and postLabel(); then resolveLabels() turns label
 * numbers into instruction indexes, and prepare() marks the runs that can be taken as one step.
 * prepare() must come last, because its table has one entry per instruction and describes the code
 * as it stands.
 */
#include "webserver/qsp-program.h"

#include <stdio.h>

namespace {

// Indexed by opcode, so the order must follow QspOpcode exactly; a forgotten name would shift
// those after it.
const char* const kNames[QSP_OPCODE_COUNT] = {
    "WRTI", "WRT ", "PSHD", "PSHI", "PSHV", "PSHA", "NROW", "NCOL", "STOR", "INCR", "DECR", "OR  ",
    "AND ", "NOT ", "BIOR", "BXOR", "BAND", "EQ  ", "NE  ", "LT  ", "GT  ", "LE  ", "GE  ", "ADD ",
    "SUB ", "MUL ", "DIV ", "MOD ", "BFLS", "BRAN", "FURL", "FHTM", "FPRE", "FJSC", "NOP "};

}  // namespace

const char* qspOpcodeName(int32_t opcode) {
  return opcode >= 0 && opcode < QSP_OPCODE_COUNT ? kNames[opcode] : nullptr;
}

void QspProgram::emit(int32_t opcode, int32_t value) {
  code.push_back(QspInstruction{opcode, QspValue(value), -1});
}

void QspProgram::emit(int32_t opcode, bool value) {
  code.push_back(QspInstruction{opcode, QspValue(value), -1});
}

void QspProgram::emit(int32_t opcode, std::string_view name) { emitName(opcode, internName(name)); }

void QspProgram::emitName(int32_t opcode, int32_t nameIndex) {
  code.push_back(QspInstruction{opcode, QspValue(names[(size_t)nameIndex]), nameIndex});
}

int32_t QspProgram::newLabel() {
  labels.push_back(-1);
  return (int32_t)labels.size() - 1;
}

bool QspProgram::postLabel(int32_t label) {
  if (label < 0 || (size_t)label >= labels.size()) return false;
  labels[(size_t)label] = (int32_t)code.size();
  return true;
}

void QspProgram::resolveLabels() {
  // A second pass would read the instruction indexes as label numbers. A label that does not exist
  // or was not posted becomes -1.
  if (resolved) return;
  for (QspInstruction& in : code) {
    if (in.opcode != QSP_BFLS && in.opcode != QSP_BRAN) continue;
    int32_t l = in.operand.toInt();
    in.operand = QspValue(l >= 0 && (size_t)l < labels.size() ? labels[(size_t)l] : (int32_t)-1);
  }
  resolved = true;
}

namespace {

bool isFilter(int32_t op) { return op >= QSP_FURL && op <= QSP_FJSC; }

bool isOperand(const QspInstruction& in) {
  // A PSHD counts whether it holds a plain value or a name; a PSHV needs its name index.
  return (in.opcode == QSP_PSHD || in.opcode == QSP_PSHV) && (in.opcode == QSP_PSHD || in.name >= 0);
}

}  // namespace

void QspProgram::prepare() {
  fused.assign(code.size(), QspFused());
  const size_t n = code.size();
  // Gives -1 past the end, so the look-ahead below needs no bounds checks of its own.
  auto op = [&](size_t i) { return i < n ? code[i].opcode : -1; };
  for (size_t i = 0; i < n; i++) {
    QspFused f;
    size_t at = i;
    // For "<%= encodeHtml(@a[i][0]) %>" the code is PSHD, PSHV, PSHD, PSHA, FHTM, WRT: `at` moves
    // from i + 4 to i + 6, and the length is 6. In x = @a[1][2] the push of x is a PSHD too, but
    // the fourth instruction from it is no PSHA, so the run begins at the push of a.
    if (code[i].opcode == QSP_PSHD && code[i].name >= 0 && i + 3 < n && isOperand(code[i + 1]) &&
        isOperand(code[i + 2]) && code[i + 3].opcode == QSP_PSHA) {
      f.kind = QSP_FUSE_CELL;
      at = i + 4;
    } else if (code[i].opcode == QSP_WRTI) {
      int32_t t = code[i].operand.toInt();
      if (t >= 0 && (size_t)t < texts.size()) fused[i] = QspFused{QSP_FUSE_TEXT, true, 1, -1};
      continue;
    } else if (code[i].opcode == QSP_PSHV && code[i].name >= 0) {
      f.kind = QSP_FUSE_VAR;
      at = i + 1;
    } else {
      continue;
    }
    if (isFilter(op(at))) f.filter = op(at++);
    if (op(at) == QSP_WRT) {
      f.write = true;
      at++;
    }
    if (f.kind == QSP_FUSE_VAR && !f.write) continue;
    f.length = (int8_t)(at - i);
    fused[i] = f;
  }
}

int32_t QspProgram::internName(std::string_view name) {
  for (size_t i = 0; i < names.size(); i++)
    if (names[i] == name) return (int32_t)i;
  names.emplace_back(name);
  return (int32_t)names.size() - 1;
}

const std::string& QspProgram::text(int32_t index, const QspDiag& diag) const {
  // Static, because a reference to it is returned.
  static const std::string empty;
  if (index >= 0 && (size_t)index < texts.size()) return texts[(size_t)index];
  diag.line("lexGetText: bad index " + qspIntText(index) + " (max=" +
            std::to_string(texts.size()) + ")");
  return empty;
}

std::ostream& QspProgram::debug(std::ostream& os) const {
  os << "===== QspVM::debug =====\n";
  char num[32];
  for (size_t i = 0; i < code.size(); i++) {
    const QspInstruction& in = code[i];
    snprintf(num, sizeof num, "%04zu ", i);
    const char* name = qspOpcodeName(in.opcode);
    os << num << (name != nullptr ? name : "????");
    switch (in.opcode) {
      case QSP_WRTI: case QSP_PSHD: case QSP_PSHI: case QSP_PSHV: case QSP_BFLS: case QSP_BRAN:
        os << ' ' << in.operand.debugForm().text;
        break;
      default: break;
    }
    os << '\n';
  }
  os << "=========== end ==========\n";
  return os;
}

void QspProgram::reset() {
  code.clear();
  labels.clear();
  fused.clear();
  resolved = false;
}
