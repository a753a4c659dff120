// The stubs of volumes, table handles, record writes and reads (opcodes
// 4002 to 4004, 5002 to 5019, 5021, 5032, 5033, 5042, 5044).
#include <string.h>

#include "client/rpc/vrxc-rpc-decode.h"
#include "client/rpc/vrxc-rpc-stub.h"
#include "client/rpc/vrxc-rpc.h"

namespace {

// Puts exactly n values whatever is null, so they agree with the count sent before them. Without a
// values array n null values go; without a lengths array every length is 0. n is 64 bits wide
// because bulk calls pass a product of two ints.
void put_values(RpcWriter* w, char** values, int* lengths, int64_t n) {
  for (int64_t i = 0; i < n; i++) {
    rpc_put_value(w, values != nullptr ? values[i] : nullptr, lengths != nullptr ? lengths[i] : 0);
  }
}

// A null array still puts n texts, each from a null pointer, to match the key count already in the
// request.
void put_keys(RpcWriter* w, char** keys, int n) {
  for (int i = 0; i < n; i++) rpc_put_text(w, keys != nullptr ? keys[i] : nullptr);
}

// Open, close and bind put the daemon's address in front of a failure of
// their own or of the transport; the daemon's own refusal keeps its text
// (open prefixes that too).
void prefix_unless_answered(T_VRXC_TABLE* t, int rc, bool decode_failed) {
  // A failure can arise although the daemon answered, when its results could not be read.
  // rpc_last_answered alone would take that for a refusal, so decode_failed is asked as well.
  // Positive codes get no prefix.
  if (rc < 0 && (!rpc_last_answered() || decode_failed)) {
    vrxc_rpc_prefix_daemon(t->session->error_buffer, t->link);
  }
}


}  // namespace

// The volume object is made before the daemon is asked, so running out of memory here cannot leave
// a volume open over there with no owner. On a nonzero code it is freed and *out keeps its old
// value; a positive code is returned unchanged.
int vrxc_rpc_volume_open(T_VRXC_SESSION* s, const char* name, int mode, T_VRXC_VOLUME** out) {
  char* err = s->error_buffer;
  T_VRXC_VOLUME* v = vrxc_make_volume(err, s);
  if (v == nullptr) return -1;
  int32_t handle = 0;
  int rc = vrxc_rpc_session_call(
      s, s->packet, _OP_API_VOLUME_OPEN,
      [&](RpcWriter* w) {
        rpc_put_int(w, s->handle);
        rpc_put_text(w, name);
        rpc_put_int(w, mode);
      },
      [&](RpcReader* r) { return vrxc_decode_int(err, r, &handle); });
  if (rc != 0) {
    vrxc_free_volume(v);
    return rc;
  }
  v->handle = handle;
  *out = v;
  return 0;
}

// The object is freed after the call, which still needs its handle and session, and it is freed
// even if the daemon refuses. v is invalid afterwards in both cases.
int vrxc_rpc_volume_close(T_VRXC_VOLUME* v) {
  int rc = vrxc_rpc_session_call(
      v->session, v->session->packet, _OP_API_VOLUME_CLOSE, [&](RpcWriter* w) { rpc_put_int(w, v->handle); },
      vrxc_rpc_no_results);
  vrxc_free_volume(v);
  return rc;
}

