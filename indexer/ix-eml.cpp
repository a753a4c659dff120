// E-mail file and attachment records (see indexer/ix-eml.h).
#include "indexer/ix-eml.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/ix-extract.h"
#include "indexer/ix-file-indexer.h"
#include "indexer/ix-read.h"
#include "indexer/ix-record.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/mail/ml-dbx.h"
#include "indexer/ts-manager.h"
#include "websupport/ws-md5.h"

namespace {

const int kVolumeMail = HWZI_VOLUME_MAIL;
const int kTableMail = HWZI_TABLE_MAIL;
const int kMaxAttachments = 256;

void log(const std::string& text) { writeLog(text, true, true); }

std::string nowText() { return timeText(static_cast<int64_t>(time(nullptr))); }

// The part of a name after its last "\" or "/".
std::string lastComponent(const std::string& name) {
  size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The dot is searched only in the last path component, so a dot in a folder name is never taken
// for an extension. "docs.old/readme" gives an empty string, as does a name ending in a dot, and
// "x.tar.gz" gives "GZ".
std::string upperExtension(const std::string& name) {
  std::string base = lastComponent(name);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = base.substr(dot + 1);
  toUpperAscii(ext);
  return ext;
}

bool endOf(int fromMailPass) {
  const FileIndexerHooks& h = fileIndexerHooks();
  return (fromMailPass != 0 ? h.mailCheckpoint() : h.checkpoint()) != 0;
}

}  // namespace

// Byte i lands in bits 8*i, so "PDF" (0x50, 0x44, 0x46) becomes 0x464450, that is 4605008. Bytes
// after the fourth are ignored. The cast through unsigned char keeps a byte of 0x80 or more from
// spreading its sign over the higher bits.
int attachmentExtensionInt(const std::string& ext) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < ext.size(); i++) v |= static_cast<uint32_t>(static_cast<unsigned char>(ext[i])) << (8 * i);
  return static_cast<int32_t>(v);
}

int indexMailAttachment(TS_TableSet& tables, void*, const char* mailKey, const char* name, const void* data,
                        int length, const char* timeText, const char* recTimeText, const char* sender,
                        const char* receiver, const char* mailTitle, int fromMailPass, const char* mType) {
  if (endOf(fromMailPass)) return -1;
  TS_Manager* table = tableOrLog(tables, kVolumeMail, kTableMail);
  if (table == nullptr) return 1;
  // The key is built from the whole name, while the title below keeps only its last component.
  std::string key = std::string(mailKey) + "\\" + name;
  bool stored = false;
  if (table->ExistsByKey(key.c_str(), &stored) != 0) {
    log(engineFailure("ExistsByExpr", table, "\t\tError: "));
    return 1;
  }
  std::string title = lastComponent(name);
  std::string ext = upperExtension(name);
  std::string code = fileIndexerHooks().fileType(ext);
  // Other types skip extraction and are stored with their properties and an empty body.
  bool read = code == "0" || isArchiveOrDrawingExtension(ext);
  DocumentText d;
  bool gotText = false;
  if (read) {
    char err[EXTRACT_ERRBUF_SIZE] = "";
    if (readMemoryDocumentBody(err, d, static_cast<const char*>(data), data != nullptr ? length : 0, ext.c_str(),
                               nullptr) == 0) {
      gotText = true;
      log("\t\tGet body: len = " + std::to_string(d.bodyLength));
    } else {
      // A failed extraction does not end the attachment: its record is still written, with the
      // body and the document properties empty.
      log(std::string("\t\tError: filter failure\n\t\t") + err);
    }
  }
  // The pointers in d lead into buffers of the calling thread that the next extraction reuses, so
  // the texts are copied out here, before another document is read.
  auto text = [&](const char* t) { return gotText && t != nullptr ? std::string(t) : std::string(); };
  RecordValues v;
  // Values carry no names: they pair with the field list below by position, so a field must be
  // added or moved in both places at once.
  v.add(key);
  v.add(title);
  v.add(gotText ? std::string(d.body, d.bodyLength) : std::string());
  v.add(std::to_string(length));
  v.add(timeText);
  v.add("1");
  v.add(code);
  v.add(ext);
  v.add(std::to_string(attachmentExtensionInt(ext)));
  v.add(recTimeText);
  v.add(text(d.title));
  v.add(text(d.author));
  v.add(text(d.subject));
  v.add(text(d.keywords));
  v.add(text(d.comments));
  v.add(text(d.archiveList));
  v.add(sender);
  v.add(receiver);
  v.add(mailKey);
  v.add(mailTitle);
  v.add(mType);
  // Asked again because extraction may have taken long; ending here leaves the table untouched for
  // this attachment.
  if (endOf(fromMailPass)) return -1;
  const std::string fields =
      "KEY TITLE BODY SIZE TIME TYPE A_FILE_TYPE A_EXT A_EXT_INT REC_TIME A_TITLE A_AUTHOR A_SUBJECT A_KEYWORD "
      "A_COMMENT A_ZIP_NAME_LIST SENDER RECEIVER A_MAIL_KEY A_MAIL_TITLE M_TYPE";
  return storeRecord(table, stored, key, fields, v, "\t\t");
}

