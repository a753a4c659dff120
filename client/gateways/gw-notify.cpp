// NOTIFY WATCHER of every agent family: the watcher is told the outside
// keys and views to report, the engine table with its gateway's field
// mapping, and where the engine listens.
#include <new>
#include <vector>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-agent.h"
#include "client/gateways/gw-command.h"
#include "client/gateways/gw-engine.h"
#include "client/gateways/gw-ops.h"
#include "client/gateways/gw-record.h"
#include "src-ts/hwzl.h"

namespace {

const char* word(char** list, int i) { return list != nullptr && list[i] != nullptr ? list[i] : ""; }

}  // namespace

int gw_watcher_notify(char* err, const GwFamily& f, const char* volume, const intptr_t* args) {
  GwListValues v;
  for (int i = 0; i < f.texts; i++) v.c[i] = gw_text(args, 1 + i);
  int tail = 1 + f.texts;
  const char* table;
  const char* gateway;
  if (f.type == GW_EXCHANGE) {
    // key field, FROM a, FROM b, event, WITH, SELECT; then OF and TO.
    for (int i = 0; i < 6; i++) v.exchange.push_back(gw_text(args, tail + i));
    table = gw_text(args, tail + 6);
    gateway = gw_text(args, tail + 7);
  } else {
    // As the statement is parsed: key field names, key columns, key
    // sources, their count, OF, TO, view fields, view sources, their count.
    char** names = (char**)args[tail];
    char** columns = (char**)args[tail + 1];
    char** sources = (char**)args[tail + 2];
    v.nk = (int)args[tail + 3];
    table = gw_text(args, tail + 4);
    gateway = gw_text(args, tail + 5);
    char** view_fields = (char**)args[tail + 6];
    char** view_sources = (char**)args[tail + 7];
    v.nv = (int)args[tail + 8];
    // The watcher reads each key as field, source, column.
    for (int i = 0; i < v.nk; i++)
      for (const char* w : {word(names, i), word(sources, i), word(columns, i)}) v.key_groups.push_back(w);
    for (int i = 0; i < v.nv; i++)
      for (const char* w : {word(view_fields, i), word(view_sources, i)}) v.view_groups.push_back(w);
  }
  v.T = table;
  v.L = ts_sys_conf_get_data_location();
  int port = gw_agent_port(f);
  if (gw_engine_address(err, volume, false, &v.H, &v.P) < 0) return -1;
  GwRecord r;
  int rc = gw_read_gateway(err, volume, table, gateway, &r);
  if (rc < 0) return rc;
  if (r.type != f.type) return vrxc_set_message(err, f.notify_other_type, r.name.c_str());
  v.X = r.outside;
  v.nf = (int)r.right.size();
  // The lists grow with the statement's keys and views and the record's
  // fields; running out of memory for them is the family's refusal, not an
  // exception out of the library.
  try {
    v.field_groups.reserve(3 * (size_t)v.nf);
    for (int j = 0; j < v.nf; j++) {
      const char* format = ts_pname_format(r.formats[(size_t)j]);
      v.field_groups.push_back(r.right[(size_t)j]);
      v.field_groups.push_back(format != nullptr ? format : "");
      v.field_groups.push_back(r.left[(size_t)j]);
    }
  } catch (const std::bad_alloc&) {
    return vrxc_set_message(err, "%s", f.notify_too_many);
  }
  rc = gw_family_command(err, f, port, 'N', "NOTIFY", f.lists.notify, v);
  return rc < 0 ? rc : 0;
}
