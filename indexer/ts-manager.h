// The engine table layer: one TS_Manager per open engine table, one
// TS_TableSet per user (an indexing thread or a client handle).
//
// A TS_Manager owns a session, a volume and a table; the session's message
// buffer is the manager's error text, so every engine failure text lands
// there. Every record operation returns 0 or 1. An operation whose engine
// call fails with a text containing "busy" is tried up to five times, one
// second apart on the clock of sys/sy-clock.h, each busy try logged as
// "\t\tbusy: " and the text; any other failure returns at once.
//
// Key-based operations match "KEY = '<escaped key>'", where the key has a
// backslash before every backslash, apostrophe, '?' and '*', so every byte
// of a key matches only itself. When several records share a key,
// GetIDByKey gives the first and logs the duplicate.
//
// QXRetrieve is retried like the record operations; CookUserQuery,
// SummarizeText and PrintMetaValue are tried once. The texts they write end
// in a NUL within the size the caller gives.
//
// A set made with shared volumes opens one session and one volume handle
// per volume and opens each of its tables through it, so that a batch (one
// write transaction over many record operations, BeginBatch to EndBatch)
// holds the volume's lock through one handle: another handle of the same
// volume asked for on the holder's thread would wait for itself. Inside a
// batch no operation is retried (a failed write leaves the batch to be
// rolled back), and each manager binds the shared session's message buffer
// to its own error text before each call. CloseAll rolls back an open
// batch, then closes the tables, then each shared volume and its session.
//
// A manager and a set belong to one thread at a time and take no lock.
#ifndef INDEXER_TS_MANAGER_H
#define INDEXER_TS_MANAGER_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "indexer/hwzi.h"

#include "client/hwzm.h"

void escapeQueryLiteral(const char* value, std::string& out);
// "KEY = '...'" of a key.
std::string keyExpression(const char* key);

// The engine link of the process. TS_Initialize first reads the folders of
// the volumes file, mail and hist: the first double-quoted text of
// "<program folder>/../bin/file.rc", "mail.rc" and "hist.rc".
int TS_Initialize(char* err, const char* configPath);
// Reads those three folders alone; 0, or 1 with the reason in err.
int readVolumePaths(char* err);
int TS_Finalize(char* err);
bool isEngineInitialized();
// The folder of volume id 0 (file), 1 (mail) or 2 (hist), read at TS_Initialize.
const std::string& volumePath(int volumeId);
T_VRXC_LINK* engineLinkHandle();
// Test seam: the link the managers connect through.
void setEngineLinkForTests(T_VRXC_LINK* link);
// A volume's folder where no configuration file was read (tests).
void setVolumePathForTests(int volumeId, const std::string& path);

// Called with the volume's name and the text each time an engine call of
// a table fails for good (not busy); none when null. May be set while tables
// are open.
void setEngineFailureHandler(void (*handler)(const char* volume, const char* text));

extern const std::map<int, std::string> volumeNames;
extern const std::map<int, std::string> tableNames;

// One volume handle shared by the tables of a set (see above).
struct TS_SharedVolume {
  T_VRXC_SESSION* session = nullptr;
  T_VRXC_VOLUME* volume = nullptr;
  bool batch = false;  // a write transaction is open on it
  char err[VRXC_ERROR_BUFFER_SIZE] = "";
};

