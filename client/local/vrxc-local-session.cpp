// In-process operations on sessions, volumes and tables as handles: connect,
// open and close, and the session's query cooking and term association. A
// volume the configuration defines as aggregated is opened over its
// members (vrxc-vvol.h), never as a plain volume of the same name.
#include "client/local/vrxc-hm.h"
#include "client/local/vrxc-local-msg.h"
#include "client/local/vrxc-local.h"
#include "client/local/vrxc-vvol.h"
#include "src-ts/hwzl.h"

namespace {
T_VRXC_HANDLE_MANAGER* hm() { return vrxc_handle_manager(); }
}  // namespace

// The handle is made first and the kernel session second, so a failed connect has only the handle
// to give back. The caller's session number is written only on success.
int vrxc_local_connect(char* err, int link_id, int* session) {
  VrxcKernelMessage km(err);
  int h = 0;
  if (vrxc_hm_create_session_handle(hm(), km.text(), &h) < 0) return km.done(-1);
  T_VRXC_SESSION_ENTRY* e = vrxc_hm_find_session(hm(), km.text(), h);
  int ks = 0;
  // A missing entry gives -1 without a kernel call, and then takes the same cleanup as a refused
  // connect.
  int rc = e != nullptr ? ts_session_connect(km.text(), &ks) : -1;
  if (rc < 0) {
    // The release writes to its own buffer so that the text of the first failure survives in km.
    char scratch[SY_MSG_SIZE];
    vrxc_hm_release_session(hm(), scratch, h);
    return km.done(rc);
  }
  e->kernel_session = ks;
  e->link_id = link_id;
  *session = h;
  return km.done(0);
}

// Once the entry is found the result is 0: the kernel's answer to the disconnect is not passed on,
// and the handle is released whatever it was.
int vrxc_local_disconnect(char* err, int session) {
  VrxcKernelMessage km(err);
  T_VRXC_SESSION_ENTRY* e = vrxc_hm_find_session(hm(), km.text(), session);
  if (e == nullptr) return km.done(-1);
  if (e->kernel_session != 0) {
    char scratch[SY_MSG_SIZE];
    ts_session_disconnect(scratch, e->kernel_session);
    // Zero marks the entry as having no kernel session, the state the test above checks, so a
    // second disconnect would not reach the kernel with a stale number.
    e->kernel_session = 0;
  }
  vrxc_hm_release_session(hm(), km.text(), session);
  return km.done(0);
}

// Runs on the kernel session and not on a table, so no transaction bracket is needed; the handle
// only has to resolve to an entry.
int vrxc_local_cook_user_query(char* err, int session, char* keyword_text, int* keyword_length, const char* query,
                               int keyword_size, int mode, int language, int charset, int compound_level) {
  VrxcKernelMessage km(err);
  T_VRXC_SESSION_ENTRY* e = vrxc_hm_find_session(hm(), km.text(), session);
  if (e == nullptr) return km.done(-1);
  return km.done(ts2_session_cook_user_query(km.text(), e->kernel_session, keyword_text, keyword_length,
                                             (char*)query, keyword_size, mode, language, charset, compound_level));
}

int vrxc_local_get_term_associate(char* err, int session, char* out, int out_size, int* out_count, const char* term,
                                  const char* text, int number, int language, int charset) {
  VrxcKernelMessage km(err);
  T_VRXC_SESSION_ENTRY* e = vrxc_hm_find_session(hm(), km.text(), session);
  if (e == nullptr) return km.done(-1);
  return km.done(ts_mod_get_term_associate(km.text(), e->kernel_session, out, out_size, out_count, term, text, number,
                                           language, charset));
}

