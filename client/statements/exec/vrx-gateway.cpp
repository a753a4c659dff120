// The gateway dispatcher (see vrx-gateway.h).
#include "client/statements/exec/vrx-gateway.h"

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/exec/vrx-exec-transfer.h"
#include "client/statements/parse/vrx-statement.h"
#include "src-ts/hwzl.h"

namespace {

// Sorts the gateway statements by source type. CREATE and DROP GATEWAY go through on_table, which
// opens the table in a write bracket and gives the kernel its handle, while an import is passed to
// vrx_import_from_file_system or refused. The watcher statements end in watcher_family, which
// answers with a message for every type. Where a volume is given to an import or watcher
// statement, it is tested for aggregation before the type is looked at.
int not_supported(char* err) { return vrxc_set_message(err, "not supported in this version."); }

// A range test, so it depends on the database sources having consecutive values between these two
// names.
bool database_type(int type) { return type >= VRX_SOURCE_ORACLE && type <= VRX_SOURCE_CUBRID; }

// The watcher families are those of the databases; an unknown type gets
// the statement's own place code.
int watcher_family(char* err, int type, const char* site) {
  // VRX_SOURCE_NOTES needs its own test because watchers do not count it as a database, whereas
  // gw_import_records sorts by the range alone.
  if (!database_type(type) || type == VRX_SOURCE_NOTES)
    return vrxc_set_message(err, "unknown gateway type %d (%s).", type, site);
  return not_supported(err);
}

template <class Work>
int on_table(char* err, const char* volume, const char* table, int top, Work&& work) {
  // work writes its message to k.text and not to err; k.done then hands the result to the bracket,
  // which decides from it how to end.
  return vrx_in_bracket(err, volume, table, VOLSESS_DIRTY_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(work(k.text, b.table));
  });
}

}  // namespace

int gw_create_gateway(char* err, const char* volume, const char* table, const char* gateway, int type,
                      const intptr_t* args, int item_count, int top) {
  return on_table(err, volume, table, top, [&](char* msg, int t) {
    // The argument words are passed as an array of pointers, which relies on intptr_t and void*
    // having the same size.
    return ts_table_create_gateway(msg, t, (char*)gateway, type, (void**)args, item_count);
  });
}

int gw_drop_gateway(char* err, const char* volume, const intptr_t* args, int top) {
  return on_table(err, volume, (const char*)args[0], top,
                  [&](char* msg, int t) { return ts_table_drop_gateway(msg, t, (char*)args[1]); });
}

int gw_import_records(char* err, const char* volume, const intptr_t* args, int top) {
  if (vrx_volume_aggregated(volume)) return vrxc_set_message(err, "not applicable to aggregated tables.");
  int type = (int)args[0];
  if (type == VRX_SOURCE_FILE_SYSTEM) {
    int rc = vrx_import_from_file_system(err, volume, args, top);
    // Failures pass unchanged and anything else becomes 0, so callers never see a positive result.
    return rc < 0 ? rc : 0;
  }
  // Known databases and unknown numbers get different messages, so this test has to come before
  // the last line.
  if (database_type(type)) return not_supported(err);
  return vrxc_set_message(err, "unknown source type %d.", type);
}

int gw_watcher_command(char* err, int code, const intptr_t* args) {
  // Any code other than create and drop gets the third place code. It appears only for a bad type:
  // 99 in a CREATE reads "unknown gateway type 99 (C7192).".
  const char* site = code == VRX_CREATE_WATCHER ? "C7192" : code == VRX_DROP_WATCHER ? "C7193" : "C7194";
  return watcher_family(err, (int)args[0], site);
}

int gw_notify_watcher(char* err, const char* volume, const intptr_t* args) {
  if (vrx_volume_aggregated(volume)) return vrxc_set_message(err, "not applicable to aggregated tables.");
  return watcher_family(err, (int)args[0], "C7195");
}

int gw_import_using_watcher(char* err, const char* volume, const intptr_t* args, int) {
  if (vrx_volume_aggregated(volume)) return vrxc_set_message(err, "not applicable to aggregated tables.");
  return watcher_family(err, (int)args[0], "C7196");
}