// The decoded names first lie in the session's packet and are then copied to the session's pool.
// The array and texts belong to that pool, not to the caller, and the next listing on the same
// session resets it. *names and *count are set only once every copy has succeeded.
int vrxc_rpc_volume_list_tables(T_VRXC_VOLUME* v, char*** names, int* count) {
  T_VRXC_SESSION* s = v->session;
  char** listed = nullptr;
  int n = 0;
  int rc = vrxc_rpc_session_call(
      s, s->packet, _OP_API_VOLUME_LIST_TABLES, [&](RpcWriter* w) { rpc_put_int(w, v->handle); },
      [&](RpcReader* r) {
        // The packet's data pointer is taken here, with the reply already in place. A std::string
        // may move its bytes as it grows, so a pointer taken before the exchange could be stale.
        return vrxc_decode_table_names(s->error_buffer, r, reinterpret_cast<uint8_t*>(s->packet->data()), &listed, &n);
      });
  if (rc != 0) return rc;
  // The names go into the session's list pool, as in process (the array
  // first, at the start of a buffer, so 8-aligned): a describe
  // of each listed table reuses the packet buffer and leaves them valid.
  sy_mbl_reset(&s->pool);
  // An empty list still takes 8 bytes, so its array is not null and null can mean failure. With
  // 8-byte pointers, three names take 24 bytes.
  char** array = static_cast<char**>(sy_mbl_alloc(&s->pool, n > 0 ? n * static_cast<int32_t>(sizeof(char*)) : 8));
  if (array == nullptr) return rpc_message(s->error_buffer, "cannot allocate memory (C5152).");
  for (int i = 0; i < n; i++) {
    // One more than the length, so that the copy takes the NUL along: "abc" needs 4 bytes.
    int32_t k = static_cast<int32_t>(strlen(listed[i])) + 1;
    array[i] = static_cast<char*>(sy_mbl_alloc(&s->pool, k));
    if (array[i] == nullptr) return rpc_message(s->error_buffer, "cannot allocate memory (C5152).");
    memcpy(array[i], listed[i], static_cast<size_t>(k));
  }
  *names = array;
  *count = n;
  return 0;
}

// The reply holds the field count first and the handle second. Both are kept in locals until the
// call has succeeded, and then stored in the table, which becomes the caller's.
int vrxc_rpc_table_open(T_VRXC_VOLUME* v, const char* name, T_VRXC_TABLE** out, int* field_count) {
  char* err = v->session->error_buffer;
  // No error buffer is passed to the maker, so the message for a failure is written here instead.
  T_VRXC_TABLE* t = vrxc_make_table(nullptr, v);
  if (t == nullptr) return rpc_message(err, "cannot allocate memory (C5139).");
  int32_t fields = 0, handle = 0;
  int rc = vrxc_rpc_session_call(
      v->session, v->session->packet, _OP_API_TABLE_OPEN,
      [&](RpcWriter* w) {
        rpc_put_int(w, v->handle);
        rpc_put_text(w, name);
      },
      [&](RpcReader* r) { return vrxc_decode_two_ints(err, r, &fields, &handle); });
  if (rc != 0) {
    // Open prefixes every nonzero result, refusals included. The link is taken from the volume, so
    // this does not depend on the new table.
    vrxc_rpc_prefix_daemon(err, v->link);
    vrxc_free_table(t);
    return rc;
  }
  t->handle = handle;
  t->field_count = fields;
  *out = t;
  if (field_count) *field_count = fields;
  return 0;
}

int vrxc_rpc_table_close(T_VRXC_TABLE* t) {
  int rc = vrxc_rpc_table_call(t, _OP_API_TABLE_CLOSE, vrxc_rpc_no_fields, vrxc_rpc_no_results);
  // Must come before the table is freed, because the prefix is built from the table's session and
  // link.
  prefix_unless_answered(t, rc, false);
  vrxc_free_table(t);
  return rc;
}

// The count is decoded into a local and reaches the caller only on success; count may be null. The
// flag set inside the decoder is needed because a bad reply and a failed exchange can both come
// back as -1.
int vrxc_rpc_table_bind_field(T_VRXC_TABLE* t, const char* list, int* count) {
  bool decode_failed = false;
  int32_t bound = 0;
  int rc = vrxc_rpc_table_call(
      t, _OP_API_TABLE_BIND_FIELD, [&](RpcWriter* w) { rpc_put_text(w, list); },
      [&](RpcReader* r) {
        int d = vrxc_decode_int(t->session->error_buffer, r, &bound);
        decode_failed = d < 0;
        return d;
      });
  prefix_unless_answered(t, rc, decode_failed);
  // Set from the session whether or not the bind succeeded.
  t->connection_choice = t->session->kept;
  if (rc == 0 && count) *count = bound;
  return rc;
}

