// The grammars of the table definitions (see vrx-grammars.h): CREATE TABLE
// with its fields and constraints, CREATE INDEX, CREATE VIEW, the DROP
// statements and TRUNCATE TABLE. Nothing here reaches a volume: the words
// of a field mean something only to the kernel; the parser checks the form
// and the names that refer back to the statement itself.
#include <string.h>
#include <strings.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "sys/sy-file.h"

namespace {

using Words = std::vector<intptr_t>;

// Entries and argument slots are intptr_t, so pointers are cast to fit. Only the address is
// stored, which means the text must outlive the node's use of it: literals do, and other texts
// come from the parser, not from local buffers.
intptr_t slot(const char* text) { return (intptr_t)text; }
bool peek(T_VRX_PARSER* p, const char* word) { return vrx_lexer_peek_word(&p->lexer, word); }

// Consumes a fixed run of words and stops at the first that does not match, returning that error.
// Words before it stay consumed.
int expect_all(char* err, T_VRX_PARSER* p, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    int rc = vrx_parse_expect(err, p, w);
    if (rc < 0) return rc;
  }
  return 0;
}

// Counts without regard to case, since these are keywords, unlike the field names below.
int count_word(const std::vector<char*>& words, const char* w) {
  int n = 0;
  for (const char* x : words)
    if (strcasecmp(x, w) == 0) n++;
  return n;
}

// Field names compare with case.
int known_field(char* err, T_VRX_PARSER* p, const std::vector<char*>& fields, const char* name) {
  for (const char* f : fields)
    if (strcmp(f, name) == 0) return 0;
  char shown[64];
  return vrx_parse_message(err, p, "unknown field name '%s'.", sy_shorten_name(shown, sizeof shown, name));
}

// Parses `(field)` for a constraint. The name must be one of the fields already defined in this
// CREATE TABLE, which works because constraints come after the last field.
int field_in_parentheses(char* err, T_VRX_PARSER* p, const std::vector<char*>& fields, char** name) {
  int rc;
  if ((rc = vrx_parse_expect(err, p, "(")) < 0 || (rc = vrx_parse_name(err, p, name)) < 0 ||
      (rc = known_field(err, p, fields, *name)) < 0)
    return rc;
  return vrx_parse_expect(err, p, ")");
}

const char* empty(T_VRX_PARSER* p) { return vrx_parse_copy(p, "", 0); }

// Turns the collected slots into an array that outlives the local vector. The array carries no
// length of its own; the text in its first slot tells a reader which layout follows.
int entry(char* err, T_VRX_PARSER* p, const Words& words, const char* site, intptr_t** out) {
  return vrx_parse_array(err, p, words, site, out);
}

