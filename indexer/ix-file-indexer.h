// The file indexer: keeps DOC, MUL and ETC of the volume file in step with
// the files under the indexed folders. One file is one record whose KEY is
// its path's bytes; its type code chooses the table. A record is rewritten
// only when the file's modification time differs from the stored TIME, when
// the stored text was marked incomplete (SUB2 "F"), or when the record was
// written (REC_TIME) in the second of that time, since a later write in the
// same second leaves the time as it was.
//
// Invariants:
// - Only regular files are read: the path is opened with O_NONBLOCK and
//   O_NOFOLLOW and its descriptor's status decides, so a FIFO, a device or a
//   symbolic link is never read; the walker enters no symbolic link and no
//   pseudo file system.
// - A key is absent only when the table layer says "doesnot exist"; any
//   other failure of the keyed read skips the item, so a busy engine never
//   leads to a second record with the same KEY.
// - A rename looks up and removes the old key in the table of the old path's
//   own type code.
// - indexWriteMutex is held around each item and the checkpoint after it.
//   The full scan hands the files it decides to read to its converting
//   threads and their records to its batch writer (ix-scan-pipeline.h),
//   which holds the mutex around each batch; EML files and chat logs are
//   indexed on the walking thread one at a time, as a real-time change is.
// - What the indexer needs of the settings, the threads' checkpoints, the
//   sweep of former records and the other indexers comes through one
//   process-wide FileIndexerHooks record, replaced only while no indexing
//   thread runs.
#ifndef INDEXER_IX_FILE_INDEXER_H
#define INDEXER_IX_FILE_INDEXER_H

#include <stdint.h>

#include <functional>
#include <string>

#include "indexer/ix-scan-pipeline.h"

class TS_TableSet;
struct IndexSources;

struct FileIndexerHooks {
  // Settings.
  std::function<int()> folderCount;
  std::function<int(int index, std::string& folder)> folderAt;  // 0, or 1 past the end
  std::function<bool(const std::string&)> folderIncluded;
  std::function<bool(const std::string&)> folderExcluded;
  std::function<bool(const std::string&)> extIncluded;
  std::function<bool(const std::string&)> extExcluded;
  std::function<std::string(const std::string& ext)> fileType;  // "0".."4" or a user class
  std::function<int(const std::string& code)> tableOfType;      // HWZI_TABLE_DOC, _ETC or _MUL
  std::function<bool()> useFileIndex;
  std::function<bool()> useChatIndex;
  // The threads: non-zero when the pass must end (the file pass's, the
  // mail pass's); the item being indexed.
  std::function<int()> checkpoint;
  std::function<int()> mailCheckpoint;
  // The indexing text limit in KiB (textSizeLimitToIndex).
  std::function<int()> textSizeLimitKb;
  std::function<void(const std::string&)> currentItem;
  // Deletes the records of (volume, table) matching expr whose value of
  // field the predicate calls stale: 0, 1 on an engine error, -1 at a
  // checkpoint.
  std::function<int(TS_TableSet&, int volumeId, int tableId, const std::string& expr, const std::string& field,
                    const std::function<bool(const std::string&)>& stale)>
      deleteRecordsByExpr;
  // Other indexers: 1 (not indexed) unless bound.
  std::function<int(TS_TableSet&, const std::string& path)> indexEmlFile;
  std::function<int(TS_TableSet&, const std::string& path, int firstSession, int mode)> indexChatLog;
  // The full scan's conversions and batches (ix-scan-pipeline.h), read
  // at the start of each pass.
  std::function<ScanPipelineSettings()> scanSettings;
  // Media information: below 0 when none; text gets the answer.
  std::function<int(const std::string& path, const std::string& code, std::string& text, int* width, int* height,
                    int* runningTime, std::string& thumbnail)>
      mediaInfo;
};

// The hooks as built: every folder and extension refused, nothing to sweep,
// no checkpoint, no media information, EML and chat logs not indexed; one
// converter and each record its own transaction.
FileIndexerHooks defaultFileIndexerHooks();
void setFileIndexerHooks(const FileIndexerHooks& hooks);
const FileIndexerHooks& fileIndexerHooks();

// The full crawl of every indexed folder, then the sweep of records whose
// file has gone: 0 when complete, -1 when it ended at a checkpoint.
int indexFileBulk();
// One change (ChangeAction) of a path in a mode (IndexMode): 0 handled or
// skipped, 1 not handled (a folder, a lock failure), -1 the pass must end.
int indexFileConditional(TS_TableSet& tables, const char* path, int action, const char* oldPath, int mode);
// 0 stored, deleted, renamed or unchanged; 1 skipped or failed; -1 end.
int indexFileItem(TS_TableSet& tables, const char* path, int action, const char* oldPath, int mode);
void logFileChange(const char* path, int action, const char* oldPath, int mode);
int deleteFormerFileRecords(TS_TableSet& tables, const std::string& start);

// Puts the bulk pass and the real-time call into the threads' record.
void bindFileIndexer(IndexSources& sources);

bool isFileRecordStale(const std::string& key);
bool isEmlRecordStale(const std::string& key);

// ZIP, TAR, GZ, DWG, DWF, DXF: read although their type code is not "0".
bool isArchiveOrDrawingExtension(const std::string& ext);

// The record's parts, for the tests of their forms.
// The first four bytes of the extension as a little-endian int32, with the
// fourth byte's high bit cleared.
int32_t extensionInt(const std::string& ext);
// "%04d%02d%02d%02d%02d%02d" of a time in local time.
std::string timeText(int64_t seconds);
// A UTF-8 file name in the Korean code page (bytes that are no UTF-8 are
// kept, characters without a code-page form dropped).
std::string nameToCp949(const std::string& name);

#endif
