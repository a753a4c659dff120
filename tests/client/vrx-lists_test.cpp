// The list and mapping clause helpers of the statement grammars: number
// lists at their limit, 16-bit lists, name lists with and without a
// separator, "*" or names, assignments, file variables, qualified and
// dotted names.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"
#include "tests/client/vrx_parser_fixture.h"

namespace {

class Lists : public ParserText {
 protected:
};

TEST_F(Lists, NumberListsAtTheirLimit) {
  std::string text;
  for (int i = 0; i < VRX_MAX_NUMBERS; i++) text += (i ? "," : "") + std::to_string(i);
  open(text + ";");
  std::vector<int32_t> n;
  ASSERT_EQ(vrx_parse_number_list(err_, &p_, &n), 0) << err_;
  EXPECT_EQ(n.size(), (size_t)VRX_MAX_NUMBERS);
  EXPECT_EQ(n.back(), VRX_MAX_NUMBERS - 1);
  open(text + ",1;");
  n.clear();
  EXPECT_EQ(vrx_parse_number_list(err_, &p_, &n), -1);
  EXPECT_NE(strstr(err_, ") too many numbers."), nullptr) << err_;
  open("1, #10, 70000;");
  std::vector<uint16_t> s;
  ASSERT_EQ(vrx_parse_short_list(err_, &p_, &s), 0) << err_;
  EXPECT_EQ(s, (std::vector<uint16_t>{1, 16, 4464}));
  open("1, x;");
  n.clear();
  EXPECT_EQ(vrx_parse_number_list(err_, &p_, &n), -16);
  EXPECT_STREQ(err_, "(1:2) 'x' misplaced (a number expected).");
}

TEST_F(Lists, NamesStarsAndJoins) {
  char* text = nullptr;
  int count = -1;
  open("a b c ;");
  ASSERT_EQ(vrx_parse_star_or_names(err_, &p_, nullptr, &text, &count), 0) << err_;
  EXPECT_STREQ(text, "a b c");
  EXPECT_EQ(count, 3);
  open("* ;");
  ASSERT_EQ(vrx_parse_star_or_names(err_, &p_, ",", &text, &count), 0);
  EXPECT_STREQ(text, "*");
  EXPECT_EQ(count, 0);
  open("a, b c");
  std::vector<char*> names;
  ASSERT_EQ(vrx_parse_name_list(err_, &p_, ",", &names), 0);
  ASSERT_EQ(names.size(), 2u);
  char* next = nullptr;
  ASSERT_EQ(vrx_parse_name(err_, &p_, &next), 0);
  EXPECT_STREQ(next, "c");
  open("a,");
  names.clear();
  EXPECT_EQ(vrx_parse_name_list(err_, &p_, ",", &names), -16);
  EXPECT_STREQ(err_, "(1:2) unexpected end of input.");
  open("a, ;");
  names.clear();
  EXPECT_EQ(vrx_parse_name_list(err_, &p_, ",", &names), 0);
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(vrx_parse_expect(err_, &p_, ";"), 0);
}

TEST_F(Lists, AssignmentsAndFileVariables) {
  open("SIZE = 12, TITLE = 'a b', PATH = word;");
  std::vector<char*> names, values;
  ASSERT_EQ(vrx_parse_assignment_list(err_, &p_, false, &names, &values), 0) << err_;
  ASSERT_EQ(values.size(), 3u);
  EXPECT_STREQ(values[0], "12");
  EXPECT_STREQ(values[1], "a b");
  EXPECT_STREQ(names[2], "PATH");
  const struct {
    const char* name;
    bool known;
  } variables[] = {{"$FILE.PATH", true}, {"$file.body", true}, {"$XML.LEVEL", true}, {"$NOTES.ATT00.NAME", true},
                   {"$NOTES.ATT07.DATA", true}, {"$NOTES.ATT08.NAME", false}, {"$NOTES.ATT15.DATA", true},
                   {"$NOTES.ATT16.NAME", false}, {"$FILE", false}};
  for (const auto& v : variables) EXPECT_EQ(vrx_find_file_variable(v.name) >= 0, v.known) << v.name;
  char *name = nullptr, *value = nullptr;
  open("KEY = $FILE.PATH;");
  ASSERT_EQ(vrx_parse_assignment(err_, &p_, true, &name, &value), 0) << err_;
  EXPECT_STREQ(value, "$FILE.PATH");
  open("KEY = $NOTES.ATT08.NAME;");
  EXPECT_EQ(vrx_parse_assignment(err_, &p_, true, &name, &value), -1);
  EXPECT_STREQ(err_, "(1:23) no such variable '$NOTES.ATT08.NAME'.");
}

TEST_F(Lists, QualifiedAndDottedNames) {
  char *a = nullptr, *b = nullptr, *c = nullptr;
  open("/vol/table.field ;");
  ASSERT_EQ(vrx_parse_qualified_name(err_, &p_, &a, &b, &c), 0) << err_;
  EXPECT_STREQ(a, "vol");
  EXPECT_STREQ(b, "table");
  EXPECT_STREQ(c, "field");
  open("table ;");
  ASSERT_EQ(vrx_parse_qualified_name(err_, &p_, &a, &b, &c), 0) << err_;
  EXPECT_STREQ(a, "");
  EXPECT_STREQ(b, "table");
  EXPECT_STREQ(c, "");
  char* dotted = nullptr;
  open("db.owner.table ;");
  ASSERT_EQ(vrx_parse_dotted_name(err_, &p_, ".", 3, &dotted), 0) << err_;
  EXPECT_STREQ(dotted, "db.owner.table");
  open("db.owner ;");
  EXPECT_EQ(vrx_parse_dotted_name(err_, &p_, ".", 3, &dotted), -1);
  EXPECT_STREQ(err_, "(1:10) '.' expected in place of ';'.");
}

}  // namespace
