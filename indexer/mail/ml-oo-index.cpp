// The Outlook mail indexer (see indexer/mail/ml-oo-index.h).
#include "indexer/mail/ml-oo-index.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <new>

#include "indexer/hz-locks.h"
#include "indexer/ix-control.h"
#include "indexer/ix-eml.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-record.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/ix-sweep.h"
#include "indexer/iz-log.h"
#include "indexer/iz-mutex.h"
#include "indexer/mail/ml-mail-sync.h"
#include "indexer/mail/ml-outlook.h"
#include "indexer/ts-manager.h"

namespace {

// Walks the folders of an OutlookSource and, for each included one, compares the ids in the index
// with those in the folder, adds what is new and then deletes what is gone. syncFolders() is the
// shared path: the bulk pass runs it over the stores it has listed and then sweeps boxes the walk
// did not see, while syncOfficeOutlookFolders() runs it over the given stores without a sweep. A
// -1 from a step is passed up and ends the pass; within the walk, other failures cost a message or
// a folder. The hooks are shared state behind hooksLock, and messages are added under
// indexWriteMutex.
constexpr int kFaultTextSize = 2048;
// A local year after 1970 and before 10000.
constexpr int kFirstYear = 1971, kLastYear = 9999;

std::mutex hooksLock;
OutlookIndexerHooks hooks = defaultOutlookIndexerHooks();

// Returns a copy, so the lock is not held while a hook runs and a caller keeps one consistent set
// for its own duration.
OutlookIndexerHooks currentHooks() {
  std::lock_guard<std::mutex> hold(hooksLock);
  return hooks;
}

void log(const std::string& text) { writeLog(text, true, true); }

// One condition serves both for listing a box's ids and for deleting the box, so the two agree on
// which records belong to it. TYPE '0' restricts it to the messages' own records.
std::string boxExpression(const std::string& box) {
  return "M_BOX_ID = " + mailQuoted(box) + " AND M_TYPE = 'O' AND TYPE = '0'";
}

// What a synchronisation saw of the folders, for the bulk pass's sweep.
struct SyncSeen {
  std::set<std::string> boxes;  // folders visited that the settings include
  OutlookWalkReport walk;
};

// Gives 0 or -1. A folder that cannot be listed, or whose work throws, is skipped and the walk
// goes on. On -1 the breaks leave the loops normally, so EndFolders() and EndStores() still run.
// seen is null when no sweep follows.
int syncFolders(const OutlookIndexerHooks& h, OutlookSource& r, TS_TableSet& tables,
                const std::set<std::string>& stores, int mode, SyncSeen* seen) {
  r.BeginStores();
  std::string store, storeId;
  int result = 0;
  while (result == 0 && r.NextStore(&store, &storeId) == 0) {
    if (!stores.count(store) || r.BeginFolders() != 0) continue;
    std::string name, path, box, parent;
    while (r.NextFolder(&name, &path, &box, &parent) == 0) {
      if (h.checkpoint()) {
        result = -1;
        break;
      }
      std::string folderPath = store + "\\" + path;
      try {
        // A folder the settings leave out is skipped before it is noted in seen, so the bulk sweep
        // treats its box as a former one.
        if (!h.folderIncluded(folderPath) || h.folderExcluded(folderPath)) continue;
        // Noted before anything is listed: if a listing below fails, the sweep still knows that
        // the folder exists and keeps its records.
        if (seen != nullptr) seen->boxes.insert(box);
        std::vector<std::string> indexed, held, add, remove;
        if (listIndexedOoMessageIds(tables, box, indexed) != 0) continue;
        if (h.checkpoint()) {
          result = -1;
          break;
        }
        // A failed read must not reach the comparison: with held empty, every indexed id would
        // count as vanished and be deleted.
        if (readOutlookFolderMessageIds(r, held) != 0) continue;
        if (h.checkpoint()) {
          result = -1;
          break;
        }
        diffMessageIdTexts(indexed, held, add, remove);
        if (h.checkpoint()) {
          result = -1;
          break;
        }
        // Only -1 stops here; after a 1 the vanished messages are still deleted.
        if (!add.empty() && indexOfficeOutlookConditional(tables, r, folderPath, box, add, mode) == -1) {
          result = -1;
          break;
        }
        if (h.checkpoint()) {
          result = -1;
          break;
        }
        if (deleteOfficeOutlookMessages(tables, folderPath, box, remove, mode) == -1) {
          result = -1;
          break;
        }
      } catch (...) {
        char line[kFaultTextSize];
        // snprintf() cuts a long folder path to fit the buffer, so the log line may end early but
        // cannot overrun it.
        snprintf(line, sizeof line, "Error - Office Outlook - Exception (%d) : %s",
                 mailFaultCode(std::current_exception()), folderPath.c_str());
        log(line);
      }
    }
    r.EndFolders();
  }
  r.EndStores();
  if (seen != nullptr) seen->walk = r.walkReport();
  return result;
}

// The store part (record key) of a box's entry-id text, or empty.
std::string storeOfBox(const std::string& box) {
  std::string id;
  // 48 hexadecimal characters are 24 bytes: 4 are skipped, the next 16 are the store's record key
  // and the last 4 are not used. The key is thus characters 8 to 39 of the text, counted from 0.
  if (box.size() != 48 || hexDecode(box, &id) != 0) return std::string();
  return id.substr(4, 16);
}

// The sweep of the bulk pass: 0, 1 or -1.
int purgeFormerOutlookBoxes(const OutlookIndexerHooks& h, TS_TableSet& tables, const SyncSeen& seen) {
  log("Deleting former oo email and attachments...");
  TS_Manager* table = tableOrLog(tables, kMailVolume, kMailTable);
  if (table == nullptr) return 1;
  std::vector<std::string> boxes;
  if (selectMailBoxes(table, "O", boxes) != 0) return 1;
  for (const std::string& box : boxes) {
    if (h.checkpoint()) return -1;
    if (seen.boxes.count(box)) continue;
    std::string store = storeOfBox(box);
    // A store opened but not listed: its folders are unknown, so are its
    // boxes; as are those of every store when one could not be opened.
    if (seen.walk.cut.count(store)) continue;
    // Say store A was read whole and store B could not be opened: an unseen box of A is deleted
    // and one of B is kept. Had every store opened, a box of a store missing from the walk would
    // be deleted.
    if (!seen.walk.whole.count(store) && seen.walk.unopened) continue;
    log("\tfor " + box);
    if (deleteMailBox(tables, boxExpression(box)) == -1) return -1;
  }
  return 0;
}

}  // namespace

