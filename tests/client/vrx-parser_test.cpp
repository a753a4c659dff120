// The statement parser core: the leading keywords and their branches with
// the exact messages, positions and codes, and the reading helpers of the
// grammars at their edges (glued symbols, numbers beyond 32 bits, optional
// clauses, the end of input).
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-parser.h"
#include "tests/client/vrx_parser_fixture.h"
#include "tests/tqv-test-scratch.h"
#include "src-ts/hwzl.h"

namespace {

class Parser : public ParserText {
 protected:
};

// A position is line:column, and the column depends on the message. An unknown keyword is reported
// at its last character (10 for "frobnicate"), and a missing choice at the end of the last
// accepted word (6 after "create"). A wrong word where one fixed word was due is reported at its
// first character: 5 for "index" in "age index t;".
TEST_F(Parser, LeadingKeywordsChooseTheStatement) {
  const struct {
    const char* text;
    int result;
    int code;
    const char* message;
  } cases[] = {
      {"/* nothing but a comment */", 1, 0, ""},
      {"", 1, 0, ""},
      {";", 0, VRX_EMPTY_STATEMENT, ""},
      // Until their grammars exist, statements stop after their keywords.
      {"use volume file;", 0, VRX_USE_VOLUME, ""},
      {"USE VOLUME file;", 0, VRX_USE_VOLUME, ""},
      {"'Use' \"VOLUME\" file;", 0, VRX_USE_VOLUME, ""},
      {"insert into t;", -1, VRX_INSERT_INTO, "(1:14) ';' not allowed for an identifier."},
      {"Select * from t;", 0, VRX_SELECT, ""},
      {"control synonym dictionary", -1, 0, "(1:7) SYNONYM|MORPHEME|QUERY expected."},
      {"control query suggestion dictionary", -1, VRX_BUILD_DATA, "(1:35) unexpected end of input."},
      {"create change log for volume x;", 0, VRX_CREATE_CHANGE_LOG, ""},
      {"create tables x;", -1, 0, "(1:6) TABLE|GATEWAY|INDEX|VIEW|VOLUME|WATCHER expected."},
      {"drop view v;", 0, VRX_DROP_VIEW, ""},
      {"drop volume v;", -1, 0, "(1:4) TABLE|INDEX|GATEWAY|WATCHER expected."},
      {"list conf;", 0, VRX_SHOW_CONF, ""},
      {"show conf;", 0, VRX_SHOW_CONF, ""},
      {"show indexes;", -1, 0, "(1:4) VOLUMES|TABLES|SCHEDULES expected."},
      {"attach table;", -1, 0, "(1:6) SCHEDULE|VOLUME expected."},
      {"extract words;", -1, 0, "(1:7) KEYWORDS|FEATURES expected."},
      {"notify volume;", -1, 0, "(1:6) WATCHER expected."},
      {"probe table record 1, 2;", 0, VRX_PROBE_TABLE_RECORD, ""},
      {"put index summary t;", -1, VRX_PUT_INDEX_SUMMARY, "(1:19) 'OF' expected in place of 't'."},
      {"probe volume;", -1, 0, "(1:5) unexpected."},
      {"verify index;", -1, 0, "(1:6) POST|CLOB expected."},
      {"age index t;", -1, 0, "(1:5) 'TABLE' expected in place of 'index'."},
      {"load meta record;", -1, 0, "(1:11) 'FIELD' expected in place of 'record'."},
      {"age", -1, 0, "(1:3) unexpected end of input."},
      {"frobnicate;", -1, 0, "(1:10) unknown keyword 'frobnicate'."},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCD;", -1, 0,
       "(1:40) unknown keyword 'abcdefghijklmn...0123456789ABCD'."},
      {"\n\n  desc t;", 0, VRX_EXPLAIN, ""},
      {"\n\n  view index t;", -1, VRX_VIEW_INDEX, "(3:14) 'TO' expected in place of 't'."},
  };
  // Result 0 is a parsed statement, 1 the end of the input with no statement, -1 a refusal. The
  // code is set once the keywords have settled the statement, so it survives a later refusal:
  // "insert into t;" fails at column 14 and still leaves VRX_INSERT_INTO. A keyword of 40
  // characters is shown as its first 14, three dots and its last 14.
  for (const auto& c : cases) {
    open(c.text);
    EXPECT_EQ(vrx_parse_statement(err_, &p_, &node_), c.result) << c.text;
    EXPECT_EQ(node_.code, c.code) << c.text;
    EXPECT_STREQ(err_, c.message) << c.text;
  }
}

