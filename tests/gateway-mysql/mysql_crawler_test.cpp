// IMPORT RECORDS FROM MYSQL's crawler, vrx024.mod, run as the engine runs
// it against a MariaDB server of the test's own and tqv-engined: the rows
// of a utf8mb4 table of Korean paragraphs reach the engine table, NULL as
// an empty value; a wrong password stores nothing; the SELECT text is a
// condition and cannot add a statement; names that need quoting work; rows
// of several batches, stored while the next batch is read, arrive each
// once, and a batch that fails tells how many records the table got; a
// table of many fields goes in batches the daemon takes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules/gateway-common/gw-store.h"
#include "tests/gateway-mysql/gateway_fixture.h"
#include "tests/gateway-mysql/korean_rows.h"

namespace {

using namespace gwmy;

constexpr int kRows = 1000;

class MysqlCrawler : public GatewayServers {
 protected:
  static void SetUpTestSuite() {
    GatewayServers::SetUpTestSuite();
    if (HasFatalFailure()) return;
    paragraphs_ = korean_paragraphs(kRows);
    ASSERT_EQ(paragraphs_.size(), static_cast<size_t>(kRows)) << "no Korean pages (gnome-user-docs)";
    fill_source("src", paragraphs_, 10);
  }

  // The crawler vector for table of database src into the engine table.
  static std::vector<std::string> vector(const std::string& engine_table, const std::string& outside,
                                         const std::vector<std::string>& rights, const std::string& select,
                                         const std::string& answer, const std::string& operation = "INSERT") {
    std::vector<std::string> formats(rights.size(), "PLAIN");
    return {"_vrx",
            composed({"-host", "127.0.0.1", "-port", engine_port(), "-volume", "DOCS", "-table", engine_table}, true),
            composed({"-host", server_->socket(), "-user", "tqv", "-password", "(fd3)", "-database", "src", "-table",
                      outside},
                     true),
            composed(rights, false),
            composed(formats, false),
            composed({"ID", "TITLE", "BODY", "NOTE"}, false),
            composed({"-field", "4", "-limit", "0", "-language", "0", "-charset", "0"}, true),
            select,
            operation,
            answer};
  }
  static ProgramRun crawl(const std::vector<std::string>& v, const std::string& password) {
    return run_program(program("vrx024.mod"), v, password, env(), v.back());
  }

  static std::vector<std::string> paragraphs_;
};

std::vector<std::string> MysqlCrawler::paragraphs_;

TEST_F(MysqlCrawler, ImportsEveryRowSearchablyWithNullsEmpty) {
  make_table("ALLROWS");
  const ProgramRun r = crawl(vector("ALLROWS", "src", {"id", "title", "body", "note"}, "", answer_path()),
                             server_->password());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(r.answer, "1000 records imported.");
  EXPECT_EQ(record_count("ALLROWS"), kRows);
  const auto rows = records("ALLROWS");
  // Values stored unchanged: row 10's body is its paragraph byte for byte,
  // its NULL note empty.
  bool seen = false;
  for (const std::string& row : rows) {
    if (row.rfind("10|", 0) != 0) continue;
    seen = true;
    EXPECT_EQ(row, "10|제목 10|" + paragraphs_[9] + "|");
  }
  EXPECT_TRUE(seen);
  // Korean words of the paragraphs are found in the engine's index.
  for (const char* word : {"설정", "파일", "사용"}) EXPECT_GT(matches("ALLROWS", word), 0) << word;
}

TEST_F(MysqlCrawler, AWrongPasswordStoresNothing) {
  make_table("DENIED");
  const ProgramRun r = crawl(vector("DENIED", "src", {"id", "title", "body", "note"}, "", answer_path()), "wrong");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.answer.find("Access denied"), std::string::npos) << r.answer;
  EXPECT_NE(r.answer.find("0 records stored."), std::string::npos) << r.answer;
  EXPECT_EQ(r.answer.find("wrong"), std::string::npos);
  EXPECT_EQ(record_count("DENIED"), 0);
}

