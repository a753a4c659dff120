// The Outlook Express mail indexer (see indexer/mail/ml-oe-index.h).
#include "indexer/mail/ml-oe-index.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "indexer/hwzi.h"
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
#include "indexer/mail/ml-mail-sync.h"
#include "indexer/mail/ml-mime.h"
#include "indexer/ts-manager.h"

namespace {

// Size of the three parallel attachment arrays handed to ReadEmail and the count passed with them,
// so the two must change together.
constexpr int kMaxAttachments = 256;
constexpr int kTextLimit = 0x1000000;
constexpr int kFirstYear = 1601, kLastYear = 9999;
// snprintf cuts a longer fault line at this size, terminator included, so a very long store name
// shortens the log line and cannot overrun the buffer.
constexpr size_t kFaultLineSize = 2048;
constexpr char kSearchFolder[] = "Search Folder";
// The array's size counts its closing NUL, so one is taken off: 13 characters are compared. With
// the NUL counted, a name such as "Search Folder1.dbx" would no longer match.
constexpr size_t kSearchFolderLength = sizeof kSearchFolder - 1;

void log(const std::string& text) { writeLog(text, true, true); }

// Polled between the steps of a pass. A function that sees true returns -1, and its callers hand
// that -1 up unchanged, which keeps a requested stop apart from 1, a failure.
bool endRequested() { return mailIndexCheckpoint() != 0; }

// Selects the mail records of one box. Listing the indexed ids and purging a box both use this
// filter, so a change here alters what counts as indexed as well as what gets deleted.
std::string boxExpression(const std::string& box) {
  return "M_BOX_ID = " + mailQuoted(box) + " AND M_TYPE = 'E' AND TYPE = '0'";
}

// The upper-cased text after the last "." of a path, no further back than
// its last "/".
std::string upperExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "/a.b/store" gives an empty text, while
  // "/a.b/Inbox.dbx" gives "DBX".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

// The three fixed names must match exactly, case included; search folders match by prefix,
// whatever follows it.
bool isSkippedStore(const std::string& name) {
  return name == "Folders.dbx" || name == "Offline.dbx" || name == "Pop3uidl.dbx" ||
         name.compare(0, kSearchFolderLength, kSearchFolder) == 0;
}

// Exclusion wins: a folder that is both included and excluded is not wanted.
bool isFolderWanted(const std::string& folderPath) {
  return isOeFolderIncluded(folderPath) && !isOeFolderExcluded(folderPath);
}

// The three boxes Outlook Express keeps even when Folders.dbx leaves them
// out: inbox, deleted items, sent items, in code page 949.
bool isSpecialBox(const std::string& box) {
  // Built once, on the first call. The names are converted because box names are compared byte for
  // byte, and the UTF-8 forms would not match names held in code page 949.
  static const std::string kBoxes[] = {
      utf8ToCp949("\xEB\xB0\x9B\xEC\x9D\x80 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8.dbx"),  // 받은 편지함
      utf8ToCp949("\xEC\xA7\x80\xEC\x9A\xB4 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8.dbx"),  // 지운 편지함
      utf8ToCp949("\xEB\xB3\xB4\xEB\x82\xB8 \xED\x8E\xB8\xEC\xA7\x80\xED\x95\xA8.dbx"),  // 보낸 편지함
  };
  for (const std::string& b : kBoxes)
    if (box == b) return true;
  return false;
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
  // Leaves the records of an unwanted folder in place; purgeFormerOutlookExpressBoxes removes them
  // as a whole box.
  if (!isFolderWanted(folderPath)) return 0;
  std::vector<int32_t> indexed, stored, add, remove;
  std::map<int32_t, int32_t> offsets;
  // Both lists must be complete before they are compared. An empty list after a failed read would
  // make every stored message look new, or every indexed one look vanished and due for deletion.
  if (listIndexedOeMessageIds(tables, box, indexed) != 0) return 0;
  if (endRequested()) return -1;
  if (readDbxMessageIds(path, stored, offsets) != 0) return 0;
  if (endRequested()) return -1;
  diffMessageIds(indexed, stored, add, remove);
  if (endRequested()) return -1;
  // Only -1 ends the work here; after a 1 the deletions below still run, since they need nothing
  // from the additions.
  if (!add.empty() && indexOutlookExpressConditional(tables, path, folderPath, box, add, offsets, mode) == -1)
    return -1;
  if (endRequested()) return -1;
  return deleteOutlookExpressMessages(tables, folderPath, box, remove, mode) == -1 ? -1 : 0;
}

}  // namespace

