// Gateways, IMPORT RECORDS FROM FILE SYSTEM and EXPORT RECORDS through
// VRXC_Query on a local link: a round trip of tagged files through two
// tables, the one transaction of a failed import of several tables, the
// export's target and total line, the database sources' refusals without
// the engine daemon and their modules, and the warning of a statement whose volume is found
// damaged when its bracket closes.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/hwzm.h"
#include "src-ts/hwzl.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

using Records = std::multiset<std::pair<std::string, std::string>>;

class Transfer : public LocalLink {
 protected:
  void SetUp() override {
    LocalLink::SetUp();
    ASSERT_EQ(run("create volume by force DOCS ;use volume DOCS ;"), 0) << err_;
  }
  int run(const std::string& text) { return VRXC_Query(err_, link_, "", volume_name_, text.c_str(), nullptr, nullptr); }
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }
  // A table of two text fields with a file-system gateway of their tags.
  void table_with_gateway(const char* table, const char* gateway) {
    ASSERT_EQ(run(std::string("create table ") + table + "(TITLE\tstring null, BODY\tstring null) ;create gateway " +
                  gateway + " on " + table + " to file system format field line starts with TITLE = 'T:', BODY = 'B:' ;"),
              0)
        << err_;
  }
  // n tagged files of one record each in a new folder.
  std::string tagged_files(const char* name, int n, Records* expected) {
    std::string folder = dir_ + "/" + name;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < n; i++) {
      std::string title = "title " + std::to_string(i), body = "body of " + std::to_string(i * 7);
      std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << "T:" << title << "\nB:" << body << "\n";
      expected->insert({title, body});
    }
    return folder;
  }
  // The table's records through the kernel.
  Records records(const char* table) {
    Records got;
    char msg[1024] = "";
    int session = 0, volume = 0, handle = 0, fields = 0, count = 0, bound = 0;
    EXPECT_EQ(ts_session_connect(msg, &session), 0) << msg;
    EXPECT_EQ(ts_volume_open(msg, session, (char*)"DOCS", 1, &volume), 0) << msg;
    EXPECT_EQ(ts_table_open(msg, volume, (char*)table, &handle, &fields), 0) << msg;
    EXPECT_EQ(ts_table_bind_field(msg, handle, (char*)"TITLE BODY", &bound), 0) << msg;
    EXPECT_EQ(ts_table_get_record_count_hwm(msg, handle, &count), 0) << msg;
    for (int id = 0; id < count; id++) {
      char* values[2] = {};
      int lengths[2] = {}, n = 0;
      if (ts_table_read_row(msg, handle, id, values, lengths, &n) != 0) continue;
      got.insert({std::string(values[0], (size_t)lengths[0]), std::string(values[1], (size_t)lengths[1])});
    }
    ts_table_close(msg, handle);
    ts_volume_close(msg, volume);
    ts_session_disconnect(msg, session);
    return got;
  }
  char volume_name_[64] = "";
};

TEST_F(Transfer, RecordsGoThroughFilesAndBackUnchanged) {
  Records originals;
  std::string in = tagged_files("in", 200, &originals);
  table_with_gateway("T", "G");
  ASSERT_EQ(run("import records from file system to T through G select " + quoted(in) + " '*.txt' ;"), 0) << err_;
  EXPECT_STREQ(err_, "");
  ASSERT_EQ(records("T"), originals);

  std::string out = dir_ + "/out";
  std::filesystem::create_directories(out);
  ASSERT_EQ(run("export records in T to " + quoted(out) + " format TITLE = 'T:', BODY = 'B:' ;"), 0) << err_;
  EXPECT_STREQ(err_, "Total 200 records.");
  ASSERT_TRUE(std::filesystem::exists(out + "/T0000.txt"));
  table_with_gateway("U", "G");
  ASSERT_EQ(run("import records from file system to U through G select " + quoted(out) + " '*.txt' ;"), 0) << err_;
  EXPECT_EQ(records("U"), originals);

  // A small file size spreads the records over several files; a limit
  // writes only so many.
  std::string parts = dir_ + "/parts";
  std::filesystem::create_directories(parts);
  ASSERT_EQ(run("export records in T to " + quoted(parts) + " limit 1 format TITLE = 'T:' ;"), 0) << err_;
  EXPECT_STREQ(err_, "Total 1 record.");
  ASSERT_EQ(run("export records in T to " + quoted(parts) + " filesize 1000 format TITLE = 'T:' ;"), 0) << err_;
  EXPECT_TRUE(std::filesystem::exists(parts + "/T0001.txt"));
}

