// vrx059.mod: the MYSQL watcher in program mode,
//   vrx059.mod _vrx WORD VALUES... ANSWER
// with the values of the command word's list (my-watch.h).
#include <mysql.h>

#include <string>
#include <vector>

#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-args.h"
#include "modules/gateway-common/gw-program.h"
#include "modules/gateway-common/gw-secret.h"
#include "modules/gateway-common/gw-vectors.h"
#include "modules/gateway-mysql/my-watch.h"

// Runs one watcher command from the program's arguments and writes its outcome to the answer file.
// The answer path is taken from the raw last argument first, so that a failure in gw_begin_run can
// still be reported. The secret is forgotten once parsed into the call, and the call's password
// once the command has run.
int main(int argc, char** argv) {
  mysql_library_init(0, nullptr, nullptr);
  GwRun run;
  std::string err, answer;
  const std::string answer_path = argc > 0 ? argv[argc - 1] : "";
  if (!gw_begin_run(argc, argv, &run, &err)) return gw_finish_run(answer_path, false, gw_plain_answer(err));
  GwCommand command;
  if (run.argv.size() < 3 || !gw_command_of_word(gw_plain_entry(run.argv[1]), &command) ||
      command == GwCommand::kProbe || command == GwCommand::kQuit)
    return gw_finish_run(answer_path, false, "unknown MySQL watcher command.");
  std::vector<std::string> values;
  // Skips the two leading entries and the answer path at the end: of six entries, 2, 3 and 4 are
  // values.
  for (size_t i = 2; i + 1 < run.argv.size(); i++) values.push_back(gw_plain_entry(run.argv[i]));
  GwWatcherCall call;
  bool ok = gw_parse_mysql_watcher_list(command, values, run.secret, &call, &err);
  gw_forget(&run.secret);
  if (!ok) return gw_finish_run(answer_path, false, gw_plain_answer(err));
  ok = my_watch_run(call, "vrx059", nullptr, &answer);
  gw_forget(&call.password);
  int code = gw_finish_run(answer_path, ok, answer);
  mysql_library_end();
  return code;
}
