// The Outlook Express store reader: one open store (a message store or the
// folder store Folders.dbx, indexer/mail/ml-dbx-file.h) whose messages,
// folders and folder paths it hands out, and the parse of one message
// (ReadEmail, ReadAttachment) with the EML parser (indexer/mail/ml-eml.h),
// which the e-mail file indexer uses too.
//
// Address texts: one person is "name###address"; a list joins them with
// "#@#", nothing after the last. A folder path is the folder names from
// the top down, joined with "\" (a store's path, not a file path).
//
// Invariants:
// - Every text a call hands out stays owned by the reader and valid until
//   the next call of the same kind, CloseDbx or the reader's end; the
//   empty text stands where a value is missing; the error text is never
//   null.
// - Store names (the store file names of Folders.dbx) are kept code page
//   949 and compared exactly (indexer/mail/ml-dbx-root.h maps them to
//   files); nothing is written to the process's standard streams.
// - A reader is used by one thread at a time; the destructor closes what
//   is open.
// Every call returns 0, or 1 with the reason in the error text.
#ifndef INDEXER_MAIL_ML_DBX_H
#define INDEXER_MAIL_ML_DBX_H

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "indexer/iz-mail-folders.h"

struct BlobRecord;
struct DbxFile;
struct DbxFolderItem;
struct ParsedEML;

class DbxReader {
 public:
  DbxReader() = default;
  ~DbxReader();
  DbxReader(const DbxReader&) = delete;
  DbxReader& operator=(const DbxReader&) = delete;

  const char* GetErrorText() const { return error_.c_str(); }

  // Opens the store at path (a file path); the reader must hold none.
  int OpenDbx(const std::string& path);
  // The open store's entries (0 when none is open).
  int GetCount() const;
  // Frees what the calls handed out, closes the store, empties the maps.
  void CloseDbx();

  // Entry index of an open message store: its information-record offset
  // and message id, and each optional output asked for (the message text
  // up to textLimit bytes with its length, the item 0x08 text, the time as
  // seconds since 1970 UTC). "wrong dbx file" for no message store, "index
  // is wrong" for an index outside the entries.
  int ReadEmailDbx(int index, int32_t* recordOffset, int32_t* messageId, int* textLength, const char** text,
                   int textLimit, const char** item08, int64_t* time);
  // The record at a remembered offset, with its text; "Wrong dbx file",
  // "id is wrong" when the record is another message's.
  int ReadEmailDbx(int32_t recordOffset, int32_t messageId, int* textLength, const char** text, int textLimit,
                   const char** item08, int64_t* time);

  // 0 with every output set, 1 with the reason in the error text. The date
  // is seconds since 1970 in universal time (0 without a date); the sender
  // is "name###address"; receiver and copy are such entries joined by "#@#".
  // At most maxAttachments attachments are filled in message order.
  int ReadEmail(const char* bytes, int count, const char** subject, int64_t* date, const char** sender,
                const char** receiver, const char** carbonCopy, int* bodyLength, const char** body,
                int maxAttachments, const char** names, int* lengths, const char** data, int* attachmentCount);
  // One attachment of a message, by name.
  int ReadAttachment(const char* bytes, int count, const char* name, int* length, const char** data);

  // Entry index of the open folder store. "Wrong dbx file\n\t" for no
  // folder store; "not necessary box" (outputs set all the same) for an
  // entry that is no mail box: no store file below the top, folder id 0,
  // or a store file "Search Folder..." under folder 1.
  int ReadFolderDbx(int index, const char** storeFile, const char** folderName, int32_t* folderId,
                    int32_t* parentId);

  // Fills the maps from Folders.dbx in the store folder (getOeStoreRoot):
  // "cannot read dbx directory\n\t" or "cannot open dbx file\n\t" and the
  // cause.
  int LoadFolderList();
  // The path of a folder id ("no such id"), or of a store file name
  // ("no such dbx file", then "no such id").
  int GetFolderPathById(int32_t folderId, std::string& path);
  int GetFolderPathByFile(const std::string& storeFile, std::string& path);

 private:
  void freeMessage();
  void freeFolder();
  int readInfo(int32_t offset, int32_t* messageId, int* textLength, const char** text, int textLimit,
               const char** item08, int64_t* time);

  DbxFile* store_ = nullptr;
  std::string error_;
  DbxFolderItem* folder_ = nullptr;
  std::string text_, item08_;
  std::map<int32_t, std::string> folderPaths_;
  std::map<std::string, int32_t> storeFolders_;
  ParsedEML* parsed_ = nullptr;
  std::string sender_, receiver_, carbonCopy_;
  BlobRecord* attachment_ = nullptr;
};

// The record offset of message id in the store named box (code page 949)
// of the store folder: 0, or 1 ("cannot read dbx directory\n\t%s",
// "cannot open dbx file\n\t%s", or err left as it was when no entry has
// the id). The search stops at the first id below the one wanted, as the
// entries run in descending id order.
int findMessagePosById(char* err, const std::string& box, int32_t messageId, int32_t* recordOffset);

// The mail boxes of Folders.dbx in the store folder, for the settings
// page's folder list: (folder id, parent id, name) in entry order; 1 with
// "cannot read dbx directory\n\t%s" or the open's text.
int readOeFolderEntries(char* err, std::vector<MailFolderEntry>* entries);

#endif
