// An Outlook message as the reader reads it, in the two forms the engine
// hands out: the recipients split into "to" and "cc" as the indexer writes
// them, and the whole message as an Internet message (.eml) composed with
// GMime 3 for opening and saving.
//
// The message: From, To, Cc, Subject (RFC 2047 words in UTF-8 where not
// ASCII), Date (when the message has a time), MIME-Version; the plain
// body as text/plain and the HTML body as text/html (both UTF-8, a
// multipart/alternative when both are there); every attachment after them
// in a multipart/mixed, base64, under its own name.
//
// Invariants: texts come in UTF-8 and go out so; nothing is kept between
// calls; GMime is initialised once per process.
#ifndef INDEXER_MAIL_ML_OO_EML_H
#define INDEXER_MAIL_ML_OO_EML_H

#include <string>
#include <vector>

#include "indexer/mail/ml-pstframe.h"

struct OutlookRecipient {
  std::string name, address;
  bool hasAddress = false;
};

// The copy recipients are those whose name (the display name up to its
// first "'") is one of PR_DISPLAY_CC's names (split at runs of "'" and
// ";", one leading blank dropped); every other recipient, blind copies
// included, is a "to". An entry with neither name nor address is left out;
// an address without a name is its own name.
void splitOutlookRecipients(const PstMessageInfo& m, std::vector<OutlookRecipient>* to,
                            std::vector<OutlookRecipient>* cc);

// The subject with Outlook's prefix mark (U+0001 and the character after
// it) taken off its start.
std::string outlookSubject(const std::string& subject);

std::string composeOutlookEml(const PstMessageInfo& m, const std::string& html);
// The same message written into fd: 0, or 1 with "cannot write file\n\t"
// and the C library's text.
int writeOutlookEml(const PstMessageInfo& m, const std::string& html, int fd, std::string* err);

#endif
