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

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* env_rows = getenv("TQV_GATEWAY_BENCH_ROWS");
  const size_t n = env_rows != nullptr ? static_cast<size_t>(std::max(1000, atoi(env_rows))) : 100000;
  const std::string dir = bench_temp_folder("gateway-import-bench");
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
  const double engine_cpu_before = engine.cpu_seconds();
  auto t0 = Clock::now();
  const gwmy::ProgramRun ours = gwmy::run_program(std::string(TQV_DATA_DIR) + "/vrx024.mod", vector, server.password(),
                                                  env, answer, 3600);
  const int found = engine.matches(cp949(kWord));
  const double our_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const double engine_cpu = engine.cpu_seconds() - engine_cpu_before;
  if (ours.status != 0) bench_fail("vrx024.mod", ours.answer.c_str());
  if (found <= 0) bench_fail("our search", "no record found");

  // The anchor.
  const std::string db = dir + "/fts.db", out = dir + "/sqlite.out";
  auto made = run_pipeline({"true"},
                           {"sqlite3", "-batch", db,
                            "CREATE VIRTUAL TABLE docs USING fts5(id, title, body, note, tokenize='unicode61');"},
                           {}, out);
  if (made.second.status != 0) bench_fail("sqlite3", read_text(out + ".err").c_str());
  std::vector<std::string> anchor_env = env;
  anchor_env.push_back("MYSQL_PWD=" + server.password());
  t0 = Clock::now();
  const auto anchor = run_pipeline(
      {"mariadb", "--no-defaults", "--default-character-set=utf8mb4", "--socket=" + server.socket(), "-u", "tqv",
       "--batch", "--quick", "--raw",
       "--skip-column-names", "-e", "SELECT id, title, body, note FROM src", "src"},
      {"sqlite3", "-batch", db, ".mode ascii", ".separator \"\\t\" \"\\n\"", ".import /dev/stdin docs",
       std::string("SELECT count(*) FROM docs WHERE docs MATCH '") + kWord + "*';"},
      anchor_env, out);
  const double anchor_s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (anchor.first.status != 0 || anchor.second.status != 0) bench_fail("anchor", read_text(out + ".err").c_str());
  if (atoi(read_text(out).c_str()) <= 0) bench_fail("anchor search", read_text(out).c_str());

  const std::vector<std::string> want = expected_rows(rows);
  if (engine.rows() != want) bench_fail("our rows", "differ from the source");
  if (sqlite_rows(db, dir) != want) bench_fail("anchor rows", "differ from the source");
  const double ours_mib = (ours.peak_kb + engine.peak_kb()) / 1024.0;
  engine.stop();
  const double anchor_mib = (anchor.first.peak_kb + anchor.second.peak_kb) / 1024.0;
  printf("%zu rows: IMPORT RECORDS FROM MYSQL %.2f s, mariadb | sqlite3 FTS5 %.2f s (%s)\n", n, our_s, anchor_s,
         ours.answer.c_str());
  printf("tqv-engined's processor time during our import: %.2f s\n", engine_cpu);
  printf("gateway_import_rows_per_s %.0f\n", n / our_s);
  printf("sqlite_fts5_import_rows_per_s %.0f\n", n / anchor_s);
  printf("gateway_import_vs_sqlite_fts5 %.2f\n", anchor_s / our_s);
  printf("gateway_import_peak_rss_mib %.1f\n", ours_mib);
  printf("sqlite_fts5_import_peak_rss_mib %.1f\n", anchor_mib);
  printf("hangul_share %.2f\n", hangul_share(bodies(rows)));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
