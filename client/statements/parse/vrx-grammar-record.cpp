// The grammars of the record statements: INSERT INTO, UPDATE ... SET,
// DELETE (by condition or by row ids), EMPTY ... TRASH BOX, UNDELETE,
// SELECT and RETRIEVE (see vrx-grammars.h for the slots they fill).
//
// A WHERE condition is not parsed here: its source text is cut out as
// written and stored unchanged, and the kernel's query evaluation reads it
// as a value when the statement runs; it is never joined into other text.
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"

namespace {

// Makes a zero-length text with vrx_parse_copy. The result can be null, so listing and
// vrx_parse_where_text test it before they report success.
char* empty_text(T_VRX_PARSER* p) { return vrx_parse_copy(p, "", 0); }

// The assignment list's values as the node's arrays, with their lengths,
// and the names joined with one blank.
int assignments(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node, const std::vector<char*>& names,
                const std::vector<char*>& values, const char* site) {
  // The node wants plain arrays while the list parser fills vectors, so both the values and their
  // lengths are moved over here. The vectors end with this call; the node must not keep pointers
  // into them.
  std::vector<int32_t> lengths;
  for (char* v : values) lengths.push_back((int32_t)strlen(v));
  int rc;
  if ((rc = vrx_parse_array(err, p, values, "C275", &node->values)) < 0) return rc;
  int32_t* l = nullptr;
  // An empty list still asks for one element, so the request is never for zero bytes. Three values
  // ask for 3 * 4 = 12 bytes.
  size_t bytes = (lengths.empty() ? 1 : lengths.size()) * sizeof(int32_t);
  l = (int32_t*)vrx_parse_alloc(p, bytes);
  if (l == nullptr) return vrx_parse_message(err, p, "too many args %d (%s).", (int)bytes, site);
  for (size_t i = 0; i < lengths.size(); i++) l[i] = lengths[i];
  node->value_lengths = l;
  // The count is taken from the values and serves both arrays, values and value_lengths, which run
  // in the same order.
  node->item_count = (int)values.size();
  return vrx_parse_join(err, p, " ", names, &node->field_names);
}

// The next token must be a decimal number: the start of a row id list.
bool number_follows(T_VRX_PARSER* p) { return vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_NUMBER); }

// Reads the ids into a local vector, then hands out an array and its length through two node
// slots. The slots are written only when both steps succeed.
int row_ids(char* err, T_VRX_PARSER* p, intptr_t* list, intptr_t* count) {
  std::vector<int32_t> ids;
  int rc = vrx_parse_number_list(err, p, &ids);
  if (rc < 0) return rc;
  int32_t* a = nullptr;
  if ((rc = vrx_parse_array(err, p, ids, "C289", &a)) < 0) return rc;
  *list = (intptr_t)a;
  *count = (intptr_t)ids.size();
  return 0;
}

// TRASH and BOX are two separate tokens, so each is expected in turn. On a mismatch the statement
// fails with the code of the word that did not match.
int trash_box(char* err, T_VRX_PARSER* p) {
  int rc;
  if ((rc = vrx_parse_expect(err, p, "TRASH")) < 0) return rc;
  return vrx_parse_expect(err, p, "BOX");
}

// INTO TRASH BOX when INTO follows: *flag 1.
int into_trash_box(char* err, T_VRX_PARSER* p, intptr_t* flag) {
  // Without INTO the call succeeds and leaves *flag as it was, so a caller sees 1 only for a
  // complete INTO TRASH BOX.
  if (!vrx_lexer_peek_word(&p->lexer, "INTO")) return 0;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "INTO")) < 0 || (rc = trash_box(err, p)) < 0) return rc;
  *flag = 1;
  return 0;
}

// Parses `keyword = number`. Callers have only peeked at the keyword, so it is consumed here. The
// slot keeps its earlier value, such as a default, when any of the three parts fails.
int int_clause(char* err, T_VRX_PARSER* p, const char* keyword, intptr_t* slot) {
  int v = 0, rc;
  if ((rc = vrx_parse_expect(err, p, keyword)) < 0 || (rc = vrx_parse_expect(err, p, "=")) < 0 ||
      (rc = vrx_parse_required_number(err, p, &v)) < 0)
    return rc;
  *slot = v;
  return 0;
}

