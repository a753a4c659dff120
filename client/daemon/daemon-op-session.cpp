// Session, volume and table handle opcodes, and the table description.
#include "client/daemon/daemon-handlers.h"
#include "client/daemon/daemon-session-lock.h"

namespace {

// Opcodes of one handle and no results.
int handle_only(DaemonRequest* q, DaemonHandleKind kind, int (*op)(char*, int)) {
  int32_t h;
  if (!rpc_get_int(&q->in, &h)) return daemon_format_error(q);
  // The kind tells the lock what sort of handle the number is, so it has to match the operation
  // passed in.
  DaemonSessionLock lock(kind, h);
  return daemon_reply_result(q, op(q->msg, h));
}

// Success sends rc and then one word; a negative rc sends the failure alone, so the value need not
// be meaningful in that case.
int reply_int(DaemonRequest* q, int rc, int32_t value) {
  if (rc < 0) return daemon_reply_failure(q, rc);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, value);
  return daemon_reply_end(q, &w, rc);
}

}  // namespace

// The one handler here that takes no lock: the session handle exists only once the call has
// returned it.
int daemon_op_connect(DaemonRequest* q) {
  int32_t link;
  if (!rpc_get_int(&q->in, &link)) return daemon_format_error(q);
  int session = 0;
  int rc = q->ops->connect(q->msg, link, &session);
  return reply_int(q, rc, session);
}

int daemon_op_disconnect(DaemonRequest* q) {
  return handle_only(q, DAEMON_SESSION_HANDLE, q->ops->disconnect);
}

// The lock is on the session, the parent of the volume being opened. Opening a table follows the
// same pattern one level down and locks the volume.
int daemon_op_open_volume(DaemonRequest* q) {
  int32_t session, n, mode;
  const char* name;
  if (!rpc_get_int(&q->in, &session) || !rpc_get_text(&q->in, &name, &n) || !rpc_get_int(&q->in, &mode)) {
    return daemon_format_error(q);
  }
  DaemonSessionLock lock(DAEMON_SESSION_HANDLE, session);
  int volume = 0;
  int rc = q->ops->open_volume(q->msg, session, name, mode, &volume);
  return reply_int(q, rc, volume);
}

int daemon_op_close_volume(DaemonRequest* q) {
  return handle_only(q, DAEMON_VOLUME_HANDLE, q->ops->close_volume);
}

// Lists the table names of a volume. The kernel call is given the request pool for the names, and
// the reply is built after the lock has been released.
int daemon_op_list_tables(DaemonRequest* q) {
  int32_t volume;
  if (!rpc_get_int(&q->in, &volume)) return daemon_format_error(q);
  char** names = nullptr;
  int count = 0;
  int rc;
  {
    DaemonSessionLock lock(DAEMON_VOLUME_HANDLE, volume);
    rc = q->ops->list_tables(q->msg, volume, q->pool, &names, &count);
  }
  if (rc < 0) return daemon_reply_failure(q, rc);
  // A missing name array is treated as an empty list, which keeps the loops below from reading
  // through null.
  if (count < 0 || names == nullptr) count = 0;
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, count);
  // Two reserved words a table, both the request's length word, which
  // receivers read past.
  for (int i = 0; i < count; i++) {
    rpc_put_int(&w, q->length);
    rpc_put_int(&w, q->length);
  }
  for (int i = 0; i < count; i++) rpc_put_text(&w, names[i]);
  return daemon_reply_end(q, &w, rc);
}

// The reply carries the field count first and the table handle second, the opposite of the order
// in which open_table returns them.
int daemon_op_open_table(DaemonRequest* q) {
  int32_t volume, n;
  const char* name;
  if (!rpc_get_int(&q->in, &volume) || !rpc_get_text(&q->in, &name, &n)) return daemon_format_error(q);
  DaemonSessionLock lock(DAEMON_VOLUME_HANDLE, volume);
  int table = 0, fields = 0;
  int rc = q->ops->open_table(q->msg, volume, name, &table, &fields);
  if (rc < 0) return daemon_reply_failure(q, rc);
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_int(&w, fields);
  rpc_put_int(&w, table);
  return daemon_reply_end(q, &w, rc);
}

int daemon_op_close_table(DaemonRequest* q) { return handle_only(q, DAEMON_TABLE_HANDLE, q->ops->close_table); }

int daemon_op_build_index(DaemonRequest* q) { return handle_only(q, DAEMON_TABLE_HANDLE, q->ops->build_index); }

int daemon_op_age_table(DaemonRequest* q) { return handle_only(q, DAEMON_TABLE_HANDLE, q->ops->age_table); }

// Replies with the number the kernel call sets for the field list, through the same single-word
// reply as an opened handle.
int daemon_op_bind_field(DaemonRequest* q) {
  int32_t table, n;
  const char* list;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &list, &n)) return daemon_format_error(q);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int count = 0;
  int rc = q->ops->bind_field(q->msg, table, list, &count);
  return reply_int(q, rc, count);
}

int daemon_op_get_info_int32(DaemonRequest* q) {
  int32_t table, n;
  const char* item;
  if (!rpc_get_int(&q->in, &table) || !rpc_get_text(&q->in, &item, &n)) return daemon_format_error(q);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  int value = 0;
  int rc = q->ops->get_info_int32(q->msg, table, item, &value);
  return reply_int(q, rc, value);
}

