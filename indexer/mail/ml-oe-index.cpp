// The Outlook Express mail indexer (see indexer/mail/ml-oe-index.h).
#include "indexer/mail/ml-oe-index.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "indexer/hz-locks.h"
#include "indexer/ix-control.h"
#include "indexer/ix-eml.h"
#include "indexer/ix-record.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/ix-sweep.h"
#include "indexer/iz-log.h"
#include "indexer/mail/ml-dbx.h"
#include "indexer/mail/ml-dbx-file.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/mail/ml-mime.h"
#include "indexer/ts-manager.h"

namespace {

constexpr int kVolumeMail = 1;
constexpr int kTableMail = 3;
constexpr int kFirstRows = 10000;
constexpr int kMaxAttachments = 256;
constexpr int kTextLimit = 0x1000000;
// A real-time pass while a bulk pass runs adds this many messages a store.
constexpr size_t kRealTimeShare = 3;
constexpr int kFirstYear = 1601, kLastYear = 9999;
constexpr size_t kFaultLineSize = 2048;
constexpr int kNoMemoryCode = 12;
constexpr char kSearchFolder[] = "Search Folder";
constexpr size_t kSearchFolderLength = sizeof kSearchFolder - 1;
const char* const kFields = "KEY TITLE BODY SIZE TIME TYPE SENDER RECEIVER M_CC M_ATTACH_NAME_LIST REC_TIME M_TYPE M_ID M_BOX_ID";

void log(const std::string& text) { writeLog(text, true, true); }

bool endRequested() { return mailIndexCheckpoint() != 0; }

const char* letter(int mode) { return mode == kIndexModeRealTime ? "T" : "B"; }

std::string quoted(const std::string& value) {
  std::string out;
  escapeQueryLiteral(value.c_str(), out);
  return "'" + out + "'";
}

std::string boxExpression(const std::string& box) {
  return "M_BOX_ID = " + quoted(box) + " AND M_TYPE = 'E' AND TYPE = '0'";
}

std::string attachmentsOf(const std::string& mailExpression) {
  return "A_MAIL_KEY in MAIL.{KEY|<" + mailExpression + ">}";
}

// The local 14-digit text of a time, false when its local year lies
// outside 1601-9999 (the text is made all the same, for the log).
bool localTimeText(int64_t seconds, std::string* out) {
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) {
    *out = std::to_string(seconds);
    return false;
  }
  char text[64];
  long long year = static_cast<long long>(tm.tm_year) + 1900;
  snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d%02d", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
           tm.tm_sec);
  *out = text;
  return year >= kFirstYear && year <= kLastYear;
}

std::string nowText() {
  std::string out;
  localTimeText(static_cast<int64_t>(time(nullptr)), &out);
  return out;
}

// The upper-cased text after the last "." of a path, no further back than
// its last "/".
std::string upperExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

bool isSkippedStore(const std::string& name) {
  return name == "Folders.dbx" || name == "Offline.dbx" || name == "Pop3uidl.dbx" ||
         name.compare(0, kSearchFolderLength, kSearchFolder) == 0;
}

bool isFolderWanted(const std::string& folderPath) {
  return isOeFolderIncluded(folderPath) && !isOeFolderExcluded(folderPath);
}

// The three boxes Outlook Express keeps even when Folders.dbx leaves them
// out: inbox, deleted items, sent items, in code page 949.
bool isSpecialBox(const std::string& box) {
  static const std::string kBoxes[] = {
      utf8ToCp949("\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8.dbx"),  // 받은 편지함
      utf8ToCp949("\xEC\xA7\x80\xEC\x9A\xB4 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8.dbx"),  // 지운 편지함
      utf8ToCp949("\xEB\xB3\xB4\xEB\x82\xB8 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8.dbx"),  // 보낸 편지함
  };
  for (const std::string& b : kBoxes)
    if (box == b) return true;
  return false;
}

