// One PST file read through libpff inside pstread: the store's name and
// record key, the mail folders below its IPM subtree with their kinds,
// the messages of a folder, one message with its recipients, body and
// attachments within the request's limits, one named attachment and the
// HTML body.
//
// Invariants:
// - Every property is read from the item's first record set by its entry
//   type (libpff 20180714's record-set calls; the item value calls are
//   deprecated there); texts come out in UTF-8, an ANSI file's texts read
//   through code page 949.
// - The subtree's node id is the last four bytes (little-endian) of the
//   store's PR_IPM_SUBTREE_ENTRYID; without one, the root folder's.
// - A folder of kind 4-9 is not listed, nor anything below it; the list is
//   depth-first, each folder before its descendants.
// - Sizes are bounded before anything is read: a body at the request's
//   limit, attachments at their count, their limit each and their total;
//   a named attachment or an HTML body above kPstAttachmentMax is refused,
//   never cut.
// - One file is open at a time; open() closes the one before.
#ifndef INDEXER_MAIL_PSTREAD_PS_STORE_H
#define INDEXER_MAIL_PSTREAD_PS_STORE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "indexer/mail/ml-pstframe.h"

class PstStoreReader {
 public:
  PstStoreReader() = default;
  ~PstStoreReader();
  PstStoreReader(const PstStoreReader&) = delete;
  PstStoreReader& operator=(const PstStoreReader&) = delete;

  // Each returns 0, or 1 with the reason in *err.
  int open(const std::string& path, PstStoreInfo* info, std::string* err);
  int folders(PstFolderList* out, std::string* err);
  int messages(uint32_t folderNid, std::vector<uint32_t>* out, std::string* err);
  // 0 also for a node that is no message of an accepted class
  // (isMessage false).
  int read(const PstReadRequest& request, PstMessageInfo* out, std::string* err);
  int attachment(uint32_t nid, const std::string& name, std::string* data, std::string* err);
  int htmlBody(uint32_t nid, std::string* out, std::string* err);

 private:
  void close();
  struct Impl;
  Impl* impl_ = nullptr;
};

// A message class this reader reads: "IPM.Note...", "IPF.Note..." or
// "REPORT.IPM.Note.NDR...".
bool isReadableMessageClass(const std::string& messageClass);
// The kind of a folder by its container class alone (9, 10 or 11; see
// PstFolderInfo); absent is 11.
uint32_t folderKindOfClass(const std::string* containerClass);
// FILETIME to seconds since 1970 UTC.
int64_t filetimeToUnix(uint64_t filetime);

#endif
