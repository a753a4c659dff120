// The grammars of the index, keyword and dictionary statements: the slots
// and fields they fill with their defaults, the lists of row ids and
// positions, and the refusals (a number the statement needs refuses it when
// missing; COUNT and KEYNO take no page length).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-lists.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_parser_fixture.h"

namespace {

using IndexGrammar = ParserText;

// Each row gives a statement, the node code it must produce and the slots in argument order, so an
// omitted clause shows up as its default. For VIEW INDEX the fifth slot tells which clause was
// written: 2 for none, 0 for KEYWORD, 1 for PATTERN, 3 for COUNT, 4 for KEYNO. KEYNO puts its
// number in the fourth slot and 0 in the third, where the other forms hold text. The last two
// slots are page offset and page length, 0 and 30 unless given.
TEST_F(IndexGrammar, SlotsAndDefaults) {
  const struct {
    const char* text;
    int code;
    std::vector<Slot> slots;
  } cases[] = {
      {"view index to DOC.TITLE;", VRX_VIEW_INDEX, {T("DOC"), T("TITLE"), T(""), N(0), N(2), N(0), N(30)}},
      {"view index to DOC.TITLE keyword = 'seoul' pageoffset = 30 pagelength = 10;",
       VRX_VIEW_INDEX,
       {T("DOC"), T("TITLE"), T("seoul"), N(0), N(0), N(30), N(10)}},
      {"view index to DOC.TITLE pattern = 'se*' pagelength = 5;",
       VRX_VIEW_INDEX,
       {T("DOC"), T("TITLE"), T("se*"), N(0), N(1), N(0), N(5)}},
      {"view index to DOC.TITLE count ('se*') pageoffset = 4;",
       VRX_VIEW_INDEX,
       {T("DOC"), T("TITLE"), T("se*"), N(0), N(3), N(4), N(30)}},
      {"view index to DOC.TITLE keyno = 15;", VRX_VIEW_INDEX, {T("DOC"), T("TITLE"), N(0), N(15), N(4), N(0), N(30)}},
      {"put index summary of DOC.TITLE to /tmp/sum.txt;",
       VRX_PUT_INDEX_SUMMARY,
       {T("DOC"), T("TITLE"), T("/tmp/sum.txt")}},
      {"extract keywords from query 'text' compound_level = 2;",
       VRX_EXTRACT_KEYWORD,
       {T("QUERY"), T("text"), N(0), N(0), N(20), N(2)}},
      {"extract keywords from document 'text' pagelength = 7;",
       VRX_EXTRACT_KEYWORD,
       {T("DOCUMENT"), T("text"), N(0), N(0), N(7), N(-1)}},
      {"expand query 'word';", VRX_EXPAND_QUERY, {T("word"), N(0), N(0)}},
      {"extract features from record 120 KW;", VRX_EXTRACT_FEATURES, {N(120), T("KW")}},
      {"extract features from record 120;", VRX_EXTRACT_FEATURES, {N(120), T("")}},
      {"control morpheme dictionary operation load /data/k2.txt;",
       VRX_CONTROL_MORPHEME,
       {T("LOAD"), T("/data/k2.txt"), N(0), N(0)}},
      {"reload user dic for stop word /data/stop.txt;",
       VRX_RELOAD_USER_DIC,
       {T("/data/stop.txt"), T("STOP WORD"), N(0), N(0)}},
      {"RELOAD USER DIC FOR Coined Word 'c.txt';", VRX_RELOAD_USER_DIC, {T("c.txt"), T("COINED WORD"), N(0), N(0)}},
      {"reload user dic for synonym s.txt;", VRX_RELOAD_USER_DIC, {T("s.txt"), T("SYNONYM"), N(0), N(0)}},
      {"reload user dic for word weight w.txt;", VRX_RELOAD_USER_DIC, {T("w.txt"), T("WORD WEIGHT"), N(0), N(0)}},
  };
  // The parse result is asserted, not merely expected: after a refusal the node has no meaningful
  // slots to compare, so the test stops at that row and prints the parser's message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse(c.text), 0) << err_;
    expect_slots(c.code, c.slots);
  }
}

