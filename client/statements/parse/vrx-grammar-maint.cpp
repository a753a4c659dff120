// The grammars of the statements on a table as a whole: OPTIMIZE TABLE,
// DESCRIBE/DESC/EXPLAIN, SHOW/LIST TABLES, LOAD META FIELD, AGE TABLE and
// BUILD INDEX (see vrx-grammars.h for the slots they fill).
#include <vector>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"

// Fills a statement node for the statements that work on whole tables. OPTIMIZE TABLE and BUILD
// INDEX put their operands in the node's named members, while DESCRIBE, LOAD META FIELD and AGE
// TABLE use args, and SHOW TABLES stores nothing. An optional clause is detected by peeking at its
// first word, which is then consumed without testing the result because it has just been seen.
int vrx_parse_optimize_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_name(err, p, &node->table_name);
  return rc < 0 ? rc : vrx_parse_expect(err, p, ";");
}

int vrx_parse_describe(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* name = nullptr;
  int rc = vrx_parse_name(err, p, &name);
  if (rc < 0) return rc;
  node->args[0] = (intptr_t)name;
  // args[1] is written only when MORE follows; otherwise it keeps the value the node came in with.
  if (vrx_lexer_peek_word(&p->lexer, "MORE")) {
    vrx_parse_expect(err, p, "MORE");
    node->args[1] = 1;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_show_tables(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT*) { return vrx_parse_expect(err, p, ";"); }

int vrx_parse_load_meta_field(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char *table = nullptr, *field = nullptr;
  int rc;
  if ((rc = vrx_parse_name(err, p, &table)) < 0 || (rc = vrx_parse_expect(err, p, ".")) < 0 ||
      (rc = vrx_parse_name(err, p, &field)) < 0 || (rc = vrx_parse_expect(err, p, ";")) < 0)
    return rc;
  // The slots are filled after the ";" has been accepted, so a refused statement leaves args
  // untouched.
  node->args[0] = (intptr_t)table;
  node->args[1] = (intptr_t)field;
  return 0;
}

int vrx_parse_age_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  char* table = nullptr;
  int rc = vrx_parse_name(err, p, &table);
  if (rc < 0) return rc;
  a[0] = (intptr_t)table;
  // This default stands unless SKIPPING gives another number.
  a[3] = 10;
  if (vrx_lexer_peek_word(&p->lexer, "FOR")) {
    vrx_parse_expect(err, p, "FOR");
    if (vrx_lexer_peek_word(&p->lexer, "*")) {
      vrx_parse_expect(err, p, "*");
      // -1 means FOR * and comes without a list. With names, a[2] is their count, so three names
      // give 3; with no FOR clause neither a[1] nor a[2] is written.
      a[2] = -1;
    } else {
      std::vector<char*> names;
      char** list = nullptr;
      if ((rc = vrx_parse_name_list(err, p, ",", &names)) < 0 ||
          (rc = vrx_parse_array(err, p, names, "C287", &list)) < 0)
        return rc;
      a[1] = (intptr_t)list;
      a[2] = (intptr_t)names.size();
    }
  }
  if (vrx_lexer_peek_word(&p->lexer, "SKIPPING")) {
    int n = 0;
    vrx_parse_expect(err, p, "SKIPPING");
    if ((rc = vrx_parse_required_number(err, p, &n)) < 0) return rc;
    a[3] = n;
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_build_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_name(err, p, &node->table_name);
  if (rc < 0) return rc;
  // Empty texts go in first, so both members are non-null when FIELD or PRINTING TO is absent. One
  // test after the two copies covers a failure of either.
  node->field_name = vrx_parse_copy(p, "", 0);
  node->text = vrx_parse_copy(p, "", 0);
  if (node->field_name == nullptr || node->text == nullptr) return vrx_parse_message(err, p, "too many args %d (C287).", 1);
  if (vrx_lexer_peek_word(&p->lexer, "FIELD")) {
    vrx_parse_expect(err, p, "FIELD");
    if ((rc = vrx_parse_name(err, p, &node->field_name)) < 0) return rc;
  }
  if (vrx_lexer_peek_word(&p->lexer, "PRINTING")) {
    vrx_parse_expect(err, p, "PRINTING");
    if ((rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = vrx_parse_value(err, p, &node->text)) < 0) return rc;
  }
  return vrx_parse_expect(err, p, ";");
}
