// What the two mail store indexers (Outlook Express, indexer/mail/
// ml-oe-index.h; Outlook, indexer/mail/ml-oo-index.h) share of keeping a
// box's MAIL records in step with its store: the id lists and their merge,
// the expressions that name a message and its attachments, the record's
// times, the insert of a message record that takes its attachment records
// out again when it fails, the deletion of vanished messages, and the code
// of a fault caught around a store or folder.
//
// Invariants: every literal placed between apostrophes passes through
// escapeQueryLiteral; an id list is held descending with each id once, and
// both outputs of the merge come out descending; nothing is kept between
// calls.
#ifndef INDEXER_MAIL_ML_MAIL_SYNC_H
#define INDEXER_MAIL_ML_MAIL_SYNC_H

#include <stdint.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "indexer/hwzi.h"

class TS_Manager;
class TS_TableSet;

constexpr int kMailVolume = HWZI_VOLUME_MAIL;
constexpr int kMailTable = HWZI_TABLE_MAIL;
// While a bulk pass runs, a real-time pass adds this many messages of a box.
constexpr size_t kMailRealTimeShare = 3;

// "'" + the escaped value + "'".
std::string mailQuoted(const std::string& value);
// The attachment records of the messages the expression names.
std::string mailAttachmentsOf(const std::string& mailExpression);
// "T" for a real-time pass, "B" for a bulk pass.
const char* mailModeLetter(int mode);

// Row ids matching where: the first 10,000, then all when more matched. 0,
// or 1 after logging the Select failure.
int selectMailRows(TS_Manager* table, const std::string& where, const char* order, std::vector<int>& ids);

// One field of every record matching where, read by row id: 0, or 1 after
// logging the failure.
int selectMailValues(TS_Manager* table, const std::string& where, const char* order, const char* field,
                     std::vector<std::string>& values);
// The boxes (M_BOX_ID) of a kind's message records, each once.
int selectMailBoxes(TS_Manager* table, const char* kind, std::vector<std::string>& boxes);
// Deletes a box's message records and their attachments, with the mail
// pass's checkpoint: 0, 1 or -1.
int deleteMailBox(TS_TableSet& tables, const std::string& boxExpression);

// The local 14-digit time ("%04d%02d%02d%02d%02d%02d" under TZ); false when
// there is no local time of it or its year lies outside first..last (the
// text is made all the same, for the log line).
bool mailLocalTime(int64_t seconds, int firstYear, int lastYear, std::string* out);
std::string mailNowText();

// The message record: KEY TITLE BODY SIZE TIME TYPE ("0") SENDER RECEIVER
// M_CC M_ATTACH_NAME_LIST REC_TIME M_TYPE M_ID M_BOX_ID.
struct MailRecord {
  std::string key, title, body, size, time, sender, receiver, cc, attachmentNames, recTime, kind, id, box;
};
// 0 after "\tInsert record", or 1 after the failure's line; then, as when a
// caller gives up on a message whose attachments it wrote
// (dropMailAttachments), no attachment record of the key is left.
int insertMailRecord(TS_Manager* table, const MailRecord& record);
void dropMailAttachments(TS_Manager* table, const std::string& key);

// The first steps of adding one message: the current indexing item, the
// letter + " add: " line, the checkpoint, the table, whether the key is
// stored already ("\tPass"). -1 the pass must end, 1 failed (logged),
// kMailStored when the key is there, 0 to go on with *table.
constexpr int kMailStored = 2;
int beginMailAdd(TS_TableSet& tables, const std::string& item, const std::string& key, int mode,
                 const std::function<void(const std::string&)>& currentItem, const std::function<bool()>& endRequested,
                 TS_Manager** table);

// One vanished message: its id text for the log line and the expression
// that names its record.
struct VanishedMail {
  std::string id, expression;
};
// Logs letter + " del: " + folder path + " - " + id, asks the checkpoint
// (true: -1), deletes the attachments, then (when that went) the message;
// a failed delete is logged and the next id follows. 0, 1 (no table) or -1.
int deleteMailMessages(TS_TableSet& tables, const std::string& folderPath, const std::vector<VanishedMail>& gone,
                       int mode, const std::function<bool()>& endRequested);

// The length of a code page 949 text cut to at most limit bytes without
// splitting a character (a lead byte 0x81-0xFE and its trail byte).
size_t cp949CutLength(const char* text, size_t length, size_t limit);

// The code of a fault caught around a store or a folder: std::bad_alloc
// 12, an IndexingFault its own, any other -1.
int mailFaultCode(std::exception_ptr fault);

template <class Id>
void sortDescendingOnce(std::vector<Id>& ids) {
  std::sort(ids.begin(), ids.end(), [](const Id& a, const Id& b) { return b < a; });
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The merge of two descending lists: what the source holds and the index
// does not (add), and the other way (remove), both descending.
template <class Id>
void diffDescending(const std::vector<Id>& indexed, const std::vector<Id>& source, std::vector<Id>& add,
                    std::vector<Id>& remove) {
  add.clear();
  remove.clear();
  size_t i = 0, s = 0;
  while (i < indexed.size() && s < source.size()) {
    if (indexed[i] == source[s]) {
      i++;
      s++;
    } else if (indexed[i] < source[s]) {
      add.push_back(source[s++]);
    } else {
      remove.push_back(indexed[i++]);
    }
  }
  remove.insert(remove.end(), indexed.begin() + static_cast<long>(i), indexed.end());
  add.insert(add.end(), source.begin() + static_cast<long>(s), source.end());
}

#endif
