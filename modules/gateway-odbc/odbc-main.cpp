// The ODBC import programs, one program under four names; its file name
// says which vector it reads:
//   vrx032.mod  IMPORT RECORDS FROM DB2        import vector
//   vrx026.mod  IMPORT RECORDS FROM SQLSERVER  import vector, data location
//   vrx056.mod  IMPORT RECORDS FROM SYBASE     import vector, data location
//   vrx020.mod  IMPORT RECORDS FROM ORACLE     crawler vector ("-tns")
// In every form the first connection text is a DSN of the user's odbc.ini.
#include <string>

#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-import.h"
#include "modules/gateway-common/gw-program.h"
#include "modules/gateway-common/gw-secret.h"
#include "modules/gateway-common/gw-vectors.h"
#include "modules/gateway-odbc/odbc-source.h"

namespace {

enum class Form { kImport, kImportWithLocation, kOracleCrawler, kUnknown };

Form form_of(const std::string& file) {
  if (file == "vrx032.mod") return Form::kImport;
  if (file == "vrx026.mod" || file == "vrx056.mod") return Form::kImportWithLocation;
  if (file == "vrx020.mod") return Form::kOracleCrawler;
  return Form::kUnknown;
}

}  // namespace

int main(int argc, char** argv) {
  GwRun run;
  std::string err, answer;
  const std::string fallback_answer = argc > 0 ? argv[argc - 1] : "";
  if (!gw_begin_run(argc, argv, &run, &err)) return gw_finish_run(fallback_answer, false, gw_failure_answer(err, 0));
  const Form form = form_of(run.program);
  GwImportJob job;
  bool ok = false;
  switch (form) {
    case Form::kImport: ok = gw_parse_import_vector(run.argv, false, run.secret, &job, &err); break;
    case Form::kImportWithLocation: ok = gw_parse_import_vector(run.argv, true, run.secret, &job, &err); break;
    case Form::kOracleCrawler:
      ok = gw_parse_crawler_vector(run.argv, GwCrawlerForm::kOracle, run.secret, &job, &err);
      break;
    case Form::kUnknown: err = "'" + run.program + "' is not an ODBC gateway program."; break;
  }
  gw_forget(&run.secret);
  // The answer path of an import vector is one before the data location.
  std::string answer_path = job.answer_path;
  if (!ok) {
    if (form == Form::kImportWithLocation && argc >= 2) answer_path = argv[argc - 2];
    else answer_path = fallback_answer;
    return gw_finish_run(answer_path, false, gw_failure_answer(err, 0));
  }
  OdbcSource source;
  if (!source.open(job, &err)) {
    gw_forget(&job.password);
    return gw_finish_run(answer_path, false, gw_failure_answer(err, 0));
  }
  gw_forget(&job.password);
  ok = gw_import_rows(job, run.program.substr(0, 6), &source, &answer);
  return gw_finish_run(answer_path, ok, answer);
}