// Builds an entry of six slots: the constraint type, its name, the field, the kind, and two slots
// whose meaning depends on the kind. For LOCAL these are option and value, for REMOTE the number
// of listed fields and their packed names, for INTERNAL the target and an empty text. Each branch
// must add exactly three slots to keep the layout.
int reference_type(char* err, T_VRX_PARSER* p, const std::vector<char*>& fields, char* name, intptr_t** out) {
  char *field = nullptr, *kind = nullptr;
  int rc;
  if ((rc = expect_all(err, p, {"REFERENCE", "TYPE"})) < 0 || (rc = field_in_parentheses(err, p, fields, &field)) < 0 ||
      (rc = vrx_parse_expect(err, p, "=")) < 0 || (rc = vrx_parse_name(err, p, &kind)) < 0)
    return rc;
  Words w = {slot("REFERENCE TYPE"), slot(name), slot(field)};
  if (strcasecmp(kind, "LOCAL") == 0) {
    std::string text = "LOCAL";
    // The order is fixed: `LOCAL PART PRELOAD` is accepted and stored with single blanks, but
    // after `LOCAL PRELOAD` a following PART is not consumed and fails as the start of the next
    // constraint.
    for (const char* extra : {"PART", "PRELOAD"})
      if (peek(p, extra)) {
        if ((rc = vrx_parse_expect(err, p, extra)) < 0) return rc;
        text = text + " " + extra;
      }
    // Both slots get a text even without parentheses, and the test after this block refuses the
    // statement if either allocation failed.
    const char* option = empty(p);
    const char* value = empty(p);
    if (peek(p, "(")) {
      char* o = nullptr;
      if ((rc = vrx_parse_expect(err, p, "(")) < 0 || (rc = vrx_parse_name(err, p, &o)) < 0) return rc;
      if (strcasecmp(o, "PREFIX") == 0) {
        char* v = nullptr;
        // PREFIX takes one word with `)` given as its end, so the parenthesis itself is left for
        // the vrx_parse_expect below.
        if ((rc = vrx_parse_word_until(err, p, ")", 1, &v)) < 0) return rc;
        value = v;
      } else if (strcasecmp(o, "USERDEF") == 0) {
        // USERDEF takes two words and stores them in one slot, joined by a blank: `x` and `y`
        // become `x y`.
        char *a = nullptr, *b = nullptr, *joined = nullptr;
        if ((rc = vrx_parse_word_until(err, p, nullptr, 0, &a)) < 0 || (rc = vrx_parse_name(err, p, &b)) < 0 ||
            (rc = vrx_parse_join(err, p, " ", {a, b}, &joined)) < 0)
          return rc;
        value = joined;
      } else {
        return vrx_parse_message(err, p, "PREFIX | USERDEF expected.");
      }
      option = o;
      if ((rc = vrx_parse_expect(err, p, ")")) < 0) return rc;
    }
    char* kind_text = vrx_parse_copy(p, text.data(), (int)text.size());
    if (kind_text == nullptr || option == nullptr || value == nullptr)
      return vrx_parse_message(err, p, "too many args (C2741).");
    w.insert(w.end(), {slot(kind_text), slot(option), slot(value)});
  } else if (strcasecmp(kind, "REMOTE") == 0) {
    const char* kind_text = "REMOTE";
    if (peek(p, "PRELOAD")) {
      if ((rc = vrx_parse_expect(err, p, "PRELOAD")) < 0) return rc;
      kind_text = "REMOTE PRELOAD";
    }
    std::vector<char*> listed;
    if (peek(p, "(")) {
      if ((rc = vrx_parse_expect(err, p, "(")) < 0 || (rc = vrx_parse_name_list(err, p, ",", &listed)) < 0) return rc;
      // Every name in the optional list must be a field of this table, checked before anything is
      // packed.
      for (const char* f : listed)
        if ((rc = known_field(err, p, fields, f)) < 0) return rc;
      if ((rc = vrx_parse_expect(err, p, ")")) < 0) return rc;
    }
    std::string packed;
    // The length includes each name's closing zero, which then separates the names. `a` and `bc`
    // pack into 2 + 3 = 5 bytes, and the number of names stored beside them tells a reader how
    // many to take.
    for (const char* f : listed) packed.append(f, strlen(f) + 1);
    if (packed.size() > (size_t)VRX_MAX_REMOTE_LIST)
      return vrx_parse_message(err, p, "remote field list too long (%d bytes, at most %d).", (int)packed.size(),
                               VRX_MAX_REMOTE_LIST);
    // One byte more than the packed size gives a final zero, so even an empty list yields a valid
    // text. memcpy is needed because the data holds zeros in the middle.
    char* text = (char*)vrx_parse_alloc(p, packed.size() + 1);
    if (text == nullptr) return vrx_parse_message(err, p, "too many args (C2748).");
    memcpy(text, packed.data(), packed.size());
    text[packed.size()] = 0;
    w.insert(w.end(), {slot(kind_text), (intptr_t)listed.size(), slot(text)});
  } else if (strcasecmp(kind, "INTERNAL") == 0) {
    char* target = nullptr;
    if ((rc = vrx_parse_name(err, p, &target)) < 0) return rc;
    w.insert(w.end(), {slot("INTERNAL"), slot(target), slot(empty(p))});
  } else {
    return vrx_parse_message(err, p, "LOCAL|REMOTE|INTERNAL expected.");
  }
  return entry(err, p, w, "C279", out);
}

