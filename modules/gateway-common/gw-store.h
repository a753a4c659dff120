// Storing records into an engine table through a remote link to the
// engine daemon that runs the import (its listener address H:P is in the
// program's vector).
//
// Inserts are gathered and sent as VRXC_BulkInsert batches of at most
// kGwBatchRecords records, of at most VRXC_MAX_BULK_VALUES values (a table
// of many fields takes fewer records a batch) and, above one record,
// kGwBatchBytes bytes on the wire; no batch passes the link's request
// limit (VRXC_MAX_REQUEST_SIZE), and a single record that would is refused
// by its number. A full batch is
// stored by a task of its own while the caller reads the next one from its
// source, so that the source's reading overlaps the engine's indexing; at
// most one batch is in flight, and its failure is told by the next insert,
// flush or key call, after which no further batch is sent. Updates and
// deletes go by the table's primary key (found with VRXC_DescribeTable: a
// PRIMARY KEY constraint, else the field whose type says PRIMARY),
// whose fields must be among the bound ones. Every kGwProgressEvery stored
// records a line goes to the engine's log through the link and to the
// program's log.
//
// Invariants: the address must be on this machine (127.0.0.0/8 or
// "localhost"; the link itself also refuses a daemon of another user); the
// stored count counts only records the engine confirmed, so after a failure
// it tells how many are in the table. While a batch is in flight only its
// task uses the link, the message buffer and the counts; every other call
// waits for it first.
#ifndef MODULES_GATEWAY_COMMON_GW_STORE_H
#define MODULES_GATEWAY_COMMON_GW_STORE_H

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "client/hwzm.h"

class GwLog;

inline constexpr long long kGwProgressEvery = 10000;
inline constexpr size_t kGwBatchRecords = 10000;
inline constexpr size_t kGwBatchBytes = 16 * 1024 * 1024;
// Room kept in a request for its head and the table's words.
inline constexpr size_t kGwRequestHeadRoom = 4096;
// The volume open mode for reading and writing.
inline constexpr int kGwVolumeReadWrite = 3;

using GwValues = std::vector<std::optional<std::string>>;

// false with a reason for an engine address that is not on this machine.
bool gw_engine_address_ok(const std::string& host, std::string* err);
// The key fields of a constraint text "PRIMARY KEY (A, B)"; empty for
// another constraint.
std::vector<std::string> gw_primary_key_fields(const std::string& constraint_text);
// Whether a field's type text ("STRING PRIMARY") marks the table's key.
bool gw_type_is_primary(const std::string& type_text);
// Whether an engine message is its refusal of a key the table lacks
// ("key '%s' not exists.", "primary key '%s' not found."), which the key operations count as not found.
bool gw_key_missing_message(const std::string& message);
// The records of a full batch for a table of that many bound fields.
size_t gw_batch_records(size_t fields);
// The bytes a record takes in a bulk request.
size_t gw_wire_size(const GwValues& row);

class GwStore {
 public:
  GwStore() = default;
  ~GwStore();
  GwStore(const GwStore&) = delete;
  GwStore& operator=(const GwStore&) = delete;

  // Links to host:port, opens volume and table, binds the fields (engine
  // field names in the order of every row).
  bool open(const std::string& client, const std::string& host, int port, const std::string& volume,
            const std::string& table, const std::vector<std::string>& fields, int language, int charset,
            std::string* err);
  void set_log(GwLog* log) { log_ = log; }
  // Adds a row to the batch, handing the batch to its storing task when
  // it is full; false when the row is refused or an earlier batch failed.
  bool insert(GwValues row, std::string* err);
  // Stores what the batch holds and waits until the engine took it.
  bool flush(std::string* err);
  // By primary key: 1 done, 0 no such record, -1 failed (reason in err).
  int update(const GwValues& row, std::string* err);
  int remove(const GwValues& row, std::string* err);
  int exists(const GwValues& row, std::string* err);
  // Records the engine took (inserted, updated or deleted), once the batch
  // in flight has ended.
  long long stored();
  void close();

 private:
  bool find_key(std::string* err);
  // Hands the batch to its task (after the one before it ended well).
  bool send_batch(std::string* err);
  // Waits for the batch in flight; false with its reason when it failed.
  bool collect(std::string* err);
  bool store_batch(std::vector<GwValues>* batch, std::string* err);
  bool key_of(const GwValues& row, std::vector<std::string>* keys, std::string* err) const;
  // A call by the row's key: 1 done, 0 no such record, -1 failed.
  int by_key(const GwValues& row, const char* call, bool writes,
             const std::function<int(char** keys, int count)>& run, std::string* err);
  void counted(long long n);
  std::string engine_message(const char* call) const;

  T_VRXC_LINK* link_ = nullptr;
  T_VRXC_SESSION* session_ = nullptr;
  T_VRXC_VOLUME* volume_ = nullptr;
  T_VRXC_TABLE* table_ = nullptr;
  char msg_[VRXC_ERROR_BUFFER_SIZE] = "";
  std::string table_name_;
  std::vector<std::string> fields_;
  std::vector<size_t> key_positions_;
  bool key_known_ = false;
  int language_ = 0, charset_ = 0;
  GwLog* log_ = nullptr;
  std::vector<GwValues> batch_;
  size_t batch_bytes_ = 0;
  // Records a full batch holds for the bound fields.
  size_t batch_records_ = kGwBatchRecords;
  // The batch in flight and its task.
  std::vector<GwValues> sending_;
  std::future<bool> in_flight_;
  std::string in_flight_err_;
  // A batch failed: nothing more is sent.
  bool failed_ = false;
  long long stored_ = 0, rows_seen_ = 0;
  // The table's record count at the start, while only inserts ran: a bulk
  // insert that fails half-way may have stored some of its batch, which
  // the count then tells.
  int start_count_ = -1;
  bool only_inserts_ = true;
};

#endif
