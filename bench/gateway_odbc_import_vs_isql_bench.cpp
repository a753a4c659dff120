// gateway_odbc_import_vs_isql: IMPORT RECORDS FROM DB2 through the ODBC
// program vrx032.mod and the odbc-mariadb driver, 100,000 Korean rows
// (TQV_GATEWAY_BENCH_ROWS) of one MariaDB server of the run's own into an
// engine table of tqv-engined, against unixODBC's isql reading the same
// SELECT through the same DSN (-b -x0x09: tab-separated rows) piped into
// sqlite3's .import of an FTS5 table; both write to the same disk with
// their default durability.
//
//   our side: vrx032.mod run as the engine's IMPORT RECORDS runs it (its
//     vector, the password on fd 3), block fetches, storing through
//     tqv-engined into DOC (ID primary, BODY indexed), timed until a
//     search for a word of the rows finds records;
//   the anchor: isql -b -x0x09 -L1048576 tqvsrc (values uncut) with "SELECT id, title, body, note
//     FROM src" on its input, piped into sqlite3 ".import" of an FTS5
//     unicode61 table (one transaction), timed until the word's MATCH has
//     answered.
// Both sides must hold every row's id and body exactly, or the program
// fails. Figures: rows/s of each, our rate over the anchor's (the goal: at
// least 0.5), each side's peak resident memory, hangul_share.
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bench/gateway_sides.h"

namespace {

using namespace gwbench;

constexpr const char* kWord = "설정";
// isql cuts a value at its display length (300 by default): room for the
// longest paragraph.
constexpr int kIsqlColumnRoom = 1 << 20;

std::string cp949(const std::string& utf8) {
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

std::string package_file(const std::string& package, const std::string& name) {
  std::ifstream list("/var/lib/dpkg/info/" + package + ".list");
  std::string line;
  while (std::getline(list, line))
    if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return line;
  bench_fail(package.c_str(), "driver not installed");
  return "";
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* env_rows = getenv("TQV_GATEWAY_BENCH_ROWS");
  const size_t n = env_rows != nullptr ? static_cast<size_t>(std::max(1000, atoi(env_rows))) : 100000;
  const std::string dir = bench_temp_folder("gateway-odbc-bench");
  const std::vector<Row> rows = korean_rows(n);
  // Static, so that a failing run's exit stops the servers too.
  static gwmy::MariaDbServer server;
  mkdir((dir + "/my").c_str(), 0700);
  if (!server.start(dir + "/my")) bench_fail("mariadbd", read_text(dir + "/my/mariadb.log").c_str());
  fill_source(&server, rows);
  server.close_admin();
  static EngineSide engine;
  mkdir((dir + "/engine").c_str(), 0700);
  engine.start(dir + "/engine");
  std::ofstream(dir + "/odbcinst.ini") << "[MariaDB]\nDriver=" << package_file("odbc-mariadb", "libmaodbc.so") << "\n";
  std::ofstream(dir + "/odbc.ini") << "[tqvsrc]\nDriver=MariaDB\nSOCKET=" << server.socket()
                                   << "\nDATABASE=src\nUID=tqv\nPWD=" << server.password() << "\n";
  chmod((dir + "/odbc.ini").c_str(), 0600);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "TQV_ROOT=" + dir, "HOME=" + dir,
                                        "PATH=/usr/bin:/bin", "ODBCSYSINI=" + dir, "ODBCINI=" + dir + "/odbc.ini"};

  // Ours: the DB2 import vector.
  const std::string answer = dir + "/answer";
  std::vector<std::string> vector = {"tqvsrc", "127.0.0.1", std::to_string(engine.port), "DOCS", "tqv", "(fd3)",
                                     "src", "DOC", "", "INSERT", "0", "0", "0", "4"};
  for (auto [r, l] : std::vector<std::pair<std::string, std::string>>{
           {"id", "ID"}, {"title", "TITLE"}, {"body", "BODY"}, {"note", "NOTE"}}) {
    vector.push_back(r);
    vector.push_back("");
    vector.push_back(l);
  }
  vector.push_back(answer);
  const double engine_cpu_before = engine.cpu_seconds();
  auto t0 = Clock::now();
  const gwmy::ProgramRun ours = gwmy::run_program(std::string(TQV_DATA_DIR) + "/vrx032.mod", vector,
                                                  server.password(), env, answer, 3600);
  const int found = engine.matches(cp949(kWord));
  const double our_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const double engine_cpu = engine.cpu_seconds() - engine_cpu_before;
  if (ours.status != 0) bench_fail("vrx032.mod", ours.answer.c_str());
  if (found <= 0) bench_fail("our search", "no record found");

  // The anchor.
  const std::string db = dir + "/fts.db", out = dir + "/sqlite.out", sql = dir + "/select.sql";
  std::ofstream(sql) << "SELECT id, title, body, note FROM src\n";
  auto made = run_pipeline({"true"},
                           {"sqlite3", "-batch", db,
                            "CREATE VIRTUAL TABLE docs USING fts5(id, title, body, note, tokenize='unicode61');"},
                           {}, out);
  if (made.second.status != 0) bench_fail("sqlite3", read_text(out + ".err").c_str());
  t0 = Clock::now();
  const auto anchor = run_pipeline(
      {"sh", "-c", "exec isql -b -x0x09 -L" + std::to_string(kIsqlColumnRoom) + " tqvsrc < \"$0\"", sql},
      {"sqlite3", "-batch", db, ".mode ascii", ".separator \"\\t\" \"\\n\"", ".import /dev/stdin docs",
       std::string("SELECT count(*) FROM docs WHERE docs MATCH '") + kWord + "*';"},
      env, out);
  const double anchor_s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (anchor.first.status != 0 || anchor.second.status != 0) bench_fail("anchor", read_text(out + ".err").c_str());
  if (atoi(read_text(out).c_str()) <= 0) bench_fail("anchor search", read_text(out).c_str());

  const std::vector<std::string> want = expected_rows(rows);
  if (engine.rows() != want) bench_fail("our rows", "differ from the source");
  if (sqlite_rows(db, dir) != want) bench_fail("anchor rows", "differ from the source");
  const double ours_mib = (ours.peak_kb + engine.peak_kb()) / 1024.0;
  engine.stop();
  const double anchor_mib = (anchor.first.peak_kb + anchor.second.peak_kb) / 1024.0;
  printf("%zu rows: vrx032.mod over odbc-mariadb %.2f s, isql | sqlite3 FTS5 %.2f s (%s)\n", n, our_s, anchor_s,
         ours.answer.c_str());
  printf("tqv-engined's processor time during our import: %.2f s\n", engine_cpu);
  printf("gateway_odbc_import_rows_per_s %.0f\n", n / our_s);
  printf("isql_sqlite_fts5_rows_per_s %.0f\n", n / anchor_s);
  printf("gateway_odbc_import_vs_isql %.2f\n", anchor_s / our_s);
  printf("gateway_odbc_import_peak_rss_mib %.1f\n", ours_mib);
  printf("isql_sqlite_fts5_peak_rss_mib %.1f\n", anchor_mib);
  printf("hangul_share %.2f\n", hangul_share(bodies(rows)));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
