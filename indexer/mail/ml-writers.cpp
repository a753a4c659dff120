// The writers of stored mail items (see indexer/mail/ml-writers.h).
#include "indexer/mail/ml-writers.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "indexer/hwzi.h"
#include "indexer/ix-eml.h"
#include "indexer/ix-read.h"
#include "indexer/mail/ml-eml.h"
#include "indexer/mail/ml-outlook.h"

namespace {

// Carries out the item layer's requests to save a stored message or attachment into a descriptor
// the caller already holds. The overrides of the stateless class below pass each request on with
// the source's own arguments, so the result and the error text are those of the function called.
// For an attachment of a mail file the work is done here: size check, whole read, decoding of the
// one named, then writeAllToFd. A failing step returns fail(), which fills err and yields 1.
int fail(char* err, const std::string& text) {
  snprintf(err, HWZI_ERRBUF_SIZE, "%s", text.c_str());
  return 1;
}

class SourceWriters : public MailStoreWriters {
 public:
  int saveExpressMessage(char* err, const std::string& box, int64_t offset, int64_t id, int fd) override {
    return saveEmlToFile(err, box, offset, id, fd);
  }
  int saveExpressAttachment(char* err, const std::string& box, int64_t offset, int64_t id,
                            const std::string& name, int fd) override {
    return saveDbxAttachmentToFile(err, box, offset, id, name, fd);
  }
  int saveFileAttachment(char* err, const std::string& mailFile, const std::string& name, int fd) override {
    return saveEmlAttachmentToFile(err, mailFile, name, fd);
  }
  int saveOutlookMessage(char* err, const std::string& store, const std::string& entryId, int fd) override {
    return saveOutlookMessageAsEml(err, store, entryId, fd);
  }
  int saveOutlookAttachment(char* err, const std::string& store, const std::string& entryId,
                            const std::string& name, int fd) override {
    return writeOutlookAttachmentToFile(err, store, entryId, name, fd);
  }
};

}  // namespace

int writeAllToFd(char* err, int fd, const char* data, size_t n) {
  // write may take fewer bytes than asked: of 10 bytes with 6 taken, the next pass starts at data
  // + 6 with n = 4. With n = 0 nothing is written and the result is 0.
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so EIO stands in for the cause; going on instead could
    // loop without end.
    if (w <= 0) return fail(err, std::string("cannot write file\n\t") + strerror(w < 0 ? errno : EIO));
    data += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

int saveEmlAttachmentToFile(char* err, const std::string& mailFile, const std::string& name, int fd) {
  // The file is read whole: one larger than a mail file can be is refused,
  // never cut and parsed in part.
  struct stat st;
  if (stat(mailFile.c_str(), &st) != 0) return fail(err, std::string("cannot get file size\n\t") + strerror(errno));
  if (st.st_size > EML_FILE_MAX) return fail(err, "cannot get file size\n\tfile too large");
  std::string bytes;
  char reason[HWZI_ERRBUF_SIZE] = "";
  if (readRegularFileHead(reason, mailFile.c_str(), EML_FILE_MAX, bytes) != 0)
    return fail(err, std::string("cannot read mail file\n\t") + reason);
  BlobRecord* attachment = nullptr;
  char parser[EML_ERRBUF_SIZE] = "";
  // The parser may fail without leaving a text; the message then ends in "Not found".
  if (GetAttachment(parser, bytes.c_str(), static_cast<int>(bytes.size()), name.c_str(), &attachment) != 0)
    return fail(err, std::string("cannot read attachment file\n\t") + (parser[0] != '\0' ? parser : "Not found"));
  // The result is kept so that the record is freed whether or not the write succeeded.
  int rc = writeAllToFd(err, fd, attachment->data.data(), attachment->data.size());
  FreeBlobRecord(attachment);
  return rc;
}

MailStoreWriters& mailSourceWriters() {
  static SourceWriters writers;
  return writers;
}
