// The reader the mail indexers and the e-mail file indexer call to read one
// message: DbxReader::ReadEmail parses the message in memory with the EML
// parser (indexer/mail/ml-eml.h) and flattens its fields. The reader of
// Outlook Express store files that shares this class comes later; only the
// message entry is here.
//
// Invariants: every text and byte block ReadEmail hands out stays owned by
// the reader and valid until CloseDbx or the next ReadEmail; the error text
// is never null. A reader is used by one thread at a time.
#ifndef INDEXER_MAIL_ML_DBX_H
#define INDEXER_MAIL_ML_DBX_H

#include <stdint.h>

#include <string>
#include <vector>

struct ParsedEML;

class DbxReader {
 public:
  DbxReader() = default;
  ~DbxReader();
  DbxReader(const DbxReader&) = delete;
  DbxReader& operator=(const DbxReader&) = delete;

  // 0 with every output set, 1 with the reason in the error text. The date
  // is seconds since 1970 in universal time (0 without a date); the sender
  // is "name###address"; receiver and copy are such entries joined by "#@#".
  // At most maxAttachments attachments are filled in message order.
  int ReadEmail(const char* bytes, int count, const char** subject, int64_t* date, const char** sender,
                const char** receiver, const char** carbonCopy, int* bodyLength, const char** body,
                int maxAttachments, const char** names, int* lengths, const char** data, int* attachmentCount);
  void CloseDbx();
  const char* GetErrorText() const { return error_.c_str(); }

 private:
  ParsedEML* parsed_ = nullptr;
  std::string error_, sender_, receiver_, carbonCopy_;
};

#endif
