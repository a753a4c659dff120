// The EML message parser of the mail sources: one Internet mail message
// (headers, a blank line, a body that may be MIME multipart) becomes a
// ParsedEML record: the decoded subject, the date, the sender, the
// recipient and copy lists, a readable body text in code page 949 and the
// decoded attachments. The MIME structure and the transfer decodings are
// those of the shared layer (indexer/mail/ml-mime.h); the choice of the
// body by nesting level, the names given to unnamed attachments and the
// cleaning of display names are this parser's own.
//
// Invariants: the parser keeps no state between calls and takes no lock;
// the records it returns share nothing with the input and belong to the
// caller until FreeParsedEML / FreeBlobRecord. Every text it returns is
// code page 949 (a declared charset is converted through iconv; a
// character without a code page 949 form is dropped). Parts nested deeper
// than three levels below the message are never read.
#ifndef INDEXER_MAIL_ML_EML_H
#define INDEXER_MAIL_ML_EML_H

#include <stdint.h>

#include <string>
#include <vector>

#include "indexer/hwzi.h"

#define EML_ERRBUF_SIZE HWZI_ERRBUF_SIZE

struct MailAddress {
  std::string name;     // display name, empty when none
  std::string address;  // empty when none
};

// One attachment: its file name and its decoded bytes (hasData false for a
// part without content).
struct BlobRecord {
  std::string name;
  std::string data;
  bool hasData = false;
  int length = 0;
};

struct ParsedEML {
  bool hasSubject = false;
  std::string subject;
  // Seconds since 1970 (UTC): the first Received date, else the Date
  // header's, else 0.
  int64_t date = 0;
  MailAddress* from = nullptr;
  std::vector<MailAddress*> to, cc;
  bool hasBody = false;
  std::string body;
  std::vector<BlobRecord*> attachments;
};

// 0 with the record; -1 with result null and the reason in errbuf (at
// least EML_ERRBUF_SIZE bytes): "Input is null", "Parsing Error".
int ConvertEML2ParsedEML(char* errbuf, const char* message, int length, ParsedEML** result);
// 0 with the first attachment of exactly that name; -1 with "Not found"
// (multipart), "No attachment" or "" (single part).
int GetAttachment(char* errbuf, const char* message, int length, const char* name, BlobRecord** result);
void FreeParsedEML(ParsedEML* record);
void FreeBlobRecord(BlobRecord* record);

// The parts of the rules, for their tests: a display name cleaned of a
// trailing "\(E-mail\)", and of blanks, quotes and full stops at both ends
// (stopping at any byte of 0x80 or more).
std::string cleanDisplayName(const std::string& name);
// true when the text holds a known HTML tag (or "!--", "?xml").
bool looksLikeHtml(const std::string& text);

#endif
