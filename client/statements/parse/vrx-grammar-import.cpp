// The grammars of IMPORT RECORDS (from the file system or a database,
// through gateways, or through a watcher), UPDATE ... WATCHING and the
// watcher statements (see vrx-grammars.h for the slots they fill).
#include <string.h>

#include <string>
#include <vector>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"

namespace {

// least and most bound the number of strings between the parentheses. They differ for DB2 alone,
// whose fourth string may be left out.
struct Connection {
  const char* keyword;
  int type;
  int least, most;  // strings written
};
// The kinds in the order a watcher statement tests them.
const Connection kWatcherOrder[] = {
    {"ORACLE", VRX_SOURCE_ORACLE, 3, 3},       {"NOTES", VRX_SOURCE_NOTES, 3, 3},
    {"SQLSERVER", VRX_SOURCE_SQLSERVER, 3, 3}, {"MYSQL", VRX_SOURCE_MYSQL, 4, 4},
    {"DB2", VRX_SOURCE_DB2, 3, 4},             {"SYBASE", VRX_SOURCE_SYBASE, 3, 3},
    {"EXCHANGE", VRX_SOURCE_EXCHANGE, 4, 4},   {"CUBRID", VRX_SOURCE_CUBRID, 4, 4},
};
// The order of IMPORT RECORDS FROM (NOTES has its own form).
const char* const kImportOrder[] = {"ORACLE", "SQLSERVER", "DB2", "SYBASE", "MYSQL", "EXCHANGE", "CUBRID"};

// The keyword must be spelled as in the table. The callers dereference the result without a test,
// so "NOTES" and every entry of kImportOrder must have a row in kWatcherOrder.
const Connection* connection_kind(const char* keyword) {
  for (const Connection& c : kWatcherOrder)
    if (strcmp(c.keyword, keyword) == 0) return &c;
  return nullptr;
}

// keyword "(" string { "," string } ")": the values in the order the
// statements keep them (ORACLE's service name first); a DB2 clause of three
// strings gets an empty fourth.
int connection_clause(char* err, T_VRX_PARSER* p, const Connection& c, std::vector<char*>* values) {
  values->clear();
  int rc;
  if ((rc = vrx_parse_expect(err, p, c.keyword)) < 0 || (rc = vrx_parse_expect(err, p, "(")) < 0) return rc;
  char* v = nullptr;
  if ((rc = vrx_parse_string(err, p, &v)) < 0) return rc;
  values->push_back(v);
  // Up to least strings a comma is demanded; from there to most it is optional. DB2 with three
  // strings leaves the loop when no comma follows, and with a comma it reads the fourth. A string
  // beyond most fails at the ")" below.
  while ((int)values->size() < c.most) {
    if ((int)values->size() >= c.least && !vrx_lexer_peek_word(&p->lexer, ",")) break;
    if ((rc = vrx_parse_expect(err, p, ",")) < 0 || (rc = vrx_parse_string(err, p, &v)) < 0) return rc;
    values->push_back(v);
  }
  if ((rc = vrx_parse_expect(err, p, ")")) < 0) return rc;
  // The third string moves to the front, so (a, b, c) is kept as c, a, b. The pointer is saved
  // first because erase removes it from the vector.
  if (c.type == VRX_SOURCE_ORACLE) {
    char* service = (*values)[2];
    values->erase(values->begin() + 2);
    values->insert(values->begin(), service);
  }
  // The padding gives DB2 four values in either case, so callers may rely on a fixed number of
  // values for each kind.
  if (c.type == VRX_SOURCE_DB2 && values->size() == 3) {
    char* empty = vrx_parse_copy(p, "", 0);
    if (empty == nullptr) return vrx_parse_message(err, p, "too many args in statement.");
    values->push_back(empty);
  }
  return 0;
}

// The connection clause of a watcher statement, by the next keyword.
int watcher_connection(char* err, T_VRX_PARSER* p, const char* message, const Connection** kind,
                       std::vector<char*>* values) {
  // On a match *kind points into the static table and so stays valid after the return. Without a
  // match neither *kind nor the values are set, and the caller must not go on.
  for (const Connection& c : kWatcherOrder)
    if (vrx_lexer_peek_word(&p->lexer, c.keyword)) {
      *kind = &c;
      return connection_clause(err, p, c, values);
    }
  // The message goes through "%s" so that its text is not itself read as a format.
  return vrx_parse_message(err, p, "%s", message);
}

// AT and the connection clause of a watcher statement.
int at_connection(char* err, T_VRX_PARSER* p, const Connection** kind, std::vector<char*>* values) {
  int rc = vrx_parse_expect(err, p, "AT");
  if (rc < 0) return rc;
  return watcher_connection(err, p, "ORACLE|SQLSERVER|DB2|SYBASE|NOTES|MYSQL|EXCHANGE|CUBRID expected.", kind,
                            values);
}

// The words of a statement laid into the node's slots in order.
int store_sequence(char* err, T_VRX_PARSER* p, const std::vector<intptr_t>& words, T_VRX_STATEMENT* node) {
  // The length is tested before the first write, so a statement that is too long leaves the slots
  // alone. Slots behind the last word are not cleared here.
  if (words.size() > (size_t)VRX_STATEMENT_ARGS) return vrx_parse_message(err, p, "too many args in statement.");
  for (size_t i = 0; i < words.size(); i++) node->args[i] = words[i];
  return 0;
}

// Gives null when no memory is left, which the callers test for. An absent clause is stored as an
// empty text this way, so its slot still holds a valid string.
char* empty_text(T_VRX_PARSER* p) { return vrx_parse_copy(p, "", 0); }

// One word of a choice after a keyword; -1 with the message otherwise.
int choice(char* err, T_VRX_PARSER* p, const char* const* words, int n, const char* message, const char** chosen) {
  // *chosen is set to the entry of words and not to the user's text. It therefore has the table's
  // spelling, and the caller may compare pointers to find out which word it was, as the
  // WRITE_METHOD clause does.
  for (int i = 0; i < n; i++)
    if (vrx_lexer_peek_word(&p->lexer, words[i])) {
      *chosen = words[i];
      return vrx_parse_expect(err, p, words[i]);
    }
  return vrx_parse_message(err, p, "%s", message);
}

const char* const kOperations[] = {"INSERT", "UPDATE", "DELETE"};
const char* kOperationMessage = "INSERT|UPDATE|DELETE expected.";

// Parallel vectors with one entry per TO clause: index i in each of them describes the same
// target. import_target appends to all eight together at its end, so a target that fails halfway
// adds nothing.
struct Targets {
  std::vector<char*> tables, gateways, first, second;
  std::vector<char*> operations;
  std::vector<int32_t> limits, languages, charsets;
};

// The optional clauses are taken in a fixed order: SELECT, OPERATION, then limit, language and
// charset. A clause out of its order is not recognised and stops the caller at its separator or
// ";".
int import_target(char* err, T_VRX_PARSER* p, int type, Targets* t) {
  char *table = nullptr, *gateway = nullptr;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0 ||
      (rc = vrx_parse_expect(err, p, "THROUGH")) < 0 || (rc = vrx_parse_name(err, p, &gateway)) < 0)
    return rc;
  // Both texts start out empty, so a target without SELECT still supplies valid strings. After
  // SELECT the file system takes two values, while a database takes one string and leaves second
  // empty.
  char *first = empty_text(p), *second = empty_text(p);
  if (first == nullptr || second == nullptr) return vrx_parse_message(err, p, "too many args in statement.");
  if (vrx_lexer_peek_word(&p->lexer, "SELECT")) {
    vrx_parse_expect(err, p, "SELECT");
    if (type == VRX_SOURCE_FILE_SYSTEM) {
      if ((rc = vrx_parse_value(err, p, &first)) < 0 || (rc = vrx_parse_value(err, p, &second)) < 0) return rc;
    } else if ((rc = vrx_parse_string(err, p, &first)) < 0) {
      return rc;
    }
  }
  // INSERT is the operation when the clause is absent. The word is copied below, because the
  // node's arrays hold strings of the parser and not these constants.
  const char* operation = "INSERT";
  if (vrx_lexer_peek_word(&p->lexer, "OPERATION")) {
    vrx_parse_expect(err, p, "OPERATION");
    if ((rc = choice(err, p, kOperations, 3, kOperationMessage, &operation)) < 0) return rc;
  }
  int limit = 0, language = 0, charset = 0;
  if ((rc = vrx_parse_limit(err, p, &limit)) < 0 || (rc = vrx_parse_language(err, p, &language)) < 0 ||
      (rc = vrx_parse_charset(err, p, &charset)) < 0)
    return rc;
  char* op = vrx_parse_copy(p, operation, (int)strlen(operation));
  if (op == nullptr) return vrx_parse_message(err, p, "too many args in statement.");
  t->tables.push_back(table);
  t->gateways.push_back(gateway);
  t->first.push_back(first);
  t->second.push_back(second);
  t->operations.push_back(op);
  t->limits.push_back(limit);
  t->languages.push_back(language);
  t->charsets.push_back(charset);
  return 0;
}

