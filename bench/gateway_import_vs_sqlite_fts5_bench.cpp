// gateway_import_vs_sqlite_fts5: IMPORT RECORDS FROM MYSQL of 100,000
// Korean rows (TQV_GATEWAY_BENCH_ROWS) into an engine table of
// tqv-engined, against the mariadb client piping the same SELECT into
// sqlite3's .import of an FTS5 table, both from one MariaDB server of the
// run's own, both writing to the same disk with their default durability.
//
//   our side: the MYSQL crawler vrx024.mod run as the engine's IMPORT
//     RECORDS runs it (its vector, the password on fd 3), storing through
//     tqv-engined into DOC (ID primary, BODY indexed), timed until a
//     search for a word of the rows finds records;
//   the anchor: mariadb --default-character-set=utf8mb4 --batch --quick
//     --raw -e "SELECT id, title, body, note FROM src" piped into sqlite3 ".import" of an FTS5 unicode61
//     table (one transaction, the shell's own; ascii mode with tab and line
//     separators, so that a value's quote marks stay text), timed until the same
//     word's prefix MATCH (unicode61 keeps a Korean word with its particle
//     as one token) has answered in that sqlite3.
// Both sides must hold every row's id and body exactly, or the program
// fails. Figures: rows/s of each, our rate over the anchor's (the goal: at
// least 0.5), each side's peak resident memory (ours the crawler and
// tqv-engined, the anchor's the client and sqlite3), hangul_share.
#include <stdio.h>

#include <string>
#include <vector>

#include "bench/gateway_sides.h"

using namespace gwbench;

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string dir = bench_temp_folder("gateway-import-bench");
  const std::vector<Row> rows = korean_rows(bench_row_count());
  static gwmy::MariaDbServer server;
  static EngineSide engine;
  start_sides(dir, rows, &server, &engine);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "TQV_ROOT=" + dir, "HOME=" + dir,
                                        "PATH=/usr/bin:/bin"};

  // Ours.
  const std::string answer = dir + "/answer";
  const std::vector<std::string> vector = {
      "_vrx",
      gwmy::composed({"-host", "127.0.0.1", "-port", std::to_string(engine.port), "-volume", "DOCS", "-table", "DOC"},
                     true),
      gwmy::composed({"-host", server.socket(), "-user", "tqv", "-password", "(fd3)", "-database", "src", "-table",
                      "src"},
                     true),
      gwmy::composed({"id", "title", "body", "note"}, false),
      gwmy::composed({"PLAIN", "PLAIN", "PLAIN", "PLAIN"}, false),
      gwmy::composed({"ID", "TITLE", "BODY", "NOTE"}, false),
      gwmy::composed({"-field", "4", "-limit", "0", "-language", "0", "-charset", "0"}, true),
      "",
      "INSERT",
      answer};
  const OurImport ours = time_our_import(&engine, "vrx024.mod", vector, server.password(), env, answer);

  // The anchor.
  std::vector<std::string> anchor_env = env;
  anchor_env.push_back("MYSQL_PWD=" + server.password());
  const AnchorImport anchor = time_fts5_anchor(
      dir,
      {"mariadb", "--no-defaults", "--default-character-set=utf8mb4", "--socket=" + server.socket(), "-u", "tqv",
       "--batch", "--quick", "--raw", "--skip-column-names", "-e", "SELECT id, title, body, note FROM src", "src"},
      anchor_env);

  check_and_report(&engine, rows, ours, anchor, dir,
                   {"IMPORT RECORDS FROM MYSQL", "mariadb | sqlite3 FTS5", "gateway_import_rows_per_s",
                    "sqlite_fts5_import_rows_per_s", "gateway_import_vs_sqlite_fts5", "gateway_import_peak_rss_mib",
                    "sqlite_fts5_import_peak_rss_mib"});
  return 0;
}
