// One file's way into its record, in the three steps that the full scan
// runs on three kinds of thread: the decision whether the file needs its
// record written (a keyed read of what is stored), the reading of its text
// and properties (the filter daemon, the media program, the digest: the
// long steps), and the write of the record (engine operations only).
//
// Invariants:
// - decideFile reads only the stored TIME, SUB2 and REC_TIME of the key;
//   convertFile touches no engine table; writeFileRecord makes no request
//   of another process, so a batch that holds the volume's write lock
//   waits on nothing but the engine.
// - writeFileRecord never writes a second record of a key: a record the
//   decision did not see (written since by another thread) is updated, and
//   one that went since is inserted again.
#ifndef INDEXER_IX_FILE_RECORD_H
#define INDEXER_IX_FILE_RECORD_H

#include <stddef.h>
#include <sys/stat.h>

#include <string>

#include "indexer/ix-record.h"

class TS_Manager;

// A file the pass goes on with: what the decision learnt of it.
struct FileWork {
  std::string path;
  std::string ext;   // upper case
  std::string code;  // the file type code
  int tableId = 0;
  bool stored = false;  // a record of the key was there
  struct stat st {};
  std::string time;  // the modification time as a time text
  std::string logged;  // the walk's log lines of the file, written with its reading's
};

// What a read file becomes: the record's fields and values.
struct FileRecord {
  std::string path;
  int tableId = 0;
  bool stored = false;
  bool unread = false;  // its text could not be read: a failure of the scan
  // The read failed because the file had gone from its path meanwhile (a
  // rename or a removal whose own change follows): the record is left as
  // it was rather than written without its text.
  bool vanished = false;
  bool incomplete = false;  // SUB2 says the text is not whole
  std::string fields;
  RecordValues values;
  // The bytes the record holds in memory (its values).
  size_t bytes() const;
};

// 0 up to date ("\tPass" logged), 1 not indexable or the read failed (the
// failure logged), 2 to be read and written.
int decideFile(TS_Manager* table, FileWork& work);
// Reads the text, properties, media information and digest of the file.
void convertFile(const FileWork& work, FileRecord& record);
// Writes the record: 0, or 1 after logging the failure.
int writeFileRecord(TS_Manager* table, const FileRecord& record);
// The same in two steps, for a record the decision found no stored record
// of (record.stored false): whether one is there now (0, or 1 after logging
// the failure), then the write that knows it. Nothing may write the key
// between the two.
int fileRecordPresent(TS_Manager* table, const FileRecord& record, bool* present);
int writeNewFileRecord(TS_Manager* table, const FileRecord& record, bool present);

#endif