// The two ids sit in different slots per statement: 2 and 3 for EXTRACT KEYWORDS and RELOAD USER
// DIC, 1 and 2 for EXPAND QUERY. They are compared with the intern functions, so the test does not
// depend on the numbers behind the names.
TEST_F(IndexGrammar, LanguageAndCharsetClauses) {
  ASSERT_EQ(parse("extract keywords from document 'x' language = korean charset = euckr;"), 0) << err_;
  EXPECT_EQ(node_.args[2], ts_intern_language("korean"));
  EXPECT_EQ(node_.args[3], ts_intern_charset("euckr"));
  // Zero is also what an omitted clause leaves, so without this check the comparison above could
  // pass with both sides 0.
  EXPECT_NE(node_.args[2], 0);
  ASSERT_EQ(parse("expand query 'x' language = korean;"), 0) << err_;
  EXPECT_EQ(node_.args[1], ts_intern_language("korean"));
  EXPECT_EQ(node_.args[2], 0);
  ASSERT_EQ(parse("reload user dic for stop word x.txt charset = utf8;"), 0) << err_;
  EXPECT_EQ(node_.args[2], 0);
  EXPECT_EQ(node_.args[3], ts_intern_charset("utf8"));
  // An unknown name refuses the whole statement instead of falling back to the default id 0.
  EXPECT_LT(parse("expand query 'x' language = klingon;"), 0);
  EXPECT_NE(strstr(err_, "unknown language 'klingon'"), nullptr) << err_;
}

// Slots 0 to 3 hold the action, table, field and keyword for both actions; the rest depends on the
// action. DELETE has a 32-bit row id array in slot 4 and its count in slot 5. INSERT has one row
// id in slot 4, a 16-bit position array in slot 5 and its count in slot 6.
TEST_F(IndexGrammar, EditIndexLists) {
  ASSERT_EQ(parse("edit index to DOC.TITLE keyword = 'x' delete;"), 0) << err_;
  EXPECT_STREQ((const char*)node_.args[0], "DELETE");
  EXPECT_STREQ((const char*)node_.args[1], "DOC");
  EXPECT_STREQ((const char*)node_.args[2], "TITLE");
  EXPECT_STREQ((const char*)node_.args[3], "x");
  // DELETE without a list leaves a null array with the largest 32-bit count, so a reader must test
  // the pointer before using the count to walk it.
  EXPECT_EQ(node_.args[4], 0);
  EXPECT_EQ(node_.args[5], 2147483647);
  ASSERT_EQ(parse("edit index to DOC.TITLE keyword = 'x' delete 3, 4;"), 0) << err_;
  // The count is asserted before the array is read, so a short list ends the test instead of
  // reading past its end.
  ASSERT_EQ(node_.args[5], 2);
  EXPECT_EQ(((int32_t*)node_.args[4])[0], 3);
  EXPECT_EQ(((int32_t*)node_.args[4])[1], 4);
  // The comma after INSERT is optional; positions are 16-bit.
  for (const char* text : {"edit index to DOC.TITLE keyword = 'x' insert, 12 3, 7, 65537;",
                           "edit index to DOC.TITLE keyword = 'x' insert 12 3, 7, 65537;"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(parse(text), 0) << err_;
    EXPECT_STREQ((const char*)node_.args[0], "INSERT");
    EXPECT_EQ(node_.args[4], 12);
    ASSERT_EQ(node_.args[6], 3);
    const uint16_t* p = (const uint16_t*)node_.args[5];
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[1], 7);
    // 65537 is 65536 + 1, so storing it in 16 bits leaves 1.
    EXPECT_EQ(p[2], 1);
  }
  // INSERT with a row id alone is accepted and leaves a null array with count 0, unlike DELETE,
  // whose missing list has a huge count.
  ASSERT_EQ(parse("edit index to DOC.TITLE keyword = 'x' insert 12;"), 0) << err_;
  EXPECT_EQ(node_.args[5], 0);
  EXPECT_EQ(node_.args[6], 0);
  // 4096 numbers fit; the 4097th is refused.
  std::string ids;
  // The separator goes before each number except the first, giving "0, 1, 2" and so on with no
  // trailing comma, which the grammar would refuse.
  for (int i = 0; i < VRX_MAX_NUMBERS; i++) ids += (i ? ", " : "") + std::to_string(i);
  ASSERT_EQ(parse("edit index to D.T keyword = 'x' delete " + ids + ";"), 0) << err_;
  EXPECT_EQ(node_.args[5], VRX_MAX_NUMBERS);
  // The extra number is a small one already in the list, so it is the count that is refused and
  // not the value.
  EXPECT_LT(parse("edit index to D.T keyword = 'x' delete " + ids + ", 1;"), 0);
  EXPECT_NE(strstr(err_, "too many numbers."), nullptr) << err_;
}