TEST_F(MysqlCrawler, SelectTextIsAConditionOnly) {
  make_table("FEW");
  ProgramRun r = crawl(vector("FEW", "src", {"id", "title", "body", "note"}, "id < 10", answer_path()),
                       server_->password());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(r.answer, "9 records imported.");
  EXPECT_EQ(record_count("FEW"), 9);
  // A second statement after the condition is a syntax error of the one
  // prepared statement, and the read-only transaction could not have
  // dropped anything either.
  make_table("INJECT");
  r = crawl(vector("INJECT", "src", {"id", "title", "body", "note"}, "1=1; DROP TABLE src", answer_path()),
            server_->password());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.answer.find("0 records stored."), std::string::npos) << r.answer;
  EXPECT_EQ(record_count("INJECT"), 0);
  EXPECT_EQ(server_->rows("SELECT COUNT(*) FROM src"), (std::vector<std::string>{"1000"}));
  // Nor does a condition that closes the bracket reach past it.
  r = crawl(vector("INJECT", "src", {"id", "title", "body", "note"}, "1=1) UNION SELECT 1,2,3,4 -- ", answer_path()),
            server_->password());
  EXPECT_NE(r.status, 0) << r.answer;
}

TEST_F(MysqlCrawler, QuotedNamesAndOperations) {
  ASSERT_EQ(server_->sql("CREATE TABLE `we``ird` (id INT PRIMARY KEY, `select` VARCHAR(20), body TEXT, `a b` TEXT);"
                         "INSERT INTO `we``ird` VALUES (1, 's1', '첫째 본문', 'x'), (2, 's2', '둘째 본문', NULL)"),
            "");
  make_table("WEIRD");
  ProgramRun r = crawl(vector("WEIRD", "we`ird", {"id", "select", "body", "a b"}, "", answer_path()),
                       server_->password());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(records("WEIRD"), (std::vector<std::string>{"1|s1|첫째 본문|x", "2|s2|둘째 본문|"}));
  // UPDATE and DELETE go by the engine table's primary key.
  ASSERT_EQ(server_->sql("UPDATE `we``ird` SET `select` = 'new' WHERE id = 2"), "");
  r = crawl(vector("WEIRD", "we`ird", {"id", "select", "body", "a b"}, "id = 2", answer_path(), "UPDATE"),
            server_->password());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(records("WEIRD"), (std::vector<std::string>{"1|s1|첫째 본문|x", "2|new|둘째 본문|"}));
  r = crawl(vector("WEIRD", "we`ird", {"id", "select", "body", "a b"}, "id = 1", answer_path(), "DELETE"),
            server_->password());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(r.answer, "1 records imported.");
  EXPECT_EQ(records("WEIRD"), (std::vector<std::string>{"2|new|둘째 본문|"}));
}

// Two full batches and part of a third, so that a batch is stored while the
// next is read from the server, and the last one is sent by the end's flush.
TEST_F(MysqlCrawler, RowsOfSeveralBatchesArriveEachOnceAndAFailedBatchIsCounted) {
  const size_t rows = 2 * kGwBatchRecords + 1000;
  std::vector<std::string> bodies;
  for (size_t i = 1; i <= rows; i++) bodies.push_back("본문 " + std::to_string(i) + " 설정");
  fill_source("many", bodies, 7);
  std::vector<std::string> want;
  for (size_t i = 1; i <= rows; i++)
    want.push_back(std::to_string(i) + "|제목 " + std::to_string(i) + "|" + bodies[i - 1] + "|" +
                   (i % 7 == 0 ? "" : "n" + std::to_string(i)));
  std::sort(want.begin(), want.end());

  make_table("MANY");
  ProgramRun r = crawl(vector("MANY", "many", {"id", "title", "body", "note"}, "", answer_path()), server_->password());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(r.answer, std::to_string(rows) + " records imported.");
  EXPECT_EQ(records("MANY"), want);

  // The engine holds a key of the second batch already: that batch fails
  // while the third is being read, the third is never sent, and the answer
  // counts exactly what the table got from this run.
  make_table("CLASH");
  const std::string present = std::to_string(kGwBatchRecords + kGwBatchRecords / 2);
  {
    Open o("CLASH");
    std::string t = "engine";
    char* v[4] = {const_cast<char*>(present.data()), t.data(), t.data(), nullptr};
    int l[4] = {static_cast<int>(present.size()), 6, 6, 0};
    ASSERT_EQ(VRXC_Insert(o.table, v, l, 0, 4), 0) << o.msg;
  }
  r = crawl(vector("CLASH", "many", {"id", "title", "body", "note"}, "", answer_path()), server_->password());
  EXPECT_NE(r.status, 0) << r.answer;
  const int held = record_count("CLASH");
  EXPECT_GE(held, static_cast<int>(kGwBatchRecords) + 1);
  EXPECT_LE(held, static_cast<int>(kGwBatchRecords + kGwBatchRecords / 2));
  const std::string tail = "; " + std::to_string(held - 1) + " records stored.";
  EXPECT_TRUE(r.answer.size() > tail.size() && r.answer.compare(r.answer.size() - tail.size(), tail.size(), tail) == 0)
      << r.answer << " with " << held << " records held";
  // The first batch's keys are found, the third batch's are not.
  Open o("CLASH");
  ASSERT_NE(o.table, nullptr);
  for (size_t key : {size_t{1}, 2 * kGwBatchRecords + 1, rows}) {
    std::string k = std::to_string(key);
    char* keys[1] = {k.data()};
    int id = -1;
    const int rc = VRXC_GetROWID(o.table, keys, 1, &id);
    if (key == 1) EXPECT_EQ(rc, 0) << o.msg;
    else EXPECT_NE(rc, 0) << "key " << k << " of the third batch stored as " << id;
  }
}

