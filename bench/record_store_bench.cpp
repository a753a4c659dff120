// Storing and reading back 100,000 records of five text fields (about 1 KB
// each) through the kernel's exports, beside SQLite doing the same with a
// rowid table of five TEXT columns.
//
// What each side does, timed from the first call a user would make to the
// last:
// - store: ours starts the kernel (its buffer cache allocated), creates the
//   volume and the table, opens it, begins a write transaction, stores the
//   records by record id (ts_table_store_record: no index terms) and ends
//   the transaction, which writes the changed pages and syncs the segment
//   files. SQLite opens a new database, creates the table, begins a
//   transaction, inserts the rows with one prepared statement and commits
//   with synchronous=FULL in its default rollback-journal mode (for one
//   large transaction into a new table that is its fastest durable mode:
//   a WAL would write every page twice).
// - read: each side reads every record once by its id, in one shuffled
//   order shared by both, inside one read transaction, and touches every
//   byte of the five values; then closes everything (ours: table, volume,
//   session and the kernel with its cache; SQLite: the connection). The
//   two sides take turns by runs of kTurn records (the one to start
//   alternating), each side's time the sum of its turns, so that on a
//   machine shared with other work both meet the same load; the processor
//   time of each side is summed the same way.
// Both caches are 2 MB: the kernel's fixed desktop profile gives its buffer
// cache that size whatever the configuration file says, and 2 MB is also
// SQLite's default cache. Both databases use 4 KB pages on the same file
// system, and neither holds the 100 MB of records in memory.
//
// Prints the rates and last the ratios, ours over SQLite's (above 1.0 is
// faster than SQLite), the reads' also by processor time:
//   record_store_vs_sqlite <ratio>
//   record_read_cpu_vs_sqlite <ratio>
//   record_read_vs_sqlite <ratio>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"

namespace {

constexpr int kFields = 5;
constexpr int kValueBytes = 205;
constexpr int kCacheKb = 2048;
constexpr int kTurn = 2000;

int g_records = 100000;
std::string g_root;

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// The wall and processor time of a side's turns, summed.
struct Turns {
  double wall = 0, cpu = 0;
  template <typename F>
  void run(F f) {
    auto t0 = Clock::now();
    double c0 = cpu_seconds();
    f();
    cpu += cpu_seconds() - c0;
    wall += seconds_since(t0);
  }
};

[[noreturn]] void fail(const char* what, const char* text) {
  fprintf(stderr, "%s: %s\n", what, text);
  exit(1);
}

// The records: record i's five values, letters and blanks drawn from one
// seed, the same for both sides.
std::vector<std::string> make_values() {
  std::mt19937 rng(20261216);
  const char letters[] = "abcdefghijklmnopqrstuvwxyz     ";
  std::vector<std::string> v((size_t)g_records * kFields);
  for (auto& s : v) {
    s.resize(kValueBytes);
    for (char& c : s) c = letters[rng() % (sizeof letters - 1)];
  }
  return v;
}

struct Ours {
  char msg[1024] = "";
  int session = -1, volume = -1, table = -1;

  double store(std::vector<std::string>& values) {
    std::string dir = g_root + "/ours";
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/v").c_str(), 0700);
    mkdir((dir + "/l").c_str(), 0700);
    std::ofstream(dir + "/docs.rc") << "VOLUME_DEVICE = \"" << dir << "/v\"\nLOG_DEVICE = \"" << dir << "/l\"\n";
    std::ofstream(dir + "/sys.rc") << "SYS_LOG = \"" << dir << "/kernel.log\"\nVOLUME = DOCS, \"" << dir
                                   << "/docs.rc\"\n";
    std::string conf = dir + "/sys.rc";
    char docs[] = "DOCS", t[] = "T";
    char* names[kFields] = {(char*)"a", (char*)"b", (char*)"c", (char*)"d", (char*)"e"};
    char* types[kFields] = {(char*)"TEXT", (char*)"TEXT", (char*)"TEXT", (char*)"TEXT", (char*)"TEXT"};
    auto t0 = Clock::now();
    int fields = 0;
    if (ts_sys_initialize(msg, conf.c_str()) < 0 || ts_sys_create_volume(msg, docs, 0) < 0 ||
        ts_session_connect(msg, &session) < 0 || ts_volume_open(msg, session, docs, 0, &volume) < 0 ||
        ts_volume_bot(msg, volume, 1, 0, 0) < 0 ||
        ts_volume_create_table(msg, volume, t, names, types, kFields, nullptr, 0) < 0 ||
        ts_table_open(msg, volume, t, &table, &fields) < 0)
      fail("ours, set-up", msg);
    int lengths[kFields];
    for (int i = 0; i < kFields; i++) lengths[i] = kValueBytes;
    for (int r = 0; r < g_records; r++) {
      char* v[kFields];
      for (int i = 0; i < kFields; i++) v[i] = values[(size_t)r * kFields + i].data();
      if (ts_table_store_record(msg, table, v, lengths, 0, 0) < 0) fail("ours, store", msg);
    }
    if (ts_volume_eot(msg, volume) < 0) fail("ours, commit", msg);
    return seconds_since(t0);
  }

