// The message entry of the mail reader (see indexer/mail/ml-dbx.h).
#include "indexer/mail/ml-dbx.h"

#include "indexer/mail/ml-eml.h"

namespace {

std::string entry(const MailAddress* a) { return a == nullptr ? std::string() : a->name + "###" + a->address; }

std::string joined(const std::vector<MailAddress*>& list) {
  std::string out;
  for (const MailAddress* a : list) {
    if (!out.empty()) out += "#@#";
    out += entry(a);
  }
  return out;
}

}  // namespace

DbxReader::~DbxReader() { CloseDbx(); }

void DbxReader::CloseDbx() {
  FreeParsedEML(parsed_);
  parsed_ = nullptr;
  sender_.clear();
  receiver_.clear();
  carbonCopy_.clear();
}

int DbxReader::ReadEmail(const char* bytes, int count, const char** subject, int64_t* date, const char** sender,
                         const char** receiver, const char** carbonCopy, int* bodyLength, const char** body,
                         int maxAttachments, const char** names, int* lengths, const char** data,
                         int* attachmentCount) {
  CloseDbx();
  error_.clear();
  char err[EML_ERRBUF_SIZE] = "";
  if (ConvertEML2ParsedEML(err, bytes, count, &parsed_) != 0 || parsed_ == nullptr) {
    error_ = err[0] != '\0' ? err : "can't parse eml";
    return 1;
  }
  sender_ = entry(parsed_->from);
  receiver_ = joined(parsed_->to);
  carbonCopy_ = joined(parsed_->cc);
  *subject = parsed_->subject.c_str();
  *date = parsed_->date;
  *sender = sender_.c_str();
  *receiver = receiver_.c_str();
  *carbonCopy = carbonCopy_.c_str();
  *body = parsed_->body.c_str();
  *bodyLength = static_cast<int>(parsed_->body.size());
  int n = 0;
  for (const BlobRecord* b : parsed_->attachments) {
    if (n >= maxAttachments) break;
    names[n] = b->name.c_str();
    data[n] = b->hasData ? b->data.data() : nullptr;
    lengths[n] = b->length;
    n++;
  }
  *attachmentCount = n;
  return 0;
}
