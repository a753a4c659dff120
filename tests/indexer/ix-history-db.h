// Browser history databases for the web history tests, made with SQLite:
// a Firefox places.sqlite (a moz_places subset, WAL mode) and a Chromium
// History (a urls subset, rollback journal), and a second process that
// holds one open as the browser does (exclusive locking, a write
// transaction open) and writes to it when told.
#ifndef TESTS_INDEXER_IX_HISTORY_DB_H
#define TESTS_INDEXER_IX_HISTORY_DB_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct Visit {
  std::string url;
  std::string title;  // UTF-8
  int64_t seconds;    // calendar seconds
};

inline constexpr int64_t kChromiumOffset = 11644473600LL;

inline std::string visitValues(const Visit& v, bool chromium) {
  auto quoted = [](const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  int64_t micro = (v.seconds + (chromium ? kChromiumOffset : 0)) * 1000000;
  return chromium ? "INSERT INTO urls (url, title, visit_count, last_visit_time) VALUES (" + quoted(v.url) + ", " +
                        quoted(v.title) + ", 1, " + std::to_string(micro) + ");"
                  : "INSERT INTO moz_places (url, title, last_visit_date) VALUES (" + quoted(v.url) + ", " +
                        quoted(v.title) + ", " + std::to_string(micro) + ");";
}

inline std::string historySchema(bool chromium) {
  return chromium ? "CREATE TABLE urls (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
                    "visit_count INTEGER DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL);"
                  : "PRAGMA journal_mode=WAL; CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, "
                    "title LONGVARCHAR, last_visit_date INTEGER);";
}

inline void execOrFail(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << sql << ": " << (message != nullptr ? message : "");
  sqlite3_free(message);
}

// A closed database with the visits (Firefox: committed into the WAL,
// which stays beside it).
inline void makeHistory(const std::string& path, bool chromium, const std::vector<Visit>& visits) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  execOrFail(db, historySchema(chromium));
  for (const Visit& v : visits) execOrFail(db, visitValues(v, chromium));
  sqlite3_close(db);
}

// A second process that made the database and holds it as a running
// browser does: exclusive locking, the visits committed (Firefox's only in
// its WAL), and a write transaction open that adds one more visit and,
// for Chromium, spills its pages into the file with the old ones in a hot
// journal. add() rolls that transaction back, commits one more visit on
// its own and opens the transaction again.
class BrowserProcess {
 public:
  BrowserProcess(const std::string& path, bool chromium, const std::vector<Visit>& visits, const Visit& pending)
      : chromium_(chromium) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      _exit(child(path, visits, pending, toChild[0], toParent[1]));
    }
    close(toChild[0]);
    close(toParent[1]);
    in_ = toParent[0];
    out_ = toChild[1];
    char c = 0;
    ready_ = read(in_, &c, 1) == 1 && c == 'r';
  }
  ~BrowserProcess() {
    if (pid_ <= 0) return;
    close(out_);
    close(in_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool ready() const { return ready_; }
  // Commits one more visit (a WAL frame for Firefox); true when done.
  bool add(const Visit& v) {
    std::string sql = visitValues(v, chromium_);
    std::string line = std::to_string(sql.size()) + "\n" + sql;
    if (write(out_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    char c = 0;
    return read(in_, &c, 1) == 1 && c == 'd';
  }

 private:
  int child(const std::string& path, const std::vector<Visit>& visits, const Visit& pending, int in, int out) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
    auto run = [&](const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == 0; };
    if (!run(historySchema(chromium_)) || !run("PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=10;")) return 2;
    for (const Visit& v : visits) {
      if (!run(visitValues(v, chromium_))) return 3;
    }
    auto open = [&] {
      if (!run("BEGIN IMMEDIATE;") || !run(visitValues(pending, chromium_))) return false;
      // Enough changed pages to spill out of the small cache.
      return chromium_ ? run("CREATE TABLE filler (x BLOB); INSERT INTO filler VALUES (zeroblob(400000));") : true;
    };
    if (!open()) return 4;
    if (write(out, "r", 1) != 1) return 5;
    for (;;) {
      std::string size;
      char c = 0;
      while (read(in, &c, 1) == 1 && c != '\n') size += c;
      if (size.empty()) break;
      std::string sql(static_cast<size_t>(std::stoul(size)), '\0');
      size_t got = 0;
      while (got < sql.size()) {
        ssize_t n = read(in, &sql[got], sql.size() - got);
        if (n <= 0) return 6;
        got += static_cast<size_t>(n);
      }
      if (!run("ROLLBACK;") || !run(sql) || !open()) return 7;
      if (write(out, "d", 1) != 1) return 8;
    }
    sqlite3_close(db);
    return 0;
  }

  bool chromium_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool ready_ = false;
};

// Whether a plain reader of the live file is refused, as the browser's
// lock refuses it.
inline std::string plainReadError(const std::string& path) {
  sqlite3* db = nullptr;
  std::string err;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
      err = sqlite3_errmsg(db);
  }
  sqlite3_close(db);
  return err;
}

#endif
