// One command of a gateway family (see gw-command.h).
#include "client/gateways/gw-command.h"

#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-agent.h"
#include "client/gateways/gw-programs.h"

// Resolves the symbol list before touching agent or program, so an unknown list fails with nothing
// started. Port 0 selects the program run; another port sends the same items as request lines.
int gw_family_command(char* err, const GwFamily& f, int port, char letter, const char* word, const char* symbols,
                      const GwListValues& v) {
  std::vector<GwItem> items;
  bool program = port == 0;
  if (gw_list_items(symbols, v, program, &items) < 0) return vrxc_set_message(err, "gateway list '%s' unknown.", symbols);
  if (!program) {
    int rc = gw_start_agent(err, f, port);
    // A failed start ends the command with gw_start_agent's message still in err.
    if (rc < 0) return rc;
    return gw_agent_request(err, f, port, letter, gw_item_lines(items));
  }
  GwProgramArgs args;
  args.add("_vrx");
  args.add(word);
  args.add_items(items);
  return gw_run_watcher_program(err, f, args);
}
