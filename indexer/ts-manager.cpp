#include "indexer/ts-manager.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/ts-engine.h"
#include "sys/sy-clock.h"

namespace {

constexpr int kBusyTries = 5;
constexpr int kBusyPauseMs = 1000;
constexpr int kLanguage = 1;  // KOREAN
constexpr int kCharset = 1;   // EUCKR
constexpr int kFirstSelection = 20000;
constexpr int kCompoundLevel = 3;
constexpr int kMetaValueRoom = 40;
constexpr int kMetaText = 24;  // what VRXC_PrintMetaValue may write

T_VRXC_LINK* engineLink = nullptr;
bool engineInitialized = false;

std::string volumePaths[HWZI_VOLUME_COUNT];

bool validVolume(int volumeId) { return volumeId >= 0 && volumeId < HWZI_VOLUME_COUNT; }
std::atomic<void (*)(const char* volume, const char* text)> failureHandler{nullptr};

void setText(char* err, const char* text) { snprintf(err, VRXC_ERROR_BUFFER_SIZE, "%s", text); }

// The first double-quoted text of a volume configuration file; 0, or 1 with
// the reason in detail.
int readQuotedPath(const std::string& file, std::string& out, std::string& detail) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return 1;
  std::string text(1048576, '\0');
  size_t n = fread(text.data(), 1, text.size(), f);
  fclose(f);
  text.resize(n);
  size_t open = text.find('"');
  if (open == std::string::npos) {
    detail = "cannot find '\"'";
    return 1;
  }
  size_t close = text.find('"', open + 1);
  if (close == std::string::npos) {
    detail = "cannot find second '\"'";
    return 1;
  }
  out = text.substr(open + 1, close - open - 1);
  return 0;
}

}  // namespace

const std::map<int, std::string> volumeNames = {
    {HWZI_VOLUME_FILE, "file"}, {HWZI_VOLUME_MAIL, "mail"}, {HWZI_VOLUME_HIST, "hist"}};
const std::map<int, std::string> tableNames = {
    {HWZI_TABLE_DOC, "DOC"},   {HWZI_TABLE_ETC, "ETC"},   {HWZI_TABLE_MUL, "MUL"},
    {HWZI_TABLE_MAIL, "MAIL"}, {HWZI_TABLE_HIST, "HIST"}, {HWZI_TABLE_CHAT, "CHAT"},
    {HWZI_TABLE_HIST_HTML, "HIST_HTML"}, {HWZI_TABLE_UPDATE, "UPDATE"}, {HWZI_TABLE_LABEL, "LABEL"}};

void escapeQueryLiteral(const char* value, std::string& out) {
  out.clear();
  for (const char* p = value ? value : ""; *p; ++p) {
    if (*p == '\\' || *p == '\'' || *p == '?' || *p == '*') out += '\\';
    out += *p;
  }
}

std::string keyExpression(const char* key) {
  std::string escaped;
  escapeQueryLiteral(key, escaped);
  return "KEY = '" + escaped + "'";
}

int readVolumePaths(char* err) {
  // By volume id.
  static const char* const kFiles[HWZI_VOLUME_COUNT] = {"file.rc", "mail.rc", "hist.rc"};
  static const char* const kNames[HWZI_VOLUME_COUNT] = {"file", "mail", "history"};
  for (int i = 0; i < HWZI_VOLUME_COUNT; ++i) {
    std::string detail;
    std::string file = programFolder() + "/../bin/" + kFiles[i];
    if (readQuotedPath(file, volumePaths[i], detail) != 0) {
      snprintf(err, VRXC_ERROR_BUFFER_SIZE, "cannot read volume %s path\n\t%s", kNames[i], detail.c_str());
      return 1;
    }
  }
  return 0;
}

void setEngineFailureHandler(void (*handler)(const char* volume, const char* text)) { failureHandler.store(handler); }

