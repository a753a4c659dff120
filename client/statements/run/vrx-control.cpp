// The control statements (see vrx-control.h).
#include "client/statements/run/vrx-control.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "client/api/vrxc-errors.h"
#include "client/api/vrxc-query.h"
#include "client/hwzm.h"
#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"
#include "sys/sy-file.h"

namespace {

// Gives the operator's spelling for the messages of vrx_eval_condition. Any code without a case of
// its own shares the last spelling.
const char* op_name(int op) {
  switch (op) {
    case VRX_OP_LT: return "<";
    case VRX_OP_LE: return "<=";
    case VRX_OP_EQ: return "=";
    case VRX_OP_GE: return ">=";
    case VRX_OP_GT: return ">";
    case VRX_OP_CONTAINS: return ">>";
    default: return "<<";
  }
}

// An evaluated operand. kind tells which member counts: truth for VRX_OPERAND_TRUTH, text for the
// others. A query's outcome is stored as text and so compares with literals.
struct Value {
  int kind = VRX_OPERAND_TEXT;
  std::string text;
  int truth = 0;
};

// A QUERY operand: its text run in this process against the current
// volume, with no callback; "OK", the run's message, or "FAILED".
int eval_query(VrxInterpreter* in, const VrxOperand* o, Value* v) {
  char message[256] = "";
  char volume[VRX_VOLUME_BUFFER_SIZE];
  // The run gets a copy of the current name, so a change made by the text shows up afterwards as a
  // difference between the copy and the current volume.
  snprintf(volume, sizeof volume, "%s", in->current_volume != nullptr ? in->current_volume : "");
  char full[VRXC_ERROR_BUFFER_SIZE] = "";
  // The message goes into a local buffer, which keeps a failing query from touching the
  // statement's own message.
  int rc = vrxc_query_local(full, "", volume, o->text, nullptr, nullptr);
  snprintf(message, sizeof message, "%s", full);
  v->kind = VRX_OPERAND_TEXT;
  // A failed query is a value and not an error: the condition compares its message, cut to 255
  // bytes, and this method still returns 0.
  v->text = rc >= 0 ? "OK" : message[0] != 0 ? message : "FAILED";
  // A USE VOLUME inside the text holds for the rest of the statement.
  if (in->new_volume != nullptr && strcmp(volume, in->current_volume != nullptr ? in->current_volume : "") != 0) {
    snprintf(in->new_volume, VRX_VOLUME_BUFFER_SIZE, "%s", volume);
    in->current_volume = in->new_volume;
  }
  return 0;
}

int eval_operand(VrxInterpreter* in, const VrxOperand* o, Value* v) {
  if (o->kind == VRX_OPERAND_QUERY) return eval_query(in, o, v);
  v->kind = o->kind;
  if (o->kind == VRX_OPERAND_TRUTH)
    v->truth = o->value;
  else
    v->text.assign(o->text != nullptr ? o->text : "", o->text != nullptr ? (size_t)o->length : 0);
  return 0;
}

// 1: the right text occurs within the left and they differ, 0: equal, -1:
// it does not occur.
int containment(const std::string& left, const std::string& right) {
  // Tested first, because find would also report a hit for equal texts. With "abcd" on the left,
  // "bc" gives 1, "abcd" gives 0 and "x" gives -1.
  if (left == right) return 0;
  return left.find(right) != std::string::npos ? 1 : -1;
}

// Loops because write may take fewer bytes than asked for; it moves on by what was taken. A call
// interrupted by a signal is repeated, any other error ends with -1.
int write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    data += w;
    n -= (size_t)w;
  }
  return 0;
}

// The paging prompt at the end of a page: "(Y/N)?" with or without a blank.
bool ends_with_prompt(const std::string& s) {
  for (const char* end : {"(Y/N)?", "(Y/N)? "}) {
    // The size test comes before the pointer arithmetic, so a text shorter than the prompt is not
    // read before its start.
    size_t n = strlen(end);
    if (s.size() >= n && strncasecmp(s.data() + s.size() - n, end, n) == 0) return true;
  }
  return false;
}

}  // namespace

// Runs the statements in order and stops at the first failure; nothing is undone here, so what ran
// before it keeps its effect. Each vrx_execute_statement empties the output first, so the last
// statement's output is what remains.
int vrx_run_block(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node, int top) {
  auto** list = (T_VRX_STATEMENT**)node->args[0];
  int count = list != nullptr ? (int)node->args[1] : 0;
  for (int i = 0; i < count; i++) {
    int rc = vrx_execute_statement(err, in, list[i], top);
    if (rc < 0) return rc;
  }
  return 0;
}

int vrx_run_compound(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node) {
  const char* volume = in->current_volume != nullptr ? in->current_volume : "";
  if (volume[0] == 0) return vrxc_set_message(err, "no volume selected.");
  T_VOLSESS b;
  // Asks for its own transaction, so a compound inside another compound opens a separate bracket
  // instead of borrowing the outer one.
  volsess_init(&b, err, volume, VOLSESS_DIRTY_WRITE | VOLSESS_BULK, 1);
  int rc = volsess_open(&b);
  if (rc < 0) {
    volsess_abort(&b);
    return rc;
  }
  VrxCompound c = {b.session, b.volume, volume};
  const VrxCompound* outer = vrx_compound_enter(&c);
  auto** list = (T_VRX_STATEMENT**)node->args[0];
  int count = list != nullptr ? (int)node->args[1] : 0;
  // Inner statements run with top 0. The first negative result ends the loop and leads to the
  // rollback below.
  for (int i = 0; i < count && rc >= 0; i++) rc = vrx_execute_statement(err, in, list[i], 0);
  // Done on success and failure alike, before the bracket is released: c lives on this stack
  // frame, and its handles are about to become invalid.
  vrx_compound_enter(outer);
  // Closing commits. If ending the transaction fails, the bracket still counts as being in it, so
  // the abort below rolls it back.
  if (rc >= 0) rc = volsess_close(&b);
  if (rc < 0) {
    volsess_abort(&b);
    return rc;
  }
  return 0;
}

