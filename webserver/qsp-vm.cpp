/*
 * Interprets a compiled program on a stack of slots, appending the page to a string or to standard
 * output. execute sets up a Run, whose constructor has the program's names looked up in the page's
 * maps, and then walks the code. At each position it first tries a fused shortcut and otherwise
 * passes one instruction to step. A shortcut that cannot finish leaves everything as it was, so
 * that the ordinary path produces the diagnostic. Page variables win over locals, and the counts
 * of steps and written bytes are shared by both paths.
 */
#include "webserver/qsp-vm.h"

#include <stdio.h>

#include <charconv>

#include "webserver/qsp-filter.h"

// One value on the accumulator. A text is either borrowed (a view of the
// program's texts, a page variable or an array cell, all unchanged for the
// length of the run) or owned; integers and booleans keep their number in
// `i` and a text form only when it was borrowed with them.
struct QspVM::Slot {
  int32_t type = QSP_INT;
  int32_t i = 0;
  int32_t name = -1;  // name index when the value is a name pushed by PSHD
  // Chooses where a text lives: in `own` when true, in `p` and `n` when false. Setters that clear
  // it may leave old bytes in `own`, which are then ignored.
  bool owned = false;
  const char* p = nullptr;
  size_t n = 0;
  std::string own;

  void setInt(int32_t v) {
    type = QSP_INT;
    i = v;
    name = -1;
    // text() prefers a non-null `p` for numbers too, so a pointer left from an earlier value would
    // make the slot print that value's text.
    p = nullptr;
    owned = false;
  }
  void setBool(bool b) {
    type = QSP_BOOL;
    i = b ? 1 : 0;
    name = -1;
    p = nullptr;
    owned = false;
  }
  void setView(std::string_view v, int32_t nameIndex = -1) {
    type = QSP_TEXT;
    name = nameIndex;
    owned = false;
    // Only the address and length are kept, so the viewed bytes must outlive the slot's use of
    // them.
    p = v.data();
    n = v.size();
  }
  void setOwned(std::string&& s) {
    type = QSP_TEXT;
    name = -1;
    owned = true;
    own = std::move(s);
  }
  // The text form; `buf` holds an integer's digits.
  std::string_view text(char (&buf)[16]) const {
    // The view may point into this slot or into `buf`, so it must be used before the slot is
    // changed or popped and while `buf` is in scope.
    if (type == QSP_TEXT) return owned ? std::string_view(own) : std::string_view(p, n);
    if (p != nullptr) return std::string_view(p, n);
    if (type == QSP_BOOL) return i ? "true" : "false";
    // The longest form, "-2147483648", takes 11 characters, so 16 are enough.
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    return std::string_view(buf, (size_t)(r.ptr - buf));
  }
  int32_t toInt() const {
    if (type != QSP_TEXT) return i;
    return qspAtoi(owned ? std::string_view(own) : std::string_view(p, n));
  }
  bool truth() const {
    if (type != QSP_TEXT) return i != 0;
    return owned ? !own.empty() : n != 0;
  }
};

struct QspVM::Local {
  // Set by the first STOR; until then PSHV, INCR and DECR refuse the name.
  bool defined = false;
  QspValue value;
};

namespace {

const char kNotEnough[] = "not enough data on accumulator";

}  // namespace

// The state of one execute call.
struct QspVM::Run {
  QspVM& vm;
  const QspProgram& prog;
  std::vector<Slot> stack;
  std::vector<Local> locals;  // by name index
  std::map<std::string, Local, std::less<>> otherLocals;  // names outside the table
  // Instructions run so far; every instruction counts one, also those a
  // shortcut takes with the one before it, so the budget ends a run at the
  // same instruction whichever way it is run.
  uint64_t steps = 0;

  Run(QspVM& v, const QspProgram& p) : vm(v), prog(p) {
    // Grown as needed: no reference into the stack is held across a push.
    stack.reserve(32);
    // resolve must run before any instruction, since a name index is used unchecked in the page
    // tables. Sizing locals to the same name list lets one index serve all three.
    vm.resolve(prog);
    locals.resize(prog.names.size());
  }

  // Always answers false, so that a caller can report and stop the run in one return statement.
  bool fail(const std::string& text) {
    vm.diag_.line(text);
    return false;
  }

