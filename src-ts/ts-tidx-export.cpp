// Exports of a table's named indexes and of its constraints' descriptions.
#include "src-ts/hwzl.h"

#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftbl2-cons.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-tidx.h"
#include "sys/sy-msg.h"

namespace {

// The operation on the handle's open table, views refused: a view has no
// index pages or constraint page of its own.
template <class Op>
int on_table(char* err, int handle, int flags, Op op) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  return f.finish(op(f.table()->table, f.session(), f.msg()), flags);
}

}  // namespace

int ts_table_create_index(char* err, int handle, char* index_name, char* field_names[], int field_count) {
  return on_table(err, handle, 0, [&](C_STORAGE_FILE* t, int session, char*) {
    return tidx_create_index(t, session, index_name, field_names, field_count);
  });
}

int ts_table_drop_index(char* err, int handle, char* index_name) {
  return on_table(err, handle, 0,
                  [&](C_STORAGE_FILE* t, int session, char*) { return tidx_drop_index(t, session, index_name); });
}

int ts_table_get_constraint_count(char* err, int handle, int* count) {
  return on_table(err, handle, FRAME_CLAMP, [&](C_STORAGE_FILE* t, int session, char* msg) {
    if (count == nullptr) return sy_msg(msg, "no place for the count.");
    return ftbl_get_constraint_count(session, t, count);
  });
}

int ts_table_format_constraint(char* err, int handle, int number, char* const name, char* const text) {
  return on_table(err, handle, 0, [&](C_STORAGE_FILE* t, int session, char* msg) {
    if (name == nullptr || text == nullptr) return sy_msg(msg, "no place for the constraint's name or text.");
    return ftbl_format_constraint(session, t, number, name, CONSTRAINT_NAME_OUT_SIZE, text, CONSTRAINT_TEXT_OUT_SIZE);
  });
}
