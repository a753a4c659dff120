// The workspace's volume exports by name: created, exists, swap, owner
// process and the running transaction count. Each resolves the caller's
// buffer (null: the default one) and hands it to the registry.
#include "src-ts/ts-sys.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-vol.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

char* resolved(char* msg) { return msg ? msg : wsp_current()->default_message; }

// The registry, or -1 with a text when the kernel is not initialised.
int registry(char* buf, const char* name, C_VOLUME_MANAGER** out) {
  *out = wsp_volumes();
  if (!*out) return sy_msg(buf, "volume '%s' not exists.", name ? name : "");
  return 0;
}

}  // namespace

int ts_sys_volume_created(char* msg, const char* name, int* flag) {
  char* buf = resolved(msg);
  C_VOLUME_MANAGER* m;
  if (registry(buf, name, &m) < 0) return -1;
  int f = 0;
  int r = volmgr_volume_created(buf, m, name ? name : "", &f);
  if (flag) *flag = f;
  return r;
}

int ts_sys_volume_exists(char* msg, const char* name) {
  char* buf = resolved(msg);
  C_VOLUME_MANAGER* m;
  if (registry(buf, name, &m) < 0) return -1;
  return volmgr_volume_exists(buf, m, name ? name : "");
}

int ts_sys_swap_volume(char* msg, const char* name, const char* other, int mode) {
  char* buf = resolved(msg);
  buf[0] = 0;
  C_VOLUME_MANAGER* m;
  if (registry(buf, name, &m) < 0) return -1;
  return volmgr_swap_volumes(buf, m, name ? name : "", other ? other : "", mode);
}

int ts_sys_set_owner_process(char* msg, int pid) {
  char* buf = resolved(msg);
  C_VOLUME_MANAGER* m = wsp_volumes();
  if (!m) return 0;  // no volume attached: nothing to record
  return volmgr_set_owner_process(buf, m, pid);
}

int ts_sys_get_transaction_count(void) {
  C_VOLUME_MANAGER* m = wsp_volumes();
  return m ? volmgr_transaction_count(m) : 0;
}
