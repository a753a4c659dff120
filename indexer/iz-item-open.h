// The item operations of the search results: open an item with the
// desktop's opener, open the folder that holds it, attach it to a new mail,
// and save a copy of it for opening.
//
// Invariants:
// - A by-key call acts only on a key the given table holds ("doesnot
//   exist" otherwise), like a by-id call on a row id.
// - The opener gets absolute paths only, and from the history volume only
//   "http://" and "https://" addresses ("wrong key format" otherwise).
// - A copy is written only as a new file where the caller says: an
//   absolute path without a ".." part, created with O_CREAT | O_EXCL |
//   O_NOFOLLOW and mode 0600, never over an existing file or through a
//   link; a relative path, one with "..", or one without a file name is
//   "wrong target path (...)" with the reason. The pages save into the
//   private folder "<runtime>/mopen/" (izMailOpenFolder).
// - Mail messages and attachments held in a mail store are written out
//   into the private folder first (iz-mail-item.h) and then opened, or are
//   the saved copy; mail files on disk (kinds "L" and "S") are handled like
//   files. Stored mail has no folder to open and is not attached.
// Every call returns 0, or 1 with a text in err (HWZI_ERRBUF_SIZE bytes).
#ifndef INDEXER_IZ_ITEM_OPEN_H
#define INDEXER_IZ_ITEM_OPEN_H

#include <stdint.h>

#include <string>
#include <vector>

// The index as these operations read it.
class ItemRecords {
 public:
  virtual ~ItemRecords() = default;
  // The KEY of a row; 1 with "doesnot exist" when there is none.
  virtual int keyByID(char* err, int volume, int table, int32_t id, std::string* key) = 0;
  // 0 when the table holds the key, else 1 with "doesnot exist".
  virtual int findKey(char* err, int volume, int table, const std::string& key) = 0;
  // The named fields (blank-separated) of the record of the key, in order.
  virtual int fieldsByKey(char* err, int volume, int table, const std::string& key,
                          const char* fields, std::vector<std::string>* values) = 0;
};

int izOpenItemByKey(char* err, ItemRecords& index, int volume, int table, const std::string& key);
int izOpenItemByID(char* err, ItemRecords& index, int volume, int table, int32_t id);
int izOpenUpperFolderByKey(char* err, ItemRecords& index, int volume, int table,
                           const std::string& key);
int izOpenUpperFolderByID(char* err, ItemRecords& index, int volume, int table, int32_t id);
int izAttachFileToMailByKey(char* err, ItemRecords& index, int volume, int table,
                            const std::string& key);
int izAttachFileToMailByID(char* err, ItemRecords& index, int volume, int table, int32_t id);
int izSaveItemAsFileByKey(char* err, ItemRecords& index, int volume, int table,
                          const std::string& key, const std::string& target);
int izSaveItemAsFileByID(char* err, ItemRecords& index, int volume, int table, int32_t id,
                         const std::string& target);

// "<runtime>/mopen" made (0700) when missing and refused when it is not a
// private folder of this user; empty with a text in err on failure.
std::string izMailOpenFolder(char* err);
// Removes the files of the folder (at shutdown).
void izEmptyMailOpenFolder();

#endif
