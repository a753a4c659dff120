// The browsers' URL history read from private copies (see
// indexer/ix-histstore.h).
#include "indexer/ix-histstore.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "indexer/hwzi.h"
#include "indexer/iz-folders.h"
#include "indexer/iz-log.h"
#include "indexer/iz-registry.h"
#include "indexer/mail/ml-mime.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "sys/sy-clock.h"
#include "websupport/ws-firefox-profiles.h"

namespace {

// Chromium counts microseconds from 1601-01-01 UTC.
constexpr int64_t kChromiumEpochOffset = 11644473600LL;
constexpr int64_t kMicro = 1000000;
const char* const kCopySuffixes[] = {"", "-wal", "-journal"};

void log(const std::string& text) { writeLog(text, true, true); }

struct FileState {
  bool exists = false;
  off_t size = 0;
  struct timespec mtime = {0, 0};
  bool operator==(const FileState& o) const {
    return exists == o.exists && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileState stateOf(const std::string& path) {
  FileState s;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    s.exists = true;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
  }
  return s;
}

// Copies a regular file of at most HISTORY_STORE_MAXIMUM bytes into a new
// file (never through a link): 0, or 1 with the reason.
int copyFile(const std::string& from, const std::string& to, std::string& err) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) {
    err = "cannot open " + from + ": " + strerror(errno);
    return 1;
  }
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > HISTORY_STORE_MAXIMUM) {
    close(in);
    err = from + " is no regular file of at most " + std::to_string(HISTORY_STORE_MAXIMUM) + " bytes";
    return 1;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    err = "cannot create " + to + ": " + strerror(errno);
    return 1;
  }
  char buffer[65536];
  long long total = 0;
  int rc = 0;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = "cannot read " + from + ": " + strerror(errno);
      rc = 1;
      break;
    }
    if (n == 0) break;
    total += n;
    if (total > HISTORY_STORE_MAXIMUM) {
      err = from + " grew past " + std::to_string(HISTORY_STORE_MAXIMUM) + " bytes";
      rc = 1;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = "cannot write " + to + ": " + strerror(errno);
        rc = 1;
        break;
      }
      done += w;
    }
    if (rc != 0) break;
  }
  close(in);
  if (close(out) != 0 && rc == 0) {
    err = "cannot write " + to + ": " + strerror(errno);
    rc = 1;
  }
  return rc;
}

// A fresh private folder that removes itself with everything in it.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/tqv-history-XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (mkdtemp(text.data()) != nullptr) path_ = text.data();
  }
  ~PrivateFolder() { remove(); }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }
  // Everything made inside (the copies and what SQLite adds beside them).
  void remove() {
    if (path_.empty()) return;
    for (const char* name : {"history", "history-wal", "history-journal", "history-shm"}) {
      unlink((path_ + "/" + name).c_str());
    }
    rmdir(path_.c_str());
    path_.clear();
  }

 private:
  std::string path_;
};

class Database {
 public:
  ~Database() { sqlite3_close_v2(db_); }
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  ~Statement() { sqlite3_finalize(s_); }
  sqlite3_stmt* s_ = nullptr;
};

int fail(sqlite3* db, const char* what, std::string& err) {
  err = std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
  return 1;
}

