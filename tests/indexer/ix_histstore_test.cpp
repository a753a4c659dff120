// The browsers' history read from private copies: Firefox and Chromium
// databases held by a second process as a running browser holds them, the
// range bounds, titles into code page 949, damaged copies, a crafted
// schema, and the discovery of the stores.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "indexer/ix-histstore.h"
#include "indexer/hwzi.h"
#include "indexer/mail/ml-mime.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "sys/sy-clock.h"
#include "tests/indexer/ix-history-db.h"
#include "tests/tqv-test-paths.h"
#include "tests/tqv-test-scratch.h"
#include "websupport/ws-reg.h"

namespace {

const int64_t kDay = 1700000000;
// "한국어 제목" in UTF-8.
const std::string kKoreanTitle = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEC\xA0\x9C\xEB\xAA\xA9";

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int entriesIn(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') n++;
  }
  closedir(d);
  return n;
}

class HistStore : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("histstore"));
    dir_ = scratch_.path();
    tmp_ = dir_ + "/tmp";
    mkdir(tmp_.c_str(), 0700);
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
  }
  std::vector<HistoryEntry> read(const std::string& path, int64_t from, int64_t to, int expected = 0) {
    std::vector<HistoryEntry> out;
    std::string err;
    EXPECT_EQ(readHistoryStore(path, from, to, out, err), expected) << err;
    err_ = err;
    EXPECT_EQ(entriesIn(tmp_), 0) << "the private copy is removed";
    return out;
  }
  TqvScratchDir scratch_;
  std::string dir_, tmp_, err_;
};

std::vector<std::string> urls(const std::vector<HistoryEntry>& list) {
  std::vector<std::string> out;
  for (const HistoryEntry& e : list) out.push_back(e.url);
  return out;
}

}  // namespace

// Both browsers' databases while a second process holds them locked: the
// live file refuses a plain reader; the copy gives what was committed,
// never the open transaction, the bounds of the range included.
TEST_F(HistStore, LockedDatabasesAreReadFromACopy) {
  for (bool chromium : {false, true}) {
    std::string path = dir_ + (chromium ? "/History" : "/places.sqlite");
    std::vector<Visit> visits = {
        {"http://a.example/", kKoreanTitle, kDay},
        {"http://b.example/", "", kDay + 100},
        {"https://c.example/", "c", kDay + 200},
        {"http://late.example/", "late", kDay + 301},
        {"http://early.example/", "early", kDay - 1},
    };
    BrowserProcess browser(path, chromium, visits, {"http://pending.example/", "pending", kDay + 50});
    ASSERT_TRUE(browser.ready());
    EXPECT_EQ(plainReadError(path), "database is locked") << "the fault a plain reader meets";
    auto got = read(path, kDay, kDay + 300);
    EXPECT_EQ(urls(got), (std::vector<std::string>{"http://a.example/", "http://b.example/", "https://c.example/"}))
        << (chromium ? "Chromium" : "Firefox");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].title, utf8ToCp949(kKoreanTitle));
    EXPECT_NE(got[0].title, kKoreanTitle);
    EXPECT_EQ(got[0].lastVisited, kDay);
    EXPECT_EQ(got[1].title, "");
    EXPECT_EQ(got[2].lastVisited, kDay + 200);
    // A visit committed while the browser holds the file shows up next time.
    ASSERT_TRUE(browser.add({"http://new.example/", "new", kDay + 250}));
    got = read(path, kDay, kDay + 300);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got.back().url, "http://new.example/");
    EXPECT_EQ(readFile(path).size() > 0, true);
  }
}

// Damage in the copied files: a WAL cut inside a frame or bytes changed in
// the database file give what SQLite recovers or a clean failure, never a
// crash; three copies are tried, 1 s apart on the project clock.
TEST_F(HistStore, DamagedCopies) {
  SyClockSpeedScope fast(1000);
  std::string base = dir_ + "/base.sqlite";
  std::vector<Visit> visits;
  for (int i = 0; i < 40; i++) visits.push_back({"http://v" + std::to_string(i) + ".example/" + std::string(200, 'p'), "t", kDay + i});
  {
    // Committed into the WAL by a process that keeps it open, as Firefox does.
    BrowserProcess browser(base, false, visits, {"http://pending.example/", "", kDay});
    ASSERT_TRUE(browser.ready());
    std::string wal = readFile(base + "-wal");
    ASSERT_GT(wal.size(), 32u + 24u + 4096u);
    std::string db = readFile(base);
    std::string path = dir_ + "/places.sqlite";
    struct Case {
      const char* what;
      size_t walLength;  // of the WAL kept
      size_t flip;       // offset in the database file flipped, or 0
    } cases[] = {
        {"whole", wal.size(), 0},
        {"WAL cut in its header", 20, 0},
        {"WAL cut inside the first frame", 32 + 24 + 1000, 0},
        {"WAL cut inside the last frame", wal.size() - 100, 0},
        {"database header changed", wal.size(), 18},
        {"database page changed", wal.size(), 4096 + 7},
        {"no WAL", 0, 0},
    };
    for (const Case& c : cases) {
      std::string d = db;
      if (c.flip != 0 && c.flip < d.size()) d[c.flip] = static_cast<char>(d[c.flip] ^ 0x5A);
      writeFile(path, d);
      unlink((path + "-wal").c_str());
      if (c.walLength > 0) writeFile(path + "-wal", wal.substr(0, c.walLength));
      std::vector<HistoryEntry> out;
      std::string err;
      int rc = readHistoryStore(path, kDay, kDay + 100, out, err);
      EXPECT_TRUE(rc == 0 || !err.empty()) << c.what;
      EXPECT_LE(out.size(), visits.size()) << c.what;
      if (std::string(c.what) == "whole") {
        EXPECT_EQ(out.size(), visits.size());
      }
      EXPECT_EQ(entriesIn(tmp_), 0) << c.what;
    }
  }
}

