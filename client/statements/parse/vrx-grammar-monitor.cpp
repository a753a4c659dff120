// The grammars of the MONITOR, PROBE and VERIFY statements (see
// vrx-grammars.h for the slots they fill).
#include <string.h>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"

namespace {

// Reads the MONITOR, PROBE and VERIFY statements into a statement node. vrx_parse_monitor picks a
// branch by the next word and records it in node->code, which tells how args is to be read; the
// PROBE and VERIFY parsers fill args and leave the code alone. Statements of the same shape share
// small helpers. The number helpers take the closing ";" themselves, whereas handles leaves it to
// vrx_parse_monitor.
const auto text_slot = vrx_parse_text_slot;
const auto assigned_number = vrx_parse_assigned_number;

// One code serves all the handle statements, and the text in args[0] tells them apart: SESSION,
// VOLUME, TABLE, or ALL when HANDLES stands alone. The caller must already have consumed the word
// before HANDLES.
int handles(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node, const char* which) {
  int rc = vrx_parse_expect(err, p, "HANDLES");
  if (rc < 0) return rc;
  node->code = VRX_MONITOR_HANDLES;
  return text_slot(err, p, which, &node->args[0]);
}

// Both numbers are read before either slot is written. The ";" is consumed here, so a caller must
// have nothing left to parse.
int two_numbers(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int n = 0, m = 0, rc;
  if ((rc = vrx_parse_required_number(err, p, &n)) < 0 || (rc = vrx_parse_expect(err, p, ",")) < 0 ||
      (rc = vrx_parse_required_number(err, p, &m)) < 0)
    return rc;
  node->args[0] = n;
  node->args[1] = m;
  return vrx_parse_expect(err, p, ";");
}

int one_number(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int n = 0;
  int rc = vrx_parse_required_number(err, p, &n);
  if (rc < 0) return rc;
  node->args[0] = n;
  return vrx_parse_expect(err, p, ";");
}

}  // namespace