// Compares the file's time with the stored M_MOD_TIME, parses a new or changed file, passes each
// attachment to indexMailAttachment and stores the message last. A pass ended midway therefore
// leaves the old M_MOD_TIME, or no message record, and the next pass takes the file up again.
int indexEmlFile(TS_TableSet& tables, const char* pathText) {
  std::string path = pathText;
  if (endOf(0)) return -1;
  TS_Manager* table = tableOrLog(tables, kVolumeMail, kTableMail);
  if (table == nullptr) return 1;
  // Taken before the content is read, so a file changed during indexing is stored with the earlier
  // time and no longer matches on the next pass.
  int64_t mtime = getFileModifiedTime(path);
  if (mtime < 0) return 1;
  std::string modified = timeText(mtime);
  std::vector<std::string> old;
  int state = readByKey(table, path, "M_MOD_TIME", old);
  if (state < 0) {
    log(engineFailure("GetByKey", table));
    return 1;
  }
  // Zero means the record was found and old holds its M_MOD_TIME; a positive state means there is
  // none yet.
  bool stored = state == 0;
  if (stored && old[0] == modified) {
    log("\tPass");
    return 0;
  }
  std::string bytes;
  char err[HWZI_ERRBUF_SIZE] = "";
  if (readRegularFileHead(err, path.c_str(), EML_FILE_MAX, bytes) != 0 || bytes.empty()) return 1;

  DbxReader reader;
  const char *subject = "", *sender = "", *receiver = "", *cc = "", *body = "";
  int64_t date = 0;
  int bodyLength = 0, count = 0;
  std::vector<const char*> names(kMaxAttachments), data(kMaxAttachments);
  std::vector<int> lengths(kMaxAttachments);
  if (reader.ReadEmail(bytes.data(), static_cast<int>(bytes.size()), &subject, &date, &sender, &receiver, &cc,
                       &bodyLength, &body, kMaxAttachments, names.data(), lengths.data(), data.data(), &count) != 0) {
    log(std::string("\tError: eDbxReader ReadEmail() Error\n\t") + reader.GetErrorText());
    return 1;
  }
  size_t size = bytes.size();
  // Frees the raw mail before the attachments are extracted. The size is saved first, and nothing
  // ReadEmail handed out may point into bytes, since those pointers are used below.
  std::string().swap(bytes);
  // The setting is in kilobytes: 512 gives 524288, so a body of 600000 bytes is cut to 524288. A
  // negative setting counts as 0 and leaves the body empty.
  int limit = std::max(fileIndexerHooks().textSizeLimitKb(), 0) * 1024;
  int length = std::min(bodyLength, limit);
  log("\tGet body: len = " + std::to_string(length));
  // The subject is in the Korean code page; the file's name is made so too,
  // as a file's own title is.
  std::string title = std::string(subject) + " (" + nameToCp949(lastComponent(path)) + ")";
  // The parser's date is universal time; TIME is its local reading.
  std::string when = date != 0 ? timeText(date) : nowText();
  // Read once, so the message and its attachments share one REC_TIME.
  std::string recTime = nowText();
  std::string nameList;
  for (int i = 0; i < count; i++) {
    nameList += names[static_cast<size_t>(i)];
    nameList += '|';
    log("\t" + std::to_string(i) + ": " + names[static_cast<size_t>(i)]);
    // Only -1 stops the message. An attachment that fails with 1 is passed over, and its name
    // stays in the list, where each name is followed by a bar, as in "a.pdf|b.doc|".
    if (indexMailAttachment(tables, nullptr, path.c_str(), names[static_cast<size_t>(i)], data[static_cast<size_t>(i)],
                            lengths[static_cast<size_t>(i)], when.c_str(), recTime.c_str(), sender, receiver,
                            title.c_str(), 0, "L") == -1)
      return -1;
  }
  char md5[33] = "";
  // The first character of the path, so "c:\mail\a.eml" gives "C".
  std::string drive = path.substr(0, 1);
  toUpperAscii(drive);
  RecordValues v;
  v.add(path);
  v.add(title);
  v.add(std::string(body, static_cast<size_t>(length)));
  v.add(std::to_string(size));
  v.add(when);
  v.add("0");
  v.add(sender);
  v.add(receiver);
  v.add(cc);
  v.add(nameList);
  v.add(recTime);
  v.add("L");
  v.add(modified);
  v.add(drive);
  // The digest is made from the file on disk, as the bytes read earlier are already released; "0"
  // stands for a digest that could not be made.
  v.add(MD5File(path.c_str(), md5) == 0 ? std::string(md5) : std::string("0"));
  if (endOf(0)) return -1;
  const std::string fields = "KEY TITLE BODY SIZE TIME TYPE SENDER RECEIVER M_CC M_ATTACH_NAME_LIST REC_TIME M_TYPE "
                             "M_MOD_TIME DRIVE MD5";
  return storeRecord(table, stored, path, fields, v, "\t");
}