// The caller's arrays are taken to have room for the counts the table gave last, kept in
// t->described_counts. If any array is asked for before such counts exist, a description of counts
// alone is fetched first. A caller wanting only counts needs one exchange.
int vrxc_rpc_table_describe(T_VRXC_TABLE* t, const VrxcTableDescription* d) {
  char* err = t->session->error_buffer;
  bool arrays = d->field_names || d->field_types || d->field_stats || d->constraint_names || d->constraint_texts ||
                d->index_names || d->index_fields || d->gateway_names || d->gateway_texts;
  bool decode_failed = false;
  // One describe exchange for the given outputs. It is a lambda because it may run twice, and both
  // runs share the same record of counts and the same decode_failed.
  auto call = [&](const VrxcTableDescription* want) {
    int32_t counts[4] = {};
    bool changed = false;
    int rc = vrxc_rpc_table_call(t, _OP_API_TABLE_DESCRIBE, vrxc_rpc_no_fields, [&](RpcReader* r) {
      int x = vrxc_decode_description(err, r, want, t->described_counts, counts);
      // The decoder returns a negative value for two different reasons, and r->bad tells them
      // apart: set, the reply was malformed; clear, a count exceeded its capacity and the counts
      // themselves are good.
      decode_failed = x < 0 && r->bad;
      changed = x < 0 && !r->bad;
      return x;
    });
    // The counts of a table that grew were delivered: arrays of their
    // size are taken next time.
    if (rc == 0 || changed) {
      t->described = 1;
      for (int i = 0; i < 4; i++) t->described_counts[i] = counts[i];
    }
    return rc;
  };
  int rc = 0;
  if (arrays && !t->described) {
    // Arrays of a table never described: their size is taken as the
    // counts a first description gives.
    int a, b, c, e, f, g;
    // Matched to the struct by position: the count outputs get scratch ints and the arrays stay
    // null. The ints are not read afterwards; what matters is that the call records the counts in
    // t.
    VrxcTableDescription counts_only = {&a,      &b, &c,      nullptr, nullptr, nullptr, &e,     nullptr,
                                        nullptr, &f, nullptr, nullptr, &g,      nullptr, nullptr};
    rc = call(&counts_only);
  }
  // Skipped when the counts could not be fetched, as there would be no capacities to check the
  // arrays against. If the table grows between the two exchanges, this one reports the change
  // instead of overrunning the arrays.
  if (rc == 0) rc = call(d);
  // A changed description is not prefixed when the daemon answered: decode_failed stays false for
  // it, so its advice to describe again stands alone.
  if (rc < 0 && (!rpc_last_answered() || decode_failed)) vrxc_rpc_prefix_daemon(err, t->link);
  return rc;
}

// For opcodes that need nothing beyond the table handle, which vrxc_rpc_table_call puts in itself.
int vrxc_rpc_table_only(T_VRXC_TABLE* t, int opcode) {
  return vrxc_rpc_table_call(t, opcode, vrxc_rpc_no_fields, vrxc_rpc_no_results);
}

// The value count goes first, then language and charset, then the values, which lets one stub
// serve the write opcodes that share this layout.
int vrxc_rpc_table_write_record(T_VRXC_TABLE* t, int opcode, char** values, int* lengths, int n, int language,
                                int charset) {
  return vrxc_rpc_table_call(
      t, opcode,
      [&](RpcWriter* w) {
        rpc_put_int(w, n);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
        put_values(w, values, lengths, n);
      },
      vrxc_rpc_no_results);
}

namespace {

// Shared by the one-piece bulk write and the split bulk update, so their layouts cannot drift
// apart. The values go as one flat run in array order.
void bulk_fields(RpcWriter* w, char** values, int* lengths, int f, int r, int language, int charset) {
  rpc_put_int(w, f);
  rpc_put_int(w, r);
  rpc_put_int(w, language);
  rpc_put_int(w, charset);
  // One factor is widened before multiplying: 100000 by 50000 is 5000000000, which would overflow
  // a 32-bit int.
  put_values(w, values, lengths, static_cast<int64_t>(f) * r);
}

}  // namespace

// values and lengths, where given, must hold f times r entries, not just f.
int vrxc_rpc_table_write_bulk(T_VRXC_TABLE* t, int opcode, char** values, int* lengths, int f, int r, int language,
                              int charset) {
  return vrxc_rpc_table_call(
      t, opcode, [&](RpcWriter* w) { bulk_fields(w, values, lengths, f, r, language, charset); }, vrxc_rpc_no_results);
}