// Evaluates both operands, left before right, whatever the operator is; a query on either side
// therefore runs even if the types turn out not to match.
int vrx_eval_condition(char* err, VrxInterpreter* in, const VrxCondition* c, int* truth) {
  Value l, r;
  int rc;
  if ((rc = eval_operand(in, c->left, &l)) < 0 || (rc = eval_operand(in, c->right, &r)) < 0) return rc;
  err[0] = 0;
  const char* name = op_name(c->op);
  if (l.kind != r.kind) return vrxc_set_message(err, "'%s': operand type conflict.", name);
  // Equality is handled before the text check because it is the one comparison that truth values
  // allow.
  if (c->op == VRX_OP_EQ) {
    *truth = l.kind == VRX_OPERAND_TRUTH ? l.truth == r.truth : l.text == r.text;
    return 0;
  }
  if (l.kind != VRX_OPERAND_TEXT) return vrxc_set_message(err, "'%s': operand type not applicable.", name);
  // A comparison byte by byte, not by number: "10" sorts before "9", so '10' < '9' holds.
  int order = l.text.compare(r.text);
  switch (c->op) {
    case VRX_OP_LT: *truth = order < 0; break;
    case VRX_OP_LE: *truth = order <= 0; break;
    case VRX_OP_GE: *truth = order >= 0; break;
    case VRX_OP_GT: *truth = order > 0; break;
    // Equal texts count as containing each other, since containment gives 0 for them: both "abcd"
    // >> "bc" and "bc" >> "bc" hold.
    case VRX_OP_CONTAINS: *truth = containment(l.text, r.text) >= 0; break;
    default: *truth = containment(l.text, r.text) <= 0; break;
  }
  return 0;
}

// Slot 0 holds the condition, slot 1 the statement for true and slot 2 the optional one for false.
// A USE VOLUME inside a QUERY operand is in force by the time the branch runs, because
// vrx_execute_statement reads the current volume anew.
int vrx_run_conditional(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node, int top) {
  if (node->args[0] == 0 || node->args[1] == 0) return vrxc_set_message(err, "expression invalid.");
  int truth = 0;
  int rc = vrx_eval_condition(err, in, (const VrxCondition*)node->args[0], &truth);
  if (rc < 0) return rc;
  auto* branch = (T_VRX_STATEMENT*)(truth ? node->args[1] : node->args[2]);
  if (branch == nullptr) return 0;
  rc = vrx_execute_statement(err, in, branch, top);
  return rc < 0 ? rc : 0;
}

int vrx_run_with_output_file(char* err, VrxInterpreter* in, T_VRX_STATEMENT* node, int top) {
  const char* name = node->args[0] != 0 ? (const char*)node->args[0] : "";
  auto* inner = (T_VRX_STATEMENT*)node->args[1];
  if (inner == nullptr) return vrxc_set_message(err, "unexpected end-of-input.");
  size_t n = strlen(name);
  if (n > (size_t)VRX_MAX_DUMP_NAME) return vrxc_set_message(err, "too long output dev name (%d).", (int)n);
  // The file is created or emptied before the inner statement runs, so a statement that then fails
  // leaves the old content lost.
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    char shown[64];
    return vrxc_set_message(err, "cannot open file '%s'.", sy_shorten_name(shown, sizeof shown, name));
  }
  // Each pass runs the same statement again and writes one page. The continuation values stay in
  // the interpreter between passes, which is how the next run can go on behind the last page.
  for (;;) {
    int rc = vrx_execute_statement(err, in, inner, top);
    if (rc < 0) {
      close(fd);
      return rc;
    }
    std::string page;
    if (in->output != nullptr && in->output->text != nullptr) page.assign(in->output->text, (size_t)in->output->length);
    if (!page.empty() && page.back() == 0) page.pop_back();
    if (ends_with_prompt(page)) {
      // Cuts the whole prompt line and keeps the newline before it: "a\nb\nMore (Y/N)?" becomes
      // "a\nb\n". A page that is nothing but the prompt becomes empty.
      size_t nl = page.rfind('\n');
      page.resize(nl == std::string::npos ? 0 : nl + 1);
    }
    if (write_all(fd, page.data(), page.size()) < 0) {
      close(fd);
      char shown[64];
      return vrxc_set_message(err, "cannot write file '%s'.", sy_shorten_name(shown, sizeof shown, name));
    }
    // An empty page ends the loop even when more is still set, so a statement that yields nothing
    // further cannot keep it running.
    if (page.empty() || in->more == 0) break;
  }
  // The pages are in the file, so the caller must neither be asked to fetch more nor receive the
  // last page as output.
  in->more = 0;
  if (in->output != nullptr) {
    in->output->length = 0;
    if (in->output->text != nullptr) in->output->text[0] = 0;
  }
  // Some write errors are reported first by close, so its result decides whether the statement
  // succeeded.
  if (close(fd) < 0) {
    char shown[64];
    return vrxc_set_message(err, "cannot write file '%s'.", sy_shorten_name(shown, sizeof shown, name));
  }
  return 0;
}
