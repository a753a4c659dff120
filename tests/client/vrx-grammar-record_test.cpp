// The record, table maintenance, schedule and control statement grammars:
// each form with the node it leaves (conditions cut out as written), and
// each refusal with its exact message, line and column.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "client/hwzm.h"
#include "client/statements/parse/vrx-grammars.h"
#include "client/statements/parse/vrx-parser.h"
#include "tests/client/vrx_parser_fixture.h"

namespace {

// Adds readers for argument slots that hold pointers. The slots carry no type, so the caller must
// know from the statement's code what each one holds.
class RecordGrammar : public ParserText {
 protected:
  // A null slot reads as "(null)", which keeps it distinct from an empty string; building a string
  // from a null pointer would be undefined. Use it for text slots only, because a number would be
  // taken for an address.
  std::string arg(int i) { return node_.args[i] != 0 ? std::string((const char*)node_.args[i]) : "(null)"; }
  // Copies the 32-bit array in one slot, with its length taken from another. A null array is fine
  // when the count is 0 and gives an empty vector.
  std::vector<int> ids(int slot, int count_slot) {
    const int32_t* a = (const int32_t*)node_.args[slot];
    return std::vector<int>(a, a + node_.args[count_slot]);
  }
};

// The two shapes of DELETE get different codes. With a condition, slot 1 is text and slot 2 the
// limit; with row ids, slot 1 is an array and slot 2 its count. Slot 3 is the trash box flag in
// both, so the code must be checked before slots 1 and 2 are read.
TEST_F(RecordGrammar, DeleteForms) {
  ASSERT_EQ(parse("delete from T where KEY = 'a' limit 10 into trash box;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_DELETE);
  EXPECT_EQ(arg(0), "T");
  // The condition starts right after WHERE, so its leading blank is kept, and it ends before the
  // blank in front of LIMIT.
  EXPECT_EQ(arg(1), " KEY = 'a'");
  EXPECT_EQ(node_.args[2], 10);
  EXPECT_EQ(node_.args[3], 1);
  ASSERT_EQ(parse("delete from T;"), 0) << err_;
  // A missing WHERE gives an empty string, not a null pointer, which would read as "(null)" here.
  EXPECT_EQ(arg(1), "");
  EXPECT_EQ(node_.args[2], 0);
  EXPECT_EQ(node_.args[3], 0);
  ASSERT_EQ(parse("delete 5, 7, 9 from T;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_DELETE_OTHER);
  EXPECT_EQ(ids(1, 2), (std::vector<int>{5, 7, 9}));
  EXPECT_EQ(node_.args[3], 0);
  ASSERT_EQ(parse("delete 3 from T into trash box ;"), 0) << err_;
  EXPECT_EQ(node_.args[3], 1);
  // Comments and line breaks inside a condition stay as written.
  ASSERT_EQ(parse("delete from T where A = 1 /* c */\n and B = 2 ;"), 0) << err_;
  EXPECT_EQ(arg(1), " A = 1 /* c */\n and B = 2");
}

// The first statement pins the defaults: offset 0, page length 20, format LITERAL, no cluster
// field and 10 in slot 7. The later ones change them one group at a time.
TEST_F(RecordGrammar, ListingForms) {
  ASSERT_EQ(parse("select * from T;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_SELECT);
  EXPECT_EQ(arg(0), "T");
  EXPECT_EQ(arg(1), "*");
  EXPECT_EQ(arg(2), "");
  EXPECT_EQ(node_.args[3], 0);
  EXPECT_EQ(node_.args[4], 20);
  EXPECT_EQ(arg(5), "LITERAL");
  EXPECT_EQ(arg(6), "");
  EXPECT_EQ(node_.args[7], 10);
  ASSERT_EQ(parse("select A, B from T where X > 1 pageformat = clustered by C 5 pagelength = 50;"), 0) << err_;
  // The commas of the field list are dropped and the names joined by single blanks.
  EXPECT_EQ(arg(1), "A B");
  EXPECT_EQ(arg(2), " X > 1");
  EXPECT_EQ(node_.args[4], 50);
  EXPECT_EQ(arg(5), "CLUSTERED");
  EXPECT_EQ(arg(6), "C");
  // The number after the cluster field replaces the default 10 in slot 7 and is separate from the
  // page length, which is still accepted after it.
  EXPECT_EQ(node_.args[7], 5);
  ASSERT_EQ(parse("select * from T trash box;"), 0) << err_;
  // The trash box form uses the condition slot, holding one fixed word in place of text cut from
  // the statement.
  EXPECT_EQ(arg(2), "TRASHBOX");
  // Options in any order; the last of a kind wins.
  ASSERT_EQ(parse("RETRIEVE A from T where TEXT = 'x' pageoffset = 5 pageformat = csv pageoffset = 7;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_RETRIEVE);
  EXPECT_EQ(node_.args[3], 7);
  EXPECT_EQ(arg(5), "CSV");
}

// An assignment list becomes one blank-separated string of names plus parallel arrays of values
// and lengths, so the first name belongs to the first value and length.
TEST_F(RecordGrammar, AssignmentsKeepTheirValuesAndLengths) {
  ASSERT_EQ(parse("update T set A = 1, B = 'x y' where C = 2 limit 3;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_UPDATE);
  EXPECT_STREQ(node_.table_name, "T");
  EXPECT_STREQ(node_.field_names, "A B");
  ASSERT_EQ(node_.item_count, 2);
  EXPECT_STREQ(node_.values[0], "1");
  EXPECT_STREQ(node_.values[1], "x y");
  EXPECT_EQ(node_.value_lengths[0], 1);
  // Lengths count the value without its quotes: 'x y' is 3 characters, not 5.
  EXPECT_EQ(node_.value_lengths[1], 3);
  EXPECT_STREQ(node_.condition, " C = 2");
  EXPECT_EQ(node_.limit, 3);
  // A quoted stop word is a value of the condition, not its end.
  ASSERT_EQ(parse("update T set A = 1 where K = 'limit' limit 2 ;"), 0) << err_;
  EXPECT_STREQ(node_.condition, " K = 'limit'");
  EXPECT_EQ(node_.limit, 2);
  ASSERT_EQ(parse("delete from T where K = 'into' into trash box ;"), 0) << err_;
  EXPECT_EQ(arg(1), " K = 'into'");
  ASSERT_EQ(parse("insert into T set A = 'v', B = 'x ; -- not a comment' ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_INSERT_INTO);
  EXPECT_STREQ(node_.field_names, "A B");
  // Quotes must be honoured before looking for a statement end or a comment; otherwise this value
  // would be cut at its semicolon.
  EXPECT_STREQ(node_.values[1], "x ; -- not a comment");
  EXPECT_EQ(node_.language, 0);
  EXPECT_EQ(node_.charset, 0);
  ASSERT_EQ(parse("empty T trash box limit 4;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_EMPTY_TRASH_BOX);
  EXPECT_EQ(arg(0), "T");
  EXPECT_EQ(node_.args[1], 4);
  ASSERT_EQ(parse("undelete * from T trash box;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_UNDELETE);
  // The star form is a null list with count 0, so a count of 0 here stands for '*' and not for an
  // empty selection.
  EXPECT_EQ(node_.args[1], 0);
  EXPECT_EQ(node_.args[2], 0);
  ASSERT_EQ(parse("undelete 4, 2 from T trash box;"), 0) << err_;
  // Row ids keep the order in which they were written; they are not sorted.
  EXPECT_EQ(ids(1, 2), (std::vector<int>{4, 2}));
}

// The exact result code is checked as well: in this table -16 goes with a missing number or input
// that runs out, and -1 with the other refusals. Columns count from 0, so a 25-character statement
// that ends too early reports column 25. In "A = -5" the value taken is the '-' alone, which
// leaves the 5 where the semicolon should be.
TEST_F(RecordGrammar, Refusals) {
  std::string many = "delete 0";
  // Starting from "delete 0" and adding 1 to 4096 gives 4097 numbers, one more than a list may
  // hold.
  for (int i = 1; i <= 4096; i++) many += "," + std::to_string(i);
  const struct {
    std::string text;
    int result;
    const char* message;
  } cases[] = {
      {"delete T;", -1, "(1:8) FROM|<number> required."},
      {"undelete T from T trash box;", -1, "(1:10) {* | <rowid>, ...} expected."},
      {"select * from T pageformat = html;", -1, "(1:30) LITERAL|CSV|CLUSTERED required."},
      {"select * from T where X = 1 cluster;", -1, "(1:29) ';' expected in place of 'cluster'."},
      {"update T set A = -5 ;", -1, "(1:19) ';' expected in place of '5'."},
      {"delete 5, from T;", -16, "(1:9) 'from' misplaced (a number expected)."},
      {"delete from T where A = 1", -16, "(1:25) unexpected end of input."},
      {"select * from T where", -16, "(1:21) unexpected end of input."},
      {"insert into T set A = 'v' language = klingon ;", -1, "(1:44) unknown language 'klingon'"},
      {"insert into T A = 1 ;", -1, "(1:15) 'SET' expected in place of 'A'."},
      {many + " from T;", -1, ""},
  };
  for (const auto& c : cases) {
    // The trace is cut to 60 characters so that a failure in the row with thousands of numbers
    // stays readable.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(parse(c.text), c.result);
    // An empty message means that only the result is checked in the loop; that row's text is
    // compared below, without its position.
    if (c.message[0] != 0) {
      EXPECT_STREQ(err_, c.message);
    }
  }
  EXPECT_EQ(parse(many + " from T;"), -1);
  // Skips the closing parenthesis and the blank after it, so the comparison does not depend on the
  // column at which the long list overflows.
  EXPECT_EQ(std::string(err_).substr(std::string(err_).find(')') + 2), "too many numbers.");
}

// For AGE TABLE the count in slot 2 separates three cases: 0 when FOR is omitted, -1 for '*', and
// otherwise the number of names in the slot 1 array. Slot 3 is the SKIPPING number, 10 by default.
TEST_F(RecordGrammar, TableMaintenance) {
  ASSERT_EQ(parse("explain DOC;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_EXPLAIN);
  EXPECT_EQ(arg(0), "DOC");
  EXPECT_EQ(node_.args[1], 0);
  ASSERT_EQ(parse("desc DOC more;"), 0) << err_;
  EXPECT_EQ(node_.args[1], 1);
  ASSERT_EQ(parse("age table DOC;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_AGE_TABLE);
  EXPECT_EQ(node_.args[1], 0);
  EXPECT_EQ(node_.args[2], 0);
  EXPECT_EQ(node_.args[3], 10);
  ASSERT_EQ(parse("age table DOC for *;"), 0) << err_;
  EXPECT_EQ(node_.args[2], -1);
  ASSERT_EQ(parse("age table DOC for TITLE, BODY skipping 3;"), 0) << err_;
  ASSERT_EQ(node_.args[2], 2);
  EXPECT_STREQ(((char**)node_.args[1])[1], "BODY");
  EXPECT_EQ(node_.args[3], 3);
  ASSERT_EQ(parse("load meta field DOC.TIME;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_LOAD_META_FIELD);
  EXPECT_EQ(arg(0), "DOC");
  EXPECT_EQ(arg(1), "TIME");
  // The field is mandatory here: the semicolon is read where a '.' and a name should continue, and
  // is refused as an identifier.
  EXPECT_EQ(parse("load meta field DOC;"), -1);
  EXPECT_STREQ(err_, "(1:20) ';' not allowed for an identifier.");
  for (const char* text : {"list tables;", "show tables;"}) {
    ASSERT_EQ(parse(text), 0) << err_;
    EXPECT_EQ(node_.code, VRX_SHOW_TABLES);
  }
  ASSERT_EQ(parse("optimize table DOC;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_OPTIMIZE_TABLE);
  EXPECT_STREQ(node_.table_name, "DOC");
  // BUILD INDEX has a grammar but no leading keyword.
  open("DOC field TITLE printing to /tmp/build.trace ;");
  // The grammar is called directly on opened text, which therefore starts at the table name; the
  // last check of this test shows that the ordinary entry refuses the same words.
  ASSERT_EQ(vrx_parse_build_index(err_, &p_, &node_), 0) << err_;
  EXPECT_STREQ(node_.table_name, "DOC");
  EXPECT_STREQ(node_.field_name, "TITLE");
  EXPECT_STREQ(node_.text, "/tmp/build.trace");
  EXPECT_EQ(parse("build index DOC ;"), -1);
}

// Slots 1 and 2 tell how a schedule was chosen: a range gives its two ends, '*' gives -1 and -1,
// and a name gives 0 and 0 with the name itself in slot 0.
TEST_F(RecordGrammar, Schedules) {
  ASSERT_EQ(parse("SCHEDULE 3 - 5 OFF;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_SCHEDULE);
  EXPECT_EQ(node_.args[1], 3);
  EXPECT_EQ(node_.args[2], 5);
  EXPECT_EQ(arg(3), "OFF");
  ASSERT_EQ(parse("schedule * on;"), 0) << err_;
  EXPECT_EQ(node_.args[1], -1);
  EXPECT_EQ(node_.args[2], -1);
  EXPECT_EQ(arg(3), "ON");
  ASSERT_EQ(parse("schedule nightly ON;"), 0) << err_;
  EXPECT_EQ(arg(0), "nightly");
  EXPECT_EQ(node_.args[1], 0);
  EXPECT_EQ(node_.args[2], 0);
  const struct {
    const char* time;
    int period, weekday, day, hour, minute;
  } times[] = {
      {"EVERY 90 MIN", 5400, -1, -1, -1, -1}, {"every 2 hour", 7200, -1, -1, -1, -1},
      {"every 31 23:59", -1, -1, 31, 23, 59}, {"EVERY tue 7:30", -1, 2, -1, 7, 30},
      {"every 6:05", -1, -1, -1, 6, 5},       {"on startup", -1, -1, -1, -1, -1},
  };
  // Periods are stored in seconds, so 90 MIN is 90 * 60 = 5400 and 2 hours are 7200. Parts that
  // were not written stay -1. The token after the first number decides its meaning: a unit makes
  // it a period, a ':' makes it an hour, and a further time makes it a day of the month.
  for (const auto& t : times) {
    SCOPED_TRACE(t.time);
    ASSERT_EQ(parse(std::string("attach schedule S, 'sync ;', ") + t.time + " ;"), 0) << err_;
    EXPECT_EQ(node_.code, VRX_ATTACH_SCHEDULE);
    EXPECT_EQ(arg(0), "S");
    EXPECT_EQ(arg(2), "sync ;");
    // Slot 1 is the startup flag; when it is 1 the period and all calendar slots are -1.
    EXPECT_EQ(node_.args[1], strcmp(t.time, "on startup") == 0 ? 1 : 0);
    EXPECT_EQ(node_.args[3], t.period);
    EXPECT_EQ(node_.args[4], t.weekday);
    EXPECT_EQ(node_.args[5], t.day);
    EXPECT_EQ(node_.args[6], t.hour);
    EXPECT_EQ(node_.args[7], t.minute);
  }
  ASSERT_EQ(parse("reconfigure   A = 1\n  B = 'x' ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_RECONFIGURE);
  // RECONFIGURE keeps its text verbatim from right after the keyword, including leading blanks and
  // the line break, and drops only the blank before the semicolon.
  EXPECT_EQ(arg(0), "   A = 1\n  B = 'x'");
  ASSERT_EQ(parse("show conf in detail;"), 0) << err_;
  EXPECT_EQ(node_.variant, 1);
  ASSERT_EQ(parse("list schedules;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_SHOW_SCHEDULES);
  const struct {
    const char* text;
    int result;
    const char* message;
  } refusals[] = {
      {"attach schedule S, 'x', every 24:00 ;", -1, "(1:32) hour 24 out of range."},
      {"attach schedule S, 'x', every 32 1:00 ;", -1, "(1:32) day 32 out of range."},
      {"attach schedule S, 'x', every noon 7:30 ;", -1, "(1:31) invalid day of week 'noon'."},
      {"attach schedule S, 'x', every 5 weeks ;", -1, "(1:33) use SEC, MIN, HOUR or DAY."},
      {"attach schedule S, 'x', every 7:60 ;", -1, "(1:34) minute 60 out of range."},
      {"attach schedule S, 'x', every 7:xx ;", -16, "(1:33) 'xx' misplaced (a number expected)."},
      {"attach schedule S, 'x', every 7:", -16, "(1:32) unexpected end of input."},
      {"attach schedule S, 'x', at noon ;", -1, "(1:23) EVERY|ON expected."},
      {"attach schedule S, 'x', on boot ;", -1, "(1:26) STARTUP expected."},
      {"attach schedule S, 'x', every 99999999 day ;", -1, "(1:42) number too large."},
      {"schedule 'x' on ;", -1, "(1:8) *|<number>|<name> expected."},
      {"schedule 1 maybe ;", -1, "(1:12) ON|OFF expected."},
      {"reconfigure A = 1", -1, "(1:17) unexpected end of input."},
  };
  // The limits are tight: 23:59 and day 31 pass above, while hour 24, minute 60 and day 32 are
  // refused. 99999999 fits in 32 bits by itself, but as days it would be 99999999 * 86400 seconds,
  // which does not.
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text), c.result);
    EXPECT_STREQ(err_, c.message);
  }
}

// Control statements hold other statements as child nodes in their slots. Blocks and compounds
// keep an array in slot 0 and its count in slot 1; IF keeps its condition in slot 0 and the ELSE
// branch in slot 2.
TEST_F(RecordGrammar, ControlStatements) {
  ASSERT_EQ(parse("{ }"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_BLOCK);
  EXPECT_EQ(node_.args[1], 0);
  ASSERT_EQ(parse("( insert into T set A = 1 ; delete from T where A = 2 ; )"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_COMPOUND);
  ASSERT_EQ(node_.args[1], 2);
  T_VRX_STATEMENT** inner = (T_VRX_STATEMENT**)node_.args[0];
  EXPECT_EQ(inner[0]->code, VRX_INSERT_INTO);
  EXPECT_EQ(inner[1]->code, VRX_DELETE);
  ASSERT_EQ(parse("if (true = TRUE) show tables ; else { show tables ; }"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_IF);
  const VrxCondition* c = (const VrxCondition*)node_.args[0];
  EXPECT_EQ(c->op, VRX_OP_EQ);
  EXPECT_EQ(c->left->kind, VRX_OPERAND_TRUTH);
  EXPECT_EQ(((T_VRX_STATEMENT*)node_.args[2])->code, VRX_BLOCK);
  ASSERT_EQ(parse("if (query('select * from T ;') = 'OK') show tables ;"), 0) << err_;
  c = (const VrxCondition*)node_.args[0];
  EXPECT_EQ(c->left->kind, VRX_OPERAND_QUERY);
  // The quoted query keeps its own semicolon, which must not end the surrounding IF.
  EXPECT_STREQ(c->left->text, "select * from T ;");
  // Without ELSE the slot is null, so it must be tested before it is followed.
  EXPECT_EQ(node_.args[2], 0);
  ASSERT_EQ(parse("dump to /tmp/out.txt select * from T ;"), 0) << err_;
  EXPECT_EQ(node_.code, VRX_DUMP_TO);
  EXPECT_EQ(arg(0), "/tmp/out.txt");
  EXPECT_EQ(((T_VRX_STATEMENT*)node_.args[1])->code, VRX_SELECT);
  const struct {
    const char* text;
    int result;
    const char* message;
  } refusals[] = {
      {"( select * from T ; )", -1, "(1:19) uncompoundable statement."},
      {"if ('a') show tables ;", -1, "(1:8) unknown relational operator ')'."},
      {"if ('a' == 'a') show tables ;", -1, "(1:9) expression invalid."},
      {"if (query('selec * from T ;') = 'OK') show tables ;", -1, "QUERY(): (1:5) unknown keyword 'selec'."},
      {"if ('a' = TRUE) show tables ;", 0, ""},
      {"if (true = true)", -1, "(1:16) unexpected end-of-input."},
      {"{ show tables ;", -1, "(1:15) unexpected end-of-input."},
      {"if (x = 'a') show tables ;", -1, "(1:4) expression invalid."},
  };
  for (const auto& r : refusals) {
    // One row is accepted on purpose: comparing a string with TRUE parses, gives 0 and leaves the
    // message empty. A query inside QUERY() is parsed along with the outer statement, and its
    // error position counts within the quoted text: 'selec' ends at column 5 there. SELECT is
    // refused inside parentheses, where INSERT and DELETE were accepted above.
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parse(r.text), r.result);
    EXPECT_STREQ(err_, r.message);
  }
}

}  // namespace
