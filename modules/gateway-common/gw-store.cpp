// The engine side of an import.
#include "modules/gateway-common/gw-store.h"

#include <arpa/inet.h>

#include <algorithm>

#include <system_error>

#include "modules/gateway-common/gw-log.h"

namespace {

// A value word on the wire: a text (4 + bytes + NUL) and its length (4).
constexpr size_t kValueWireOverhead = 9;

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  // Only blanks are cut. A text of blanks alone has no first position and gives an empty string.
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

bool gw_engine_address_ok(const std::string& host, std::string* err) {
  in_addr a;
  if (host == "localhost" || (inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127)) return true;
  *err = "engine address '" + host.substr(0, 64) + "' is not on this machine.";
  return false;
}

// Cuts the text between the first "(" after the head and the last ")" at its commas. For "PRIMARY
// KEY (A, B)" the inner text is "A, B", which gives A and B in key order.
std::vector<std::string> gw_primary_key_fields(const std::string& text) {
  static const std::string kHead = "PRIMARY KEY";
  std::vector<std::string> out;
  // rfind from position 0 can match only at the beginning, so it is a prefix test.
  if (text.rfind(kHead, 0) != 0) return out;
  size_t open = text.find('(', kHead.size()), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return out;
  const std::string inner = text.substr(open + 1, close - open - 1);
  size_t start = 0;
  // The last name has no comma behind it: comma becomes inner.size() and start passes the end,
  // which stops the loop. Empty pieces are skipped.
  while (start <= inner.size()) {
    size_t comma = inner.find(',', start);
    if (comma == std::string::npos) comma = inner.size();
    std::string name = trim(inner.substr(start, comma - start));
    if (!name.empty()) out.push_back(name);
    start = comma + 1;
  }
  return out;
}

// Compares whole words between blanks, case included, so a longer word that merely begins with
// PRIMARY does not count.
bool gw_type_is_primary(const std::string& type_text) {
  size_t start = 0;
  while (start < type_text.size()) {
    size_t end = type_text.find(' ', start);
    if (end == std::string::npos) end = type_text.size();
    if (type_text.compare(start, end - start, "PRIMARY") == 0) return true;
    start = end + 1;
  }
  return false;
}

size_t gw_batch_records(size_t fields) {
  // The lower bound of 1 avoids a division by zero for a table without fields.
  const size_t by_values = static_cast<size_t>(VRXC_MAX_BULK_VALUES) / std::max<size_t>(fields, 1);
  // A table with more fields than a bulk call has values still gets a batch of one record, never
  // zero, which insert() relies on to fill a batch.
  return std::max<size_t>(1, std::min(kGwBatchRecords, by_values));
}

size_t gw_wire_size(const GwValues& row) {
  size_t n = 0;
  // A null costs the overhead alone: a row of "abc" and null counts (9 + 3) + 9 = 21 bytes.
  for (const auto& v : row) n += kValueWireOverhead + (v ? v->size() : 0);
  return n;
}

bool gw_key_missing_message(const std::string& message) {
  auto ends = [&](const std::string& tail) {
    return message.size() >= tail.size() && message.compare(message.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The key's value stands in the middle of the message, so only the words before it and the end
  // of the text are compared. A change in the engine's wording would turn a missing key into a
  // failure in by_key().
  return (message.find("key '") != std::string::npos && ends("' not exists.")) ||
         (message.find("primary key '") != std::string::npos && ends("' not found."));
}

GwStore::~GwStore() { close(); }

// msg_ is filled by the engine through VRXC_BindMessage; when it left no text, the name of the
// call stands in.
std::string GwStore::engine_message(const char* call) const {
  std::string m = msg_;
  return m.empty() ? std::string(call) + " failed." : m;
}

// Opens link, session, volume and table in that order. A step that fails sets its own handle back
// to null and leaves the earlier ones open, for close() or the destructor to release.
bool GwStore::open(const std::string& client, const std::string& host, int port, const std::string& volume,
                   const std::string& table, const std::vector<std::string>& fields, int language, int charset,
                   std::string* err) {
  if (!gw_engine_address_ok(host, err)) return false;
  const std::string address = (host == "localhost" ? std::string("127.0.0.1") : host) + ":" + std::to_string(port);
  char e[VRXC_ERROR_BUFFER_SIZE] = "";
  if (VRXC_Initialize(e, client.c_str(), address.c_str(), &link_) != 0) {
    link_ = nullptr;
    *err = e[0] ? e : "cannot reach the engine daemon.";
    return false;
  }
  if (VRXC_Connect(e, link_, &session_) != 0) {
    session_ = nullptr;
    *err = e[0] ? e : "cannot connect to the engine.";
    return false;
  }
  // Bound before the volume is opened, since from here on errors are read from msg_ and no longer
  // from e. The engine keeps the address of the member, which is stable because a GwStore cannot
  // be copied.
  VRXC_BindMessage(session_, msg_);
  if (VRXC_OpenVolume(session_, volume.c_str(), kGwVolumeReadWrite, &volume_) != 0) {
    volume_ = nullptr;
    *err = engine_message("VRXC_OpenVolume()");
    return false;
  }
  if (VRXC_OpenTable(volume_, table.c_str(), &table_) != 0) {
    table_ = nullptr;
    *err = engine_message("VRXC_OpenTable()");
    return false;
  }
  std::string list;
  // The engine takes the names as one text parted by blanks: A and B become "A B".
  for (const std::string& f : fields) list += (list.empty() ? "" : " ") + f;
  if (VRXC_BindField(table_, list.c_str()) != 0) {
    *err = engine_message("VRXC_BindField()");
    return false;
  }
  // Without a start count the import still runs; -1 only turns off the recount in store_batch().
  if (VRXC_GetRecordCount(table_, &start_count_) != 0) start_count_ = -1;
  table_name_ = table;
  fields_ = fields;
  batch_records_ = gw_batch_records(fields.size());
  language_ = language;
  charset_ = charset;
  return true;
}

// Runs at the first key call and keeps its result, so a store that only inserts needs no primary
// key. Positions are indexes into fields_, in the order of the key.
bool GwStore::find_key(std::string* err) {
  if (key_known_) return true;
  int fields = 0, count = 0;
  // The first call asks only for the numbers of fields and constraints, to size the arrays the
  // second call fills.
  if (VRXC_DescribeTable(table_, nullptr, nullptr, &fields, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
    *err = engine_message("VRXC_DescribeTable()");
    return false;
  }
  std::vector<char*> names(static_cast<size_t>(count > 0 ? count : 1)), texts(names.size());
  std::vector<char*> field_names(static_cast<size_t>(fields > 0 ? fields : 1)), types(field_names.size());
  if (VRXC_DescribeTable(table_, nullptr, nullptr, &fields, field_names.data(), types.data(), nullptr, &count,
                         names.data(), texts.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
    *err = engine_message("VRXC_DescribeTable()");
    return false;
  }
  // A key of several fields is a constraint; a key of one field may also
  // be written on the field itself ("STRING PRIMARY").
  std::vector<std::string> key;
  // Stops at the first constraint that yields key fields. The index is held to the array size as
  // well, because the second call writes count again.
  for (int i = 0; i < count && i < static_cast<int>(texts.size()) && key.empty(); i++)
    if (texts[i] != nullptr) key = gw_primary_key_fields(texts[i]);
  for (int i = 0; key.empty() && i < fields && i < static_cast<int>(types.size()); i++)
    if (types[i] != nullptr && field_names[i] != nullptr && gw_type_is_primary(types[i])) key.push_back(field_names[i]);
  if (key.empty()) {
    *err = "table " + table_name_ + " has no primary key to update or delete by.";
    return false;
  }
  key_positions_.clear();
  for (const std::string& k : key) {
    size_t at = fields_.size();
    for (size_t i = 0; i < fields_.size(); i++)
      if (fields_[i] == k) at = i;
    if (at == fields_.size()) {
      *err = "key field " + k + " of table " + table_name_ + " is not among the gateway's fields.";
      return false;
    }
    key_positions_.push_back(at);
  }
  // Set only when every key field was found among the bound ones; after a failure the next key
  // call looks again.
  key_known_ = true;
  return true;
}

bool GwStore::key_of(const GwValues& row, std::vector<std::string>* keys, std::string* err) const {
  keys->clear();
  for (size_t at : key_positions_) {
    // Rows for the key calls do not pass the length check of insert(), so a row too short is
    // caught here, along with a null key value.
    if (at >= row.size() || !row[at]) {
      *err = "a record without its key " + fields_[at] + ".";
      return false;
    }
    keys->push_back(*row[at]);
  }
  return true;
}

void GwStore::counted(long long n) {
  const long long before = stored_ / kGwProgressEvery;
  stored_ += n;
  // A line is due when the count enters a new multiple of kGwProgressEvery: from 9990, 20 more
  // records give 10010, and 0 becomes 1. A batch that crosses several multiples writes one line.
  if (stored_ / kGwProgressEvery == before) return;
  const std::string line = std::to_string(stored_) + " records stored into " + table_name_ + ".";
  if (link_ != nullptr) VRXC_PutLogWithTime(link_, "%s", line.c_str());
  if (log_ != nullptr) log_->line(line);
}

bool GwStore::store_batch(std::vector<GwValues>* batch, std::string* err) {
  std::vector<char*> values;
  std::vector<int> lengths;
  values.reserve(batch->size() * fields_.size());
  lengths.reserve(values.capacity());
  // The arrays are flat, row after row, and point into the batch's own strings; a null value is a
  // null pointer with length 0. The batch must therefore stay unchanged until the bulk call has
  // returned, and is cleared only after it.
  for (GwValues& row : *batch) {
    for (auto& v : row) {
      values.push_back(v ? v->data() : nullptr);
      lengths.push_back(v ? static_cast<int>(v->size()) : 0);
    }
  }
  const long long n = static_cast<long long>(batch->size());
  int rc = VRXC_BulkInsert(table_, values.data(), lengths.data(), static_cast<int>(n), language_, charset_);
  batch->clear();
  if (rc < 0) {
    *err = engine_message("VRXC_BulkInsert()");
    int now = 0;
    // The table's growth since open() is taken when it exceeds the confirmed count. With a start
    // of 100, 20000 stored and 25100 records now, stored_ becomes 25000. After an update or a
    // delete the growth no longer tells what was inserted, hence only_inserts_.
    if (only_inserts_ && start_count_ >= 0 && VRXC_GetRecordCount(table_, &now) == 0 && now - start_count_ > stored_)
      stored_ = now - start_count_;
    return false;
  }
  counted(n);
  return true;
}

bool GwStore::collect(std::string* err) {
  // get() waits for the task and leaves the future invalid, so a result is taken once. failed_
  // stays set and the kept text is given again at every later call.
  if (in_flight_.valid() && !in_flight_.get()) failed_ = true;
  if (failed_) *err = in_flight_err_;
  return !failed_;
}

bool GwStore::send_batch(std::string* err) {
  // The running task still uses sending_ and in_flight_err_, so it must have ended before the swap
  // below. After a failure the gathered rows are dropped, since they will not be sent.
  if (!collect(err)) {
    batch_.clear();
    batch_bytes_ = 0;
    return false;
  }
  if (batch_.empty()) return true;
  // The task gets a vector of its own, and the caller can go on filling batch_ while it runs.
  sending_.swap(batch_);
  batch_.clear();
  batch_bytes_ = 0;
  try {
    in_flight_ = std::async(std::launch::async, [this] { return store_batch(&sending_, &in_flight_err_); });
  } catch (const std::system_error&) {
    // No task to be had: the batch is stored here while the reading waits.
    if (!store_batch(&sending_, &in_flight_err_)) failed_ = true;
    return collect(err);
  }
  return true;
}

long long GwStore::stored() {
  std::string ignored;
  // Waits so that stored_ is not read while the task changes it. The error is not lost: failed_
  // keeps it for the next insert or flush.
  collect(&ignored);
  return stored_;
}

bool GwStore::insert(GwValues row, std::string* err) {
  // Refused rows count too, so the number in a message is the row's place among all rows given,
  // beginning with 1.
  rows_seen_++;
  if (row.size() != fields_.size()) {
    *err = "record " + std::to_string(rows_seen_) + " has " + std::to_string(row.size()) + " values for " +
           std::to_string(fields_.size()) + " fields.";
    return false;
  }
  for (const auto& v : row) {
    if (v && v->size() > static_cast<size_t>(VRXC_MAX_VALUE_LENGTH)) {
      *err = "record " + std::to_string(rows_seen_) + " has a value of " + std::to_string(v->size()) +
             " bytes, above the engine's " + std::to_string(VRXC_MAX_VALUE_LENGTH) + ".";
      return false;
    }
  }
  const size_t bytes = gw_wire_size(row);
  if (bytes > static_cast<size_t>(VRXC_MAX_REQUEST_SIZE) - kGwRequestHeadRoom) {
    *err = "record " + std::to_string(rows_seen_) + " is too large for the engine link (" + std::to_string(bytes) +
           " bytes).";
    return false;
  }
  // The gathered rows go out first when this one would take them past kGwBatchBytes: 15 MiB
  // gathered and a row of 2 MiB would make 17. A row that is larger than the limit by itself thus
  // travels alone and is sent at once below.
  if (!batch_.empty() && batch_bytes_ + bytes > kGwBatchBytes && !send_batch(err)) return false;
  batch_.push_back(std::move(row));
  batch_bytes_ += bytes;
  if (batch_.size() >= batch_records_ || batch_bytes_ >= kGwBatchBytes) return send_batch(err);
  return true;
}

// send_batch() waits only for the batch before and starts the last one; the collect() after it
// waits for that one too.
bool GwStore::flush(std::string* err) { return send_batch(err) && collect(err); }

// Shared path of update, remove and exists: finish the inserts, find the key, take the row's key
// values and run the call with them.
int GwStore::by_key(const GwValues& row, const char* call, bool writes,
                    const std::function<int(char** keys, int count)>& run, std::string* err) {
  std::vector<std::string> keys;
  if (writes) only_inserts_ = false;
  // Rows inserted earlier must be in the table before a key call, or it could miss a record still
  // waiting in the batch. The flush also leaves the link free for this thread.
  if (!flush(err) || !find_key(err) || !key_of(row, &keys, err)) return -1;
  std::vector<char*> k;
  for (std::string& s : keys) k.push_back(s.data());
  int rc = run(k.data(), static_cast<int>(k.size()));
  // Tested before the general failure, because the engine reports a missing key as an error while
  // callers expect 0.
  if (rc < 0 && gw_key_missing_message(msg_)) return 0;
  if (rc < 0) {
    *err = engine_message(call);
    return -1;
  }
  // A positive result is also taken as no such record and is not counted.
  if (rc > 0) return 0;
  if (writes) counted(1);
  return 1;
}

int GwStore::update(const GwValues& row, std::string* err) {
  // The engine call wants writable pointers, so they point into a copy. The copy outlives the call
  // because by_key() runs the lambda before it returns.
  GwValues copy = row;
  std::vector<char*> values;
  std::vector<int> lengths;
  for (auto& v : copy) {
    values.push_back(v ? v->data() : nullptr);
    lengths.push_back(v ? static_cast<int>(v->size()) : 0);
  }
  return by_key(row, "VRXC_UpdateByKey()", true, [&](char** keys, int n) {
    return VRXC_UpdateByKey(table_, keys, n, values.data(), lengths.data(), language_, charset_);
  }, err);
}

int GwStore::remove(const GwValues& row, std::string* err) {
  return by_key(row, "VRXC_DeleteByKey()", true,
                [&](char** keys, int n) { return VRXC_DeleteByKey(table_, keys, n, 0); }, err);
}

// Passes writes as false: a lookup neither adds to the stored count nor ends the recount for
// inserts. The row id found is not handed on.
int GwStore::exists(const GwValues& row, std::string* err) {
  int id = 0;
  return by_key(row, "VRXC_GetROWID()", false, [&](char** keys, int n) { return VRXC_GetROWID(table_, keys, n, &id); },
                err);
}

// Waits for the task first, since it uses the handles, then releases them in the reverse order of
// opening. Rows still gathered in batch_ are not sent, so flush() must come before. A failed batch
// is not reported here.
void GwStore::close() {
  std::string ignored;
  collect(&ignored);
  if (table_ != nullptr) VRXC_CloseTable(table_);
  if (volume_ != nullptr) VRXC_CloseVolume(volume_);
  if (session_ != nullptr) VRXC_Disconnect(session_);
  if (link_ != nullptr) {
    char e[VRXC_ERROR_BUFFER_SIZE];
    VRXC_Finalize(e, link_);
  }
  // With the handles null, a second close(), such as the destructor's, releases nothing twice.
  table_ = nullptr;
  volume_ = nullptr;
  session_ = nullptr;
  link_ = nullptr;
}
