// The executors of the volume and table definition statements (see
// vrx-exec-schema.h). Each opens the bracket it needs, makes one kernel
// call and closes the bracket; any failure undoes the bracket.
#include "client/statements/exec/vrx-exec-schema.h"

#include <string.h>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"

namespace {

// DROP TABLE and DROP VIEW: with IF EXISTS, a name the volume does not
// hold is no failure and nothing is done.
int drop_named(char* err, const char* volume, const char* name, int if_exists, int top, int mode,
               int (*created)(char*, int, char*, int*), int (*destroy)(char*, int, char*)) {
  // The bracket opens the volume without a table, and the object is found by name. The mode comes
  // from the caller: VOLSESS_WRITE for tables, VOLSESS_DIRTY_WRITE for views.
  return vrx_in_bracket(err, volume, nullptr, mode, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    // The check and the drop run in one bracket. Without IF EXISTS the check is skipped, and the
    // destroy call's own result decides.
    if (if_exists) {
      int exists = 0;
      int rc = created(k.text, b.volume, (char*)name, &exists);
      if (rc < 0) return k.done(rc);
      if (!exists) return 0;
    }
    return k.done(destroy(k.text, b.volume, (char*)name));
  });
}

}  // namespace

// Runs without a bracket. The mode only decides which checks come before the create call, which is
// not told the mode.
int vrx_exec_create_volume(char* err, const char* name, int mode, int size_mb) {
  if (vrx_volume_aggregated(name)) return vrxc_set_message(err, "not applicable to aggregated volumes.");
  VrxKernelText k(err);
  if (mode == 0) {
    int by_force = 0;
    int rc = ts_sys_conf_get_value(k.text, (char*)"CREATE_VOLUME_BY_FORCE", &by_force);
    if (rc < 0) return k.done(rc);
    // Mode 0 becomes 2 or 1 by the setting. A created volume is then an error under 1, whereas a
    // caller that passes 1 itself gets result 1 and no error, because the branch below is not
    // entered after mode 0.
    mode = by_force != 0 ? 2 : 1;
    if (mode == 1) {
      int created = 0;
      if ((rc = ts_sys_volume_created(k.text, (char*)name, &created)) < 0) return k.done(rc);
      if (created) return vrxc_set_message(err, "volume already created.");
    }
  } else if (mode == 1) {
    // The form that names this very case: a created volume is left as it
    // is, and the statement says nothing was done.
    int created = 0;
    int rc = ts_sys_volume_created(k.text, (char*)name, &created);
    if (rc < 0) return k.done(rc);
    if (created) return 1;
  } else if (mode != 2) {
    return vrxc_set_message(err, "unknown CREATE VOLUME mode (%d).", mode);
  }
  // Nothing after this point looks for an existing volume, so the checks above are what keeps
  // modes 0 and 1 from formatting one again.
  int rc = ts_sys_create_volume(k.text, (char*)name, size_mb);
  // Positive kernel results become 0, which keeps 1 free to mean that the volume was created
  // already.
  return rc < 0 ? k.done(rc) : 0;
}

int vrx_exec_create_table(char* err, const char* volume, const char* table, char** names, char** definitions,
                          int count, char** constraints, int constraint_count, int top) {
  // No table is named to the bracket, as it does not exist yet. names and definitions share one
  // count and must be equally long; the constraints have their own.
  return vrx_in_bracket(err, volume, nullptr, VOLSESS_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_volume_create_table(k.text, b.volume, (char*)table, names, definitions, count, constraints,
                                         constraint_count));
  });
}

int vrx_exec_drop_table(char* err, const char* volume, const char* table, int if_exists, int top) {
  // The two kernel calls must be of one kind: the table check goes with the table destroy, as the
  // view check goes with the view destroy in vrx_exec_drop_view.
  return drop_named(err, volume, table, if_exists, top, VOLSESS_WRITE, ts_volume_table_created,
                    ts_volume_destroy_table);
}

int vrx_exec_create_index(char* err, const char* volume, const char* table, const char* index, char** fields,
                          int count, int top) {
  // An index belongs to a table, so the bracket opens the table and the call uses b.table rather
  // than b.volume.
  return vrx_in_bracket(err, volume, table, VOLSESS_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_create_index(k.text, b.table, (char*)index, fields, count));
  });
}

int vrx_exec_drop_index(char* err, const char* volume, const char* table, const char* index, int top) {
  return vrx_in_bracket(err, volume, table, VOLSESS_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_drop_index(k.text, b.table, (char*)index));
  });
}

int vrx_exec_create_view(char* err, const char* volume, const char* kind, const char* view, char** base_volumes,
                         char** base_tables, int count, int top) {
  // The kernel call takes view before kind, the reverse of this function's order. Both are char
  // pointers, so the compiler would not notice a swap. base_volumes and base_tables are read as
  // pairs under one count.
  return vrx_in_bracket(err, volume, nullptr, VOLSESS_DIRTY_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(
        ts_volume_create_view(k.text, b.volume, (char*)view, (char*)kind, base_volumes, base_tables, count));
  });
}

int vrx_exec_drop_view(char* err, const char* volume, const char* view, int if_exists, int top) {
  return drop_named(err, volume, view, if_exists, top, VOLSESS_DIRTY_WRITE, ts_volume_view_created,
                    ts_volume_destroy_view);
}

int vrx_exec_truncate_table(char* err, const char* volume, const char* table) {
  int records = 0;
  // The table is passed by name on the volume handle, so the bracket opens no table. The kernel
  // fills records inside the bracket, and the message is built after it.
  int rc = vrx_in_bracket(err, volume, nullptr, VOLSESS_WRITE, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_volume_truncate_table(k.text, b.volume, (char*)table, &records));
  });
  if (rc != 0) return rc;
  char count[16];
  // The comma fixes the result at 0 whatever the message call returns.
  return vrxc_set_message(err, "Total %s record%s.", vrx_format_count(count, records), records > 1 ? "s" : ""), 0;
}
