// The engine's side of a gateway command (see gw-engine.h).
#include "client/gateways/gw-engine.h"

#include <string.h>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-daemon.h"
#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"
#include "sys/sy-sock.h"

// Reads the limits for gateway waits and chooses the host and port given to outside programs. The
// limits in seconds go through gw_conf_int, whose fallback covers only a failed lookup: a
// configured zero or negative value is returned as it stands.
int gw_conf_int(const char* item, int fallback) {
  char msg[1024] = "";
  char name[64];
  snprintf(name, sizeof name, "%s", item);
  int value = 0;
  if (ts_sys_conf_get_value(msg, name, &value) < 0) return fallback;
  return value;
}

int gw_peer_wait_ms() {
  int ms = ts_sys_conf_get_peer_wait_time_msec();
  // The division brings the socket library's value to milliseconds: 5000000 gives 5000.
  return ms > 0 ? ms : sy_socket_timeout() / 1000;
}

int gw_agent_wait_s() { return gw_conf_int("AGENT_WAIT_TIME", 86400); }
int gw_run_limit_s() { return gw_conf_int("GATEWAY_RUN_TIME_LIMIT", 86400); }
int gw_start_limit_s() { return gw_conf_int("AGENT_START_TIME_LIMIT", 30); }

int gw_engine_address(char* err, const char* volume, bool storing, std::string* host, std::string* port) {
  std::string h;
  int p = 0, idle = 0;
  bool daemon = daemon_gateway_address(&h, &p, &idle);
  if (storing) {
    if (!daemon) return vrxc_set_message(err, "gateway imports need the engine daemon (tqv-engined).");
    const VrxCompound* c = vrx_compound_current();
    // Only a compound on the same volume refuses the run; a null volume skips this test.
    if (c != nullptr && volume != nullptr && strcmp(c->volume_name, volume) == 0)
      return vrxc_set_message(err, "gateway imports cannot run inside a compound statement.");
    if (idle <= 0) return vrxc_set_message(err, "no transaction handler free for the gateway program.");
  }
  if (!daemon) {
    char** hosts = nullptr;
    int* ports = nullptr;
    int count = 0;
    ts_sys_conf_get_listener(&hosts, &ports, &count);
    // Host and port fall back separately: a first entry with a null host still supplies its port,
    // paired with the loopback host.
    h = count > 0 && hosts != nullptr && hosts[0] != nullptr ? hosts[0] : "127.0.0.1";
    p = count > 0 && ports != nullptr ? ports[0] : 6176;
  }
  *host = h;
  *port = std::to_string(p);
  return 0;
}
