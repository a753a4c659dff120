// A program's argument vector of any bytes (entries split at NUL): read as
// a crawler vector of both forms, an import vector with and without the
// data location, and a watcher vector by its command word.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "modules/gateway-common/gw-args.h"
#include "modules/gateway-common/gw-vectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv;
  std::string entry;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      argv.push_back(entry);
      entry.clear();
    } else {
      entry.push_back(static_cast<char>(data[i]));
    }
  }
  argv.push_back(entry);
  GwImportJob job;
  std::string err;
  gw_parse_crawler_vector(argv, GwCrawlerForm::kMysql, "secret", &job, &err);
  gw_parse_crawler_vector(argv, GwCrawlerForm::kOracle, "secret", &job, &err);
  gw_parse_import_vector(argv, false, "secret", &job, &err);
  gw_parse_import_vector(argv, true, "secret", &job, &err);
  GwCommand command;
  if (argv.size() >= 3 && gw_command_of_word(gw_plain_entry(argv[1]), &command)) {
    std::vector<std::string> values;
    for (size_t i = 2; i + 1 < argv.size(); i++) values.push_back(gw_plain_entry(argv[i]));
    GwWatcherCall call;
    gw_parse_mysql_watcher_list(command, values, "secret", &call, &err);
  }
  return 0;
}