namespace {

// Holds the counts and the string arrays of one description pass. The array order is fixed: 0 to 2
// for fields, 3 and 4 for constraints, 5 and 6 for indexes, 7 and 8 for gateways. Both take_arrays
// and the reply loops depend on it.
struct Lists {
  int record_count = 0, hwm = 0, nf = 0, nc = 0, ni = 0, ng = 0;
  char** a[9] = {};
};

// Builds a description whose count pointers lead into l and whose other members are zero or null,
// so a pass with it asks for counts only. The Lists must outlive the description.
VrxcTableDescription counts_only(Lists* l) {
  VrxcTableDescription d = {};
  d.record_count = &l->record_count;
  d.record_count_hwm = &l->hwm;
  d.field_count = &l->nf;
  d.constraint_count = &l->nc;
  d.index_count = &l->ni;
  d.gateway_count = &l->ng;
  return d;
}

// Arrays for the counts of the first pass, which the second pass fills
// up to; 0 or -1 with the message.
int take_arrays(DaemonRequest* q, Lists* l, VrxcTableDescription* d) {
  static const char* const sites[9] = {"C8172", "C8173", "C8174", "C8175", "C8176",
                                       "C8177", "C8178", "C8179", "C8180"};
  // Runs parallel to sites and to l->a: entry i is the number of strings in array i. A group's
  // count is repeated for each of its arrays.
  const int counts[9] = {l->nf, l->nf, l->nf, l->nc, l->nc, l->ni, l->ni, l->ng, l->ng};
  for (int i = 0; i < 9; i++) {
    l->a[i] = static_cast<char**>(
        daemon_alloc_array(q, counts[i] < 0 ? 0 : counts[i], sizeof(char*), DAEMON_ALLOC_FORM, sites[i]));
    if (l->a[i] == nullptr) return -1;
  }
  d->field_names = l->a[0];
  d->field_types = l->a[1];
  d->field_stats = l->a[2];
  d->constraint_names = l->a[3];
  d->constraint_texts = l->a[4];
  d->index_names = l->a[5];
  d->index_fields = l->a[6];
  d->gateway_names = l->a[7];
  d->gateway_texts = l->a[8];
  // The capacities are copies. The second pass writes new counts through the pointers into l, so
  // the sizes the arrays were taken with have to be kept apart from them.
  d->capped = true;
  d->field_capacity = l->nf;
  d->constraint_capacity = l->nc;
  d->index_capacity = l->ni;
  d->gateway_capacity = l->ng;
  return 0;
}

}  // namespace

int daemon_op_describe_table(DaemonRequest* q) {
  int32_t table;
  if (!rpc_get_int(&q->in, &table)) return daemon_format_error(q);
  DaemonSessionLock lock(DAEMON_TABLE_HANDLE, table);
  // The counts first, then the arrays sized by them; a table that grew in
  // between (another connection changed its schema) is described once
  // more, and a second growth is refused rather than written past.
  Lists sized, got;
  // Has no condition of its own: it ends by the break once the counts fit, or by a return. At most
  // two rounds are made.
  for (int attempt = 0;; attempt++) {
    VrxcTableDescription d = counts_only(&sized);
    int rc = q->ops->describe_table(q->msg, table, q->pool, &d);
    if (rc < 0) return daemon_reply_failure(q, rc);
    // Drops what the counting pass left in the pool. It has to come before take_arrays, whose
    // arrays must survive until the reply; the counts are in locals and are not affected.
    sy_mbl_reset(q->pool);
    // The second pass overwrites the counts in got, while sized keeps the first ones for the
    // comparison below.
    got = sized;
    VrxcTableDescription full = counts_only(&got);
    if (take_arrays(q, &got, &full) < 0) return daemon_reply_failure(q, -1);
    rc = q->ops->describe_table(q->msg, table, q->pool, &full);
    if (rc < 0) return daemon_reply_failure(q, rc);
    // Growth is judged group by group. With 5 fields counted first, a second count of 6 means
    // another round, whereas 4 is accepted and the reply simply sends 4.
    if (got.nf <= sized.nf && got.nc <= sized.nc && got.ni <= sized.ni && got.ng <= sized.ng) break;
    if (attempt == 1) {
      sy_msg(q->msg, "table changed while being described.");
      return daemon_reply_failure(q, -1);
    }
    sized = got;
    sy_mbl_reset(q->pool);
  }
  RpcWriter w;
  daemon_reply_begin(q, &w, 0);
  rpc_put_int(&w, got.record_count);
  rpc_put_int(&w, got.hwm);
  // The four group counts go out together before any text, so the receiver knows the size of each
  // section in advance.
  rpc_put_int(&w, got.nf);
  rpc_put_int(&w, got.nc);
  rpc_put_int(&w, got.ni);
  rpc_put_int(&w, got.ng);
  // The arrays are stored by column but sent by row: name, type and stats of field 0, then those
  // of field 1. The groups below are interleaved the same way, two texts per row.
  for (int i = 0; i < got.nf; i++) {
    rpc_put_text(&w, got.a[0][i]);
    rpc_put_text(&w, got.a[1][i]);
    rpc_put_text(&w, got.a[2][i]);
  }
  for (int i = 0; i < got.nc; i++) {
    rpc_put_text(&w, got.a[3][i]);
    rpc_put_text(&w, got.a[4][i]);
  }
  for (int i = 0; i < got.ni; i++) {
    rpc_put_text(&w, got.a[5][i]);
    rpc_put_text(&w, got.a[6][i]);
  }
  for (int i = 0; i < got.ng; i++) {
    rpc_put_text(&w, got.a[7][i]);
    rpc_put_text(&w, got.a[8][i]);
  }
  return daemon_reply_end(q, &w, 0);
}