TEST_F(Parser, StatementsFollowOneAnother) {
  // The comment between the semicolons is no statement of its own: two empty statements are read,
  // and the third call meets the end and returns 1.
  open(" ; /* two */ ;\n");
  EXPECT_EQ(vrx_parse_statement(err_, &p_, &node_), 0);
  EXPECT_EQ(node_.code, VRX_EMPTY_STATEMENT);
  EXPECT_EQ(vrx_parse_statement(err_, &p_, &node_), 0);
  EXPECT_EQ(vrx_parse_statement(err_, &p_, &node_), 1);
}

TEST_F(Parser, NamesStringsAndValues) {
  char* text = nullptr;
  // A name ends before '-', and what follows decides the message. Glued to the name, the '-' is
  // reported as not allowed in an identifier; after a blank, as in "a -b" below, it is an ordinary
  // wrong token in the place of '('.
  open("a-b");
  ASSERT_EQ(vrx_parse_name(err_, &p_, &text), 0);
  EXPECT_STREQ(text, "a");
  EXPECT_EQ(vrx_parse_expect(err_, &p_, "("), -1);
  EXPECT_STREQ(err_, "(1:2) '-' not allowed for an identifier.");
  open("a -b");
  ASSERT_EQ(vrx_parse_name(err_, &p_, &text), 0);
  EXPECT_EQ(vrx_parse_expect(err_, &p_, "("), -1);
  EXPECT_STREQ(err_, "(1:3) '(' expected in place of '-'.");
  // A token of the wrong kind returns -16, not the -1 of a failed expectation, and so does the end
  // of the input. Callers that compare with -1 alone would miss both.
  open(";");
  EXPECT_EQ(vrx_parse_name(err_, &p_, &text), -16);
  EXPECT_STREQ(err_, "(1:1) ';' misplaced (a symbol expected).");
  open("name");
  EXPECT_EQ(vrx_parse_string(err_, &p_, &text), -16);
  EXPECT_STREQ(err_, "(1:4) 'name' misplaced (a string expected).");
  open("");
  EXPECT_EQ(vrx_parse_name(err_, &p_, &text), -16);
  EXPECT_STREQ(err_, "(1:0) unexpected end of input.");
  // An unquoted value may hold '/', '.' and '-', which a name may not, and it stops before the
  // ';', which stays for the next read. A quoted value keeps its blanks and loses its quotes.
  open("/home/user/my-file.txt; 'quoted value' next");
  ASSERT_EQ(vrx_parse_value(err_, &p_, &text), 0);
  EXPECT_STREQ(text, "/home/user/my-file.txt");
  ASSERT_EQ(vrx_parse_expect(err_, &p_, ";"), 0);
  ASSERT_EQ(vrx_parse_value(err_, &p_, &text), 0);
  EXPECT_STREQ(text, "quoted value");
  open("  C:\\a b");
  // Leading blanks are skipped and the word ends at the next blank as well as at the given ';'.
  // The backslash is kept as a plain character.
  ASSERT_EQ(vrx_parse_word_until(err_, &p_, ";", 1, &text), 0);
  EXPECT_STREQ(text, "C:\\a");
}

