// The grammars of CREATE GATEWAY, DROP GATEWAY and EXPORT RECORDS, with the
// field mark list they share (see vrx-grammars.h for the slots they fill).
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"

namespace {

bool next_is_symbol(T_VRX_PARSER* p, const char* symbol) { return vrx_lexer_peek_word(&p->lexer, symbol); }

// Compares every name with those before it and reports the later one of a pair: for a, b, a the
// error comes at i = 2, j = 0. The comparison is exact, so names differing in letter case count as
// different.
int duplicated(char* err, T_VRX_PARSER* p, const std::vector<char*>& names) {
  for (size_t i = 0; i < names.size(); i++)
    for (size_t j = 0; j < i; j++)
      if (strcmp(names[i], names[j]) == 0) return vrx_parse_message(err, p, "field '%s' duplicated.", names[i]);
  return 0;
}

// One mark mode word, 0 when none follows.
int mark_mode(char* err, T_VRX_PARSER* p, int* mode) {
  *mode = VRX_MARK_LITERAL;
  // Peeking leaves the word in the lexer, so a word that was recognised still has to be consumed
  // with vrx_parse_expect. The same pair of calls recurs throughout these grammars.
  if (vrx_lexer_peek_word(&p->lexer, "LITERAL")) return vrx_parse_expect(err, p, "LITERAL");
  if (vrx_lexer_peek_word(&p->lexer, "REFERENCE")) {
    *mode = VRX_MARK_REFERENCE;
    return vrx_parse_expect(err, p, "REFERENCE");
  }
  // Without a mode word nothing is consumed and the mode stays VRX_MARK_LITERAL, as set at the
  // top.
  if (!vrx_lexer_peek_word(&p->lexer, "SHORT")) return 0;
  vrx_parse_expect(err, p, "SHORT");
  // SHORT is no mode by itself, so once it has been read REFERENCE must follow.
  if (!vrx_lexer_peek_word(&p->lexer, "REFERENCE")) return vrx_parse_message(err, p, "REFERENCE expected.");
  *mode = VRX_MARK_SHORT_REFERENCE;
  return vrx_parse_expect(err, p, "REFERENCE");
}

// The node's arrays of a file-system layout.
int store_layout(char* err, T_VRX_PARSER* p, const VrxFieldMarks& m, int format, intptr_t* a) {
  // Fills slots 2 to 9 and leaves 0 and 1 to vrx_parse_create_gateway. For a mark list, groups
  // runs parallel to the names, while starts, ends and modes have one entry per group: a, b = "X",
  // c = "Y" gives the names "a b c", the groups 0, 0, 1, a[4] = 3 and a[8] = 2. Nothing is stored
  // until every array has been made.
  char* joined = nullptr;
  int32_t* groups = nullptr;
  char **starts = nullptr, **ends = nullptr;
  int32_t* modes = nullptr;
  int rc;
  if ((rc = vrx_parse_join(err, p, " ", m.names, &joined)) < 0 ||
      (rc = vrx_parse_array(err, p, m.groups, "C3510", &groups)) < 0 ||
      (rc = vrx_parse_array(err, p, m.starts, "C3511", &starts)) < 0 ||
      (rc = vrx_parse_array(err, p, m.ends, "C3512", &ends)) < 0 ||
      (rc = vrx_parse_array(err, p, m.modes, "C3513", &modes)) < 0)
    return rc;
  a[2] = (intptr_t)joined;
  a[3] = (intptr_t)groups;
  a[4] = (intptr_t)m.names.size();
  a[5] = (intptr_t)starts;
  a[6] = (intptr_t)ends;
  a[7] = (intptr_t)modes;
  a[8] = m.group_count;
  a[9] = format;
  return 0;
}

// FIELD VALUE TAKES: file variables, all $FILE or all $XML.
int variable_map(char* err, T_VRX_PARSER* p, VrxFieldMarks* m, int* format) {
  // The first variable decides the format and all others must agree with it, so mixing $XML and
  // $FILE fails. If the first is neither, $FILE is assumed and the loop then rejects that variable
  // by name. Only the prefix is compared, in any letter case.
  std::vector<char*> names, variables;
  int rc = vrx_parse_assignment_list(err, p, true, &names, &variables);
  if (rc < 0) return rc;
  if ((rc = duplicated(err, p, names)) < 0) return rc;
  bool xml = !variables.empty() && strncasecmp(variables[0], "$XML", 4) == 0;
  *format = xml ? VRX_FORMAT_XML_VARIABLES : VRX_FORMAT_FILE_VARIABLES;
  for (char* v : variables)
    if (strncasecmp(v, xml ? "$XML" : "$FILE", xml ? 4 : 5) != 0)
      return vrx_parse_message(err, p, "unknown variable '%s'.", v);
  // One empty text serves as the end mark of every field, so the entries of ends share a pointer
  // and must not be changed through it.
  char* empty = vrx_parse_copy(p, "", 0);
  if (empty == nullptr) return vrx_parse_message(err, p, "too many args 1 (C3514).");
  m->names = names;
  m->starts = variables;
  m->ends.assign(names.size(), empty);
  // Names and variables pair by position here: starts[i] belongs to names[i]. The groups are all 0
  // and do not give that index, although group_count equals the number of fields.
  m->groups.assign(names.size(), 0);
  m->modes.assign(names.size(), 0);
  m->group_count = (int)names.size();
  return 0;
}

// Pairs fields and specs by position, as variable_map does, but leaves ends empty;
// file_system_gateway then sets the slot of the end marks to 0.
int marc_map(char* err, T_VRX_PARSER* p, VrxFieldMarks* m) {
  std::vector<char*> names, specs;
  int rc = vrx_parse_marc_mapping_list(err, p, &names, &specs);
  if (rc < 0) return rc;
  if ((rc = duplicated(err, p, names)) < 0) return rc;
  m->names = names;
  m->starts = specs;
  m->ends.clear();
  m->groups.assign(names.size(), 0);
  m->modes.assign(names.size(), 0);
  m->group_count = (int)names.size();
  return 0;
}

// After FILE: SYSTEM FORMAT and the layout.
int file_system_gateway(char* err, T_VRX_PARSER* p, intptr_t* a) {
  int rc;
  if ((rc = vrx_parse_expect(err, p, "FILE")) < 0 || (rc = vrx_parse_expect(err, p, "SYSTEM")) < 0 ||
      (rc = vrx_parse_expect(err, p, "FORMAT")) < 0)
    return rc;
  VrxFieldMarks m;
  // This format holds when FIELD is absent, and also when FIELD is followed by none of the words
  // tested below. In the second case FIELD is consumed and the mark list starts at the next token.
  int format = VRX_FORMAT_LINE_STARTS;
  if (vrx_lexer_peek_word(&p->lexer, "MARC")) {
    vrx_parse_expect(err, p, "MARC");
    format = VRX_FORMAT_MARC;
    if ((rc = marc_map(err, p, &m)) < 0 || (rc = store_layout(err, p, m, format, a)) < 0) return rc;
    a[6] = 0;  // MARC specs have no end marks
    return 0;
  }
  // FIELD VALUE TAKES fills m by itself. Reading a mark list afterwards would reset m and lose the
  // variables, so the flag skips that step.
  bool marks = true;
  if (vrx_lexer_peek_word(&p->lexer, "FIELD")) {
    vrx_parse_expect(err, p, "FIELD");
    if (vrx_lexer_peek_word(&p->lexer, "LINE")) {
      vrx_parse_expect(err, p, "LINE");
      if (vrx_lexer_peek_word(&p->lexer, "STARTS")) {
        vrx_parse_expect(err, p, "STARTS");
      } else if (vrx_lexer_peek_word(&p->lexer, "ENDS")) {
        vrx_parse_expect(err, p, "ENDS");
        format = VRX_FORMAT_LINE_ENDS;
      } else {
        return vrx_parse_message(err, p, "[STARTS | ENDS] expected.");
      }
      if ((rc = vrx_parse_expect(err, p, "WITH")) < 0) return rc;
    } else if (vrx_lexer_peek_word(&p->lexer, "STARTS") || vrx_lexer_peek_word(&p->lexer, "ENDS")) {
      // Both words are peeked again because the condition above consumed nothing; the format is
      // fixed first and then tells which word to read.
      format = vrx_lexer_peek_word(&p->lexer, "STARTS") ? VRX_FORMAT_STARTS : VRX_FORMAT_ENDS;
      vrx_parse_expect(err, p, format == VRX_FORMAT_STARTS ? "STARTS" : "ENDS");
      if ((rc = vrx_parse_expect(err, p, "WITH")) < 0) return rc;
    } else if (vrx_lexer_peek_word(&p->lexer, "VALUE")) {
      vrx_parse_expect(err, p, "VALUE");
      if ((rc = vrx_parse_expect(err, p, "TAKES")) < 0 || (rc = variable_map(err, p, &m, &format)) < 0) return rc;
      marks = false;
    }
  }
  if (marks && (rc = vrx_parse_field_marks(err, p, &m)) < 0) return rc;
  return store_layout(err, p, m, format, a);
}

// One row per database: the type stored in the node and the way its source is written. The keyword
// is peeked by vrx_parse_create_gateway and consumed by database_gateway.
struct DatabaseKind {
  const char* keyword;
  int type;
  int source;  // 0 name, 1 string, 2 three names joined by ".", 3 raw word
};
const DatabaseKind kDatabaseKinds[] = {
    {"ORACLE", VRX_SOURCE_ORACLE, 0}, {"NOTES", VRX_SOURCE_NOTES, 1},   {"SQLSERVER", VRX_SOURCE_SQLSERVER, 2},
    {"DB2", VRX_SOURCE_DB2, 0},       {"SYBASE", VRX_SOURCE_SYBASE, 2}, {"MYSQL", VRX_SOURCE_MYSQL, 0},
    {"EXCHANGE", VRX_SOURCE_EXCHANGE, 3}, {"CUBRID", VRX_SOURCE_CUBRID, 0},
};

// Reads the source, FORMAT and the field list, then fills slots 2 to 6 in one of two layouts. A
// reader of the node has to look at the type in a[0] before it interprets these slots.
int database_gateway(char* err, T_VRX_PARSER* p, const DatabaseKind& kind, intptr_t* a) {
  int rc = vrx_parse_expect(err, p, kind.keyword);
  if (rc < 0) return rc;
  char* source = nullptr;
  switch (kind.source) {
    case 0:
      rc = vrx_parse_name(err, p, &source);
      break;
    case 1:
      rc = vrx_parse_string(err, p, &source);
      break;
    case 2:
      rc = vrx_parse_dotted_name(err, p, ".", 3, &source);
      break;
    default:
      rc = vrx_parse_word_until(err, p, "", 0, &source);
      break;
  }
  if (rc < 0 || (rc = vrx_parse_expect(err, p, "FORMAT")) < 0) return rc;
  std::vector<char*> fields, targets;
  std::vector<int> formats;
  // NOTES fields carry no format, so they are read as plain pairs and formats stays empty.
  if (kind.type == VRX_SOURCE_NOTES) {
    rc = vrx_parse_pair_list(err, p, "=", &fields, &targets);
  } else {
    rc = vrx_parse_format_target_list(err, p, "=", &fields, &targets, &formats);
  }
  if (rc < 0) return rc;
  char **field_list = nullptr, **target_list = nullptr;
  if ((rc = vrx_parse_array(err, p, fields, "C3515", &field_list)) < 0 ||
      (rc = vrx_parse_array(err, p, targets, "C3516", &target_list)) < 0)
    return rc;
  if (kind.type == VRX_SOURCE_NOTES) {
    // NOTES has a text of fourteen zeros in a[2], which moves the source to a[3] and the count to
    // a[4]. The other types have the source in a[2], the count in a[3] and a format list in a[5].
    // In both layouts the field list ends up in a[6].
    char* never = vrx_parse_copy(p, "00000000000000", 14);
    if (never == nullptr) return vrx_parse_message(err, p, "too many args 15 (C3517).");
    a[2] = (intptr_t)never;
    a[3] = (intptr_t)source;
    a[4] = (intptr_t)fields.size();
    a[5] = (intptr_t)target_list;
    a[6] = (intptr_t)field_list;
    return 0;
  }
  int* format_list = nullptr;
  if ((rc = vrx_parse_array(err, p, formats, "C3518", &format_list)) < 0) return rc;
  a[2] = (intptr_t)source;
  a[3] = (intptr_t)fields.size();
  a[4] = (intptr_t)target_list;
  a[5] = (intptr_t)format_list;
  a[6] = (intptr_t)field_list;
  return 0;
}

}  // namespace

