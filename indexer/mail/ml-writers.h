// The mail sources' writers of stored mail items, which the item
// operations (indexer/iz-mail-item.h) call to open or save a message or an
// attachment: an attachment of a mail file on disk is written from the
// file itself (saveEmlAttachmentToFile: the file read whole, at most
// EML_FILE_MAX bytes, and only the named attachment decoded); Outlook
// Express and Outlook stores have no reader on this system yet, so their
// items answer "mail item cannot be opened".
//
// Invariants: nothing is kept between calls; every call writes the whole
// item into the caller's descriptor or fails with a text (256 bytes) and
// leaves the descriptor's file for the caller to remove.
#ifndef INDEXER_MAIL_ML_WRITERS_H
#define INDEXER_MAIL_ML_WRITERS_H

#include <string>

#include "indexer/iz-mail-item.h"

// 0 when the attachment `name` of the mail file was written into fd; 1 with
// the reader's or the parser's text ("Not found", "No attachment", ...).
int saveEmlAttachmentToFile(char* err, const std::string& mailFile, const std::string& name, int fd);

// The writers the engine hands to the item operations at start-up.
MailStoreWriters& mailSourceWriters();

#endif
