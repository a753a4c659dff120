// The Outlook reader: Outlook's personal-folder files (.pst) named in our
// setting OO_PST_FILES, read through libpff in a child program (pstread,
// indexer/mail/ml-pstchild.h) so that a damaged file never ends the
// engine.
//
// The setting stands in for the mail profile: OO_PST_FILES under HKLM
// SOFTWARE\TQV\Config\Index is a ";"-list of PST paths, in the order of
// the profile (the first existing file is the default store). A store's
// display name is its PR_DISPLAY_NAME in code page 949, else its file
// name without ".pst"; names are kept per file and read again only when
// the file's size or modification time changed.
//
// Entry ids are those of Outlook's PST provider: 24 bytes, four zero
// bytes, the store's 16-byte record key, the node id little-endian; a
// store's own id is its record key. They travel as upper-case hexadecimal
// text (48 characters for a folder or a message). An id that is not such a
// text, or names another store, opens nothing ("doesn't exist").
//
// Invariants:
// - A reader is one walk (or one request) of one thread, with at most one
//   pstread at a time; a request that its child cannot answer (a crash, a
//   time-out: 120 s for OPEN, 30 s for the others) fails only itself, and
//   the next request starts a new child, at most kPstStartsPerReader in
//   the reader's life. Every child is ended and reaped by the reader.
// - Folders of kinds 4-9 and everything below them are not listed; the
//   list is depth-first, parents before children.
// - ReadMailById holds at most 64 MiB of attachment data for a message
//   (16 MiB each); later attachments keep their names with no bytes. The
//   plain body is at most 1 MiB. A subject that starts with U+0001 loses
//   it and the character after it (Outlook's prefix mark).
// - Nothing is printed; failures of pstread are logged.
#ifndef INDEXER_MAIL_ML_OUTLOOK_H
#define INDEXER_MAIL_ML_OUTLOOK_H

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "indexer/iz-mail-folders.h"
#include "indexer/mail/ml-oo-source.h"
#include "indexer/mail/ml-pstframe.h"
#include "indexer/mail/ml-pstpool.h"
#include "platform/config/registry-values.h"

#define OO_PST_FILES_VALUE kRegOoPstFiles

// The long path (realpath) of each store file to its display name.
typedef std::map<std::string, std::string> ProfileStoreMap;

// One store file of the setting, in its order.
struct OutlookStoreFile {
  std::string path;         // realpath
  std::string displayName;  // code page 949
  bool isPst = false;       // pstread opened it as a PST
};

// 0, or 1 with "default profile doesnot exist" (the setting empty or
// missing) or "cannot find outlook mail info (subkeys=0)" (none of its
// files exists).
int getOutlookProfileStores(char* err, ProfileStoreMap& map);
// The same in the setting's order; the names not kept are read by the
// child given (its last file stays open in it), else by one of the call's
// own.
class PstChild;
int listOutlookStoreFiles(char* err, std::vector<OutlookStoreFile>& out, PstChild* reading = nullptr);

// The entry-id text form; hexDecode gives 1 for an odd length or a
// character outside 0-9 and A-F.
std::string hexEncode(const std::string& bytes);
int hexDecode(const std::string& text, std::string* bytes);
// The entry id of node nid in the store with that record key.
std::string outlookEntryId(const std::string& recordKey, uint32_t nid);
// The node of an entry-id text of the store: 0 with *nid, or 1.
int outlookNodeOf(const std::string& hexId, const std::string& recordKey, uint32_t* nid);

class OutlookReader : public OutlookSource {
 public:
  // Reads the store list and opens its files: 0, or 1 with the list's
  // text or "cannot login" when no file opens as a PST. Finalize ends the
  // pstreads still running; 0.
  static int Initialize(char* err);
  static int Finalize(char* err);

  OutlookReader();
  ~OutlookReader() override;
  OutlookReader(const OutlookReader&) = delete;
  OutlookReader& operator=(const OutlookReader&) = delete;

  int BeginStores() override;
  int NextStore(std::string* name, std::string* hexId) override;
  // The next store of that display name (exact), or 1.
  int NextStoreNamed(const std::string& wanted, std::string* hexId);
  int EndStores() override;
  int BeginFolders() override;
  int NextFolder(std::string* name, std::string* path, std::string* hexId, std::string* parentHexId) override;
  int EndFolders() override;
  int BeginMessages() override;
  int NextMessage(std::string* hexId) override;
  int EndMessages() override;
  // The messages the caller reads next with ReadMailById, in its order and
  // with that attachment limit: pstread reads them ahead, in up to
  // kPstReadChildren children at once. Any other request, or a read out
  // of that order, ends the plan; nothing else changes.
  void PrefetchMails(const std::vector<std::string>& hexIds, int attachmentLimit) override;
  int ReadMailById(const std::string& hexId, OutlookMail* out, int attachmentLimit) override;
  std::string GetErrorText() const override { return errorText_; }
  OutlookWalkReport walkReport() const override { return report_; }

  // Need an open store: 0, or 1 with the error text ("doesn't exist" when
  // the message or attachment is not there).
  int ReadAttachmentByName(const std::string& hexId, const std::string& name, std::string* data);
  // The message as a MIME message (indexer/mail/ml-oo-eml.h), written into fd.
  int SaveMessageAsEml(const std::string& hexId, int fd);

 private:
  struct State;
  std::unique_ptr<State> s_;
  std::string errorText_;
  OutlookWalkReport report_;
};

// By store display name: every store of that name is tried in turn. 0, or
// 1 with "doesn't exist" or the writer's text in err (HWZI_ERRBUF_SIZE bytes).
int saveOutlookMessageAsEml(char* err, const std::string& store, const std::string& hexId, int fd);
int writeOutlookAttachmentToFile(char* err, const std::string& store, const std::string& hexId, const std::string& name,
                                 int fd);

// The stores and their folders in walk order, for the settings page's
// folder list: 0 (stores and folders that cannot be read are passed over).
int readOutlookFolderStores(char* err, std::vector<OutlookStoreSeen>* stores);

// Test seam: forgets the display names kept per file.
void clearOutlookStoreCache();

#endif