  bool need(size_t k) { return stack.size() >= k || fail(kNotEnough); }

  Slot* push() {
    if (stack.size() >= vm.limits_.maxStack) {
      fail("accumulator overflow: more than " + std::to_string(vm.limits_.maxStack) + " values");
      return nullptr;
    }
    // The pointer holds only until the next push, which may move the whole stack.
    return &stack.emplace_back();
  }

  bool write(std::string_view t) {
    if (t.empty()) return true;
    // written_ never exceeds maxOutput, so the subtraction cannot wrap. With a limit of 100 and 90
    // written, 10 more bytes pass and 11 are refused whole, with no part of them written.
    if (t.size() > vm.limits_.maxOutput - vm.written_)
      return fail("WRT: page longer than " + std::to_string(vm.limits_.maxOutput) + " bytes");
    vm.written_ += t.size();
    if (vm.out_ != nullptr) vm.out_->append(t);
    else fwrite(t.data(), 1, t.size(), stdout);
    return true;
  }

  // The name index a name value stands for, or -1 for a text outside the
  // name table (only hand-made programs push such names).
  int32_t nameIndex(const Slot& s) {
    // Names pushed by PSHD carry their index. Other texts, such as one joined by ADD, have -1 here
    // and are searched for in the name table.
    if (s.name >= 0) return s.name;
    char buf[16];
    std::string_view t = s.text(buf);
    for (size_t k = 0; k < prog.names.size(); k++)
      if (prog.names[k] == t) return (int32_t)k;
    return -1;
  }

  const VMArrayData* array(const Slot& s) {
    int32_t k = nameIndex(s);
    // A null entry is final: resolve has already searched the map for this name, so there is no
    // second lookup.
    if (k >= 0) return vm.serverArray_[(size_t)k];
    char buf[16];
    auto it = vm.arrays_.find(s.text(buf));
    return it == vm.arrays_.end() ? nullptr : &it->second;
  }

  bool serverDefined(const Slot& s) {
    int32_t k = nameIndex(s);
    if (k >= 0) return vm.serverVar_[(size_t)k] != nullptr || vm.serverArray_[(size_t)k] != nullptr;
    char buf[16];
    return vm.isServerDefined(s.text(buf));
  }

  Local& local(const Slot& s) {
    int32_t k = nameIndex(s);
    if (k >= 0) return locals[(size_t)k];
    char buf[16];
    std::string_view t = s.text(buf);
    auto it = otherLocals.find(t);
    // An unknown name gets an entry that is still undefined, so looking it up for INCR does not
    // make it usable. Map entries do not move, which keeps the returned reference valid when more
    // names are added.
    if (it == otherLocals.end()) it = otherLocals.emplace(std::string(t), Local()).first;
    return it->second;
  }

  void pushValue(Slot& dst, const QspValue& v, int32_t nameIndexOfText, bool borrow) {
    if (v.type == QSP_TEXT) {
      if (borrow) dst.setView(v.text, nameIndexOfText);
      else dst.setOwned(std::string(v.text));
      return;
    }
    if (v.type == QSP_BOOL) dst.setBool(v.boolean);
    else dst.setInt(v.integer);
    if (borrow) {
      // Lends a number its ready-made text as well, so writing it needs no formatting. The
      // borrowed value must stay unchanged while the slot is in use.
      dst.p = v.text.data();
      dst.n = v.text.size();
    }
  }

  static QspValue toValue(const Slot& s) {
    char buf[16];
    if (s.type == QSP_BOOL) return QspValue(s.i != 0);
    if (s.type == QSP_INT) return QspValue(s.i);
    // Copies the bytes, so the stored value does not depend on the slot or on what the slot
    // borrowed from.
    return QspValue(std::string(s.text(buf)));
  }

  // a = b for EQ and NE.
  static bool equal(const Slot& a, const Slot& b) {
    char ba[16], bb[16];
    if (a.type == b.type) {
      if (a.type == QSP_TEXT) return a.text(ba) == b.text(bb);
      return a.i == b.i;
    }
    // With one boolean, both sides are compared by truth: true equals "false", because any
    // non-empty text is true.
    if (a.type == QSP_BOOL || b.type == QSP_BOOL) return a.truth() == b.truth();
    // An integer against a text compares as numbers: 5 equals "5", and 0 equals "abc", which
    // converts to 0.
    return a.toInt() == b.toInt();
  }