// NOTES takes a single target, so its values lie directly in the slots 0 to 9 and not in arrays as
// for the other sources. A reader must test a[0] before it interprets the rest.
int import_from_notes(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  std::vector<char*> values;
  char *table = nullptr, *gateway = nullptr;
  int rc;
  if ((rc = connection_clause(err, p, *connection_kind("NOTES"), &values)) < 0 ||
      (rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0 ||
      (rc = vrx_parse_expect(err, p, "THROUGH")) < 0 || (rc = vrx_parse_name(err, p, &gateway)) < 0)
    return rc;
  // Without SELECT the selection is stored as an empty text, which keeps it distinct from both
  // words.
  const char* which = "";
  if (vrx_lexer_peek_word(&p->lexer, "SELECT")) {
    vrx_parse_expect(err, p, "SELECT");
    const char* const kinds[] = {"ALL", "LATEST"};
    if ((rc = choice(err, p, kinds, 2, "ALL|LATEST|(<time>,<time>) expected.", &which)) < 0) return rc;
  }
  int limit = 0, language = 0, charset = 0;
  if ((rc = vrx_parse_limit(err, p, &limit)) < 0 || (rc = vrx_parse_language(err, p, &language)) < 0 ||
      (rc = vrx_parse_charset(err, p, &charset)) < 0)
    return rc;
  char* selection = vrx_parse_copy(p, which, (int)strlen(which));
  if (selection == nullptr) return vrx_parse_message(err, p, "too many args in statement.");
  intptr_t* a = node->args;
  a[0] = VRX_SOURCE_NOTES;
  // NOTES has 3 as both its least and its most, so exactly three values are present here.
  for (int i = 0; i < 3; i++) a[1 + i] = (intptr_t)values[(size_t)i];
  a[4] = (intptr_t)table;
  a[5] = (intptr_t)gateway;
  a[6] = (intptr_t)selection;
  a[7] = limit;
  a[8] = language;
  a[9] = charset;
  return vrx_parse_expect(err, p, ";");
}

// The clauses of a watcher import after its target, then ";".
int watcher_import_rest(char* err, T_VRX_PARSER* p, const Connection& kind, const std::vector<char*>& values,
                        char* table, char* gateway, char* selection, T_VRX_STATEMENT* node) {
  // The common end of IMPORT ... USING WATCHER and UPDATE ... WATCHING. The clauses are optional
  // but their order is fixed: limit, TIMELIMIT, language, charset, WRITE_METHOD, HANDLING. Absent
  // numbers stay 0 and the write method stays VRX_WRITE_UNBUFFERED.
  int rc, limit = 0, seconds = 0, language = 0, charset = 0, method = VRX_WRITE_UNBUFFERED;
  if ((rc = vrx_parse_limit(err, p, &limit)) < 0) return rc;
  if (vrx_lexer_peek_word(&p->lexer, "TIMELIMIT")) {
    vrx_parse_expect(err, p, "TIMELIMIT");
    if ((rc = vrx_parse_required_number(err, p, &seconds)) < 0 || (rc = vrx_parse_expect(err, p, "SEC")) < 0)
      return rc;
  }
  if ((rc = vrx_parse_language(err, p, &language)) < 0 || (rc = vrx_parse_charset(err, p, &charset)) < 0) return rc;
  if (vrx_lexer_peek_word(&p->lexer, "WRITE_METHOD")) {
    vrx_parse_expect(err, p, "WRITE_METHOD");
    // methods and numbers are parallel, so an entry added to one needs its partner in the other,
    // and the two counts of 4 below have to follow.
    const char* const methods[] = {"UNBUFFERED", "BUFFERED", "BUFFERED1", "UNBUFFERED2"};
    const int numbers[] = {VRX_WRITE_UNBUFFERED, VRX_WRITE_BUFFERED, VRX_WRITE_BUFFERED1, VRX_WRITE_UNBUFFERED2};
    const char* chosen = nullptr;
    if ((rc = vrx_parse_expect(err, p, "=")) < 0 ||
        (rc = choice(err, p, methods, 4, "BUFFERED|UNBUFFERED expected.", &chosen)) < 0)
      return rc;
    // Comparing pointers is enough, since choice returned one of the entries of methods itself.
    for (int i = 0; i < 4; i++)
      if (chosen == methods[i]) method = numbers[i];
  }
  char* handling = empty_text(p);
  if (handling == nullptr) return vrx_parse_message(err, p, "too many args in statement.");
  if (vrx_lexer_peek_word(&p->lexer, "HANDLING")) {
    vrx_parse_expect(err, p, "HANDLING");
    char* text = nullptr;
    const char *on = nullptr, *by = nullptr;
    const char* const actions[] = {"INSERT", "UPDATE", "IGNORE", "FAIL"};
    if ((rc = vrx_parse_string(err, p, &text)) < 0 || (rc = vrx_parse_expect(err, p, "ON")) < 0 ||
        (rc = choice(err, p, kOperations, 3, kOperationMessage, &on)) < 0 ||
        (rc = vrx_parse_expect(err, p, "BY")) < 0 ||
        (rc = choice(err, p, actions, 4, "INSERT|UPDATE|IGNORE|FAIL expected.", &by)) < 0)
      return rc;
    // The three parts become one text, each closed by "###": HANDLING "E1" ON INSERT BY UPDATE is
    // kept as E1###INSERT###UPDATE###.
    std::string joined = std::string(text) + "###" + on + "###" + by + "###";
    handling = vrx_parse_copy(p, joined.data(), (int)joined.size());
    if (handling == nullptr) return vrx_parse_message(err, p, "too many args %d (C298).", (int)joined.size() * 2);
  }
  // The words are packed without gaps, so the slots behind the connection strings depend on the
  // kind. ORACLE has three strings and its table in slot 4, 12 words in all; DB2 has four and its
  // table in slot 5; MYSQL has four and a selection, which puts the table in slot 6 and makes 14
  // words.
  std::vector<intptr_t> words = {kind.type};
  for (char* v : values) words.push_back((intptr_t)v);
  // The watchers of MYSQL and CUBRID take a SELECT text; the others have
  // none, and the statement's is not kept.
  if (kind.type == VRX_SOURCE_MYSQL || kind.type == VRX_SOURCE_CUBRID) words.push_back((intptr_t)selection);
  for (intptr_t w : {(intptr_t)table, (intptr_t)gateway, (intptr_t)limit, (intptr_t)seconds, (intptr_t)language,
                     (intptr_t)charset, (intptr_t)method, (intptr_t)handling})
    words.push_back(w);
  if ((rc = store_sequence(err, p, words, node)) < 0) return rc;
  // The code is set here because both callers end in the same node, so UPDATE ... WATCHING is also
  // carried out as an import through a watcher.
  node->code = VRX_IMPORT_USING_WATCHER;
  return vrx_parse_expect(err, p, ";");
}

// [ SELECT string ]: the string, or the empty text.
int optional_selection(char* err, T_VRX_PARSER* p, char** selection) {
  if (!vrx_lexer_peek_word(&p->lexer, "SELECT")) {
    *selection = empty_text(p);
    // A null text means that memory ran out, and it is reported here so that the callers see
    // either a valid string or a negative result.
    return *selection != nullptr ? 0 : vrx_parse_message(err, p, "too many args in statement.");
  }
  vrx_parse_expect(err, p, "SELECT");
  return vrx_parse_string(err, p, selection);
}

// A table reference: three names joined by "." for SQLSERVER and SYBASE,
// one name otherwise.
int reference_parts(int type) { return type == VRX_SOURCE_SQLSERVER || type == VRX_SOURCE_SYBASE ? 3 : 1; }

}  // namespace