  void begin_read() {
    if (ts_volume_bot(msg, volume, 0, 0, 0) < 0) fail("ours, read transaction", msg);
  }
  void read(const int* ids, int n, long* sum) {
    for (int k = 0; k < n; k++) {
      char* v[kFields];
      int lengths[kFields], count = 0;
      if (ts_table_read_row(msg, table, ids[k], v, lengths, &count) < 0) fail("ours, read", msg);
      for (int i = 0; i < count; i++)
        for (int j = 0; j < lengths[i]; j++) *sum += (unsigned char)v[i][j];
    }
  }
  void end_read() {
    if (ts_volume_eot(msg, volume) < 0 || ts_table_close(msg, table) < 0 || ts_volume_close(msg, volume) < 0 ||
        ts_session_disconnect(msg, session) < 0)
      fail("ours, close", msg);
    ts_sys_finalize();
  }
};

struct Theirs {
  sqlite3* db = nullptr;

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) fail(sql, err ? err : "?");
  }

  double store(const std::vector<std::string>& values) {
    std::string path = g_root + "/theirs.db";
    auto t0 = Clock::now();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) fail("sqlite, open", sqlite3_errmsg(db));
    exec("PRAGMA page_size=4096");
    exec("PRAGMA synchronous=FULL");
    std::string cache = "PRAGMA cache_size=-" + std::to_string(kCacheKb);
    exec(cache.c_str());
    exec("CREATE TABLE t (a TEXT, b TEXT, c TEXT, d TEXT, e TEXT)");
    exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr) != SQLITE_OK)
      fail("sqlite, prepare", sqlite3_errmsg(db));
    for (int r = 0; r < g_records; r++) {
      for (int i = 0; i < kFields; i++) {
        const std::string& s = values[(size_t)r * kFields + i];
        sqlite3_bind_text(st, i + 1, s.data(), (int)s.size(), SQLITE_STATIC);
      }
      if (sqlite3_step(st) != SQLITE_DONE) fail("sqlite, insert", sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec("COMMIT");
    return seconds_since(t0);
  }

  sqlite3_stmt* select = nullptr;
  void begin_read() {
    exec("BEGIN");
    if (sqlite3_prepare_v2(db, "SELECT a, b, c, d, e FROM t WHERE rowid = ?", -1, &select, nullptr) != SQLITE_OK)
      fail("sqlite, prepare", sqlite3_errmsg(db));
  }
  // Rowids start at 1; record id r is rowid r + 1.
  void read(const int* ids, int n, long* sum) {
    for (int k = 0; k < n; k++) {
      sqlite3_bind_int(select, 1, ids[k] + 1);
      if (sqlite3_step(select) != SQLITE_ROW) fail("sqlite, read", sqlite3_errmsg(db));
      for (int i = 0; i < kFields; i++) {
        const unsigned char* v = sqlite3_column_text(select, i);
        int m = sqlite3_column_bytes(select, i);
        for (int j = 0; j < m; j++) *sum += v[j];
      }
      sqlite3_reset(select);
    }
  }
  void end_read() {
    sqlite3_finalize(select);
    exec("COMMIT");
    sqlite3_close(db);
  }
};

}  // namespace

int main() {
  const char* n = getenv("RECORD_BENCH_RECORDS");
  if (n != nullptr && atoi(n) > 0) g_records = atoi(n);
  const char* tmp = getenv("TMPDIR");
  std::string t = std::string(tmp != nullptr ? tmp : "/tmp") + "/record-bench-XXXXXX";
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  if (mkdtemp(b.data()) == nullptr) return 1;
  g_root = b.data();

  std::vector<std::string> values = make_values();
  std::vector<int> order((size_t)g_records);
  for (int i = 0; i < g_records; i++) order[(size_t)i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));

  Ours ours;
  Theirs theirs;
  double our_store = ours.store(values);
  double their_store = theirs.store(values);
  long our_bytes = 0, their_bytes = 0;
  Turns our_turns, their_turns;
  our_turns.run([&] { ours.begin_read(); });
  their_turns.run([&] { theirs.begin_read(); });
  for (int at = 0, turn = 0; at < g_records; at += kTurn, turn++) {
    const int n = std::min(kTurn, g_records - at);
    auto our_run = [&] { our_turns.run([&] { ours.read(order.data() + at, n, &our_bytes); }); };
    auto their_run = [&] { their_turns.run([&] { theirs.read(order.data() + at, n, &their_bytes); }); };
    if (turn % 2 == 0) {
      our_run();
      their_run();
    } else {
      their_run();
      our_run();
    }
  }
  our_turns.run([&] { ours.end_read(); });
  their_turns.run([&] { theirs.end_read(); });
  const double our_read = our_turns.wall, their_read = their_turns.wall;
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  // Both sides must have read back the same bytes, or the race is void.
  if (our_bytes != their_bytes) fail("read back", "the two sides read different values");

  printf("records %d of %d bytes in %d fields; caches %d KB; both sync at commit\n", g_records,
         kFields * kValueBytes, kFields, kCacheKb);
  printf("record_store_per_s %.0f\n", g_records / our_store);
  printf("sqlite_store_per_s %.0f\n", g_records / their_store);
  printf("record_read_per_s %.0f\n", g_records / our_read);
  printf("sqlite_read_per_s %.0f\n", g_records / their_read);
  printf("record_store_vs_sqlite %.2f\n", their_store / our_store);
  printf("record_read_cpu_vs_sqlite %.2f\n", their_turns.cpu / our_turns.cpu);
  printf("record_read_vs_sqlite %.2f\n", their_read / our_read);
  return 0;
}
