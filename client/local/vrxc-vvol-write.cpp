// Aggregated tables: the fan-out writes and the operations by row id (see
// vrxc-vvol.h).
#include "client/api/vrxc-errors.h"
#include "client/local/vrxc-vvol.h"
#include "client/rpc/rpc-client.h"
#include "client/rpc/vrxc-rpc-call.h"
#include "client/rpc/vrxc-rpc.h"

namespace {

// The first member a fan-out write did not reach: its message behind the
// daemon's address, and its code.
struct Unreached {
  int code = 0;
  char message[VRXC_ERROR_BUFFER_SIZE] = "";

  void note(const T_VRXC_VVOL_MEMBER& m, int rc) {
    if (code < 0) return;
    code = rc;
    vrxc_copy_message(message, m.err);
    vrxc_rpc_prefix_daemon(message, m.link);
  }
};

// Sends every member its request (send(member table)), then reads the
// reply of every member whose request went out; counts add the reply
// halves' record counts when counted is given.
template <class Send>
int fan_out(char* err, T_VRXC_VVOL_TABLE* t, Send&& send, int* counted) {
  Unreached unreached;
  const size_t n = t->members.size();
  for (size_t i = 0; i < n; i++) {
    // A request that did not leave never reached its member, whatever
    // stopped it.
    int rc = send(t->members[i]);
    if (rc < 0) unreached.note(t->volume->members[i], rc);
  }
  int64_t sum = 0;
  for (size_t i = 0; i < n; i++) {
    T_VRXC_TABLE* m = t->members[i];
    if (!m->reply_pending) continue;
    int count = 0;
    int rc = counted != nullptr ? vrxc_rpc_table_count_recv(m, &count) : vrxc_rpc_table_write_recv(m);
    if (rc == 0) sum += count;
    // A member that answered refused the change itself (a key it does not
    // hold): ignored. One that gave no whole answer may have lost it.
    if (rc < 0 && !rpc_last_answered()) unreached.note(t->volume->members[i], rc);
  }
  if (counted != nullptr) *counted = sum > INT32_MAX ? INT32_MAX : static_cast<int>(sum);
  if (unreached.code < 0) {
    vrxc_copy_message(err, unreached.message);
    return unreached.code;
  }
  return 0;
}

// The member a global row id names; -1 with the refusal when it names none.
int member_of(char* err, const T_VRXC_VVOL_TABLE* t, int row_id, size_t* member, int* row) {
  uint32_t k = vrxc_split_member(t->split, row_id);
  if (k >= t->members.size()) {
    return vrxc_set_message(err, "row id %d names no member of the aggregated table (%d members).", row_id,
                            static_cast<int>(t->members.size()));
  }
  *member = k;
  *row = vrxc_split_row(t->split, row_id);
  return 0;
}

int pass_on(char* err, const T_VRXC_VVOL_TABLE* t, size_t member, int rc) {
  if (rc < 0) vrxc_copy_message(err, t->volume->members[member].err);
  return rc;
}

}  // namespace

int vrxc_vvol_update(char* err, T_VRXC_VVOL_TABLE* t, char** values, int* lengths, int n, int language,
                     int charset) {
  return fan_out(
      err, t,
      [&](T_VRXC_TABLE* m) { return vrxc_rpc_table_update_record_send(m, values, lengths, n, language, charset); },
      nullptr);
}

int vrxc_vvol_update_bulk(char* err, T_VRXC_VVOL_TABLE* t, char** values, int* lengths, int f, int r, int language,
                          int charset) {
  return fan_out(
      err, t,
      [&](T_VRXC_TABLE* m) {
        return vrxc_rpc_table_update_record_bulk_send(m, values, lengths, f, r, language, charset);
      },
      nullptr);
}

int vrxc_vvol_update_by_key(char* err, T_VRXC_VVOL_TABLE* t, char** keys, int key_count, char** values, int* lengths,
                            int n, int language, int charset) {
  return fan_out(
      err, t,
      [&](T_VRXC_TABLE* m) {
        return vrxc_rpc_table_update_record_by_key_send(m, keys, key_count, values, lengths, n, language, charset);
      },
      nullptr);
}

int vrxc_vvol_delete_by_key(char* err, T_VRXC_VVOL_TABLE* t, char** keys, int key_count, int to_trash) {
  return fan_out(
      err, t, [&](T_VRXC_TABLE* m) { return vrxc_rpc_table_delete_record_by_key_send(m, keys, key_count, to_trash); },
      nullptr);
}

int vrxc_vvol_update_selection(char* err, T_VRXC_VVOL_TABLE* t, const char* selection, char** values, int* lengths,
                               int n, int language, int charset, int* updated) {
  int sum = 0;
  int rc = fan_out(
      err, t,
      [&](T_VRXC_TABLE* m) {
        return vrxc_rpc_table_update_record_selection_send(m, selection, values, lengths, n, language, charset);
      },
      &sum);
  if (updated != nullptr) *updated = sum;
  return rc;
}

int vrxc_vvol_delete_selection(char* err, T_VRXC_VVOL_TABLE* t, const char* selection, int language, int charset,
                               int to_trash, int* deleted) {
  int sum = 0;
  int rc = fan_out(
      err, t,
      [&](T_VRXC_TABLE* m) {
        return vrxc_rpc_table_delete_record_selection_send(m, selection, language, charset, to_trash);
      },
      &sum);
  if (deleted != nullptr) *deleted = sum;
  return rc;
}

int vrxc_vvol_update_by_id(char* err, T_VRXC_VVOL_TABLE* t, int row_id, char** values, int* lengths, int n,
                           int language, int charset) {
  size_t k = 0;
  int row = 0;
  if (member_of(err, t, row_id, &k, &row) < 0) return -1;
  T_VRXC_TABLE* m = t->members[k];
  int sent = vrxc_rpc_table_update_record_by_id_send(m, row, values, lengths, n, language, charset);
  return pass_on(err, t, k, vrxc_rpc_table_whole(m, sent, nullptr));
}

int vrxc_vvol_delete_by_id(char* err, T_VRXC_VVOL_TABLE* t, const int* row_ids, int count, int to_trash) {
  if (count > 0 && row_ids == nullptr) return vrxc_set_message(err, "input argument value error.");
  for (int i = 0; i < count; i++) {
    size_t k = 0;
    int row = 0;
    if (member_of(err, t, row_ids[i], &k, &row) < 0) return -1;
  }
  int rc = 0;
  for (int i = 0; i < count; i++) {
    size_t k = 0;
    int row = 0;
    member_of(err, t, row_ids[i], &k, &row);
    T_VRXC_TABLE* m = t->members[k];
    int sent = vrxc_rpc_table_delete_record_by_id_send(m, &row, 1, to_trash);
    rc = vrxc_rpc_table_whole(m, sent, nullptr);
    // Only the last id's result is returned, and with it its message.
    if (i == count - 1) pass_on(err, t, k, rc);
  }
  return rc;
}

int vrxc_vvol_read_record(char* err, T_VRXC_VVOL_TABLE* t, int row_id, char** values, int* lengths,
                          int* member_index, int* member_row_id) {
  size_t k = 0;
  int row = 0;
  if (member_of(err, t, row_id, &k, &row) < 0) return -1;
  if (member_index != nullptr) *member_index = static_cast<int>(k);
  if (member_row_id != nullptr) *member_row_id = row;
  return pass_on(err, t, k, vrxc_rpc_table_read_record(t->members[k], row, values, lengths, t->field_count));
}