// Tells the two forms apart by the word after RECORDS. IMPORT RECORDS USING WATCHER goes one way;
// anything else must go on with FROM.
int vrx_parse_import(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_expect(err, p, "RECORDS");
  if (rc < 0) return rc;
  if (vrx_lexer_peek_word(&p->lexer, "USING")) {
    vrx_parse_expect(err, p, "USING");
    if ((rc = vrx_parse_expect(err, p, "WATCHER")) < 0) return rc;
    return vrx_parse_import_using_watcher(err, p, node);
  }
  return vrx_parse_import_records_from(err, p, node);
}

int vrx_parse_import_records_from(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  node->code = VRX_IMPORT_RECORDS;
  int rc = vrx_parse_expect(err, p, "FROM");
  if (rc < 0) return rc;
  // NOTES leaves before the common path, because its statement has one target and its own slot
  // layout.
  if (vrx_lexer_peek_word(&p->lexer, "NOTES")) return import_from_notes(err, p, node);
  intptr_t* a = node->args;
  // The value -1 stands for "no source found" and relies on the types not being negative. FILE
  // SYSTEM has no connection clause, so values stays empty for it.
  int type = -1;
  std::vector<char*> values;
  if (vrx_lexer_peek_word(&p->lexer, "FILE")) {
    vrx_parse_expect(err, p, "FILE");
    if ((rc = vrx_parse_expect(err, p, "SYSTEM")) < 0) return rc;
    type = VRX_SOURCE_FILE_SYSTEM;
  } else {
    for (const char* k : kImportOrder)
      if (vrx_lexer_peek_word(&p->lexer, k)) {
        const Connection& c = *connection_kind(k);
        if ((rc = connection_clause(err, p, c, &values)) < 0) return rc;
        type = c.type;
        break;
      }
    if (type < 0) return vrx_parse_message(err, p, "unknown source.");
  }
  a[0] = type;
  // The connection strings have room in a[1] to a[4], and the targets start at a[5] for every
  // kind. A kind with three strings leaves a[4] unwritten, unlike the watcher statements, which
  // close such gaps.
  for (size_t i = 0; i < values.size() && i < 4; i++) a[1 + i] = (intptr_t)values[i];
  Targets t;
  // Each target repeats TO and has clauses of its own. TO t THROUGH g OPERATION DELETE, TO u
  // THROUGH h gives a[5] = 2 with the operations DELETE and INSERT, the second by default.
  for (;;) {
    if ((rc = import_target(err, p, type, &t)) < 0) return rc;
    if (!vrx_lexer_peek_word(&p->lexer, ",")) break;
    vrx_parse_expect(err, p, ",");
  }
  char **tables = nullptr, **gateways = nullptr, **first = nullptr, **second = nullptr, **operations = nullptr;
  int32_t *limits = nullptr, *languages = nullptr, *charsets = nullptr;
  const char* site = "C2990";
  if (vrx_parse_array(err, p, t.tables, site, &tables) < 0 || vrx_parse_array(err, p, t.gateways, site, &gateways) < 0 ||
      vrx_parse_array(err, p, t.first, site, &first) < 0 || vrx_parse_array(err, p, t.second, site, &second) < 0 ||
      vrx_parse_array(err, p, t.operations, site, &operations) < 0 ||
      vrx_parse_array(err, p, t.limits, site, &limits) < 0 ||
      vrx_parse_array(err, p, t.languages, site, &languages) < 0 ||
      vrx_parse_array(err, p, t.charsets, site, &charsets) < 0)
    return vrx_parse_message(err, p, "too many args in statement.");
  // This count is the length of each of the eight arrays in a[6] to a[13].
  a[5] = (intptr_t)t.tables.size();
  a[6] = (intptr_t)tables;
  a[7] = (intptr_t)gateways;
  a[8] = (intptr_t)first;
  a[9] = (intptr_t)second;
  a[10] = (intptr_t)operations;
  a[11] = (intptr_t)limits;
  a[12] = (intptr_t)languages;
  a[13] = (intptr_t)charsets;
  return vrx_parse_expect(err, p, ";");
}

