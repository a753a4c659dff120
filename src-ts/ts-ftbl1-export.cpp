// The exported loads of a field's meta value array: the table frame around
// the workers of ts-ftbl1.h.
#include "src-ts/hwzl.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftbl1.h"
#include "sys/sy-msg.h"

// Lets callers outside fetch a field's value array by table handle and field name. Both calls
// enter the table frame, run the session-level load or reload, and pass the result through the
// frame's finish. The pointer handed out is the array's own memory, not a copy for the caller to
// free.
int ts_table_load_meta_field_data(char* err, int handle, char* field_name, char** array) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  void* values = nullptr;
  if (array == nullptr) return f.finish(sy_msg(f.msg(), "no array pointer given."), FRAME_PREFIX | FRAME_CLAMP);
  r = ftbl_load_meta_field_data(f.session(), f.table()->table, field_name, &values);
  // Set on success only, so a failed call leaves the caller's pointer as it was.
  if (r == 0) *array = (char*)values;
  return f.finish(r, FRAME_PREFIX | FRAME_CLAMP);
}

int ts_table_reload_meta_field_data(char* err, int handle, char* field_name, char** array) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  void* values = nullptr;
  if (array == nullptr) return f.finish(sy_msg(f.msg(), "no array pointer given."), FRAME_PREFIX | FRAME_CLAMP);
  r = ftbl_reload_meta_field_data(f.session(), f.table()->table, field_name, &values);
  if (r == 0) *array = (char*)values;
  return f.finish(r, FRAME_PREFIX | FRAME_CLAMP);
}
