// The list and mapping clause helpers of the statement grammars: number
// lists at their limit, 16-bit lists, name lists with and without a
// separator, "*" or names, assignments, file variables, qualified and
// dotted names, pairs, field mappings with formats, key mappings and MARC
// mappings.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-lists.h"
#include "client/statements/parse/vrx-parser.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_parser_fixture.h"

namespace {

// The parser p_, the error buffer err_ and open(), which puts a new text before the parser, come
// from the ParserText fixture. In these tests -16 means that the input ended or a token of the
// wrong kind came, and -1 that a token of a usable kind was refused for what it says or that a
// limit was passed.
class Lists : public ParserText {
 protected:
};

TEST_F(Lists, NumberListsAtTheirLimit) {
  std::string text;
  // Writes 0,1,2 and so on up to VRX_MAX_NUMBERS - 1, so the last element tells both that the list
  // is complete and that its order was kept.
  for (int i = 0; i < VRX_MAX_NUMBERS; i++) text += (i ? "," : "") + std::to_string(i);
  open(text + ";");
  std::vector<int32_t> n;
  ASSERT_EQ(vrx_parse_number_list(err_, &p_, &n), 0) << err_;
  EXPECT_EQ(n.size(), (size_t)VRX_MAX_NUMBERS);
  EXPECT_EQ(n.back(), VRX_MAX_NUMBERS - 1);
  open(text + ",1;");
  n.clear();
  EXPECT_EQ(vrx_parse_number_list(err_, &p_, &n), -1);
  // At the 4097th number, after the comma that leads to it.
  EXPECT_EQ(std::string(err_), "(1:" + std::to_string(text.size() + 1) + ") too many numbers.");
  open("1, #10, 70000;");
  std::vector<uint16_t> s;
  ASSERT_EQ(vrx_parse_short_list(err_, &p_, &s), 0) << err_;
  // "#10" is hexadecimal, thus 16. A number too large for 16 bits is not refused but keeps its low
  // 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(s, (std::vector<uint16_t>{1, 16, 4464}));
  open("1, x;");
  n.clear();
  EXPECT_EQ(vrx_parse_number_list(err_, &p_, &n), -16);
  // The position is that of the comma at column 2, not of the x at column 4.
  EXPECT_STREQ(err_, "(1:2) 'x' misplaced (a number expected).");
}

TEST_F(Lists, NamesStarsAndJoins) {
  char* text = nullptr;
  int count = -1;
  open("a b c ;");
  // With no separator given, the names simply follow one another until the ";". They come back as
  // one text joined by blanks, together with their count.
  ASSERT_EQ(vrx_parse_star_or_names(err_, &p_, nullptr, &text, &count), 0) << err_;
  EXPECT_STREQ(text, "a b c");
  EXPECT_EQ(count, 3);
  open("* ;");
  ASSERT_EQ(vrx_parse_star_or_names(err_, &p_, ",", &text, &count), 0);
  EXPECT_STREQ(text, "*");
  // Count 0 tells "*" apart from a list of names. The variable held 3 from the parse before, so
  // the 0 must have been written by this call.
  EXPECT_EQ(count, 0);
  open("a, b c");
  std::vector<char*> names;
  // No comma follows b, so the list ends there and leaves c for the next parse.
  ASSERT_EQ(vrx_parse_name_list(err_, &p_, ",", &names), 0);
  ASSERT_EQ(names.size(), 2u);
  char* next = nullptr;
  ASSERT_EQ(vrx_parse_name(err_, &p_, &next), 0);
  EXPECT_STREQ(next, "c");
  open("a,");
  names.clear();
  // A trailing comma has two outcomes. When the input ends after it, the parse fails with -16;
  // when a ";" follows, as in the next case, the list ends normally with one name and the ";" is
  // still there to be read.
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
  // Numbers, strings and words all come back as text, and a string loses its quotes.
  EXPECT_STREQ(values[0], "12");
  EXPECT_STREQ(values[1], "a b");
  EXPECT_STREQ(names[2], "PATH");
  const struct {
    const char* name;
    bool known;
  } variables[] = {{"$FILE.PATH", true}, {"$file.body", true}, {"$XML.LEVEL", true}, {"$NOTES.ATT00.NAME", true},
                   {"$NOTES.ATT07.DATA", true}, {"$NOTES.ATT08.NAME", false}, {"$NOTES.ATT15.DATA", true},
                   {"$NOTES.ATT16.NAME", false}, {"$FILE", false}};
  // Case does not matter, as $file.body shows, and a bare $FILE is not enough. The attachment
  // numbers are no unbroken run: 07 and 15 are known, while 08 and 16 are not.
  for (const auto& v : variables) EXPECT_EQ(vrx_find_file_variable(v.name) >= 0, v.known) << v.name;
  char *name = nullptr, *value = nullptr;
  open("KEY = $FILE.PATH;");
  ASSERT_EQ(vrx_parse_assignment(err_, &p_, true, &name, &value), 0) << err_;
  EXPECT_STREQ(value, "$FILE.PATH");
  open("KEY = $NOTES.ATT08.NAME;");
  EXPECT_EQ(vrx_parse_assignment(err_, &p_, true, &name, &value), -1);
  // Column 23 is the last character of the refused name: it starts at column 7 and has 17
  // characters.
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
  // A part that is not written comes back as an empty string, not as null. The pointers still held
  // "vol" and "field" from the first parse, so this also shows that the call sets all three.
  EXPECT_STREQ(a, "");
  EXPECT_STREQ(b, "table");
  EXPECT_STREQ(c, "");
  char* dotted = nullptr;
  open("db.owner.table ;");
  // The 3 is the exact number of parts asked for, and the separators stay in the result. With only
  // two parts the parse fails where the second "." should stand, at the ";" in column 10.
  ASSERT_EQ(vrx_parse_dotted_name(err_, &p_, ".", 3, &dotted), 0) << err_;
  EXPECT_STREQ(dotted, "db.owner.table");
  open("db.owner ;");
  EXPECT_EQ(vrx_parse_dotted_name(err_, &p_, ".", 3, &dotted), -1);
  EXPECT_STREQ(err_, "(1:10) '.' expected in place of ';'.");
}

TEST_F(Lists, PairsAndFieldMappings) {
  std::vector<char*> names, values, targets;
  open("TITLE AS 'a b', PATH AS /home/user/x-y.txt ;");
  ASSERT_EQ(vrx_parse_pair_list(err_, &p_, "AS", &names, &values), 0) << err_;
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(names[1], "PATH");
  EXPECT_STREQ(values[0], "a b");
  // The value is taken whole up to the blank, although "/" and "." are tokens of their own in
  // ordinary reading.
  EXPECT_STREQ(values[1], "/home/user/x-y.txt");
  EXPECT_EQ(vrx_parse_expect(err_, &p_, ";"), 0);
  open("TITLE = 'a' ;");
  names.clear();
  values.clear();
  EXPECT_EQ(vrx_parse_pair_list(err_, &p_, "AS", &names, &values), -1);
  EXPECT_STREQ(err_, "(1:7) 'AS' expected in place of '='.");

  // Formats are the kernel's words; 0 where none is written.
  std::vector<int> formats;
  names.clear();
  open("BODY FROM col1 (html), SIZE FROM col2, TEXT FROM c3 (Pdf) ;");
  ASSERT_EQ(vrx_parse_format_target_list(err_, &p_, "FROM", &names, &targets, &formats), 0) << err_;
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_STREQ(targets[1], "col2");
  // The words are looked up without regard to case, so "html" and "Pdf" give the numbers of "HTML"
  // and "PDF". The list keeps one entry per mapping, with 0 holding the place of SIZE.
  EXPECT_EQ(formats, (std::vector<int>{ts_intern_format("HTML"), 0, ts_intern_format("PDF")}));
  // Without this check the comparison above would also pass if both sides gave 0 for a format that
  // is not known.
  EXPECT_GT(formats[0], 0);
  const struct {
    const char* text;
    int result;
    const char* message;
  } refusals[] = {
      {"BODY FROM c (NOSUCHFORMATWORDTHATISLONGERTHANTHIRTYTWO) ;", -1,
       "(1:54) unknown format 'NOSUCHFORMATWO...RTHANTHIRTYTWO'"},
      {"BODY FROM c ('html') ;", -16, "(1:19) 'html' misplaced (a symbol expected)."},
      {"BODY FROM c (", -16, "(1:13) unexpected end of input."},
      {"BODY FROM c (html ;", -1, "(1:19) ')' expected in place of ';'."},
  };
  // The messages are compared whole, positions included. An unknown word is reported at its last
  // column: 41 letters from column 14 end at 54. Its text is shortened to the first 14 and last 14
  // characters around three dots.
  for (const auto& r : refusals) {
    open(r.text);
    names.clear();
    EXPECT_EQ(vrx_parse_format_target_list(err_, &p_, "FROM", &names, &targets, &formats), r.result) << r.text;
    EXPECT_STREQ(err_, r.message) << r.text;
  }

  std::vector<char*> references, finals;
  names.clear();
  open("K1 = db/owner/table.col, K2 = a/b/c.d ;");
  // Each reference needs three parts joined by "/", and the name after the "." is returned apart
  // from them, so "a/b/c.d" gives "a/b/c" and "d".
  ASSERT_EQ(vrx_parse_key_mapping_list(err_, &p_, "=", 3, "/", &names, &references, &finals), 0) << err_;
  ASSERT_EQ(names.size(), 2u);
  EXPECT_STREQ(references[0], "db/owner/table");
  EXPECT_STREQ(finals[0], "col");
  EXPECT_STREQ(references[1], "a/b/c");
  EXPECT_STREQ(finals[1], "d");
  open("K1 = db/owner col ;");
  names.clear();
  EXPECT_EQ(vrx_parse_key_mapping_list(err_, &p_, "=", 3, "/", &names, &references, &finals), -1);
  // A token found in place of an expected symbol is reported at its first column, here 15 for
  // "col", unlike a refused name or format word, which is reported at its last.
  EXPECT_STREQ(err_, "(1:15) '/' expected in place of 'col'.");
}

TEST_F(Lists, MarcMappings) {
  std::vector<char*> names, mappings;
  open("TITLE = 245 (a  b), STATUS = $recordStatus, ISBN = 020 ( 'a)' z) ;");
  ASSERT_EQ(vrx_parse_marc_mapping_list(err_, &p_, &names, &mappings), 0) << err_;
  ASSERT_EQ(mappings.size(), 3u);
  EXPECT_STREQ(names[0], "TITLE");
  // The result is the tag, one blank and the text between the parentheses as it was written, so
  // both blanks between a and b survive. In the third mapping the blank after "(" is kept too,
  // which makes two after 020, and the string keeps its quotes.
  EXPECT_STREQ(mappings[0], "245 a  b");
  EXPECT_STREQ(mappings[1], "$recordStatus");
  // A ")" inside a string is no closing parenthesis.
  EXPECT_STREQ(mappings[2], "020  'a)' z");
  EXPECT_EQ(vrx_parse_expect(err_, &p_, ";"), 0);
  // Nested parentheses: the text ends at the first ")".
  open("TITLE = 245 (a (b) c) ;");
  mappings.clear();
  ASSERT_EQ(vrx_parse_marc_mapping_list(err_, &p_, &names, &mappings), 0) << err_;
  // Only the last mapping is looked at. The parse stops right after the ")" that follows b, so c
  // is the next name to be read.
  EXPECT_STREQ(mappings.back(), "245 a (b");
  char* next = nullptr;
  ASSERT_EQ(vrx_parse_name(err_, &p_, &next), 0);
  EXPECT_STREQ(next, "c");
  open("T = 245 () ;");
  ASSERT_EQ(vrx_parse_marc_mapping_list(err_, &p_, &names, &mappings), 0) << err_;
  // The blank after the tag is written even when nothing stands between the parentheses.
  EXPECT_STREQ(mappings.back(), "245 ");
  const struct {
    const char* text;
    int result;
    const char* message;
  } refusals[] = {
      {"T = $NOSUCH ;", -1, "(1:11) unknown MARC variable '$NOSUCH'."},
      {"T = RAWDATA ;", -1, "(1:11) a variable expression required."},
      {"T = 245 (a b", -16, "(1:12) unexpected end of input."},
      {"T = 245 a ;", -1, "(1:9) '(' expected in place of 'a'."},
  };
  // "$NOSUCH" and "RAWDATA" both end at column 11 but are refused with different messages, so the
  // text matters here as much as the code. The open parenthesis fails at column 12, the last
  // character of the input.
  for (const auto& r : refusals) {
    open(r.text);
    EXPECT_EQ(vrx_parse_marc_mapping_list(err_, &p_, &names, &mappings), r.result) << r.text;
    EXPECT_STREQ(err_, r.message) << r.text;
  }
  EXPECT_TRUE(vrx_is_marc_variable("entrymap"));
  // The whole name has to match: "ENTRY" is only the front part of the name accepted above.
  EXPECT_FALSE(vrx_is_marc_variable("ENTRY"));
}

}  // namespace