// Begins at FROM, since vrx_parse_import has read USING WATCHER already. The optional SELECT is
// accepted for every kind here; whether it reaches the node is decided in watcher_import_rest.
int vrx_parse_import_using_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_expect(err, p, "FROM");
  if (rc < 0) return rc;
  const Connection* kind = nullptr;
  std::vector<char*> values;
  char *table = nullptr, *gateway = nullptr, *selection = nullptr;
  if ((rc = watcher_connection(err, p, "unknown source.", &kind, &values)) < 0 ||
      (rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0 ||
      (rc = vrx_parse_expect(err, p, "THROUGH")) < 0 || (rc = vrx_parse_name(err, p, &gateway)) < 0 ||
      (rc = optional_selection(err, p, &selection)) < 0)
    return rc;
  return watcher_import_rest(err, p, *kind, values, table, gateway, selection, node);
}

// The table's name comes from the caller, so there is no TO clause and the statement goes from the
// connection straight to THROUGH.
int vrx_parse_update_watching(char* err, T_VRX_PARSER* p, char* table, T_VRX_STATEMENT* node) {
  const Connection* kind = nullptr;
  std::vector<char*> values;
  char *gateway = nullptr, *selection = nullptr;
  int rc;
  if ((rc = watcher_connection(err, p, "unknown source.", &kind, &values)) < 0 ||
      (rc = vrx_parse_expect(err, p, "THROUGH")) < 0 || (rc = vrx_parse_name(err, p, &gateway)) < 0 ||
      (rc = optional_selection(err, p, &selection)) < 0)
    return rc;
  return watcher_import_rest(err, p, *kind, values, table, gateway, selection, node);
}

