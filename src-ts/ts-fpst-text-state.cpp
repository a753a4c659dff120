// The state of a rowid in a table's record store; see ts-fpst-text-state.h.
#include "src-ts/ts-fpst-text-state.h"

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

int sfile_rowid_state(C_STORAGE_FILE* f, int session, int32_t rowid, int* state) {
  *state = ACLB_UNWRITTEN;
  if (f == nullptr || f->entry.addr_array_header <= 0)
    return sy_msg(session_message_buffer(session), "file %d has no record store.",
                  f != nullptr ? f->entry.file_no : -1);
  T_RECORD_ADDR addr;
  return aclb_get_state(f, session, rowid, &addr, state) < 0 ? -1 : 0;
}
