// IMPORT RECORDS USING WATCHER of every agent family: the source side's
// count first, then one run of the watcher (or one agent request) or the
// buffered steps: step 1 at the source writes the changes into the step
// file, step 2 stores them into the engine, step 3 (ORACLE BUFFERED1: 4)
// clears them at the source; a failed step 2 is followed by step 3 as its
// clean-up.
//
// Invariants: no bracket is open while an agent or a program works (the
// program stores its records through this engine's daemon, whose writers
// would wait for any transaction held here); the step file is made empty
// by the engine before step 1, is this import's own, and is removed at its
// end whatever the outcome.
#include <string.h>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-agent.h"
#include "client/gateways/gw-command.h"
#include "client/gateways/gw-engine.h"
#include "client/gateways/gw-ops.h"
#include "client/gateways/gw-record.h"
#include "client/gateways/gw-replies.h"
#include "client/gateways/gw-support.h"
#include "client/statements/parse/vrx-statement.h"
#include "src-ts/hwzl.h"
#include "sys/sy-file.h"

namespace {

const char* name_or_empty(const char* name) { return name != nullptr ? name : ""; }

// The outside table of the gateway, read in a short bracket; the gateway
// must be of the family.
int outside_table(char* err, const GwFamily& f, GwWatcherImport* w) {
  GwRecord r;
  int rc = gw_read_gateway(err, w->values.V.c_str(), w->values.T.c_str(), w->values.G.c_str(), &r);
  if (rc < 0) return rc;
  if (r.type != f.type) return vrxc_set_message(err, "gateway type mismatch.");
  w->values.X = r.outside;
  return 0;
}

// Steps 1, 3 and 4: the letter is the step name's last character.
int source_step(char* err, const GwFamily& f, const char* step, int port, GwWatcherImport* w) {
  int rc = outside_table(err, f, w);
  if (rc < 0) return rc;
  return gw_family_command(err, f, port, step[strlen(step) - 1], step, f.lists.source_step, w->values);
}

// Step 2, which stores: the table is looked at in a short bracket, and
// none is held while the step runs.
int engine_step(char* err, const GwFamily& f, int port, GwWatcherImport* w) {
  int rc = gw_table_opens(err, w->values.V.c_str(), w->values.T.c_str());
  if (rc < 0) return rc;
  return gw_family_command(err, f, port, '2', "BUFFERED_IMPORT_STEP2", f.lists.engine_step, w->values);
}

int import_buffered(char* err, const GwFamily& f, int port, GwWatcherImport* w) {
  std::string step_file;
  int rc = gw_create_temp_file(err, w->values.V.c_str(), &step_file);
  if (rc < 0) return rc;
  w->values.F = step_file;
  if ((rc = source_step(err, f, "BUFFERED_IMPORT_STEP1", port, w)) >= 0) {
    if ((rc = engine_step(err, f, port, w)) < 0) {
      // The clean-up's own outcome is dropped: step 2's message is the one
      // the statement reports.
      char scratch[VRXC_ERROR_BUFFER_SIZE] = "";
      source_step(scratch, f, "BUFFERED_IMPORT_STEP3", port, w);
    } else {
      const char* last = f.oracle_rules && w->method == VRX_WRITE_BUFFERED1 ? "BUFFERED_IMPORT_STEP4"
                                                                             : "BUFFERED_IMPORT_STEP3";
      rc = source_step(err, f, last, port, w);
    }
  }
  gw_drop_temp_file(&step_file);
  return rc < 0 ? rc : 0;
}

int import_unbuffered(char* err, const GwFamily& f, int port, GwWatcherImport* w) {
  int rc = outside_table(err, f, w);
  if (rc < 0) return rc;
  // Only ORACLE imports in one agent request; every other one-run import
  // is a run of the watcher program.
  if (f.oracle_rules && port != 0) rc = gw_family_command(err, f, port, 'I', "IMPORT", f.lists.agent_import, w->values);
  else rc = gw_family_command(err, f, 0, 'I', "IMPORT", f.lists.one_run, w->values);
  return rc < 0 ? rc : 0;
}

}  // namespace

std::string gw_shown_answer(const char* text) {
  char out[GW_SHOWN_NAME + 1];
  sy_shorten_name(out, sizeof out, text);
  return out;
}

void gw_watcher_import_values(const GwFamily& f, const char* volume, const intptr_t* args, GwWatcherImport* out) {
  GwListValues& v = out->values;
  for (int i = 0; i < f.texts; i++) v.c[i] = gw_text(args, 1 + i);
  int at = 1 + f.texts;
  if (f.select_text) v.S = gw_text(args, at++);
  v.T = gw_text(args, at++);
  v.G = gw_text(args, at++);
  out->limit = (int)args[at++];
  out->seconds = (int)args[at++];
  out->language = (int)args[at++];
  out->charset = (int)args[at++];
  out->method = (int)args[at++];
  v.D = gw_text(args, at++);
  v.V = volume;
  v.L = ts_sys_conf_get_data_location();
  v.M = std::to_string(out->limit);
  v.TL = std::to_string(out->seconds);
  v.LC = std::to_string(out->language);
  v.CC = std::to_string(out->charset);
  v.LN = out->language != 0 ? name_or_empty(ts_pname_language(out->language)) : "";
  v.CN = out->charset != 0 ? name_or_empty(ts_pname_charset(out->charset)) : "";
}

int gw_count_records(char* err, const GwFamily& f, int port, GwWatcherImport* w, int64_t* count) {
  int rc = outside_table(err, f, w);
  if (rc < 0) return rc;
  char letter = f.oracle_rules && w->method == VRX_WRITE_UNBUFFERED2 ? 'O' : 'T';
  if ((rc = gw_family_command(err, f, port, letter, "COUNT", f.lists.count, w->values)) < 0) return rc;
  // A text that is no count is no "nothing to import".
  if (gw_parse_count(err, count) < 0)
    return vrxc_set_message(err, "invalid count answer '%s'.", gw_shown_answer(err).c_str());
  return 0;
}

int gw_import_with_watcher(char* err, const GwFamily& f, const char* volume, const intptr_t* args, int) {
  GwWatcherImport w;
  gw_watcher_import_values(f, volume, args, &w);
  int port = gw_agent_port(f);
  // Every import stores records: one the engine cannot serve is refused
  // before the source side is asked anything.
  if (gw_engine_address(err, volume, true, &w.values.H, &w.values.P) < 0) return -1;
  int64_t count = 0;
  int rc = gw_count_records(err, f, port, &w, &count);
  if (rc < 0) return rc;
  if (count == 0) return 0;
  bool buffered = f.oracle_rules ? w.method == VRX_WRITE_BUFFERED || w.method == VRX_WRITE_BUFFERED1 ||
                                       (port != 0 && w.method != VRX_WRITE_UNBUFFERED2)
                                 : w.method != VRX_WRITE_UNBUFFERED || port != 0;
  return buffered ? import_buffered(err, f, port, &w) : import_unbuffered(err, f, port, &w);
}
