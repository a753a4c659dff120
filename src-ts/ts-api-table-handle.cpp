// Exports of a table handle's kind and links, its free-space accelerator,
// and the name test of a volume's tables and views.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-sfile.h"
#include "sys/sy-msg.h"

namespace {

// One int output of a plain export.
template <class Get>
int give_int(char* err, int handle, int enter_flags, int* out, Get get) {
  return api_table_call(err, handle, enter_flags, 0, [&](TsFrame& f) {
    if (out == nullptr) return sy_msg(f.msg(), "no place for the result.");
    *out = get(f);
    return 0;
  });
}

// The name test of the volume exports: 1 in *exists when the name is in
// the volume's name table, tables and views alike.
int name_exists(char* err, int handle, char* name, int* exists) {
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  if (name == nullptr || exists == nullptr)
    return f.finish(sy_msg(f.msg(), name ? "no place for the result." : "no table name given."), 0);
  int flag = 0;
  r = sfile_name_exists(sfpool_kernel(), f.session(), f.volume()->volume_id, name, &flag);
  if (r == 0) *exists = flag != 0;
  return f.finish(r, 0);
}

}  // namespace

int ts_table_get_type(char* err, int handle, int* is_view) {
  return give_int(err, handle, 0, is_view, [](TsFrame& f) { return ftbl_is_view(api_table(f)); });
}

int ts_table_get_session_handle(char* err, int handle, int* session) {
  return give_int(err, handle, FRAME_REFUSE_VIEW, session, [](TsFrame& f) { return f.table()->owner_session; });
}

int ts_table_get_volume_handle(char* err, int handle, int* volume_handle) {
  return give_int(err, handle, 0, volume_handle, [](TsFrame& f) { return f.table()->volume_handle; });
}

int ts_table_set_volume_handle(char* err, int handle, int volume_handle) {
  return api_table_call(err, handle, 0, 0, [&](TsFrame& f) {
    hnd_store_shared(&f.table()->volume_handle, volume_handle);
    return 0;
  });
}

int ts_table_attach_accelerator(char* err, int handle) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX,
                        [](TsFrame& f) { return sfile_attach_accelerator(api_table(f), f.session()); });
}

int ts_table_detach_accelerator(char* err, int handle) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0,
                        [](TsFrame& f) { return sfile_detach_accelerator(api_table(f), f.session()); });
}

int ts_volume_table_created(char* err, int handle, char* name, int* exists) {
  return name_exists(err, handle, name, exists);
}

int ts_volume_view_created(char* err, int handle, char* name, int* exists) {
  return name_exists(err, handle, name, exists);
}
