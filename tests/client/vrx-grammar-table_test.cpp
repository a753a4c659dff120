// The table definition grammar: CREATE TABLE with its fields and
// constraints, CREATE INDEX, CREATE VIEW, the DROP statements and TRUNCATE
// TABLE, each form with the node it leaves and each refusal with its exact
// message.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-parser.h"
#include "tests/client/vrx_parser_fixture.h"

namespace {

// Adds two readers for the raw pointers a parsed statement leaves in node_, so that expectations
// compare text and not addresses. The tests read node_ and err_ straight after the parse they
// belong to, before the next parse.
class TableGrammar : public ParserText {
 protected:
  // The caller gives the count, as the array carries none here: n must not pass the number of
  // words the node holds, and none of them may be null.
  std::vector<std::string> texts(char** a, int n) { return std::vector<std::string>(a, a + n); }
  // A constraint entry's words as texts (numbers in decimal).
  std::vector<std::string> entry(int i, std::vector<bool> numbers) {
    // args[0] is an array of entries, and each entry is an array of machine words, a word being
    // either a number or a char pointer stored as one.
    intptr_t* e = ((intptr_t**)node_.args[0])[i];
    std::vector<std::string> out;
    // The flags decide both how many words are read and how. A false flag on a number would follow
    // it as a pointer, so each list has to match the layout of its constraint kind.
    for (size_t k = 0; k < numbers.size(); k++) out.push_back(numbers[k] ? std::to_string(e[k]) : std::string((const char*)e[k]));
    return out;
  }
};

TEST_F(TableGrammar, FieldsKeepTheirWords) {
  // The indexing engine separates a field's name from its words by tabs.
  ASSERT_EQ(parse("create table DOC(KEY\tstring verbatim null,TITLE\ttext null,TIME time null meta) ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_CREATE_TABLE);
  EXPECT_STREQ(node_.table_name, "DOC");
  ASSERT_EQ(node_.item_count, 3);
  EXPECT_EQ(texts(node_.names, 3), (std::vector<std::string>{"KEY", "TITLE", "TIME"}));
  // The tab behind a name is dropped while the type and its options stay one string, with single
  // blanks between the words. TIME, written with a blank instead of a tab, splits the same way.
  EXPECT_EQ(texts(node_.values, 3), (std::vector<std::string>{"string verbatim null", "text null", "time null meta"}));
  // args[1] counts the constraints and args[0] points to them; with none, both are 0.
  EXPECT_EQ(node_.args[1], 0);
  EXPECT_EQ(node_.args[0], 0);
  // A comma before the closing parenthesis is accepted and adds no empty field.
  ASSERT_EQ(parse("create table T(A int32 null,) ;"), 0) << err_;
  EXPECT_EQ(node_.item_count, 1);
  // PRIMARY and ROWID may each stand once in a table, here on different fields; the Refusals test
  // repeats each of them.
  ASSERT_EQ(parse("create table T(A string primary, B int32 rowid) ;"), 0) << err_;
  // The text ends in a comma after the last allowed field, so it can be closed as it is or given
  // one field more.
  std::string many = "create table T(";
  for (int i = 0; i < VRX_MAX_FIELDS; i++) many += "F" + std::to_string(i) + " string,";
  ASSERT_EQ(parse(many + ") ;"), 0) << err_;
  EXPECT_EQ(node_.item_count, VRX_MAX_FIELDS);
  EXPECT_EQ(parse(many + "X string) ;"), -1);
  // The column is the number of characters read so far. It equals the length of the text up to the
  // last comma, so the refusal comes before X is read.
  EXPECT_EQ(std::string(err_), "(1:" + std::to_string(many.size()) + ") too many fields.");
}

TEST_F(TableGrammar, Constraints) {
  // No comma stands between constraints R and S, and both are still taken, which the count of six
  // below confirms.
  ASSERT_EQ(parse("create table T(A string, B int32, C string, CONSTRAINT K PRIMARY KEY (A, B), "
                  "CONSTRAINT R REFERENCE TYPE (A) = LOCAL PART PRELOAD (PREFIX abc) "
                  "CONSTRAINT S REFERENCE TYPE (B) = REMOTE (A, B), "
                  "CONSTRAINT I REFERENCE TYPE (C) = INTERNAL other, "
                  "CONSTRAINT U REFERENCE TYPE (C) = LOCAL (USERDEF lib.so fn), "
                  "CONSTRAINT V VALUE FORMAT (A) = F [B] PRELOAD) ;"),
            0)
      << err_;
  ASSERT_EQ(node_.args[1], 6);
  // A primary key entry holds its kind, its name, the number of key fields and then one word per
  // field, hence the one numeric flag in third place.
  EXPECT_EQ(entry(0, {0, 0, 1, 0, 0}), (std::vector<std::string>{"PRIMARY KEY", "K", "2", "A", "B"}));
  // The words after the equals sign are joined into one text, and the parenthesized option follows
  // as two words, its kind and its value.
  EXPECT_EQ(entry(1, {0, 0, 0, 0, 0, 0}),
            (std::vector<std::string>{"REFERENCE TYPE", "R", "A", "LOCAL PART PRELOAD", "PREFIX", "abc"}));
  EXPECT_EQ(entry(2, {0, 0, 0, 0, 1}), (std::vector<std::string>{"REFERENCE TYPE", "S", "B", "REMOTE", "2"}));
  // Word 5 of a REMOTE entry points to the field names packed end to end, each closed by a zero
  // byte. The comparison takes 4 bytes by length, since a plain string comparison would stop after
  // "A".
  const char* packed = (const char*)((intptr_t**)node_.args[0])[2][5];
  EXPECT_EQ(std::string(packed, 4), std::string("A\0B\0", 4));
  // INTERNAL takes a name where the others have an option kind, and its last word is an empty
  // string, not null.
  EXPECT_EQ(entry(3, {0, 0, 0, 0, 0, 0}), (std::vector<std::string>{"REFERENCE TYPE", "I", "C", "INTERNAL", "other", ""}));
  EXPECT_EQ(entry(4, {0, 0, 0, 0, 0, 0}),
            (std::vector<std::string>{"REFERENCE TYPE", "U", "C", "LOCAL", "USERDEF", "lib.so fn"}));
  // PRELOAD is joined to the format name although [B] stands between them in the statement; the
  // bracketed field gets its own word.
  EXPECT_EQ(entry(5, {0, 0, 0, 0, 0}), (std::vector<std::string>{"VALUE FORMAT", "V", "A", "F PRELOAD", "B"}));
}

TEST_F(TableGrammar, IndexesViewsAndDrops) {
  ASSERT_EQ(parse("create index DOC_TEXT_INDEX on DOC (TITLE, BODY, SUBJECT) ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_CREATE_INDEX);
  EXPECT_STREQ(node_.object_name, "DOC_TEXT_INDEX");
  EXPECT_STREQ(node_.table_name, "DOC");
  EXPECT_EQ(texts(node_.names, node_.item_count), (std::vector<std::string>{"TITLE", "BODY", "SUBJECT"}));
  // An index accepts an empty field list, unlike a primary key, which is refused without a field.
  ASSERT_EQ(parse("create index I on T ();"), 0) << err_;
  EXPECT_EQ(node_.item_count, 0);
  ASSERT_EQ(parse("create view V as merge /vol/T1, T2;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_CREATE_VIEW);
  // The view's kind is kept in capitals although the statement writes it small.
  EXPECT_STREQ((const char*)node_.args[0], "MERGE");
  EXPECT_STREQ((const char*)node_.args[1], "V");
  ASSERT_EQ(node_.args[4], 2);
  // args[2] and args[3] run in parallel, volume and table for each of the args[4] members. T2
  // names no volume, so its place holds an empty string and the two arrays stay aligned.
  EXPECT_EQ(texts((char**)node_.args[2], 2), (std::vector<std::string>{"vol", ""}));
  EXPECT_EQ(texts((char**)node_.args[3], 2), (std::vector<std::string>{"T1", "T2"}));
  ASSERT_EQ(parse("TRUNCATE table DOC ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_TRUNCATE_TABLE);
  EXPECT_STREQ(node_.table_name, "DOC");
  // The second argument is a number for tables and views, 1 with IF EXISTS, and a text for an
  // index. DROP INDEX puts the table first and the index second, the reverse of the statement's
  // order.
  const struct {
    const char* text;
    int code;
    const char* first;
    intptr_t second_number;
    const char* second_text;
  } drops[] = {
      {"drop table if exists T;", VRX_DROP_TABLE, "T", 1, nullptr},
      {"drop table T;", VRX_DROP_TABLE, "T", 0, nullptr},
      {"drop view if exists V;", VRX_DROP_VIEW, "V", 1, nullptr},
      {"drop index I on T;", VRX_DROP_INDEX, "T", 0, "I"},
  };
  for (const auto& d : drops) {
    ASSERT_EQ(parse(d.text), 0) << d.text << ": " << err_;
    EXPECT_EQ(node_.code, d.code);
    EXPECT_STREQ((const char*)node_.args[0], d.first);
    if (d.second_text != nullptr) {
      EXPECT_STREQ((const char*)node_.args[1], d.second_text);
    } else {
      EXPECT_EQ(node_.args[1], d.second_number);
    }
  }
}

TEST_F(TableGrammar, Refusals) {
  // Columns count the characters read when the refusal is made, usually up to the end of the
  // offending word: in "drop index I T;" the T is at offset 13, so 14 is reported. Field names are
  // matched by case, so key does not find KEY.
  const struct {
    std::string text;
    int result;
    const char* message;
  } cases[] = {
      {"create table T(A string primary, B string primary) ;", -1, "(1:49) 'PRIMARY' specified more than once."},
      {"create table T(A primary primary) ;", -1, "(1:32) 'PRIMARY' specified more than once."},
      {"create table T(A rowid, B rowid) ;", -1, "(1:31) 'ROWID' specified more than once."},
      {"create table T(A) ;", -1, "(1:16) incomplete field definition."},
      {"create table T() ;", -16, "(1:16) ')' misplaced (a symbol expected)."},
      {"create table T(A string, B int32 CONSTRAINT K PRIMARY KEY (A)) ;", -16,
       "(1:59) '(' misplaced (a symbol expected)."},
      {"create table T(A string, CONSTRAINT K PRIMARY KEY (C)) ;", -1, "(1:53) unknown field name 'C'."},
      {"create table T(KEY string, CONSTRAINT K PRIMARY KEY (key)) ;", -1, "(1:57) unknown field name 'key'."},
      {"create table T(A string, CONSTRAINT K PRIMARY KEY ()) ;", -1, "(1:52) no key field specified (C277)."},
      {"create table T(A string, CONSTRAINT K UNIQUE (A)) ;", -1, "(1:44) unknown constraint type 'UNIQUE'."},
      {"create table T(A string, CONSTRAINT R REFERENCE TYPE (A) = GLOBAL) ;", -1,
       "(1:65) LOCAL|REMOTE|INTERNAL expected."},
      {"create table T(A string, CONSTRAINT R REFERENCE TYPE (A) = LOCAL (SUFFIX x)) ;", -1,
       "(1:72) PREFIX | USERDEF expected."},
      {"create table T(A string, CONSTRAINT R REFERENCE TYPE (Z) = LOCAL) ;", -1, "(1:55) unknown field name 'Z'."},
      {"create table T(A string, CONSTRAINT V VALUE FORMAT (A) = F [Q]) ;", -1, "(1:61) unknown field name 'Q'."},
      {"drop table T", -1, "(1:12) unexpected end of input."},
      {"drop index I T;", -1, "(1:14) 'ON' expected in place of 'T'."},
      {"create table a-b (X int32) ;", -1, "(1:15) '-' not allowed for an identifier."},
      {"truncate table ;", -16, "(1:16) ';' misplaced (a symbol expected)."},
      {"truncate table T", -1, "(1:16) unexpected end of input."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text), c.result) << c.text;
    EXPECT_STREQ(err_, c.message) << c.text;
  }
}

// Past the limits the statement is refused rather than overrun.
TEST_F(TableGrammar, ConstraintAndListLimits) {
  std::string fields = "create table T(A string";
  std::string cons;
  // The loop runs to the limit inclusive, which makes one constraint too many. They all use the
  // same field A, so nothing else can be refused first.
  for (int i = 0; i <= VRX_MAX_CONSTRAINTS; i++) cons += ", CONSTRAINT K" + std::to_string(i) + " PRIMARY KEY (A)";
  EXPECT_EQ(parse(fields + cons + ") ;"), -1);
  EXPECT_NE(strstr(err_, "too many constraints (at most 256)."), nullptr) << err_;
  std::string remote = "create table T(";
  std::string list;
  // Eighty names of about 30 characters make a list of over 2,000 bytes. Each is also declared as
  // a field, or the unknown name would be refused before the length.
  for (int i = 0; i < 80; i++) {
    std::string f = "FIELD_NUMBER_" + std::to_string(i) + "_XXXXXXXXXXXXXX";
    remote += f + " string, ";
    list += (i ? ", " : "") + f;
  }
  remote += "CONSTRAINT R REFERENCE TYPE (FIELD_NUMBER_0_XXXXXXXXXXXXXX) = REMOTE (" + list + ")) ;";
  EXPECT_EQ(parse(remote), -1);
  EXPECT_NE(strstr(err_, "remote field list too long"), nullptr) << err_;
  std::string view = "create view V as merge ";
  for (int i = 0; i <= VRX_MAX_VIEW_MEMBERS; i++) view += (i ? ", T" : "T") + std::to_string(i);
  EXPECT_EQ(parse(view + ";"), -1);
  // Members are numbered from 0, so T1024 is the 1025th. Adding 1 to the offset of the comma
  // before it gives the column just behind that comma, with T1024 itself still unread.
  EXPECT_EQ(std::string(err_),
            "(1:" + std::to_string(view.rfind(", T1024") + 1) + ") too many base tables (1024).");
}

}  // namespace