bool isEngineInitialized() { return engineInitialized; }
const std::string& volumePath(int volumeId) { return volumePaths[validVolume(volumeId) ? volumeId : HWZI_VOLUME_FILE]; }
T_VRXC_LINK* engineLinkHandle() { return engineLink; }
void setVolumePathForTests(int volumeId, const std::string& path) {
  if (validVolume(volumeId)) volumePaths[volumeId] = path;
}
void setEngineLinkForTests(T_VRXC_LINK* link) {
  engineLink = link;
  engineInitialized = link != nullptr;
}

int TS_Initialize(char* err, const char* configPath) {
  writeLog("TS_Initialize() start", true, true);
  if (readVolumePaths(err) != 0) return 1;
  if (VRXC_Initialize(err, "TQV", configPath, &engineLink) < 0) return 1;
  engineInitialized = true;
  writeLog("TS_Initialize() end", true, true);
  return 0;
}

int TS_Finalize(char* err) {
  writeLog("TS_Finalize() start", true, true);
  if (VRXC_Finalize(err, engineLink) < 0) return 1;
  engineInitialized = false;
  engineLink = nullptr;
  writeLog("TS_Finalize() end", true, true);
  return 0;
}

void TS_Manager::ownMessages() {
  if (shared_ != nullptr) tsEngine().bindMessage(shared_->session, err_);
}

template <class Call>
int TS_Manager::retried(Call call) {
  ownMessages();
  for (int attempt = 1;; ++attempt) {
    if (call() >= 0) return 0;
    // In a batch a busy write may have changed part of its record: the
    // batch is rolled back instead.
    if (!IsBusy() || (shared_ != nullptr && shared_->batch)) {
      if (auto handler = failureHandler.load()) handler(volumeName_.c_str(), err_);
      return 1;
    }
    writeLog(std::string("\t\tbusy: ") + err_, true, true);
    sy_sleep_ms(kBusyPauseMs);
    if (attempt == kBusyTries) return 1;
  }
}

bool TS_Manager::IsBusy() const { return strstr(err_, "busy") != nullptr; }

void TS_Manager::InitMetaFields(const char* tableName) {
  meta_.clear();
  for (const char* f : {"TIME", "REC_TIME", "EXT_INT", "A_EXT_INT", "RESOL_VALUE", "RUNNING_TIME"}) meta_[f] = false;
  if (strcmp(tableName, "MAIL") == 0) meta_["TYPE"] = false;
}

int TS_Manager::Open(const char* volumeName, const char* tableName) {
  const TsEngineCalls& e = tsEngine();
  volumeName_ = volumeName ? volumeName : "";
  if (e.connect(err_, engineLink, &session_) < 0) return 1;
  e.bindMessage(session_, err_);
  if (e.openVolume(session_, volumeName, 3, &volume_) < 0) {
    std::string first = err_;
    e.disconnect(session_);
    session_ = nullptr;
    setText(err_, first.c_str());
    return 1;
  }
  if (e.openTable(volume_, tableName, &table_) < 0) {
    std::string first = err_;
    e.closeVolume(volume_);
    e.disconnect(session_);
    volume_ = nullptr;
    session_ = nullptr;
    setText(err_, first.c_str());
    if (auto handler = failureHandler.load()) handler(volumeName_.c_str(), err_);
    return 1;
  }
  bound_.clear();
  InitMetaFields(tableName);
  return 0;
}

int TS_Manager::OpenShared(TS_SharedVolume* shared, const char* volumeName, const char* tableName) {
  const TsEngineCalls& e = tsEngine();
  volumeName_ = volumeName ? volumeName : "";
  shared_ = shared;
  ownMessages();
  if (e.openTable(shared->volume, tableName, &table_) < 0) {
    table_ = nullptr;
    shared_ = nullptr;
    if (auto handler = failureHandler.load()) handler(volumeName_.c_str(), err_);
    return 1;
  }
  bound_.clear();
  InitMetaFields(tableName);
  return 0;
}