// Makes the handle, opens either the members or a plain kernel volume, then fills the entry. A
// failure at the opening releases the handle again and leaves the caller's volume number
// unwritten.
int vrxc_local_open_volume(char* err, int session, const char* name, int mode, int* volume) {
  VrxcKernelMessage km(err);
  int h = 0;
  if (vrxc_hm_create_volume_handle(hm(), km.text(), session, &h) < 0) return km.done(-1);
  T_VRXC_VOLUME_ENTRY* v = vrxc_hm_find_volume(hm(), km.text(), h);
  T_VRXC_SESSION_ENTRY* s = vrxc_hm_find_session(hm(), km.text(), session);
  int rc = -1;
  int kv = 0;
  // The result is an index, so 0 already means a defined aggregated volume; only a negative value
  // leads to the plain open.
  int aggregated = ts_sys_conf_find_virtual_volume((char*)name);
  std::shared_ptr<T_VRXC_VVOL> members;
  if (v != nullptr && s != nullptr) {
    if (aggregated >= 0)
      rc = vrxc_vvol_open(km.text(), aggregated, name, mode, &members);
    else
      rc = ts_volume_open(km.text(), s->kernel_session, (char*)name, mode, &kv);
  }
  if (rc < 0) {
    char scratch[SY_MSG_SIZE];
    vrxc_hm_release_volume(hm(), scratch, h);
    return km.done(rc);
  }
  v->kernel_volume = kv;
  // member_count is what the later calls go by to tell the two kinds apart. An aggregated volume
  // of 3 members gets member_count 3 and kernel_volume 0; a plain one gets 0 and its kernel
  // number. The size has to be read before the next line moves the pointer away.
  v->member_count = members != nullptr ? static_cast<int32_t>(members->members.size()) : 0;
  if (members != nullptr) vrxc_vvol_register(h, std::move(members));
  v->spanning = 0;
  *volume = h;
  // Returns rc and not 0, so a positive result of the open reaches the caller.
  return km.done(rc);
}

int vrxc_local_close_volume(char* err, int volume) {
  VrxcKernelMessage km(err);
  T_VRXC_VOLUME_ENTRY* v = vrxc_hm_find_volume(hm(), km.text(), volume);
  if (v == nullptr) return km.done(-1);
  int rc = 0;
  if (v->member_count > 0) {
    // Unregistering comes first, so later lookups by this handle no longer find the members, while
    // the shared pointer keeps them alive through the close. It is declared before the lock guard
    // and so outlives it: the mutex is unlocked before its owner can be destroyed.
    std::shared_ptr<T_VRXC_VVOL> members = vrxc_vvol_unregister(volume);
    if (members != nullptr) {
      std::lock_guard<std::mutex> g(members->lock);
      rc = vrxc_vvol_close(members.get());
    }
    v->member_count = 0;
  } else {
    rc = ts_volume_close(km.text(), v->kernel_volume);
  }
  // The handle goes even when the close failed. The separate buffer keeps the close's message, and
  // rc still reports its result.
  char scratch[SY_MSG_SIZE];
  vrxc_hm_release_volume(hm(), scratch, volume);
  return km.done(rc);
}

int vrxc_local_begin_transaction(char* err, int volume, int write) {
  VrxcKernelMessage km(err);
  T_VRXC_VOLUME_ENTRY* v = vrxc_hm_find_volume(hm(), km.text(), volume);
  if (v == nullptr) return km.done(-1);
  // The members of an aggregated volume carry their own transactions.
  if (v->member_count > 0) return km.done(vrxc_set_message(km.text(), "not supported for aggregated volumes."));
  // Any nonzero write becomes 1, so 5 asks for the same transaction as 1.
  int rc = ts_volume_bot(km.text(), v->kernel_volume, write != 0 ? 1 : 0, 0, 1);
  // spanning is set only after the kernel has begun; end and rollback refuse to run without it.
  if (rc >= 0) v->spanning = 1;
  return km.done(rc);
}

int vrxc_local_end_transaction(char* err, int volume) {
  VrxcKernelMessage km(err);
  T_VRXC_VOLUME_ENTRY* v = vrxc_hm_find_volume(hm(), km.text(), volume);
  if (v == nullptr) return km.done(-1);
  if (v->spanning == 0) return km.done(vrxc_set_message(km.text(), "no transaction begun on this volume handle."));
  int rc = ts_volume_eot(km.text(), v->kernel_volume);
  // A failed end leaves spanning at 1, so the caller can still roll back through this handle.
  if (rc >= 0) v->spanning = 0;
  return km.done(rc);
}