// Opens the copy so that SQLite makes it consistent, then holds it to
// reads with an untrusted schema. 0, or 1 with the reason.
int openCopy(const std::string& path, Database& d, std::string& err) {
  if (sqlite3_open_v2(path.c_str(), &d.db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE,
                      nullptr) != SQLITE_OK) {
    return fail(d.db_, "cannot open the copy", err);
  }
  sqlite3_extended_result_codes(d.db_, 1);
  int off = 0;
  if (sqlite3_db_config(d.db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_db_config(d.db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &off) != SQLITE_OK ||
      sqlite3_db_config(d.db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &off) != SQLITE_OK ||
      sqlite3_db_config(d.db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &off) != SQLITE_OK ||
      sqlite3_db_config(d.db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &off) != SQLITE_OK) {
    return fail(d.db_, "cannot configure the copy", err);
  }
  // The first read replays the WAL or rolls back a hot journal; only then
  // are writes refused.
  if (sqlite3_exec(d.db_, "PRAGMA trusted_schema=OFF; SELECT count(*) FROM sqlite_master; PRAGMA query_only=1;",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(d.db_, "cannot read the copy", err);
  }
  return 0;
}

// 0 when quick_check finds the copy whole, else 1 with its first finding.
int checkCopy(Database& d, std::string& err) {
  Statement s;
  if (sqlite3_prepare_v2(d.db_, "PRAGMA quick_check(1)", -1, &s.s_, nullptr) != SQLITE_OK) {
    return fail(d.db_, "cannot check the copy", err);
  }
  if (sqlite3_step(s.s_) != SQLITE_ROW) return fail(d.db_, "cannot check the copy", err);
  const unsigned char* text = sqlite3_column_text(s.s_, 0);
  if (text == nullptr || strcmp(reinterpret_cast<const char*>(text), "ok") != 0) {
    err = std::string("the copy is damaged: ") + (text != nullptr ? reinterpret_cast<const char*>(text) : "");
    return 1;
  }
  return 0;
}

// 1 Firefox, 2 Chromium, 0 neither.
int storeKind(Database& d) {
  Statement s;
  if (sqlite3_prepare_v2(d.db_,
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('moz_places', 'urls')",
                         -1, &s.s_, nullptr) != SQLITE_OK) {
    return 0;
  }
  int kind = 0;
  while (sqlite3_step(s.s_) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(s.s_, 0);
    if (name == nullptr) continue;
    if (strcmp(reinterpret_cast<const char*>(name), "moz_places") == 0) kind = 1;
    else if (kind == 0) kind = 2;
  }
  return kind;
}

int64_t clampedMicro(int64_t seconds, int64_t offset, int64_t extra) {
  const int64_t top = INT64_MAX / kMicro - kChromiumEpochOffset - 1;
  int64_t s = std::min(std::max(seconds, -top), top) + offset;
  return s * kMicro + extra;
}

int queryCopy(Database& d, int64_t from, int64_t to, std::vector<HistoryEntry>& out, std::string& err) {
  int kind = storeKind(d);
  if (kind == 0) {
    err = "neither a Firefox nor a Chromium history";
    return 1;
  }
  const char* sql = kind == 1
                        ? "SELECT url, title, last_visit_date FROM moz_places WHERE last_visit_date BETWEEN ?1 AND ?2"
                        : "SELECT url, title, last_visit_time FROM urls WHERE last_visit_time BETWEEN ?1 AND ?2";
  int64_t offset = kind == 1 ? 0 : kChromiumEpochOffset;
  Statement s;
  if (sqlite3_prepare_v2(d.db_, sql, -1, &s.s_, nullptr) != SQLITE_OK) return fail(d.db_, "cannot query", err);
  sqlite3_bind_int64(s.s_, 1, clampedMicro(from, offset, 0));
  sqlite3_bind_int64(s.s_, 2, clampedMicro(to, offset, kMicro - 1));
  std::vector<HistoryEntry> found;
  int rc;
  while ((rc = sqlite3_step(s.s_)) == SQLITE_ROW) {
    const char* url = reinterpret_cast<const char*>(sqlite3_column_text(s.s_, 0));
    int urlBytes = sqlite3_column_bytes(s.s_, 0);
    if (url == nullptr || urlBytes <= 0 || urlBytes > HISTORY_URL_MAXIMUM) continue;
    HistoryEntry e;
    e.url.assign(url, static_cast<size_t>(urlBytes));
    if (e.url.find('\0') != std::string::npos) continue;
    const char* title = reinterpret_cast<const char*>(sqlite3_column_text(s.s_, 1));
    int titleBytes = sqlite3_column_bytes(s.s_, 1);
    if (title != nullptr && titleBytes > 0) {
      std::string t(title, static_cast<size_t>(titleBytes));
      t.resize(strnlen(t.c_str(), t.size()));
      e.title = utf8ToCp949(t);
    }
    int64_t micro = sqlite3_column_int64(s.s_, 2);
    e.lastVisited = micro / kMicro - offset;
    if (micro == 0) continue;
    found.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) return fail(d.db_, "cannot read the history", err);
  out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return 0;
}

bool readSmallFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > HISTORY_INI_MAXIMUM) {
    close(fd);
    return false;
  }
  out.assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read(fd, &out[got], out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  close(fd);
  return true;
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The sub-folders of folder holding a file of that name, in name order.
void profilesWith(const std::string& folder, const char* file, std::vector<std::string>& out) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string p = folder + "/" + n + "/" + file;
    if (isFile(p)) out.push_back(p);
  }
}

}  // namespace

