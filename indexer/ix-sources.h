// The per-item work that the indexing threads hand out: the bulk passes of
// the four sources, the real-time forms of the indexers, and the folder
// lists by which the real-time thread routes a change.
//
// The threads (indexer/ix-control.h, indexer/ix-realtime.h) know the
// indexers only through one process-wide IndexSources record, so that the
// indexers plug in when they exist and tests drive the threads with fakes.
//
// Invariants:
// - An empty member means that source is not built yet: an empty bulk pass
//   or real-time call counts as "cannot run" (1), an empty folder lister as
//   an empty list without error.
// - Bulk passes and real-time calls return -1 when they ended at a
//   checkpoint (stop, or a restart of their source), 0 when done, 1 when
//   they could not run; the threads treat anything but -1 as done.
// - Every real-time call gets the calling thread's own table set and
//   kIndexModeRealTime; nothing else uses that set while the call runs.
// - A fault inside an indexer arrives as a C++ exception; IndexingFault
//   carries a code for the log line, any other exception logs code 0.
// - setIndexSources is called while no indexing thread runs (before
//   initializeIndexing or after finalizeIndexing); the threads take a copy
//   when they start.
#ifndef INDEXER_IX_SOURCES_H
#define INDEXER_IX_SOURCES_H

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

class TS_TableSet;

// What the detector hands out for a change.
enum ChangeAction {
  kChangeAdded = 0,
  kChangeRemoved = 1,
  kChangeModified = 2,
  kChangeRenamedOld = 3,
  kChangeRenamedNew = 4,
};

// Who calls an indexer.
enum IndexMode {
  kIndexModeRealTime = 1,
  kIndexModeBulk = 2,
};

// A fault inside an indexer, thrown across no library boundary: the real-time
// thread catches it, logs the code and goes on with the next change.
class IndexingFault : public std::runtime_error {
 public:
  IndexingFault(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

struct IndexSources {
  // Bulk passes (no arguments: each owns its table set).
  std::function<int()> fileBulk;     // indexFileBulk
  std::function<int()> oeBulk;       // indexOEBulk
  std::function<int()> ooBulk;       // indexOOBulk
  std::function<int()> historyBulk;  // indexWebHistoryBulk
  std::function<int()> chatBulk;     // indexChatBulk

  // Real-time calls. fileConditional is indexFileConditional (set, path,
  // ChangeAction, old path (empty unless renamed), mode).
  std::function<int(TS_TableSet&, const std::string&, int, const std::string&, int)> fileConditional;
  // indexChatConditional (set, path, mode).
  std::function<int(TS_TableSet&, const std::string&, int)> chatConditional;
  // indexWebHistoryConditional (set, getLatestHistoryTime (set), mode).
  std::function<int(TS_TableSet&, int)> historyConditional;
  // syncOutlookExpressStores (set, changed store files, mode).
  std::function<int(TS_TableSet&, const std::set<std::string>&, int)> oeSync;
  // syncOfficeOutlookFolders (set, display names of the changed stores,
  // mode).
  std::function<int(TS_TableSet&, const std::set<std::string>&, int)> ooSync;

  // Folder lists: 0 with the folders, non-zero with a message in err
  // (HWZI_ERRBUF_SIZE bytes).
  std::function<int(char*, std::string&)> oeStoreRoot;                     // getOeStoreRoot
  std::function<int(char*, std::vector<std::string>&)> historyFolders;  // getHistoryFolders
  std::function<int(char*, std::vector<std::string>&)> chatFolders;     // getChatFolders
  // getOutlookProfileStores: each store file's path to its display name.
  std::function<int(char*, std::map<std::string, std::string>&)> ooStores;
};

// Replaces the process-wide record (see the invariants above).
void setIndexSources(const IndexSources& sources);
// A copy of the record.
IndexSources getIndexSources();

#endif