TEST_F(Transfer, AFailedTableRollsBackTheTablesBeforeIt) {
  Records originals;
  std::string in = tagged_files("in", 20, &originals);
  table_with_gateway("T", "G");
  ASSERT_EQ(run("create table V(TITLE\tstring null) ;create gateway O on V to oracle EMP format TITLE = ENAME ;"), 0)
      << err_;
  EXPECT_EQ(run("import records from file system to T through G select " + quoted(in) +
                " '*.txt', to V through O select " + quoted(in) + " '*.txt' ;"),
            -1);
  EXPECT_STREQ(err_, "gateway type mismatch.");
  EXPECT_TRUE(records("T").empty());
  // A gateway that does not exist, and an operation the kernel does not
  // carry out, fail with the kernel's messages.
  EXPECT_LT(run("import records from file system to T through NOPE select " + quoted(in) + " '*.txt' ;"), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_LT(run("import records from file system to T through G select " + quoted(in) + " '*.txt' operation update ;"),
            0);
  EXPECT_NE(strstr(err_, "not supported in this version."), nullptr) << err_;
  EXPECT_TRUE(records("T").empty());
  // The same import alone succeeds; DROP GATEWAY removes the gateway.
  ASSERT_EQ(run("import records from file system to T through G select " + quoted(in) + " '*.txt' ;"), 0) << err_;
  EXPECT_EQ(records("T"), originals);
  ASSERT_EQ(run("drop gateway G on T ;"), 0) << err_;
  EXPECT_LT(run("import records from file system to T through G select " + quoted(in) + " '*.txt' ;"), 0);
  EXPECT_LT(run("drop gateway G on T ;"), 0);
}

TEST_F(Transfer, TheExportTargetIsAFolder) {
  Records originals;
  std::string in = tagged_files("in", 3, &originals);
  table_with_gateway("T", "G");
  ASSERT_EQ(run("import records from file system to T through G select " + quoted(in) + " '*.txt' ;"), 0) << err_;
  std::string file = in + "/f0.txt";
  EXPECT_EQ(run("export records in T to " + quoted(file) + " format TITLE = 'T:' ;"), -1);
  EXPECT_EQ(std::string(err_), "'" + file + "' is not a folder.");
  EXPECT_LT(run("export records in T to " + quoted(in) + " format NOSUCH = 'T:' ;"), 0);
  EXPECT_STRNE(err_, "");
  EXPECT_LT(run("export records in NOPE to " + quoted(in) + " format TITLE = 'T:' ;"), 0);
}

// A kernel-level bracket checks the volume when it closes: a statement that
// did its work on a volume with a damaged page succeeds and says so.
TEST_F(Transfer, AStatementOnADamagedVolumeSucceedsWithAWarning) {
  Records originals;
  std::string in = tagged_files("in", 3, &originals);
  table_with_gateway("T", "G");
  ASSERT_EQ(run("import records from file system to T through G select " + quoted(in) + " '*.txt' ;"), 0) << err_;
  ASSERT_EQ(run("create table U(A\tint32 null) ;"), 0) << err_;
  EXPECT_STREQ(err_, "");
  // A byte of a checksummed page that holds T's records (and that the next
  // statement neither reads nor writes) changes under the kernel.
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  std::string segment = dir_ + "/v/ts00001.vdf";
  std::string data = read(segment), sums = read(dir_ + "/v/ts00001.pcs");
  size_t page = (size_t)ts_sys_conf_get_page_size(), damaged = std::string::npos;
  for (size_t p = 0; p * page < data.size() && damaged == std::string::npos; p++) {
    bool summed = (p + 1) * 4 <= sums.size() && memcmp(sums.data() + p * 4, "\0\0\0\0", 4) != 0;
    size_t at = data.find("body of ", p * page);
    if (summed && at != std::string::npos && at < (p + 1) * page) damaged = at;
  }
  ASSERT_NE(damaged, std::string::npos);
  {
    std::fstream f(segment, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((std::streamoff)damaged);
    f.put('X');
  }
  ts_sys_invalidate_buffer_cache();
  ASSERT_EQ(run("drop table U ;"), 0) << err_;
  EXPECT_NE(strstr(err_, "Warning: volume not consistent."), nullptr) << err_;
}

TEST_F(Transfer, DatabaseSourcesAndWatchersNeedTheirDaemonAndTheirModules) {
  table_with_gateway("T", "G");
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      // Imports store records through the engine daemon, which this
      // process does not run: they are refused before anything runs.
      {"import records from oracle ('u', 'p', 's') to T through G ;",
       "gateway imports need the engine daemon (tqv-engined)."},
      {"import records from notes ('a', 'b', 'c') to T through G ;",
       "gateway imports need the engine daemon (tqv-engined)."},
      {"import records using watcher from mysql ('h', 'u', 'p', 'd') to T through G ;",
       "gateway imports need the engine daemon (tqv-engined)."},
      {"update T watching sybase ('a', 'b', 'c') through G ;", "gateway imports need the engine daemon (tqv-engined)."},
      // The watcher commands need their family's watcher program, which the
      // build's data location does not hold.
      {"create watcher at oracle ('u', 'p', 's') ;", "oracle watcher option pack not installed."},
      {"drop watcher at db2 ('a', 'b', 'c') ;", "DB2 watcher option pack not installed."},
      {"restart watcher at cubrid ('a', 'b', 'c', 'd') ;", "CUBRID watcher option pack not installed."},
      {"unnotify watcher at sqlserver ('a', 'b', 'c') ;", "SQL-SERVER watcher option pack not installed."},
      // A notification reads the gateway first: G is a file-system one.
      {"notify watcher at oracle ('u', 'p', 's') get key field K from E.I get view field A from E put to G of T ;",
       "gateway 'G' type is not oracle."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(run(c.text), -1);
    EXPECT_STREQ(err_, c.message);
  }
  // Notes has no watcher family.
  EXPECT_EQ(run("create watcher at notes ('a', 'b', 'c') ;"), -1);
  EXPECT_STREQ(err_, "unknown gateway type 6 (C7192).");
}

}  // namespace
