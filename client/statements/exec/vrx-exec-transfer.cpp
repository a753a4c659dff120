// The file transfers of a table (see vrx-exec-transfer.h).
#include "client/statements/exec/vrx-exec-transfer.h"

#include <sys/stat.h>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "client/statements/parse/vrx-statement.h"
#include "src-ts/hwzl.h"

namespace {

// Moves table records between the file system and the kernel. An import opens one bracket on the
// volume and calls import_table for each index, where args[6] to args[13] are parallel arrays
// whose entry i belongs to table i. The first negative result ends the loop and is returned to the
// bracket. An export is a single kernel call in a read bracket on one table, and its record count
// becomes the message.
constexpr int kGatewayBuffer = 10240;

// One table's import on the bracket's volume: open, the gateway, its
// fields, the files, close (the table closed on every path).
int import_table(char* msg, int volume, const intptr_t* a, int i) {
  char* table_name = ((char**)a[6])[i];
  int table = 0, fields = 0;
  int rc = ts_table_open(msg, volume, table_name, &table, &fields);
  if (rc < 0) return rc;
  alignas(void*) char buffer[kGatewayBuffer];
  void* items[TS_GATEWAY_WORDS] = {};
  int length = 0, count = 0;
  rc = ts_table_read_gateway_record(msg, table, ((char**)a[7])[i], buffer, (int)sizeof buffer, &length, items, &count);
  // The first word holds the source type as a number in a pointer slot. A mismatch replaces rc, so
  // the bind and the import below are skipped but the table is still closed.
  if (rc >= 0 && (intptr_t)items[0] != VRX_SOURCE_FILE_SYSTEM) rc = vrxc_set_message(msg, "gateway type mismatch.");
  int bound = 0;
  if (rc >= 0) rc = ts_table_bind_field(msg, table, (char*)items[2], &bound);
  if (rc >= 0)
    rc = ts_table_import_from_file_system(msg, table, ((char**)a[8])[i], ((char**)a[9])[i], (int*)items[3],
                                          (int)(intptr_t)items[4], (char**)items[5], (char**)items[6],
                                          (int*)items[7], (int)(intptr_t)items[8], (int)(intptr_t)items[9],
                                          ((char**)a[10])[i], ((int32_t*)a[11])[i], ((int32_t*)a[12])[i],
                                          ((int32_t*)a[13])[i]);
  if (rc < 0) {
    // The close writes its message to scratch, so that msg keeps the reason of the failure.
    char scratch[1024];
    ts_table_close(scratch, table);
    return rc;
  }
  // After a good import a failed close is the table's result, and so fails the whole statement.
  return ts_table_close(msg, table);
}

}  // namespace

int vrx_import_from_file_system(char* err, const char* volume, const intptr_t* args, int top) {
  // No table is named for the bracket, because import_table opens each one itself on b.volume.
  return vrx_in_bracket(err, volume, nullptr, VOLSESS_BULK | VOLSESS_DIRTY_WRITE, top, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    int n = (int)args[5];
    for (int i = 0; i < n; i++) {
      int rc = import_table(k.text, b.volume, args, i);
      // A failure at the second of three tables returns here, and the third is never opened.
      if (rc < 0) return k.done(rc);
    }
    return 0;
  });
}

int vrx_exec_export_records(char* err, const char* volume, const intptr_t* args) {
  const char* target = (const char*)args[1];
  // The kernel writes "<folder>/<table>NNNN.txt": a target naming a file
  // would become the folder of files it cannot hold.
  struct stat st;
  // Only an existing non-folder is refused here; a null target, or one that stat cannot reach,
  // goes on to the kernel.
  if (target != nullptr && stat(target, &st) == 0 && !S_ISDIR(st.st_mode))
    return vrxc_set_message(err, "'%s' is not a folder.", target);
  int exported = 0;
  int rc = vrx_in_bracket(err, volume, (const char*)args[0], VOLSESS_DIRTY_READ, 1, [&](T_TBLSESS& b) {
    VrxKernelText k(err);
    return k.done(ts_table_export_records(k.text, b.table, (char*)target, (int)args[2], (int)args[3],
                                          (char**)args[4], (char**)args[5], (char**)args[6], (int)args[7],
                                          &exported));
  });
  // Set after the bracket has ended, so a failure in ending it is not hidden by a total. Counts of
  // 0 and 1 both read "record", and 2 reads "records".
  if (rc == 0) vrxc_set_message(err, "Total %d record%s.", exported, exported > 1 ? "s" : "");
  return rc;
}
