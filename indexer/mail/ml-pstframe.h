// The frames between the Outlook reader (indexer/mail/ml-outlook.h) and its
// child program pstread, which alone runs libpff: requests go to the
// child's descriptor 3, one reply comes back for each.
//
//   frame   := length u32 BE | kind u8 | field*      (length counts kind
//                                                      and fields)
//   field   := length u32 BE | bytes
//
//   request       fields                                   reply fields
//   OPEN (1)      path                                     display name, record key (16), subtree nid
//   FOLDERS (2)   -                                        subtree nid, then nid, parent nid, kind, name
//                                                          for each listed folder
//   MESSAGES (3)  folder nid                               nids (4 bytes each, one field)
//   READ (4)      nid, wants, body limit, attachment       see PstMessageInfo
//                 count, each, bytes
//   ATTACH (5)    nid, name                                the attachment's bytes
//   BODYHTML (6)  nid                                      the HTML body
//   any                                                    FAIL (0x81): one text
//
// Numbers in fields are u32 BE (a time: s64 BE). Texts are UTF-8.
//
// Invariants: a decoder checks every length against the frame and the
// caps before it sizes anything, and every typed reader checks the field
// count and each number's width, so hostile or cut bytes give a failure
// text, never a read past the frame or an allocation the caps do not
// allow. The encoders and decoders keep no state.
#ifndef INDEXER_MAIL_ML_PSTFRAME_H
#define INDEXER_MAIL_ML_PSTFRAME_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum PstFrameKind : uint8_t {
  kPstOpen = 1,
  kPstFolders = 2,
  kPstMessages = 3,
  kPstRead = 4,
  kPstAttach = 5,
  kPstBodyHtml = 6,
  kPstOk = 0x80,
  kPstFail = 0x81,
};

// A request is a path and a few numbers; a reply at most one named
// attachment of 128 MiB and what goes with it.
constexpr uint32_t kPstRequestMax = 1u << 20;
constexpr uint32_t kPstReplyMax = 136u << 20;
constexpr uint32_t kPstFieldsMax = 1u << 20;

// The limits pstread keeps to, so that a READ reply stays below
// kPstReplyMax: five header texts of at most kPstTextMax, the body, the
// recipients' texts, the attachments' names and bytes. A text is read
// from at most kPstTextMax bytes of UTF-16 (3/2 as many of UTF-8); a
// folder list holds at most kPstFoldersMax names of kPstFolderNameMax.
constexpr uint32_t kPstTextMax = 512u << 10;
constexpr uint32_t kPstFolderNameMax = 1024;
constexpr uint32_t kPstFoldersMax = 65536;
constexpr uint32_t kPstBodyMax = 1u << 20;            // a plain body to index
constexpr uint32_t kPstBodyLimitMax = 8u << 20;       // any READ's body
constexpr uint32_t kPstRecipientBytesMax = 2u << 20;  // all recipients' texts
constexpr uint32_t kPstRecipientsMax = 10000;
constexpr uint32_t kPstMessageAttachmentsMax = 64u << 20;  // of one message, to index
constexpr uint32_t kPstReadAttachmentsMax = 120u << 20;    // any READ's bytes
constexpr uint32_t kPstAttachmentNamesMax = 1u << 20;      // and names
constexpr uint32_t kPstAttachmentMax = 128u << 20;         // one named attachment, an HTML body

// One frame as read: its kind and its fields, as spans of body.
struct PstFrame {
  uint8_t kind = 0;
  std::string body;  // the fields' bytes
  std::vector<std::pair<uint32_t, uint32_t>> fields;
  std::string_view field(size_t i) const { return std::string_view(body).substr(fields[i].first, fields[i].second); }
};

// Building a frame: fields appended in order, then finish() gives the bytes.
class PstFrameWriter {
 public:
  explicit PstFrameWriter(uint8_t kind);
  PstFrameWriter& text(std::string_view bytes);
  PstFrameWriter& u32(uint32_t v);
  PstFrameWriter& s64(int64_t v);
  const std::string& finish();

 private:
  std::string out_;
};

