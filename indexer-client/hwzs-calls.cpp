// The HWZS_ functions carried to the server, each as its arguments and its
// reading of the results (hwzs-frame.h holds what they share).
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "indexer-client/hwzs-frame.h"
#include "indexer/hs-wire.h"

using hwzs::Args;
using hwzs::Call;

namespace {

// Carries each HWZS_ call to the server: arguments are appended to an Args in wire order, sent
// under the call's code, and the reply is read into the caller's pointers. Calls going through
// Submit pass a reader that HWZS_EndBatch may run later, so output pointers must stay valid until
// then; calls using Run read the reply before they return. Variable-length lists and their texts
// live in the handle's arena and last until its next reset or the handle's destruction. Counts in
// a reply are checked against the caller's arrays or the bytes left before they drive a loop.
constexpr int kAnswerBlock = 262144;
constexpr int kColumnBlock = 524288;

// A null field list counts as no fields, so the loops over values and sizes do nothing.
int fieldCount(const char* fields) { return fields ? hsCountFields(fields, strlen(fields)) : 0; }

// The handle's answer memory for a reply's results: a batch's replies
// share it (HWZS_EndBatch resets it once, before the first).
void answerMemory(HwzsHandle* h, int size) {
  // While HWZS_EndBatch runs the readers, a reset here would wipe texts that earlier readers of
  // the batch have already handed out. Outside a batch it ends the life of the previous answer's
  // texts.
  if (!h->answersKept) h->arena.Reset(size);
}

// A call that answers nothing but its status.
int plain(char* err, const char* label, HwzsHandle* h, int code, const Args& args) {
  Call c(err, label);
  return c.Submit(h, code, args, [](Call&) { return true; });
}

// Arguments are built before Submit or Run sees the handle, so a null handle must yield 0 here
// instead of being dereferenced.
Args handleArgs(HwzsHandle* h) { return Args().Int(h ? h->value : 0); }

Args target(HwzsHandle* h, int vol, int table) { return handleArgs(h).Int(vol).Int(table); }

// Per field: exactly the given number of bytes and one zero byte.
bool valueArgs(char* err, Args& a, const char* fields, const char** values, const int* lengths) {
  int k = fieldCount(fields);
  for (int i = 0; i < k; i++) {
    // A null value is accepted when its length is 0 and goes out as an empty text. With values
    // {"abc", null} and lengths {3, 0} both fields pass; lengths {3, 1} would be refused at the
    // second.
    if (!values || !lengths || lengths[i] < 0 || (lengths[i] > 0 && !values[i])) {
      hwzs::setError(err, "check packet buffer length!");
      return false;
    }
    a.Bytes(values[i] ? values[i] : "", static_cast<uint32_t>(lengths[i]));
  }
  return true;
}

// The Args is taken by value because the field list and the values are appended to it after the
// caller's item key or id.
int update(char* err, const char* label, HwzsHandle* h, int code, Args a, const char* fields, const char** values,
           const int* lengths) {
  Call c(err, label);
  a.Text(fields);
  // A bad value set ends the call before Submit, so no half-built request is sent or queued.
  if (!valueArgs(err, a, fields, values, lengths)) return c.Finish(false);
  return c.Submit(h, code, a, [](Call&) { return true; });
}

int getItem(char* err, const char* label, HwzsHandle* h, int code, const Args& a, const char* fields,
            const char** values, int* lengths) {
  Call c(err, label);
  // Counted now and captured as a number, so a reader run later does not need the caller's field
  // list any more.
  const int k = fieldCount(fields);
  return c.Submit(h, code, a, [h, k, values, lengths](Call& c) {
    int32_t n;
    bool ok = c.Int(&n);
    // The caller's arrays have one slot per requested field, so a reply with any other count is
    // refused before a slot is written.
    if (ok && n != k) ok = c.Short();
    if (ok && n > 0) {
      answerMemory(h, kAnswerBlock);
      for (int i = 0; ok && i < n; i++) {
        int32_t len = 0;
        const char* v = c.TextIn(h->arena, &len);
        ok = v != nullptr;
        if (ok) {
          // The pointer refers to arena memory, not to a buffer of the caller's. If a later field
          // fails, the earlier slots are already written, so they count only when the call returns
          // 0.
          values[i] = v;
          lengths[i] = len;
        }
      }
    }
    return ok;
  });
}

int query(char* err, const char* label, HwzsHandle* h, int code, const Args& a, int* ids, unsigned* ranks,
          int* filled, int* total, char* highlight, int capacity, int count) {
  Call c(err, label);
  return c.Submit(h, code, a, [=](Call& c) {
    int32_t n, again, all;
    bool ok = c.Int(&n);
    // Each hit is two 4-byte numbers, hence the 8: a reply claiming 10 hits needs at least 80
    // bytes left. The limit by count protects ids and ranks, which the caller sized by it.
    if (ok && (n < 0 || n > count || static_cast<int64_t>(n) * 8 > c.Left())) ok = c.Short();
    for (int32_t i = 0; ok && i < n; i++) {
      int32_t id, rank;
      ok = c.Int(&id) && c.Int(&rank);
      if (ok) {
        ids[i] = id;
        ranks[i] = static_cast<unsigned>(rank);
      }
    }
    // A negative capacity is turned into 0 first, as the cast to size_t would otherwise make it a
    // huge one.
    ok = ok && c.Int(&again) && c.Int(&all) && c.TextInto(highlight, capacity > 0 ? static_cast<size_t>(capacity) : 0);
    // The caller's filled and total are set after this range check; ids, ranks and highlight have
    // been written by then.
    if (ok && (again < 0 || again > count)) ok = c.Short();
    if (ok) {
      *filled = again;
      *total = all;
    }
    return ok;
  });
}

template <typename T>
T* arrayIn(AnswerArena& arena, int n) {
  // Room for one element is asked for even when n is 0, so an empty list makes no zero-byte
  // request. The size is cast to int, so callers first bound n by the bytes left in the reply.
  return reinterpret_cast<T*>(arena.Alloc(static_cast<int>(sizeof(T) * static_cast<size_t>(n > 0 ? n : 1))));
}

int folders(char* err, const char* label, HwzsHandle* h, int code, int* count, int** ids, int** parents,
            const char*** names) {
  Call c(err, label);
  int32_t n;
  bool ok = c.Run(h, code, handleArgs(h)) && c.Int(&n);
  if (ok) *count = n;
  // A folder takes at least 13 bytes: 4 for the id, 4 for the parent, and 5 for an empty name
  // (length and zero byte). So n = 10 needs 130 bytes left, and the arrays are not allocated for
  // less.
  if (ok && (n < 0 || static_cast<int64_t>(n) * 13 > c.Left())) ok = c.Short();
  if (ok) {
    // One reset ahead of the three arrays and the names, since all of them must live together in
    // the arena.
    h->arena.Reset(kAnswerBlock);
    *ids = arrayIn<int>(h->arena, n);
    *parents = arrayIn<int>(h->arena, n);
    *names = arrayIn<const char*>(h->arena, n);
    for (int32_t i = 0; ok && i < n; i++) {
      int32_t id, parent;
      ok = c.Int(&id) && c.Int(&parent);
      const char* name = ok ? c.TextIn(h->arena) : nullptr;
      ok = name != nullptr;
      if (ok) {
        (*ids)[i] = id;
        (*parents)[i] = parent;
        (*names)[i] = name;
      }
    }
  }
  return c.Finish(ok);
}

// The filters both grouped counts send before their fields.
Args countHead(HwzsHandle* h, int vol, int table, unsigned char titleOnly, const char* fileType,
               const char* extensions, const char* folders, const char* dateFrom, const char* dateTo,
               const HwzsFieldConditions* conditions, const char* words, const char* excluded) {
  Args a = target(h, vol, table).Int(titleOnly);
  a.Text(fileType).Text(extensions).Text(folders).Text(dateFrom).Text(dateTo);
  // The number of condition texts depends on the volume: three for 0 and 2, five for 1, none for
  // others or for null conditions. The number goes out ahead of the texts, so vol 1 sends 5 and
  // then five texts. HWZS_SubmitQuery2 repeats this rule and must be changed with it.
  int sent = !conditions ? 0 : (vol == 0 || vol == 2) ? 3 : vol == 1 ? 5 : 0;
  a.Int(sent);
  for (int i = 0; i < sent; i++) a.Text(conditions->text[i]);
  a.Text(words).Text(excluded);
  return a;
}

// One field's groups of a reply into the handle's answer memory.
bool groupsIn(Call& c, AnswerArena& arena, int* groups, const char*** values, const int** counts) {
  // Does not reset the arena itself, because a reply may hold several fields whose groups must all
  // stay valid; the caller calls answerMemory once beforehand.
  int32_t n;
  if (!c.Int(&n)) return false;
  // Each group is at least its length, zero byte and count.
  if (n < 0 || static_cast<int64_t>(n) * 9 > c.Left()) return c.Short();
  const char** v = arrayIn<const char*>(arena, n);
  int* k = arrayIn<int>(arena, n);
  for (int32_t i = 0; i < n; i++) {
    int32_t count;
    // Text and count alternate on the wire. The outputs are assigned after the loop, so a reply
    // cut short in the middle leaves them as they were.
    if ((v[i] = c.TextIn(arena)) == nullptr || !c.Int(&count)) return false;
    k[i] = count;
  }
  *groups = n;
  *values = v;
  *counts = k;
  return true;
}

}  // namespace