// The shared grammar of SELECT and RETRIEVE. It gathers everything in local variables and fills
// the eight argument slots at the very end, so a syntax error leaves them untouched. It does not
// set node->code; vrx_parse_retrieve does that afterwards.
int listing(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  char *fields = nullptr, *table = nullptr;
  int count = 0, rc;
  if ((rc = vrx_parse_star_or_names(err, p, ",", &fields, &count)) < 0) return rc;
  if ((rc = vrx_parse_expect(err, p, "FROM")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0) return rc;
  char* condition = nullptr;
  // TRASH BOX stands where a WHERE condition would, so a statement has one or the other. The
  // condition slot then carries the fixed text TRASHBOX, 8 characters long.
  if (vrx_lexer_peek_word(&p->lexer, "TRASH")) {
    if ((rc = trash_box(err, p)) < 0) return rc;
    condition = vrx_parse_copy(p, "TRASHBOX", 8);
    if (condition == nullptr) return vrx_parse_message(err, p, "too many args %d (C287).", 9);
  } else {
    // These are the clause keywords that may follow the condition. CLUSTER is not a clause of the
    // loop below, but as a stop word it still ends the condition. A new page clause must be added
    // both here and in the loop, or the condition text would swallow it.
    static const char* const stops[] = {"PAGELENGTH", "PAGEFORMAT", "PAGEOFFSET", "CLUSTER"};
    if ((rc = vrx_parse_where_text(err, p, stops, 4, &condition)) < 0) return rc;
  }
  // Defaults for clauses that are left out: start at offset 0, 20 as the page length, 10 as the
  // cluster count, and LITERAL as the format.
  intptr_t offset = 0, length = 20, cluster_count = 10;
  const char* format = "LITERAL";
  char* cluster_field = empty_text(p);
  // The page clauses may come in any order. A repeated clause overwrites the earlier value, and
  // the first token that starts none of them ends the loop and must be the semicolon.
  for (;;) {
    if (vrx_lexer_peek_word(&p->lexer, "PAGEOFFSET")) {
      if ((rc = int_clause(err, p, "PAGEOFFSET", &offset)) < 0) return rc;
    } else if (vrx_lexer_peek_word(&p->lexer, "PAGELENGTH")) {
      if ((rc = int_clause(err, p, "PAGELENGTH", &length)) < 0) return rc;
    } else if (vrx_lexer_peek_word(&p->lexer, "PAGEFORMAT")) {
      if ((rc = vrx_parse_expect(err, p, "PAGEFORMAT")) < 0 || (rc = vrx_parse_expect(err, p, "=")) < 0) return rc;
      VrxToken t;
      if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
      // The format is matched without regard to case but stored in capitals, so `csv` and `CSV`
      // reach the node as the same text.
      if (strcasecmp(t.text, "LITERAL") == 0) {
        format = "LITERAL";
      } else if (strcasecmp(t.text, "CSV") == 0) {
        format = "CSV";
      } else if (strcasecmp(t.text, "CLUSTERED") == 0) {
        format = "CLUSTERED";
        if ((rc = vrx_parse_expect(err, p, "BY")) < 0 || (rc = vrx_parse_name(err, p, &cluster_field)) < 0)
          return rc;
        // The number after the cluster field is optional. `PAGEFORMAT = CLUSTERED BY city 5`
        // stores CLUSTERED in a[5], city in a[6] and 5 in a[7]; without the 5, a[7] gets 10.
        if (number_follows(p)) {
          int n = 0;
          if ((rc = vrx_parse_number(err, p, &n)) < 0) return rc;
          cluster_count = n;
        }
      } else {
        return vrx_parse_message_at(err, p, t.line, t.column, "LITERAL|CSV|CLUSTERED required.");
      }
    } else {
      break;
    }
  }
  if ((rc = vrx_parse_expect(err, p, ";")) < 0) return rc;
  // format points at a literal up to here; the node gets a copy made through the parser, like its
  // other texts. The null test of cluster_field also covers the empty_text call above the loop.
  char* format_text = vrx_parse_copy(p, format, (int)strlen(format));
  if (format_text == nullptr || cluster_field == nullptr)
    return vrx_parse_message(err, p, "too many args %d (C287).", 10);
  a[0] = (intptr_t)table;
  a[1] = (intptr_t)fields;
  a[2] = (intptr_t)condition;
  a[3] = offset;
  a[4] = length;
  a[5] = (intptr_t)format_text;
  a[6] = (intptr_t)cluster_field;
  a[7] = cluster_count;
  return 0;
}

}  // namespace

