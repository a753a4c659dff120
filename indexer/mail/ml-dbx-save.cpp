// The Outlook Express writers of stored mail items (see
// indexer/mail/ml-writers.h): the message text read out of its store, or
// one attachment parsed out of it, written into the item layer's file.
#include <stdio.h>

#include <string>

#include "indexer/hwzi.h"
#include "indexer/mail/ml-dbx.h"
#include "indexer/mail/ml-dbx-root.h"
#include "indexer/mail/ml-writers.h"

namespace {

// The longest message a save reads.
constexpr int kSaveTextLimit = 0x8000000;

// The text of a format whose "%s" is the cause, cut to the buffer.
int fail(char* err, const char* format, const std::string& cause) {
  std::string f = format;
  size_t at = f.find("%s");
  snprintf(err, HWZI_ERRBUF_SIZE, "%s", (f.substr(0, at) + cause).c_str());
  return 1;
}

// The message text of (box, offset, id) in reader, found again by its id
// when the offset is out of date. rootFailure is the text for a store
// folder that cannot be read.
int readStoredMessage(char* err, DbxReader& reader, const char* rootFailure, const std::string& box,
                      int64_t offset, int64_t id, const char** text, int* length) {
  char inner[HWZI_ERRBUF_SIZE] = "";
  std::string root;
  if (getOeStoreRoot(inner, root) != 0) return fail(err, rootFailure, inner);
  if (reader.OpenDbx(dbxStorePath(root, box)) != 0)
    return fail(err, "cannot open dbx file\n\t%s", reader.GetErrorText());
  // The key's numbers are the store's 32-bit values.
  if (offset < 0 || offset > INT32_MAX || id < INT32_MIN || id > INT32_MAX)
    return fail(err, "cannot read pos for id\n\t%s", "id is wrong");
  int32_t messageId = static_cast<int32_t>(id);
  if (reader.ReadEmailDbx(static_cast<int32_t>(offset), messageId, length, text, kSaveTextLimit, nullptr,
                          nullptr) == 0)
    return 0;
  int32_t found = 0;
  char scratch[HWZI_ERRBUF_SIZE] = "";
  if (findMessagePosById(scratch, box, messageId, &found) != 0)
    return fail(err, "cannot read pos for id\n\t%s", reader.GetErrorText());
  if (reader.ReadEmailDbx(found, messageId, length, text, kSaveTextLimit, nullptr, nullptr) != 0)
    return fail(err, "cannot read dbx file\n\t%s", reader.GetErrorText());
  return 0;
}

}  // namespace

int saveEmlToFile(char* err, const std::string& box, int64_t recordOffset, int64_t messageId, int fd) {
  DbxReader reader;
  const char* text = "";
  int length = 0;
  if (readStoredMessage(err, reader, "cannot read dbx directory\n\t%s", box, recordOffset, messageId, &text,
                        &length) != 0)
    return 1;
  return writeAllToFd(err, fd, text, static_cast<size_t>(length));
}

int saveDbxAttachmentToFile(char* err, const std::string& box, int64_t recordOffset, int64_t messageId,
                            const std::string& name, int fd) {
  DbxReader reader;
  const char* text = "";
  int length = 0;
  if (readStoredMessage(err, reader, "cannot read dbx path\n\t%s", box, recordOffset, messageId, &text, &length) !=
      0)
    return 1;
  const char* data = "";
  int size = 0;
  if (reader.ReadAttachment(text, length, name.c_str(), &size, &data) != 0)
    return fail(err, "cannot read attachment file\n\t%s", reader.GetErrorText());
  return writeAllToFd(err, fd, data, static_cast<size_t>(size));
}
