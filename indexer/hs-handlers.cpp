/*
 * Turns one socket request into a call of an operation and its result into a reply packet.
 * hsDispatch copies the installed table, checks that the code is served and its operation present,
 * then serve picks a handler; the handler reads its arguments in wire order through In, keeps the
 * client's handle busy through Held, calls the operation and writes the answer through Out. A
 * handler returns 0 with a complete reply, or nonzero with a text in err. The shared state here is
 * the operations table, guarded by opsLock, and the script switch, an atomic; client handles live
 * in the handle registry. hsSetOps has to come before requests that need an operation, which are
 * refused otherwise.
 */
#include "indexer/hs-handlers.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "indexer/hs-handles.h"
#include "indexer/hs-wire.h"
#include "indexer/hwzi.h"
#include "indexer/iz-mail-folders.h"

namespace {

// Guards ops and haveOps as a pair, so no reader sees the flag of one table with the entries of
// another.
std::mutex opsLock;
HsIndexOps ops;
bool haveOps = false;
// Relaxed access is enough: the flag stands alone and no other data is published through it.
std::atomic<bool> scriptAllowed{false};

// Returns a copy, so the lock is not held while an operation runs, and a request keeps one
// consistent table even if hsSetOps replaces it midway. With no table installed every entry is
// null.
HsIndexOps currentOps() {
  std::lock_guard<std::mutex> g(opsLock);
  return haveOps ? ops : HsIndexOps{};
}

const char kWrongArgument[] = "wrong argument(server)";
const char kWrongRequest[] = "wrong request(server)";

}  // namespace

// Tells the operations whether the coming request is a search. HS_SUBMIT_QUERY does not count as
// one here, just HS_SUBMIT_QUERY2.
void hsRequestStarts(int32_t nextCode) {
  const HsIndexOps o = currentOps();
  if (o.RequestStarts != nullptr) o.RequestStarts(nextCode == HS_SUBMIT_QUERY2);
}

void hsRunEnds() {
  const HsIndexOps o = currentOps();
  if (o.RunEnds != nullptr) o.RunEnds();
}

namespace {

// Returns 1 so that a handler can set the text and leave in one statement. The buffer must have
// HS_ERROR_SIZE bytes; a longer text is cut to fit.
int fail(char* err, const char* text) {
  snprintf(err, HS_ERROR_SIZE, "%s", text);
  return 1;
}

// The request body behind the code.
struct In {
  // The buffer's position is the shared cursor: each read moves it, so the order of the reads in a
  // handler is the wire format. After a failed read err is set and the handler must return.
  PacketBuffer& pb;
  char* err;
  int size;

  // Bytes of the body not read yet; Count uses it to judge whether a claimed number of entries can
  // be there at all.
  int left() const { return size - pb.Position(); }
  bool Int(int32_t* v) {
    if (pb.GetInt32(v) == 0) return true;
    fail(err, pb.GetErrorText());
    return false;
  }
  // Reads a length and then that many bytes. The sign is tested before the cast, since a length of
  // -1 would turn into 4294967295.
  bool Str(std::string& out) {
    int32_t n;
    if (!Int(&n)) return false;
    if (n < 0 || pb.GetString(static_cast<unsigned>(n), out) != 0) {
      fail(err, "check packet buffer length!");
      return false;
    }
    return true;
  }
  // A count of entries of at least each bytes, at most limit.
  bool Count(int32_t* n, int32_t limit, int each) {
    if (!Int(n)) return false;
    // Refuses a count that the rest of the body cannot hold, so callers may size their vectors
    // from it. With 100 bytes left and entries of 4, a count of 1000 needs 4000 and fails. The
    // product is taken in 64 bits because a large count times the entry size can overflow an int.
    if (*n < 0 || *n > limit || static_cast<int64_t>(*n) * each > left()) {
      fail(err, kWrongArgument);
      return false;
    }
    return true;
  }
};

// The success reply, its size computed in advance and written through the
// packet buffer, which refuses any write past it.
struct Out {
  // The packet buffer writes directly into this string, so it must not be resized or swapped while
  // more is to be written.
  std::string& buf;
  PacketBuffer pb;
  // Turns false at the first refused write and stays so; later writes are skipped and Finish
  // reports the failure once.
  bool good = true;

