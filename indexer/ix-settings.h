// The indexing settings: one process-wide record read from the registry
// (HKLM SOFTWARE\TQV\Config\Index and Config\Etc) by readEnvFromIni, and the
// accessors through which every indexer asks it what to take or skip.
//
// Invariants:
// - The record is written only by readEnvFromIni, which holds settingsLock
//   from its first to its last step, so no accessor sees a half-built list.
//   The on/off switches and daemonPort are relaxed atomics read without the
//   lock.
// - Tokens are std::string of any length; a registry value larger than its
//   read limit counts as unreadable (the stored formats keep their limits).
// - driveList is the list of watch roots: the folderList entries that
//   stat() as folders, with entries that lie in another entry left out. No
//   step changes the process's current directory.
// - Folder comparisons are byte for byte (case-sensitive), with '/' as the
//   separator.
// - Lock order: settingsLock before detectorLock (indexer/ix-detector.h);
//   readEnvFromIni builds the detector set while it holds settingsLock.
#ifndef INDEXER_IX_SETTINGS_H
#define INDEXER_IX_SETTINGS_H

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The keys read, kIndexKey and kEtcKey under HKLM, and the default port.
#include "platform/config/registry-config.h"

constexpr int kMaxTextSizeLimit = 307200;
// The full scan's batches: at most this many documents, or the documents
// converted within this many milliseconds of the batch's first, in one
// engine transaction (SCAN_BATCH_DOCUMENTS, SCAN_BATCH_MS; 1 document
// writes each file in a transaction of its own).
constexpr int kDefaultScanBatchDocuments = 256;
constexpr int kMaxScanBatchDocuments = 4096;
constexpr int kDefaultScanBatchMs = 1000;
constexpr int kMaxScanBatchMs = 60000;
// Documents converted at once (FILTER_WORKERS): TQV-F's serving processes
// and the file pass's converting threads.
constexpr int kMaxFilterWorkers = 16;
// The processors the process may run on less one, 1 to 4.
int defaultFilterWorkers();
constexpr int kDefaultDaemonPort = kDefaultIndexPort;

struct IndexSettings {
  std::atomic<bool> useFileIndex{false};
  std::atomic<bool> useMailIndex{false};
  std::atomic<bool> useWebHistoryIndex{false};
  std::atomic<bool> useChatIndex{false};
  std::atomic<bool> enableTriggeredIndexing{false};
  std::atomic<int> daemonPort{kDefaultDaemonPort};
  std::atomic<int> scanBatchDocuments{kDefaultScanBatchDocuments};
  std::atomic<int> scanBatchMs{kDefaultScanBatchMs};
  std::atomic<int> filterWorkers{defaultFilterWorkers()};

  int textSizeLimitToIndex = 100;
  std::map<std::string, std::string> ext2fileType;
  std::set<std::string> filteredExtList;
  std::vector<std::string> folderList;
  std::vector<std::string> driveList;
  std::vector<std::string> noFolderList;
  bool skipOtherUserFolder = true;
  std::set<std::string> extList;
  std::set<std::string> noExtList;
  std::vector<std::string> oeFolderList;
  std::vector<std::string> ooFolderList;
  std::vector<std::string> noOeFolderList;
  std::vector<std::string> noOoFolderList;
  std::vector<std::string> noAddressList;
  int webHistoryDay = 30;
  int historyCacheCountLimit = 10;
  char clientOrServer = 'c';

  std::atomic<bool> fileEnvChanged{false};
  std::atomic<bool> mailEnvChanged{false};
  std::atomic<bool> historyEnvChanged{false};
  std::atomic<bool> chatEnvChanged{false};
};

// The record and its lock (re-entrant: a holder may call the accessors).
IndexSettings& indexSettings();
std::recursive_timed_mutex& settingsLock();

// The web script extensions of the history indexer.
extern std::set<std::string> scriptExtSet;
void initStaticTables();

// Reads every setting (see the header comment). 0; 1 when the lock cannot
// be taken or the detector cannot be set up (text in err,
// HWZI_ERRBUF_SIZE bytes). configPath is passed through and not read.
int readEnvFromIni(char* err, const char* configPath);
// Test seam: puts the record back to its state before the first read.
void resetIndexSettings();

int getFolderCount();
// 0 and the entry; 1 when the index is outside the list.
int getFolderAt(int index, std::string& out);
std::vector<std::string> getFolderList();
// The watch roots (driveList) and the excluded folders, copied.
std::vector<std::string> getDriveList();
std::vector<std::string> getNoFolderList();
// A folderList / noFolderList entry is the path or a folder above it.
bool isFolderIncluded(const std::string& path);
bool isFolderExcluded(const std::string& path);
// The code ext2fileType holds for the (upper-cased) extension, "4" when none.
std::string getFileType(const std::string& extension);
// 0 DOC for "0"; 2 MUL for "1".."3"; 1 ETC otherwise.
int fileTypeToTableId(const std::string& code);
bool isExtIncluded(const std::string& extension);
bool isExtExcluded(const std::string& extension);
bool isOeFolderIncluded(const std::string& folder);
bool isOoFolderIncluded(const std::string& folder);
bool isOeFolderExcluded(const std::string& folder);
bool isOoFolderExcluded(const std::string& folder);
bool isOeFolderListEmpty();
bool isOoFolderListEmpty();
int getNoAddressCount();
int getNoAddressAt(int index, std::string& out);
bool isHttpUrl(const std::string& url);
bool isAddressExcluded(const std::string& url);
int getWebHistoryDay();
int getTextSizeLimitToIndex();
int getHistoryCacheCountLimit();
char getClientOrServer();

#endif