// The length a frame's first four bytes give: 0, or 1 with the reason
// when it is 0 or above cap.
int pstFrameLength(const char head[4], uint32_t cap, uint32_t* length, std::string* err);
// The fields of a frame body of `length` bytes (kind first): 0, or 1 with
// the reason.
int decodePstFrame(std::string body, PstFrame* out, std::string* err);

// The numbers of a field: 0, or 1 when it is not 4 (8) bytes.
int pstFieldU32(const PstFrame& f, size_t i, uint32_t* v);
int pstFieldS64(const PstFrame& f, size_t i, int64_t* v);

struct PstStoreInfo {
  std::string displayName;
  std::string recordKey;  // 16 bytes
  uint32_t subtreeNid = 0;
};

// Folder kinds: 0-3 the store's inbox, outbox, sent and deleted items,
// 4-8 calendar, contacts, journal, notes, tasks, 9 another item folder,
// 10 a mail folder, 11 a folder whose class is missing or unknown.
struct PstFolderInfo {
  uint32_t nid = 0, parentNid = 0, kind = 0;
  std::string name;
};

struct PstFolderList {
  uint32_t subtreeNid = 0;
  std::vector<PstFolderInfo> folders;
};

// What READ asks for.
enum PstWants : uint32_t { kPstWantRecipients = 1, kPstWantBody = 2, kPstWantAttachments = 4 };

// The body is cut at bodyLimit bytes (at most kPstBodyLimitMax) between
// two characters; at most attachmentCount attachments by value are read,
// each at most attachmentEach bytes, all (names included) at most
// attachmentBytes (at most kPstReadAttachmentsMax): past that an
// attachment keeps its name with no bytes. The names together are at most
// kPstAttachmentNamesMax.
struct PstReadRequest {
  uint32_t nid = 0, wants = 0;
  uint32_t bodyLimit = kPstBodyMax, attachmentCount = 0, attachmentEach = 16u << 20,
           attachmentBytes = kPstMessageAttachmentsMax;
};

struct PstRecipientInfo {
  std::string name, address;
  bool hasName = false, hasAddress = false;
};

struct PstAttachmentInfo {
  std::string name, data;
};

// A message as READ answers it. isMessage is false (and nothing else is
// set) when the node is no message of an accepted class. time is seconds
// since 1970 UTC: the delivery time, else the submit time, else the
// creation time; hasTime false when the message has none of them. cut
// says a limit left out part of the recipients or of an attachment.
struct PstMessageInfo {
  bool isMessage = false;
  std::string messageClass, subject, senderName, senderAddress, displayCc, body;
  bool hasSubject = false, hasSenderName = false, hasSenderAddress = false, hasDisplayCc = false;
  bool hasTime = false, hasSize = false, cut = false;
  int64_t time = 0;
  int32_t size = 0;
  std::vector<PstRecipientInfo> recipients;
  std::vector<PstAttachmentInfo> attachments;
};

// The typed frames; each read* gives 0, or 1 with the reason.
std::string encodePstStoreInfo(const PstStoreInfo& s);
int readPstStoreInfo(const PstFrame& f, PstStoreInfo* out, std::string* err);
std::string encodePstFolderList(const PstFolderList& l);
int readPstFolderList(const PstFrame& f, PstFolderList* out, std::string* err);
std::string encodePstNids(const std::vector<uint32_t>& nids);
int readPstNids(const PstFrame& f, std::vector<uint32_t>* out, std::string* err);
std::string encodePstReadRequest(const PstReadRequest& r);
int readPstReadRequest(const PstFrame& f, PstReadRequest* out, std::string* err);
std::string encodePstMessageInfo(const PstMessageInfo& m);
int readPstMessageInfo(const PstFrame& f, PstMessageInfo* out, std::string* err);
std::string encodePstBytes(std::string_view bytes);
int readPstBytes(const PstFrame& f, std::string* out, std::string* err);
std::string encodePstFail(std::string_view text);
// The text of a FAIL reply, or "malformed reply".
std::string pstFailText(const PstFrame& f);

#endif
