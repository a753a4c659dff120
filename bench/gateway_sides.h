// What the two gateway benchmarks share: a MariaDB server of their own
// (tests/gateway-mysql/mariadb_server.h, its default durability) holding
// src, 100,000 rows (TQV_GATEWAY_BENCH_ROWS) of Korean paragraphs (the
// GNOME user help and the Debian FAQ in Korean, bench/korean_corpus.h)
// with the id, a title, the paragraph and a note (NULL in every tenth row);
// tqv-engined on a volume of the run's folder with a table of the four
// fields, BODY indexed (a gateway program is run as the engine runs it,
// tests/gateway-mysql/gateway_spawn.h); the anchor's pipeline of
// two programs, each one's peak memory from wait4; and the checks that
// both sides hold the same rows.
#ifndef BENCH_GATEWAY_SIDES_H
#define BENCH_GATEWAY_SIDES_H

#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_fail.h"
#include "bench/engined_side.h"
#include "bench/gimp_corpus.h"
#include "bench/korean_corpus.h"
#include "bench/redis_side.h"
#include "client/hwzm.h"
#include "tests/gateway-mysql/gateway_spawn.h"
#include "tests/gateway-mysql/mariadb_server.h"

namespace gwbench {

using Clock = std::chrono::steady_clock;

struct Row {
  int id;
  std::string title, body, note;  // note empty: NULL
};

inline std::vector<Row> korean_rows(size_t n) {
  std::vector<std::string> lines;
  for (const std::string& t : korean_help_texts()) {
    std::istringstream in(t);
    std::string line;
    while (std::getline(in, line)) {
      std::replace(line.begin(), line.end(), '\t', ' ');
      if (line.size() >= 24 && line.find_first_of("\xEA\xEB\xEC\xED") != std::string::npos) lines.push_back(line);
    }
  }
  if (lines.empty()) bench_fail("corpus", "no Korean lines");
  std::vector<Row> rows;
  for (size_t i = 0; i < n; i++)
    rows.push_back({static_cast<int>(i + 1), "문서 " + std::to_string(i + 1), lines[i % lines.size()],
                    i % 10 == 9 ? "" : "n" + std::to_string(i + 1)});
  return rows;
}

inline std::vector<std::string> bodies(const std::vector<Row>& rows) {
  std::vector<std::string> b;
  for (const Row& r : rows) b.push_back(r.body);
  return b;
}

// The source table, filled in batches of a thousand rows.
inline void fill_source(gwmy::MariaDbServer* server, const std::vector<Row>& rows) {
  if (!server->sql("CREATE TABLE src (id INT PRIMARY KEY, title VARCHAR(200), body TEXT, note VARCHAR(50)) "
                   "CHARACTER SET utf8mb4")
           .empty())
    bench_fail("source", "create table");
  MYSQL* m = server->admin();
  auto quoted = [&](const std::string& s) {
    std::string e(s.size() * 2 + 1, '\0');
    e.resize(mysql_real_escape_string(m, e.data(), s.data(), s.size()));
    return "'" + e + "'";
  };
  for (size_t at = 0; at < rows.size(); at += 1000) {
    std::string sql = "INSERT INTO src VALUES ";
    for (size_t i = at; i < rows.size() && i < at + 1000; i++)
      sql += (i > at ? "," : "") + std::string("(") + std::to_string(rows[i].id) + "," + quoted(rows[i].title) + "," +
             quoted(rows[i].body) + "," + (rows[i].note.empty() ? "NULL" : quoted(rows[i].note)) + ")";
    const std::string err = server->sql(sql);
    if (!err.empty()) bench_fail("source", err.c_str());
  }
}

// One child's end: its exit status and its peak resident memory in KiB.
struct Ended {
  int status = -1;
  long peak_kb = 0;
};

inline Ended wait_child(pid_t pid) {
  Ended e;
  int status = 0;
  rusage use = {};
  if (wait4(pid, &status, 0, &use) == pid) {
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    e.peak_kb = use.ru_maxrss;
  }
  return e;
}

// A pipeline of two programs, the first's standard output into the
// second's standard input, the second's output into out.
inline std::pair<Ended, Ended> run_pipeline(const std::vector<std::string>& first,
                                            const std::vector<std::string>& second, const std::vector<std::string>& env,
                                            const std::string& out) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) bench_fail("pipeline", "pipe");
  auto start = [&](const std::vector<std::string>& args, int in, int outfd, const std::string& outfile) {
    std::vector<char*> av, ev;
    std::vector<std::string> a = args, e = env;
    for (auto& s : a) av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : e) ev.push_back(s.data());
    ev.push_back(nullptr);
    // Standard input from the pipe or /dev/null, standard output into the
    // pipe or the out file, standard error into the out file's ".err".
    int outf = outfd >= 0 ? -1 : open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errf = outfile.empty() ? -1 : open((outfile + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if ((outfd < 0 && outf < 0) || (!outfile.empty() && errf < 0)) bench_fail(av[0], "cannot open its output");
    const T_SPAWN_FD fds[] = {{0, in >= 0 ? in : SY_SPAWN_DEVNULL}, {1, outfd >= 0 ? outfd : outf},
                              {2, errf >= 0 ? errf : SY_SPAWN_DEVNULL}};
    T_SPAWN_PLAN plan = {};
    plan.fds = fds;
    plan.n_fds = 3;
    plan.close_from = SY_SPAWN_KEEP_ALL;
    plan.search_path = true;
    pid_t pid = -1;
    int rc = sy_spawn(&pid, av[0], av.data(), ev.data(), &plan);
    if (outf >= 0) close(outf);
    if (errf >= 0) close(errf);
    if (rc != 0) bench_fail(av[0], "cannot start");
    return pid;
  };
  pid_t a = start(first, -1, p[1], out + ".first");
  pid_t b = start(second, p[0], -1, out);
  close(p[0]);
  close(p[1]);
  Ended ea = wait_child(a), eb = wait_child(b);
  return {ea, eb};
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The engine's side: tqv-engined on a volume of dir.
struct EngineSide {
  ~EngineSide() { stop(); }
  std::string dir, conf;
  int port = 0;
  EnginedSide daemon;
  T_VRXC_LINK* link = nullptr;

  void start(const std::string& folder) {
    dir = folder;
    port = bench_free_port();
    mkdir((dir + "/v").c_str(), 0700);
    mkdir((dir + "/l").c_str(), 0700);
    std::ofstream(dir + "/docs.rc") << "VOLUME_DEVICE = \"" << dir << "/v\"\nLOG_DEVICE = \"" << dir << "/l\"\n";
    conf = dir + "/engined.rc";
    std::ofstream(conf) << "SYS_LOG = \"" << dir << "/engined.log\"\nDATA_LOCATION = \"" << TQV_DATA_DIR
                        << "\"\nVOLUME = DOCS, \"" << dir << "/docs.rc\"\nLISTENER = 127.0.0.1, " << port << "\n";
    if (!daemon.start(conf, port, dir + "/engined.out")) bench_fail("tqv-engined", read_text(dir + "/engined.out").c_str());
    char err[VRXC_ERROR_BUFFER_SIZE] = "";
    if (VRXC_Initialize(err, "bench", ("127.0.0.1:" + std::to_string(port)).c_str(), &link) != 0)
      bench_fail("link", err);
    char volume[64] = "";
    if (VRXC_Query(err, link, "", volume,
                   "create volume by force DOCS ;use volume DOCS ;"
                   "create table DOC(ID\tstring primary,TITLE\tstring,BODY\ttext,NOTE\tstring null) ;"
                   "create index DOC_ID on DOC (ID) ;create index DOC_BODY on DOC (BODY) ;",
                   nullptr, nullptr) < 0)
      bench_fail("schema", err);
  }
  // The daemon's processor time so far (user and system), in seconds.
  double cpu_seconds() const {
    std::string stat = read_text("/proc/" + std::to_string(daemon.pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
      if (i == 14) utime = atol(field.c_str());
      if (i == 15) stime = atol(field.c_str());
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // The daemon's peak resident memory (VmHWM) in KiB.
  long peak_kb() const {
    std::ifstream in("/proc/" + std::to_string(daemon.pid) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmHWM:", 0) == 0) return atol(line.c_str() + 6);
    return 0;
  }
  // The records' (ID, BODY), sorted, and the count of records whose BODY
  // holds word (asked in code page 949).
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    with_table([&](T_VRXC_TABLE* t, char*) {
      int last = 0;
      VRXC_GetLastROWID(t, &last);
      for (int id = 0; id <= last; id++) {
        char* v[4];
        int l[4];
        if (VRXC_GetByID(t, id, v, l) == 0) out.push_back(std::string(v[0], l[0]) + "\t" + std::string(v[2], l[2]));
      }
    });
    std::sort(out.begin(), out.end());
    return out;
  }
  int matches(const std::string& cp949_word) {
    int total = -1;
    with_table([&](T_VRXC_TABLE* t, char*) {
      int ids[8], got = 0;
      const std::string where = "BODY = '" + cp949_word + "'";
      if (VRXC_Select(t, ids, &got, &total, 0, 8, where.c_str(), nullptr, 1, 1) < 0) total = -1;
    });
    return total;
  }
  void with_table(const std::function<void(T_VRXC_TABLE*, char*)>& f) {
    char err[VRXC_ERROR_BUFFER_SIZE] = "", msg[VRXC_ERROR_BUFFER_SIZE] = "";
    T_VRXC_SESSION* s = nullptr;
    T_VRXC_VOLUME* v = nullptr;
    T_VRXC_TABLE* t = nullptr;
    if (VRXC_Connect(err, link, &s) != 0) bench_fail("connect", err);
    VRXC_BindMessage(s, msg);
    if (VRXC_OpenVolume(s, "DOCS", 3, &v) != 0 || VRXC_OpenTable(v, "DOC", &t) != 0) bench_fail("open", msg);
    f(t, msg);
    VRXC_CloseTable(t);
    VRXC_CloseVolume(v);
    VRXC_Disconnect(s);
  }
  void stop() {
    char err[VRXC_ERROR_BUFFER_SIZE];
    if (link != nullptr) VRXC_Finalize(err, link);
    link = nullptr;
    daemon.stop();
  }
};

// The source rows as (id, body), sorted like EngineSide::rows().
inline std::vector<std::string> expected_rows(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(std::to_string(r.id) + "\t" + r.body);
  std::sort(out.begin(), out.end());
  return out;
}

// The (id, body) rows of the FTS5 table docs of a SQLite file, sorted.
inline std::vector<std::string> sqlite_rows(const std::string& db, const std::string& scratch) {
  const std::string out = scratch + "/sqlite-rows.txt";
  auto ended = run_pipeline({"true"}, {"sqlite3", "-batch", db, ".mode tabs", "SELECT id, body FROM docs;"}, {}, out);
  if (ended.second.status != 0) bench_fail("sqlite3", read_text(out + ".err").c_str());
  std::vector<std::string> rows;
  std::istringstream in(read_text(out));
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The rows a run imports: TQV_GATEWAY_BENCH_ROWS (at least 1,000), else
// 100,000.
inline size_t bench_row_count() {
  const char* env_rows = getenv("TQV_GATEWAY_BENCH_ROWS");
  return env_rows != nullptr ? static_cast<size_t>(std::max(1000, atoi(env_rows))) : 100000;
}

// The search word of both sides, and its form in the engine's code page.
constexpr const char* kSearchWord = "설정";

inline std::string cp949(const std::string& utf8) {
  iconv_t cd = iconv_open("CP949", "UTF-8");
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t il = utf8.size(), ol = out.size();
  char* o = out.data();
  iconv(cd, &in, &il, &o, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// A MariaDB server holding the rows and tqv-engined, each under dir (the
// caller keeps both static, so that a failing run's exit stops them).
inline void start_sides(const std::string& dir, const std::vector<Row>& rows, gwmy::MariaDbServer* server,
                        EngineSide* engine) {
  mkdir((dir + "/my").c_str(), 0700);
  if (!server->start(dir + "/my")) bench_fail("mariadbd", read_text(dir + "/my/mariadb.log").c_str());
  fill_source(server, rows);
  server->close_admin();
  mkdir((dir + "/engine").c_str(), 0700);
  engine->start(dir + "/engine");
}

// Our side: the module run as the engine runs it, timed until the engine
// finds the search word; tqv-engined's processor time meanwhile.
struct OurImport {
  gwmy::ProgramRun run;
  double seconds = 0, engine_cpu = 0;
};

inline OurImport time_our_import(EngineSide* engine, const std::string& module, const std::vector<std::string>& vector,
                                 const std::string& password, const std::vector<std::string>& env,
                                 const std::string& answer) {
  OurImport o;
  const double engine_cpu_before = engine->cpu_seconds();
  auto t0 = Clock::now();
  o.run = gwmy::run_program(std::string(TQV_DATA_DIR) + "/" + module, vector, password, env, answer, 3600);
  const int found = engine->matches(cp949(kSearchWord));
  o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  o.engine_cpu = engine->cpu_seconds() - engine_cpu_before;
  if (o.run.status != 0) bench_fail(module.c_str(), o.run.answer.c_str());
  if (found <= 0) bench_fail("our search", "no record found");
  return o;
}

// The anchor: producer's tab-separated rows piped into sqlite3's .import
// of an FTS5 unicode61 table (one transaction, the shell's own; ascii mode
// with tab and line separators, so that a value's quote marks stay text),
// timed until the search word's prefix MATCH (unicode61 keeps a Korean word
// with its particle as one token) has answered in that sqlite3.
struct AnchorImport {
  std::string db;
  std::pair<Ended, Ended> run;
  double seconds = 0;
};

inline AnchorImport time_fts5_anchor(const std::string& dir, const std::vector<std::string>& producer,
                                     const std::vector<std::string>& env) {
  AnchorImport a;
  a.db = dir + "/fts.db";
  const std::string out = dir + "/sqlite.out";
  auto made = run_pipeline({"true"},
                           {"sqlite3", "-batch", a.db,
                            "CREATE VIRTUAL TABLE docs USING fts5(id, title, body, note, tokenize='unicode61');"},
                           {}, out);
  if (made.second.status != 0) bench_fail("sqlite3", read_text(out + ".err").c_str());
  auto t0 = Clock::now();
  a.run = run_pipeline(producer,
                       {"sqlite3", "-batch", a.db, ".mode ascii", ".separator \"\\t\" \"\\n\"", ".import /dev/stdin docs",
                        std::string("SELECT count(*) FROM docs WHERE docs MATCH '") + kSearchWord + "*';"},
                       env, out);
  a.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (a.run.first.status != 0 || a.run.second.status != 0) bench_fail("anchor", read_text(out + ".err").c_str());
  if (atoi(read_text(out).c_str()) <= 0) bench_fail("anchor search", read_text(out).c_str());
  return a;
}

// The names a benchmark prints its figures under.
struct FigureNames {
  const char* ours_side;    // in the first line, e.g. "IMPORT RECORDS FROM MYSQL"
  const char* anchor_side;  // e.g. "mariadb | sqlite3 FTS5"
  const char* ours_rate, *anchor_rate, *ratio, *ours_peak, *anchor_peak;
};

// Both sides must hold every row's id and body exactly, or the run fails;
// then the figures, the engine stopped and the run's folder removed.
inline void check_and_report(EngineSide* engine, const std::vector<Row>& rows, const OurImport& ours,
                             const AnchorImport& anchor, const std::string& dir, const FigureNames& names) {
  const std::vector<std::string> want = expected_rows(rows);
  if (engine->rows() != want) bench_fail("our rows", "differ from the source");
  if (sqlite_rows(anchor.db, dir) != want) bench_fail("anchor rows", "differ from the source");
  const double ours_mib = (ours.run.peak_kb + engine->peak_kb()) / 1024.0;
  engine->stop();
  const double anchor_mib = (anchor.run.first.peak_kb + anchor.run.second.peak_kb) / 1024.0;
  const size_t n = rows.size();
  printf("%zu rows: %s %.2f s, %s %.2f s (%s)\n", n, names.ours_side, ours.seconds, names.anchor_side, anchor.seconds,
         ours.run.answer.c_str());
  printf("tqv-engined's processor time during our import: %.2f s\n", ours.engine_cpu);
  printf("%s %.0f\n", names.ours_rate, n / ours.seconds);
  printf("%s %.0f\n", names.anchor_rate, n / anchor.seconds);
  printf("%s %.2f\n", names.ratio, anchor.seconds / ours.seconds);
  printf("%s %.1f\n", names.ours_peak, ours_mib);
  printf("%s %.1f\n", names.anchor_peak, anchor_mib);
  printf("hangul_share %.2f\n", hangul_share(bodies(rows)));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace gwbench

#endif