// Compares without regard to case. count must not exceed the length of stops, since the array
// carries no end mark.
bool vrx_is_stop_word(const char* const* stops, int count, const char* text) {
  for (int i = 0; i < count; i++)
    if (strcasecmp(stops[i], text) == 0) return true;
  return false;
}

// Returns 1 when there is no WHERE, 0 when there is one, and a negative code on failure. Callers
// must therefore test for `< 0` and not for nonzero. In both successful cases *text is set and not
// null.
int vrx_parse_where_text(char* err, T_VRX_PARSER* p, const char* const* stops, int count, char** text) {
  VrxToken t;
  int rc = vrx_parse_token(err, p, 0, &t);
  if (rc < 0) return rc;
  if (strcasecmp(t.text, "WHERE") != 0) {
    // The token belongs to whatever clause comes next, so it goes back to the lexer before
    // returning.
    vrx_lexer_unread_token(&p->lexer);
    *text = empty_text(p);
    if (*text == nullptr) return vrx_parse_message(err, p, "too many args %d (C287).", 1);
    return 1;
  }
  // first and last bound the condition in the source, both inclusive. Starting last one below
  // first marks an empty range, which `last < first` detects if a stop word follows WHERE at once.
  int64_t first = vrx_lexer_offset(&p->lexer);
  int64_t last = first - 1;
  for (;;) {
    if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
    // A stop word ends the condition only as a word: a quoted 'limit' is a
    // value of the condition, not its end.
    if ((t.kind == VRX_TOKEN_SYMBOL && strcmp(t.text, ";") == 0) ||
        (t.kind != VRX_TOKEN_STRING && vrx_is_stop_word(stops, count, t.text)))
      break;
    // last moves only after a token has been accepted as part of the condition. In `WHERE a = 1
    // LIMIT 5` it stays on the 1, so neither LIMIT nor the blank before it is copied.
    last = vrx_lexer_offset(&p->lexer) - 1;
  }
  // The loop has already read the stop word or semicolon, and the caller's next step expects to
  // find it.
  vrx_lexer_unread_token(&p->lexer);
  if (last < first) {
    *text = empty_text(p);
    if (*text == nullptr) return vrx_parse_message(err, p, "too many args %d (C287).", 1);
    return 0;
  }
  int64_t n = last - first + 1;
  // The longest accepted condition is 32766 characters, which makes 32767 bytes with the closing
  // zero. Anything longer is refused, not shortened.
  if (n >= 32768 - 1) return vrx_parse_message(err, p, "too many args %d (C287).", (int)(n + 1));
  std::string buffer((size_t)n + 1, '\0');
  if (vrx_lexer_copy_text(&p->lexer, buffer.data(), first, last) < 0)
    return vrx_parse_message(err, p, "too many args %d (C287).", (int)(n + 1));
  *text = vrx_parse_copy(p, buffer.data(), (int)n);
  if (*text == nullptr) return vrx_parse_message(err, p, "too many args %d (C287).", (int)(n + 1));
  return 0;
}

// Parts are parsed straight into the node in a fixed order: table, SET list, language, charset,
// semicolon. A failure midway can leave some fields filled, so the node is only meaningful when
// the result is not negative.
int vrx_parse_insert(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  std::vector<char*> names, values;
  int rc;
  if ((rc = vrx_parse_name(err, p, &node->table_name)) < 0 || (rc = vrx_parse_expect(err, p, "SET")) < 0 ||
      (rc = vrx_parse_assignment_list(err, p, false, &names, &values)) < 0 ||
      (rc = vrx_parse_language(err, p, &node->language)) < 0 || (rc = vrx_parse_charset(err, p, &node->charset)) < 0 ||
      (rc = vrx_parse_expect(err, p, ";")) < 0)
    return rc;
  return assignments(err, p, node, names, values, "C275");
}