TEST_F(Parser, NumbersAreRefusedWhenTheyDoNotFit32Bits) {
  // The value starts as -7, so a case that still expects -7 proves that the number was not
  // written. Decimals beyond 2147483647 are refused, while a hexadecimal one is held at
  // 2147483647: "#FFFFFFFFFF" succeeds. A '#' without digits reads as 0, and a word returns 1
  // without an error.
  const struct {
    const char* text;
    int result;
    int value;
    const char* message;
  } cases[] = {
      {"2147483647", 0, 2147483647, ""},
      {"4294967296", -1, -7, "(1:1) number too large."},
      {"99999999999999999999999", -1, -7, "(1:1) number too large."},
      {"#10;", 0, 16, ""},
      {"#7fffffff;", 0, 2147483647, ""},
      {"#FFFFFFFFFF;", 0, 2147483647, ""},
      // A hexadecimal number that the input ends in is no token.
      {"#10", -16, -7, "(1:3) unexpected end of input."},
      {"# ;", 0, 0, ""},
      {"word", 1, -7, ""},
      {"", -16, -7, "(1:0) unexpected end of input."},
  };
  for (const auto& c : cases) {
    open(c.text);
    int v = -7;
    EXPECT_EQ(vrx_parse_number(err_, &p_, &v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_STREQ(err_, c.message) << c.text;
  }
  // A token that is no number is left for the next read.
  open("word");
  int v = 0;
  ASSERT_EQ(vrx_parse_number(err_, &p_, &v), 1);
  char* name = nullptr;
  ASSERT_EQ(vrx_parse_name(err_, &p_, &name), 0);
  EXPECT_STREQ(name, "word");
}

// The clause readers return 0 when their keyword was there, 1 when it was not and -1 on a bad
// value. "limit x" counts as there: LIMIT is consumed, n keeps its 9, and x is left for the next
// read.
TEST_F(Parser, OptionalClauses) {
  int n = 9;
  open("LIMIT 5;");
  EXPECT_EQ(vrx_parse_limit(err_, &p_, &n), 0);
  EXPECT_EQ(n, 5);
  open("limit x;");
  n = 9;
  EXPECT_EQ(vrx_parse_limit(err_, &p_, &n), 0);
  EXPECT_EQ(n, 9);
  char* name = nullptr;
  EXPECT_EQ(vrx_parse_name(err_, &p_, &name), 0);
  EXPECT_STREQ(name, "x");
  open(";");
  EXPECT_EQ(vrx_parse_limit(err_, &p_, &n), 1);
  // Both names match in lower case. The last call meets the ';' after the two clauses and returns
  // 1, so an absent clause is no error.
  int id = -5;
  open("language = korean charset = euckr;");
  EXPECT_EQ(vrx_parse_language(err_, &p_, &id), 0) << err_;
  EXPECT_EQ(id, ts_intern_language("KOREAN"));
  EXPECT_EQ(vrx_parse_charset(err_, &p_, &id), 0) << err_;
  EXPECT_EQ(id, 1);
  EXPECT_EQ(vrx_parse_language(err_, &p_, &id), 1);
  open("LANGUAGE = KLINGON;");
  EXPECT_EQ(vrx_parse_language(err_, &p_, &id), -1);
  EXPECT_STREQ(err_, "(1:18) unknown language 'KLINGON'");
  open("CHARSET = EBCDIC;");
  EXPECT_EQ(vrx_parse_charset(err_, &p_, &id), -1);
  EXPECT_STREQ(err_, "(1:16) unknown charset 'EBCDIC'");
}

TEST_F(Parser, MessagesOfAScriptNameItsFileWithoutTheFolder) {
  TqvScratchDir dir;
  ASSERT_TRUE(dir.make("vrx-parser"));
  std::string path = dir / "schema.sql";
  // The file must be closed before the parser opens it, or the buffered text might not be on disk
  // yet. In its second line "bogus" fills columns 3 to 7, hence the 2:7 of the message, which ends
  // at the word's last character.
  FILE* f = fopen(path.c_str(), "w");
  fputs(";\n  bogus;\n", f);
  fclose(f);
  ASSERT_EQ(vrx_parser_open_file(err_, &p_, path.c_str()), 0) << err_;
  EXPECT_EQ(vrx_parse_statement(err_, &p_, &node_), 0);
  EXPECT_EQ(vrx_parse_statement(err_, &p_, &node_), -1);
  EXPECT_STREQ(err_, "schema.sql(2:7) unknown keyword 'bogus'.");
  vrx_parser_close(&p_);
}

// Codes may share a name, as VRX_DELETE_OTHER shows with "DELETE", and some have none. The result
// is then null, so a caller must test it before printing.
TEST(StatementNames, DisplayNames) {
  EXPECT_STREQ(vrx_statement_display_name(VRX_CREATE_TABLE), "CREATE TABLE");
  EXPECT_STREQ(vrx_statement_display_name(VRX_DELETE_OTHER), "DELETE");
  EXPECT_EQ(vrx_statement_display_name(VRX_RUN), nullptr);
  EXPECT_EQ(vrx_statement_display_name(VRX_MONITOR_KEY_CACHE), nullptr);
  EXPECT_EQ(vrx_statement_display_name(1004), nullptr);
}

}  // namespace
