// The grammars of the control statements: blocks "{ ... }", compounds
// "( ... )", IF with its condition and DUMP TO (see vrx-grammars.h). Inner
// statements are whole nodes of the node pool, read by the top-level
// grammar with their own final ";".
#include <string.h>
#include <strings.h>

#include <new>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"
#include "sys/sy-file.h"

namespace {

// A null result means that no memory was left, and the callers turn it into their own message. The
// zero fill matters: a slot that a grammar leaves unwritten, such as args[2] of an inner IF
// without ELSE, then reads as 0.
T_VRX_STATEMENT* cleared_node(T_VRX_PARSER* p) {
  auto* n = (T_VRX_STATEMENT*)vrx_parse_alloc(p, sizeof(T_VRX_STATEMENT));
  if (n != nullptr) memset(n, 0, sizeof *n);
  return n;
}

// One inner statement into node; the end of the input fails.
int inner(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  // The result 1 means that the input ended before a statement began. A statement is required
  // here, so 1 becomes an error and the callers have to test for a negative result only.
  int rc = vrx_parse_keyword_statement(err, p, node);
  if (rc == 1) return vrx_parse_message(err, p, "unexpected end-of-input.");
  return rc;
}

// The statements up to the closing token; compound: only the codes that
// may share one transaction.
int statement_list(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node, const char* close, bool compound) {
  // The closing token is looked for before each statement, so a list without statements is
  // accepted and stores the count 0. args[0] takes the node list and args[1] its length, both
  // after the whole list has parsed.
  std::vector<T_VRX_STATEMENT*> nodes;
  for (;;) {
    if (vrx_lexer_peek_word(&p->lexer, close)) {
      vrx_parse_expect(err, p, close);
      break;
    }
    T_VRX_STATEMENT* n = cleared_node(p);
    if (n == nullptr) return vrx_parse_message(err, p, "statement too long (C3824).");
    int rc = inner(err, p, n);
    if (rc < 0) return rc;
    // This test has to follow the parse, because a grammar may set the code itself: IMPORT RECORDS
    // picks one of two codes from the words it reads.
    if (compound && !vrx_statement_compoundable(n->code)) return vrx_parse_message(err, p, "uncompoundable statement.");
    nodes.push_back(n);
  }
  T_VRX_STATEMENT** list = nullptr;
  if (vrx_parse_array(err, p, nodes, "C3824", &list) < 0) return vrx_parse_message(err, p, "statement too long (C3824).");
  node->args[0] = (intptr_t)list;
  node->args[1] = (intptr_t)nodes.size();
  return 0;
}

// Tokens are compared whole, so "<" standing before "<=" does not hide it. No op may be 0, since
// vrx_parse_condition uses 0 for "no operator found".
const struct {
  const char* token;
  int op;
} kOperators[] = {{"<", VRX_OP_LT}, {"<=", VRX_OP_LE}, {"=", VRX_OP_EQ}, {">=", VRX_OP_GE},
                  {">", VRX_OP_GT}, {"]", VRX_OP_CONTAINS}, {"[", VRX_OP_NOT_CONTAINS}};

// 0 with the operand, 1 when the next token is none (left unread).
int operand(char* err, T_VRX_PARSER* p, VrxOperand* out) {
  if (vrx_lexer_peek_word(&p->lexer, "QUERY")) {
    vrx_parse_expect(err, p, "QUERY");
    char* text = nullptr;
    int rc;
    if ((rc = vrx_parse_expect(err, p, "(")) < 0 || (rc = vrx_parse_string(err, p, &text)) < 0) return rc;
    // The quoted statement is parsed on trial by a second parser, so a mistake inside it fails the
    // outer statement at once. The operand keeps the text and not the parsed result.
    if ((rc = vrx_check_statement_text(err, text)) < 0) return rc;
    err[0] = 0;
    if ((rc = vrx_parse_expect(err, p, ")")) < 0) return rc;
    out->kind = VRX_OPERAND_QUERY;
    out->text = text;
    return 0;
  }
  VrxToken t;
  int rc = vrx_parse_token(err, p, 0, &t);
  if (rc < 0) return rc;
  if (t.kind == VRX_TOKEN_STRING) {
    out->kind = VRX_OPERAND_TEXT;
    out->text = vrx_parse_copy(p, t.text, t.length);
    out->length = t.length;
    if (out->text == nullptr) return vrx_parse_message(err, p, "expression too long (%d).", 20);
    return 0;
  }
  // The words match in any letter case. A quoted "TRUE" has already been taken as a string above
  // and stays a text operand.
  if (t.kind == VRX_TOKEN_WORD && (strcasecmp(t.text, "TRUE") == 0 || strcasecmp(t.text, "FALSE") == 0)) {
    out->kind = VRX_OPERAND_TRUTH;
    out->value = strcasecmp(t.text, "TRUE") == 0 ? 1 : 0;
    return 0;
  }
  // The token goes back to the lexer and 1 is returned without a message; vrx_parse_condition then
  // reports "expression invalid." for whichever side lacks its operand.
  vrx_lexer_unread_token(&p->lexer);
  return 1;
}

}  // namespace