OutlookIndexerHooks defaultOutlookIndexerHooks() {
  OutlookIndexerHooks h;
  // Every pass gets a reader of its own, owned through the pointer, so passes share no walk
  // position.
  h.newSource = [] { return std::unique_ptr<OutlookSource>(new OutlookReader()); };
  h.checkpoint = mailIndexCheckpoint;
  h.folderIncluded = isOoFolderIncluded;
  h.folderExcluded = isOoFolderExcluded;
  h.textSizeLimitKb = getTextSizeLimitToIndex;
  h.bulkActive = isBulkIndexingActive;
  h.currentItem = setCurrentIndexingItem;
  return h;
}

// The indexing functions fetch their own copies through currentHooks(), so a change during a pass
// would leave it working with two different sets.
void setOutlookIndexerHooks(const OutlookIndexerHooks& h) {
  std::lock_guard<std::mutex> hold(hooksLock);
  hooks = h;
}

int indexOOBulk() {
  log("indexOOBulk() start");
  OutlookIndexerHooks h = currentHooks();
  TS_TableSet tables;
  std::set<std::string> stores;
  std::unique_ptr<OutlookSource> source = h.newSource();
  // This first walk only collects the store names, so that syncFolders() can use the same name
  // filter for the bulk pass as for a chosen set.
  source->BeginStores();
  std::string name, id;
  while (source->NextStore(&name, &id) == 0) stores.insert(name);
  source->EndStores();
  SyncSeen seen;
  // One reader for both walks: with one store its file is opened once.
  int result = syncFolders(h, *source, tables, stores, kIndexModeBulk, &seen) == -1 || h.checkpoint() ? -1 : 0;
  // The sweep needs a walk that ran to its end: after a stop, folders not yet visited would be
  // missing from seen and look gone. A 1 from the sweep is not passed on.
  if (result == 0 && purgeFormerOutlookBoxes(h, tables, seen) == -1) result = -1;
  if (result == 0 && h.checkpoint()) result = -1;
  tables.CloseAll();
  log("indexOOBulk() end");
  return result;
}

