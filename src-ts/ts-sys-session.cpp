// The session exports: connect, disconnect and the link id.
#include "src-ts/ts-sys.h"

#include "src-ts/ts-frame.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

int ts_session_connect(char* msg, int* session_handle) {
  char* buf = frame_resolve(msg);
  // Without a place for it, the handle could never be disconnected.
  if (!session_handle) return sy_msg(buf, "no place for the session handle.");
  int h = -1;
  int r = new_session_handle(buf, &h);
  if (r < 0) return r;
  *session_handle = h;
  return 0;
}

// The session's volume and table handles go with it: a host that forgot to
// close them would otherwise keep their slots, and the volumes' pages fixed
// by them, until idle reclaim happened to pick the session.
int ts_session_disconnect(char* msg, int session_handle) {
  char* buf = frame_resolve(msg);
  return hnd_disconnect_session(buf, session_handle);
}

int ts_session_set_link_id(char* msg, int session_handle, int link_id) {
  TsFrame f;
  if (f.enter_session(msg, session_handle) < 0) return -1;
  hnd_store_shared(&f.session_record()->link_id, link_id);
  return f.finish(0, 0);
}
