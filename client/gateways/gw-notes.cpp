// The NOTES gateway: IMPORT RECORDS FROM NOTES runs the full import
// (vrx030.mod) or, since the gateway's last-update time, a count and the
// incremental import (vrx031.mod), and keeps the new time in the gateway
// record.
//
// Invariants: no bracket is open while a module runs (the module stores
// its records through this engine's daemon); the new time is stored after
// the run, in a short writing bracket that reads the record again, and only
// when the module printed a time of the exact form; the password, the
// third text, reaches the module on its fd 3 only.
#include <string.h>
#include <strings.h>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-command.h"
#include "client/gateways/gw-engine.h"
#include "client/gateways/gw-ops.h"
#include "client/gateways/gw-programs.h"
#include "client/gateways/gw-record.h"
#include "client/gateways/gw-replies.h"
#include "client/gateways/gw-support.h"
#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"

namespace {

constexpr const char* kFullModule = "vrx030.mod";
constexpr const char* kChangesModule = "vrx031.mod";
constexpr const char* kNewGatewayTime = "00000000000000";

struct NotesImport {
  std::string text[3];
  std::string table, gateway, selection, volume, host, port;
  int limit = 0, language = 0, charset = 0;
};

// One module run with an output file of its own: 0 with the module's text
// in err, or -1 with its message.
int run_module(char* err, const char* file, GwProgramArgs args) {
  std::string path;
  if (gw_module_check(ts_sys_conf_get_data_location(), file, &path) < 0)
    return vrxc_set_message(err, "NOTES gateway module not installed.");
  char msg[1024] = "";
  int rc = -1, status = -1;
  if (gw_run_with_answer(err, path, args, msg, &rc, &status) < 0) return -1;
  if (rc == 0) return 0;
  // One that did not run to its end has its own reason only.
  if (status < 0)
    vrxc_copy_message(err, msg);
  else if (err[0] == 0)
    vrxc_set_message(err, "failed to run NOTES module (%08X).", (unsigned)status);
  return -1;
}

// The texts of a NOTES vector: the password, text 3, on fd 3.
void add_texts(GwProgramArgs* a, const NotesImport& n) {
  a->add(n.text[0]);
  a->add(n.text[1]);
  a->add(GW_SECRET_ENTRY);
  a->set_secret(n.text[2]);
}

void add_pairs(GwProgramArgs* a, const GwRecord& r) {
  a->add(std::to_string(r.right.size()));
  for (size_t j = 0; j < r.right.size(); j++) {
    a->add(r.right[j]);
    a->add(r.left[j]);
  }
}

int count_changes(char* err, const NotesImport& n, const GwRecord& r, int64_t* count) {
  GwProgramArgs a;
  a.add("COUNT");
  add_texts(&a, n);
  a.add(r.outside);
  a.add(r.time);
  int rc = run_module(err, kChangesModule, a);
  if (rc < 0) return rc;
  if (gw_parse_count(err, count) < 0)
    return vrxc_set_message(err, "invalid count answer '%s'.", gw_shown_answer(err).c_str());
  err[0] = 0;
  return 0;
}

// The full or incremental import: 0 with the new time, or -1.
int run_import(char* err, const NotesImport& n, const GwRecord& r, bool latest, std::string* time) {
  GwProgramArgs a;
  if (latest) a.add("IMPORT");
  add_texts(&a, n);
  for (const std::string& v : {n.host, n.port, n.volume, r.outside, n.table}) a.add(v);
  if (latest) a.add(r.time);
  for (int v : {n.limit, n.language, n.charset}) a.add(std::to_string(v));
  add_pairs(&a, r);
  int rc = run_module(err, latest ? kChangesModule : kFullModule, a);
  if (rc < 0) return rc;
  char digits[GW_NOTES_TIME_DIGITS + 1];
  if (gw_parse_notes_time(err, digits) < 0)
    return vrxc_set_message(err, "invalid NOTES update time '%s'.", gw_shown_answer(err).c_str());
  *time = digits;
  return 0;
}

// The new time into the record, in a writing bracket of its own.
int store_time(char* err, const NotesImport& n, const std::string& time, int top) {
  T_TBLSESS b;
  tblsess_init(&b, err, n.volume.c_str(), VOLSESS_DIRTY_WRITE | VOLSESS_BULK, top, n.table.c_str());
  int rc = tblsess_open(&b);
  GwRecord again;
  if (rc >= 0) rc = gw_read_gateway_on(err, b.table, n.gateway.c_str(), &again);
  if (rc >= 0 && again.type != GW_NOTES) rc = vrxc_set_message(err, "gateway type mismatch.");
  if (rc >= 0) {
    char text[1024] = "";
    rc = ts_table_update_gateway_last_upd_time(text, b.table, (char*)n.gateway.c_str(), (char*)time.c_str());
    if (rc < 0) vrxc_copy_message(err, text);
  }
  if (rc >= 0) rc = tblsess_close(&b);
  if (rc < 0) tblsess_abort(&b);
  return rc;
}

}  // namespace

int gw_notes_import_records(char* err, const char* volume, const intptr_t* args, int top) {
  NotesImport n;
  for (int i = 0; i < 3; i++) n.text[i] = gw_text(args, 1 + i);
  n.table = gw_text(args, 4);
  n.gateway = gw_text(args, 5);
  n.selection = gw_text(args, 6);
  n.limit = (int)args[7];
  n.language = (int)args[8];
  n.charset = (int)args[9];
  n.volume = volume;
  if (gw_engine_address(err, volume, true, &n.host, &n.port) < 0) return -1;
  GwRecord r;
  int rc = gw_read_gateway(err, volume, n.table.c_str(), n.gateway.c_str(), &r);
  if (rc < 0) return rc;
  if (r.type != GW_NOTES) return vrxc_set_message(err, "gateway type mismatch.");
  std::string selection = n.selection;
  if (selection.empty()) selection = strcasecmp(r.time.c_str(), kNewGatewayTime) != 0 ? "LATEST" : "ALL";
  bool latest = strcasecmp(selection.c_str(), "LATEST") == 0;
  if (!latest && strcasecmp(selection.c_str(), "ALL") != 0)
    return vrxc_set_message(err, "unknown NOTES selection '%s'.", gw_shown_answer(selection.c_str()).c_str());
  if (latest) {
    int64_t count = 0;
    if ((rc = count_changes(err, n, r, &count)) < 0) return rc;
    if (count == 0) return 0;
  }
  std::string time;
  if ((rc = run_import(err, n, r, latest, &time)) < 0) return rc;
  rc = store_time(err, n, time, top);
  return rc < 0 ? rc : 0;
}
