// Exports of the incremental copy: the source's patches and their
// application to a replica.
#include "src-ts/hwzl.h"

#include "src-ts/ts-frame.h"
#include "src-ts/ts-vcp.h"
#include "src-ts/ts-volmgr.h"
#include "sys/sy-msg.h"

namespace {

// Offers the steps of an incremental copy as calls that take plain arguments and report errors
// through err. The source-side calls go through on_open_volume, which enters a frame for the
// handle, refuses a volume that is not open and runs the operation with the frame's session; once
// enter_volume has succeeded, each way out passes through finish. Applying a patch takes a volume
// name instead and goes to the volume manager. What the create call hands out stays allocated
// until the destroy call gets it back.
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
  // Capturing by reference holds here because op runs before on_open_volume returns.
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

int ts_volume_create_patch_for_incremental_copy(char* err, int handle, unsigned int replica_age, char* blocks[],
                                                int block_bytes[], int max_blocks, char* files[], int file_bytes[],
                                                int max_files, int* used_blocks, int* used_files, int* last_segment,
                                                int* last_segment_bytes) {
  return on_open_volume(err, handle, [&](C_VOLUME* v, int session) {
    return vol_create_patch(v, session, replica_age, blocks, block_bytes, max_blocks, files, file_bytes, max_files,
                            used_blocks, used_files, last_segment, last_segment_bytes);
  });
}

int ts_volume_destroy_patch_for_incremental_copy(char* err, int handle, char* blocks[], int block_count,
                                                 char* files[], int file_count) {
  // The volume itself is not used, only the session's message buffer: blocks and files are checked
  // against the record of what was handed out.
  return on_open_volume(err, handle, [&](C_VOLUME*, int session) {
    return vol_destroy_patch(session_message_buffer(session), blocks, block_count, files, file_count);
  });
}

int ts_volume_put_patch_for_incremental_copy(char* err, char* volume_name, char* blocks[], int block_bytes[],
                                             int block_count, char* files[], int file_bytes[], int file_count,
                                             int last_segment, int last_segment_bytes, int update_rate, int mode) {
  // No frame is entered here, so the message buffer is resolved and cleared by hand;
  // volmgr_put_patch opens a session of its own.
  char* msg = frame_resolve(err);
  msg[0] = 0;
  C_VOLUME_MANAGER* m = volmgr_current();
  if (m == nullptr) return sy_msg(msg, "volume '%s' not exists.", volume_name ? volume_name : "");
  // A nonzero mode applies the patch with undo. The result is 1 when the replica was already up to
  // date and -13 when the volume is not open.
  return volmgr_put_patch(msg, m, volume_name, blocks, block_bytes, block_count, files, file_bytes, file_count,
                          last_segment, last_segment_bytes, update_rate, mode);
}