int vrx_parse_update(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  std::vector<char*> names, values;
  // Each clause that can follow the condition is listed, so the condition text stops in front of
  // it. The clauses themselves are then parsed in exactly this order.
  static const char* const stops[] = {"LIMIT", "LANGUAGE", "CHARSET"};
  int rc;
  if ((rc = vrx_parse_name(err, p, &node->table_name)) < 0) return rc;
  // `UPDATE table WATCHING` is another statement form with its own grammar. The table name is
  // already read, so it is passed on as an argument and cleared from the node, leaving that
  // grammar to decide where it goes.
  if (vrx_lexer_peek_word(&p->lexer, "WATCHING")) {
    vrx_parse_expect(err, p, "WATCHING");
    char* table = node->table_name;
    node->table_name = nullptr;
    return vrx_parse_update_watching(err, p, table, node);
  }
  if ((rc = vrx_parse_expect(err, p, "SET")) < 0 ||
      (rc = vrx_parse_assignment_list(err, p, false, &names, &values)) < 0 ||
      (rc = vrx_parse_where_text(err, p, stops, 3, &node->condition)) < 0 ||
      (rc = vrx_parse_limit(err, p, &node->limit)) < 0 || (rc = vrx_parse_language(err, p, &node->language)) < 0 ||
      (rc = vrx_parse_charset(err, p, &node->charset)) < 0 || (rc = vrx_parse_expect(err, p, ";")) < 0)
    return rc;
  return assignments(err, p, node, names, values, "C276");
}

// One keyword covers two forms, and node->code tells them apart. For VRX_DELETE, a[1] is the
// condition text and a[2] the limit; for VRX_DELETE_OTHER, a[1] is the row id array and a[2] its
// length. Reading these slots without checking the code would mistake one for the other. a[0] and
// a[3] mean the same in both.
int vrx_parse_delete(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  char* table = nullptr;
  int rc;
  if (vrx_lexer_peek_word(&p->lexer, "FROM")) {
    // INTO is a stop word because INTO TRASH BOX may directly follow the condition.
    static const char* const stops[] = {"LIMIT", "INTO"};
    char* condition = nullptr;
    int limit = 0;
    if ((rc = vrx_parse_expect(err, p, "FROM")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0 ||
        (rc = vrx_parse_where_text(err, p, stops, 2, &condition)) < 0 || (rc = vrx_parse_limit(err, p, &limit)) < 0 ||
        (rc = into_trash_box(err, p, &a[3])) < 0)
      return rc;
    node->code = VRX_DELETE;
    a[1] = (intptr_t)condition;
    a[2] = limit;
  } else {
    if (!number_follows(p)) {
      // The token is read only to learn its line and column for the message.
      VrxToken t;
      if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
      return vrx_parse_message_at(err, p, t.line, t.column, "FROM|<number> required.");
    }
    if ((rc = row_ids(err, p, &a[1], &a[2])) < 0 || (rc = vrx_parse_expect(err, p, "FROM")) < 0 ||
        (rc = vrx_parse_name(err, p, &table)) < 0 || (rc = into_trash_box(err, p, &a[3])) < 0)
      return rc;
    node->code = VRX_DELETE_OTHER;
  }
  a[0] = (intptr_t)table;
  return vrx_parse_expect(err, p, ";");
}

// The limit goes through a local int because vrx_parse_limit writes an int while the slot is an
// intptr_t. Slots are filled only after the semicolon has matched.
int vrx_parse_empty_trash_box(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char* table = nullptr;
  int limit = 0, rc;
  if ((rc = vrx_parse_name(err, p, &table)) < 0 || (rc = trash_box(err, p)) < 0 ||
      (rc = vrx_parse_limit(err, p, &limit)) < 0 || (rc = vrx_parse_expect(err, p, ";")) < 0)
    return rc;
  node->args[0] = (intptr_t)table;
  node->args[1] = limit;
  return 0;
}

// With `*` the row id slots a[1] and a[2] are not written, so they keep what the node held before;
// with a list they get the array and its length.
int vrx_parse_undelete(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  int rc;
  if (vrx_lexer_peek_word(&p->lexer, "*")) {
    vrx_parse_expect(err, p, "*");
  } else if (number_follows(p)) {
    if ((rc = row_ids(err, p, &a[1], &a[2])) < 0) return rc;
  } else {
    VrxToken t;
    if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
    return vrx_parse_message_at(err, p, t.line, t.column, "{* | <rowid>, ...} expected.");
  }
  char* table = nullptr;
  if ((rc = vrx_parse_expect(err, p, "FROM")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0 ||
      (rc = trash_box(err, p)) < 0 || (rc = vrx_parse_expect(err, p, ";")) < 0)
    return rc;
  a[0] = (intptr_t)table;
  return 0;
}

int vrx_parse_select(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) { return listing(err, p, node); }

int vrx_parse_retrieve(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = listing(err, p, node);
  // The code is changed only after a successful parse. The slots are the same as for SELECT, so
  // node->code is what separates the two.
  if (rc >= 0) node->code = VRX_RETRIEVE;
  return rc;
}