// Reads groups of the form names = start [end] [mode] and clears m first, so earlier contents are
// lost. The closing ";" is seen but left for the caller to consume.
int vrx_parse_field_marks(char* err, T_VRX_PARSER* p, VrxFieldMarks* m) {
  *m = VrxFieldMarks();
  for (;;) {
    std::vector<char*> names;
    char *start = nullptr, *end = nullptr;
    int mode = 0, rc;
    if ((rc = vrx_parse_name_list(err, p, ",", &names)) < 0 || (rc = vrx_parse_expect(err, p, "=")) < 0 ||
        (rc = vrx_parse_string(err, p, &start)) < 0)
      return rc;
    if (vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_STRING)) {
      // The second string is optional. Its absence gives an empty text and not a null pointer, so
      // that ends keeps one entry per group.
      if ((rc = vrx_parse_string(err, p, &end)) < 0) return rc;
    } else if ((end = vrx_parse_copy(p, "", 0)) == nullptr) {
      return vrxc_set_message(err, "insufficient working memory (C3512).");
    }
    if ((rc = mark_mode(err, p, &mode)) < 0) return rc;
    if (start[0] == 0) return vrx_parse_message(err, p, "null field mark not allowed.");
    // A start mark written as exactly a backslash and an n becomes a single newline. The copy in
    // place fits because the new text is one character shorter. A longer mark containing these two
    // characters is left as it is.
    if (strcmp(start, "\\n") == 0) strcpy(start, "\n");
    // All names before one "=" get the same group number, and the counter moves on after the mark
    // is stored. With a, b = "A:", c = "C:" the groups become 0, 0, 1, starts has two entries and
    // group_count ends at 2.
    for (char* n : names) {
      m->names.push_back(n);
      m->groups.push_back(m->group_count);
    }
    m->starts.push_back(start);
    m->ends.push_back(end);
    m->modes.push_back(mode);
    m->group_count++;
    if (next_is_symbol(p, ";")) break;
    // A comma directly before ";" is accepted and ends the list. With neither token next, the loop
    // goes straight on to read another group.
    if (next_is_symbol(p, ",")) {
      vrx_parse_expect(err, p, ",");
      if (next_is_symbol(p, ";")) break;
    }
  }
  // The design checked and joined only as many names as there were mark
  // groups, so names sharing a group could repeat one another; every name
  // is checked.
  return duplicated(err, p, m->names);
}

