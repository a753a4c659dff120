// The record statements on a running local engine, as statement text
// through VRXC_Query: the pages of SELECT and RETRIEVE with their exact
// text, the totals of UPDATE, DELETE, EMPTY TRASH BOX and UNDELETE, LIMIT,
// compounds as one transaction, IF with QUERY operands and DUMP TO.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "client/api/vrxc-query.h"
#include "client/hwzm.h"
#include "client/statements/exec/vrx-exec-show.h"
#include "client/statements/parse/vrx-statement.h"
#include "client/statements/run/vrx-context.h"
#include "client/statements/run/vrx-interpreter.h"
#include "src-ts/hwzl.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

// The report tests spell out these three fields and three indexes, down to types and order, so a
// change here needs one in ReportsOfTablesAndVolumes. Tabs part a field's name from its type.
const char* kSchema =
    "create volume by force file ;use volume file ;"
    "create table T(K\tstring verbatim primary,N\tint32 null,G\tstring verbatim null) ;"
    "create index T_K on T (K) ;create index T_N on T (N) ;create index T_G on T (G) ;";

// Gives every test a volume of its own with an empty table T, and a way to run statement text and
// look at the pages it delivers. The text goes through VRXC_Query, whose callback stores the pages
// in pages_, while messages land in err_. The selected volume stays in current_ from one run to
// the next, which is why the tests need no USE VOLUME after the schema.
class Records : public LocalLink {
 protected:
  // The aggregated volume web serves the refusals and the "Virtual" row of SHOW VOLUMES; no test
  // here reads records through it.
  std::string more_conf() override {
    return volume_conf("file") + "VOLUME = web, { //127.0.0.1:1/docs }\n";
  }
  void SetUp() override {
    LocalLink::SetUp();
    // A failed ASSERT in the base SetUp leaves that function alone, not this one. Without the test
    // the schema would run on a link that may not have come up.
    if (HasFatalFailure()) return;
    ASSERT_EQ(run(kSchema), 0) << err_;
  }
  // The pages are reset first, so pages_ holds those of the latest run and no others. With
  // stop_after at 0 the paging goes on to the last page; a 1 makes the callback end it after the
  // first.
  int run(const std::string& text, int stop_after = 0) {
    pages_ = VrxPages();
    pages_.stop_after = stop_after;
    return VRXC_Query(err_, link_, "", current_, text.c_str(), vrx_keep_page, &pages_);
  }
  // n records K = k<i>, N = i, G = "a" for even i and "b" for odd, in one
  // compound.
  void insert(int n, int from = 0) {
    // The parentheses make one compound of the inserts. In a fresh table record k<i> gets ROWID i,
    // which later tests use to address records by number: with 30 records, ROWID 3 is k3, whose G
    // is "b".
    std::string text = "(";
    for (int i = from; i < from + n; i++)
      text += "insert into T set K = 'k" + std::to_string(i) + "', N = " + std::to_string(i) + ", G = '" +
              (i % 2 == 0 ? "a" : "b") + "' ;";
    ASSERT_EQ(run(text + ")"), 0) << err_;
  }
  // The K values that the condition selects, in the order of the pages.
  std::vector<std::string> keys(const std::string& where = "") {
    // The page length must exceed the number of records, because the last page alone is read below
    // and a "Continue" prompt would pass for a key. EXPECT stands here since ASSERT cannot be used
    // in a function that returns a value. The call replaces err_ and pages_, so look at those of
    // an earlier run before calling it.
    EXPECT_EQ(run("select K from T " + where + " pageformat = csv pagelength = 10000 ;"), 0) << err_;
    std::vector<std::string> out;
    if (pages_.seen.empty()) return out;
    // CSV gives one key per line. The closing total is dropped by its first word, so a key
    // beginning with "Total " would be lost too.
    for (const std::string& line : vrx_lines(pages_.seen.back().output))
      if (line.rfind("Total ", 0) != 0) out.push_back(line);
    return out;
  }
  char current_[64] = "";
  VrxPages pages_;
};

