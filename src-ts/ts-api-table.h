// What the table exports share: the table-handle frame around one
// operation, the configured defaults of a language or charset argument of
// 0, and the check that a record change runs inside a write transaction.
//
// Invariants:
// - an export's operation runs only after the frame has entered (handle
//   found, session bound to the caller's buffer, state checked, views
//   refused where asked); the frame leaves on every path;
// - a record change is refused before anything is touched unless the
//   volume handle that the table handle records (ts_table_open's, or the
//   one ts_table_set_volume_handle gave) is bound to the table's volume and
//   holds a write transaction (or a counted one of a handle opened without
//   locking and logging): a change outside a transaction could not be
//   rolled back, so half of it would stay.
#ifndef SRC_TS_TS_API_TABLE_H
#define SRC_TS_TS_API_TABLE_H

#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftbl7.h"
#include "src-ts/ts-volmgr.h"

// Enters the table frame with enter_flags (FRAME_REFUSE_VIEW or 0), runs
// op(frame) and finishes with finish_flags (FRAME_CLAMP, FRAME_PREFIX).
template <class Op>
int api_table_call(char* err, int handle, int enter_flags, int finish_flags, Op op) {
  TsFrame f;
  int r = f.enter_table(err, handle, enter_flags);
  if (r < 0) return r;
  return f.finish(op(f), finish_flags);
}

// The open table and the handle's state of an entered frame.
inline C_STORAGE_FILE* api_table(TsFrame& f) { return f.table()->table; }
inline C_RECORD_IMAGE* api_image(TsFrame& f) { return &f.table()->state->image; }

// A two-pass dump's room in the caller's buffer: the length the first pass
// gave and its NUL; none without a buffer (the first pass measures).
inline int api_dump_room(const char* text, const int* length) {
  return text != nullptr ? (*length > 0 ? *length : 0) + 1 : 0;
}

// A language or charset argument of 0 stands for the configured LANGUAGE
// or CHARSET.
int api_default_language(int language);
int api_default_charset(int charset);

// 0 with the volume whose write transaction the handle's record change
// runs in, or -1 with "no write transaction begun on volume '%s'." (or
// "no volume handle for the table's changes (%d)." when the recorded
// volume handle is gone or bound elsewhere) in the session's buffer.
int api_need_write_transaction(TsFrame& f, C_VOLUME** volume);

// A record change: op(frame, record op) runs inside the table frame once
// the write transaction is checked; the record op holds the session, the
// open table, the handle's record image and the transaction's volume.
template <class Op>
int api_table_change(char* err, int handle, int enter_flags, int finish_flags, Op op) {
  return api_table_call(err, handle, enter_flags, finish_flags, [&](TsFrame& f) {
    T_RECORD_OP rop = {f.table(), f.session(), api_table(f), api_image(f), nullptr};
    int r = api_need_write_transaction(f, &rop.volume);
    return r < 0 ? r : op(f, rop);
  });
}

// The caller's values with the defaults of a language or charset of 0.
T_RECORD_VALUES api_record_values(char** values, int* lengths, int language, int charset);
// Missing arrays are refused before an entry logs its start: "no values
// given.", "no record ids given." (a count above 0 without ids), "no key
// values given.".
int api_need_values(TsFrame& f, const void* values, const void* lengths);
// A record keeps its language and charset codes in one byte each, and a
// record whose codes have no name can never be read again: codes outside
// the tables (after the defaults of 0) are refused before anything is
// written, with "unknown language code (%d)." or "unknown charset code
// (%d).".
int api_need_codes(TsFrame& f, int language, int charset);
int api_need_ids(TsFrame& f, const void* ids, int count);
int api_need_keys(TsFrame& f, char* const* keys, int count);

#endif