// Row ids matching where: the first kFirstRows, then all when more matched.
int selectRows(TS_Manager* table, const std::string& where, const char* order, std::vector<int>& ids) {
  int filled = 0, total = 0;
  ids.assign(kFirstRows, 0);
  bool ok = table->Select(ids.data(), &filled, &total, 0, kFirstRows, where.c_str(), order) == 0;
  if (ok && total > filled) {
    ids.assign(static_cast<size_t>(total), 0);
    ok = table->Select(ids.data(), &filled, &total, 0, total, where.c_str(), order) == 0;
  }
  if (!ok) {
    log(engineFailure("Select", table));
    return 1;
  }
  ids.resize(static_cast<size_t>(std::max(filled, 0)));
  return 0;
}

void sortDescendingOnce(std::vector<int32_t>& ids) {
  std::sort(ids.begin(), ids.end(), [](int32_t a, int32_t b) { return a > b; });
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

int faultCode(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return kNoMemoryCode;
  if (const IndexingFault* f = dynamic_cast<const IndexingFault*>(&e)) return f->code();
  return -1;
}

// The attachment records of a message whose own record was not inserted.
void dropAttachments(TS_Manager* table, const std::string& key) {
  int count = 0;
  std::string expr = "A_MAIL_KEY = " + quoted(key);
  if (table->DeleteByExpr(expr.c_str(), &count) != 0) log(engineFailure("Delete", table));
}

// One store path of a synchronisation: 0, 1 or -1.
int syncStore(TS_TableSet& tables, DbxReader& folders, const std::string& path, int mode) {
  if (upperExtension(path) != "DBX") return 0;
  std::string box = dbxStoreNameOfPath(path);
  if (isSkippedStore(box)) return 0;
  if (mode == kIndexModeRealTime) log("detect dbx: " + path);
  std::string folderPath;
  if (folders.GetFolderPathByFile(box, folderPath) != 0) {
    log("\tError: cannot get path to dbx '" + box + "'\n\t" + folders.GetErrorText());
    return 0;
  }
  if (!isFolderWanted(folderPath)) return 0;
  std::vector<int32_t> indexed, stored, add, remove;
  std::map<int32_t, int32_t> offsets;
  if (listIndexedOeMessageIds(tables, box, indexed) != 0) return 0;
  if (endRequested()) return -1;
  if (readDbxMessageIds(path, stored, offsets) != 0) return 0;
  if (endRequested()) return -1;
  diffMessageIds(indexed, stored, add, remove);
  if (endRequested()) return -1;
  if (!add.empty() && indexOutlookExpressConditional(tables, path, folderPath, box, add, offsets, mode) == -1)
    return -1;
  if (endRequested()) return -1;
  return deleteOutlookExpressMessages(tables, folderPath, box, remove, mode) == -1 ? -1 : 0;
}

}  // namespace

size_t cp949CutLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t at = 0;
  while (at < limit) {
    // A lead byte (0x81-0xFE) starts a character of two bytes.
    unsigned char c = static_cast<unsigned char>(text[at]);
    size_t width = c >= 0x81 && c <= 0xFE ? 2 : 1;
    if (at + width > limit) break;
    at += width;
  }
  return at;
}

int listIndexedOeMessageIds(TS_TableSet& tables, const std::string& box, std::vector<int32_t>& ids) {
  TS_Manager* table = tableOrLog(tables, kVolumeMail, kTableMail);
  if (table == nullptr) return 1;
  std::vector<int> rows;
  if (selectRows(table, boxExpression(box), "", rows) != 0) return 1;
  if (table->BindField("M_ID") != 0) {
    log(engineFailure("Bind", table));
    return 1;
  }
  ids.clear();
  for (int row : rows) {
    char* v[1] = {nullptr};
    int n[1] = {0};
    if (table->GetByID(row, v, n) != 0) {
      log(engineFailure("GetByID", table));
      return 1;
    }
    std::string text(v[0] != nullptr ? v[0] : "", v[0] != nullptr && n[0] > 0 ? static_cast<size_t>(n[0]) : 0);
    // Signed: a store's ids past 0x7FFFFFFF are stored negative.
    ids.push_back(static_cast<int32_t>(strtol(text.c_str(), nullptr, 10)));
  }
  sortDescendingOnce(ids);
  return 0;
}