// Returns 1 with ids untouched when the table or the query fails, so an empty list with 0 really
// means that nothing is indexed for the box.
int listIndexedOeMessageIds(TS_TableSet& tables, const std::string& box, std::vector<int32_t>& ids) {
  TS_Manager* table = tableOrLog(tables, kMailVolume, kMailTable);
  if (table == nullptr) return 1;
  std::vector<std::string> texts;
  if (selectMailValues(table, boxExpression(box), "", "M_ID", texts) != 0) return 1;
  ids.clear();
  // Signed: a store's ids past 0x7FFFFFFF are stored negative.
  for (const std::string& text : texts) ids.push_back(static_cast<int32_t>(strtol(text.c_str(), nullptr, 10)));
  sortDescendingOnce(ids);
  return 0;
}

// Fills ids for the comparison and offsets for the later reads by record position. A message that
// cannot be read is logged and left out of both, and the rest of the store is still listed.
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
  // diffDescending walks lists in descending order, so this list and the indexed one go through
  // the same sort.
  sortDescendingOnce(ids);
  return 0;
}

// Example: indexed 9, 7, 5 against store 9, 8, 5 gives add 8 and remove 7. Both inputs must
// already be in descending order.
int diffMessageIds(const std::vector<int32_t>& indexed, const std::vector<int32_t>& store, std::vector<int32_t>& add,
                   std::vector<int32_t>& remove) {
  diffDescending(indexed, store, add, remove);
  return 0;
}

// Adds one message, attachments first and the mail record last. Returns 0 when it is added or was
// already stored, -1 on a requested stop, and a positive value when the message had to be given
// up.
int indexOutlookExpressMessage(TS_TableSet& tables, DbxReader& reader, const std::string& folderPath,
                               const std::string& box, int32_t recordOffset, int32_t messageId, int mode) {
  // Ties the mail record to its attachments: folder "Inbox", offset 4660 and id 12 give
  // "Inbox\4660|12". The same message at another offset gets another key.
  std::string key = folderPath + "\\" + std::to_string(recordOffset) + "|" + std::to_string(messageId);
  TS_Manager* table = nullptr;
  int begun = beginMailAdd(tables, folderPath + " - " + std::to_string(messageId), key, mode, setCurrentIndexingItem,
                           endRequested, &table);
  // An already stored message is a success for the caller; any other non-zero result is passed on
  // as it is.
  if (begun != 0) return begun == kMailStored ? 0 : begun;
  const char* raw = "";
  int rawLength = 0;
  int64_t received = 0;
  if (reader.ReadEmailDbx(recordOffset, messageId, &rawLength, &raw, kTextLimit, nullptr, &received) != 0) {
    log(std::string("\tError: eDbxReader ReadEmailDbx() Error\n\t") + reader.GetErrorText());
    return 1;
  }
  std::string timeText;
  if (!mailLocalTime(received, kFirstYear, kLastYear, &timeText)) {
    log("\tError: received time Error (" + timeText + ")\n");
    return 1;
  }
  char when[32] = "";
  time_t t = static_cast<time_t>(received);
  // ctime_r ends its text with a line break, so the fallback is a bare line break too.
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
  // The setting counts units of 1024 bytes: 100 allows 102400 bytes of body. A negative setting is
  // raised to 0 first, as the cast would otherwise turn it into a huge limit.
  size_t limit = static_cast<size_t>(std::max(getTextSizeLimitToIndex(), 0)) * 1024;
  size_t kept = cp949CutLength(body, static_cast<size_t>(std::max(bodyLength, 0)), limit);
  log("\tGet body: len = " + std::to_string(kept));
  std::string recTime = mailNowText();
  std::string nameList;
  for (int i = 0; i < count; i++) {
    size_t k = static_cast<size_t>(i);
    nameList += names[k];
    nameList += '|';
    // Each name is followed by a bar, the last one included: two files give "a.txt|b.doc|".
    log("\t" + std::to_string(i) + ": " + names[k]);
    // Only a stop ends the loop; an attachment that fails in another way does not keep the message
    // out of the index.
    if (indexMailAttachment(tables, nullptr, key.c_str(), names[k], data[k], lengths[k], timeText.c_str(),
                            recTime.c_str(), sender, receiver, subject, 1, "E") == -1) {
      // The mail record is not written yet, so on a stop the attachments already added under this
      // key are taken out again; otherwise they would stay behind with no mail to belong to.
      dropMailAttachments(table, key);
      return -1;
    }
  }
  if (endRequested()) {
    dropMailAttachments(table, key);
    return -1;
  }
  return insertMailRecord(table, {key, subject, std::string(body, kept), std::to_string(rawLength), timeText, sender,
                                  receiver, cc, nameList, recTime, "E", std::to_string(messageId), box});
}