int vrxc_local_rollback_transaction(char* err, int volume) {
  VrxcKernelMessage km(err);
  T_VRXC_VOLUME_ENTRY* v = vrxc_hm_find_volume(hm(), km.text(), volume);
  if (v == nullptr) return km.done(-1);
  if (v->spanning == 0) return km.done(vrxc_set_message(km.text(), "no transaction begun on this volume handle."));
  int rc = ts_volume_rbt(km.text(), v->kernel_volume);
  // Cleared whatever the kernel answered, unlike in the end above: after a rollback the handle no
  // longer counts as inside a transaction.
  v->spanning = 0;
  return km.done(rc);
}

// Follows the pattern of opening a volume: handle first, then the kernel table or the member
// tables, and release of the handle on failure. The outputs are written only on success.
int vrxc_local_open_table(char* err, int volume, const char* name, int* table, int* field_count) {
  VrxcKernelMessage km(err);
  T_VRXC_VOLUME_ENTRY* v = vrxc_hm_find_volume(hm(), km.text(), volume);
  if (v == nullptr) return km.done(-1);
  int h = 0;
  if (vrxc_hm_create_table_handle(hm(), km.text(), v->session, volume, &h) < 0) return km.done(-1);
  T_VRXC_TABLE_ENTRY* t = vrxc_hm_find_table(hm(), km.text(), h);
  int kt = 0, fields = 0;
  std::shared_ptr<T_VRXC_VVOL_TABLE> members;
  int rc = -1;
  if (t != nullptr && v->member_count > 0) {
    std::shared_ptr<T_VRXC_VVOL> a = vrxc_vvol_find(volume);
    if (a == nullptr) {
      rc = vrxc_set_message(km.text(), "invalid volume handle");
    } else {
      // Closing the volume takes the same lock, so the closed test and the opening of the member
      // tables form one step against it. A close that got in between the lookup and this lock
      // shows up in the test.
      std::lock_guard<std::mutex> g(a->lock);
      rc = a->closed ? vrxc_set_message(km.text(), "invalid volume handle")
                     : vrxc_vvol_open_table(km.text(), a, name, &members, &fields);
    }
  } else if (t != nullptr) {
    rc = ts_table_open(km.text(), v->kernel_volume, (char*)name, &kt, &fields);
  }
  if (rc < 0) {
    char scratch[SY_MSG_SIZE];
    vrxc_hm_release_table(hm(), scratch, h);
    return km.done(rc);
  }
  t->kernel_table = kt;
  // The table entry keeps its own copy of the kernel volume number, which is 0 for an aggregated
  // volume.
  t->kernel_volume = v->kernel_volume.load();
  t->bound_fields = fields;
  t->member_count = members != nullptr ? static_cast<int32_t>(members->members.size()) : 0;
  if (members != nullptr) vrxc_vvol_register_table(h, std::move(members));
  *table = h;
  *field_count = fields;
  return km.done(rc);
}

int vrxc_local_close_table(char* err, int table) {
  VrxcKernelMessage km(err);
  T_VRXC_TABLE_ENTRY* t = vrxc_hm_find_table(hm(), km.text(), table);
  if (t == nullptr) return km.done(-1);
  int rc = 0;
  if (t->member_count > 0) {
    std::shared_ptr<T_VRXC_VVOL_TABLE> members = vrxc_vvol_unregister_table(table);
    if (members != nullptr) {
      // The lock is the volume's, not one of the table's own, so closing a table excludes opening
      // another on the same aggregated volume and closing that volume. As in the volume close, the
      // guard ends before the shared pointer does.
      std::lock_guard<std::mutex> g(members->volume->lock);
      rc = vrxc_vvol_close_table(members.get());
    }
    t->member_count = 0;
  } else {
    rc = ts_table_close(km.text(), t->kernel_table);
  }
  char scratch[SY_MSG_SIZE];
  vrxc_hm_release_table(hm(), scratch, table);
  return km.done(rc);
}
