// One command of a gateway family, carried out the family's way: through
// its agent when the family's agent port is configured (the agent started
// first when it does not run, then one request with the command's letter
// and the parameter list as lines), else by one run of the family's
// watcher program with "_vrx", the command's word and the same list.
#ifndef CLIENT_GATEWAYS_GW_COMMAND_H
#define CLIENT_GATEWAYS_GW_COMMAND_H

#include <stdint.h>

#include "client/gateways/gw-family.h"
#include "client/gateways/gw-lists.h"

// 0, or the negative result with the agent's or the program's message.
// The agent's answer of a count (T, O) and the program's answer stay in
// err on success too.
int gw_family_command(char* err, const GwFamily& f, int port, char letter, const char* word, const char* symbols,
                      const GwListValues& v);

// The text word i of an argument record ("" for an empty word).
inline const char* gw_text(const intptr_t* args, int i) {
  const char* t = (const char*)args[i];
  return t != nullptr ? t : "";
}

#endif