// Builds an entry of five slots: type, constraint name, field, format, qualifier. The qualifier is
// an optional field name in square brackets and must be a field of this table too.
int value_format(char* err, T_VRX_PARSER* p, const std::vector<char*>& fields, char* name, intptr_t** out) {
  char *field = nullptr, *format = nullptr;
  int rc;
  if ((rc = expect_all(err, p, {"VALUE", "FORMAT"})) < 0 || (rc = field_in_parentheses(err, p, fields, &field)) < 0 ||
      (rc = vrx_parse_expect(err, p, "=")) < 0 || (rc = vrx_parse_name(err, p, &format)) < 0)
    return rc;
  const char* qualifier = empty(p);
  if (peek(p, "[")) {
    char* q = nullptr;
    if ((rc = vrx_parse_expect(err, p, "[")) < 0 || (rc = vrx_parse_name(err, p, &q)) < 0 ||
        (rc = known_field(err, p, fields, q)) < 0 || (rc = vrx_parse_expect(err, p, "]")) < 0)
      return rc;
    qualifier = q;
  }
  // PRELOAD gets no slot of its own; it is appended to the format text, so `F PRELOAD` is stored
  // as one text with a blank between.
  char* text = format;
  if (peek(p, "PRELOAD")) {
    if ((rc = vrx_parse_expect(err, p, "PRELOAD")) < 0 || (rc = vrx_parse_join(err, p, " ", {format, (char*)"PRELOAD"}, &text)) < 0)
      return rc;
  }
  return entry(err, p, {slot("VALUE FORMAT"), slot(name), slot(field), slot(text), slot(qualifier)}, "C280", out);
}

// Parses constraints up to the closing parenthesis, which stays for the caller to consume. Each
// entry is an array of its own, and args[0] gets the array of them with the count in args[1].
int constraints(char* err, T_VRX_PARSER* p, const std::vector<char*>& fields, T_VRX_STATEMENT* node) {
  std::vector<intptr_t*> entries;
  int rc;
  while (!peek(p, ")")) {
    // The limit is tested before the next constraint is read, so exactly VRX_MAX_CONSTRAINTS
    // entries are still accepted.
    if ((int)entries.size() >= VRX_MAX_CONSTRAINTS)
      return vrx_parse_message(err, p, "too many constraints (at most %d).", VRX_MAX_CONSTRAINTS);
    char* name = nullptr;
    if ((rc = vrx_parse_expect(err, p, "CONSTRAINT")) < 0 || (rc = vrx_parse_name(err, p, &name)) < 0) return rc;
    intptr_t* e = nullptr;
    if (peek(p, "PRIMARY")) {
      std::vector<char*> keys;
      if ((rc = expect_all(err, p, {"PRIMARY", "KEY", "("})) < 0 || (rc = vrx_parse_name_list(err, p, ",", &keys)) < 0 ||
          (rc = vrx_parse_expect(err, p, ")")) < 0)
        return rc;
      for (const char* k : keys)
        if ((rc = known_field(err, p, fields, k)) < 0) return rc;
      if (keys.empty()) return vrx_parse_message(err, p, "no key field specified (C277).");
      // The key count comes before the names because the entry's length varies: a key over a and b
      // gives five slots, namely type, name, 2, a, b.
      Words w = {slot("PRIMARY KEY"), slot(name), (intptr_t)keys.size()};
      for (const char* k : keys) w.push_back(slot(k));
      if ((rc = entry(err, p, w, "C278", &e)) < 0) return rc;
    } else if (peek(p, "REFERENCE")) {
      if ((rc = reference_type(err, p, fields, name, &e)) < 0) return rc;
    } else if (peek(p, "VALUE")) {
      if ((rc = value_format(err, p, fields, name, &e)) < 0) return rc;
    } else {
      VrxToken t;
      if ((rc = vrx_parse_token(err, p, 0, &t)) < 0) return rc;
      char shown[64];
      return vrx_parse_message(err, p, "unknown constraint type '%s'.", sy_shorten_name(shown, sizeof shown, t.text));
    }
    entries.push_back(e);
    // The comma is consumed if present but not demanded, so constraints may follow each other
    // without one, and a comma before the closing parenthesis is accepted.
    if (peek(p, ",") && (rc = vrx_parse_expect(err, p, ",")) < 0) return rc;
  }
  if (entries.empty()) return 0;
  intptr_t** array = nullptr;
  if ((rc = vrx_parse_array(err, p, entries, "C274", &array)) < 0) return rc;
  node->args[0] = (intptr_t)array;
  node->args[1] = (intptr_t)entries.size();
  return 0;
}

