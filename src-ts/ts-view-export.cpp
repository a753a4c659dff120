// Exports of views: creation, destruction and the base table names.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-view.h"
#include "sys/sy-msg.h"

// Offers the view functions to callers that hold a handle. Each export enters a frame, checks its
// pointers, and hands the frame's session, with a volume id or an open view, to the function that
// does the work. After a successful enter_volume, each return goes through f.finish.
int ts_volume_create_view(char* err, int handle, char* name, char* /*text*/, char* base_volumes[],
                          char* base_tables[], int base_count) {
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  if (name == nullptr) return f.finish(sy_msg(f.msg(), "no table name given."), 0);
  r = vol_create_view(f.session(), f.volume()->volume_id, name, base_volumes, base_tables, base_count);
  return f.finish(r, FRAME_CLAMP);
}

int ts_volume_destroy_view(char* err, int handle, char* name) {
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  if (name == nullptr) return f.finish(sy_msg(f.msg(), "no table name given."), 0);
  return f.finish(vol_destroy_view(f.session(), f.volume()->volume_id, name), FRAME_CLAMP);
}

int ts_view_get_base_table_name(char* err, int handle, char* volume_names[], char* table_names[], int* count) {
  return api_table_call(err, handle, 0, FRAME_CLAMP, [&](TsFrame& f) {
    if (volume_names == nullptr || table_names == nullptr || count == nullptr)
      return sy_msg(f.msg(), "no place for the result.");
    C_STORAGE_FILE* view = api_table(f);
    if (!ftbl_is_view(view)) return sy_msg(f.msg(), "not a view.");
    // *count goes in as the room of both arrays and comes back as the full number of tables: with
    // room 2 and five tables, two names are written and *count becomes 5.
    return view_get_base_table_name(view, f.session(), (const char**)volume_names, (const char**)table_names,
                                    *count, count);
  });
}