int vrx_parse_create_gateway(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  char *gateway = nullptr, *table = nullptr;
  int rc;
  if ((rc = vrx_parse_name(err, p, &gateway)) < 0 || (rc = vrx_parse_expect(err, p, "ON")) < 0 ||
      (rc = vrx_parse_name(err, p, &table)) < 0 || (rc = vrx_parse_expect(err, p, "TO")) < 0)
    return rc;
  node->table_name = table;
  node->object_name = gateway;
  // The gateway's name is kept twice, in object_name and in a[1], while the table's name goes to
  // table_name alone.
  a[1] = (intptr_t)gateway;
  // The value -1 marks that no keyword has matched yet, so the VRX_SOURCE_ values must not be
  // negative.
  int type = -1;
  if (vrx_lexer_peek_word(&p->lexer, "FILE")) {
    type = VRX_SOURCE_FILE_SYSTEM;
    if ((rc = file_system_gateway(err, p, a)) < 0) return rc;
    // The count covers a[0] to a[9] for the file system and a[0] to a[6] for a database. It has to
    // change together with the slots that store_layout and database_gateway fill.
    node->item_count = 10;
  } else {
    for (const DatabaseKind& k : kDatabaseKinds)
      if (vrx_lexer_peek_word(&p->lexer, k.keyword)) {
        type = k.type;
        if ((rc = database_gateway(err, p, k, a)) < 0) return rc;
        break;
      }
    if (type < 0) return vrx_parse_message(err, p, "unknown gateway type.");
    node->item_count = 7;
  }
  node->variant = type;
  a[0] = type;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_drop_gateway(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char *gateway = nullptr, *table = nullptr;
  int rc;
  if ((rc = vrx_parse_name(err, p, &gateway)) < 0 || (rc = vrx_parse_expect(err, p, "ON")) < 0 ||
      (rc = vrx_parse_name(err, p, &table)) < 0)
    return rc;
  // The table comes first in the slots although the statement names the gateway first.
  node->args[0] = (intptr_t)table;
  node->args[1] = (intptr_t)gateway;
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_export_records(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  intptr_t* a = node->args;
  char *table = nullptr, *target = nullptr;
  int rc;
  if ((rc = vrx_parse_expect(err, p, "IN")) < 0 || (rc = vrx_parse_name(err, p, &table)) < 0 ||
      (rc = vrx_parse_expect(err, p, "TO")) < 0 || (rc = vrx_parse_value(err, p, &target)) < 0)
    return rc;
  // The default file size stands unless FILESIZE gives another; the limit is 0 unless
  // vrx_parse_limit changes it.
  int limit = 0, size = VRX_EXPORT_FILE_SIZE;
  if ((rc = vrx_parse_limit(err, p, &limit)) < 0) return rc;
  if (vrx_lexer_peek_word(&p->lexer, "FILESIZE")) {
    vrx_parse_expect(err, p, "FILESIZE");
    if ((rc = vrx_parse_required_number(err, p, &size)) < 0) return rc;
  }
  VrxFieldMarks m;
  if ((rc = vrx_parse_expect(err, p, "FORMAT")) < 0 || (rc = vrx_parse_field_marks(err, p, &m)) < 0 ||
      (rc = vrx_parse_expect(err, p, ";")) < 0)
    return rc;
  // The export layout has no group numbers, so every name needs a mark of its own. For a, b = "X"
  // there are 2 names but 1 group, and the statement is refused. Past this test names, starts and
  // ends have the same length, which is why the one count in a[7] serves all three.
  if ((int)m.names.size() != m.group_count)
    return vrxc_set_message(err, "duplicate association of field marks not allowed.");
  char **names = nullptr, **starts = nullptr, **ends = nullptr;
  if ((rc = vrx_parse_array(err, p, m.names, "C3510", &names)) < 0 ||
      (rc = vrx_parse_array(err, p, m.starts, "C3511", &starts)) < 0 ||
      (rc = vrx_parse_array(err, p, m.ends, "C3512", &ends)) < 0)
    return rc;
  a[0] = (intptr_t)table;
  a[1] = (intptr_t)target;
  a[2] = limit;
  a[3] = size;
  a[4] = (intptr_t)names;
  a[5] = (intptr_t)starts;
  a[6] = (intptr_t)ends;
  a[7] = m.group_count;
  return 0;
}