// Shared by DROP TABLE and DROP VIEW, which fill the same slots: args[0] is the name, and args[1]
// is set to 1 only when IF EXISTS is given. Nothing here records which of the two was parsed.
int drop_named(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc;
  if (peek(p, "IF")) {
    if ((rc = expect_all(err, p, {"IF", "EXISTS"})) < 0) return rc;
    node->args[1] = 1;
  }
  char* name = nullptr;
  if ((rc = vrx_parse_name(err, p, &name)) < 0) return rc;
  node->args[0] = slot(name);
  return vrx_parse_expect(err, p, ";");
}

}  // namespace

// Collects field names and definitions in two parallel vectors, then the constraints, which need
// the names for their checks. The node's names, values, table name and count are set only after
// the final semicolon has matched; args may already be filled by constraints at that point.
int vrx_parse_create_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc;
  char* table = nullptr;
  if ((rc = vrx_parse_name(err, p, &table)) < 0 || (rc = vrx_parse_expect(err, p, "(")) < 0) return rc;
  std::vector<char*> names, texts;
  int primaries = 0, rowids = 0;
  for (;;) {
    // Tested before a field is read, so exactly VRX_MAX_FIELDS fields pass if the list ends there.
    if ((int)names.size() >= VRX_MAX_FIELDS) return vrx_parse_message(err, p, "too many fields.");
    char* name = nullptr;
    if ((rc = vrx_parse_name(err, p, &name)) < 0) return rc;
    std::vector<char*> words;
    if ((rc = vrx_parse_name_list(err, p, nullptr, &words)) < 0) return rc;
    if (words.empty()) return vrx_parse_message(err, p, "incomplete field definition.");
    // The counters run across all fields, so the word is refused whether it is repeated within one
    // definition or appears in two different ones. The same holds for ROWID.
    primaries += count_word(words, "PRIMARY");
    if (primaries > 1) return vrx_parse_message(err, p, "'PRIMARY' specified more than once.");
    rowids += count_word(words, "ROWID");
    if (rowids > 1) return vrx_parse_message(err, p, "'ROWID' specified more than once.");
    char* text = nullptr;
    // A definition is kept as one text with single blanks, whatever the spacing in the source.
    if ((rc = vrx_parse_join(err, p, " ", words, &text)) < 0) return rc;
    names.push_back(name);
    texts.push_back(text);
    if (peek(p, ")")) break;
    if (peek(p, ",")) {
      vrx_parse_expect(err, p, ",");
      // A comma directly before the closing parenthesis is accepted. Without this test the loop
      // would try to read `)` as a field name.
      if (peek(p, ")")) break;
    }
    if (peek(p, "CONSTRAINT")) break;
  }
  // The loop ends at either `)` or CONSTRAINT. In both cases the closing parenthesis is still
  // unread and is consumed once, below.
  if (peek(p, "CONSTRAINT") && (rc = constraints(err, p, names, node)) < 0) return rc;
  if ((rc = vrx_parse_expect(err, p, ")")) < 0 || (rc = vrx_parse_expect(err, p, ";")) < 0) return rc;
  if ((rc = vrx_parse_array(err, p, names, "C271", &node->names)) < 0 ||
      (rc = vrx_parse_array(err, p, texts, "C272", &node->values)) < 0)
    return rc;
  node->table_name = table;
  node->item_count = (int32_t)names.size();
  return 0;
}