int syncOfficeOutlookFolders(TS_TableSet& tables, std::set<std::string> stores, int mode) {
  OutlookIndexerHooks h = currentHooks();
  std::unique_ptr<OutlookSource> source = h.newSource();
  // No sweep follows, since a walk over chosen stores says nothing about the boxes of the others.
  return syncFolders(h, *source, tables, stores, mode, nullptr);
}

// The result tells an empty box (0, no ids) from a table that could not be read (1). syncFolders()
// skips the folder on 1; otherwise every message in it would look new.
int listIndexedOoMessageIds(TS_TableSet& tables, const std::string& box, std::vector<std::string>& ids) {
  ids.clear();
  TS_Manager* table = tableOrLog(tables, kMailVolume, kMailTable);
  if (table == nullptr) return 1;
  if (selectMailValues(table, boxExpression(box), "", "M_ID", ids) != 0) return 1;
  // The engine's order of texts need not be the bytes' order the merge
  // relies on.
  sortDescendingOnce(ids);
  return 0;
}

// Reads whichever folder the source's walk stands on, so it must be called between NextFolder()
// calls and before the walk is ended.
int readOutlookFolderMessageIds(OutlookSource& source, std::vector<std::string>& ids) {
  ids.clear();
  if (source.BeginMessages() != 0) return 1;
  std::string id;
  while (source.NextMessage(&id) == 0) ids.push_back(id);
  source.EndMessages();
  sortDescendingOnce(ids);
  return 0;
}

// Both inputs must be descending with each id once. With indexed {C, B} and folder {D, B}, D goes
// to add, C to remove, and B is left alone.
int diffMessageIdTexts(const std::vector<std::string>& indexed, const std::vector<std::string>& folder,
                       std::vector<std::string>& add, std::vector<std::string>& remove) {
  diffDescending(indexed, folder, add, remove);
  return 0;
}

int indexOfficeOutlookConditional(TS_TableSet& tables, OutlookSource& source, const std::string& folderPath,
                                  const std::string& box, const std::vector<std::string>& add, int mode) {
  OutlookIndexerHooks h = currentHooks();
  if (tableOrLog(tables, kMailVolume, kMailTable) == nullptr) return 1;
  // The reader may read ahead what this loop asks for: while a bulk pass
  // runs, a real-time pass asks for its share only.
  bool share = mode == kIndexModeRealTime && h.bulkActive();
  source.PrefetchMails(share && add.size() > kMailRealTimeShare
                           ? std::vector<std::string>(add.begin(), add.begin() + kMailRealTimeShare)
                           : add,
                       kOutlookAttachmentsPerMessage);
  for (size_t i = 0; i < add.size(); i++) {
    // The bulk state is asked again for each message, so a bulk pass starting midway cuts this
    // loop short, and one ending midway lets it go past the prefetched share. Messages left out
    // are still absent from the index, so a later comparison finds them again.
    if (mode == kIndexModeRealTime && i >= kMailRealTimeShare && h.bulkActive()) break;
    if (lockMutex(indexWriteMutex, kMutexInfinite) != 0) {
      log("\tError: cannot lock in indexOfficeOutlookConditional()\n\terror code is " + std::to_string(errno));
      return 1;
    }
    // Takes over the mutex locked above and releases it at the end of each round, on the returns
    // and on an exception, so other writers get a turn between messages.
    std::unique_lock<std::timed_mutex> hold(indexWriteMutex, std::adopt_lock);
    // A message that fails with 1 does not stop the loop; the next one follows.
    if (indexOfficeOutlookMessage(tables, source, folderPath, box, add[i], mode) == -1 || h.checkpoint()) return -1;
  }
  return 0;
}