  // -1, 0 or 1, or 2 when a boolean takes part.
  static int order(const Slot& a, const Slot& b) {
    if (a.type == QSP_BOOL || b.type == QSP_BOOL) return 2;
    if (a.type == QSP_INT || b.type == QSP_INT) {
      // One integer is enough to make the comparison numeric: "10" is above 9. Two texts compare
      // by bytes below, where "10" comes before "9".
      int32_t x = a.toInt(), y = b.toInt();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    char ba[16], bb[16];
    int c = a.text(ba).compare(b.text(bb));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

  // The operands are the two top slots, left one below right. The result replaces the left slot
  // and the right one is popped; on failure both stay, since the run ends.
  bool arith(int32_t op, const char* opName) {
    if (!need(2)) return false;
    Slot& a = stack[stack.size() - 2];
    Slot& b = stack.back();
    // ADD joins as soon as either side is a text: 1 and "2" give "12". The other operators convert
    // texts to integers instead.
    if (op == QSP_ADD && (a.type == QSP_TEXT || b.type == QSP_TEXT)) {
      char ba[16], bb[16];
      std::string_view x = a.text(ba), y = b.text(bb);
      // Checked before anything is joined, so a text over the limit is never built.
      if (x.size() + y.size() > vm.limits_.maxText)
        return fail("ADD: text longer than " + std::to_string(vm.limits_.maxText) + " bytes");
      // Growing the left text in place saves copying it again at each step of a chain such as a +
      // b + c. The append may move the bytes that `x` views, so `x` is not used after it.
      if (a.owned && a.type == QSP_TEXT) {
        a.own.append(y);
        a.name = -1;
      } else {
        // The left side may be borrowed or may be digits in `ba`, so the joined text needs storage
        // of its own.
        std::string s;
        s.reserve(x.size() + y.size());
        s.append(x).append(y);
        a.setOwned(std::move(s));
      }
      stack.pop_back();
      return true;
    }
    int32_t x = a.toInt(), y = b.toInt(), r = 0;
    bool over = false;
    switch (op) {
      case QSP_ADD: over = __builtin_add_overflow(x, y, &r); break;
      case QSP_SUB: over = __builtin_sub_overflow(x, y, &r); break;
      case QSP_MUL: over = __builtin_mul_overflow(x, y, &r); break;
      case QSP_DIV:
        // Tested first because an integer division by zero is undefined in C++. Other quotients
        // are cut toward zero: -7 / 2 gives -3.
        if (y == 0) return fail("DIV: divide by zero");
        // The quotient would be 2147483648, one past the range, and computing it is undefined, so
        // it is reported as an overflow without dividing.
        over = x == INT32_MIN && y == -1;
        if (!over) r = x / y;
        break;
      case QSP_MOD:
        if (y == 0) return fail("MOD: mod by zero");
        // Any remainder by -1 is 0. Answering directly avoids INT32_MIN % -1, which is undefined.
        // Otherwise the sign follows the left side: -7 % 3 gives -1.
        r = y == -1 ? 0 : x % y;
        break;
      case QSP_BIOR: r = x | y; break;
      case QSP_BXOR: r = x ^ y; break;
      case QSP_BAND: r = x & y; break;
      default: break;
    }
    if (over) return fail(std::string(opName) + ": integer overflow");
    stack.pop_back();
    stack.back().setInt(r);
    return true;
  }

  // Callers encode straight into the page and cut it back to its former length on failure, so the
  // encoders must only add to the end of `to`.
  static void encode(int32_t op, std::string& to, std::string_view t) {
    switch (op) {
      case QSP_FURL: encodeUrlTo(to, t); break;
      case QSP_FHTM: encodeHtmlTo(to, t); break;
      case QSP_FPRE: encodePreTo(to, t); break;
      default: encodeJscriptTo(to, t); break;
    }
  }

  bool tooLong(int32_t op) {
    return fail(std::string(qspOpcodeName(op)) + ": text longer than " +
                std::to_string(vm.limits_.maxText) + " bytes");
  }

  // `pc` is taken by reference because the shortcut below also consumes the WRT that follows.
  bool filter(int32_t op, size_t& pc) {
    if (!need(1)) return false;
    Slot& b = stack.back();
    char buf[16];
    std::string_view t = b.text(buf);
    // A filter whose result is written at once (the usual <%= encodeHtml(x) %>)
    // encodes straight into the page text; what a failed write added is taken
    // back, so the page ends where it did before the instruction.
    if (vm.out_ != nullptr && pc + 1 < prog.code.size() && prog.code[pc + 1].opcode == QSP_WRT &&
        steps < vm.limits_.maxSteps) {
      std::string& out = *vm.out_;
      size_t before = out.size();
      encode(op, out, t);
      size_t added = out.size() - before;
      // The text limit is tested first, so a result that breaks both limits is reported under the
      // filter's own name.
      if (added > vm.limits_.maxText || added > vm.limits_.maxOutput - vm.written_) {
        out.resize(before);
        if (added > vm.limits_.maxText) return tooLong(op);
        return fail("WRT: page longer than " + std::to_string(vm.limits_.maxOutput) + " bytes");
      }
      vm.written_ += added;
      stack.pop_back();
      // Counts the skipped WRT. The condition above asks for room for it in the budget; without
      // room, the WRT is reached normally and fails there.
      steps++;
      // Steps onto the WRT, and execute then steps past it: a filter at 10 leaves 11 here and the
      // run goes on at 12.
      pc++;
      return true;
    }
    // `t` may view the slot's own text, so the result is built apart and moved in only when
    // encoding is finished.
    std::string s;
    encode(op, s, t);
    if (s.size() > vm.limits_.maxText) return tooLong(op);
    b.setOwned(std::move(s));
    return true;
  }

  // The integer an operand instruction would push, or false when it would
  // fail (an undefined name).
  bool operandInt(const QspInstruction& in, int32_t& v) {
    if (in.opcode == QSP_PSHD) {
      v = in.operand.toInt();
      return true;
    }
    // Same precedence as PSHV: a page variable hides a local. in.name is used as an index without
    // a check, so the operand must have a name in the table.
    if (const QspValue* server = vm.serverVar_[(size_t)in.name]) {
      v = server->toInt();
      return true;
    }
    const Local& l = locals[(size_t)in.name];
    if (!l.defined) return false;
    v = l.value.toInt();
    return true;
  }

  // Appends `t`, through `filter` when there is one, or leaves the page as
  // it was and answers false when that would pass a bound.
  bool writeFast(int32_t filter, std::string_view t) {
    // Output cut back after a failed bound needs a string; standard output goes through the
    // ordinary path.
    if (vm.out_ == nullptr) return false;
    std::string& out = *vm.out_;
    size_t before = out.size();
    if (filter < 0) out.append(t);
    else encode(filter, out, t);
    size_t added = out.size() - before;
    // The text limit applies only to encoded output. Plain text is not built by the run, so only
    // the page limit concerns it, as in WRT.
    if ((filter >= 0 && added > vm.limits_.maxText) || added > vm.limits_.maxOutput - vm.written_) {
      out.resize(before);
      return false;
    }
    vm.written_ += added;
    return true;
  }

  // One fused run (qsp-program.h) taken as a single step; false, with
  // nothing changed, when it must be run instruction by instruction.
  __attribute__((always_inline)) bool fast(const QspFused& f, size_t pc) {
    // `in` points at the first instruction of the fused run; for a cell, in[0] names the array and
    // in[1] and in[2] give row and column.
    const QspInstruction* in = &prog.code[pc];
    std::string_view t;
    if (f.kind == QSP_FUSE_TEXT) {
      t = prog.texts[(size_t)in[0].operand.integer];
    } else if (f.kind == QSP_FUSE_CELL) {
      const VMArrayData* a = vm.serverArray_[(size_t)in[0].name];
      int32_t row, col;
      // An undefined array or index gives up silently here; the ordinary path meets the same
      // condition and writes the diagnostic.
      if (a == nullptr || !operandInt(in[1], row) || !operandInt(in[2], col)) return false;
      const std::string* cell = a->cell(row, col);
      if (cell == nullptr) return false;
      t = *cell;
    } else {
      const QspValue* server = vm.serverVar_[(size_t)in[0].name];
      const Local& l = locals[(size_t)in[0].name];
      if (server == nullptr && !l.defined) return false;
      t = server != nullptr ? server->text : l.value.text;
    }
    if (f.write) return writeFast(f.filter, t);
    // Tested without push(), which would write a diagnostic that the ordinary path is going to
    // write itself.
    if (stack.size() >= vm.limits_.maxStack) return false;
    if (f.filter < 0) {
      stack.emplace_back().setView(t);
      return true;
    }
    std::string s;
    encode(f.filter, s, t);
    if (s.size() > vm.limits_.maxText) return false;
    stack.emplace_back().setOwned(std::move(s));
    return true;
  }

  // Runs one instruction; false ends the run. Only branches, and a filter that takes its WRT
  // along, change `pc`, while execute does the normal advance.
  bool step(const QspInstruction& in, size_t& pc) {
    switch (in.opcode) {
      case QSP_WRTI: return write(prog.text(in.operand.toInt(), vm.diag_));
      case QSP_WRT: {
        if (!need(1)) return false;
        char buf[16];
        // Written before the pop, because the view may point into the slot being removed. The slot
        // is popped even when the write fails.
        bool ok = write(stack.back().text(buf));
        stack.pop_back();
        return ok;
      }
      case QSP_PSHD: {
        Slot* s = push();
        if (s == nullptr) return false;
        // Keeping in.name on the slot lets a later PSHA, STOR or INCR find its name without a
        // search.
        pushValue(*s, in.operand, in.name, true);
        return true;
      }
      case QSP_PSHI: {
        Slot* s = push();
        if (s == nullptr) return false;
        s->setView(prog.text(in.operand.toInt(), vm.diag_));
        return true;
      }
      case QSP_PSHV: {
        int32_t k = in.name;
        const QspValue* server = nullptr;
        const Local* loc = nullptr;
        // A name in the table is reached by index; one outside it is looked up by its text in both
        // maps.
        if (k >= 0) {
          server = vm.serverVar_[(size_t)k];
          loc = &locals[(size_t)k];
        } else {
          auto it = vm.vars_.find(in.operand.text);
          if (it != vm.vars_.end()) server = &it->second;
          auto ol = otherLocals.find(in.operand.text);
          if (ol != otherLocals.end()) loc = &ol->second;
        }
        if (server == nullptr && (loc == nullptr || !loc->defined))
          return fail("PSHV: var '" + in.operand.text + "' is undefined");
        Slot* s = push();
        if (s == nullptr) return false;
        // Page variables are borrowed; locals are copied, since a later
        // assignment may change them while the copy is still in use.
        if (server != nullptr) pushValue(*s, *server, -1, true);
        else pushValue(*s, loc->value, -1, false);
        return true;
      }
      case QSP_PSHA: {
        if (!need(3)) return false;
        // The stack holds name, row, column, with the column on top.
        Slot& nm = stack[stack.size() - 3];
        char buf[16];
        if (nm.type != QSP_TEXT) return fail("PSHA: array name is not a string");
        const VMArrayData* a = array(nm);
        if (a == nullptr) return fail("PSHA: array '" + std::string(nm.text(buf)) + "' is undefined");
        // Indexes go through toInt, so "2" selects row 2 and a text without digits selects row 0.
        const std::string* cell =
            a->cell(stack[stack.size() - 2].toInt(), stack.back().toInt());
        if (cell == nullptr) {
          vm.diag_.line("VMArrayData::get: bad index");
          return fail("PSHA: failed to get array " + std::string(nm.text(buf)) + "' s element");
        }
        stack.pop_back();
        stack.pop_back();
        // Reuses the name's slot for the result. The cell belongs to the page's array, not to the
        // stack, so the view survives the pops.
        stack.back().setView(*cell);
        return true;
      }
      case QSP_NROW: case QSP_NCOL: {
        if (!need(1)) return false;
        Slot& nm = stack.back();
        char buf[16];
        if (nm.type != QSP_TEXT) return fail("array name is not a string");
        const VMArrayData* a = array(nm);
        if (a == nullptr) return fail("array '" + std::string(nm.text(buf)) + "' is undefined");
        // Replaces the name by the count as declared, which may be negative.
        nm.setInt(in.opcode == QSP_NROW ? a->rows() : a->cols());
        return true;
      }
      case QSP_STOR: {
        if (!need(2)) return false;
        // The stack holds the name below the value.
        Slot& nm = stack[stack.size() - 2];
        char buf[16];
        if (nm.type != QSP_TEXT) return fail("STOR: var name is not a string");
        if (serverDefined(nm)) return fail("STOR: '" + std::string(nm.text(buf)) + "' is read-only");
        Local& l = local(nm);
        // The copy must be made before the pops, because the value may be held by the slot itself.
        l.value = toValue(stack.back());
        l.defined = true;
        stack.pop_back();
        stack.pop_back();
        return true;
      }
      case QSP_INCR: case QSP_DECR: {
        if (!need(1)) return false;
        const char* op = in.opcode == QSP_INCR ? "INCR" : "DECR";
        Slot& nm = stack.back();
        char buf[16];
        Local& l = local(nm);
        // A name the page defines is refused even if a local entry exists, which keeps page values
        // read-only.
        if (!l.defined || serverDefined(nm))
          return fail(std::string(op) + ": '" + std::string(nm.text(buf)) +
                      "' is not a local variable");
        int32_t r;
        // The old value is converted first, so a local holding "7" becomes the integer 8. On
        // overflow `r` is dropped and the local keeps its value.
        if (in.opcode == QSP_INCR ? __builtin_add_overflow(l.value.toInt(), 1, &r)
                                  : __builtin_sub_overflow(l.value.toInt(), 1, &r))
          return fail(std::string(op) + ": integer overflow");
        l.value = QspValue(r);
        stack.pop_back();
        return true;
      }
      case QSP_OR: case QSP_AND: {
        if (!need(2)) return false;
        // Both operands are already on the stack, so neither is skipped here. The result is a
        // boolean, not one of the operands.
        bool x = stack[stack.size() - 2].truth(), y = stack.back().truth();
        stack.pop_back();
        stack.back().setBool(in.opcode == QSP_OR ? (x || y) : (x && y));
        return true;
      }
      case QSP_NOT:
        if (!need(1)) return false;
        stack.back().setBool(!stack.back().truth());
        return true;
      case QSP_EQ: case QSP_NE: {
        if (!need(2)) return false;
        bool e = equal(stack[stack.size() - 2], stack.back());
        stack.pop_back();
        stack.back().setBool(in.opcode == QSP_EQ ? e : !e);
        return true;
      }
      case QSP_LT: case QSP_GT: case QSP_LE: case QSP_GE: {
        if (!need(2)) return false;
        int c = order(stack[stack.size() - 2], stack.back());
        // 2 marks a boolean operand. Booleans can be tested for equality but have no order, so the
        // run fails.
        if (c == 2)
          return fail(std::string(qspOpcodeName(in.opcode), 2) + ": cannot compare with bool");
        bool r = in.opcode == QSP_LT ? c < 0 : in.opcode == QSP_GT ? c > 0
                 : in.opcode == QSP_LE ? c <= 0 : c >= 0;
        stack.pop_back();
        stack.back().setBool(r);
        return true;
      }
      case QSP_BIOR: return arith(in.opcode, "BIOR");
      case QSP_BXOR: return arith(in.opcode, "BXOR");
      case QSP_BAND: return arith(in.opcode, "BAND");
      case QSP_ADD: return arith(in.opcode, "ADD");
      case QSP_SUB: return arith(in.opcode, "SUB");
      case QSP_MUL: return arith(in.opcode, "MUL");
      case QSP_DIV: return arith(in.opcode, "DIV");
      case QSP_MOD: return arith(in.opcode, "MOD");
      case QSP_BFLS: {
        if (!need(1)) return false;
        bool t = stack.back().truth();
        stack.pop_back();
        // Both outcomes set `pc` in full, since execute adds nothing after a branch. At 7 with
        // target 20, a true value goes to 8 and a false one to 20. A target equal to the code
        // length ends the run normally.
        pc = t ? pc + 1 : (size_t)(uint32_t)in.operand.toInt();
        return true;
      }
      // The target may lie backward, so a loop that never leaves is ended by the step limit.
      case QSP_BRAN: pc = (size_t)(uint32_t)in.operand.toInt(); return true;
      case QSP_FURL: case QSP_FHTM: case QSP_FPRE: case QSP_FJSC: return filter(in.opcode, pc);
      default: return true;  // NOP
    }
  }
};

QspVM::QspVM(const QspVariables& vars, const QspArrays& arrays, std::string* out,
             const QspDiag& diag, const QspLimits& limits)
    : vars_(vars), arrays_(arrays), out_(out), diag_(diag), limits_(limits) {}

QspVM::~QspVM() = default;

bool QspVM::isServerDefined(std::string_view name) const {
  return vars_.find(name) != vars_.end() || arrays_.find(name) != arrays_.end();
}

bool QspVM::checkNameUse(const QspProgram& prog, const QspNameUse& use, bool serverDefined,
                         const QspDiag& diag) {
  // A use fits when what the source expects, page name or local, matches what the page provides; a
  // mismatch is wrong in either direction.
  if (use.server == serverDefined) return true;
  diag.line("error near line " + std::to_string(use.line) + ".");
  diag.line(prog.names[(size_t)use.name] +
            (use.server ? ": not a server-defined variable" : ": not a local variable"));
  return false;
}

void QspVM::resolve(const QspProgram& prog) {
  // The program's address and its number of names mark the tables as current, so checkNames
  // followed by execute searches the maps once.
  if (resolvedFor_ == &prog && serverVar_.size() == prog.names.size()) return;
  size_t names = prog.names.size();
  serverVar_.assign(names, nullptr);
  serverArray_.assign(names, nullptr);
  for (size_t k = 0; k < names; k++) {
    auto var = vars_.find(prog.names[k]);
    // The tables hold pointers into the maps, which stay valid while those entries exist.
    if (var != vars_.end()) serverVar_[k] = &var->second;
    auto arr = arrays_.find(prog.names[k]);
    if (arr != arrays_.end()) serverArray_[k] = &arr->second;
  }
  resolvedFor_ = &prog;
}

bool QspVM::checkNames(const QspProgram& prog) {
  resolve(prog);
  // Stops at the first mismatch, so one call reports at most one name.
  for (const QspNameUse& use : prog.uses) {
    size_t k = (size_t)use.name;
    if (!checkNameUse(prog, use, serverVar_[k] != nullptr || serverArray_[k] != nullptr, diag_))
      return false;
  }
  return true;
}

bool QspVM::execute(const QspProgram& prog) {
  // Reset before the empty-program return, so written() does not show an earlier run's count.
  written_ = 0;
  const size_t n = prog.code.size();
  if (n == 0) return true;
  Run run(*this, prog);
  // An alias of the count in Run, because a filter that takes its WRT along adds a step there too.
  uint64_t& steps = run.steps;
  size_t pc = 0;
  // Shortcuts are used only when there is one entry per instruction, so that `pc` can index both
  // lists.
  const QspFused* fused = prog.fused.size() == n ? prog.fused.data() : nullptr;
  while (pc < n) {
    // The whole fused run must fit in the budget. With a limit of 10, 8 steps done and a length of
    // 4, it goes instruction by instruction and stops at the 11th.
    if (fused != nullptr && fused[pc].kind != QSP_FUSE_NONE &&
        steps + (uint64_t)fused[pc].length <= limits_.maxSteps && run.fast(fused[pc], pc)) {
      steps += (uint64_t)fused[pc].length;
      pc += (size_t)fused[pc].length;
      continue;
    }
    const QspInstruction& in = prog.code[pc];
    // step treats an opcode it does not know as doing nothing, so values outside the range must be
    // stopped here.
    if (in.opcode < 0 || in.opcode >= QSP_OPCODE_COUNT) {
      diag_.line("execute: unknown opcode " + std::to_string(in.opcode));
      return false;
    }
    bool ok = ++steps <= limits_.maxSteps ||
              run.fail("execute: more than " + std::to_string(limits_.maxSteps) + " instructions");
    // Saved because step may change `pc`, while the message must name the instruction that was
    // started.
    size_t at = pc;
    if (ok) ok = run.step(in, pc);
    if (!ok) {
      diag_.line("aborted at pc=" + std::to_string(at));
      return false;
    }
    if (in.opcode != QSP_BFLS && in.opcode != QSP_BRAN) pc++;
  }
  return true;
}