int vrx_parse_create_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  // ON stands before AT, so its text is read while the kind is still unknown. It is held here
  // until the connection clause shows which slot it belongs in.
  char* on = nullptr;
  int rc;
  if (vrx_lexer_peek_word(&p->lexer, "ON")) {
    vrx_parse_expect(err, p, "ON");
    if ((rc = vrx_parse_string(err, p, &on)) < 0) return rc;
  }
  const Connection* kind = nullptr;
  std::vector<char*> values;
  if ((rc = at_connection(err, p, &kind, &values)) < 0) return rc;
  intptr_t* a = node->args;
  a[0] = kind->type;
  for (size_t i = 0; i < values.size(); i++) a[1 + i] = (intptr_t)values[i];
  // The text goes directly behind the connection strings: ORACLE fills a[1] to a[3], which leaves
  // a[4]. DB2 has four values even when three were written, so its text goes to a[5].
  if (on != nullptr && kind->type == VRX_SOURCE_ORACLE) a[4] = (intptr_t)on;
  if (on != nullptr && kind->type == VRX_SOURCE_DB2) a[5] = (intptr_t)on;
  return vrx_parse_expect(err, p, ";");
}

// Uses the same slots for the kind and the connection strings as vrx_parse_create_watcher, so a
// change to the order made by connection_clause affects both statements alike.
int vrx_parse_drop_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  const Connection* kind = nullptr;
  std::vector<char*> values;
  int rc;
  if ((rc = at_connection(err, p, &kind, &values)) < 0) return rc;
  node->args[0] = kind->type;
  for (size_t i = 0; i < values.size(); i++) node->args[1 + i] = (intptr_t)values[i];
  return vrx_parse_expect(err, p, ";");
}

