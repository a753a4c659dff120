// A writer of Outlook personal-folder files for the tests and the
// benchmark: a Unicode PST laid out as [MS-PST] describes it, plain or with
// its data blocks permutation-encoded, so that the Outlook reader is tested
// on files we make ourselves and that Debian's readers (pffinfo, pffexport,
// readpst) read as well.
//
// What a file holds: the header, the allocation maps, the node and block
// B-trees; the message store, the name-to-id map, the folder templates,
// the table templates and the receive-folder table; the root folder with
// "Top of Personal Folders" (the IPM subtree) and "Search Root"; below the
// subtree the folders given, each with its property context and its
// hierarchy, contents and associated-contents tables; messages with their
// recipient and attachment tables and attachments by value.
//
// Invariants:
// - Texts are given in UTF-8 and stored as UTF-16LE (PT_UNICODE).
// - Every block is at most 8192 bytes; longer data goes through XBLOCKs
//   (and an XXBLOCK beyond 1021 blocks), a heap spans pages of one block
//   each, a value above 3580 bytes is a subnode of its node.
// - Node ids are given in walk order and reported in PstWritten, so a test
//   can form the entry ids Outlook's provider gives (four zero bytes, the
//   store's record key, the node id little-endian).
// - Absent values (an unset optional, hasClass false, ...) are not written
//   at all, so a reader meets the property missing, not empty.
#ifndef TESTS_INDEXER_MAIL_PST_WRITER_H
#define TESTS_INDEXER_MAIL_PST_WRITER_H

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct PstRecipient {
  std::string name, address;
  int type = 1;  // MAPI_TO 1, MAPI_CC 2, MAPI_BCC 3
  bool hasName = true, hasAddress = true;
};

struct PstAttachment {
  std::string name;  // the long file name
  std::string data;
  int method = 1;  // ATTACH_BY_VALUE 1, by reference 2, embedded message 5
  bool hasLongName = true;
  std::string mimeType;
};

struct PstMessage {
  std::optional<std::string> messageClass = std::string("IPM.Note");
  std::optional<std::string> subject;
  std::optional<std::string> senderName, senderAddress;
  std::optional<std::string> displayCc, displayTo;
  // Seconds since 1970 UTC, stored as FILETIME.
  std::optional<int64_t> delivered, submitted, created;
  // Stored as FILETIME as given (for times a time_t cannot hold).
  std::optional<uint64_t> deliveredFiletime;
  std::optional<int32_t> size;
  std::optional<std::string> body;  // PR_BODY
  std::optional<std::string> html;  // PR_HTML (bytes)
  std::vector<PstRecipient> recipients;
  std::vector<PstAttachment> attachments;
};

// The folders the store's own entry ids name.
enum class PstRole { kNone, kInbox, kOutbox, kSentItems, kDeletedItems };

struct PstFolder {
  std::string name;
  std::optional<std::string> containerClass = std::string("IPF.Note");
  PstRole role = PstRole::kNone;
  std::vector<PstMessage> messages;
  std::vector<PstFolder> children;
};

struct PstStore {
  std::string displayName = "Personal Folders";     // empty: none written
  std::string recordKey = std::string(16, '\x11');  // 16 bytes
  bool permute = false;                             // NDB_CRYPT_PERMUTE
  std::vector<PstFolder> folders;                   // below the IPM subtree
};

// What the writer gave out: the node id of every folder by its path below
// the subtree ("Inbox", "Inbox\Work"), of the subtree itself under "", and
// of each folder's messages in the order given.
struct PstWritten {
  std::map<std::string, uint32_t> folderNids;
  std::map<std::string, std::vector<uint32_t>> messageNids;
  uint64_t fileSize = 0;
};

// 0, or 1 with the reason in *err.
int writePst(const std::string& path, const PstStore& store, std::string* err, PstWritten* written = nullptr);

// The 24-byte entry id of a node of the store, and its 48-character
// upper-case hexadecimal text.
std::string pstEntryId(const PstStore& store, uint32_t nid);
std::string pstEntryIdHex(const PstStore& store, uint32_t nid);

#endif
