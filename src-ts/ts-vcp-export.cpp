// Exports of the incremental copy's source side.
#include "src-ts/hwzl.h"

#include "src-ts/ts-frame.h"
#include "src-ts/ts-vcp.h"
#include "sys/sy-msg.h"

namespace {

template <class Op>
int on_open_volume(char* err, int handle, Op op) {
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  C_VOLUME* v = f.volume()->volume;
  if (!v->open) return f.finish(sy_msg(f.msg(), "volume '%s' not open.", v->name), 0);
  return f.finish(op(v, f.session()), 0);
}

}  // namespace

int ts_volume_check_if_incrementally_copiable(char* err, int handle, char* replica_name, unsigned int replica_magic,
                                              unsigned int replica_age) {
  return on_open_volume(err, handle, [&](C_VOLUME* v, int session) {
    return vol_check_replica(v, session, replica_name, replica_magic, replica_age);
  });
}

int ts_volume_get_next_patch_block(char* err, int handle, int* cursor, int last_page_id, unsigned int /*source_age*/,
                                   unsigned int replica_age, char* buffer, int size, int* used) {
  return on_open_volume(err, handle, [&](C_VOLUME* v, int session) {
    return vol_get_next_patch_block(v, session, cursor, last_page_id, replica_age, buffer, size, used);
  });
}