  // The size is that of the whole packet and at least 8. The first word is the length without
  // itself, the second the status 0: for size 12 the words are 8 and 0, leaving four bytes for the
  // handler.
  Out(std::string& b, size_t size) : buf(b) {
    buf.assign(size, '\0');
    pb.Attach(buf.data(), static_cast<int>(size));
    Int(static_cast<int32_t>(size - 4));
    Int(0);
  }
  void Int(int32_t v) { good = good && pb.PutInt32(v) == 0; }
  // Takes n + 5 bytes of the reply: the length word, the text and one closing byte that comes with
  // PutRaw. Size computations in the handlers must count the same 5.
  void Str(const char* text, size_t n) {
    Int(static_cast<int32_t>(n));
    good = good && pb.PutRaw(text, static_cast<unsigned>(n)) == 0;
  }
  int Finish(char* err) {
    // A reply that is too short is refused like one that overflows: leftover zero bytes would be
    // read by the client as data. A mismatch here means a handler's size formula and its writes
    // disagree.
    if (good && pb.Position() == static_cast<int>(buf.size())) return 0;
    buf.clear();
    return fail(err, "check packet buffer length!");
  }
};

// Null counts as empty. The scan stops at the cap, and in the list replies a text that reaches it
// pushes the size over HS_MAX_PACKET, so the reply is refused and not cut short.
size_t textLength(const char* text, size_t cap = HS_MAX_PACKET) { return text ? strnlen(text, cap) : 0; }

// The plain "done" answer: eight bytes, a length of 4 and a status of 0.
int emptyReply(std::string& reply, char* err) { return Out(reply, 8).Finish(err); }

// The handle named by the next int32, held busy while the object lives.
struct Held {
  // Both defaults mean "nothing held". The destructor releases just a handle that was acquired, so
  // a Take that fails, or is never reached, leaves the registry alone. An object of this type must
  // not be copied, or the handle would be released twice.
  int32_t value = -1;
  void* handle = nullptr;
  ~Held() {
    if (handle) hsHandleRelease(value);
  }
  // The handle is the first word of the requests that carry one, so this must run before the other
  // reads.
  bool Take(In& in) {
    if (!in.Int(&value)) return false;
    handle = hsHandleAcquire(in.err, value);
    return handle != nullptr;
  }
};

// Volume and table ids, then a key or a row id.
struct Target {
  // The part that is not read keeps its default: id stays 0 for a key request, key stays empty for
  // an id request.
  int32_t vol = 0, table = 0, id = 0;
  std::string key;
  bool Read(In& in, bool byKey) { return in.Int(&vol) && in.Int(&table) && (byKey ? in.Str(key) : in.Int(&id)); }
};

// Serves three codes that differ in how the row is named and which operation runs. After the field
// list comes one value for each field the list names, with no count of its own on the wire.
int updateItem(const HsIndexOps& o, int32_t code, In& in, std::string& reply) {
  Held h;
  Target t;
  std::string fields;
  if (!h.Take(in) || !t.Read(in, code != HS_UPDATE_ITEM_BY_ID) || !in.Str(fields)) return 1;
  int k = hsCountFields(fields.data(), fields.size());
  // Must come before the loop, because k indexes the fixed arrays below. Neither limit may exceed
  // HS_MAX_FIELDS, their length.
  if (k > (code == HS_SET_ITEM_BY_KEY ? HS_MAX_SET_FIELDS : HS_MAX_FIELDS)) return fail(in.err, kWrongArgument);
  // Sized once, ahead of the reads. Growing it later could move the strings and leave the pointers
  // taken with c_str() dangling.
  std::vector<std::string> values(static_cast<size_t>(k));
  const char* pointers[HS_MAX_FIELDS];
  int lengths[HS_MAX_FIELDS];
  for (int i = 0; i < k; i++) {
    if (!in.Str(values[static_cast<size_t>(i)])) return 1;
    pointers[i] = values[static_cast<size_t>(i)].c_str();
    // The byte count goes along with the pointer, so the operation can tell a value's full size
    // without looking for a zero byte.
    lengths[i] = static_cast<int>(values[static_cast<size_t>(i)].size());
  }
  int r = code == HS_UPDATE_ITEM_BY_ID
              ? o.UpdateItemByID(in.err, h.handle, t.vol, t.table, t.id, fields.c_str(), pointers, lengths)
          : code == HS_SET_ITEM_BY_KEY
              ? o.SetItemByKey(in.err, h.handle, t.vol, t.table, t.key.c_str(), fields.c_str(), pointers, lengths)
              : o.UpdateItemByKey(in.err, h.handle, t.vol, t.table, t.key.c_str(), fields.c_str(), pointers, lengths);
  return r ? 1 : emptyReply(reply, in.err);
}

int getItem(const HsIndexOps& o, int32_t code, In& in, std::string& reply) {
  Held h;
  Target t;
  std::string fields;
  if (!h.Take(in) || !t.Read(in, code == HS_GET_BY_KEY) || !in.Str(fields)) return 1;
  int k = hsCountFields(fields.data(), fields.size());
  if (k > HS_MAX_FIELDS) return fail(in.err, kWrongArgument);
  // Zeroed, so a field that the operation leaves untouched is answered as an empty value.
  const char* values[HS_MAX_FIELDS] = {};
  int lengths[HS_MAX_FIELDS] = {};
  int r = code == HS_GET_BY_KEY
              ? o.GetByKey(in.err, h.handle, t.vol, t.table, t.key.c_str(), fields.c_str(), values, lengths)
              : o.GetByID(in.err, h.handle, t.vol, t.table, t.id, fields.c_str(), values, lengths);
  if (r) return 1;
  // Length word, status and field count make 12, and each value adds its bytes plus 5. Two values
  // of 3 and 0 bytes give 12 + 8 + 5 = 25, and the length word says 21.
  size_t size = 12;
  for (int i = 0; i < k; i++) {
    // A negative length would become a huge size_t below. A null value is accepted just with
    // length 0.
    if (lengths[i] < 0 || (lengths[i] > 0 && !values[i])) return fail(in.err, "wrong answer(server)");
    size += static_cast<size_t>(lengths[i]) + 5;
  }
  // The limit applies to the length word, which does not count its own four bytes.
  if (size - 4 > HS_MAX_PACKET) return fail(in.err, "packet is too long(server)");
  Out out(reply, size);
  out.Int(k);
  for (int i = 0; i < k; i++) out.Str(values[i], static_cast<size_t>(lengths[i]));
  return out.Finish(in.err);
}

// The fields of several items: the handle, volume, table, the ids and the
// field list; the reply is the number of items answered, then each item's
// status and either its values (as GetByID's reply) or its read's failure
// text. One item's failure fails none of the others. Items are answered in
// order while the reply stays within HS_MAX_PACKET; the first is always
// answered, as a failure when it alone would pass that.
int getItems(const HsIndexOps& o, In& in, std::string& reply) {
  Held h;
  int32_t vol, table, n;
  // The count is checked against the bytes left, four for each id, before the vector is sized from
  // it.
  if (!h.Take(in) || !in.Int(&vol) || !in.Int(&table) || !in.Count(&n, HS_MAX_READ_IDS, 4)) return 1;
  std::vector<int32_t> ids(static_cast<size_t>(n));
  for (int32_t& id : ids)
    if (!in.Int(&id)) return 1;
  std::string fields;
  if (!in.Str(fields)) return 1;
  const int k = hsCountFields(fields.data(), fields.size());
  if (k > HS_MAX_FIELDS) return fail(in.err, kWrongArgument);
  // The reply grows item by item: each read's values live in the handle
  // only until its next read.
  std::string body;
  int32_t answered = 0;
  // This reply is not built through Out, since its size is unknown until the last item is read.
  // The words are therefore put in network byte order by hand.
  auto put = [&body](int32_t v) {
    uint32_t be = htonl(static_cast<uint32_t>(v));
    body.append(reinterpret_cast<const char*>(&be), 4);
  };
  // Writes the same layout as Out::Str: length, bytes, closing zero. Both must change together.
  auto putText = [&](const char* text, size_t length) {
    put(static_cast<int32_t>(length));
    body.append(text != nullptr ? text : "", length);
    body.push_back('\0');
  };
  constexpr size_t kHead = 12;  // length, status, number of items
  for (int32_t id : ids) {
    // Each item has its own error text, so a failed read becomes part of the reply and leaves the
    // request's err empty.
    char itemErr[HS_ERROR_SIZE] = "";
    const char* values[HS_MAX_FIELDS] = {};
    int lengths[HS_MAX_FIELDS] = {};
    // Bytes of the items already in the reply; with the head they tell how much room this item
    // has.
    const size_t before = body.size();
    bool read = o.GetByID(itemErr, h.handle, vol, table, id, fields.c_str(), values, lengths) == 0;
    // The item's own status and field count, four bytes each; the values are added in the loop,
    // which stops at the first bad one.
    size_t size = 8;
    for (int i = 0; read && i < k; i++) {
      if (lengths[i] < 0 || (lengths[i] > 0 && !values[i])) {
        snprintf(itemErr, sizeof itemErr, "wrong answer(server)");
        read = false;
      }
      size += static_cast<size_t>(lengths[i]) + 5;
    }
    // An item with one value of 3 bytes has size 8 + 8 = 16, so as the first one it makes a length
    // word of 12 + 0 + 16 - 4 = 24. When a later item does not fit, the loop ends and the client
    // sees a smaller number answered than it asked for. The first is turned into a failure
    // instead, so a request with ids gets at least one item answered.
    if (read && kHead + before + size - 4 > HS_MAX_PACKET) {
      if (answered > 0) break;
      snprintf(itemErr, sizeof itemErr, "packet is too long(server)");
      read = false;
    }
    // A failure's text is short, yet it too stays within the reply's limit.
    if (!read && answered > 0 && kHead + before + 13 + strnlen(itemErr, sizeof itemErr) - 4 > HS_MAX_PACKET) break;
    if (read) {
      put(0);
      put(k);
      for (int i = 0; i < k; i++) putText(values[i], static_cast<size_t>(lengths[i]));
    } else {
      // A failed item has no field count, just the status 1 and its text, so a reader has to look
      // at the status before the next word.
      put(1);
      putText(itemErr, strnlen(itemErr, sizeof itemErr));
    }
    answered++;
  }
  // The head needs the final size and count, so it is written last. Swapping empties body, which
  // put still refers to, and the items are then appended behind the head. With no ids the reply is
  // 12 bytes with a length word of 8.
  std::string items;
  items.swap(body);
  put(static_cast<int32_t>(kHead - 4 + items.size()));
  put(0);
  put(answered);
  reply = std::move(body);
  reply += items;
  return 0;
}

// The filters of SubmitQuery2 and of the grouped count: five texts (type,
// extensions, folders, dates), then a counted list of condition texts, of
// which the first five are kept.
bool readFilters(In& in, std::string (&texts)[5], std::string (&conditions)[5], int32_t* n) {
  for (auto& s : texts)
    if (!in.Str(s)) return false;
  // Five bytes is the least that a text takes, its length word and closing byte, so the bytes left
  // are the real bound on this count.
  if (!in.Count(n, HS_MAX_PACKET, 5)) return false;
  // Texts beyond the fifth are read and dropped, because the cursor has to pass them to reach the
  // arguments that follow. The count keeps the number sent and may thus be above five.
  for (int32_t i = 0; i < *n; i++) {
    std::string s;
    if (!in.Str(s)) return false;
    if (i < 5) conditions[i] = std::move(s);
  }
  return true;
}

// Serves both query forms. They share the handle, page and highlight capacity at the front and the
// reply at the end; between these, one sends two texts and the other the filters, order and word
// lists.
int query(const HsIndexOps& o, int32_t code, In& in, std::string& reply) {
  Held h;
  int32_t vol, table, capacity, start, count;
  if (!h.Take(in) || !in.Int(&vol) || !in.Int(&table) || !in.Int(&capacity) || !in.Int(&start) ||
      !in.Int(&count))
    return 1;
  // These two values size the result buffers below, so they are bounded before any allocation.
  if (capacity < 0 || capacity > HS_MAX_HIGHLIGHT || count < 0 || count > HS_MAX_QUERY_COUNT)
    return fail(in.err, kWrongArgument);
  std::string where, order;
  int32_t reserved = 0, titleOnly = 0, n = 0, descending = 0;
  std::string texts[5], conditions[5], orderField, group, words, excluded;
  std::vector<std::string> extra;
  if (code == HS_SUBMIT_QUERY) {
    if (!in.Str(where) || !in.Str(order)) return 1;
  } else {
    if (!in.Int(&reserved) || !in.Int(&titleOnly) || !readFilters(in, texts, conditions, &n)) return 1;
    if (!in.Str(orderField) || !in.Int(&descending) || !in.Str(group) || !in.Str(words) || !in.Str(excluded))
      return 1;
  }
  // The volume decides how many conditions a query must bring. If it needs 3, sending 2 is
  // refused, sending 5 passes with the first 3 used, and sending none means a query without
  // conditions. For HS_SUBMIT_QUERY n stays 0 and the test does not apply.
  int needed = hwziConditionCount(vol);
  if (n > 0 && needed > 0 && n < needed) return fail(in.err, kWrongArgument);
  // One spare element each, so data() is a real pointer even for a count or capacity of 0; the
  // spare highlight byte also leaves room for a closing zero.
  std::vector<int> ids(static_cast<size_t>(count) + 1);
  std::vector<unsigned> ranks(static_cast<size_t>(count) + 1);
  std::vector<char> highlight(static_cast<size_t>(capacity) + 1);
  int filled = 0, total = 0;
  int r;
  if (code == HS_SUBMIT_QUERY) {
    r = o.SubmitQuery(in.err, h.handle, vol, table, ids.data(), ranks.data(), &filled, &total, highlight.data(),
                      capacity, start, count, where.c_str(), order.c_str());
  } else {
    // All five point at strings that outlive the call, so an unsent condition is an empty text and
    // not null.
    const char* cond[5];
    for (int i = 0; i < 5; i++) cond[i] = conditions[i].c_str();
    bool present = n > 0 && needed > 0;
    r = o.SubmitQuery2(in.err, h.handle, vol, table, ids.data(), ranks.data(), &filled, &total,
                       highlight.data(), capacity, start, count, reserved, titleOnly != 0, texts[0].c_str(),
                       texts[1].c_str(), texts[2].c_str(), texts[3].c_str(), texts[4].c_str(),
                       present ? cond : nullptr, present ? needed : 0, orderField.c_str(), descending != 0,
                       group.c_str(), words.c_str(), excluded.c_str());
  }
  if (r) return 1;
  // The operation's number is checked before it is used as an index into ids and ranks.
  if (filled < 0 || filled > count) return fail(in.err, "wrong answer(server)");
  // Bounded by the capacity, so the scan ends even if the operation filled the buffer with no zero
  // byte.
  size_t terms = strnlen(highlight.data(), static_cast<size_t>(capacity));
  // Five words, which are the length, status, count twice and total, plus 5 for the text make 25.
  // Two hits with 6 bytes of highlight terms give 25 + 16 + 6 = 47.
  Out out(reply, 25 + 8 * static_cast<size_t>(filled) + terms);
  out.Int(filled);
  for (int i = 0; i < filled; i++) {
    out.Int(ids[static_cast<size_t>(i)]);
    out.Int(static_cast<int32_t>(ranks[static_cast<size_t>(i)]));
  }
  // The count is sent a second time after the pairs. It is part of the format and of the 25 fixed
  // bytes above.
  out.Int(filled);
  out.Int(total);
  out.Str(highlight.data(), terms);
  return out.Finish(in.err);
}

// The head of both grouped counts: the filters of SubmitQuery2 without its
// page, order and highlight, then the words to find and to exclude.
struct CountQuery {
  // As a member, the handle stays busy until the whole grouped count is answered, which covers
  // reading the operation's arrays into the reply.
  Held h;
  int32_t vol = 0, table = 0, titleOnly = 0, n = 0;
  std::string texts[5], conditions[5], words, excluded;
  // Points into this object's own conditions once Read has succeeded, so the object must not be
  // copied or moved afterwards.
  const char* cond[5] = {};
  int needed = 0;

