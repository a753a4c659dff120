// vrx024.mod: IMPORT RECORDS FROM MYSQL. Reads the crawler vector, selects
// the gateway's columns of the outside table (the statement's SELECT text
// the condition) in a read-only transaction it rolls back, and stores the
// rows into the engine table through the engine daemon.
#include <mysql.h>

#include <string>

#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-import.h"
#include "modules/gateway-common/gw-program.h"
#include "modules/gateway-common/gw-secret.h"
#include "modules/gateway-common/gw-sql.h"
#include "modules/gateway-common/gw-vectors.h"
#include "modules/gateway-mysql/my-conn.h"

namespace {

constexpr const char* kClient = "vrx024";

bool crawl(const GwImportJob& job, std::string* answer) {
  MyConnection c;
  std::string err;
  if (!c.open(job.source, job.user, job.password, job.database, &err)) {
    *answer = gw_failure_answer(err, 0);
    return false;
  }
  std::vector<std::string> columns;
  for (const GwField& f : job.fields) columns.push_back(f.right);
  std::string sql = gw_select_text(columns, job.outside_table, job.select, "`");
  GwValues params;
  if (job.limit > 0) {
    sql += " LIMIT ?";
    params.push_back(std::to_string(job.limit));
  }
  MyStatement s(&c);
  if (!c.run("START TRANSACTION READ ONLY", &err) || !s.prepare(sql, &err) || !s.execute(params, &err)) {
    *answer = gw_failure_answer(err, 0);
    return false;
  }
  bool ok = gw_import_rows(job, kClient, &s, answer);
  c.run("ROLLBACK", &err);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  mysql_library_init(0, nullptr, nullptr);
  GwRun run;
  std::string err, answer;
  const std::string fallback_answer = argc > 0 ? argv[argc - 1] : "";
  if (!gw_begin_run(argc, argv, &run, &err)) return gw_finish_run(fallback_answer, false, gw_failure_answer(err, 0));
  GwImportJob job;
  bool ok = gw_parse_crawler_vector(run.argv, GwCrawlerForm::kMysql, run.secret, &job, &err);
  gw_forget(&run.secret);
  if (!ok) return gw_finish_run(fallback_answer, false, gw_failure_answer(err, 0));
  ok = crawl(job, &answer);
  gw_forget(&job.password);
  int code = gw_finish_run(job.answer_path, ok, answer);
  mysql_library_end();
  return code;
}