// This and the other send halves return once the request has gone out. A receive half must then
// collect the reply: vrxc_rpc_table_count_recv where the reply carries a count,
// vrxc_rpc_table_write_recv where the code is enough.
int vrxc_rpc_table_update_record_send(T_VRXC_TABLE* t, char** values, int* lengths, int n, int language, int charset) {
  return vrxc_rpc_table_send(t, _OP_API_TABLE_UPDATE_RECORD, [&](RpcWriter* w) {
    rpc_put_int(w, n);
    rpc_put_int(w, language);
    rpc_put_int(w, charset);
    put_values(w, values, lengths, n);
  });
}

int vrxc_rpc_table_update_record_bulk_send(T_VRXC_TABLE* t, char** values, int* lengths, int f, int r, int language,
                                           int charset) {
  return vrxc_rpc_table_send(t, _OP_API_TABLE_UPDATE_RECORD_BULK,
                   [&](RpcWriter* w) { bulk_fields(w, values, lengths, f, r, language, charset); });
}

// Both counts stand at the front, ahead of the keys and values they describe, because the two runs
// follow each other with nothing between them.
int vrxc_rpc_table_update_record_by_key_send(T_VRXC_TABLE* t, char** keys, int key_count, char** values, int* lengths,
                                             int n, int language, int charset) {
  return vrxc_rpc_table_send(t, _OP_API_TABLE_UPDATE_RECORD_BY_KEY, [&](RpcWriter* w) {
    rpc_put_int(w, key_count);
    rpc_put_int(w, n);
    rpc_put_int(w, language);
    rpc_put_int(w, charset);
    put_keys(w, keys, key_count);
    put_values(w, values, lengths, n);
  });
}

// The row id leads and the rest is laid out as in the plain update.
int vrxc_rpc_table_update_record_by_id_send(T_VRXC_TABLE* t, int row_id, char** values, int* lengths, int n,
                                            int language, int charset) {
  return vrxc_rpc_table_send(t, _OP_API_TABLE_UPDATE_RECORD_BY_ID, [&](RpcWriter* w) {
    rpc_put_int(w, row_id);
    rpc_put_int(w, n);
    rpc_put_int(w, language);
    rpc_put_int(w, charset);
    put_values(w, values, lengths, n);
  });
}

// The selection text comes first here, before the value count, whereas the delete by selection
// puts it last. The two layouts are not interchangeable.
int vrxc_rpc_table_update_record_selection_send(T_VRXC_TABLE* t, const char* selection, char** values, int* lengths,
                                                int n, int language, int charset) {
  return vrxc_rpc_table_send(t, _OP_API_TABLE_UPDATE_RECORD_SELECTION, [&](RpcWriter* w) {
    rpc_put_text(w, selection);
    rpc_put_int(w, n);
    rpc_put_int(w, language);
    rpc_put_int(w, charset);
    put_values(w, values, lengths, n);
  });
}

int vrxc_rpc_table_delete_record_by_key_send(T_VRXC_TABLE* t, char** keys, int key_count, int option) {
  return vrxc_rpc_table_send(t, _OP_API_TABLE_DELETE_RECORD_BY_KEY, [&](RpcWriter* w) {
    rpc_put_int(w, key_count);
    rpc_put_int(w, option);
    put_keys(w, keys, key_count);
  });
}

// row_ids is read directly, without the null handling that put_keys has, so it must hold count
// entries whenever count is above 0.
int vrxc_rpc_table_delete_record_by_id_send(T_VRXC_TABLE* t, int* row_ids, int count, int option) {
  return vrxc_rpc_table_send(t, _OP_API_TABLE_DELETE_RECORD_BY_ID, [&](RpcWriter* w) {
    rpc_put_int(w, count);
    rpc_put_int(w, option);
    for (int i = 0; i < count; i++) rpc_put_int(w, row_ids[i]);
  });
}

int vrxc_rpc_table_delete_record_selection_send(T_VRXC_TABLE* t, const char* selection, int language, int charset,
                                                int option) {
  return vrxc_rpc_table_send(t, _OP_API_TABLE_DELETE_RECORD_SELECTION, [&](RpcWriter* w) {
    rpc_put_int(w, language);
    rpc_put_int(w, charset);
    rpc_put_int(w, option);
    rpc_put_text(w, selection);
  });
}