// The message is read and its time checked before anything is written, so a refusal there leaves
// nothing to undo. Then come the attachments and last the message's record.
int indexOfficeOutlookMessage(TS_TableSet& tables, OutlookSource& source, const std::string& folderPath,
                              const std::string& box, const std::string& id, int mode) {
  OutlookIndexerHooks h = currentHooks();
  std::string key = folderPath + "\\" + id;
  TS_Manager* table = nullptr;
  int begun = beginMailAdd(
      tables, folderPath + " - " + id, key, mode, h.currentItem, [&] { return h.checkpoint() != 0; }, &table);
  // kMailStored counts as done, so the message is not read again; any other non-zero result goes
  // to the caller unchanged.
  if (begun != 0) return begun == kMailStored ? 0 : begun;
  OutlookMail mail;
  if (source.ReadMailById(id, &mail, kOutlookAttachmentsPerMessage) != 0) {
    log("\tError: ooReader ReadMailById() Error\n\t" + source.GetErrorText());
    return 1;
  }
  std::string when;
  // An entry that is no readable message arrives with time 0, which is 1969 or 1970 in local time,
  // below kFirstYear, and is therefore refused here.
  if (!mailLocalTime(mail.time, kFirstYear, kLastYear, &when)) {
    log("\tError: received time Error (" + when + ")\n");
    return 1;
  }
  char stamp[64] = "";
  time_t t = static_cast<time_t>(mail.time);
  log(std::string("\trt: ") + (ctime_r(&t, stamp) != nullptr ? stamp : ""));
  // A negative setting becomes 0; cast directly to size_t it would be a huge limit. A setting of 2
  // allows 2048 bytes, and if a two-byte character starts at offset 2047, the body is cut to 2047.
  size_t limit = static_cast<size_t>(std::max(h.textSizeLimitKb(), 0)) * 1024;
  size_t length = cp949CutLength(mail.body.data(), mail.body.size(), limit);
  log("\tGet body: len = " + std::to_string(length));
  std::string recTime = mailNowText();

  // Attachment records are written first; until the message's own record
  // is in, any of them is taken out again on the way out.
  bool attached = false;
  auto dropAttachments = [&]() {
    if (attached) dropMailAttachments(table, key);
  };
  std::string nameList;
  for (size_t i = 0; i < mail.names.size(); i++) {
    nameList += mail.names[i] + "|";
    log("\t" + std::to_string(i) + ": " + mail.names[i]);
    // Set before the call, because a call that ends with -1 may already have written something
    // that has to be removed.
    attached = true;
    // Only -1 ends the message. After any other result the loop goes on, and the attachment's name
    // stays in nameList.
    if (indexMailAttachment(tables, nullptr, key.c_str(), mail.names[i].c_str(), mail.data[i].data(),
                            static_cast<int>(mail.data[i].size()), when.c_str(), recTime.c_str(), mail.sender.c_str(),
                            mail.to.c_str(), mail.subject.c_str(), 1, "O") == -1) {
      dropAttachments();
      return -1;
    }
  }
  // Last chance to stop before the message's own record is written; the attachments already in are
  // taken out first.
  if (h.checkpoint()) {
    dropAttachments();
    return -1;
  }
  return insertMailRecord(table, {key, mail.subject, mail.body.substr(0, length), std::to_string(mail.size), when,
                                  mail.sender, mail.to, mail.cc, nameList, recTime, "O", id, box});
}

int deleteOfficeOutlookMessages(TS_TableSet& tables, const std::string& folderPath, const std::string& box,
                                const std::vector<std::string>& remove, int mode) {
  OutlookIndexerHooks h = currentHooks();
  std::vector<VanishedMail> gone;
  for (const std::string& id : remove)
    gone.push_back({id, "M_ID = " + mailQuoted(id) + " AND M_BOX_ID = " + mailQuoted(box) + " AND M_TYPE = 'O'"});
  return deleteMailMessages(tables, folderPath, gone, mode, [&] { return h.checkpoint() != 0; });
}

void bindOutlookIndexer(IndexSources& sources) {
  sources.ooBulk = indexOOBulk;
  // The record's call hands over the set by reference, while syncOfficeOutlookFolders() takes a
  // copy of its own; the lambda bridges the two signatures.
  sources.ooSync = [](TS_TableSet& tables, const std::set<std::string>& stores, int mode) {
    return syncOfficeOutlookFolders(tables, stores, mode);
  };
  sources.ooStores = [](char* err, std::map<std::string, std::string>& map) {
    return getOutlookProfileStores(err, map);
  };
}