// RESTART WATCHER and UNNOTIFY WATCHER.
int vrx_parse_restart_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  const Connection* kind = nullptr;
  std::vector<char*> values;
  int rc;
  if ((rc = at_connection(err, p, &kind, &values)) < 0) return rc;
  char* trailing = nullptr;
  // The string after the connection is optional, and an empty text takes its place so that the
  // number of words does not depend on it.
  if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_STRING)) {
    if ((rc = vrx_parse_string(err, p, &trailing)) < 0) return rc;
  } else if ((trailing = empty_text(p)) == nullptr) {
    return vrx_parse_message(err, p, "too many args in statement.");
  }
  // Dropping the fourth value puts the trailing text of DB2 in slot 4, where the kinds with three
  // strings have it. MYSQL, EXCHANGE and CUBRID keep four strings and have it in slot 5.
  if (kind->type == VRX_SOURCE_DB2) values.resize(3);
  std::vector<intptr_t> words = {kind->type};
  for (char* v : values) words.push_back((intptr_t)v);
  words.push_back((intptr_t)trailing);
  if ((rc = store_sequence(err, p, words, node)) < 0) return rc;
  return vrx_parse_expect(err, p, ";");
}

// Both statements share one grammar and one slot layout. Neither function sets node->code, so the
// caller has to set it for the two to be told apart.
int vrx_parse_unnotify_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  return vrx_parse_restart_watcher(err, p, node);
}

