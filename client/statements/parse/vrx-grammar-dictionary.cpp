// The grammars of the dictionary statements: CONTROL MORPHEME DICTIONARY,
// CONTROL QUERY SUGGESTION DICTIONARY and RELOAD USER DIC (see
// vrx-grammars.h for the fields they fill).
//
// Invariants: the language and charset ids are 0 when their clauses are
// absent; a dictionary kind is stored as one of the four kind texts, so
// the executor never sees the words as the user wrote them.
#include <string.h>

#include <vector>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"

namespace {

const auto text_slot = vrx_parse_text_slot;

// Value, the optional clauses and ";" into slots [value_slot] and the two
// after it.
int value_and_clauses(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node, int value_slot) {
  char* value = nullptr;
  int language = 0, charset = 0, rc;
  if ((rc = vrx_parse_value(err, p, &value)) < 0 || (rc = vrx_parse_language_charset(err, p, &language, &charset)) < 0)
    return rc;
  node->args[value_slot] = (intptr_t)value;
  node->args[2] = language;
  node->args[3] = charset;
  return vrx_parse_expect(err, p, ";");
}

struct Kind {
  const char* words[2];
  const char* text;
};
const Kind kKinds[] = {{{"COINED", "WORD"}, "COINED WORD"},
                       {{"STOP", "WORD"}, "STOP WORD"},
                       {{"SYNONYM", nullptr}, "SYNONYM"},
                       {{"WORD", "WEIGHT"}, "WORD WEIGHT"}};

}  // namespace

int vrx_parse_control_morpheme(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_expect(err, p, "OPERATION");
  if (rc < 0) return rc;
  if (!vrx_lexer_peek_word(&p->lexer, "LOAD")) return vrx_parse_message(err, p, "LOAD expected.");
  vrx_parse_expect(err, p, "LOAD");
  if ((rc = text_slot(err, p, "LOAD", &node->args[0])) < 0) return rc;
  return value_and_clauses(err, p, node, 1);
}

int vrx_parse_control_suggestion(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc;
  if ((rc = vrx_parse_expect(err, p, "OPERATION")) < 0 || (rc = vrx_parse_expect(err, p, "ACQUIRE")) < 0 ||
      (rc = vrx_parse_expect(err, p, "FROM")) < 0 || (rc = vrx_parse_name(err, p, &node->table_name)) < 0 ||
      (rc = vrx_parse_expect(err, p, "(")) < 0)
    return rc;
  std::vector<char*> fields;
  if ((rc = vrx_parse_name_list(err, p, ",", &fields)) < 0 ||
      (rc = vrx_parse_array(err, p, fields, "C290", &node->names)) < 0 || (rc = vrx_parse_expect(err, p, ")")) < 0)
    return rc;
  node->item_count = (int32_t)fields.size();
  int limit = 0;
  if ((rc = vrx_parse_limit(err, p, &limit)) < 0) return rc;
  node->limit = limit;
  if ((rc = vrx_parse_language_charset(err, p, &node->language, &node->charset)) < 0) return rc;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_reload_user_dic(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_expect(err, p, "FOR");
  if (rc < 0) return rc;
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (vrx_lexer_peek_word(&p->lexer, k.words[0])) {
      kind = &k;
      break;
    }
  if (kind == nullptr) {
    char shown[64];
    int token_kind = 0;
    if (vrx_lexer_peek_token(err, &p->lexer, shown, sizeof shown, &token_kind) < 0) return -1;
    return vrx_parse_message(err, p, "'%s' unexpected.", shown);
  }
  for (const char* w : kind->words)
    if (w != nullptr && (rc = vrx_parse_expect(err, p, w)) < 0) return rc;
  if ((rc = text_slot(err, p, kind->text, &node->args[1])) < 0) return rc;
  return value_and_clauses(err, p, node, 0);
}