class TS_Manager {
 public:
  int Open(const char* volumeName, const char* tableName);
  // Opens the table through a shared volume handle that is open already.
  int OpenShared(TS_SharedVolume* shared, const char* volumeName, const char* tableName);
  int Close();
  int BindField(const char* fields);
  int GetByID(int id, char** values, int* lengths);
  int GetByKey(const char* key, char** values, int* lengths);
  int GetByExpr(const char* expr, char** values, int* lengths);
  int GetIDByKey(const char* key, int* id);
  int ExistsByExpr(const char* expr, bool* exists);
  int ExistsByKey(const char* key, bool* exists);
  int Select(int* ids, int* filled, int* total, int start, int count, const char* where, const char* order);
  int SelectAll(std::vector<int>& ids, int* filled, int* total, int start, int count, const char* where,
                const char* order);
  // SelectAll from the first match, in the engine's order of evaluation
  // instead of rank order: for callers that want the matches, not a
  // ranking (the grouped counts). The table's searches rank again after it.
  int SelectUnranked(std::vector<int>& ids, int* filled, int* total, int count, const char* where);
  int GetTopByField(const char* where, const char* field, char** values, int* lengths);
  // Ranked retrieval: the arguments go to the engine unchanged.
  int QXRetrieve(int* ids, unsigned int* ranks, int* matchNumbers, int* filled, int* total, int start, int count,
                 int keywordLimit, char** keywords, int* keywordLengths, int* keywordCount, int keywordSize,
                 const char* where, const char* order);
  // The keywords of a user's words as an engine query, in output (size bytes).
  int CookUserQuery(char* output, int* length, const char* query, int size);
  // The text around the keywords, each keyword between the two marks.
  int SummarizeText(const char* keywords, const char* text, int textLength, const char* startMark,
                    const char* endMark, char* output, int size, int* length);
  // The meta value of one record as text, in output (size bytes).
  int PrintMetaValue(const char* name, int id, char* output, int size);
  // The stored meta values of records first .. first+count-1, width bytes
  // each, into buffer (size bytes); *bytes written.
  int ReadMetaValues(const char* name, int first, int count, void* buffer, int size, int* bytes, int* width);
  // One value read by ReadMetaValues (width bytes) as text, in output
  // (size bytes), as PrintMetaValue prints it.
  int PrintStoredMetaValue(const char* name, const void* value, int width, char* output, int size);
  int Insert(char** values, int* lengths);
  int UpdateByID(int id, char** values, int* lengths);
  int UpdateByExpr(const char* where, char** values, int* lengths, int* count);
  int UpdateByKey(const char* key, char** values, int* lengths);
  int DeleteByID(int id);
  int DeleteByExpr(const char* where, int* count);
  int DeleteByKey(const char* key);
  int GetRecordCount(int* count);
  // The record count as the engine gave it at most kRecordRoomMs ago (on
  // the clock of sys/sy-clock.h), asked again after that: the room a
  // retrieval of every match is made with. Records stored or deleted
  // meanwhile are not in it, so it sizes a room and never answers a count;
  // a caller whose matches outgrow it asks again with their total.
  int RecordRoom(int* count);
  static constexpr int64_t kRecordRoomMs = 1000;
  int IsMetaField(const char* name, bool* out) const;
  int LoadMetaField(const char* name);
  const char* GetErrorText() const { return err_; }
  bool IsBusy() const;

 private:
  template <class Call>
  int retried(Call call);
  void InitMetaFields(const char* tableName);
  // The shared session's messages come to this manager's error text.
  void ownMessages();

  char err_[VRXC_ERROR_BUFFER_SIZE] = "";
  std::string volumeName_;
  std::string bound_;
  std::map<std::string, bool> meta_;
  T_VRXC_SESSION* session_ = nullptr;
  T_VRXC_VOLUME* volume_ = nullptr;
  T_VRXC_TABLE* table_ = nullptr;
  TS_SharedVolume* shared_ = nullptr;  // not owned; null for a table of its own
  int recordRoom_ = 0;
  int64_t recordRoomAt_ = 0;
  bool recordRoomKnown_ = false;
};

class TS_TableSet {
 public:
  static constexpr int kSlots = 64;
  static constexpr int kVolumes = HWZI_VOLUME_COUNT;

  TS_TableSet() = default;
  explicit TS_TableSet(bool sharedVolumes) : sharedVolumes_(sharedVolumes) {}
  ~TS_TableSet() { CloseAll(); }
  TS_TableSet(const TS_TableSet&) = delete;
  TS_TableSet& operator=(const TS_TableSet&) = delete;

  TS_Manager* GetTable(int volumeId, int tableId);
  TS_Manager* OpenTable(int volumeId, int tableId);
  int CloseTable(int tableId);
  int CloseAll();
  const char* GetErrorText() const { return err_.c_str(); }

  // A batch on a volume of a set with shared volumes: 0, or 1 with the
  // engine's text in GetErrorText. Begin opens the volume's shared handle
  // when no table has yet; a set without shared volumes, or an engine
  // without span transactions, refuses with 1. End commits; when it fails
  // the batch is still open, to be rolled back.
  int BeginBatch(int volumeId);
  int EndBatch(int volumeId);
  int RollbackBatch(int volumeId);
  bool InBatch(int volumeId) const;

 private:
  TS_SharedVolume* sharedVolume(int volumeId, const char* volumeName);
  // The shared volume of an open batch, its messages bound; null with
  // "no batch begun".
  TS_SharedVolume* openBatch(int volumeId);
  void closeShared();

  TS_Manager* tables_[kSlots] = {};
  std::string err_;
  bool sharedVolumes_ = false;
  TS_SharedVolume* shared_[kVolumes] = {};
};

#endif
