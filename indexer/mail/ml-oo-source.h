// What the Outlook indexer (indexer/mail/ml-oo-index.h) reads of Outlook's
// stores: the store, folder and message walks and one message by its
// entry id. The Outlook reader over pstread (indexer/mail/ml-outlook.h) is
// the one the engine uses; the tests walk an in-memory store instead.
//
// Invariants, for every source:
// - Walks nest: stores, then a store's folders, then a folder's messages;
//   Next* gives 0 with its outputs while there is more, then 1; End* ends
//   the walk at its level and may be called whenever a walk is open.
// - Texts come out in code page 949; entry ids as upper-case hexadecimal
//   text, two characters a byte; a folder's path is its names below the
//   store's top joined with "\".
// - ReadMailById reads from the open folder's store: 1 (with the error
//   text) when no folder is open or the read itself failed; 0 otherwise, a
//   time of 0 and empty texts for an entry that is no readable message.
#ifndef INDEXER_MAIL_ML_OO_SOURCE_H
#define INDEXER_MAIL_ML_OO_SOURCE_H

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

// One message as ReadMailById gives it. time is seconds since 1970 UTC;
// sender is "name###address"; to and cc are such entries joined by "#@#".
struct OutlookMail {
  int32_t size = 0;
  int64_t time = 0;
  std::string subject, sender, to, cc, body;
  std::vector<std::string> names, data;
};

// What a walk of the stores saw, for the sweep of records whose folder is
// gone: the stores (16-byte record keys) whose folder lists were read
// whole, those opened but not listed, and whether a store of the list
// could not be opened at all.
struct OutlookWalkReport {
  std::set<std::string> whole, cut;
  bool unopened = false;
};

class OutlookSource {
 public:
  virtual ~OutlookSource() = default;
  virtual int BeginStores() = 0;
  virtual int NextStore(std::string* name, std::string* hexId) = 0;
  virtual int EndStores() = 0;
  virtual int BeginFolders() = 0;
  virtual int NextFolder(std::string* name, std::string* path, std::string* hexId, std::string* parentHexId) = 0;
  virtual int EndFolders() = 0;
  virtual int BeginMessages() = 0;
  virtual int NextMessage(std::string* hexId) = 0;
  virtual int EndMessages() = 0;
  // The messages of the open folder the caller reads next, in its order,
  // with that limit: a source may read them ahead. A hint only: what
  // ReadMailById answers is the same with it or without it.
  virtual void PrefetchMails(const std::vector<std::string>& hexIds, int attachmentLimit) {
    (void)hexIds;
    (void)attachmentLimit;
  }
  virtual int ReadMailById(const std::string& hexId, OutlookMail* out, int attachmentLimit) = 0;
  virtual std::string GetErrorText() const = 0;
  virtual OutlookWalkReport walkReport() const = 0;
};

#endif
