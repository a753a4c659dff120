// The gateway statements' executors (see gw-gateways.h).
#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-gateways.h"
#include "client/gateways/gw-ops.h"
#include "client/gateways/gw-programs.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-transfer.h"
#include "client/statements/parse/vrx-statement.h"
#include "src-ts/hwzl.h"

namespace {

// Carries out the gateway statements by choosing, from the type or command code in the argument
// words, who does the work. Creating and dropping a gateway are kernel calls made inside a write
// bracket through on_table. Imports and watcher commands first look up the family with gw_family
// and then hand over to that family's executor. The results of those executors go through
// passed_up, so a caller sees 0 or a negative value.
int aggregated(char* err) { return vrxc_set_message(err, "not applicable to aggregated tables."); }

template <class Work>
int on_table(char* err, const char* volume, const char* table, int top, Work&& work) {
  // The kernel call writes its message into k.text, not straight into err, and k.done takes its
  // result while the bracket is still open. What k.done returns is what vrx_in_bracket gets as the
  // outcome of the work.
  return vrx_in_bracket(err, volume, table, VOLSESS_DIRTY_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(work(k.text, b.table));
  });
}

// Negative values keep their code and all others become 0: -3 stays -3, while 2 turns into 0.
int passed_up(int rc) { return rc < 0 ? rc : 0; }

}  // namespace

int gw_create_gateway(char* err, const char* volume, const char* table, const char* gateway, int type,
                      const intptr_t* args, int item_count, int top) {
  return on_table(err, volume, table, top, [&](char* msg, int t) {
    return ts_table_create_gateway(msg, t, (char*)gateway, type, (void**)args, item_count);
  });
}

int gw_drop_gateway(char* err, const char* volume, const intptr_t* args, int top) {
  // args[0] names the table to open and args[1] the gateway to drop from it.
  return on_table(err, volume, (const char*)args[0], top,
                  [&](char* msg, int t) { return ts_table_drop_gateway(msg, t, (char*)args[1]); });
}

int gw_import_records(char* err, const char* volume, const intptr_t* args, int top) {
  // The volume is tested before the type, so an aggregated volume gets this message even when the
  // source type is unknown.
  if (vrx_volume_aggregated(volume)) return aggregated(err);
  int type = (int)args[0];
  // File-system and NOTES sources have importers of their own and leave here. The types that
  // remain must have a family, because gw_import_from_source needs its program and options.
  if (type == GW_FILE_SYSTEM) return passed_up(vrx_import_from_file_system(err, volume, args, top));
  if (type == GW_NOTES) return passed_up(gw_notes_import_records(err, volume, args, top));
  const GwFamily* f = gw_family(type);
  if (f == nullptr) return vrxc_set_message(err, "unknown source type %d.", type);
  return passed_up(gw_import_from_source(err, *f, volume, args, top));
}

int gw_watcher_command(char* err, int code, const intptr_t* args) {
  // A code that matches none of the three named ones is taken as UNNOTIFY, so the caller must pass
  // watcher codes only.
  GwWatcherCommand command = code == VRX_CREATE_WATCHER    ? GW_CMD_CREATE
                             : code == VRX_DROP_WATCHER    ? GW_CMD_DROP
                             : code == VRX_RESTART_WATCHER ? GW_CMD_RESTART
                                                           : GW_CMD_UNNOTIFY;
  // RESTART and UNNOTIFY share their place code.
  static const char* const kSites[] = {"C7192", "C7193", "C7194", "C7194"};
  int type = (int)args[0];
  const GwFamily* f = gw_family(type);
  // kSites is indexed by the command, so its order has to follow the values of the GW_CMD_
  // constants; a new command needs an entry here too.
  if (f == nullptr) return vrxc_set_message(err, "unknown gateway type %d (%s).", type, kSites[command]);
  return passed_up(gw_watcher_run(err, *f, command, args));
}

int gw_notify_watcher(char* err, const char* volume, const intptr_t* args) {
  // Unlike gw_watcher_command, this one is given a volume, and it refuses an aggregated one before
  // reading args.
  if (vrx_volume_aggregated(volume)) return aggregated(err);
  int type = (int)args[0];
  const GwFamily* f = gw_family(type);
  if (f == nullptr) return vrxc_set_message(err, "unknown gateway type %d (C7195).", type);
  return passed_up(gw_watcher_notify(err, *f, volume, args));
}

int gw_import_using_watcher(char* err, const char* volume, const intptr_t* args, int top) {
  if (vrx_volume_aggregated(volume)) return aggregated(err);
  int type = (int)args[0];
  const GwFamily* f = gw_family(type);
  // The lookup precedes the dereference of f below, and an unknown type ends here before any
  // watcher work starts.
  if (f == nullptr) return vrxc_set_message(err, "unknown gateway type %d (C7196).", type);
  return passed_up(gw_import_with_watcher(err, *f, volume, args, top));
}