  bool Read(In& in) {
    if (!h.Take(in) || !in.Int(&vol) || !in.Int(&table) || !in.Int(&titleOnly) ||
        !readFilters(in, texts, conditions, &n) || !in.Str(words) || !in.Str(excluded))
      return false;
    needed = hwziConditionCount(vol);
    // fail returns 1, so the comparison yields false: the error text is set and the read refused
    // in one step. The rule is the same as in query.
    if (n > 0 && needed > 0 && n < needed) return fail(in.err, kWrongArgument) == 0;
    for (int i = 0; i < 5; i++) cond[i] = conditions[i].c_str();
    return true;
  }
  // False when no conditions were sent or the volume takes none; the operation then gets a null
  // list and a count of 0.
  bool present() const { return n > 0 && needed > 0; }
};

// The bytes of one field's groups in a reply, 0 for an answer that cannot
// be one.
size_t groupsSize(int groups, const char* const* values, const int* counts) {
  // A valid answer takes at least the four bytes of its group count, which leaves 0 free to mean a
  // bad one. Null arrays are accepted when there are no groups.
  if (groups < 0 || (groups > 0 && (!values || !counts))) return 0;
  size_t size = 4;
  for (int i = 0; i < groups; i++) size += textLength(values[i]) + 9;  // text, its zero byte, count
  return size;
}

// Must write exactly what groupsSize counted. One group "ab" takes 4 for the number of groups and
// 2 + 9 for the group, 15 in all.
void putGroups(Out& out, int groups, const char* const* values, const int* counts) {
  out.Int(groups);
  for (int i = 0; i < groups; i++) {
    out.Str(values[i], textLength(values[i]));
    out.Int(counts[i]);
  }
}

// The grouped count of one field: the head, then the field and the prefix
// length; the reply is the groups (value, count) and the number of
// matches.
int countValues(const HsIndexOps& o, In& in, std::string& reply) {
  CountQuery q;
  std::string field;
  int32_t prefix;
  if (!q.Read(in) || !in.Str(field) || !in.Int(&prefix)) return 1;
  // A prefix length of 0 is passed on to the operation; just negative ones are refused.
  if (prefix < 0) return fail(in.err, kWrongArgument);
  // With these defaults, an operation that succeeds without setting anything gives a valid answer
  // of no groups and no matches.
  int groups = 0, total = 0;
  const char** values = nullptr;
  const int* counts = nullptr;
  if (o.CountFieldValues(in.err, q.h.handle, q.vol, q.table, q.titleOnly != 0, q.texts[0].c_str(),
                         q.texts[1].c_str(), q.texts[2].c_str(), q.texts[3].c_str(), q.texts[4].c_str(),
                         q.present() ? q.cond : nullptr, q.present() ? q.needed : 0, q.words.c_str(),
                         q.excluded.c_str(), field.c_str(), prefix, &groups, &values, &counts, &total))
    return 1;
  size_t size = groupsSize(groups, values, counts);
  if (size == 0) return fail(in.err, "wrong answer(server)");
  // Length word, status and the closing total. The number of groups is already in groupsSize, so
  // one group "ab" makes 15 + 12 = 27.
  size += 12;
  if (size - 4 > HS_MAX_PACKET) return fail(in.err, "packet is too long(server)");
  Out out(reply, size);
  putGroups(out, groups, values, counts);
  out.Int(total);
  return out.Finish(in.err);
}

// The grouped count of several fields over one search: the head, the
// number of fields and each field with its prefix length; the reply is
// each field's groups in turn and the number of matches.
int countGroups(const HsIndexOps& o, In& in, std::string& reply) {
  CountQuery q;
  int32_t n;
  // Eight bytes is a lower bound for a field: the length word of its name and its prefix.
  if (!q.Read(in) || !in.Count(&n, HS_MAX_GROUP_FIELDS, 8)) return 1;
  if (n < 1) return fail(in.err, kWrongArgument);
  std::vector<std::string> fields(static_cast<size_t>(n));
  std::vector<int> prefixes(static_cast<size_t>(n));
  for (int32_t f = 0; f < n; f++) {
    int32_t prefix;
    if (!in.Str(fields[static_cast<size_t>(f)]) || !in.Int(&prefix)) return 1;
    if (prefix < 0) return fail(in.err, kWrongArgument);
    prefixes[static_cast<size_t>(f)] = prefix;
  }
  // Collected after the last field is read, when the strings no longer change and their c_str()
  // pointers stay valid through the call.
  std::vector<const char*> names;
  for (const std::string& f : fields) names.push_back(f.c_str());
  // One slot per field in each of the three vectors, which the operation fills in the order of
  // names.
  std::vector<int> groups(static_cast<size_t>(n), 0);
  std::vector<const char**> values(static_cast<size_t>(n), nullptr);
  std::vector<const int*> counts(static_cast<size_t>(n), nullptr);
  int total = 0;
  if (o.CountFieldGroups(in.err, q.h.handle, q.vol, q.table, q.titleOnly != 0, q.texts[0].c_str(),
                         q.texts[1].c_str(), q.texts[2].c_str(), q.texts[3].c_str(), q.texts[4].c_str(),
                         q.present() ? q.cond : nullptr, q.present() ? q.needed : 0, q.words.c_str(),
                         q.excluded.c_str(), n, names.data(), prefixes.data(), groups.data(), values.data(),
                         counts.data(), &total))
    return 1;
  size_t size = 12;
  for (size_t f = 0; f < fields.size(); f++) {
    // Each field's answer is judged on its own, but one bad field fails the whole reply, as there
    // is no status per field here.
    size_t one = groupsSize(groups[f], values[f], counts[f]);
    if (one == 0) return fail(in.err, "wrong answer(server)");
    size += one;
  }
  if (size - 4 > HS_MAX_PACKET) return fail(in.err, "packet is too long(server)");
  Out out(reply, size);
  for (size_t f = 0; f < fields.size(); f++) putGroups(out, groups[f], values[f], counts[f]);
  out.Int(total);
  return out.Finish(in.err);
}

int fieldColumn(const HsIndexOps& o, In& in, std::string& reply) {
  Held h;
  int32_t vol, table, n;
  if (!h.Take(in) || !in.Int(&vol) || !in.Int(&table) || !in.Count(&n, HS_MAX_QUERY_COUNT, 4)) return 1;
  std::vector<int> ids(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i < n; i++)
    if (!in.Int(&ids[static_cast<size_t>(i)])) return 1;
  std::string field;
  if (!in.Str(field)) return 1;
  // One slot for each id, in the order sent. A slot that stays null is answered as an empty text,
  // so the client can match values to ids by position. The extra element keeps data() usable when
  // n is 0.
  std::vector<const char*> values(static_cast<size_t>(n) + 1, nullptr);
  if (o.GetFieldColumnByIDs(in.err, h.handle, vol, table, n, ids.data(), field.c_str(), values.data())) return 1;
  size_t size = 12;
  for (int32_t i = 0; i < n; i++) size += textLength(values[static_cast<size_t>(i)]) + 5;
  if (size - 4 > HS_MAX_PACKET) return fail(in.err, "packet is too long(server)");
  Out out(reply, size);
  out.Int(n);
  for (int32_t i = 0; i < n; i++) out.Str(values[static_cast<size_t>(i)], textLength(values[static_cast<size_t>(i)]));
  return out.Finish(in.err);
}

int labelList(const HsIndexOps& o, In& in, std::string& reply) {
  Held h;
  if (!h.Take(in)) return 1;
  int n = 0;
  const char **a = nullptr, **b = nullptr, **c = nullptr;
  if (o.GetLabelList(in.err, h.handle, &n, &a, &b, &c)) return 1;
  // Null arrays are tolerated for an empty list; otherwise all three must be there, as they are
  // indexed side by side.
  if (n < 0 || (n > 0 && (!a || !b || !c))) return fail(in.err, "wrong answer(server)");
  size_t size = 12;
  // Three texts with 5 bytes each beyond their characters make the 15.
  for (int i = 0; i < n; i++) size += textLength(a[i]) + textLength(b[i]) + textLength(c[i]) + 15;
  if (size - 4 > HS_MAX_PACKET) return fail(in.err, "packet is too long(server)");
  Out out(reply, size);
  out.Int(n);
  for (int i = 0; i < n; i++) {
    out.Str(a[i], textLength(a[i]));
    out.Str(b[i], textLength(b[i]));
    out.Str(c[i], textLength(c[i]));
  }
  return out.Finish(in.err);
}

int mailFolders(int32_t code, In& in, std::string& reply) {
  Held h;
  // The handle is required and held, though the folder lookups do not use it: a request without a
  // valid one is refused before they run.
  if (!h.Take(in)) return 1;
  MailFolderList list;
  int r = code == HS_GET_OFFICE_OUTLOOK_MAIL_FOLDER ? izOfficeOutlookMailFolders(in.err, &list)
                                                    : izOutlookExpressMailFolders(in.err, &list);
  if (r) return 1;
  int n = list.count();
  // The three vectors describe one folder per position, so their sizes must agree before the loop
  // indexes them together.
  if (list.parents.size() != list.ids.size() || list.names.size() != list.ids.size())
    return fail(in.err, "wrong answer(server)");
  size_t size = 12;
  // Id, parent and the name's length word take 12 bytes, its closing byte one more.
  for (const std::string& name : list.names) size += name.size() + 13;
  if (size - 4 > HS_MAX_PACKET) return fail(in.err, "packet is too long(server)");
  Out out(reply, size);
  out.Int(n);
  for (int i = 0; i < n; i++) {
    size_t at = static_cast<size_t>(i);
    out.Int(list.ids[at]);
    out.Int(list.parents[at]);
    out.Str(list.names[at].data(), list.names[at].size());
  }
  return out.Finish(in.err);
}

// Codes 24 to 29, 44 and 45.
bool itemCode(int32_t code) {
  // The first test relies on the attach and open codes being consecutive; a code placed between
  // them would be routed to itemAction too.
  return (code >= HS_ATTACH_FILE_TO_MAIL_BY_KEY && code <= HS_OPEN_UPPER_FOLDER_BY_ID) ||
         code == HS_SAVE_ITEM_AS_FILE_BY_KEY || code == HS_SAVE_ITEM_AS_FILE_BY_ID;
}

// Decides whether a key or a row id is read, so it must agree with the cases in itemAction that
// use t.key.
bool byKeyCode(int32_t code) {
  return code == HS_ATTACH_FILE_TO_MAIL_BY_KEY || code == HS_OPEN_ITEM_BY_KEY || code == HS_OPEN_UPPER_FOLDER_BY_KEY ||
         code == HS_SAVE_ITEM_AS_FILE_BY_KEY;
}

// Open, open the folder, attach or save: the key or row id, for a save the
// target, then the operation over the index the table gives. A key or
// target with a zero byte inside would name one thing to the index and
// another to the file system, so it is refused before anything is looked up.
int itemAction(const HsIndexOps& o, int32_t code, In& in, std::string& reply) {
  // Declared before the index below, so it is destroyed after it: the records object is gone by
  // the time the handle is released.
  Held h;
  Target t;
  std::string target;
  bool byKey = byKeyCode(code);
  bool save = code == HS_SAVE_ITEM_AS_FILE_BY_KEY || code == HS_SAVE_ITEM_AS_FILE_BY_ID;
  // The target is on the wire just for the two save codes; otherwise it stays empty and passes the
  // zero byte test.
  if (!h.Take(in) || !t.Read(in, byKey) || (save && !in.Str(target))) return 1;
  if (t.key.find('\0') != std::string::npos || target.find('\0') != std::string::npos)
    return fail(in.err, kWrongArgument);
  std::unique_ptr<ItemRecords> index = o.ItemRecordsFor(in.err, h.handle);
  if (!index) return 1;
  char* err = in.err;
  int r;
  switch (code) {
    case HS_ATTACH_FILE_TO_MAIL_BY_KEY: r = izAttachFileToMailByKey(err, *index, t.vol, t.table, t.key); break;
    case HS_ATTACH_FILE_TO_MAIL_BY_ID: r = izAttachFileToMailByID(err, *index, t.vol, t.table, t.id); break;
    case HS_OPEN_ITEM_BY_KEY: r = izOpenItemByKey(err, *index, t.vol, t.table, t.key); break;
    case HS_OPEN_ITEM_BY_ID: r = izOpenItemByID(err, *index, t.vol, t.table, t.id); break;
    case HS_OPEN_UPPER_FOLDER_BY_KEY: r = izOpenUpperFolderByKey(err, *index, t.vol, t.table, t.key); break;
    case HS_OPEN_UPPER_FOLDER_BY_ID: r = izOpenUpperFolderByID(err, *index, t.vol, t.table, t.id); break;
    case HS_SAVE_ITEM_AS_FILE_BY_KEY: r = izSaveItemAsFileByKey(err, *index, t.vol, t.table, t.key, target); break;
    // Reached just for HS_SAVE_ITEM_AS_FILE_BY_ID, because serve lets in no code that itemCode
    // rejects. A new item code needs its own case here.
    default: r = izSaveItemAsFileByID(err, *index, t.vol, t.table, t.id, target); break;
  }
  return r ? 1 : emptyReply(reply, err);
}

// Expects that bound has approved the code: the operation pointers are called without a further
// null test.
int serve(const HsIndexOps& o, int32_t code, In& in, std::string& reply) {
  char* err = in.err;
  switch (code) {
    case HS_CREATE_HANDLE: {
      void* handle = nullptr;
      int32_t value;
      if (o.CreateHandle(err, &handle)) return 1;
      // A handle that the registry does not accept would be unreachable for the client, so it is
      // destroyed at once. The separate buffer keeps the registry's error text from being
      // overwritten by the destroy call.
      if (hsHandleAdd(err, handle, &value)) {
        char ignored[HS_ERROR_SIZE];
        o.DestroyHandle(ignored, handle);
        return 1;
      }
      Out out(reply, 12);
      out.Int(value);
      return out.Finish(err);
    }
    case HS_DESTROY_HANDLE: {
      int32_t value;
      if (!in.Int(&value)) return 1;
      // Acquired by hand and not through Held, because the two outcomes differ: a failed destroy
      // releases the handle for further use, a successful one drops it from the registry.
      void* handle = hsHandleAcquire(err, value);
      if (!handle) return 1;
      if (o.DestroyHandle(err, handle)) {
        hsHandleRelease(value);  // still the client's, and destroyed at the latest at the stop
        return 1;
      }
      hsHandleDrop(value);
      return emptyReply(reply, err);
    }
    case HS_GET_STATUS: {
      Held h;
      std::string name;
      int32_t n;
      if (!h.Take(in) || !in.Int(&n)) return 1;
      // The name has a tighter limit than other texts, so its length is read and checked here and
      // In::Str is not used.
      if (n < 0 || n > HS_STATUS_NAME_MAX) return fail(err, kWrongArgument);
      if (in.pb.GetString(static_cast<unsigned>(n), name)) return fail(err, in.pb.GetErrorText());
      char value[HS_STATUS_VALUE_SIZE] = {};
      if (o.GetStatus(err, h.handle, name.c_str(), value)) return 1;
      // The scan leaves out the last byte, so the length stays below the buffer's size even if no
      // zero byte was written.
      size_t len = strnlen(value, sizeof value - 1);
      Out out(reply, 13 + len);
      out.Str(value, len);
      return out.Finish(err);
    }
    case HS_UPDATE_ITEM_BY_KEY:
    case HS_UPDATE_ITEM_BY_ID:
    case HS_SET_ITEM_BY_KEY:
      return updateItem(o, code, in, reply);
    case HS_GET_BY_KEY:
    case HS_GET_BY_ID:
      return getItem(o, code, in, reply);
    case HS_GET_BY_IDS:
      return getItems(o, in, reply);
    case HS_SUBMIT_QUERY:
    case HS_SUBMIT_QUERY2:
      return query(o, code, in, reply);
    case HS_SET_HIGHLIGHT_SCHEME_KEYWORD: {
      Held h;
      int32_t vol, table;
      std::string words, start, end;
      if (!h.Take(in) || !in.Int(&vol) || !in.Int(&table) || !in.Str(words) || !in.Str(start) || !in.Str(end))
        return 1;
      return o.SetHighlightSchemeKeyword(err, h.handle, vol, table, words.c_str(), start.c_str(), end.c_str())
                 ? 1
                 : emptyReply(reply, err);
    }
    case HS_SET_HIGHLIGHT_SCHEME_FIELD: {
      Held h;
      int32_t vol, table, m;
      std::string fields;
      if (!h.Take(in) || !in.Int(&vol) || !in.Int(&table) || !in.Str(fields) || !in.Count(&m, HS_MAX_FIELDS, 4))
        return 1;
      // The sizes belong to the listed fields one by one, so a count that differs from the list is
      // refused.
      if (m != hsCountFields(fields.data(), fields.size())) return fail(err, kWrongArgument);
      int sizes[HS_MAX_FIELDS + 1] = {};
      for (int32_t i = 0; i < m; i++)
        if (!in.Int(&sizes[i])) return 1;
      return o.SetHighlightSchemeField(err, h.handle, vol, table, fields.c_str(), sizes) ? 1 : emptyReply(reply, err);
    }
    case HS_UNSET_HIGHLIGHT_SCHEME:
    case HS_GET_ITEM_COUNT: {
      Held h;
      int32_t vol, table;
      if (!h.Take(in) || !in.Int(&vol) || !in.Int(&table)) return 1;
      if (code == HS_UNSET_HIGHLIGHT_SCHEME)
        return o.UnsetHighlightScheme(err, h.handle, vol, table) ? 1 : emptyReply(reply, err);
      int count = 0;
      if (o.GetItemCount(err, h.handle, vol, table, &count)) return 1;
      Out out(reply, 12);
      out.Int(count);
      return out.Finish(err);
    }
    case HS_CONFIGURE_ENVIRONMENT: {
      Held h;
      if (!h.Take(in)) return 1;
      return o.ConfigureEnvironment(err, h.handle) ? 1 : emptyReply(reply, err);
    }
    case HS_PING: {
      char word[5];
      if (in.pb.GetRaw(4, word)) return fail(err, in.pb.GetErrorText());
      if (memcmp(word, "PING", 4) != 0) return fail(err, "wrong ping message(server)");
      // Length word, status, the four letters and the closing byte of PutRaw. No length precedes
      // the word, which is why Out::Str is not used.
      Out out(reply, 13);
      out.good = out.good && out.pb.PutRaw("PONG", 4) == 0;
      return out.Finish(err);
    }
    case HS_COUNT_FIELD_VALUES:
      return countValues(o, in, reply);
    case HS_COUNT_FIELD_GROUPS:
      return countGroups(o, in, reply);
    case HS_GET_FIELD_COLUMN_BY_IDS:
      return fieldColumn(o, in, reply);
    case HS_RUN_SCRIPT: {
      // Tested before any argument is read, and answered with the same text as an unknown code.
      if (!scriptAllowed.load(std::memory_order_relaxed)) return fail(err, kWrongRequest);
      int32_t wanted;
      std::string script;
      if (!in.Int(&wanted) || !in.Str(script)) return 1;
      // When no answer is wanted the operation gets a null pointer, and the single zero byte
      // merely gives the empty reply text something to point at.
      std::vector<char> answer(wanted ? HS_SCRIPT_ANSWER_SIZE : 1, '\0');
      if (o.RunScript(err, wanted ? answer.data() : nullptr, script.c_str())) return 1;
      size_t len = wanted ? strnlen(answer.data(), HS_SCRIPT_ANSWER_SIZE - 1) : 0;
      Out out(reply, 13 + len);
      out.Str(answer.data(), len);
      return out.Finish(err);
    }
    case HS_LABEL_ITEM_BY_ID:
    case HS_LABEL_ITEM_BY_KEY: {
      Held h;
      Target t;
      std::string label;
      int32_t flag;
      // The label is set just for a flag of 1; 0, 2 or any other value takes it off.
      if (!h.Take(in) || !t.Read(in, code == HS_LABEL_ITEM_BY_KEY) || !in.Str(label) || !in.Int(&flag)) return 1;
      int r = code == HS_LABEL_ITEM_BY_KEY
                  ? o.LabelItemByKey(err, h.handle, t.vol, t.table, t.key.c_str(), label.c_str(), flag == 1)
                  : o.LabelItemByID(err, h.handle, t.vol, t.table, t.id, label.c_str(), flag == 1);
      return r ? 1 : emptyReply(reply, err);
    }
    case HS_GET_LABEL_LIST:
      return labelList(o, in, reply);
    case HS_GET_LABEL_BY_LABEL_NO: {
      Held h;
      int32_t number;
      if (!h.Take(in) || !in.Int(&number)) return 1;
      const char *a = nullptr, *b = nullptr, *c = nullptr;
      if (o.GetLabelByLabelNO(err, h.handle, number, &a, &b, &c)) return 1;
      // Eight bytes of head and three texts with 5 extra bytes each make 23.
      Out out(reply, 23 + textLength(a) + textLength(b) + textLength(c));
      out.Str(a, textLength(a));
      out.Str(b, textLength(b));
      out.Str(c, textLength(c));
      return out.Finish(err);
    }
    case HS_SET_LABEL:
    case HS_DELETE_LABEL: {
      Held h;
      std::string name, description;
      if (!h.Take(in) || !in.Str(name) || (code == HS_SET_LABEL && !in.Str(description))) return 1;
      int r = code == HS_SET_LABEL ? o.SetLabel(err, h.handle, name.c_str(), description.c_str())
                                   : o.DeleteLabel(err, h.handle, name.c_str());
      return r ? 1 : emptyReply(reply, err);
    }
    case HS_GET_OFFICE_OUTLOOK_MAIL_FOLDER:
    case HS_GET_OUTLOOK_EXPRESS_MAIL_FOLDER:
      return mailFolders(code, in, reply);
    default:
      return itemCode(code) ? itemAction(o, code, in, reply) : fail(err, kWrongRequest);
  }
}

// Whether the table has the operation of a code.
bool bound(const HsIndexOps& o, int32_t code) {
  switch (code) {
    // Creating also needs DestroyHandle, which serve calls when the new handle cannot be
    // registered.
    case HS_CREATE_HANDLE: return o.CreateHandle && o.DestroyHandle;
    case HS_DESTROY_HANDLE: return o.DestroyHandle;
    case HS_GET_STATUS: return o.GetStatus;
    case HS_UPDATE_ITEM_BY_KEY: return o.UpdateItemByKey;
    case HS_UPDATE_ITEM_BY_ID: return o.UpdateItemByID;
    case HS_SET_ITEM_BY_KEY: return o.SetItemByKey;
    case HS_GET_BY_KEY: return o.GetByKey;
    case HS_GET_BY_ID: return o.GetByID;
    // The read of several items has no operation of its own; getItems calls GetByID once per item.
    case HS_GET_BY_IDS: return o.GetByID;
    case HS_SUBMIT_QUERY: return o.SubmitQuery;
    case HS_SUBMIT_QUERY2: return o.SubmitQuery2;
    case HS_SET_HIGHLIGHT_SCHEME_KEYWORD: return o.SetHighlightSchemeKeyword;
    case HS_SET_HIGHLIGHT_SCHEME_FIELD: return o.SetHighlightSchemeField;
    case HS_UNSET_HIGHLIGHT_SCHEME: return o.UnsetHighlightScheme;
    case HS_CONFIGURE_ENVIRONMENT: return o.ConfigureEnvironment;
    case HS_GET_FIELD_COLUMN_BY_IDS: return o.GetFieldColumnByIDs;
    case HS_GET_ITEM_COUNT: return o.GetItemCount;
    case HS_COUNT_FIELD_VALUES: return o.CountFieldValues;
    case HS_COUNT_FIELD_GROUPS: return o.CountFieldGroups;
    case HS_RUN_SCRIPT: return o.RunScript;
    case HS_LABEL_ITEM_BY_ID: return o.LabelItemByID;
    case HS_LABEL_ITEM_BY_KEY: return o.LabelItemByKey;
    case HS_GET_LABEL_LIST: return o.GetLabelList;
    case HS_GET_LABEL_BY_LABEL_NO: return o.GetLabelByLabelNO;
    case HS_SET_LABEL: return o.SetLabel;
    case HS_DELETE_LABEL: return o.DeleteLabel;
    // Codes with no table operation, such as the ping and the mail folders, count as bound. So do
    // unknown codes, which hsServedCode has to reject first.
    default: return !itemCode(code) || o.ItemRecordsFor;
  }
}

// Gets handles already collected from the registry. Results and texts are ignored, so one failure
// does not keep the rest from being destroyed.
void destroyAll(const std::vector<void*>& handles) {
  HsIndexOps o = currentOps();
  char ignored[HS_ERROR_SIZE];
  for (void* h : handles)
    if (o.DestroyHandle) o.DestroyHandle(ignored, h);
}

}  // namespace

