// Mail held in a mail store, written out for opening or as a saved copy:
// the mail steps of the item operations (iz-item-open.h) for a message
// (TYPE "0") of an Outlook Express ("E") or Outlook ("O") store, and for an
// attachment (TYPE "1") of such a message or of a mail file on disk ("L").
//
// Invariants:
// - An attachment's name is what follows its message's key (the
//   attachment record's A_MAIL_KEY) and one "\"; a key that does not begin
//   so is "wrong key format". The name may hold "\" itself.
// - Output goes only into the private folder "<runtime>/mopen/": for
//   opening, a new file under a unique name that keeps the extension (a
//   message ".eml", Outlook's too; an attachment its own name's); for a
//   saved copy, the caller's new file there. Both are created with
//   O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600, synced before a checked
//   close, and removed again when the writer, the sync or the close fails.
// - An "E" key ends in "\<record offset>|<message id>", the id signed.
// - The store writers come through MailStoreWriters; until the mail sources
//   bind theirs, every write fails with "mail item cannot be opened".
// Every call returns 0, or 1 with a text in err (HWZI_ERRBUF_SIZE bytes).
#ifndef INDEXER_IZ_MAIL_ITEM_H
#define INDEXER_IZ_MAIL_ITEM_H

#include <stdint.h>

#include <string>

#include "indexer/iz-item-open.h"

// The writers of the mail stores; each writes the whole item into `fd`
// (an empty file open for writing) and returns 0, or 1 with its text.
class MailStoreWriters {
 public:
  virtual ~MailStoreWriters() = default;
  // An Outlook Express message or attachment: by folder store file (box),
  // information-record offset and message id.
  virtual int saveExpressMessage(char* err, const std::string& box, int64_t offset,
                                 int64_t messageId, int fd) = 0;
  virtual int saveExpressAttachment(char* err, const std::string& box, int64_t offset,
                                    int64_t messageId, const std::string& name, int fd) = 0;
  // An attachment of a mail file on disk.
  virtual int saveFileAttachment(char* err, const std::string& mailFile, const std::string& name,
                                 int fd) = 0;
  // An Outlook message (as a MIME message) or attachment: by store display
  // name and entry id.
  virtual int saveOutlookMessage(char* err, const std::string& store, const std::string& entryId,
                                 int fd) = 0;
  virtual int saveOutlookAttachment(char* err, const std::string& store,
                                    const std::string& entryId, const std::string& name,
                                    int fd) = 0;
};

// The writers the item operations use; null restores the default (none).
// Set before any item operation runs.
void izSetMailStoreWriters(MailStoreWriters* writers);

// The longest name of a file written for opening.
constexpr size_t kMailOpenNameMax = 128;

// Writes the stored mail item of `key` (its TYPE already read as `type`).
// With an empty `target` the item is written for opening and `*written` is
// its new path; otherwise `target` is the new file (already checked to lie
// in the private folder).
int izWriteStoredMail(char* err, ItemRecords& index, int volume, int table,
                      const std::string& key, const std::string& type, const std::string& target,
                      std::string* written);

// The name a file written for opening gets: the attachment name reduced to
// its last component, cut to kMailOpenNameMax with its extension kept;
// empty when nothing usable is left ("", ".", "..").
std::string izMailOpenName(const std::string& attachmentName);

#endif
