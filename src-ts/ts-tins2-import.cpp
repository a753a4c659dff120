// The import of documents: stored on the accelerator threads, then indexed
// in one batch.
#include <strings.h>
#include <unistd.h>

#include "src-ts/ts-log.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-tins-import.h"
#include "src-ts/ts-tins-int.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// The warning of a task count that does not fit the processors.
void load_check(int session, C_ACCEL_MODULE* accel) {
  if (accel == nullptr) return;
  char scratch[SY_MSG_SIZE];
  int n = 0;
  long c = sysconf(_SC_NPROCESSORS_ONLN);
  // Gives up silently when either number cannot be had. 4 tasks on 8 CPUs are reported as
  // underloaded, 8 on 4 as overloaded, and equal counts give no line.
  if (mod_accel_thread_count(scratch, accel, &n) < 0 || n <= 0 || c <= 0 || n == c) return;
  (void)session;
  write_log_line(LOG_WARNING, "Warning: import process %s (%d task%s on %d CPU%s).\n",
                 n < c ? "underloaded" : "overloaded", n, n >= 2 ? "s" : "", (int)c, c >= 2 ? "s" : "");
}

}  // namespace

int tins_import_documents(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const T_STORING_ARGS* args) {
  char* msg = session_message_buffer(session);
  if (args->operation == nullptr || strcasecmp(args->operation, "INSERT") != 0)
    return sy_msg(msg, "not supported in this version.");
  C_MODULE_TABLE* mt = mod_table();
  C_ACCEL_MODULE* accel = mt != nullptr ? &mt->accel : nullptr;
  if (tins_info_enabled()) load_check(session, accel);
  // The caller's arguments are const, so the changed operation goes into a copy of the struct,
  // which still shares what its pointers refer to.
  T_STORING_ARGS a = *args;
  a.operation = "STORE";
  int r = ftbl_store_documents(session, table, img, &a, accel);
  // A failed store ends here with indexing not attempted, so documents it did store get no posts
  // from this call.
  if (r < 0) return r;
  return tins_batch_build_index(session, table, "");
}
