// vrx058.mod: the MYSQL agent (gw-agent.h); each request runs the watcher
// command of its letter with the request file's lines, the password among
// them.
#include <mysql.h>

#include "modules/gateway-common/gw-agent.h"
#include "modules/gateway-common/gw-answer.h"
#include "modules/gateway-common/gw-secret.h"
#include "modules/gateway-mysql/my-watch.h"

int main(int argc, char** argv) {
  mysql_library_init(0, nullptr, nullptr);
  return gw_agent_main(argc, argv, "MySQL",
                       [](GwCommand command, const std::vector<std::string>& lines, GwLog* log, std::string* answer) {
                         mysql_thread_init();
                         GwWatcherCall call;
                         std::string err;
                         bool ok = gw_parse_mysql_watcher_list(command, lines, "", &call, &err);
                         if (!ok) *answer = gw_plain_answer(err);
                         else ok = my_watch_run(call, "vrx058", log, answer);
                         gw_forget(&call.password);
                         mysql_thread_end();
                         return ok;
                       });
}