int vrx_parse_monitor(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  int rc = 0;
  // peek looks at the next token without taking it, read takes it. The result of read is dropped
  // for a word just peeked and kept in rc for a word that must follow.
  auto peek = [&](const char* w) { return vrx_lexer_peek_word(&p->lexer, w); };
  auto read = [&](const char* w) { return vrx_parse_expect(err, p, w); };
  if (peek("THREADS")) {
    read("THREADS");
    node->code = VRX_MONITOR_THREADS;
  } else if (peek("SESSION")) {
    read("SESSION");
    rc = handles(err, p, node, "SESSION");
  } else if (peek("VOLUME")) {
    read("VOLUME");
    // HANDLES is tested before the name is read, so VOLUME HANDLES is the handles form and not a
    // volume of that name.
    if (peek("HANDLES")) {
      rc = handles(err, p, node, "VOLUME");
    } else {
      char* name = nullptr;
      if ((rc = vrx_parse_name(err, p, &name)) < 0) return rc;
      node->code = VRX_MONITOR_VOLUME;
      a[0] = (intptr_t)name;
      // -1 means no segment was given. A name alone ends with a[1] = -1 and PAGEMAP in a[2]; a
      // name followed by 3 AGE ends with a[1] = 3 and PAGEAGE. AGE is looked for only after a
      // number, so without one it fails at the ";".
      a[1] = -1;
      const char* kind = "PAGEMAP";
      if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_NUMBER)) {
        int segment = 0;
        if ((rc = vrx_parse_number(err, p, &segment)) < 0) return rc;
        a[1] = segment;
        if (peek("AGE")) {
          read("AGE");
          kind = "PAGEAGE";
        }
      }
      rc = text_slot(err, p, kind, &a[2]);
    }
  } else if (peek("TABLE")) {
    read("TABLE");
    rc = handles(err, p, node, "TABLE");
  } else if (peek("HANDLES")) {
    rc = handles(err, p, node, "ALL");
  } else if (peek("BUFFER")) {
    read("BUFFER");
    node->code = VRX_MONITOR_BUFFER_CACHE;
    rc = read("CACHE");
  } else if (peek("FREE")) {
    read("FREE");
    char *volume = nullptr, *table = nullptr, *field = nullptr;
    if ((rc = read("PAGE")) < 0 || (rc = read("FOR")) < 0 ||
        (rc = vrx_parse_qualified_name(err, p, &volume, &table, &field)) < 0)
      return rc;
    node->code = VRX_MONITOR_FREE_PAGE;
    a[0] = (intptr_t)volume;
    a[1] = (intptr_t)table;
    a[2] = (intptr_t)field;
  } else if (peek("KEY") || peek("POST")) {
    // The code is settled while the word is still unread, and the word to consume is then derived
    // from the code.
    node->code = peek("KEY") ? VRX_MONITOR_KEY_CACHE : VRX_MONITOR_POST_CACHE;
    read(node->code == VRX_MONITOR_KEY_CACHE ? "KEY" : "POST");
    rc = read("CACHE");
  } else if (peek("WORKING")) {
    read("WORKING");
    node->code = VRX_MONITOR_WORKING_MEMORY;
    rc = read("MEMORY");
  } else {
    return vrx_parse_message(err, p, "unexpected input.");
  }
  // Branches that merely stored their result in rc are checked here, before the shared ";".
  // THREADS needs no further word and arrives with the initial 0.
  if (rc < 0) return rc;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_probe_page(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  int first = 0, rc;
  if ((rc = vrx_parse_required_number(err, p, &first)) < 0) return rc;
  // a[0] counts the numbers given. A single 5 yields a[0] = 1 and a[1] = 5; the pair 5, 8 yields
  // a[0] = 2, a[1] = 5 and a[2] = 8. With one number a[2] is not written, so a[0] must be read
  // first.
  a[0] = 1;
  a[1] = first;
  if (vrx_lexer_peek_word(&p->lexer, ",")) {
    vrx_parse_expect(err, p, ",");
    int second = 0;
    if ((rc = vrx_parse_required_number(err, p, &second)) < 0) return rc;
    a[0] = 2;
    a[2] = second;
  }
  // The paging defaults are set before the optional clauses, which are accepted in this order
  // only.
  a[3] = 0;
  a[4] = VRX_PROBE_PAGE_LENGTH;
  if ((rc = assigned_number(err, p, "PAGEOFFSET", &a[3])) < 0 || (rc = assigned_number(err, p, "PAGELENGTH", &a[4])) < 0)
    return rc;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_probe_record(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) { return two_numbers(err, p, node); }

int vrx_parse_probe_table_record(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  return two_numbers(err, p, node);
}

int vrx_parse_probe_post_chain(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int key = 0, rc;
  char *table = nullptr, *field = nullptr;
  if ((rc = vrx_parse_expect(err, p, "FOR")) < 0 || (rc = vrx_parse_expect(err, p, "KEY")) < 0 ||
      (rc = vrx_parse_required_number(err, p, &key)) < 0 || (rc = vrx_parse_expect(err, p, "IN")) < 0 ||
      (rc = vrx_parse_name(err, p, &table)) < 0 || (rc = vrx_parse_expect(err, p, ".")) < 0 ||
      (rc = vrx_parse_name(err, p, &field)) < 0)
    return rc;
  // The slots do not follow the order of the statement: KEY 12 IN t.f stores t, f and then 12.
  node->args[0] = (intptr_t)table;
  node->args[1] = (intptr_t)field;
  node->args[2] = key;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_probe_free_pages(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* table = nullptr;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "FOR")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0) return rc;
  node->args[0] = (intptr_t)table;
  // The field is optional. Without a "." the slot is still written, with an empty text, so both
  // forms leave args[1] set.
  if (vrx_lexer_peek_word(&p->lexer, ".")) {
    vrx_parse_expect(err, p, ".");
    char* field = nullptr;
    if ((rc = vrx_parse_name(err, p, &field)) < 0) return rc;
    node->args[1] = (intptr_t)field;
  } else if ((rc = text_slot(err, p, "", &node->args[1])) < 0) {
    return rc;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_probe_clob(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* table = nullptr;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "FOR")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0) return rc;
  node->args[0] = (intptr_t)table;
  // Offset 0 and the default count hold unless the clauses below replace them.
  node->args[1] = 0;
  node->args[2] = VRX_PROBE_CLOB_COUNT;
  if ((rc = assigned_number(err, p, "PAGEOFFSET", &node->args[1])) < 0 ||
      (rc = assigned_number(err, p, "PAGELENGTH", &node->args[2])) < 0)
    return rc;
  return vrx_parse_expect(err, p, ";");
}

// The undo and redo statements have the same shape: one required number, left in args[0], then the
// ";".
int vrx_parse_probe_undo_log(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) { return one_number(err, p, node); }

int vrx_parse_probe_redo_log(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) { return one_number(err, p, node); }

int vrx_parse_verify_post(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char *volume = nullptr, *table = nullptr, *field = nullptr;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "FOR")) < 0 ||
      (rc = vrx_parse_qualified_name(err, p, &volume, &table, &field)) < 0)
    return rc;
  intptr_t* a = node->args;
  a[0] = (intptr_t)table;
  a[1] = (intptr_t)field;
  // OFFSET, the limit and VERBOSE are tried in this order, and one written out of turn is refused
  // at the ";".
  if ((rc = assigned_number(err, p, "OFFSET", &a[2])) < 0) return rc;
  int limit = 0;
  if ((rc = vrx_parse_limit(err, p, &limit)) < 0) return rc;
  a[3] = limit;
  if (vrx_lexer_peek_word(&p->lexer, "VERBOSE")) {
    // a[4] is written only when VERBOSE is present; otherwise it keeps the value the node came in
    // with.
    vrx_parse_expect(err, p, "VERBOSE");
    a[4] = 1;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_verify_clob(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* table = nullptr;
  int rc, limit = 0;
  // Table and limit are both read before the slots are filled, so a failure in either leaves args
  // as it was.
  if ((rc = vrx_parse_expect(err, p, "FOR")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0 ||
      (rc = vrx_parse_limit(err, p, &limit)) < 0)
    return rc;
  node->args[0] = (intptr_t)table;
  node->args[1] = limit;
  return vrx_parse_expect(err, p, ";");
}
