// The mail sources' writers of stored mail items, which the item
// operations (indexer/iz-mail-item.h) call to open or save a message or an
// attachment: an Outlook Express message or attachment is read out of its
// store (saveEmlToFile, saveDbxAttachmentToFile), an attachment of a mail
// file on disk out of the file (saveEmlAttachmentToFile: at most
// EML_FILE_MAX bytes, only the named attachment decoded); an Outlook
// message becomes a MIME message and an attachment is read by its name,
// by store display name (saveOutlookMessageAsEml,
// writeOutlookAttachmentToFile in indexer/mail/ml-outlook.h).
//
// Invariants: nothing is kept between calls; every writer writes only into
// the descriptor the item layer made (never a path of its own), the whole
// item or a failure with a text (HWZI_ERRBUF_SIZE bytes): a write that fails is 1 with
// the C library's text, and the item layer removes the file.
#ifndef INDEXER_MAIL_ML_WRITERS_H
#define INDEXER_MAIL_ML_WRITERS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "indexer/iz-mail-item.h"

// 0 when the attachment `name` of the mail file was written into fd; 1 with
// "cannot get file size\n\t" and the cause ("file too large" past
// EML_FILE_MAX), or the reader's or the parser's text.
int saveEmlAttachmentToFile(char* err, const std::string& mailFile, const std::string& name, int fd);

// The message with record offset and id in the store box (its code page
// 949 name) of the store folder, written into fd; an offset that no longer
// holds the message is found again by its id. 1 with "cannot read dbx
// directory\n\t%s", "cannot open dbx file\n\t%s", "cannot read pos for
// id\n\t%s", "cannot read dbx file\n\t%s" or a write failure.
int saveEmlToFile(char* err, const std::string& box, int64_t recordOffset, int64_t messageId, int fd);
// One attachment of that message, by name: as saveEmlToFile ("cannot read
// dbx path\n\t%s" for the store folder), and "cannot read attachment
// file\n\t%s".
int saveDbxAttachmentToFile(char* err, const std::string& box, int64_t recordOffset, int64_t messageId,
                            const std::string& name, int fd);

// Writes all n bytes into fd: 0, or 1 with "cannot write file\n\t" and the
// C library's text.
int writeAllToFd(char* err, int fd, const char* data, size_t n);

// The writers the engine hands to the item operations at start-up.
MailStoreWriters& mailSourceWriters();

#endif
