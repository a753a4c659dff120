// Running the gateway programs as the engine runs them
// (tests/gateway-mysql/gateway_spawn.h), against a real MariaDB server and
// a real tqv-engined.
#ifndef TESTS_GATEWAY_MYSQL_GATEWAY_FIXTURE_H
#define TESTS_GATEWAY_MYSQL_GATEWAY_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "client/hwzm.h"
#include "tests/client/vrx_query_fixture.h"
#include "tests/gateway-mysql/gateway_spawn.h"
#include "tests/gateway-mysql/mariadb_server.h"
#include "tests/hwzm-rpc/rpc_fixture.h"

namespace gwmy {

inline std::string program(const std::string& file) { return std::string(tqvTestPath("TQV_DATA_DIR")) + "/" + file; }

// One MariaDB server and one tqv-engined for the whole suite, with a
// remote link to the engine and the environment every program run gets.
class GatewayServers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_servers(""); }
  // extra_conf: further lines of the engine's configuration. The volume
  // has a temporary device (the engine's gateway statements make their
  // answer and step files there), and the daemon the programs' root and
  // ODBC files, so that what it runs itself finds what the suite's own
  // runs find.
  // tcp: mariadbd listens on 127.0.0.1 at a free port too.
  static void start_servers(const std::string& extra_conf, bool tcp = false) {
    root_ = new rpcfix::EngineRoot();
    ASSERT_TRUE(root_->make("gwmy", {"DOCS"}, tqvFreePort(), extra_conf));
    mkdir((root_->dir + "/DOCS-t").c_str(), 0700);
    rpcfix::write_file(root_->dir + "/DOCS.rc", rpcfix::read_file(root_->dir + "/DOCS.rc") + "TEMP_DEVICE = \"" +
                                                    root_->dir + "/DOCS-t\"\n");
    server_ = new MariaDbServer();
    ASSERT_TRUE(server_->start(root_->dir, tcp ? tqvFreePort() : 0)) << rpcfix::read_file(root_->dir + "/mariadb.log");
    start_engine();
  }
  // make_volume false: the volume the daemon made before stays.
  static void start_engine(bool make_volume = true) {
    daemon_ = new rpcpeer::EngineProcess();
    std::vector<std::string> env = {"TQV_ROOT=" + root_->dir, "PATH=/usr/bin:/bin", "ODBCSYSINI=" + root_->dir,
                                    "ODBCINI=" + root_->dir + "/odbc.ini"};
    env.insert(env.end(), program_env_.begin(), program_env_.end());
    ASSERT_TRUE(daemon_->start(root_->dir, root_->conf, root_->port, root_->dir + "/engined.out", env));
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    const std::string address = "127.0.0.1:" + std::to_string(root_->port);
    ASSERT_EQ(VRXC_Initialize(err, "TQV", address.c_str(), &link_), 0) << err;
    if (make_volume) {
      ASSERT_EQ(query("create volume by force DOCS ;"), 0);
    }
  }
  // Ends the link and the daemon (which ends the agents it started).
  static void stop_engine() {
    char err[VRXC_ERROR_BUFFER_SIZE];
    if (link_ != nullptr) VRXC_Finalize(err, link_);
    link_ = nullptr;
    delete daemon_;
    daemon_ = nullptr;
  }
  static void TearDownTestSuite() {
    stop_engine();
    delete server_;
    delete root_;
  }

  static int query(const std::string& text) {
    std::string message;
    int rc = statement(text, &message);
    EXPECT_GE(rc, 0) << text << ": " << message;
    return rc;
  }
  // A statement as a user gives it, run by tqv-engined; its result and
  // message.
  static int statement(const std::string& text, std::string* message) {
    char err[VRXC_ERROR_BUFFER_SIZE] = "", volume[64] = "DOCS";
    int rc = VRXC_Query(err, link_, "tag", volume, text.c_str(), nullptr, nullptr);
    *message = err;
    return rc;
  }
  // A source table for the watchers: (id INT PRIMARY KEY, name, body,
  // note), utf8mb4.
  static void make_watched_source(const std::string& source) {
    ASSERT_EQ(server_->sql("CREATE TABLE " + source +
                           " (id INT PRIMARY KEY, name VARCHAR(100), body TEXT, note VARCHAR(20)) CHARACTER SET utf8mb4"),
              "");
  }
  // The changes a watcher follows: 10 inserts (NULL notes among them),
  // then 3 updates and 2 deletes.
  static void watched_changes(const std::string& source) {
    std::string insert;
    for (int i = 1; i <= 10; i++)
      insert += (insert.empty() ? "" : ",") + std::string("(") + std::to_string(i) + ", '이름 " + std::to_string(i) +
                "', '본문 " + std::to_string(i) + " 검색', " + (i % 3 ? "'n'" : "NULL") + ")";
    ASSERT_EQ(server_->sql("INSERT INTO " + source + " VALUES " + insert), "");
    ASSERT_EQ(server_->sql("UPDATE " + source + " SET name = '바뀐 이름' WHERE id IN (2, 4, 6)"), "");
    ASSERT_EQ(server_->sql("DELETE FROM " + source + " WHERE id IN (3, 9)"), "");
  }
  // The source table's rows as the engine table's records() gives them.
  static std::vector<std::string> watched_rows(const std::string& source) {
    std::vector<std::string> rows =
        server_->rows("SELECT id, IFNULL(name, ''), IFNULL(body, ''), IFNULL(note, '') FROM " + source);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Two new source rows, 100 and 101, where the engine table holds key
  // 101 already (stored there directly): an import whose HANDLING fails an
  // insert of a present key stores 100 and stops at 101.
  static void rows_with_a_present_key(const std::string& source, const std::string& table) {
    ASSERT_EQ(server_->sql("INSERT INTO " + source + " VALUES (100, 'a', 'b', 'c')"), "");
    {
      Open o(table);
      std::string id = "101", t = "engine";
      char* v[4] = {id.data(), t.data(), t.data(), nullptr};
      int l[4] = {3, 6, 6, 0};
      ASSERT_EQ(VRXC_Insert(o.table, v, l, 0, 4), 0) << o.msg;
    }
    ASSERT_EQ(server_->sql("INSERT INTO " + source + " VALUES (101, 'd', 'e', 'f')"), "");
  }
  // The MYSQL connection clause of the statements: the server's socket,
  // user tqv, the password, database src.
  static std::string at_server(const std::string& password) {
    return "mysql ('" + server_->socket() + "', 'tqv', '" + password + "', 'src')";
  }
  // A utf8mb4 table of the source database, (id INT PRIMARY KEY, title,
  // body TEXT, note), of rows 1..paragraphs.size(): "제목 <id>", the
  // paragraph, and a note "n<id>" or NULL for every id null_every divides.
  static void fill_source(const std::string& table, const std::vector<std::string>& paragraphs, int null_every) {
    ASSERT_EQ(server_->sql("CREATE TABLE " + table +
                           " (id INT PRIMARY KEY, title VARCHAR(200), body TEXT, note VARCHAR(50)) "
                           "CHARACTER SET utf8mb4"),
              "");
    std::string insert;
    MYSQL* m = server_->admin();
    for (size_t i = 1; i <= paragraphs.size(); i++) {
      const std::string& p = paragraphs[i - 1];
      std::string esc(p.size() * 2 + 1, '\0');
      esc.resize(mysql_real_escape_string(m, esc.data(), p.data(), p.size()));
      insert += (insert.empty() ? "INSERT INTO " + table + " VALUES " : ",") + std::string("(") + std::to_string(i) +
                ", '제목 " + std::to_string(i) + "', '" + esc + "', " +
                (i % (size_t)null_every == 0 ? "NULL" : "'n" + std::to_string(i) + "'") + ")";
    }
    ASSERT_EQ(server_->sql(insert), "");
  }
  // An engine table of the test's own: ID the primary key, BODY indexed.
  static void make_table(const std::string& name) {
    ASSERT_EQ(query("use volume DOCS ;create table " + name +
                    "(ID\tstring primary,TITLE\tstring,BODY\ttext,NOTE\tstring null) ;create index " + name + "_ID on " +
                    name + " (ID) ;create index " + name + "_BODY on " + name + " (BODY) ;"),
              0);
  }

  // The table's records as "ID|TITLE|BODY|NOTE", sorted.
  static std::vector<std::string> records(const std::string& table) {
    std::vector<std::string> out;
    Open o(table);
    if (o.table == nullptr) return {"cannot open " + table};
    int count = 0;
    VRXC_GetRecordCount(o.table, &count);
    int last = 0;
    VRXC_GetLastROWID(o.table, &last);
    for (int id = 0; id <= last; id++) {
      char* v[4];
      int l[4];
      if (VRXC_GetByID(o.table, id, v, l) != 0) continue;
      std::string line;
      for (int i = 0; i < 4; i++) line += (i ? "|" : "") + (v[i] ? std::string(v[i], (size_t)l[i]) : "");
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static int record_count(const std::string& table) {
    Open o(table);
    int count = -1;
    if (o.table != nullptr) VRXC_GetRecordCount(o.table, &count);
    return count;
  }
  // How many records hold word (UTF-8) in BODY, asked in code page 949 as
  // the engine's own callers ask.
  static int matches(const std::string& table, const std::string& word) {
    Open o(table);
    if (o.table == nullptr) return -1;
    int ids[16], got = 0, total = -1;
    const std::string where = "BODY = '" + vrx_to_cp949(word, true) + "'";
    if (VRXC_Select(o.table, ids, &got, &total, 0, 16, where.c_str(), nullptr, 1, 1) < 0) return -1;
    return total;
  }

  // What every program run gets: this suite's runtime folder and root.
  static std::vector<std::string> env() {
    std::vector<std::string> e = {"XDG_RUNTIME_DIR=" + root_->dir, "TQV_ROOT=" + root_->dir, "HOME=" + root_->dir,
                                  "PATH=/usr/bin:/bin",
                                  "ASAN_OPTIONS=" + std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : ""),
                                  "UBSAN_OPTIONS=" + std::string(getenv("UBSAN_OPTIONS") ? getenv("UBSAN_OPTIONS") : "")};
    e.insert(e.end(), program_env_.begin(), program_env_.end());
    return e;
  }
  static std::string answer_path() { return root_->dir + "/answer-" + std::to_string(++answers_); }
  static std::string engine_port() { return std::to_string(root_->port); }

  struct Open {
    explicit Open(const std::string& name) {
      char err[VRXC_ERROR_BUFFER_SIZE];
      if (VRXC_Connect(err, link_, &session) != 0) return;
      VRXC_BindMessage(session, msg);
      if (VRXC_OpenVolume(session, "DOCS", 3, &volume) != 0) return;
      if (VRXC_OpenTable(volume, name.c_str(), &table) != 0) table = nullptr;
    }
    ~Open() {
      if (table) VRXC_CloseTable(table);
      if (volume) VRXC_CloseVolume(volume);
      if (session) VRXC_Disconnect(session);
    }
    T_VRXC_SESSION* session = nullptr;
    T_VRXC_VOLUME* volume = nullptr;
    T_VRXC_TABLE* table = nullptr;
    char msg[VRXC_ERROR_BUFFER_SIZE] = "";
  };

  static rpcfix::EngineRoot* root_;
  static MariaDbServer* server_;
  static rpcpeer::EngineProcess* daemon_;
  static T_VRXC_LINK* link_;
  static int answers_;
  // Set by a suite before the servers start: more environment for the
  // daemon and for every program run, its own and the daemon's alike.
  static std::vector<std::string> program_env_;
};

inline rpcfix::EngineRoot* GatewayServers::root_ = nullptr;
inline MariaDbServer* GatewayServers::server_ = nullptr;
inline rpcpeer::EngineProcess* GatewayServers::daemon_ = nullptr;
inline T_VRXC_LINK* GatewayServers::link_ = nullptr;
inline int GatewayServers::answers_ = 0;
inline std::vector<std::string> GatewayServers::program_env_;

}  // namespace gwmy

#endif
