// The Outlook Express mail indexer: keeps the MAIL records (volume mail,
// table MAIL) in step with the messages of the Outlook Express stores in
// the store folder (indexer/mail/ml-dbx-root.h). One box is one store file:
// its records are the MAIL records with M_BOX_ID its code page 949 name,
// M_TYPE "E" and TYPE "0"; a synchronisation lists the ids the index holds
// and the ids the store holds, adds the new ones and deletes the vanished.
//
// A message's KEY is its folder path (Folders.dbx's names joined with
// "\"), "\", the record offset, "|" and the message id, both signed
// decimal; its attachments' records (indexMailAttachment, TYPE "1") carry
// A_MAIL_KEY = that KEY.
//
// Invariants:
// - Both id lists are sorted descending with each id once (a store that
//   names an id twice keeps its first offset), so the difference is one
//   merge and an unsorted store never churns; M_ID is read signed.
// - A message's attachment records are written before it; when its record
//   is not inserted (a failure, or the pass told to end), they are deleted
//   again, so no attachment outlives a missing message.
// - BODY is cut at the last character boundary at or below I8 x 1024
//   bytes; TIME is the received time in local time (TZ), a local year
//   outside 1601-9999 is refused and logged, never wrapped.
// - Each message is written under indexWriteMutex, taken per message;
//   listings and deletions take no lock. While any bulk pass runs, a
//   real-time pass adds at most the three newest messages of a store.
// - A store that cannot be listed or read loses no record in that pass; a
//   box is purged only from a folder list read whole.
// - A C++ exception while a store is synchronised is logged as "Error -
//   OutlookExpress - Exception (code) : <store>" (std::bad_alloc 12, an
//   IndexingFault its code, others -1) and the next store follows.
// Results: 0 done, 1 failed (logged), -1 the pass must end (the mail
// checkpoint said so); only -1 is passed up.
#ifndef INDEXER_MAIL_ML_OE_INDEX_H
#define INDEXER_MAIL_ML_OE_INDEX_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class DbxReader;
class TS_TableSet;
struct IndexSources;

// The bulk pass over every store of Folders.dbx, then the purge of boxes
// that are gone: 0, -1, or 1 when the store folder or Folders.dbx cannot
// be read.
int indexOEBulk();
// The given store files (paths on disk), each in turn: 0, -1, or 1 when
// the folder paths cannot be loaded.
int syncOutlookExpressStores(TS_TableSet& tables, const std::set<std::string>& paths, int mode);
int listIndexedOeMessageIds(TS_TableSet& tables, const std::string& box, std::vector<int32_t>& ids);
int readDbxMessageIds(const std::string& path, std::vector<int32_t>& ids, std::map<int32_t, int32_t>& offsets);
// Both lists descending; the outputs descending too.
int diffMessageIds(const std::vector<int32_t>& indexed, const std::vector<int32_t>& store, std::vector<int32_t>& add,
                   std::vector<int32_t>& remove);
int indexOutlookExpressConditional(TS_TableSet& tables, const std::string& path, const std::string& folderPath,
                                   const std::string& box, const std::vector<int32_t>& add,
                                   const std::map<int32_t, int32_t>& offsets, int mode);
int indexOutlookExpressMessage(TS_TableSet& tables, DbxReader& reader, const std::string& folderPath,
                               const std::string& box, int32_t recordOffset, int32_t messageId, int mode);
int deleteOutlookExpressMessages(TS_TableSet& tables, const std::string& folderPath, const std::string& box,
                                 const std::vector<int32_t>& remove, int mode);
int purgeFormerOutlookExpressBoxes(TS_TableSet& tables);

// Puts the bulk pass, the real-time synchronisation and the store folder
// into the threads' record.
void bindOutlookExpressIndexer(IndexSources& sources);

#endif