// Works through add in its given order, newest ids first. A message that fails is passed over, and
// 1 is returned only when the table or the store cannot be opened.
int indexOutlookExpressConditional(TS_TableSet& tables, const std::string& path, const std::string& folderPath,
                                   const std::string& box, const std::vector<int32_t>& add,
                                   const std::map<int32_t, int32_t>& offsets, int mode) {
  if (tableOrLog(tables, kMailVolume, kMailTable) == nullptr) return 1;
  DbxReader reader;
  if (reader.OpenDbx(path) != 0) {
    log("\tError: eDbxReader OpenDbx(" + path + ") Error\n\t" + reader.GetErrorText());
    return 1;
  }
  for (size_t i = 0; i < add.size(); i++) {
    // While a bulk pass runs, real time takes only the newest few.
    if (mode == kIndexModeRealTime && i >= kMailRealTimeShare && isBulkIndexingActive()) break;
    auto at = offsets.find(add[i]);
    if (at == offsets.end()) continue;
    // Taken afresh for each message and released at the end of the turn, so another writer waits
    // for one message at most and not for the whole store.
    std::unique_lock<std::timed_mutex> lock(indexWriteMutex);
    if (indexOutlookExpressMessage(tables, reader, folderPath, box, at->second, add[i], mode) == -1 ||
        endRequested())
      return -1;
  }
  return 0;
}

int deleteOutlookExpressMessages(TS_TableSet& tables, const std::string& folderPath, const std::string& box,
                                 const std::vector<int32_t>& remove, int mode) {
  // Ids are written as signed decimals, the same form insertMailRecord was given, so a negative id
  // still matches its record.
  std::vector<VanishedMail> gone;
  for (int32_t id : remove)
    gone.push_back({std::to_string(id),
                    "M_ID = '" + std::to_string(id) + "' AND M_BOX_ID = " + mailQuoted(box) + " AND M_TYPE = 'E'"});
  return deleteMailMessages(tables, folderPath, gone, mode, endRequested);
}

// Deletes the records of boxes that no longer belong in the index. A box in the folder list stays
// if its folder is wanted; one missing from the list stays only if it is a special box.
int purgeFormerOutlookExpressBoxes(TS_TableSet& tables) {
  log("Deleting former oe email and attachments...");
  TS_Manager* table = tableOrLog(tables, kMailVolume, kMailTable);
  if (table == nullptr) return 1;
  std::vector<std::string> boxes;
  if (selectMailBoxes(table, "E", boxes) != 0) return 1;
  DbxReader folders;
  // Must succeed before anything is deleted: with no folder list, every box would seem unlisted
  // and all but the special ones would be purged.
  if (folders.LoadFolderList() != 0) {
    log(std::string("cannot set path to dbx\n\t") + folders.GetErrorText());
    return 1;
  }
  for (const std::string& box : boxes) {
    if (endRequested()) return -1;
    std::string folderPath;
    bool keep = folders.GetFolderPathByFile(box, folderPath) == 0 ? isFolderWanted(folderPath) : isSpecialBox(box);
    if (keep) continue;
    log("\tfor " + box);
    if (deleteMailBox(tables, boxExpression(box)) == -1) return -1;
  }
  return 0;
}

// Returns 1 only when the folder list cannot be loaded; trouble with a single store is logged and
// the result stays 0.
int syncOutlookExpressStores(TS_TableSet& tables, const std::set<std::string>& paths, int mode) {
  DbxReader folders;
  if (folders.LoadFolderList() != 0) {
    log(std::string("cannot set path to dbx\n\t") + folders.GetErrorText());
    return 1;
  }
  for (const std::string& path : paths) {
    if (endRequested()) return -1;
    // The try block sits inside the loop so that an exception costs one store and not the whole
    // pass. The message lock and the store's reader are released as the stack unwinds.
    try {
      if (syncStore(tables, folders, path, mode) == -1) return -1;
    } catch (const std::exception&) {
      char line[kFaultLineSize];
      snprintf(line, sizeof line, "Error - OutlookExpress - Exception (%d) : %s",
               mailFaultCode(std::current_exception()), dbxStoreNameOfPath(path).c_str());
      log(line);
    }
  }
  return 0;
}

int indexOEBulk() {
  log("indexOEBulk() start");
  TS_TableSet tables;
  std::set<std::string> paths;
  char err[HWZI_ERRBUF_SIZE] = "";
  std::string root;
  // Stays 1 unless the store root and the folder store both open.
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
          // This error text marks an entry that is passed over by design, so it is not logged. The
          // comparison depends on the reader's exact wording.
          if (std::string(folders.GetErrorText()) != "not necessary box")
            log(std::string("\tError: fDbxReader ReadFolderDbx() Error\n\t") + folders.GetErrorText());
          continue;
        }
        // A folder without a store file has an empty name and adds no path. The set keeps a file
        // named by two folders from being synchronised twice.
        if (file[0] != '\0') paths.insert(dbxStorePath(root, file));
      }
      folders.CloseDbx();
      // The purge runs after the synchronisation and only if no stop was requested. Only -1 counts
      // as a stop: a 1 from either step is logged there and does not change the result.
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

// Sets only the three Outlook Express entries and leaves the other fields of sources as they are.
void bindOutlookExpressIndexer(IndexSources& sources) {
  sources.oeBulk = indexOEBulk;
  sources.oeSync = syncOutlookExpressStores;
  sources.oeStoreRoot = getOeStoreRoot;
}