// Copies the table, so the caller's may go away. Null uninstalls it: requests that need an
// operation are then refused, while requests already running finish with their own copy.
void hsSetOps(const HsIndexOps* table) {
  std::lock_guard<std::mutex> g(opsLock);
  haveOps = table != nullptr;
  ops = table ? *table : HsIndexOps{};
}

void hsSetScriptAllowed(bool allowed) { scriptAllowed.store(allowed, std::memory_order_relaxed); }

bool hsServedCode(int32_t code) {
  // The bounds are the lowest and highest codes served, so a new code above HS_GET_BY_IDS is
  // refused until this line is changed.
  if (code < HS_CREATE_HANDLE || code > HS_GET_BY_IDS) return false;
  // Gaps in the numbering: with these, codes 4, 10, 15 and 16 pass while 5 to 9, 11 to 14 and 17
  // do not.
  return !(code >= 5 && code <= 9) && !(code >= 11 && code <= 14) && code != 17;
}

// The entry for one request. The buffer err needs HS_ERROR_SIZE bytes, and size is the length of
// the body that pb reads. On 0 the reply is a full packet; otherwise the caller has to use err,
// since the reply is not meant to be sent.
int hsDispatch(int32_t code, PacketBuffer& pb, int size, char* err, std::string& reply) {
  err[0] = '\0';
  reply.clear();
  HsIndexOps o = currentOps();
  // The order matters, since bound returns true for codes it does not know.
  if (!hsServedCode(code) || !bound(o, code)) return fail(err, kWrongRequest);
  In in{pb, err, size};
  int r = serve(o, code, in, reply);
  // Gives a general text to a failure that came without one, such as an operation that returned
  // nonzero and left err empty.
  if (r && !err[0]) fail(err, "check packet buffer length!");
  return r;
}

// The registry chooses the handles for the given time; destroying them happens here, after that
// call has returned.
void hsDestroyIdleHandles(int64_t now) { destroyAll(hsHandleTakeIdle(now)); }

void hsDestroyAllHandles() { destroyAll(hsHandleTakeAll()); }