// This statement fills named members of the node instead of the numbered argument slots the other
// tests here read.
TEST_F(IndexGrammar, SuggestionDictionaryFields) {
  ASSERT_EQ(parse("control query suggestion dictionary operation acquire from DOC (TITLE, BODY) limit 500 "
                  "language = korean;"),
            0)
      << err_;
  EXPECT_EQ(node_.code, VRX_BUILD_DATA);
  EXPECT_STREQ(node_.table_name, "DOC");
  ASSERT_EQ(node_.item_count, 2);
  EXPECT_STREQ(node_.names[0], "TITLE");
  EXPECT_STREQ(node_.names[1], "BODY");
  EXPECT_EQ(node_.limit, 500);
  EXPECT_EQ(node_.language, ts_intern_language("korean"));
  EXPECT_EQ(node_.charset, 0);
  // An empty field list; LIMIT directly before LANGUAGE keeps the limit 0.
  ASSERT_EQ(parse("control query suggestion dictionary operation acquire from DOC () limit language = korean;"), 0)
      << err_;
  // The previous parse left 2 fields and a limit of 500, so the zeros also show that nothing
  // carries over from one parse to the next.
  EXPECT_EQ(node_.item_count, 0);
  EXPECT_EQ(node_.limit, 0);
  EXPECT_EQ(node_.language, ts_intern_language("korean"));
}

// A comma promises another number, so "delete 1, ;" fails at the semicolon. Two-word dictionary
// names are read word by word, which is why STOP without WORD complains about the next token, and
// a path is split too, so only its first '/' is named.
TEST_F(IndexGrammar, Refusals) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"view index to DOC.TITLE count ('se*') pagelength = 10;", "';' expected in place of 'pagelength'."},
      {"view index to DOC.TITLE keyno = 1 pagelength = 10;", "';' expected in place of 'pagelength'."},
      {"view index to DOC.TITLE keyno = ;", "';' misplaced (a number expected)."},
      {"view index DOC.TITLE;", "'TO' expected in place of 'DOC'."},
      {"edit index to DOC.TITLE keyword = 'x';", "(1:37) INSERT|DELETE required."},
      {"edit index to DOC.TITLE keyword = 'x' insert;", "';' misplaced (a number expected)."},
      {"edit index to DOC.TITLE keyword = 'x' delete 1, ;", "';' misplaced (a number expected)."},
      {"extract keywords from text 'x';", "(1:21) DOCUMENT | QUERY expected."},
      {"extract features from record;", "';' misplaced (a number expected)."},
      {"put index summary of DOC.TITLE /tmp/x;", "'TO' expected in place of '/'."},
      {"control morpheme dictionary operation acquire x;", "(1:37) LOAD expected."},
      {"reload user dic for stop x.txt;", "'WORD' expected in place of 'x'."},
      {"reload user dic for grammar x.txt;", "'grammar' unexpected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Any negative result counts as a refusal here, and the message is searched for a fragment, so
    // most rows need no line and column.
    EXPECT_LT(parse(c.text), 0);
    EXPECT_NE(strstr(err_, c.message), nullptr) << err_;
  }
}

}  // namespace