int TS_Manager::Close() {
  const TsEngineCalls& e = tsEngine();
  ownMessages();
  if (table_ && e.closeTable(table_) < 0) return 1;
  table_ = nullptr;
  // The shared volume and its session belong to the set.
  if (shared_ != nullptr) {
    shared_ = nullptr;
    return 0;
  }
  if (volume_ && e.closeVolume(volume_) < 0) return 1;
  volume_ = nullptr;
  if (session_ && e.disconnect(session_) < 0) return 1;
  session_ = nullptr;
  return 0;
}

int TS_Manager::BindField(const char* fields) {
  if (bound_ == fields) return 0;
  if (retried([&] { return tsEngine().bindField(table_, fields); }) != 0) {
    bound_.clear();
    return 1;
  }
  bound_ = fields;
  return 0;
}

int TS_Manager::GetByID(int id, char** values, int* lengths) {
  return retried([&] { return tsEngine().getByID(table_, id, values, lengths); });
}

int TS_Manager::Select(int* ids, int* filled, int* total, int start, int count, const char* where,
                       const char* order) {
  return retried(
      [&] { return tsEngine().select(table_, ids, filled, total, start, count, where, order, kLanguage, kCharset); });
}

int TS_Manager::GetByExpr(const char* expr, char** values, int* lengths) {
  int id = 0, filled = 0, total = 0;
  if (Select(&id, &filled, &total, 0, 1, expr, "") != 0) return 1;
  if (total == 0 || filled == 0) {
    setText(err_, "doesnot exist");
    return 1;
  }
  return GetByID(id, values, lengths);
}

int TS_Manager::GetByKey(const char* key, char** values, int* lengths) {
  return GetByExpr(keyExpression(key).c_str(), values, lengths);
}

int TS_Manager::GetIDByKey(const char* key, int* id) {
  int first = 0, filled = 0, total = 0;
  if (Select(&first, &filled, &total, 0, 1, keyExpression(key).c_str(), "") != 0) return 1;
  if (total == 0 || filled == 0) {
    setText(err_, "doesnot exist");
    return 1;
  }
  if (total > 1) writeLog(std::string("\tduplicate key (") + std::to_string(total) + " records): " + key, true, true);
  *id = first;
  return 0;
}

int TS_Manager::ExistsByExpr(const char* expr, bool* exists) {
  int id = 0, filled = 0, total = 0;
  if (Select(&id, &filled, &total, 0, 1, expr, "") != 0) return 1;
  *exists = total != 0;
  return 0;
}

int TS_Manager::ExistsByKey(const char* key, bool* exists) {
  return ExistsByExpr(keyExpression(key).c_str(), exists);
}

int TS_Manager::SelectAll(std::vector<int>& ids, int* filled, int* total, int start, int count, const char* where,
                          const char* order) {
  ids.clear();
  *filled = 0;
  std::vector<int> room(static_cast<size_t>(count > 0 ? count : kFirstSelection));
  if (Select(room.data(), filled, total, start, static_cast<int>(room.size()), where, order) != 0) return 1;
  if (count == 0 && *total > *filled) {
    room.assign(static_cast<size_t>(*total), 0);
    if (Select(room.data(), filled, total, start, static_cast<int>(room.size()), where, order) != 0) {
      *filled = 0;
      return 1;
    }
  }
  room.resize(static_cast<size_t>(*filled));
  ids = std::move(room);
  return 0;
}

int TS_Manager::SelectUnranked(std::vector<int>& ids, int* filled, int* total, int count, const char* where) {
  // The engine's search options: -1 with 4 leaves the result unsorted, -1
  // with 1 is ranks as computed in rank order, the state every other
  // search of this table expects.
  constexpr int kOptionCode = -1, kUnsorted = 4, kRanked = 1;
  const auto set = tsEngine().setSearchCondition;
  const bool unsorted = set != nullptr && set(table_, kOptionCode, kUnsorted) == 0;
  int r = SelectAll(ids, filled, total, 0, count, where, "");
  if (unsorted && set(table_, kOptionCode, kRanked) != 0 && r == 0) r = 1;
  return r;
}