extern "C" {

int HWZS_RunScript(char* errbuf, char* answer, const char* script) {
  Call c(errbuf, "\tError(1): ");
  // The leading 1 or 0 tells the server whether an answer is wanted. With a null answer no text is
  // read from the reply; otherwise the buffer must hold HWZ_SCRIPT_ANSWER_SIZE bytes.
  bool ok = c.Run(nullptr, HS_RUN_SCRIPT, Args().Int(answer ? 1 : 0).Text(script));
  if (ok && answer) ok = c.TextInto(answer, HWZ_SCRIPT_ANSWER_SIZE);
  return c.Finish(ok);
}

int HWZS_CreateHandle(char* errbuf, HwzsHandle** handle) {
  Call c(errbuf, "\tError(2): ");
  // The nothrow form turns exhausted memory into an error return, since callers of this C
  // interface cannot be expected to catch an exception.
  HwzsHandle* h = new (std::nothrow) HwzsHandle;
  if (!h) {
    hwzs::setError(errbuf, "out of memory(client)");
    return c.Finish(false);
  }
  h->port = static_cast<uint16_t>(hwzs::daemonPort());
  int32_t value;
  // Runs with a null handle because the server has yet to give out the value that names the new
  // one.
  bool ok = c.Run(nullptr, HS_CREATE_HANDLE, Args()) && c.Int(&value);
  // The new object is deleted on failure and *handle is left untouched; on success the caller owns
  // it until HWZS_DestroyHandle.
  if (!ok) {
    delete h;
    return c.Finish(false);
  }
  h->value = value;
  *handle = h;
  return 0;
}

int HWZS_DestroyHandle(char* errbuf, HwzsHandle* handle) {
  if (!handle) {
    Call c(errbuf, "\tError(3): ");
    hwzs::setError(errbuf, "wrong handle(client)");
    return c.Finish(false);
  }
  // The queued readers hold this handle's pointer and write into its arena, so the batch has to be
  // ended before the handle can go.
  if (handle->batching) {
    Call c(errbuf, "\tError(3): ");
    hwzs::setError(errbuf, "a batch is open(client)");
    return c.Finish(false);
  }
  // From here on, each text or array the handle has answered is gone, even if the server then
  // reports a failure.
  handle->arena.FreeBlocks();
  // The status is kept while the local side is torn down: the connection is closed and the handle
  // deleted whatever the server answers, so the caller must not use or destroy it again. A
  // negative fd means there is no connection to close.
  int r = plain(errbuf, "\tError(3): ", handle, HS_DESTROY_HANDLE, handleArgs(handle));
  if (handle->fd >= 0) close(handle->fd);
  delete handle;
  return r;
}

int HWZS_GetStatus(char* errbuf, HwzsHandle* h, const char* name, char* value) {
  Call c(errbuf, "\tError(4): ");
  // The value buffer must hold HWZ_STATUS_VALUE_SIZE bytes, and in a batch it must still exist
  // when HWZS_EndBatch runs this reader.
  return c.Submit(h, HS_GET_STATUS, handleArgs(h).Text(name),
                  [value](Call& c) { return c.TextInto(value, HWZ_STATUS_VALUE_SIZE); });
}

int HWZS_UpdateItemByKey(char* errbuf, HwzsHandle* h, int vol, int table, const char* key, const char* fields,
                         const char** values, const int* lengths) {
  return update(errbuf, "\tError(5): ", h, HS_UPDATE_ITEM_BY_KEY, target(h, vol, table).Text(key), fields, values,
                lengths);
}

int HWZS_UpdateItemByID(char* errbuf, HwzsHandle* h, int vol, int table, int id, const char* fields,
                        const char** values, const int* lengths) {
  return update(errbuf, "\tError(6): ", h, HS_UPDATE_ITEM_BY_ID, target(h, vol, table).Int(id), fields, values,
                lengths);
}

int HWZS_SetItemByKey(char* errbuf, HwzsHandle* h, int vol, int table, const char* key, const char* fields,
                      const char** values, const int* lengths) {
  // Sends the same arguments as HWZS_UpdateItemByKey; the code alone tells the server which of the
  // two is meant.
  return update(errbuf, "\tError(7): ", h, HS_SET_ITEM_BY_KEY, target(h, vol, table).Text(key), fields, values,
                lengths);
}

int HWZS_GetByKey(char* errbuf, HwzsHandle* h, int vol, int table, const char* key, const char* fields,
                  const char** values, int* lengths) {
  // The field list is passed twice: once appended to the request, once for getItem to count the
  // values it must expect.
  return getItem(errbuf, "\tError(8): ", h, HS_GET_BY_KEY, target(h, vol, table).Text(key).Text(fields), fields,
                 values, lengths);
}

int HWZS_GetByID(char* errbuf, HwzsHandle* h, int vol, int table, int id, const char* fields, const char** values,
                 int* lengths) {
  return getItem(errbuf, "\tError(9): ", h, HS_GET_BY_ID, target(h, vol, table).Int(id).Text(fields), fields,
                 values, lengths);
}

int HWZS_GetByIDs(char* errbuf, HwzsHandle* h, int vol, int table, int count, const int* ids, const char* fields,
                  const char** values, int* lengths, const char** failures, int* answered) {
  Call c(errbuf, "\tError(49): ");
  *answered = 0;
  // Checked before ids is read. As *answered is already 0, a caller looping up to it reads no
  // slots after a refusal.
  if (count < 0 || count > HWZ_MAX_READ_IDS || (count > 0 && !ids)) return c.Finish(c.Short());
  const int k = fieldCount(fields);
  Args a = target(h, vol, table).Int(count);
  for (int i = 0; i < count; i++) a.Int(ids[i]);
  return c.Submit(h, HS_GET_BY_IDS, a.Text(fields), [=](Call& c) {
    int32_t n;
    bool ok = c.Int(&n);
    // An entry is at least 8 bytes: a 4-byte status followed by a 4-byte field count or by a
    // failure text of 5 or more.
    if (ok && (n < 0 || n > count || static_cast<int64_t>(n) * 8 > c.Left())) ok = c.Short();
    if (ok) answerMemory(h, kAnswerBlock);
    for (int32_t i = 0; ok && i < n; i++) {
      int32_t status = 0, got = 0;
      ok = c.Int(&status);
      // An id that failed carries a text in place of its fields and does not fail the whole call.
      // Its value and length slots are left unwritten, so callers must look at failures[i] first;
      // null there means the fields were read.
      if (ok && status != 0) {
        failures[i] = c.TextIn(h->arena);
        ok = failures[i] != nullptr;
        continue;
      }
      failures[i] = nullptr;
      ok = ok && c.Int(&got);
      if (ok && got != k) ok = c.Short();
      for (int f = 0; ok && f < k; f++) {
        int32_t len = 0;
        const char* v = c.TextIn(h->arena, &len);
        ok = v != nullptr;
        if (ok) {
          // Values lie row by row, one row per id: with 3 fields, field 1 of id 2 is at 2 * 3 + 1
          // = 7. The cast keeps the product out of int range limits.
          values[static_cast<size_t>(i) * k + f] = v;
          lengths[static_cast<size_t>(i) * k + f] = len;
        }
      }
    }
    if (ok) *answered = n;
    return ok;
  });
}

int HWZS_GetFieldColumnByIDs(char* errbuf, HwzsHandle* h, int vol, int table, int count, const int* ids,
                             const char* field, const char** values) {
  Call c(errbuf, "\tError(10): ");
  Args a = target(h, vol, table).Int(count);
  for (int i = 0; i < count; i++) a.Int(ids[i]);
  return c.Submit(h, HS_GET_FIELD_COLUMN_BY_IDS, a.Text(field), [=](Call& c) {
    int32_t n;
    bool ok = c.Int(&n);
    // Fewer values than ids are accepted, and the slots past n keep what the caller had put there.
    if (ok && (n < 0 || n > count)) ok = c.Short();
    if (ok && n > 0) {
      answerMemory(h, kColumnBlock);
      for (int32_t i = 0; ok && i < n; i++) ok = (values[i] = c.TextIn(h->arena)) != nullptr;
    }
    return ok;
  });
}

int HWZS_SubmitQuery(char* errbuf, HwzsHandle* h, int vol, int table, int* ids, unsigned* ranks, int* filled,
                     int* total, char* highlight, int capacity, int start, int count, const char* where,
                     const char* order) {
  Args a = target(h, vol, table).Int(capacity).Int(start).Int(count).Text(where).Text(order);
  // The same count goes into the request and to query, where it bounds what the reply may write
  // into ids and ranks.
  return query(errbuf, "\tError(11): ", h, HS_SUBMIT_QUERY, a, ids, ranks, filled, total, highlight, capacity,
               count);
}

int HWZS_SubmitQuery2(char* errbuf, HwzsHandle* h, int vol, int table, int* ids, unsigned* ranks, int* filled,
                      int* total, char* highlight, int capacity, int start, int count, int reserved,
                      unsigned char titleOnly, const char* fileType, const char* extensions, const char* folders,
                      const char* dateFrom, const char* dateTo, const HwzsFieldConditions* conditions,
                      const char* orderField, unsigned char descending, const char* groupField, const char* words,
                      const char* excluded) {
  Args a = target(h, vol, table).Int(capacity).Int(start).Int(count).Int(reserved).Int(titleOnly);
  a.Text(fileType).Text(extensions).Text(folders).Text(dateFrom).Text(dateTo);
  // Must follow the same volume rule as countHead, as the conditions structure is shared.
  int sent = !conditions ? 0 : (vol == 0 || vol == 2) ? 3 : vol == 1 ? 5 : 0;
  a.Int(sent);
  for (int i = 0; i < sent; i++) a.Text(conditions->text[i]);
  a.Text(orderField).Int(descending).Text(groupField).Text(words).Text(excluded);
  return query(errbuf, "\tError(12): ", h, HS_SUBMIT_QUERY2, a, ids, ranks, filled, total, highlight, capacity,
               count);
}

int HWZS_CountFieldValues(char* errbuf, HwzsHandle* h, int vol, int table, unsigned char titleOnly,
                          const char* fileType, const char* extensions, const char* folders, const char* dateFrom,
                          const char* dateTo, const HwzsFieldConditions* conditions, const char* words,
                          const char* excluded, const char* field, int prefixLength, int* groups,
                          const char*** values, const int** counts, int* total) {
  Call c(errbuf, "\tError(35): ");
  Args a = countHead(h, vol, table, titleOnly, fileType, extensions, folders, dateFrom, dateTo, conditions, words,
                     excluded);
  a.Text(field).Int(prefixLength);
  return c.Submit(h, HS_COUNT_FIELD_VALUES, a, [=](Call& c) {
    // Resets before anything is read, so the previous answer's texts are lost even when this reply
    // turns out to be bad.
    answerMemory(h, kAnswerBlock);
    int n = 0, matches = 0;
    const char** v = nullptr;
    const int* k = nullptr;
    // The groups land in locals first, so the four outputs change together or not at all.
    bool ok = groupsIn(c, h->arena, &n, &v, &k) && c.Int(&matches);
    if (ok) {
      *groups = n;
      *values = v;
      *counts = k;
      *total = matches;
    }
    return ok;
  });
}

int HWZS_CountFieldGroups(char* errbuf, HwzsHandle* h, int vol, int table, unsigned char titleOnly,
                          const char* fileType, const char* extensions, const char* folders, const char* dateFrom,
                          const char* dateTo, const HwzsFieldConditions* conditions, const char* words,
                          const char* excluded, int fieldCount, const char* const* fields,
                          const int* prefixLengths, int* groups, const char*** values, const int** counts,
                          int* total) {
  Call c(errbuf, "\tError(36): ");
  // The upper limit is also the size of the reader's local arrays, which are indexed by field;
  // letting a larger count through would write past them.
  if (fieldCount < 1 || fieldCount > HWZ_MAX_GROUP_FIELDS || !fields || !prefixLengths || !groups || !values ||
      !counts || !total) {
    hwzs::setError(errbuf, "wrong argument");
    return c.Finish(false);
  }
  Args a = countHead(h, vol, table, titleOnly, fileType, extensions, folders, dateFrom, dateTo, conditions, words,
                     excluded);
  a.Int(fieldCount);
  // Each field is followed directly by its own prefix length, and the reply brings the groups back
  // in the same field order.
  for (int f = 0; f < fieldCount; f++) a.Text(fields[f]).Int(prefixLengths[f]);
  return c.Submit(h, HS_COUNT_FIELD_GROUPS, a, [=](Call& c) {
    // Called once for all fields: a reset per field would wipe the groups of the fields read
    // before it.
    answerMemory(h, kAnswerBlock);
    // Into the caller's arrays only once the whole reply is read.
    int n[HWZ_MAX_GROUP_FIELDS] = {};
    const char** v[HWZ_MAX_GROUP_FIELDS] = {};
    const int* k[HWZ_MAX_GROUP_FIELDS] = {};
    bool ok = true;
    for (int f = 0; ok && f < fieldCount; f++) ok = groupsIn(c, h->arena, &n[f], &v[f], &k[f]);
    int32_t matches = 0;
    ok = ok && c.Int(&matches);
    if (ok) {
      for (int f = 0; f < fieldCount; f++) {
        groups[f] = n[f];
        values[f] = v[f];
        counts[f] = k[f];
      }
      *total = matches;
    }
    return ok;
  });
}

int HWZS_GetItemCount(char* errbuf, HwzsHandle* h, int vol, int table, int* count) {
  Call c(errbuf, "\tError(13): ");
  return c.Submit(h, HS_GET_ITEM_COUNT, target(h, vol, table), [count](Call& c) {
    int32_t n;
    bool ok = c.Int(&n);
    if (ok) *count = n;
    return ok;
  });
}

int HWZS_LabelItemByID(char* errbuf, HwzsHandle* h, int vol, int table, int id, const char* label, unsigned char on) {
  return plain(errbuf, "\tError(14): ", h, HS_LABEL_ITEM_BY_ID, target(h, vol, table).Int(id).Text(label).Int(on));
}

int HWZS_LabelItemByKey(char* errbuf, HwzsHandle* h, int vol, int table, const char* key, const char* label,
                        unsigned char on) {
  return plain(errbuf, "\tError(15): ", h, HS_LABEL_ITEM_BY_KEY,
               target(h, vol, table).Text(key).Text(label).Int(on));
}

int HWZS_GetLabelList(char* errbuf, HwzsHandle* h, int* count, const char*** names, const char*** descriptions,
                      const char*** third) {
  Call c(errbuf, "\tError(16): ");
  int32_t n;
  bool ok = c.Run(h, HS_GET_LABEL_LIST, handleArgs(h)) && c.Int(&n);
  // Each label is three texts of at least 5 bytes (length and zero byte), hence 15; 4 labels need
  // 60 bytes left.
  if (ok && (n < 0 || static_cast<int64_t>(n) * 15 > c.Left())) ok = c.Short();
  if (ok) {
    h->arena.Reset(kAnswerBlock);
    const char** a = arrayIn<const char*>(h->arena, n);
    const char** b = arrayIn<const char*>(h->arena, n);
    const char** d = arrayIn<const char*>(h->arena, n);
    // The chain stops at the first text that cannot be read, and the caller's pointers are set
    // after the loop, so a partial list is not handed out.
    for (int32_t i = 0; ok && i < n; i++)
      ok = (a[i] = c.TextIn(h->arena)) && (b[i] = c.TextIn(h->arena)) && (d[i] = c.TextIn(h->arena));
    if (ok) {
      *names = a;
      *descriptions = b;
      *third = d;
      *count = n;
    }
  }
  return c.Finish(ok);
}

int HWZS_GetLabelByLabelNO(char* errbuf, HwzsHandle* h, int number, const char** name, const char** description,
                           const char** third) {
  Call c(errbuf, "\tError(17): ");
  bool ok = c.Run(h, HS_GET_LABEL_BY_LABEL_NO, handleArgs(h).Int(number));
  if (ok) {
    h->arena.Reset(kAnswerBlock);
    // These go straight into the caller's pointers, so after a failure some may be null or
    // unchanged; use them when the call returns 0.
    ok = (*name = c.TextIn(h->arena)) && (*description = c.TextIn(h->arena)) && (*third = c.TextIn(h->arena));
  }
  return c.Finish(ok);
}

int HWZS_SetLabel(char* errbuf, HwzsHandle* h, const char* name, const char* description) {
  return plain(errbuf, "\tError(18): ", h, HS_SET_LABEL, handleArgs(h).Text(name).Text(description));
}

int HWZS_DeleteLabel(char* errbuf, HwzsHandle* h, const char* name) {
  return plain(errbuf, "\tError(19): ", h, HS_DELETE_LABEL, handleArgs(h).Text(name));
}

int HWZS_GetOfficeOutlookMailFolder(char* errbuf, HwzsHandle* h, int* count, int** ids, int** parents,
                                    const char*** names) {
  // Both mail folder calls share the reply layout read by folders and differ in code and error
  // label.
  return folders(errbuf, "\tError(20): ", h, HS_GET_OFFICE_OUTLOOK_MAIL_FOLDER, count, ids, parents, names);
}

int HWZS_GetOutlookExpressMailFolder(char* errbuf, HwzsHandle* h, int* count, int** ids, int** parents,
                                     const char*** names) {
  return folders(errbuf, "\tError(21): ", h, HS_GET_OUTLOOK_EXPRESS_MAIL_FOLDER, count, ids, parents, names);
}

int HWZS_AttachFileToMailByKey(char* errbuf, HwzsHandle* h, int vol, int table, const char* key) {
  return plain(errbuf, "\tError(22): ", h, HS_ATTACH_FILE_TO_MAIL_BY_KEY, target(h, vol, table).Text(key));
}

int HWZS_AttachFileToMailByID(char* errbuf, HwzsHandle* h, int vol, int table, int id) {
  return plain(errbuf, "\tError(23): ", h, HS_ATTACH_FILE_TO_MAIL_BY_ID, target(h, vol, table).Int(id));
}

int HWZS_OpenItemByKey(char* errbuf, HwzsHandle* h, int vol, int table, const char* key) {
  return plain(errbuf, "\tError(24): ", h, HS_OPEN_ITEM_BY_KEY, target(h, vol, table).Text(key));
}

int HWZS_OpenItemByID(char* errbuf, HwzsHandle* h, int vol, int table, int id) {
  return plain(errbuf, "\tError(25): ", h, HS_OPEN_ITEM_BY_ID, target(h, vol, table).Int(id));
}

int HWZS_OpenUpperFolderByKey(char* errbuf, HwzsHandle* h, int vol, int table, const char* key) {
  return plain(errbuf, "\tError(26): ", h, HS_OPEN_UPPER_FOLDER_BY_KEY, target(h, vol, table).Text(key));
}

int HWZS_OpenUpperFolderByID(char* errbuf, HwzsHandle* h, int vol, int table, int id) {
  return plain(errbuf, "\tError(27): ", h, HS_OPEN_UPPER_FOLDER_BY_ID, target(h, vol, table).Int(id));
}

int HWZS_SaveItemAsFileByKey(char* errbuf, HwzsHandle* h, int vol, int table, const char* key, const char* path) {
  // For the calls that come in pairs, the key form sends a text where the ID form sends a number;
  // what follows keeps the same order.
  return plain(errbuf, "\tError(28): ", h, HS_SAVE_ITEM_AS_FILE_BY_KEY, target(h, vol, table).Text(key).Text(path));
}

int HWZS_SaveItemAsFileByID(char* errbuf, HwzsHandle* h, int vol, int table, int id, const char* path) {
  return plain(errbuf, "\tError(29): ", h, HS_SAVE_ITEM_AS_FILE_BY_ID, target(h, vol, table).Int(id).Text(path));
}

int HWZS_SetHighlightSchemeKeyword(char* errbuf, HwzsHandle* h, int vol, int table, const char* words,
                                   const char* startMarker, const char* endMarker) {
  return plain(errbuf, "\tError: ", h, HS_SET_HIGHLIGHT_SCHEME_KEYWORD,
               target(h, vol, table).Text(words).Text(startMarker).Text(endMarker));
}

int HWZS_SetHighlightSchemeField(char* errbuf, HwzsHandle* h, int vol, int table, const char* fields,
                                 const int* sizes) {
  int k = fieldCount(fields);
  Args a = target(h, vol, table).Text(fields).Int(k);
  // Exactly as many sizes as the count just sent must follow, so a null sizes array is sent as
  // zeros rather than left out.
  for (int i = 0; i < k; i++) a.Int(sizes ? sizes[i] : 0);
  return plain(errbuf, "\tError(32): ", h, HS_SET_HIGHLIGHT_SCHEME_FIELD, a);
}

int HWZS_UnsetHighlightScheme(char* errbuf, HwzsHandle* h, int vol, int table) {
  return plain(errbuf, "\tError(32): ", h, HS_UNSET_HIGHLIGHT_SCHEME, target(h, vol, table));
}

int HWZS_ConfigureEnvironment(char* errbuf, HwzsHandle* h) {
  return plain(errbuf, "\tError(33): ", h, HS_CONFIGURE_ENVIRONMENT, handleArgs(h));
}

int HWZS_BeginBatch(char* errbuf, HwzsHandle* h) {
  Call c(errbuf, "\tError(50): ");
  if (!h) {
    hwzs::setError(errbuf, "wrong handle(client)");
    return c.Finish(false);
  }
  // Sends nothing itself. Until HWZS_EndBatch clears the flag, HWZS_DestroyHandle refuses this
  // handle.
  h->batching = true;
  return 0;
}

int HWZS_EndBatch(char* errbuf, HwzsHandle* h, int* failedAt) {
  // Cleared by hand because the calls below write their errors into a local text, not into errbuf.
  errbuf[0] = '\0';
  if (failedAt) *failedAt = -1;
  if (!h) {
    Call c(errbuf, "\tError(51): ");
    hwzs::setError(errbuf, "wrong handle(client)");
    return c.Finish(false);
  }
  std::vector<HwzsQueued> queued;
  // The queue is taken out and the flag cleared before anything is sent, so the handle has left
  // batch mode even if every request fails.
  queued.swap(h->queued);
  h->batching = false;
  if (queued.empty()) return 0;
  // The single reset of the whole batch; from here until answersKept is cleared, answerMemory
  // leaves the arena alone so that the answers of all requests stay valid together.
  h->arena.Reset(kColumnBlock);
  h->answersKept = true;
  // Without kept connections each request takes a connection of its own.
  const bool together = hwzs::keepConnections();
  int first = -1;
  for (size_t at = 0; at < queued.size();) {
    size_t end = at + 1, bytes = queued[at].request.size();
    // Packs following requests while their sum stays within kBatchBytes. If the limit were 100,
    // sizes 60, 30 and 20 would make a group of 90 and then one of 20. The first request is taken
    // unconditionally, so one above the limit travels alone.
    while (together && end < queued.size() && bytes + queued[end].request.size() <= hwzs::kBatchBytes)
      bytes += queued[end++].request.size();
    std::string group;
    group.reserve(bytes);
    for (size_t i = at; i < end; i++) group += queued[i].request;
    for (size_t i = at; i < end; i++) {
      // A text of its own for each request, so that later requests cannot overwrite the first
      // error kept in errbuf.
      char text[HWZ_ERRBUF_SIZE];
      Call c(text, queued[i].label);
      // The first step sends the whole group and takes its first reply; the others just take the
      // next one. Replies are matched to requests by order alone, so this loop must follow the
      // queue's order.
      const bool ok = (i == at ? c.Exchange(h, group) : c.Next(h)) && queued[i].read(c);
      // A failure does not stop the batch: the remaining requests are still sent and read, and the
      // first failure is the one reported. If the third of five fails, *failedAt becomes 2 and the
      // call returns 1.
      if (c.Finish(ok) != 0 && first < 0) {
        first = static_cast<int>(i);
        hwzs::setError(errbuf, text);
      }
    }
    at = end;
  }
  // Without this, later calls would skip their reset and the arena would keep growing.
  h->answersKept = false;
  if (first < 0) return 0;
  if (failedAt) *failedAt = first;
  return 1;
}

int HWZS_Ping(char* errbuf) {
  Call c(errbuf, "\tError(34): ");
  // Any framed reply means the server is alive, even a failure reply.
  bool ok = c.Run(nullptr, HS_PING, Args().Raw("PING")) || c.Framed();
  // Run may have left an error text for a failure reply that still counts as a sign of life here.
  if (ok) errbuf[0] = '\0';
  return c.Finish(ok);
}

}  // extern "C"