int readDbxMessageIds(const std::string& path, std::vector<int32_t>& ids, std::map<int32_t, int32_t>& offsets) {
  DbxReader reader;
  if (reader.OpenDbx(path) != 0) {
    log("\tError: eDbxReader OpenDbx(" + path + ") Error\n\t" + reader.GetErrorText());
    return 1;
  }
  ids.clear();
  offsets.clear();
  for (int i = 0; i < reader.GetCount(); i++) {
    int32_t offset = 0, id = 0;
    if (reader.ReadEmailDbx(i, &offset, &id, nullptr, nullptr, kTextLimit, nullptr, nullptr) != 0) {
      log(std::string("\tError: eDbxReader ReadEmailDbx() Error\n\t") + reader.GetErrorText());
      continue;
    }
    // An id named twice keeps the offset met first.
    if (offsets.emplace(id, offset).second) ids.push_back(id);
  }
  reader.CloseDbx();
  sortDescendingOnce(ids);
  return 0;
}

int diffMessageIds(const std::vector<int32_t>& indexed, const std::vector<int32_t>& store, std::vector<int32_t>& add,
                   std::vector<int32_t>& remove) {
  add.clear();
  remove.clear();
  size_t i = 0, s = 0;
  while (i < indexed.size() && s < store.size()) {
    if (indexed[i] == store[s]) {
      i++;
      s++;
    } else if (indexed[i] < store[s]) {
      add.push_back(store[s++]);
    } else {
      remove.push_back(indexed[i++]);
    }
  }
  remove.insert(remove.end(), indexed.begin() + static_cast<long>(i), indexed.end());
  add.insert(add.end(), store.begin() + static_cast<long>(s), store.end());
  return 0;
}

int indexOutlookExpressMessage(TS_TableSet& tables, DbxReader& reader, const std::string& folderPath,
                               const std::string& box, int32_t recordOffset, int32_t messageId, int mode) {
  std::string item = folderPath + " - " + std::to_string(messageId);
  setCurrentIndexingItem(item);
  log(std::string(letter(mode)) + " add: " + item);
  if (endRequested()) return -1;
  TS_Manager* table = tableOrLog(tables, kVolumeMail, kTableMail);
  if (table == nullptr) return 1;
  std::string key = folderPath + "\\" + std::to_string(recordOffset) + "|" + std::to_string(messageId);
  bool stored = false;
  if (table->ExistsByKey(key.c_str(), &stored) != 0) {
    log(engineFailure("ExistsByExpr", table));
    return 1;
  }
  if (stored) {
    log("\tPass");
    return 0;
  }
  const char* raw = "";
  int rawLength = 0;
  int64_t received = 0;
  if (reader.ReadEmailDbx(recordOffset, messageId, &rawLength, &raw, kTextLimit, nullptr, &received) != 0) {
    log(std::string("\tError: eDbxReader ReadEmailDbx() Error\n\t") + reader.GetErrorText());
    return 1;
  }
  std::string timeText;
  if (!localTimeText(received, &timeText)) {
    log("\tError: received time Error (" + timeText + ")\n");
    return 1;
  }
  char when[32] = "";
  time_t t = static_cast<time_t>(received);
  log(std::string("\trt: ") + (ctime_r(&t, when) != nullptr ? when : "\n"));
  if (endRequested()) return -1;
  const char *subject = "", *sender = "", *receiver = "", *cc = "", *body = "";
  int64_t date = 0;
  int bodyLength = 0, count = 0;
  std::vector<const char*> names(kMaxAttachments), data(kMaxAttachments);
  std::vector<int> lengths(kMaxAttachments);
  if (reader.ReadEmail(raw, rawLength, &subject, &date, &sender, &receiver, &cc, &bodyLength, &body, kMaxAttachments,
                       names.data(), lengths.data(), data.data(), &count) != 0) {
    log(std::string("\tError: eDbxReader ReadEmail() Error\n\t") + reader.GetErrorText());
    return 1;
  }
  size_t limit = static_cast<size_t>(std::max(getTextSizeLimitToIndex(), 0)) * 1024;
  size_t kept = cp949CutLength(body, static_cast<size_t>(std::max(bodyLength, 0)), limit);
  log("\tGet body: len = " + std::to_string(kept));
  std::string recTime = nowText();
  std::string nameList;
  for (int i = 0; i < count; i++) {
    size_t k = static_cast<size_t>(i);
    nameList += names[k];
    nameList += '|';
    log("\t" + std::to_string(i) + ": " + names[k]);
    if (indexMailAttachment(tables, nullptr, key.c_str(), names[k], data[k], lengths[k], timeText.c_str(),
                            recTime.c_str(), sender, receiver, subject, 1, "E") == -1) {
      dropAttachments(table, key);
      return -1;
    }
  }
  if (endRequested()) {
    dropAttachments(table, key);
    return -1;
  }
  RecordValues v;
  v.add(key);
  v.add(subject);
  v.add(std::string(body, kept));
  v.add(std::to_string(rawLength));
  v.add(timeText);
  v.add("0");
  v.add(sender);
  v.add(receiver);
  v.add(cc);
  v.add(nameList);
  v.add(recTime);
  v.add("E");
  v.add(std::to_string(messageId));
  v.add(box);
  if (writeRecord(table, "Insert", kFields, v, [&](char** p, int* n) { return table->Insert(p, n); }) != 0) {
    dropAttachments(table, key);
    return 1;
  }
  log("\tInsert record");
  return 0;
}

