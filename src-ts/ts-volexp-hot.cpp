// Hot-page buffer exports: pages of one volume served from the caller's
// images or patch files instead of the segment files.
#include "src-ts/ts-bcache.h"
#include "src-ts/ts-frame.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Checks a list of hot pages and hands it to the volume, or takes the attached list away again.
// The handle exports work inside a volume frame and return its result; the by-name exports go
// through the current volume manager and report nothing. The three arrays run in parallel, one
// entry per page, and must outlive the attachment.
int attach(char* msg, C_VOLUME* v, int session, int page_ids[], char* sources[], int offsets[], int count) {
  if (count < 0 || (count > 0 && (!page_ids || !sources || !offsets)))
    return sy_msg(msg, "cannot add hot pages (%d).", count);
  return vol_attach_hot_buffer(v, session, (int32_t*)page_ids, (const void**)sources, (int32_t*)offsets, count);
}

}  // namespace

int ts_volume_attach_hot_buffer(char* err, int handle, int page_ids[], char* sources[], int offsets[], int count) {
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  return f.finish(attach(f.msg(), f.volume()->volume, f.session(), page_ids, sources, offsets, count), 0);
}

int ts_volume_detach_hot_buffer(char* err, int handle) {
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  vol_detach_hot_buffer(f.volume()->volume);
  return f.finish(0, 0);
}

void ts_attach_hot_buffer(char* volume_name, int page_ids[], char* sources[], int offsets[], int count) {
  // Receives the text of the manager call, which a void export cannot hand on.
  char scratch[SY_MSG_SIZE];
  C_VOLUME_MANAGER* m = volmgr_current();
  // The same test as in attach, but a refusal is silent here. A count of 0 passes even with null
  // arrays.
  if (!m || !volume_name || count < 0 || (count > 0 && (!page_ids || !sources || !offsets))) return;
  volmgr_attach_hot_buffer(scratch, m, volume_name, (int32_t*)page_ids, (const void**)sources, (int32_t*)offsets,
                           count);
}

void ts_detach_hot_buffer(char* volume_name) {
  char scratch[SY_MSG_SIZE];
  C_VOLUME_MANAGER* m = volmgr_current();
  if (m && volume_name) volmgr_detach_hot_buffer(scratch, m, volume_name);
}
