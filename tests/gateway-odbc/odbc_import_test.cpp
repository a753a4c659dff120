// The ODBC import programs (vrx032, vrx026, vrx056 and the ORACLE crawler
// vrx020, one program under four names) through unixODBC, with the
// MariaDB driver against a server of the test's own and the SQLite driver
// over a file, storing into tqv-engined. The driver and the DSNs come from
// ini files of the test's own (ODBCSYSINI, ODBCINI).
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gateway-mysql/gateway_fixture.h"
#include "tests/gateway-mysql/korean_rows.h"

namespace {

using namespace gwmy;

constexpr int kRows = 300;

// The driver library a package installed, as dpkg -L lists it.
std::string package_file(const std::string& package, const std::string& name) {
  std::ifstream list("/var/lib/dpkg/info/" + package + ".list");
  if (!list) list.open("/var/lib/dpkg/info/" + package + ":amd64.list");
  std::string line;
  while (std::getline(list, line))
    if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return line;
  return "";
}

std::string sql_text(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class OdbcImport : public GatewayServers {
 protected:
  static void SetUpTestSuite() {
    // The SQLite driver's connect reads the DSN's options (lists of texts,
    // through the installer library it loads) and never frees them. The
    // leak checker of every program run, the daemon's runs too, passes over
    // allocations made below that library's frames and nothing else, so the
    // programs' own memory is still checked with both drivers. The frames
    // are found by the full unwinder: the driver has no frame pointers, and
    // the library under it is unloaded by the time the check runs.
    program_env_ = {"LSAN_OPTIONS=suppressions=" + std::string(tqvTestPath("TQV_SOURCE_DIR")) +
                    "/tests/gateway-odbc/sqliteodbc_lsan.supp:fast_unwind_on_malloc=0"};
    GatewayServers::SetUpTestSuite();
    if (HasFatalFailure()) return;
    paragraphs_ = korean_paragraphs(kRows);
    ASSERT_EQ(paragraphs_.size(), static_cast<size_t>(kRows));
    std::string insert;
    for (int i = 1; i <= kRows; i++)
      insert += (insert.empty() ? "" : ",") + std::string("(") + std::to_string(i) + ", " +
                sql_text("제목 " + std::to_string(i)) + ", " + sql_text(paragraphs_[i - 1]) + ", " +
                (i % 7 == 0 ? "NULL" : sql_text("n" + std::to_string(i))) + ")";
    ASSERT_EQ(server_->sql("CREATE TABLE src (id INT PRIMARY KEY, title VARCHAR(200), body TEXT, note VARCHAR(50)) "
                           "CHARACTER SET utf8mb4; INSERT INTO src VALUES " + insert),
              "");
    ASSERT_EQ(server_->sql("CREATE TABLE big (id INT PRIMARY KEY, title VARCHAR(20), body LONGTEXT, note TEXT);"
                           "INSERT INTO big VALUES (1, 't', REPEAT('가나다라', 50000), NULL)"),
              "");
    // A SQLite file of the same rows, written by the sqlite3 program.
    const std::string script = root_->dir + "/lite.sql";
    {
      std::ofstream out(script);
      out << "CREATE TABLE src (id INTEGER PRIMARY KEY, title VARCHAR(200), body VARCHAR(4000), note VARCHAR(50));\n"
          << "BEGIN;\n";
      for (int i = 1; i <= kRows; i++)
        out << "INSERT INTO src VALUES (" << i << ", " << sql_text("제목 " + std::to_string(i)) << ", "
            << sql_text(paragraphs_[i - 1]) << ", " << (i % 7 == 0 ? "NULL" : sql_text("n" + std::to_string(i)))
            << ");\n";
      out << "COMMIT;\n";
    }
    lite_ = root_->dir + "/lite.db";
    ASSERT_EQ(run_to_end({"/usr/bin/sqlite3", lite_, ".read " + script}, root_->dir + "/sqlite3.out"), 0);
    const std::string maria = package_file("odbc-mariadb", "libmaodbc.so");
    const std::string lite = package_file("libsqliteodbc", "libsqlite3odbc.so");
    ASSERT_FALSE(maria.empty());
    ASSERT_FALSE(lite.empty());
    rpcfix::write_file(root_->dir + "/odbcinst.ini",
                       "[MariaDB]\nDriver=" + maria + "\n\n[SQLite3]\nDriver=" + lite + "\n");
    rpcfix::write_file(root_->dir + "/odbc.ini", "[tqvsrc]\nDriver=MariaDB\nSOCKET=" + server_->socket() +
                                                     "\nDATABASE=src\n\n[tqvlite]\nDriver=SQLite3\nDatabase=" +
                                                     lite_ + "\n");
  }

  static std::vector<std::string> odbc_env() {
    auto e = env();
    e.push_back("ODBCSYSINI=" + root_->dir);
    e.push_back("ODBCINI=" + root_->dir + "/odbc.ini");
    return e;
  }
  // The import vector of DB2 (with_location false) or MSSQL and SYBASE.
  static ProgramRun import(const std::string& file, const std::string& dsn, const std::string& engine_table,
                           const std::string& outside, const std::string& select, const std::string& password,
                           bool with_location) {
    std::vector<std::string> v = {dsn, "127.0.0.1", engine_port(), "DOCS", "tqv", "(fd3)", outside, engine_table,
                                  select, "INSERT", "0", "0", "0", "4"};
    for (auto [r, l] : std::vector<std::pair<std::string, std::string>>{
             {"id", "ID"}, {"title", "TITLE"}, {"body", "BODY"}, {"note", "NOTE"}}) {
      v.push_back(r);
      v.push_back("");
      v.push_back(l);
    }
    const std::string answer = answer_path();
    v.push_back(answer);
    if (with_location) v.push_back(tqvTestPath("TQV_DATA_DIR"));
    return run_program(program(file), v, password, odbc_env(), answer);
  }
  static ProgramRun oracle(const std::string& dsn, const std::string& engine_table, const std::string& password) {
    const std::string answer = answer_path();
    std::vector<std::string> v = {
        "_vrx",
        composed({"-host", "127.0.0.1", "-port", engine_port(), "-volume", "DOCS", "-table", engine_table}, true),
        composed({"-tns", dsn, "-user", "tqv", "-password", "(fd3)", "-table", "src"}, true),
        composed({"id", "title", "body", "note"}, false),
        composed({"PLAIN", "PLAIN", "HTML", "PLAIN"}, false),
        composed({"ID", "TITLE", "BODY", "NOTE"}, false),
        composed({"-field", "4", "-limit", "0", "-language", "0", "-charset", "0"}, true),
        "",
        "INSERT",
        answer};
    return run_program(program("vrx020.mod"), v, password, odbc_env(), answer);
  }

  static std::vector<std::string> paragraphs_;
  static std::string lite_;
};

std::vector<std::string> OdbcImport::paragraphs_;
std::string OdbcImport::lite_;

TEST_F(OdbcImport, EveryFormImportsTheSameRows) {
  struct Case {
    const char* family;
    const char* file;
    bool with_location;
  } cases[] = {{"DB2", "vrx032.mod", false}, {"SQLSERVER", "vrx026.mod", true}, {"SYBASE", "vrx056.mod", true}};
  std::vector<std::string> first;
  for (const Case& c : cases) {
    const std::string table = std::string("O_") + c.family;
    make_table(table);
    const ProgramRun r = import(c.file, "tqvsrc", table, "src", "", server_->password(), c.with_location);
    ASSERT_EQ(r.status, 0) << c.family << ": " << r.answer;
    EXPECT_EQ(r.answer, "300 records imported.") << c.family;
    if (first.empty()) first = records(table);
    EXPECT_EQ(records(table), first) << c.family;
  }
  make_table("O_ORACLE");
  const ProgramRun r = oracle("tqvsrc", "O_ORACLE", server_->password());
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(records("O_ORACLE"), first);
  ASSERT_EQ(first.size(), static_cast<size_t>(kRows));
  EXPECT_NE(std::find(first.begin(), first.end(), "7|제목 7|" + paragraphs_[6] + "|"), first.end());
  EXPECT_GT(matches("O_DB2", "설정"), 0);
  // The SQLite driver reads a Korean file with no server at all.
  make_table("O_LITE");
  const ProgramRun lite = import("vrx032.mod", "tqvlite", "O_LITE", "src", "", "", false);
  ASSERT_EQ(lite.status, 0) << lite.answer;
  EXPECT_EQ(records("O_LITE"), first);
}

// The same forms as a user gives them: IMPORT RECORDS through VRXC_Query,
// tqv-engined reading the gateway and running the program itself, with
// the DSN from its own environment's ini files and the password on the
// program's fd 3.
TEST_F(OdbcImport, TheStatementsOfEveryFormReachTheSource) {
  const std::string pw = server_->password();
  struct Case {
    const char* family;
    std::string connection;
  } cases[] = {{"DB2", "db2 ('tqvsrc', 'tqv', '" + pw + "', 'src')"},
               {"ORACLE", "oracle ('tqv', '" + pw + "', 'tqvsrc')"},
               {"SQLSERVER", "sqlserver ('tqvsrc', 'tqv', '" + pw + "')"},
               {"SYBASE", "sybase ('tqvsrc', 'tqv', '" + pw + "')"}};
  std::vector<std::string> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const std::string table = std::string("S_") + c.family;
    // The statements name an outside table of SQLSERVER and SYBASE in
    // three parts, database, owner and table, which MariaDB has not: the
    // program reaches the server through the DSN and the server refuses
    // the name.
    const bool three_parts = strcmp(c.family, "SQLSERVER") == 0 || strcmp(c.family, "SYBASE") == 0;
    make_table(table);
    ASSERT_EQ(query("use volume DOCS ;create gateway G" + table + " on " + table + " to " + c.family + " " +
                    (three_parts ? "src.dbo.src" : "src") + " format ID = id, TITLE = title, BODY = body, NOTE = note ;"),
              0);
    std::string message;
    const int rc = statement(
        "use volume DOCS ;import records from " + c.connection + " to " + table + " through G" + table + " ;", &message);
    if (three_parts) {
      EXPECT_EQ(rc, -1);
      EXPECT_NE(message.find("0 records stored."), std::string::npos) << message;
      EXPECT_EQ(message.find("Access denied"), std::string::npos) << message;
      EXPECT_EQ(record_count(table), 0);
      continue;
    }
    ASSERT_EQ(rc, 0) << message;
    if (first.empty()) first = records(table);
    EXPECT_EQ(records(table), first);
  }
  ASSERT_EQ(first.size(), static_cast<size_t>(kRows));
  EXPECT_NE(std::find(first.begin(), first.end(), "7|제목 7|" + paragraphs_[6] + "|"), first.end());
  EXPECT_GT(matches("S_DB2", "설정"), 0);
  // The SQLite driver's DSN through the engine: the file sqlite3 wrote, no
  // server, no user or password.
  make_table("S_LITE");
  ASSERT_EQ(query("use volume DOCS ;create gateway GS_LITE on S_LITE to db2 src format ID = id, TITLE = title, "
                  "BODY = body, NOTE = note ;"),
            0);
  std::string lite_message;
  ASSERT_EQ(statement("use volume DOCS ;import records from db2 ('tqvlite', '', '', 'src') to S_LITE through GS_LITE ;",
                      &lite_message),
            0)
      << lite_message;
  EXPECT_EQ(records("S_LITE"), first);
  EXPECT_GT(matches("S_LITE", "설정"), 0);
  // A wrong password: the driver's reason, nothing stored.
  make_table("S_DENIED");
  ASSERT_EQ(query("use volume DOCS ;create gateway GS_DENIED on S_DENIED to db2 src format ID = id, TITLE = title, "
                  "BODY = body, NOTE = note ;"),
            0);
  std::string message;
  EXPECT_EQ(statement("use volume DOCS ;import records from db2 ('tqvsrc', 'tqv', 'not-it', 'src') to S_DENIED "
                      "through GS_DENIED ;",
                      &message),
            -1);
  EXPECT_NE(message.find("Access denied"), std::string::npos) << message;
  EXPECT_EQ(record_count("S_DENIED"), 0);
}

TEST_F(OdbcImport, ConditionsLimitsAndLongValues) {
  make_table("O_FEW");
  ProgramRun r = import("vrx032.mod", "tqvsrc", "O_FEW", "src", "id < 10", server_->password(), false);
  ASSERT_EQ(r.status, 0) << r.answer;
  EXPECT_EQ(record_count("O_FEW"), 9);
  r = import("vrx032.mod", "tqvsrc", "O_FEW", "src", "1=1; DROP TABLE src", server_->password(), false);
  EXPECT_NE(r.status, 0) << r.answer;
  EXPECT_EQ(server_->rows("SELECT COUNT(*) FROM src"), (std::vector<std::string>{"300"}));
  // A column declared longer than a block's room is read a row at a time,
  // to its whole length.
  make_table("O_BIG");
  r = import("vrx032.mod", "tqvsrc", "O_BIG", "big", "", server_->password(), false);
  ASSERT_EQ(r.status, 0) << r.answer;
  std::string body;
  for (int i = 0; i < 50000; i++) body += "가나다라";
  EXPECT_EQ(records("O_BIG"), (std::vector<std::string>{"1|t|" + body + "|"}));
}

// Outside names reach the driver's SQL quoted part by part with the quote
// mark the driver names (a backtick for MariaDB), an embedded one doubled:
// a backtick in a name, a database part, and a name written to end the
// statement all stay names.
TEST_F(OdbcImport, OutsideNamesAreQuotedPartByPart) {
  ASSERT_EQ(server_->sql("CREATE TABLE `we``ird` (id INT PRIMARY KEY, title VARCHAR(20), body TEXT, note TEXT);"
                         "INSERT INTO `we``ird` VALUES (1, '첫째', '첫째 본문', 'x'), (2, '둘째', '둘째 본문', NULL)"),
            "");
  const std::vector<std::string> weird = {"1|첫째|첫째 본문|x", "2|둘째|둘째 본문|"};
  struct Case {
    const char* name;
    const char* file;
    bool with_location;
    const char* outside;
    bool found;
  } cases[] = {
      {"a backtick in the name", "vrx032.mod", false, "we`ird", true},
      {"database and table", "vrx026.mod", true, "src.we`ird", true},
      {"a backtick closing the name early", "vrx056.mod", true, "we` UNION SELECT 1,2,3,4 FROM src -- ", false},
      {"a name ending the statement", "vrx032.mod", false, "src`; DROP TABLE src; -- ", false},
      // Three parts, as SQL Server and Sybase name a table: MariaDB has no
      // owner part, so the server refuses the name as a whole.
      {"database, owner and table", "vrx026.mod", true, "src.dbo.src", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "O_NAME" + std::to_string(++n);
    make_table(table);
    const ProgramRun r = import(c.file, "tqvsrc", table, c.outside, "", server_->password(), c.with_location);
    if (c.found) {
      ASSERT_EQ(r.status, 0) << r.answer;
      EXPECT_EQ(records(table), weird);
    } else {
      EXPECT_NE(r.status, 0) << r.answer;
      EXPECT_NE(r.answer.find("0 records stored."), std::string::npos) << r.answer;
      EXPECT_EQ(record_count(table), 0);
    }
  }
  EXPECT_EQ(server_->rows("SELECT COUNT(*) FROM src"), (std::vector<std::string>{"300"}));
}

TEST_F(OdbcImport, ConnectionStringsAndWrongPasswordsStoreNothing) {
  make_table("O_REFUSED");
  // A text that a driver manager could read as a connection string is
  // refused before any driver sees it.
  for (const char* dsn : {"DRIVER=MariaDB;SOCKET=/tmp/x", "tqvsrc;UID=root", "{tqvsrc}"}) {
    const ProgramRun r = import("vrx032.mod", dsn, "O_REFUSED", "src", "", server_->password(), false);
    EXPECT_NE(r.status, 0) << dsn;
    EXPECT_NE(r.answer.find("connection string mark; 0 records stored."), std::string::npos) << dsn << ": " << r.answer;
  }
  for (const char* dsn : {"", "no-such-dsn"}) {
    const ProgramRun r = import("vrx032.mod", dsn, "O_REFUSED", "src", "", server_->password(), false);
    EXPECT_NE(r.status, 0) << dsn;
    EXPECT_NE(r.answer.find("0 records stored."), std::string::npos) << dsn << ": " << r.answer;
  }
  const ProgramRun r = import("vrx026.mod", "tqvsrc", "O_REFUSED", "src", "", "wrong", true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.answer.find("Access denied"), std::string::npos) << r.answer;
  EXPECT_EQ(record_count("O_REFUSED"), 0);
}

}  // namespace