// The expected text of one whole record. The number in parentheses is the length of the value as
// text: for k20 the lines are "K (3): k20" and "N (2): 20". The length of G is fixed at 1, so g
// must be a single character.
std::string literal(int position, int total, int row, const std::string& key, int n, const char* g) {
  std::string ns = std::to_string(n);
  return "---------- " + std::to_string(position) + " of total " + std::to_string(total) + " (ROWID " +
         std::to_string(row) + ") ---------\nK (" + std::to_string(key.size()) + "): " + key + "\nN (" +
         std::to_string(ns.size()) + "): " + ns + "\nG (1): " + g + "\n";
}

TEST_F(Records, SelectPagesThroughTheCallback) {
  // At the default of 20 records a page, 45 records make pages of 20, 20 and 5, enough to see a
  // first, a middle and a last page.
  insert(45);
  ASSERT_EQ(run("select * from T ;"), 0) << err_;
  ASSERT_EQ(pages_.seen.size(), 3u);
  std::string first;
  for (int i = 0; i < 20; i++) first += literal(i, 45, i, "k" + std::to_string(i), i, i % 2 ? "b" : "a");
  EXPECT_EQ(pages_.seen[0].output, first + "20 of 45 records displayed. Continue(Y/n)? ");
  // The callback's more is 1 on the first page, 2 on a later one that has a successor, and 0 on
  // the last, which ends with the total in place of the prompt.
  EXPECT_EQ(pages_.seen[0].more, 1);
  // The first 45 characters take in position, total and ROWID, so this shows that the second page
  // goes on at position 20 with nothing skipped or repeated.
  EXPECT_EQ(pages_.seen[1].output.substr(0, 45), literal(20, 45, 20, "k20", 20, "a").substr(0, 45));
  EXPECT_NE(pages_.seen[1].output.find("\n40 of 45 records displayed. Continue(Y/n)? "), std::string::npos);
  EXPECT_EQ(pages_.seen[1].more, 2);
  std::string last;
  for (int i = 40; i < 45; i++) last += literal(i, 45, i, "k" + std::to_string(i), i, i % 2 ? "b" : "a");
  EXPECT_EQ(pages_.seen[2].output, last + "Total 45 records.\n");
  EXPECT_EQ(pages_.seen[2].more, 0);
  // A callback that clears more ends the paging; the text goes on.
  ASSERT_EQ(run("select K from T pagelength = 10 ;select K from T where K = 'k3' pageformat = csv ;", 1), 0) << err_;
  // One page comes from each SELECT. Left to run, the first would have given five pages of up to
  // 10 records.
  ASSERT_EQ(pages_.seen.size(), 2u);
  EXPECT_EQ(pages_.seen[1].output, "k3\nTotal 1 record.\n");
}