// A crafted database runs nothing of its schema: a view in the place of the
// table is not read, and a store that is neither browser's is named.
TEST_F(HistStore, CraftedSchemas) {
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"CREATE TABLE t (x); CREATE VIEW moz_places AS SELECT 'http://x/' AS url, 't' AS title, "
       "1700000000000000 AS last_visit_date FROM t;",
       "neither a Firefox nor a Chromium history"},
      {"CREATE TABLE other (x);", "neither a Firefox nor a Chromium history"},
  };
  for (const Case& c : cases) {
    std::string path = dir_ + "/crafted.sqlite";
    unlink(path.c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    execOrFail(db, c.sql);
    sqlite3_close(db);
    read(path, kDay - 10, kDay + 10, 1);
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
  }
  writeFile(dir_ + "/notadb", std::string(5000, 'x'));
  read(dir_ + "/notadb", 0, kDay, 1);
  EXPECT_FALSE(err_.empty());
  read(dir_ + "/missing", 0, kDay, 1);
  EXPECT_NE(err_.find("cannot find"), std::string::npos);
}


// The stores under the home folder, or the setting's list when it names
// any; the folders are the stores' profile folders.
TEST_F(HistStore, StoresAreDiscoveredOrSet) {
  std::string home = dir_ + "/home";
  const char* oldHome = getenv("HOME");
  std::string keep = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  mkdir(home.c_str(), 0700);
  for (const char* f : {"/.mozilla", "/.mozilla/firefox", "/.mozilla/firefox/abc.default", "/.mozilla/firefox/gone",
                        "/.config", "/.config/chromium", "/.config/chromium/Default", "/.config/chromium/Profile 1",
                        "/.config/chromium/Empty", "/snap", "/snap/firefox", "/snap/firefox/common",
                        "/snap/firefox/common/.mozilla", "/snap/firefox/common/.mozilla/firefox",
                        "/snap/firefox/common/.mozilla/firefox/s.default"}) {
    mkdir((home + f).c_str(), 0700);
  }
  writeFile(home + "/.mozilla/firefox/profiles.ini",
            "[Profile0]\nPath=abc.default\nIsRelative=1\n[Profile1]\nPath=gone\nIsRelative=1\n");
  writeFile(home + "/.mozilla/firefox/installs.ini", "[X]\nDefault=abc.default\n");
  writeFile(home + "/.mozilla/firefox/abc.default/places.sqlite", "");
  writeFile(home + "/snap/firefox/common/.mozilla/firefox/profiles.ini", "[Profile0]\nPath=s.default\n");
  writeFile(home + "/snap/firefox/common/.mozilla/firefox/s.default/places.sqlite", "");
  writeFile(home + "/.config/chromium/Default/History", "");
  writeFile(home + "/.config/chromium/Profile 1/History", "");
  std::vector<std::string> expected = {
      home + "/.mozilla/firefox/abc.default/places.sqlite",
      home + "/snap/firefox/common/.mozilla/firefox/s.default/places.sqlite",
      home + "/.config/chromium/Default/History",
      home + "/.config/chromium/Profile 1/History",
  };
  EXPECT_EQ(getHistoryStores(), expected);
  char err[HWZI_ERRBUF_SIZE] = "";
  std::vector<std::string> folders;
  EXPECT_EQ(getHistoryFolders(err, folders), 0);
  EXPECT_EQ(folders, (std::vector<std::string>{home + "/.mozilla/firefox/abc.default",
                                                home + "/snap/firefox/common/.mozilla/firefox/s.default",
                                                home + "/.config/chromium/Default",
                                                home + "/.config/chromium/Profile 1"}));
  // The setting names the stores.
  reg_set_root(dir_.c_str());
  reg_set_durable(0);
  setenv("TQV_TEST_STORE", dir_.c_str(), 1);
  std::string list = " %TQV_TEST_STORE%/one.sqlite ; /x/History;";
  ASSERT_EQ(SetRegValue(kIndexKey, HISTORY_STORES_VALUE, REG_SZ, list.c_str(), static_cast<uint32_t>(list.size() + 1), 0),
            0);
  EXPECT_EQ(getHistoryStores(), (std::vector<std::string>{dir_ + "/one.sqlite", "/x/History"}));
  reg_set_root(nullptr);
  unsetenv("TQV_TEST_STORE");
  // No store at all.
  setenv("HOME", (dir_ + "/nobody").c_str(), 1);
  EXPECT_EQ(getHistoryFolders(err, folders), 1);
  EXPECT_STREQ(err, "cannot find a web history store");
  std::vector<HistoryEntry> out;
  EXPECT_FALSE(readUrlHistory(out, 0, kDay));
  setenv("HOME", keep.c_str(), 1);
}