// Takes the reply and returns its code; anything behind the head is left unread. A positive code
// is passed on as it is.
int vrxc_rpc_table_write_recv(T_VRXC_TABLE* t) {
  char* err = t->session->error_buffer;
  err[0] = '\0';
  RpcReader r;
  return vrxc_rpc_recv_half(err, t, &r);
}

// The count is read even when the caller gives no place for it, so a malformed reply is still
// reported as -1.
int vrxc_rpc_table_count_recv(T_VRXC_TABLE* t, int* count) {
  char* err = t->session->error_buffer;
  err[0] = '\0';
  RpcReader r;
  int code = vrxc_rpc_recv_half(err, t, &r);
  if (code != 0) return code;
  int32_t n = 0;
  if (vrxc_decode_int(err, &r, &n) < 0) return -1;
  if (count) *count = n;
  return 0;
}

// Completes a split write in one expression: sent is the result of the send half. If that is
// negative no reply is coming, so waiting for one is avoided and the failure is passed on.
// Otherwise a non-null count selects the receive half that decodes one.
int vrxc_rpc_table_whole(T_VRXC_TABLE* t, int sent, int* count) {
  if (sent < 0) return sent;
  return count != nullptr ? vrxc_rpc_table_count_recv(t, count) : vrxc_rpc_table_write_recv(t);
}

// The stored values point into the reply, which lies in the session's packet, so they hold only
// until that packet is used for another call. field_count is both the number asked for and the
// slots the decoder may fill.
int vrxc_rpc_table_read_record(T_VRXC_TABLE* t, int row_id, char** values, int* lengths, int field_count) {
  t->connection_choice = t->session->kept;
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_READ_RECORD,
      [&](RpcWriter* w) {
        rpc_put_int(w, row_id);
        rpc_put_int(w, field_count);
      },
      [&](RpcReader* r) { return vrxc_decode_values(t->session->error_buffer, r, field_count, values, lengths); });
}

// The row is decoded into a local, so *row_id changes only on success; row_id may be null.
int vrxc_rpc_table_get_record_no(T_VRXC_TABLE* t, char** keys, int key_count, int* row_id) {
  int32_t row = 0;
  int rc = vrxc_rpc_table_call(
      t, _OP_API_TABLE_GET_RECORD_NO,
      [&](RpcWriter* w) {
        rpc_put_int(w, key_count);
        put_keys(w, keys, key_count);
      },
      [&](RpcReader* r) { return vrxc_decode_int(t->session->error_buffer, r, &row); });
  if (rc == 0 && row_id) *row_id = row;
  return rc;
}

// The request and reply use the table's own packet, passed as the last argument. The returned
// values point into it, so calls that use the session's packet leave them valid; another read by
// key on this table does not.
int vrxc_rpc_table_read_record_by_primary_key(T_VRXC_TABLE* t, char** keys, int key_count, int field_count,
                                              char** values, int* lengths, int* row_id) {
  return vrxc_rpc_table_call(
      t, _OP_API_TABLE_READ_RECORD_BY_PRIMARY_KEY,
      [&](RpcWriter* w) {
        rpc_put_int(w, key_count);
        rpc_put_int(w, field_count);
        put_keys(w, keys, key_count);
      },
      [&](RpcReader* r) {
        char* err = t->session->error_buffer;
        int32_t row;
        if (vrxc_decode_int(err, r, &row) < 0) return -1;
        // Stored before the values are decoded, so *row_id can already be set when the values then
        // fail and the call returns -1.
        if (row_id) *row_id = row;
        return vrxc_decode_values(err, r, field_count, values, lengths);
      },
      t->packet);
}

// As with the other single-int reads, the value passes through a local and is handed over only
// when the call returned 0.
int vrxc_rpc_table_get_info_int32(T_VRXC_TABLE* t, const char* item, int* value) {
  int32_t v = 0;
  int rc = vrxc_rpc_table_call(
      t, _OP_API_TABLE_GET_INFO_INT32, [&](RpcWriter* w) { rpc_put_text(w, item); },
      [&](RpcReader* r) { return vrxc_decode_int(t->session->error_buffer, r, &v); });
  if (rc == 0 && value) *value = v;
  return rc;
}
