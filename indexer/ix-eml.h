// The e-mail file and attachment records of the table MAIL (volume mail):
// an .eml file under the indexed folders becomes one message record whose
// KEY is its path (TYPE "0", M_TYPE "L") and one record per attachment
// whose KEY is the message's key, "\" and the attachment's name (TYPE "1",
// A_MAIL_KEY the message's key). The attachments are written before their
// message, so a message record says its attachments were all tried.
//
// Invariants:
// - An attachment's text is read from memory (readMemoryDocumentBody with
//   the size gates of a file read): no temporary file is ever made, so no
//   name taken from a mail reaches the file system and two threads with
//   same-named attachments share nothing.
// - A key is absent only when the table layer says "doesnot exist"; any
//   other failure of the keyed read fails the item (no second record).
// - The message's TIME is its date in local time; a message without a
//   date that can be read gets the time of the write.
// - What the settings and the threads give comes through the file
//   indexer's hooks (indexer/ix-file-indexer.h).
#ifndef INDEXER_IX_EML_H
#define INDEXER_IX_EML_H

#include <string>

class TS_TableSet;

#define EML_FILE_MAX 20971520

// 0 written or unchanged, 1 skipped or failed, -1 the file pass must end.
int indexEmlFile(TS_TableSet& tables, const char* path);

// One attachment held in memory: 0 written, 1 failed, -1 the pass must end
// (the mail pass's checkpoint when fromMailPass is non-zero, else the
// file pass's).
int indexMailAttachment(TS_TableSet& tables, void* reserved, const char* mailKey, const char* name,
                        const void* data, int length, const char* timeText, const char* recTimeText,
                        const char* sender, const char* receiver, const char* mailTitle, int fromMailPass,
                        const char* mType);

// The first four bytes of the extension (zero-padded) as a little-endian
// int32, a negative value kept.
int attachmentExtensionInt(const std::string& ext);

#endif