// Codes are refused by default, so a new statement cannot stand inside "( ... )" until its code is
// added here.
bool vrx_statement_compoundable(int code) {
  switch (code) {
    case VRX_CREATE_TABLE:
    case VRX_CREATE_INDEX:
    case VRX_DROP_TABLE:
    case VRX_CREATE_GATEWAY:
    case VRX_BUILD_INDEX:
    case VRX_IMPORT_RECORDS:
    case VRX_INSERT_INTO:
    case VRX_DELETE:
    case VRX_DELETE_OTHER:
    case VRX_UNDELETE:
    case VRX_UPDATE:
    case VRX_DROP_GATEWAY:
    case VRX_DROP_INDEX:
    case VRX_IMPORT_USING_WATCHER:
    case VRX_ECHO:
      return true;
    default:
      return false;
  }
}

// Parses the text with a parser of its own and keeps nothing but the verdict: the node and
// everything allocated for it go away with that parser. A null text is not allowed, because its
// length is taken with strlen.
int vrx_check_statement_text(char* err, const char* text) {
  T_VRX_PARSER* q = new (std::nothrow) T_VRX_PARSER;
  // The comma operator makes -8 the result, whatever vrxc_set_message returns.
  if (q == nullptr) return vrxc_set_message(err, "insufficient working memory (C2142)."), -8;
  int rc = vrx_parser_init(err, q);
  if (rc < 0) {
    delete q;
    return rc;
  }
  vrx_parser_open_string(q, text, (int64_t)strlen(text));
  T_VRX_STATEMENT node;
  // The inner parser writes to a separate buffer because its message is then formatted into err
  // behind the "QUERY(): " prefix; formatting err into itself would overlap.
  char message[VRXC_ERROR_BUFFER_SIZE] = "";
  rc = vrx_parse_statement(message, q, &node);
  vrx_parser_free(q);
  delete q;
  if (rc < 0) {
    vrxc_set_message(err, "QUERY(): %s", message);
    return rc;
  }
  return 0;
}

// The caller must have read the opening "{" already; only the closing one is consumed here.
int vrx_parse_block(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  return statement_list(err, p, node, "}", false);
}

int vrx_parse_compound(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  return statement_list(err, p, node, ")", true);
}

int vrx_parse_dump(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* name = nullptr;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = vrx_parse_value(err, p, &name)) < 0) return rc;
  T_VRX_STATEMENT* n = cleared_node(p);
  if (n == nullptr) return vrx_parse_message(err, p, "too many args.");
  if ((rc = inner(err, p, n)) < 0) return rc;
  // The slots are written last, so a failed inner statement leaves the node's arguments as they
  // were.
  node->args[0] = (intptr_t)name;
  node->args[1] = (intptr_t)n;
  return 0;
}

int vrx_parse_condition(char* err, T_VRX_PARSER* p, VrxCondition* c) {
  c->left = (VrxOperand*)vrx_parse_alloc(p, sizeof(VrxOperand));
  c->right = (VrxOperand*)vrx_parse_alloc(p, sizeof(VrxOperand));
  if (c->left == nullptr || c->right == nullptr) return vrx_parse_message(err, p, "expression too long (%d).", 20);
  memset(c->left, 0, sizeof *c->left);
  memset(c->right, 0, sizeof *c->right);
  int rc = operand(err, p, c->left);
  if (rc < 0) return rc;
  if (rc == 1) return vrx_parse_message(err, p, "expression invalid.");
  VrxToken t;
  if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
  c->op = 0;
  for (const auto& o : kOperators)
    if (t.kind == VRX_TOKEN_SYMBOL && strcmp(t.text, o.token) == 0) c->op = o.op;
  if (c->op == 0) {
    char shown[128];
    return vrx_parse_message_at(err, p, t.line, t.column, "unknown relational operator '%s'.",
                                sy_shorten_name(shown, sizeof shown, t.text));
  }
  rc = operand(err, p, c->right);
  if (rc < 0) return rc;
  if (rc == 1) return vrx_parse_message(err, p, "expression invalid.");
  return 0;
}

int vrx_parse_if(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  auto* c = (VrxCondition*)vrx_parse_alloc(p, sizeof(VrxCondition));
  if (c == nullptr) return vrx_parse_message(err, p, "expression too long (%d).", 20);
  memset(c, 0, sizeof *c);
  int rc;
  if ((rc = vrx_parse_expect(err, p, "(")) < 0 || (rc = vrx_parse_condition(err, p, c)) < 0 ||
      (rc = vrx_parse_expect(err, p, ")")) < 0)
    return rc;
  T_VRX_STATEMENT* then_node = cleared_node(p);
  if (then_node == nullptr) return vrx_parse_message(err, p, "statement too long (%d).", 20);
  if ((rc = inner(err, p, then_node)) < 0) return rc;
  node->args[0] = (intptr_t)c;
  node->args[1] = (intptr_t)then_node;
  // The THEN statement has consumed its own ";" by now, so an ELSE can be the next word. If that
  // statement was itself an IF read by this function, it has already taken the first ELSE, which
  // thus belongs to the nearest IF.
  if (vrx_lexer_peek_word(&p->lexer, "ELSE")) {
    T_VRX_STATEMENT* else_node = cleared_node(p);
    if (else_node == nullptr) return vrx_parse_message(err, p, "statement too long (%d).", 20);
    vrx_parse_expect(err, p, "ELSE");
    if ((rc = inner(err, p, else_node)) < 0) return rc;
    node->args[2] = (intptr_t)else_node;
  }
  return 0;
}
