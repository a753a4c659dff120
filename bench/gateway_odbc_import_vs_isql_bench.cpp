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
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/gateway_sides.h"

namespace {

using namespace gwbench;

// isql cuts a value at its display length (300 by default): room for the
// longest paragraph.
constexpr int kIsqlColumnRoom = 1 << 20;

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
  const std::string dir = bench_temp_folder("gateway-odbc-bench");
  const std::vector<Row> rows = korean_rows(bench_row_count());
  static gwmy::MariaDbServer server;
  static EngineSide engine;
  start_sides(dir, rows, &server, &engine);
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
  const OurImport ours = time_our_import(&engine, "vrx032.mod", vector, server.password(), env, answer);

  // The anchor.
  const std::string sql = dir + "/select.sql";
  std::ofstream(sql) << "SELECT id, title, body, note FROM src\n";
  const AnchorImport anchor = time_fts5_anchor(
      dir, {"sh", "-c", "exec isql -b -x0x09 -L" + std::to_string(kIsqlColumnRoom) + " tqvsrc < \"$0\"", sql}, env);

  check_and_report(&engine, rows, ours, anchor, dir,
                   {"vrx032.mod over odbc-mariadb", "isql | sqlite3 FTS5", "gateway_odbc_import_rows_per_s",
                    "isql_sqlite_fts5_rows_per_s", "gateway_odbc_import_vs_isql", "gateway_odbc_import_peak_rss_mib",
                    "isql_sqlite_fts5_peak_rss_mib"});
  return 0;
}