std::vector<std::string> getHistoryStores() {
  std::string list;
  char e[HWZI_ERRBUF_SIZE] = "";
  std::vector<std::string> out;
  if (readRegistryPath(e, REG_HKLM, kIndexKey, HISTORY_STORES_VALUE, list) == 0) out = splitPathList(list);
  if (!out.empty()) return out;
  char err[HWZI_ERRBUF_SIZE] = "";
  std::string home;
  if (getUserProfilePath(err, home) != 0) return out;
  std::set<std::string> seen;
  auto add = [&](const std::string& p) {
    if (isFile(p) && seen.insert(p).second) out.push_back(p);
  };
  for (const char* firefox : {"/.mozilla/firefox", "/snap/firefox/common/.mozilla/firefox",
                              "/.var/app/org.mozilla.firefox/.mozilla/firefox"}) {
    std::string root = home + firefox;
    for (const char* ini : {"/profiles.ini", "/installs.ini"}) {
      std::string text;
      if (!readSmallFile(root + ini, text)) continue;
      for (const std::string& folder : firefoxProfileFolders(root, text)) add(folder + "/places.sqlite");
    }
  }
  for (const char* chromium : {"/.config/chromium", "/.config/google-chrome", "/snap/chromium/common/chromium",
                               "/.var/app/org.chromium.Chromium/config/chromium",
                               "/.var/app/com.google.Chrome/config/google-chrome"}) {
    std::vector<std::string> found;
    profilesWith(home + chromium, "History", found);
    for (const std::string& p : found) add(p);
  }
  return out;
}

int getHistoryFolders(char* err, std::vector<std::string>& out) {
  out.clear();
  std::set<std::string> seen;
  for (const std::string& store : getHistoryStores()) {
    size_t cut = store.rfind('/');
    std::string folder = cut == std::string::npos || cut == 0 ? "/" : store.substr(0, cut);
    if (seen.insert(folder).second) out.push_back(folder);
  }
  if (out.empty()) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot find a web history store");
    return 1;
  }
  return 0;
}

int readHistoryStore(const std::string& path, int64_t from, int64_t to, std::vector<HistoryEntry>& out,
                     std::string& err) {
  err.clear();
  for (int attempt = 0; attempt < HISTORY_COPY_TRIES; attempt++) {
    if (attempt > 0) sy_sleep_ms(1000);
    PrivateFolder folder;
    if (folder.path().empty()) {
      err = std::string("cannot make a private folder: ") + strerror(errno);
      return 1;
    }
    std::string copy = folder.path() + "/history";
    FileState before[3], after[3];
    for (int i = 0; i < 3; i++) before[i] = stateOf(path + kCopySuffixes[i]);
    if (!before[0].exists) {
      err = "cannot find " + path;
      return 1;
    }
    bool copied = true;
    for (int i = 0; i < 3 && copied; i++) {
      if (before[i].exists && copyFile(path + kCopySuffixes[i], copy + kCopySuffixes[i], err) != 0) copied = false;
    }
    if (!copied) continue;
    for (int i = 0; i < 3; i++) after[i] = stateOf(path + kCopySuffixes[i]);
    if (!std::equal(before, before + 3, after)) {
      err = path + " changed while it was copied";
      continue;
    }
    Database d;
    if (openCopy(copy, d, err) != 0 || checkCopy(d, err) != 0) continue;
    std::vector<HistoryEntry> found;
    if (queryCopy(d, from, to, found, err) != 0) return 1;
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return 0;
  }
  return 1;
}

bool readUrlHistory(std::vector<HistoryEntry>& out, int64_t from, int64_t to) {
  out.clear();
  bool read = false;
  for (const std::string& store : getHistoryStores()) {
    std::string err;
    if (readHistoryStore(store, from, to, out, err) != 0) {
      log("\tError: cannot read web history store " + store + "\n\t\t" + err);
      continue;
    }
    read = true;
  }
  return read;
}