int TS_Manager::GetTopByField(const char* where, const char* field, char** values, int* lengths) {
  int id = 0, filled = 0, total = 0;
  std::string order = std::string("ORDER BY ") + field + " DESC";
  if (Select(&id, &filled, &total, 0, 1, where, order.c_str()) != 0) return 1;
  if (BindField(field) != 0) return 1;
  if (filled == 0) {
    setText(err_, "no record");
    return 1;
  }
  if (filled != 1) {
    snprintf(err_, sizeof err_, "wrong filled count (%d)", filled);
    return 1;
  }
  return GetByID(id, values, lengths);
}

int TS_Manager::QXRetrieve(int* ids, unsigned int* ranks, int* matchNumbers, int* filled, int* total, int start,
                           int count, int keywordLimit, char** keywords, int* keywordLengths, int* keywordCount,
                           int keywordSize, const char* where, const char* order) {
  return retried([&] {
    return tsEngine().qxRetrieve(table_, ids, ranks, matchNumbers, filled, total, start, count, keywordLimit, keywords,
                                 keywordLengths, keywordCount, keywordSize, where, order, kLanguage, kCharset);
  });
}

int TS_Manager::CookUserQuery(char* output, int* length, const char* query, int size) {
  ownMessages();
  return tsEngine().cookUserQuery(shared_ != nullptr ? shared_->session : session_, output, length, query, size, kLanguage, kCharset, kCompoundLevel) != 0;
}

int TS_Manager::SummarizeText(const char* keywords, const char* text, int textLength, const char* startMark,
                              const char* endMark, char* output, int size, int* length) {
  ownMessages();
  return tsEngine().summarizeText(shared_ != nullptr ? shared_->session : session_, keywords, text, textLength, startMark, endMark, output, size, length) !=
         0;
}

int TS_Manager::PrintMetaValue(const char* name, int id, char* output, int size) {
  if (!output || size <= 0) {
    setText(err_, "no room for the value");
    return 1;
  }
  output[0] = '\0';
  // One record's value is at most 8 bytes, so the read cannot write past
  // this buffer.
  alignas(8) char value[kMetaValueRoom] = {};
  int bytes = 0, width = 0;
  ownMessages();
  if (tsEngine().readMetaField(table_, name, id, 1, value, sizeof value, &bytes, &width) != 0) return 1;
  return PrintStoredMetaValue(name, value, static_cast<int>(sizeof value), output, size);
}

int TS_Manager::ReadMetaValues(const char* name, int first, int count, void* buffer, int size, int* bytes,
                               int* width) {
  ownMessages();
  return tsEngine().readMetaField(table_, name, first, count, buffer, size, bytes, width) != 0;
}

int TS_Manager::PrintStoredMetaValue(const char* name, const void* stored, int width, char* output, int size) {
  if (!output || size <= 0) {
    setText(err_, "no room for the value");
    return 1;
  }
  output[0] = '\0';
  // The kernel reads a value of its field's width (at most 8 bytes) and
  // prints at most kMetaText bytes.
  alignas(8) char value[kMetaValueRoom] = {};
  if (width > 0) memcpy(value, stored, static_cast<size_t>(width < kMetaValueRoom ? width : kMetaValueRoom));
  char printed[kMetaText] = "";
  if (tsEngine().printMetaValue(table_, name, value, printed) != 0) return 1;
  printed[sizeof printed - 1] = '\0';
  snprintf(output, static_cast<size_t>(size), "%s", printed);
  return 0;
}

int TS_Manager::Insert(char** values, int* lengths) {
  return retried([&] { return tsEngine().insert(table_, values, lengths, kLanguage, kCharset); });
}