// The index name goes to object_name and the table to table_name, both written while parsing. The
// field list is stored only after the whole statement has matched. Field names are not checked,
// since the statement does not define the table.
int vrx_parse_create_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc;
  std::vector<char*> fields;
  if ((rc = vrx_parse_name(err, p, &node->object_name)) < 0 || (rc = vrx_parse_expect(err, p, "ON")) < 0 ||
      (rc = vrx_parse_name(err, p, &node->table_name)) < 0 || (rc = vrx_parse_expect(err, p, "(")) < 0 ||
      (rc = vrx_parse_name_list(err, p, ",", &fields)) < 0 || (rc = vrx_parse_expect(err, p, ")")) < 0 ||
      (rc = vrx_parse_expect(err, p, ";")) < 0)
    return rc;
  if ((rc = vrx_parse_array(err, p, fields, "C271", &node->names)) < 0) return rc;
  node->item_count = (int32_t)fields.size();
  return 0;
}

int vrx_parse_create_view(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc;
  char* view = nullptr;
  if ((rc = vrx_parse_name(err, p, &view)) < 0 || (rc = vrx_parse_expect(err, p, "AS")) < 0 ||
      (rc = vrx_parse_expect(err, p, "MERGE")) < 0)
    return rc;
  std::vector<char*> volumes, tables;
  for (;;) {
    if ((int)tables.size() >= VRX_MAX_VIEW_MEMBERS)
      return vrx_parse_message(err, p, "too many base tables (%d).", VRX_MAX_VIEW_MEMBERS);
    // Each member is `table` or `/volume/table`. A member without a volume still gets an entry, so
    // volumes[i] and tables[i] always belong together and one count serves both arrays.
    char* volume = (char*)empty(p);
    if (peek(p, "/")) {
      if ((rc = vrx_parse_expect(err, p, "/")) < 0 || (rc = vrx_parse_name(err, p, &volume)) < 0 ||
          (rc = vrx_parse_expect(err, p, "/")) < 0)
        return rc;
    }
    char* table = nullptr;
    if ((rc = vrx_parse_name(err, p, &table)) < 0) return rc;
    volumes.push_back(volume);
    tables.push_back(table);
    // Another member is read only after a comma, so the list needs at least one table and cannot
    // end with a comma.
    if (!peek(p, ",")) break;
    vrx_parse_expect(err, p, ",");
  }
  char** v = nullptr;
  char** t = nullptr;
  // A failure of either array is reported with one general message that replaces the more specific
  // one.
  if (vrx_parse_array(err, p, volumes, "C275", &v) < 0 || vrx_parse_array(err, p, tables, "C276", &t) < 0)
    return vrx_parse_message(err, p, "too many args.");
  // The slots are filled before the semicolon is checked, so a failed statement can leave them
  // set; callers must go by the result.
  node->args[0] = slot("MERGE");
  node->args[1] = slot(view);
  node->args[2] = (intptr_t)v;
  node->args[3] = (intptr_t)t;
  node->args[4] = (intptr_t)tables.size();
  return vrx_parse_expect(err, p, ";");
}

int vrx_parse_drop_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) { return drop_named(err, p, node); }

int vrx_parse_drop_view(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) { return drop_named(err, p, node); }

// The source names the index first, but the slots hold the table in args[0] and the index in
// args[1]. Unlike drop_named, there is no IF EXISTS here, and args[1] is a name, not a flag.
int vrx_parse_drop_index(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  char *index = nullptr, *table = nullptr;
  int rc;
  if ((rc = vrx_parse_name(err, p, &index)) < 0 || (rc = vrx_parse_expect(err, p, "ON")) < 0 ||
      (rc = vrx_parse_name(err, p, &table)) < 0)
    return rc;
  node->args[0] = slot(table);
  node->args[1] = slot(index);
  return vrx_parse_expect(err, p, ";");
}

// The name is stored in node->table_name and not in args, unlike the DROP statements above.
int vrx_parse_truncate_table(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  int rc = vrx_parse_name(err, p, &node->table_name);
  return rc < 0 ? rc : vrx_parse_expect(err, p, ";");
}