// A table of many fields: a batch of the usual record count would carry
// more values than one bulk write to the daemon may (the daemon refused
// the first batch, nothing was stored), so its batches take fewer records,
// the first exactly as many values as the bound allows.
TEST_F(MysqlCrawler, ATableOfManyFieldsIsStoredInBatchesTheDaemonTakes) {
  constexpr int kFields = 16;
  const size_t per_batch = VRXC_MAX_BULK_VALUES / kFields;
  ASSERT_LT(per_batch, kGwBatchRecords) << "the table is not wide enough to show the bound";
  const size_t rows = per_batch + 500;
  std::string columns = "id INT PRIMARY KEY", engine_fields = "ID\tstring primary";
  std::vector<std::string> rights = {"id"}, lefts = {"ID"};
  for (int f = 1; f < kFields; f++) {
    columns += ", c" + std::to_string(f) + " VARCHAR(20)";
    engine_fields += ",F" + std::to_string(f) + "\tstring";
    rights.push_back("c" + std::to_string(f));
    lefts.push_back("F" + std::to_string(f));
  }
  ASSERT_EQ(server_->sql("CREATE TABLE wide (" + columns + ") CHARACTER SET utf8mb4"), "");
  for (size_t at = 1; at <= rows; at += 1000) {
    std::string insert = "INSERT INTO wide VALUES ";
    for (size_t i = at; i < at + 1000 && i <= rows; i++) {
      insert += (i > at ? ",(" : "(") + std::to_string(i);
      for (int f = 1; f < kFields; f++) insert += ",'값" + std::to_string(f) + "-" + std::to_string(i) + "'";
      insert += ")";
    }
    ASSERT_EQ(server_->sql(insert), "");
  }
  ASSERT_EQ(query("use volume DOCS ;create table WIDE(" + engine_fields + ") ;create index WIDE_ID on WIDE (ID) ;"), 0);
  const std::vector<std::string> v = {
      "_vrx",
      composed({"-host", "127.0.0.1", "-port", engine_port(), "-volume", "DOCS", "-table", "WIDE"}, true),
      composed({"-host", server_->socket(), "-user", "tqv", "-password", "(fd3)", "-database", "src", "-table", "wide"},
               true),
      composed(rights, false),
      composed(std::vector<std::string>(kFields, "PLAIN"), false),
      composed(lefts, false),
      composed({"-field", std::to_string(kFields), "-limit", "0", "-language", "0", "-charset", "0"}, true),
      "",
      "INSERT",
      answer_path()};
  const ProgramRun r = crawl(v, server_->password());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(r.answer, std::to_string(rows) + " records imported.");
  EXPECT_EQ(record_count("WIDE"), static_cast<int>(rows));
  // The last field of the last record arrived whole.
  Open o("WIDE");
  ASSERT_NE(o.table, nullptr) << o.msg;
  std::string key = std::to_string(rows);
  char* keys[1] = {key.data()};
  int id = -1;
  ASSERT_EQ(VRXC_GetROWID(o.table, keys, 1, &id), 0) << o.msg;
  std::vector<char*> values(kFields);
  std::vector<int> lengths(kFields);
  ASSERT_EQ(VRXC_GetByID(o.table, id, values.data(), lengths.data()), 0) << o.msg;
  EXPECT_EQ(std::string(values[kFields - 1], lengths[kFields - 1]),
            "값" + std::to_string(kFields - 1) + "-" + std::to_string(rows));
}

}  // namespace
