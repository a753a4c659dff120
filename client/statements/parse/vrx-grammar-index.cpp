// The grammars of the index and keyword statements: VIEW INDEX, EDIT INDEX,
// PUT INDEX SUMMARY, EXTRACT KEYWORDS and EXPAND QUERY (see vrx-grammars.h
// for the slots they fill).
//
// Invariants: every slot a statement's executor reads is set, to its
// default when the clause is absent; a number the grammar needs and does
// not find refuses the statement rather than leaving the slot unset.
#include <string.h>

#include <vector>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"

namespace {

// Turns the tokens of the index and keyword statements into the args slots of a statement node.
// Each parser takes its clauses in a fixed order, hands the first negative return code up
// unchanged and finishes by requiring the ";". Names and strings are stored as pointers cast to
// intptr_t, so how a slot must be read depends on its index and, in some statements, on a mode or
// action slot beside it. A parse that fails late can leave earlier slots written, so the node is
// usable only when the return code is not negative.
const auto text_slot = vrx_parse_text_slot;
const auto assigned_number = vrx_parse_assigned_number;

// table "." field into two slots.
int table_field(char* err, T_VRX_PARSER* p, intptr_t* table, intptr_t* field) {
  // Both names go through locals, so neither slot changes unless table, "." and field have all
  // been read.
  char *t = nullptr, *f = nullptr;
  int rc;
  if ((rc = vrx_parse_name(err, p, &t)) < 0 || (rc = vrx_parse_expect(err, p, ".")) < 0 ||
      (rc = vrx_parse_name(err, p, &f)) < 0)
    return rc;
  *table = (intptr_t)t;
  *field = (intptr_t)f;
  return 0;
}

// The LANGUAGE and CHARSET ids into two slots.
int language_charset(char* err, T_VRX_PARSER* p, intptr_t* language, intptr_t* charset) {
  // The ids are read as int and widened into the slots. The slots are written even when rc is
  // negative, so the caller must test the result before using them.
  int l = 0, c = 0;
  int rc = vrx_parse_language_charset(err, p, &l, &c);
  *language = l;
  *charset = c;
  return rc;
}

}  // namespace

int vrx_parse_view_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = table_field(err, p, &a[0], &a[1])) < 0) return rc;
  auto peek = [&](const char* w) { return vrx_lexer_peek_word(&p->lexer, w); };
  char* text = nullptr;
  int mode = VRX_VIEW_ALL_KEYS;
  if (peek("KEYWORD") || peek("PATTERN")) {
    // Peeking does not consume the token, so this second test still sees the same word; the expect
    // below then takes it.
    mode = peek("KEYWORD") ? VRX_VIEW_KEYWORD : VRX_VIEW_PATTERN;
    vrx_parse_expect(err, p, mode == VRX_VIEW_KEYWORD ? "KEYWORD" : "PATTERN");
    if ((rc = vrx_parse_expect(err, p, "=")) < 0 || (rc = vrx_parse_string(err, p, &text)) < 0) return rc;
    a[2] = (intptr_t)text;
  } else if (peek("KEYNO")) {
    mode = VRX_VIEW_KEY_NUMBER;
    // This is the one branch that writes a[3], and it leaves a[2] alone, so a reader of the node
    // must look at the mode in a[4] first.
    if ((rc = assigned_number(err, p, "KEYNO", &a[3])) < 0) return rc;
  } else if (peek("COUNT")) {
    mode = VRX_VIEW_COUNT;
    vrx_parse_expect(err, p, "COUNT");
    if ((rc = vrx_parse_expect(err, p, "(")) < 0 || (rc = vrx_parse_string(err, p, &text)) < 0 ||
        (rc = vrx_parse_expect(err, p, ")")) < 0)
      return rc;
    a[2] = (intptr_t)text;
  } else if ((rc = text_slot(err, p, "", &a[2])) < 0) {
    return rc;
  }
  a[4] = mode;
  // Defaults go in before the optional clauses are tried. A statement with a PAGEOFFSET of 20 and
  // no PAGELENGTH ends with a[5] = 20 and a[6] = VRX_VIEW_PAGE_LENGTH.
  a[5] = 0;
  a[6] = VRX_VIEW_PAGE_LENGTH;
  if ((rc = assigned_number(err, p, "PAGEOFFSET", &a[5])) < 0) return rc;
  // The sub-pattern counts and the posts of a key number take no page
  // length: the clause is left to fail at the ";".
  if (mode != VRX_VIEW_COUNT && mode != VRX_VIEW_KEY_NUMBER && (rc = assigned_number(err, p, "PAGELENGTH", &a[6])) < 0)
    return rc;
  return vrx_parse_expect(err, p, ";");
}