TEST_F(Records, PageOptionsAndEdges) {
  insert(30);
  // The count in the prompt is the offset plus the records shown. For G = 'a' the 15 hits are k0,
  // k2 and so on, so offset 12 is k24, and a page length of 0 still shows one record: 13 of 15.
  // Offset 5 with length 10 ends at 15 of 30. Columns follow the order of the select list, as
  // "7,k7" shows.
  const struct {
    const char* text;
    std::string output;
  } cases[] = {
      {"select K, N from T where G = 'x' ;", "Total 0 record.\n"},
      {"select N, K from T where K = 'k7' pageformat = csv ;", "7,k7\nTotal 1 record.\n"},
      {"select K from T where G = 'a' pageoffset = 12 pagelength = 0 pageformat = csv ;",
       "k24\n13 of 15 records displayed. Continue(Y/n)? "},
      {"select K from T pageoffset = 5 pagelength = 10 pageformat = csv ;",
       "k5\nk6\nk7\nk8\nk9\nk10\nk11\nk12\nk13\nk14\n15 of 30 records displayed. Continue(Y/n)? "},
      {"select K from T trash box ;", "Total 0 record.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(run(c.text, 1), 0) << err_;
    ASSERT_FALSE(pages_.seen.empty());
    EXPECT_EQ(pages_.seen[0].output, c.output);
  }
  // The first page of an offset shows the headers from the offset on.
  ASSERT_EQ(run("select K from T pageoffset = 5 pagelength = 10 ;", 1), 0) << err_;
  // Searching backwards from position 0 tests for a prefix. The offset counts from 0, so the page
  // runs from position 5 to 14.
  EXPECT_EQ(pages_.seen[0].output.rfind("---------- 5 of total 30 (ROWID 5) ---------\nK (2): k5\n", 0), 0u);
  EXPECT_NE(pages_.seen[0].output.find("---------- 14 of total 30"), std::string::npos);
  EXPECT_EQ(run("select * from NOPE ;"), -1);
  EXPECT_STRNE(err_, "");
  // The clustered format is refused when the statement runs; just the telling part of the message
  // is compared.
  EXPECT_EQ(run("select * from T pageformat = clustered by K ;"), -1);
  EXPECT_NE(strstr(err_, "not installed"), nullptr) << err_;
}

TEST_F(Records, RetrieveShowsRelevance) {
  insert(3);
  ASSERT_EQ(run("retrieve K from T where G = 'a' ;"), 0) << err_;
  ASSERT_EQ(pages_.seen.size(), 1u);
  // The position counts the hits and the ROWID names the stored record: k1 has G = 'b', so the
  // second hit is position 1 with ROWID 2. The relevance is 10000 for the first hit and 9998 for
  // the second.
  EXPECT_EQ(pages_.seen[0].output,
            "---------- 0 of total 2 (ROWID 0, REL 10000) ---------\nK (2): k0\n"
            "---------- 1 of total 2 (ROWID 2, REL 9998) ---------\nK (2): k2\nTotal 2 records.\n");
  // SELECT never prints a relevance.
  ASSERT_EQ(run("select K from T where G = 'a' ;"), 0) << err_;
  EXPECT_EQ(pages_.seen[0].output,
            "---------- 0 of total 2 (ROWID 0) ---------\nK (2): k0\n"
            "---------- 1 of total 2 (ROWID 2) ---------\nK (2): k2\nTotal 2 records.\n");
}

TEST_F(Records, ChangesReportTheirTotals) {
  insert(30);
  // The cases build on one another, so their order matters. Of 30 records 15 start with G = 'a'; 4
  // become 'c' and come back, then 10 are deleted and 5 go to the trash box and return. ROWIDs 1,
  // 3 and 5 belong to 'b' records, so deleting them leaves the 5 as they are. Bringing back 3
  // leaves two in the trash box, which the first EMPTY counts and the second no longer finds.
  const struct {
    const char* text;
    const char* message;
    size_t left_a;  // records of G = 'a' afterwards
  } cases[] = {
      {"update T set G = 'c' where G = 'a' limit 4 ;", "Total 4 records.", 11},
      {"update T set G = 'a' where G = 'c' ;", "Total 4 records.", 15},
      {"update T set G = 'a' where G = 'nothing' ;", "Total 0 record.", 15},
      {"delete from T where G = 'a' limit 10 ;", "Total 10 records.", 5},
      {"delete from T where G = 'a' into trash box ;", "Total 5 records.", 0},
      {"undelete * from T trash box ;", "Total 5 records.", 5},
      {"delete 1, 3, 5 from T into trash box ;", "Total 3 records.", 5},
      {"undelete 3 from T trash box ;", "Total 1 record.", 5},
      {"empty T trash box ;", "Total 2 records.", 5},
      {"empty T trash box ;", "Total 0 record.", 5},
      {"delete from T where G = 'a' limit 1 into trash box ;", "Total 1 record.", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(run(c.text), 0) << err_;
    // A change that succeeds reports its total in err_, so text there does not mean failure; the
    // return value does. It must be compared before keys() runs another statement.
    EXPECT_STREQ(err_, c.message);
    EXPECT_EQ(keys("where G = 'a'").size(), c.left_a);
  }
  // 4 records of 'a' remain, and of the 15 of 'b' the two emptied from the trash box, k1 and k5,
  // are gone: 17.
  EXPECT_EQ(keys().size(), 4u + 15u - 2u + 0u);
}

}  // namespace

namespace {

TEST_F(Records, CompoundsKeepAllOrNothing) {
  insert(2);
  // The second insert repeats a primary key: the first leaves no trace.
  EXPECT_LT(run("( insert into T set K = 'new', N = 1 ; insert into T set K = 'k1', N = 2 ; )"), 0);
  // Looks for part of the message, so that its other words may change.
  EXPECT_NE(strstr(err_, "duplicated primary key"), nullptr) << err_;
  EXPECT_EQ(keys(), (std::vector<std::string>{"k0", "k1"}));
  // Insert, update and delete as one transaction.
  ASSERT_EQ(run("( insert into T set K = 'k2', N = 2, G = 'a' ; update T set G = 'z' where G = 'a' ;"
                " delete from T where K = 'k1' ; delete 0 from T ; )"),
            0)
      << err_;
  // The statements see each other's changes: the new k2 has G = 'a' and is turned to 'z' together
  // with k0. Then k1 goes by its key and k0 by its ROWID 0, which leaves k2.
  EXPECT_EQ(keys(), (std::vector<std::string>{"k2"}));
  EXPECT_EQ(keys("where G = 'z'"), (std::vector<std::string>{"k2"}));
  // A failure after changes of every kind rolls all of them back.
  EXPECT_LT(run("( update T set G = 'y' where G = 'z' ; insert into T set K = 'k3' ; delete from T ;"
                " undelete 7 from NOPE trash box ; )"),
            0);
  EXPECT_EQ(keys(), (std::vector<std::string>{"k2"}));
  // The key alone would not show that the update was undone: k2 would be listed with G = 'y' as
  // well.
  EXPECT_EQ(keys("where G = 'z'"), (std::vector<std::string>{"k2"}));
  // A compound without statements is accepted and does nothing.
  EXPECT_EQ(run("( )"), 0) << err_;
}

TEST_F(Records, ConditionsChooseTheirBranch) {
  // QUERY runs its text and yields 'OK' on success; on failure it yields a text that, for a
  // missing table, holds the table's name. The operator ] asks whether the left string contains
  // the right one, equal strings included. Strings are compared by character code, so 'B' (66) is
  // not greater than 'a' (97). TRUE and FALSE are written without quotes, in either case.
  const struct {
    const char* condition;
    const char* chosen;  // the K the branch inserts
  } cases[] = {
      {"query('select * from T ;') = 'OK'", "then"},
      {"query('select * from NOPE ;') = 'OK'", "else"},
      {"query('select * from NOPE ;') ] 'NOPE'", "then"},
      {"true = TRUE", "then"},
      {"true = false", "else"},
      {"'abc' ] 'b'", "then"},
      {"'abc' ] 'abc'", "then"},
      {"'abc' ] 'x'", "else"},
      {"'abc' [ 'b'", "else"},
      {"'abc' [ 'abc'", "then"},
      {"'abc' [ 'x'", "then"},
      {"'a' < 'b'", "then"},
      {"'b' <= 'a'", "else"},
      {"'B' > 'a'", "else"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    // K is the primary key, so the number keeps a branch chosen twice from being refused as a
    // duplicate. The second case, for example, must insert "else1".
    std::string n = std::to_string(i++);
    ASSERT_EQ(run(std::string("if (") + c.condition + ") insert into T set K = 'then" + n +
                  "' ; else insert into T set K = 'else" + n + "' ;"),
              0)
        << err_;
    EXPECT_EQ(keys("where K = '" + std::string(c.chosen) + n + "'").size(), 1u);
  }
  // Operands of two different types are a conflict; two truth values are of one type but have no
  // order and no containment, so there the operator itself is refused. The messages call ] and [
  // by the names '>>' and '<<'.
  const struct {
    const char* text;
    const char* message;
  } refusals[] = {
      {"if ('a' = TRUE) show tables ;", "'=': operand type conflict."},
      {"if (true < false) show tables ;", "'<': operand type not applicable."},
      {"if (true ] false) show tables ;", "'>>': operand type not applicable."},
      {"if ('a' [ false) show tables ;", "'<<': operand type conflict."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(run(r.text), -1);
    EXPECT_STREQ(err_, r.message);
  }
}

TEST_F(Records, DumpToWritesEveryPageWithoutPrompts) {
  // More records than the default page of 20, so a prompt would show up in the file if the dump
  // paged like a SELECT on the screen.
  insert(45);
  std::string path = dir_ + "/dump.txt";
  ASSERT_EQ(run("dump to '" + path + "' select K from T pageformat = csv ;"), 0) << err_;
  ASSERT_EQ(pages_.seen.size(), 1u);
  // The callback is still called once, with empty text, because the records went to the file.
  EXPECT_EQ(pages_.seen[0].output, "");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string want;
  for (int i = 0; i < 45; i++) want += "k" + std::to_string(i) + "\n";
  EXPECT_EQ(text, want + "Total 45 records.\n");
  // A shorter second dump leaves nothing of the first.
  ASSERT_EQ(run("dump to '" + path + "' select K from T where K = 'k1' pageformat = csv ;"), 0) << err_;
  std::ifstream again(path);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
            "k1\nTotal 1 record.\n");
  // A name of 1024 characters is refused for its length, which the message repeats, before opening
  // a file comes into question.
  std::string long_name(1024, 'x');
  EXPECT_EQ(run("dump to " + long_name + " select K from T ;"), -1);
  EXPECT_STREQ(err_, "too long output dev name (1024).");
  EXPECT_EQ(run("dump to '" + dir_ + "/no/such/folder' select K from T ;"), -1);
  // The beginning alone is compared, as the message goes on with a path that differs from run to
  // run.
  EXPECT_EQ(std::string(err_).rfind("cannot open file '", 0), 0u) << err_;
}

}  // namespace

namespace {

TEST_F(Records, ReportsOfTablesAndVolumes) {
  insert(3);
  // MAX, MIN and MEAN are lengths of the values as text, not the values: k0 to k2 have 2
  // characters, and 0 to 2 have 1 digit. With more than ten records N would reach two digits and
  // these figures would change.
  const std::string explained = R"(Total 3 fields defined.
Total 0 constraint defined.
Total 3 indexes defined.
Total 0 gateway defined.
Total 3 records stored.
+------------+-------------------------+-----+-----+------+
| FIELD NAME | TYPE                    | MAX | MIN | MEAN |
+------------+-------------------------+-----+-----+------+
|          K | STRING VERBATIM PRIMARY |   2 |   2 | 2.00 |
|          N | INT32 NULL              |   1 |   1 | 1.00 |
|          G | STRING VERBATIM NULL    |   1 |   1 | 1.00 |
+------------+-------------------------+-----+-----+------+
+------------+------------+
| INDEX NAME | FIELD NAME |
+------------+------------+
|        T_K | K          |
|        T_N | N          |
|        T_G | G          |
+------------+------------+
)";
  ASSERT_EQ(run("explain T ;"), 0) << err_;
  ASSERT_EQ(pages_.seen.size(), 1u);
  EXPECT_EQ(pages_.seen[0].output, explained);
  // MORE adds the constraint and gateway tables, which are empty here.
  ASSERT_EQ(run("desc T more ;"), 0) << err_;
  EXPECT_EQ(pages_.seen[0].output, explained);
  ASSERT_EQ(run("show tables ;"), 0) << err_;
  EXPECT_EQ(pages_.seen[0].output, R"(+------------+
| TABLE NAME |
+------------+
|          T |
+------------+
Total 1 table.
)");
  // The configuration's volumes in order (one never created), then the
  // aggregated one.
  ASSERT_EQ(run("show volumes ;"), 0) << err_;
  // The volume's version is part of the expected text, so a new version of the engine needs a
  // change here. DOCS comes from the configuration of the base fixture.
  EXPECT_EQ(pages_.seen[0].output, R"(+-------------+-------------+---------+
| VOLUME NAME | STATUS      | VERSION |
+-------------+-------------+---------+
|        DOCS | Not Created |         |
|        file |          OK | 3.2.2   |
|         web |     Virtual |         |
+-------------+-------------+---------+
Total 3 volumes.
)");
  EXPECT_LT(run("explain NOPE ;"), 0);
  EXPECT_STRNE(err_, "");
  ASSERT_EQ(run("drop table T ;list tables ;"), 0) << err_;
  // Each statement delivers a page, so the list is the second one. Without tables there is no box,
  // just the total.
  EXPECT_EQ(pages_.seen[1].output, "Total 0 table.\n");
}

TEST_F(Records, SchedulesAreListedAndSwitched) {
  // Double quotes enclose this action below, since it contains single ones. Its first 27
  // characters come before the x's, so the cut at 120 leaves 93 of the 150.
  std::string long_action = "select K from T where K = '" + std::string(150, 'x') + "' ;";
  // Intervals, weekday and day-of-month times and the start-up form, one of each kind. The list
  // may show them in another unit: "every 1 day" comes out as 24 HOUR, while 90 min stays 90 MIN.
  ASSERT_EQ(run("attach schedule A, 'show tables ;', every 90 min ;"
                "attach schedule B, 'sync ;', every 2 hour ;"
                "attach schedule C, 'sync ;', every 90 sec ;"
                "attach schedule D, 'optimize table T ;', every tue 7:30 ;"
                "attach schedule E, 'sync ;', every 31 23:59 ;"
                "attach schedule F, 'sync ;', on startup ;"
                "attach schedule G, 'import records from oracle (\\'scott\\', \\'tiger\\', \\'orcl\\') to T through W ;',"
                " every 1 day ;"
                "attach schedule H, \"" + long_action + "\", every 6:05 ;"),
            0)
      << err_;
  // 2 - 1 chooses nothing; the connection strings of an import are hidden;
  // an action is cut to 120 characters.
  ASSERT_EQ(run("schedule 2 - 1 off ;schedule B off ;schedule 4 - 5 off ;show schedules ;"), 0) << err_;
  // Numbers start at 0 in the order of attaching. B was switched by name and E and F as the range
  // 4 - 5, so exactly rows 1, 4 and 5 are OFF.
  EXPECT_EQ(pages_.seen.back().output, R"(+----+------+-------------+--------+------+------------+--------------------------------------------------------------------------------------------------------------------------+
| NO | NAME |       SCHED | EXCEPT | STAT | COUNT(F,S) | ACTION                                                                                                                   |
+----+------+-------------+--------+------+------------+--------------------------------------------------------------------------------------------------------------------------+
|  0 |    A |      90 MIN | -      |   ON |    0 (0,0) | show tables ;                                                                                                            |
|  1 |    B |      2 HOUR | -      |  OFF |    0 (0,0) | sync ;                                                                                                                   |
|  2 |    C |      90 SEC | -      |   ON |    0 (0,0) | sync ;                                                                                                                   |
|  3 |    D |    Tue 7:30 | -      |   ON |    0 (0,0) | optimize table T ;                                                                                                       |
|  4 |    E |    31 23:59 | -      |  OFF |    0 (0,0) | sync ;                                                                                                                   |
|  5 |    F | On Start Up | -      |  OFF |    0 (0,0) | sync ;                                                                                                                   |
|  6 |    G |     24 HOUR | -      |   ON |    0 (0,0) | import records from oracle ('***', '***', '***') to T through W ;                                                        |
|  7 |    H |        6:05 | -      |   ON |    0 (0,0) | select K from T where K = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx |
+----+------+-------------+--------+------+------------+--------------------------------------------------------------------------------------------------------------------------+
Total 8 schedules.
)");
  // Eight schedules make 7 the highest number. A range is refused if its end lies beyond that,
  // even when its start is valid.
  const struct {
    const char* text;
    const char* message;
  } refusals[] = {
      {"schedule 8 on ;", "schedule no 8 out of range (<= 7)."},
      {"schedule 0 - 8 on ;", "schedule no 8 out of range (<= 7)."},
      {"schedule nope on ;", "schedule 'nope' not found."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(run(r.text), -1);
    EXPECT_STREQ(err_, r.message);
  }
  // The range is tested before the status text.
  EXPECT_EQ(vrx_exec_schedule(err_, nullptr, 9, 9, "MAYBE"), -1);
  EXPECT_STREQ(err_, "schedule no 9 out of range (<= 7).");
  // A exists, so the lookup by name succeeds and the status text is what fails.
  EXPECT_EQ(vrx_exec_schedule(err_, "A", 0, 0, "MAYBE"), -1);
  EXPECT_STREQ(err_, "unknown status 'MAYBE'.");
  ASSERT_EQ(run("schedule * on ;show schedules ;"), 0) << err_;
  // No name, action or time in the list contains "OFF", so finding none means that all eight are
  // on.
  EXPECT_EQ(pages_.seen.back().output.find("OFF"), std::string::npos);
}

}  // namespace

namespace {

// OPTIMIZE TABLE, LOAD META FIELD and BUILD INDEX (a node: no statement
// text leads to it) over the kernel; the aggregated volume is refused.
TEST_F(Records, TableMaintenance) {
  insert(5);
  ASSERT_EQ(run("optimize table T ;"), 0) << err_;
  // Unlike UPDATE or DELETE, OPTIMIZE TABLE leaves no total in the message.
  EXPECT_STREQ(err_, "");
  EXPECT_LT(run("optimize table NOPE ;"), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_LT(run("load meta field T.NOPE ;"), 0);
  EXPECT_STRNE(err_, "");
  std::string trace = dir_ + "/build.trace";
  // The node is zeroed and then given what BUILD INDEX reads here. The casts are needed because
  // its members are pointers to non-const characters. Its text is the path of the trace file and
  // points into the string trace, which must therefore outlive the call.
  T_VRX_STATEMENT node = {};
  node.code = VRX_BUILD_INDEX;
  node.table_name = (char*)"T";
  node.field_name = (char*)"";
  node.text = trace.data();
  VrxOutput out = {};
  // This call does not go through VRXC_Query, so the volume to work on is handed over in the
  // interpreter itself.
  strcpy(current_, "file");
  VrxInterpreter in = {0, 0, 0, current_, current_, &out, 0, 0};
  EXPECT_EQ(vrx_execute_statement(err_, &in, &node, 1), 0) << err_;
  EXPECT_EQ(access(trace.c_str(), F_OK), 0);
  // A lookup by key through the table's normal path still finds its record after the build.
  EXPECT_EQ(keys("where K = 'k3'"), (std::vector<std::string>{"k3"}));
  // The selection stays in current_, so every statement below runs on the aggregated volume.
  ASSERT_EQ(run("use volume web ;"), 0) << err_;
  for (const char* text : {"optimize table T ;", "load meta field T.N ;", "insert into T set K = 'x' ;",
                           "delete 1 from T ;", "empty T trash box ;", "undelete * from T trash box ;"}) {
    EXPECT_EQ(run(text), -1) << text;
    EXPECT_STREQ(err_, "not applicable to aggregated tables.") << text;
  }
  // With a condition, the DELETE is refused for its LIMIT, and the message names the clause; the
  // DELETE by ROWID above is refused as a whole.
  EXPECT_EQ(run("delete from T where K = 'x' limit 2 ;"), -1);
  EXPECT_STREQ(err_, "LIMIT not applicable to aggregated tables.");
  vrx_out_free(&out);
}

}  // namespace
