// The Outlook mail indexer: keeps the MAIL records of type "O" (volume
// mail, table MAIL) in step with Outlook's folders, one box per folder
// (M_BOX_ID its entry-id text), through an OutlookSource
// (indexer/mail/ml-oo-source.h).
//
//   KEY    store display name "\" folder path "\" message entry id
//   M_ID   the message's entry-id text; M_BOX_ID the folder's
//   TIME   the message's time in local time, 14 digits; REC_TIME the write's
//   attachments  records of their own (indexMailAttachment, kind "O"),
//          A_MAIL_KEY the message's KEY
//
// Invariants:
// - A folder's ids, in the index and in the folder, are compared as
//   byte-sorted descending lists with each id once, whatever order the
//   engine or the source gives them in; only the difference is read or
//   deleted.
// - A message's record and its attachment records are written under
//   indexWriteMutex, taken per message; a message whose record is not
//   inserted (a failed insert, a stop at the checkpoint) leaves no
//   attachment record behind.
// - A message is refused, logged, when its time is no local time of a
//   year after 1970 and before 10000 (a message without any time
//   included); drafts have their submit or creation time from the reader.
// - BODY is cut at I8 x 1024 bytes, never inside a code page 949
//   character.
// - The bulk pass, when it ran to its end, deletes the boxes of folders
//   that left the walk or the settings (I14, I27) with their attachments,
//   except those of a store the walk opened but could not list, and, when a
//   listed store could not be opened at all, those of every store it did
//   not list (their folders are unknown).
// - Results: 0 done, 1 failed (logged), -1 the pass must end (checkpoint).
#ifndef INDEXER_MAIL_ML_OO_INDEX_H
#define INDEXER_MAIL_ML_OO_INDEX_H

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "indexer/mail/ml-oo-source.h"

class TS_TableSet;
struct IndexSources;

// What the indexer takes from the pipeline and the reader; the default
// binds the pipeline's own (mail checkpoint, I14 and I27, I8, the bulk
// threads' state, the current item) and the Outlook reader.
struct OutlookIndexerHooks {
  std::function<std::unique_ptr<OutlookSource>()> newSource;
  std::function<int()> checkpoint;
  std::function<bool(const std::string&)> folderIncluded, folderExcluded;
  std::function<int()> textSizeLimitKb;
  std::function<bool()> bulkActive;
  std::function<void(const std::string&)> currentItem;
};
OutlookIndexerHooks defaultOutlookIndexerHooks();
// Set while no pass runs.
void setOutlookIndexerHooks(const OutlookIndexerHooks& hooks);

// The attachments of a message the indexer reads.
constexpr int kOutlookAttachmentsPerMessage = 256;

int indexOOBulk();
// The folders of the stores whose display names are in the set.
int syncOfficeOutlookFolders(TS_TableSet& tables, std::set<std::string> stores, int mode);

int listIndexedOoMessageIds(TS_TableSet& tables, const std::string& box, std::vector<std::string>& ids);
int readOutlookFolderMessageIds(OutlookSource& source, std::vector<std::string>& ids);
int diffMessageIdTexts(const std::vector<std::string>& indexed, const std::vector<std::string>& folder,
                       std::vector<std::string>& add, std::vector<std::string>& remove);
int indexOfficeOutlookConditional(TS_TableSet& tables, OutlookSource& source, const std::string& folderPath,
                                  const std::string& box, const std::vector<std::string>& add, int mode);
int indexOfficeOutlookMessage(TS_TableSet& tables, OutlookSource& source, const std::string& folderPath,
                              const std::string& box, const std::string& id, int mode);
int deleteOfficeOutlookMessages(TS_TableSet& tables, const std::string& folderPath, const std::string& box,
                                const std::vector<std::string>& remove, int mode);

// Puts the bulk pass, the real-time call and the store list into the
// threads' record.
void bindOutlookIndexer(IndexSources& sources);

#endif