// The action text in a[0] decides the layout after the shared a[1] to a[3]. For DELETE, a[4] is
// the id list and a[5] its count; for INSERT, a[4] is the row id, a[5] the position list and a[6]
// its count.
int vrx_parse_edit_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  char* keyword = nullptr;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = table_field(err, p, &a[1], &a[2])) < 0 ||
      (rc = vrx_parse_expect(err, p, "KEYWORD")) < 0 || (rc = vrx_parse_expect(err, p, "=")) < 0 ||
      (rc = vrx_parse_string(err, p, &keyword)) < 0)
    return rc;
  a[3] = (intptr_t)keyword;
  if (vrx_lexer_peek_word(&p->lexer, "DELETE")) {
    vrx_parse_expect(err, p, "DELETE");
    if ((rc = text_slot(err, p, "DELETE", &a[0])) < 0) return rc;
    a[4] = 0;
    // Without ids the list is null and a[5] holds this marker, so it must be tested for before
    // a[5] is used as a length. Three ids would give a[5] = 3.
    a[5] = VRX_EDIT_ALL_POSTS;
    if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_NUMBER)) {
      std::vector<int32_t> ids;
      int32_t* list = nullptr;
      // The slot must not point into ids, which is destroyed at the end of this block; the node
      // keeps the list that vrx_parse_array hands back.
      if ((rc = vrx_parse_number_list(err, p, &ids)) < 0 || (rc = vrx_parse_array(err, p, ids, "C289", &list)) < 0)
        return rc;
      a[4] = (intptr_t)list;
      a[5] = (intptr_t)ids.size();
    }
  } else if (vrx_lexer_peek_word(&p->lexer, "INSERT")) {
    vrx_parse_expect(err, p, "INSERT");
    if ((rc = text_slot(err, p, "INSERT", &a[0])) < 0) return rc;
    // The comma before the row id is optional, the row id itself is not.
    if (vrx_lexer_peek_word(&p->lexer, ",")) vrx_parse_expect(err, p, ",");
    int rowid = 0;
    if ((rc = vrx_parse_required_number(err, p, &rowid)) < 0) return rc;
    a[4] = rowid;
    a[5] = 0;
    a[6] = 0;
    if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_NUMBER)) {
      // Positions are 16 bits wide while the ids of DELETE are 32, so the list pointer has to be
      // cast back according to the action.
      std::vector<uint16_t> positions;
      uint16_t* list = nullptr;
      if ((rc = vrx_parse_short_list(err, p, &positions)) < 0 ||
          (rc = vrx_parse_array(err, p, positions, "C289", &list)) < 0)
        return rc;
      a[5] = (intptr_t)list;
      a[6] = (intptr_t)positions.size();
    }
  } else {
    return vrx_parse_message(err, p, "INSERT|DELETE required.");
  }
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_put_index_summary(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  char* file = nullptr;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "OF")) < 0 || (rc = table_field(err, p, &a[0], &a[1])) < 0 ||
      (rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = vrx_parse_value(err, p, &file)) < 0)
    return rc;
  a[2] = (intptr_t)file;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_extract_keywords(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  int rc = vrx_parse_expect(err, p, "FROM");
  if (rc < 0) return rc;
  // The chosen word is used twice, to consume the token and as the text for a[0]. Null refuses the
  // statement before any slot is written.
  const char* kind = vrx_lexer_peek_word(&p->lexer, "DOCUMENT") ? "DOCUMENT"
                     : vrx_lexer_peek_word(&p->lexer, "QUERY")  ? "QUERY"
                                                                : nullptr;
  if (kind == nullptr) return vrx_parse_message(err, p, "DOCUMENT | QUERY expected.");
  vrx_parse_expect(err, p, kind);
  char* text = nullptr;
  if ((rc = text_slot(err, p, kind, &a[0])) < 0 || (rc = vrx_parse_string(err, p, &text)) < 0 ||
      (rc = language_charset(err, p, &a[2], &a[3])) < 0)
    return rc;
  a[1] = (intptr_t)text;
  a[4] = VRX_EXTRACT_PAGE_LENGTH;
  // -1 tells an absent COMPOUND_LEVEL from an explicit 0. PAGELENGTH is tried second, so writing
  // the two clauses the other way round fails at the ";".
  a[5] = -1;
  if ((rc = assigned_number(err, p, "COMPOUND_LEVEL", &a[5])) < 0 ||
      (rc = assigned_number(err, p, "PAGELENGTH", &a[4])) < 0)
    return rc;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_expand_query(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  char* text = nullptr;
  int rc;
  if ((rc = vrx_parse_string(err, p, &text)) < 0 || (rc = language_charset(err, p, &a[1], &a[2])) < 0) return rc;
  a[0] = (intptr_t)text;
  return vrx_parse_expect(err, p, ";");
}