int indexOutlookExpressConditional(TS_TableSet& tables, const std::string& path, const std::string& folderPath,
                                   const std::string& box, const std::vector<int32_t>& add,
                                   const std::map<int32_t, int32_t>& offsets, int mode) {
  if (tableOrLog(tables, kVolumeMail, kTableMail) == nullptr) return 1;
  DbxReader reader;
  if (reader.OpenDbx(path) != 0) {
    log("\tError: eDbxReader OpenDbx(" + path + ") Error\n\t" + reader.GetErrorText());
    return 1;
  }
  for (size_t i = 0; i < add.size(); i++) {
    // While a bulk pass runs, real time takes only the newest few.
    if (mode == kIndexModeRealTime && i >= kRealTimeShare && isBulkIndexingActive()) break;
    auto at = offsets.find(add[i]);
    if (at == offsets.end()) continue;
    std::unique_lock<std::timed_mutex> lock(indexWriteMutex);
    if (indexOutlookExpressMessage(tables, reader, folderPath, box, at->second, add[i], mode) == -1 ||
        endRequested())
      return -1;
  }
  return 0;
}

int deleteOutlookExpressMessages(TS_TableSet& tables, const std::string& folderPath, const std::string& box,
                                 const std::vector<int32_t>& remove, int mode) {
  TS_Manager* table = tableOrLog(tables, kVolumeMail, kTableMail);
  if (table == nullptr) return 1;
  for (int32_t id : remove) {
    log(std::string(letter(mode)) + " del: " + folderPath + " - " + std::to_string(id));
    if (endRequested()) return -1;
    std::string mail = "M_ID = '" + std::to_string(id) + "' AND M_BOX_ID = " + quoted(box) + " AND M_TYPE = 'E'";
    int count = 0;
    if (table->DeleteByExpr(attachmentsOf(mail).c_str(), &count) != 0) {
      log(engineFailure("Delete", table));
      continue;
    }
    if (table->DeleteByExpr(mail.c_str(), &count) != 0) log(engineFailure("Delete", table));
  }
  return 0;
}