// GET KEY FIELD is common to all kinds; after it EXCHANGE has a form of its own with single names
// and values, while the others give lists of keys and views. In both forms the kind and its
// connection strings fill the first slots.
int vrx_parse_notify_watcher(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  node->code = VRX_NOTIFY_WATCHER;
  const Connection* kind = nullptr;
  std::vector<char*> values;
  int rc;
  if ((rc = at_connection(err, p, &kind, &values)) < 0) return rc;
  std::vector<intptr_t> words = {kind->type};
  for (char* v : values) words.push_back((intptr_t)v);
  for (const char* k : {"GET", "KEY", "FIELD"})
    if ((rc = vrx_parse_expect(err, p, k)) < 0) return rc;
  if (kind->type == VRX_SOURCE_EXCHANGE) {
    char *key = nullptr, *from1 = nullptr, *from2 = nullptr, *event = nullptr, *with = nullptr, *select = nullptr,
         *to = nullptr, *of = nullptr;
    if ((rc = vrx_parse_name(err, p, &key)) < 0 || (rc = vrx_parse_expect(err, p, "FROM")) < 0 ||
        (rc = vrx_parse_value(err, p, &from1)) < 0 || (rc = vrx_parse_expect(err, p, ".")) < 0 ||
        (rc = vrx_parse_value(err, p, &from2)) < 0 || (rc = vrx_parse_expect(err, p, "SET")) < 0 ||
        (rc = vrx_parse_expect(err, p, "EVENT")) < 0 || (rc = vrx_parse_name(err, p, &event)) < 0 ||
        (rc = vrx_parse_expect(err, p, "WITH")) < 0 || (rc = vrx_parse_value(err, p, &with)) < 0 ||
        (rc = vrx_parse_expect(err, p, "SELECT")) < 0 || (rc = vrx_parse_value(err, p, &select)) < 0 ||
        (rc = vrx_parse_expect(err, p, "PUT")) < 0 || (rc = vrx_parse_expect(err, p, "TO")) < 0 ||
        (rc = vrx_parse_name(err, p, &to)) < 0 || (rc = vrx_parse_expect(err, p, "OF")) < 0 ||
        (rc = vrx_parse_name(err, p, &of)) < 0)
      return rc;
    // The OF name is stored before the TO name, the reverse of their order in the statement. With
    // the kind and four connection strings this makes 13 words.
    for (char* w : {key, from1, from2, event, with, select, of, to}) words.push_back((intptr_t)w);
  } else {
    // The same number of name parts applies to the key references and to the views, so for
    // SQLSERVER and SYBASE both are written as three names joined by ".".
    int parts = reference_parts(kind->type);
    std::vector<char*> keys, references, columns;
    if ((rc = vrx_parse_key_mapping_list(err, p, "FROM", parts, ".", &keys, &references, &columns)) < 0) return rc;
    for (const char* k : {"GET", "VIEW", "FIELD"})
      if ((rc = vrx_parse_expect(err, p, k)) < 0) return rc;
    std::vector<char*> view_fields, view_references;
    // Reads one group per view, either a star or a list of names, then FROM and the view. PUT ends
    // the list but is only peeked at here, and is consumed after the loop.
    for (;;) {
      char *fields = nullptr, *reference = nullptr;
      int count = 0;
      if ((rc = vrx_parse_star_or_names(err, p, ",", &fields, &count)) < 0 ||
          (rc = vrx_parse_expect(err, p, "FROM")) < 0 ||
          (rc = vrx_parse_dotted_name(err, p, ".", parts, &reference)) < 0)
        return rc;
      view_fields.push_back(fields);
      view_references.push_back(reference);
      if (vrx_lexer_peek_word(&p->lexer, "PUT")) break;
      if (!vrx_lexer_peek_word(&p->lexer, ",")) return vrx_parse_message(err, p, "',' or 'PUT' expected.");
      vrx_parse_expect(err, p, ",");
      // The limit is tested after a comma, when a further group is certain to be wanted. A
      // statement with exactly VRX_MAX_VIEW_GROUPS groups meets PUT first and passes.
      if (view_fields.size() >= (size_t)VRX_MAX_VIEW_GROUPS)
        return vrx_parse_message(err, p, "too many view groups (at most %d).", VRX_MAX_VIEW_GROUPS);
    }
    char *to = nullptr, *of = nullptr;
    if ((rc = vrx_parse_expect(err, p, "PUT")) < 0 || (rc = vrx_parse_expect(err, p, "TO")) < 0 ||
        (rc = vrx_parse_name(err, p, &to)) < 0 || (rc = vrx_parse_expect(err, p, "OF")) < 0 ||
        (rc = vrx_parse_name(err, p, &of)) < 0)
      return rc;
    char **key_list = nullptr, **column_list = nullptr, **reference_list = nullptr, **field_list = nullptr,
         **view_list = nullptr;
    if ((rc = vrx_parse_array(err, p, keys, "C291", &key_list)) < 0 ||
        (rc = vrx_parse_array(err, p, columns, "C291", &column_list)) < 0 ||
        (rc = vrx_parse_array(err, p, references, "C291", &reference_list)) < 0 ||
        (rc = vrx_parse_array(err, p, view_fields, "C292", &field_list)) < 0 ||
        (rc = vrx_parse_array(err, p, view_references, "C292", &view_list)) < 0)
      return rc;
    // keys.size() is the length of the three key arrays and view_fields.size() that of the two
    // view arrays. These nine words follow the kind and three or four connection strings, which
    // gives 13 or 14 words.
    for (intptr_t w : {(intptr_t)key_list, (intptr_t)column_list, (intptr_t)reference_list, (intptr_t)keys.size(),
                       (intptr_t)of, (intptr_t)to, (intptr_t)field_list, (intptr_t)view_list,
                       (intptr_t)view_fields.size()})
      words.push_back(w);
  }
  if ((rc = store_sequence(err, p, words, node)) < 0) return rc;
  return vrx_parse_expect(err, p, ";");
}