int TS_Manager::UpdateByID(int id, char** values, int* lengths) {
  return retried([&] { return tsEngine().updateByID(table_, id, values, lengths, kLanguage, kCharset); });
}

int TS_Manager::UpdateByExpr(const char* where, char** values, int* lengths, int* count) {
  return retried(
      [&] { return tsEngine().updateSelection(table_, where, values, lengths, kLanguage, kCharset, count); });
}

int TS_Manager::UpdateByKey(const char* key, char** values, int* lengths) {
  int count = 0;
  if (UpdateByExpr(keyExpression(key).c_str(), values, lengths, &count) != 0) return 1;
  if (count == 0) {
    setText(err_, "doesnot exist");
    return 1;
  }
  return 0;
}

int TS_Manager::DeleteByID(int id) {
  return retried([&] { return tsEngine().deleteByID(table_, id, 0); });
}

int TS_Manager::DeleteByExpr(const char* where, int* count) {
  return retried([&] { return tsEngine().deleteSelection(table_, where, kLanguage, kCharset, 0, count); });
}

int TS_Manager::DeleteByKey(const char* key) {
  int count = 0;
  if (DeleteByExpr(keyExpression(key).c_str(), &count) != 0) return 1;
  if (count == 0) {
    setText(err_, "doesnot exist");
    return 1;
  }
  return 0;
}

int TS_Manager::GetRecordCount(int* count) {
  ownMessages();
  return tsEngine().getRecordCount(table_, count) != 0 ? 1 : 0;
}

int TS_Manager::RecordRoom(int* count) {
  // The engine's count takes the volume's lock and walks its checks; a
  // page's count asks for the room once a request, and a room a second old
  // only costs a second retrieval when the table outgrew it meanwhile.
  const int64_t now = sy_clock_ms();
  if (!recordRoomKnown_ || now - recordRoomAt_ >= kRecordRoomMs || now < recordRoomAt_) {
    int records = 0;
    if (GetRecordCount(&records) != 0) return 1;
    recordRoom_ = records;
    recordRoomAt_ = now;
    recordRoomKnown_ = true;
  }
  *count = recordRoom_;
  return 0;
}

int TS_Manager::IsMetaField(const char* name, bool* out) const {
  *out = meta_.count(name) != 0;
  return 0;
}

int TS_Manager::LoadMetaField(const char* name) {
  auto it = meta_.find(name);
  if (it == meta_.end() || it->second) return 0;
  ownMessages();
  if (tsEngine().loadMetaField(table_, name) != 0) return 1;
  it->second = true;
  return 0;
}

TS_Manager* TS_TableSet::GetTable(int volumeId, int tableId) {
  if (tableId < 0 || tableId >= kSlots) {
    err_ = "no such table ID";
    return nullptr;
  }
  if (tables_[tableId]) return tables_[tableId];
  return OpenTable(volumeId, tableId);
}

TS_Manager* TS_TableSet::OpenTable(int volumeId, int tableId) {
  auto v = volumeNames.find(volumeId);
  if (v == volumeNames.end()) {
    err_ = "no such volume ID";
    return nullptr;
  }
  auto t = tableNames.find(tableId);
  if (t == tableNames.end() || tableId >= kSlots) {
    err_ = "no such table ID";
    return nullptr;
  }
  TS_Manager* m = new TS_Manager();
  TS_SharedVolume* shared = sharedVolumes_ ? sharedVolume(volumeId, v->second.c_str()) : nullptr;
  if (sharedVolumes_ && shared == nullptr) {
    delete m;
    return nullptr;
  }
  int opened = shared != nullptr ? m->OpenShared(shared, v->second.c_str(), t->second.c_str())
                                 : m->Open(v->second.c_str(), t->second.c_str());
  if (opened != 0) {
    err_ = m->GetErrorText();
    delete m;
    return nullptr;
  }
  writeLog("table " + t->second + " opened", true, true);
  tables_[tableId] = m;
  return m;
}

