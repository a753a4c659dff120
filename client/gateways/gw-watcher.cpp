// The watcher commands CREATE, DROP, RESTART and UNNOTIFY WATCHER of every
// agent family. They read no table: all they send comes from the
// statement, the engine's address and the data location.
#include "client/gateways/gw-ops.h"

#include "client/gateways/gw-agent.h"
#include "client/gateways/gw-command.h"
#include "client/gateways/gw-engine.h"
#include "src-ts/hwzl.h"

int gw_watcher_run(char* err, const GwFamily& f, GwWatcherCommand command, const intptr_t* args) {
  bool closing = command == GW_CMD_RESTART || command == GW_CMD_UNNOTIFY;
  int texts = closing ? f.restart_texts : f.texts;
  GwListValues v;
  for (int i = 0; i < texts; i++) v.c[i] = gw_text(args, 1 + i);
  // The ON text follows the connection texts in the records of the
  // families that keep it; the closing text likewise.
  if (command == GW_CMD_CREATE) v.o = gw_text(args, 1 + texts);
  if (closing) v.s = gw_text(args, 1 + texts);
  v.L = ts_sys_conf_get_data_location();
  int port = gw_agent_port(f);
  // RESTART never tells the watcher where the engine is.
  if (command != GW_CMD_RESTART && gw_engine_address(err, nullptr, false, &v.H, &v.P) < 0) return -1;
  int rc = gw_family_command(err, f, port, gw_command_letter(command), gw_command_word(command),
                             gw_command_list(f, command), v);
  return rc < 0 ? rc : 0;
}