int purgeFormerOutlookExpressBoxes(TS_TableSet& tables) {
  log("Deleting former oe email and attachments...");
  TS_Manager* table = tableOrLog(tables, kVolumeMail, kTableMail);
  if (table == nullptr) return 1;
  std::vector<int> rows;
  if (selectRows(table, "M_TYPE = 'E' AND TYPE = '0'", "GROUP BY M_BOX_ID", rows) != 0) return 1;
  DbxReader folders;
  if (folders.LoadFolderList() != 0) {
    log(std::string("cannot set path to dbx\n\t") + folders.GetErrorText());
    return 1;
  }
  std::vector<std::string> boxes;
  for (int row : rows) {
    if (endRequested()) return -1;
    if (table->BindField("M_BOX_ID") != 0) {
      log(engineFailure("BindField", table));
      return 1;
    }
    char* v[1] = {nullptr};
    int n[1] = {0};
    if (table->GetByID(row, v, n) != 0) {
      log(engineFailure("GetByID", table));
      return 1;
    }
    boxes.emplace_back(v[0] != nullptr ? v[0] : "", v[0] != nullptr && n[0] > 0 ? static_cast<size_t>(n[0]) : 0);
  }
  for (const std::string& box : boxes) {
    std::string folderPath;
    bool keep = folders.GetFolderPathByFile(box, folderPath) == 0 ? isFolderWanted(folderPath) : isSpecialBox(box);
    if (keep) continue;
    log("\tfor " + box);
    int deleted = 0;
    std::string expr = boxExpression(box);
    if (deleteRecordsByExpr(kPassMail, tables, kVolumeMail, kTableMail, attachmentsOf(expr).c_str(), &deleted) == -1 ||
        deleteRecordsByExpr(kPassMail, tables, kVolumeMail, kTableMail, expr.c_str(), &deleted) == -1)
      return -1;
  }
  return 0;
}

int syncOutlookExpressStores(TS_TableSet& tables, const std::set<std::string>& paths, int mode) {
  DbxReader folders;
  if (folders.LoadFolderList() != 0) {
    log(std::string("cannot set path to dbx\n\t") + folders.GetErrorText());
    return 1;
  }
  for (const std::string& path : paths) {
    if (endRequested()) return -1;
    try {
      if (syncStore(tables, folders, path, mode) == -1) return -1;
    } catch (const std::exception& e) {
      char line[kFaultLineSize];
      snprintf(line, sizeof line, "Error - OutlookExpress - Exception (%d) : %s", faultCode(e),
               dbxStoreNameOfPath(path).c_str());
      log(line);
    }
  }
  return 0;
}

int indexOEBulk() {
  log("indexOEBulk() start");
  TS_TableSet tables;
  std::set<std::string> paths;
  char err[2048] = "";
  std::string root;
  int result = 1;
  if (getOeStoreRoot(err, root) != 0) {
    log(std::string("\tError: cannot read dbx dir\n\t") + err);
  } else {
    log("oe dbx dir: " + root);
    DbxReader folders;
    if (folders.OpenDbx(root + "/" + OE_FOLDER_STORE) != 0) {
      log(std::string("\tError: fDbxReader OpenDbx() Error\n\t") + folders.GetErrorText());
    } else {
      for (int i = 0; i < folders.GetCount(); i++) {
        const char *file = "", *name = "";
        int32_t id = 0, parent = 0;
        if (folders.ReadFolderDbx(i, &file, &name, &id, &parent) != 0) {
          if (std::string(folders.GetErrorText()) != "not necessary box")
            log(std::string("\tError: fDbxReader ReadFolderDbx() Error\n\t") + folders.GetErrorText());
          continue;
        }
        if (file[0] != '\0') paths.insert(dbxStorePath(root, file));
      }
      folders.CloseDbx();
      if (syncOutlookExpressStores(tables, paths, kIndexModeBulk) == -1 || endRequested() ||
          purgeFormerOutlookExpressBoxes(tables) == -1)
        result = -1;
      else
        result = endRequested() ? -1 : 0;
    }
  }
  tables.CloseAll();
  log("indexOEBulk() end");
  return result;
}

void bindOutlookExpressIndexer(IndexSources& sources) {
  sources.oeBulk = indexOEBulk;
  sources.oeSync = syncOutlookExpressStores;
  sources.oeStoreRoot = getOeStoreRoot;
}