int TS_TableSet::CloseTable(int tableId) {
  if (tableId < 0 || tableId >= kSlots || !tables_[tableId]) return 0;
  tables_[tableId]->Close();
  delete tables_[tableId];
  tables_[tableId] = nullptr;
  return 0;
}

int TS_TableSet::CloseAll() {
  // An open batch ends with the set: taken back, never half kept.
  for (int v = 0; v < kVolumes; ++v)
    if (InBatch(v)) RollbackBatch(v);
  for (int i = 0; i < kSlots; ++i) CloseTable(i);
  closeShared();
  return 0;
}

TS_SharedVolume* TS_TableSet::sharedVolume(int volumeId, const char* volumeName) {
  if (!validVolume(volumeId)) {
    err_ = "no such volume ID";
    return nullptr;
  }
  if (shared_[volumeId] != nullptr) return shared_[volumeId];
  const TsEngineCalls& e = tsEngine();
  auto* s = new TS_SharedVolume();
  if (e.connect(s->err, engineLinkHandle(), &s->session) < 0) {
    err_ = s->err;
    delete s;
    return nullptr;
  }
  e.bindMessage(s->session, s->err);
  if (e.openVolume(s->session, volumeName, 3, &s->volume) < 0) {
    err_ = s->err;
    e.disconnect(s->session);
    delete s;
    return nullptr;
  }
  shared_[volumeId] = s;
  return s;
}

void TS_TableSet::closeShared() {
  const TsEngineCalls& e = tsEngine();
  for (auto& s : shared_) {
    if (s == nullptr) continue;
    // The volume's handle goes before its session, and the record is
    // freed only after both: the session's message buffer lies in it.
    e.bindMessage(s->session, s->err);
    e.closeVolume(s->volume);
    s->volume = nullptr;
    e.disconnect(s->session);
    s->session = nullptr;
    delete s;
    s = nullptr;
  }
}

bool TS_TableSet::InBatch(int volumeId) const {
  return validVolume(volumeId) && shared_[volumeId] != nullptr && shared_[volumeId]->batch;
}

int TS_TableSet::BeginBatch(int volumeId) {
  const TsEngineCalls& e = tsEngine();
  auto v = volumeNames.find(volumeId);
  if (!sharedVolumes_ || e.beginTransaction == nullptr || v == volumeNames.end()) {
    err_ = "no batch on this table set";
    return 1;
  }
  if (InBatch(volumeId)) {
    err_ = "batch already begun";
    return 1;
  }
  TS_SharedVolume* s = sharedVolume(volumeId, v->second.c_str());
  if (s == nullptr) return 1;
  e.bindMessage(s->session, s->err);
  if (e.beginTransaction(s->volume, 1) < 0) {
    err_ = s->err;
    return 1;
  }
  s->batch = true;
  return 0;
}

TS_SharedVolume* TS_TableSet::openBatch(int volumeId) {
  if (!InBatch(volumeId)) {
    err_ = "no batch begun";
    return nullptr;
  }
  TS_SharedVolume* s = shared_[volumeId];
  tsEngine().bindMessage(s->session, s->err);
  return s;
}

int TS_TableSet::EndBatch(int volumeId) {
  TS_SharedVolume* s = openBatch(volumeId);
  if (s == nullptr) return 1;
  const TsEngineCalls& e = tsEngine();
  if (e.endTransaction(s->volume) < 0) {
    err_ = s->err;
    return 1;
  }
  s->batch = false;
  return 0;
}

int TS_TableSet::RollbackBatch(int volumeId) {
  TS_SharedVolume* s = openBatch(volumeId);
  if (s == nullptr) return 1;
  int r = tsEngine().rollbackTransaction(s->volume);
  s->batch = false;
  if (r < 0) {
    err_ = s->err;
    return 1;
  }
  return 0;
}
